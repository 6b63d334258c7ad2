/*
 * Draws a closed drop-down field and builds the list that opens from it. The field turns a
 * widget's 0..1 value into a label index and paints that label in the dialog colours. The menu
 * reads its labels from the parameter's spec, sizes and places a list near the control, and marks
 * the current row. Picking a row writes its index to the parameter as one complete gesture and
 * then asks for the list to be closed.
 */
#include "tessaplate/dropdown.hpp"

#include <algorithm>
#include <cmath>

#include "tessaplate-core/vector_widgets.hpp"
#include "tessaplate/editor_state.hpp"

namespace tessaplate {

namespace {

// Slot 5 over slot 0, channel by channel, with slot 0's alpha: the hot fill of the field.
Rgba hot_fill() {
    const Rgba top = dialog::slot(5), base = dialog::slot(0);
    // Adding 127 before the division rounds to the nearest step: 200 over 100 at alpha 64 gives
    // 32027 / 255, so 125. The sum stays at or below 65152, so the result fits a byte.
    const auto mix = [&](std::uint8_t c5, std::uint8_t c0) {
        return static_cast<std::uint8_t>((unsigned{c5} * top.a + unsigned{c0} * (255u - top.a) + 127u) /
                                         255u);
    };
    return Rgba{mix(top.r, base.r), mix(top.g, base.g), mix(top.b, base.b), base.a};
}

float clamp_rows(float rows, float most) {
    return std::fmin(std::fmax(rows, 1.0f), most);
}

}  // namespace

DropDownField::DropDownField(std::span<const std::string_view> labels)
    : labels_(labels), lettering_(Lettering::shared()) {}

std::size_t DropDownField::choice_of(const tessaplate_core::WidgetState& state) {
    const float last = state.steps > 0 ? static_cast<float>(state.steps - 1) : 0.0f;
    const float v = std::fmin(std::fmax(state.value, 0.0f), 1.0f);
    return static_cast<std::size_t>(std::round(v * last));
}

void DropDownField::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                         const tessaplate_core::WidgetState& state) {
    tessaplate_core::FieldPalette palette;
    palette.fill = dialog::slot(0);
    palette.fill_hot = hot_fill();
    palette.outline = dialog::slot(1);
    palette.chevron = dialog::slot(2);
    tessaplate_core::Field(palette).draw(pixmap, rect, transform, state);

    const std::size_t k = choice_of(state);
    if (k >= labels_.size())
        return;
    const auto m = dialog::metrics(lettering_);
    const float baseline = rect.y + rect.h / 2.0f + (m.ascent + m.descent) / 2.0f;
    const float right = rect.x + rect.w - std::fmin(rect.h, 16.0f);
    dialog::draw_text(lettering_, pixmap, labels_[k], dialog::slot(2), transform, rect.x + 6.0f, baseline,
                      tessaplate_text::Clip{rect.x, rect.y, right, rect.y + rect.h});
}

namespace dropdown {

std::span<const std::string_view> labels_of(const tessaplate_model::ParamSpec& spec) {
    return spec.kind.value_labels();
}

std::unique_ptr<List> menu(const EditorState& state, ControlId control, std::uint32_t param, float scale) {
    const Rect c = state.layout().controls[control].rect;
    const float area_w = state.layout().width, area_h = state.layout().height;
    const auto labels = labels_of(state.model().specs()[param]);
    const std::size_t n = labels.size();

    const Lettering lettering = Lettering::shared();
    float content = 26.0f;
    if (n > 0) {
        float widest = 0.0f;
        for (const auto label : labels)
            widest = std::fmax(widest, dialog::text_width(lettering, label, scale));
        content = 16.0f + widest + 10.0f;
    }
    const float width = std::fmin(area_w - 4.0f, std::fmax(c.w, content));
    const float x = std::fmax(std::fmin(c.x, area_w - 2.0f - width), 2.0f);

    const float m = n == 0 ? 1.0f : static_cast<float>(std::min<std::size_t>(n, 12));
    const float top_b = c.y + c.h + 2.0f;
    const float room_b = area_h - 2.0f - top_b;
    const float rows_b = clamp_rows(std::floor((room_b - 6.0f) / List::ROW), m);
    const float room_a = c.y - 4.0f;
    float top = top_b, height = 0.0f;
    // Below wins when it has at least as much room as above, or when it can show the smaller of m
    // and 4 rows: a 10-row list that fits 5 rows below stays there even with more room above.
    if (room_b >= room_a || rows_b >= std::fmin(m, 4.0f)) {
        height = List::ROW * rows_b + 6.0f;
    } else {
        const float rows_a = clamp_rows(std::floor((room_a - 6.0f) / List::ROW), m);
        height = List::ROW * rows_a + 6.0f;
        top = c.y - 2.0f - height;
    }

    std::vector<std::string> items(labels.begin(), labels.end());
    auto list = std::make_unique<List>(Rect{x, top, width, height}, std::move(items),
                                       [param](std::size_t i, EditorState& s) {
                                           s.edit([&](Edit& e) {
                                               e.begin(param);
                                               e.set(param, static_cast<float>(i));
                                               e.end(param);
                                           });
                                           return Reply::close();
                                       });
    // NaN and negatives fail the comparison and select row 0, and the cap keeps the cast to an
    // integer defined for huge values.
    const float current = std::round(state.model().value(param));
    const std::size_t k = current > 0.0f ? static_cast<std::size_t>(std::fmin(current, 1e9f)) : 0;
    if (k < n) {
        const float v = height - 6.0f;
        list->selected = k;
        // Centres the selected row, within the ends of the list. With 20 labels and 12 rows in
        // view, row 10 scrolls by 4.5 rows, while row 19 would want 13.5 and is held to 8.
        list->scroll = std::fmin(std::fmax(List::ROW * static_cast<float>(n) - v, 0.0f),
                                 std::fmax(List::ROW * static_cast<float>(k) - (v - List::ROW) / 2.0f, 0.0f));
    }
    return list;
}

}  // namespace dropdown

}  // namespace tessaplate
