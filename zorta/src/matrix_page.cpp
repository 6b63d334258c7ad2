/*
 * Builds the modulation matrix page as a table with one row per slot, and paints the small curve
 * icons used in its cells. curve_icons parses the glyph texts once, and paint_curve scales a
 * parsed icon into whatever box a cell gives it. The table's callbacks carry a row number and ask
 * the matrix functions about the current model, so dimming and flags follow the parameters while
 * the page is open. Edits go back through pick_source and clear_slot.
 */
#include "zorta/matrix_page.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

#include "tessaplate/editor_state.hpp"
#include "zorta-engine/glyphs.hpp"
#include "zorta/matrix.hpp"
#include "zorta/params.hpp"

namespace zorta::matrix {

namespace {

constexpr float PAGE_W = 800.0f, PAGE_H = 342.0f;
constexpr std::uint8_t BAND_ALPHA = 28;

// A whole-text decimal number, or none.
std::optional<float> number(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // Takes a std::string because strtof needs a terminated text, which a string_view does not
    // promise.
    const float v = std::strtof(text.c_str(), &end);
    // The parse must end exactly at the end of the text, so "12px" is refused, and so are "inf",
    // "nan" and numbers too large for a float.
    if (end != text.c_str() + text.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "12.5,40" gives the pair 12.5 and 40. The split is at the first comma, so a second one stays in
// the y part and makes the number fail.
std::optional<std::pair<float, float>> point(std::string_view piece) {
    const std::size_t comma = piece.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const auto x = number(std::string(piece.substr(0, comma)));
    const auto y = number(std::string(piece.substr(comma + 1)));
    if (!x || !y)
        return std::nullopt;
    return std::pair{*x, *y};
}

}  // namespace

// Keeps one icon per glyph in the same order, even when no point could be read, because
// paint_curve picks icons by index.
std::vector<CurveIcon> curve_icons() {
    std::vector<CurveIcon> icons;
    for (const auto& glyph : zorta_engine::curve_glyphs()) {
        CurveIcon icon;
        icon.band_start = glyph.x0;
        icon.band_width = glyph.width;
        std::string_view text = glyph.points;
        while (!text.empty()) {
            const std::size_t blank = text.find(' ');
            // Without a blank, find returns npos and substr takes the rest of the text as the last
            // piece. Two blanks in a row give an empty piece, which point refuses, so it is
            // skipped.
            const std::string_view piece = text.substr(0, blank);
            if (auto p = point(piece))
                icon.points.push_back(*p);
            if (blank == std::string_view::npos)
                break;
            text.remove_prefix(blank + 1);
        }
        icons.push_back(std::move(icon));
    }
    return icons;
}

// Icon coordinates are percentages of the box. In a box at x 10 and 50 wide, a band starting at 20
// with width 40 covers x 20 to 40.
void paint_curve(const std::vector<CurveIcon>& icons, const tessaplate_core::PixmapMut& pixmap,
                 const tessaplate_core::Rect& box, std::size_t index, tessaplate_core::Rgba colour,
                 const tessaplate_core::Transform& transform) {
    if (index >= icons.size())
        return;
    const CurveIcon& icon = icons[index];
    tessaplate_core::Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    // The band takes the curve's colour but its own low alpha, so the caller's alpha applies to
    // the line alone.
    canvas.set_colour({colour.r, colour.g, colour.b, BAND_ALPHA});
    cairo_rectangle(cr, box.x + icon.band_start / 100.0f * box.w, box.y, icon.band_width / 100.0f * box.w,
                    box.h);
    // Filling also clears cairo's current path, so the rectangle is not stroked with the curve
    // later.
    cairo_fill(cr);
    if (icon.points.empty())
        return;
    for (std::size_t i = 0; i < icon.points.size(); ++i) {
        const double x = box.x + icon.points[i].first / 100.0 * box.w,
                     y = box.y + icon.points[i].second / 100.0 * box.h;
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    canvas.set_colour(colour);
    cairo_set_line_width(cr, 1.2);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

std::unique_ptr<tessaplate::Table> panel(tessaplate::EditorState& state) {
    using namespace tessaplate::cell;
    // Shared ownership keeps the icons alive inside the painter after this function returns, and
    // both curve columns of all rows use the one parsed set.
    const auto icons = std::make_shared<const std::vector<CurveIcon>>(curve_icons());
    const auto painter = std::make_shared<const tessaplate::GlyphPainter>(
        [icons](const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& box, std::size_t index,
                tessaplate_core::Rgba colour, const tessaplate_core::Transform& transform) {
            paint_curve(*icons, pixmap, box, index, colour, transform);
        });

    // The widths add up to 798 of the page's 800. The cells of a row below follow this order, ten
    // for ten.
    std::vector<tessaplate::Column> columns{
        {"On", 26},     {"#", 22},        {"Source", 92},       {"Dest", 116}, {"Depth", 116},
        {"Curve", 124}, {"Scale By", 92}, {"Scale Curve", 124}, {"Note", 62},  {"", 24}};
    std::vector<tessaplate::Row> rows;
    for (std::uint32_t r = 0; r < MATRIX_SLOTS; ++r) {
        const std::uint32_t slot = r + 1;
        // Replaces a plain write for the Source column, so that choosing a source can also switch
        // the slot on. r is captured by value, as the loop ends long before a pick.
        auto pick = std::make_shared<const std::function<void(tessaplate_model::Edit&, std::size_t)>>(
            [r](tessaplate_model::Edit& edit, std::size_t label) {
                pick_source(edit, r, static_cast<float>(label));
            });
        tessaplate::Row row;
        row.cells = {
            Check{matrix_param(slot, MatrixField::On)},
            Caption{std::to_string(slot)},
            ChoiceWith{pick, matrix_param(slot, MatrixField::Source)},
            Choice{matrix_param(slot, MatrixField::Dest)},
            Bar{matrix_depth(slot)},
            GlyphChoice{painter, matrix_param(slot, MatrixField::Curve)},
            Choice{matrix_param(slot, MatrixField::ScaleBy)},
            GlyphChoice{painter, matrix_param(slot, MatrixField::ScaleCurve)},
            Empty{},
            Action{"\u00d7",
                   [r](tessaplate::EditorState& s) {
                       s.edit([r](tessaplate_model::Edit& e) { clear_slot(e, r); });
                   }},
        };
        // Both conditions read the model passed to them rather than values saved when the page was
        // made. The flag text is copied into a std::string because the callback returns an owning
        // type.
        rows.push_back(std::move(row)
                           .dim_when([r](const tessaplate_model::Model& m) { return !active(m.values(), r); })
                           .flag_when([r](const tessaplate_model::Model& m) -> std::optional<std::string> {
                               if (auto text = flag_text(verdict(m.values(), r)))
                                   return std::string(*text);
                               return std::nullopt;
                           }));
    }
    const auto& layout = state.layout();
    // Centres the page on whole units: a layout 1121 wide gives 160.5, which rounds to 161.
    const tessaplate_core::Rect rect{std::round((layout.width - PAGE_W) / 2.0f),
                                     std::round((layout.height - PAGE_H) / 2.0f), PAGE_W, PAGE_H};
    auto table = std::make_unique<tessaplate::Table>(rect, std::move(columns), std::move(rows), state);
    table->close_box = true;
    return table;
}

}  // namespace zorta::matrix
