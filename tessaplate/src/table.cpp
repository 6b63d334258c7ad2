/*
 * Shows model parameters in a scrollable grid of cells and turns pointer and wheel events into
 * edits. Values are not read from the model while drawing: refresh copies the watched ones into
 * seen_ and reports which rows changed, and drawing, hit handling and menus work from that copy.
 * Edits go to the model through EditorState, and update picks them up and names the areas to
 * repaint. A bar drag spans several events, so its begin must be matched by one end, whether it
 * stops by release, lost focus, another press or destruction of the table.
 */
#include "tessaplate/table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "tessaplate-core/rounded.hpp"
#include "tessaplate/dropdown.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/theme.hpp"

namespace tessaplate {

using tessaplate_core::Canvas;
using tessaplate_core::RawKind;
using tessaplate_model::CurveTag;

namespace {

constexpr Rgba HEADER_TEXT{141, 141, 146, 255};
constexpr Rgba BAR_BAND{255, 255, 255, 22};

// Merges several lambdas into one object for std::visit. A lambda naming the exact cell type beats
// the generic auto one, which therefore acts as the fallback.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The parameter a cell shows, if any.
std::optional<std::uint32_t> param_of(const Cell& c) {
    return std::visit(
        Overloaded{[](const cell::Check& k) -> std::optional<std::uint32_t> { return k.param; },
                   [](const cell::Choice& k) -> std::optional<std::uint32_t> { return k.param; },
                   [](const cell::ChoiceWith& k) -> std::optional<std::uint32_t> { return k.param; },
                   [](const cell::GlyphChoice& k) -> std::optional<std::uint32_t> { return k.param; },
                   [](const cell::Bar& k) -> std::optional<std::uint32_t> { return k.param; },
                   [](const auto&) -> std::optional<std::uint32_t> { return std::nullopt; }},
        c);
}

// round(v), halves away from zero; below 0 (or NaN) gives 0.
std::size_t choice_index(float v) {
    const float k = std::round(v);
    // The negated test also catches NaN, for which every ordered comparison is false.
    if (!(k > 0.0f))
        return 0;
    // The cap keeps the conversion defined for huge or infinite values, since converting a float
    // that does not fit the integer type is undefined.
    return static_cast<std::size_t>(std::fmin(k, 1e9f));
}

// Bars with these curves are filled from the middle instead of from the left edge.
bool bipolar(const tessaplate_model::ParamSpec& spec) {
    return spec.curve.tag == CurveTag::Bipolar || spec.curve.tag == CurveTag::SignedSkew;
}

}  // namespace

Table::Table(Rect rect, std::vector<Column> columns, std::vector<Row> rows, EditorState& state)
    : columns_(std::move(columns)), rows_(std::move(rows)), specs_(state.model().specs()),
      lettering_(Lettering::shared()), rect_(rect), state_(&state) {
    // Fills seen_ and the per-row state before anything can draw or handle input. The returned
    // rows are dropped because nothing has been painted yet.
    refresh(state.model());
}

// A table destroyed in mid-drag still closes its gesture. That goes through the stored pointer, so
// the state must outlive a table that is being dragged.
Table::~Table() {
    if (drag_.active && state_)
        end_drag(*state_);
}

// Does nothing when no drag runs, so callers need not check. The flag drops before the edit, so a
// call made from within that edit cannot send a second end.
void Table::end_drag(EditorState& state) {
    if (!drag_.active)
        return;
    drag_.active = false;
    const std::uint32_t p = drag_.param;
    state.edit([&](Edit& e) { e.end(p); });
}

std::vector<std::size_t> Table::refresh(const tessaplate_model::Model& model) {
    if (seen_.empty()) {
        // NaN stands for "not seen yet". An ordinary number never has the same bits, so the first
        // pass picks up the watched values.
        seen_.assign(specs_.size(), std::numeric_limits<float>::quiet_NaN());
        for (const Row& row : rows_) {
            for (const Cell& c : row.cells) {
                const auto p = param_of(c);
                // A parameter shown in several cells is watched once, so it is compared once per
                // refresh.
                if (p && std::find(watched_.begin(), watched_.end(), *p) == watched_.end())
                    watched_.push_back(*p);
            }
        }
    }
    row_dim_.resize(rows_.size(), false);
    row_flag_.resize(rows_.size());

    const auto values = model.values();
    std::vector<std::uint32_t> changed;
    for (const std::uint32_t p : watched_) {
        // Bits are compared because NaN differs from itself as a value and would report a change
        // on every refresh. The price is that 0.0 turning into -0.0 counts as a change.
        if (std::bit_cast<std::uint32_t>(values[p]) != std::bit_cast<std::uint32_t>(seen_[p])) {
            seen_[p] = values[p];
            changed.push_back(p);
        }
    }

    std::vector<std::size_t> repaint;
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        const Row& row = rows_[k];
        // Both callbacks run for every row on each refresh, as their answers may depend on
        // parameters that the row itself does not show.
        const bool dim = row.dim ? row.dim(model) : false;
        std::optional<std::string> flag = row.flag ? row.flag(model) : std::nullopt;
        const bool touched = std::any_of(row.cells.begin(), row.cells.end(), [&](const Cell& c) {
            const auto p = param_of(c);
            return p && std::find(changed.begin(), changed.end(), *p) != changed.end();
        });
        if (dim != row_dim_[k] || flag != row_flag_[k] || touched)
            repaint.push_back(k);
        row_dim_[k] = dim;
        row_flag_[k] = std::move(flag);
    }
    return repaint;
}

float Table::normalized(std::uint32_t param) const {
    return specs_[param].normalize(seen_[param]);
}

// The 1 is the panel border. With widths 40 and 60, column 1 starts at 41 from the left edge, and
// asking for column 2 gives the end of the last column, 101.
float Table::column_x(std::size_t column) const {
    float x = rect_.x + 1.0f;
    for (std::size_t i = 0; i < column && i < columns_.size(); ++i)
        x += columns_[i].width;
    return x;
}

// The box is not clipped: a row scrolled partly under the header starts above the body. Pass it
// through body_clip before using it as a repaint area.
Rect Table::cell_box(std::size_t row, std::size_t column) const {
    return {column_x(column), row_top(row), columns_[column].width, ROW};
}

// The body lies inside the 1 unit border and below the first 21 units, which hold border and
// header. A box wholly outside gives a negative width or height, so callers test for that.
Rect Table::body_clip(const Rect& r) const {
    const float left = std::fmax(r.x, rect_.x + 1.0f), top = std::fmax(r.y, rect_.y + 21.0f);
    const float right = std::fmin(r.x + r.w, rect_.x + rect_.w - 1.0f);
    const float bottom = std::fmin(r.y + r.h, rect_.y + rect_.h - 1.0f);
    return {left, top, right - left, bottom - top};
}

// A 20 by 20 square at the right end of the header. Its lower edge is exclusive, so it does not
// overlap the body, which starts at 21.
bool Table::in_close_zone(float px, float py) const {
    const float x = rect_.x, y = rect_.y, w = rect_.w;
    return close_box && x + w - 21.0f <= px && px < x + w - 1.0f && y + 1.0f <= py && py < y + 21.0f;
}

std::optional<std::pair<std::size_t, std::size_t>> Table::cell_at(float px, float py) const {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    if (!(x + 1.0f <= px && px < x + w - 1.0f && y + 21.0f <= py && py < y + h - 1.0f))
        return std::nullopt;
    // Scrolling is added back to get a position in the full list. Scrolled by 1.5 rows, a pointer
    // 0.75 rows below the header gives 2.25, so row 2.
    const float row = std::floor((py - (y + 21.0f) + scroll_) / ROW);
    // The body can extend past the last row, and a point there belongs to no cell. The test runs
    // on the float, before the conversion to an index.
    if (!(row >= 0.0f) || !(row < static_cast<float>(rows_.size())))
        return std::nullopt;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const float cx = column_x(c);
        if (cx <= px && px < cx + columns_[c].width)
            return std::pair{static_cast<std::size_t>(row), c};
    }
    return std::nullopt;
}

std::optional<Rect> Table::opaque() const {
    return dialog::opaque_inside(rect_);
}

CursorKind Table::cursor(float px, float py) const {
    if (in_close_zone(px, py))
        return CursorKind::PointingHand;
    const auto hit = cell_at(px, py);
    if (!hit)
        return CursorKind::Arrow;
    return std::visit(Overloaded{[](const cell::Caption&) { return CursorKind::Arrow; },
                                 [](const cell::Empty&) { return CursorKind::Arrow; },
                                 [](const cell::Bar&) { return CursorKind::ResizeLeftRight; },
                                 [](const auto&) { return CursorKind::PointingHand; }},
                      rows_[hit->first].cells[hit->second]);
}

Repaint Table::update(const EditorState& state) {
    const auto rows = refresh(state.model());
    if (rows.empty())
        return Repaint::none();
    std::vector<Rect> rects;
    for (const std::size_t r : rows) {
        const float t = row_top(r);
        const float top = std::fmax(t, rect_.y + 21.0f);
        // The strip is cut to the body on both sides, so a row scrolled out of view ends up with
        // no positive height and is skipped. Strips span the full width because a changed dim or
        // flag recolours the whole row.
        const float h = std::fmin(t + ROW, rect_.y + rect_.h - 1.0f) - top;
        if (h > 0.0f)
            rects.push_back(Rect{rect_.x + 1.0f, top, rect_.w - 2.0f, h});
    }
    return Repaint::rects(std::move(rects));
}

// ---- drawing

void Table::text(const PixmapMut& pixmap, std::string_view s, const Rect& box, float x, Rgba colour,
                 const Rect& clip, const Transform& transform) const {
    const auto m = dialog::metrics(lettering_);
    // Puts the middle of the line on the middle of the box, with descent counted as negative.
    // Ascent 10 and descent -3 set the baseline 3.5 below the middle, and the text then reaches
    // 6.5 up and 6.5 down.
    const float baseline = box.y + box.h / 2.0f + (m.ascent + m.descent) / 2.0f;
    // The overlap of cell and clip area, given as edges rather than as a size. Long text is thus
    // cut at its own column and cannot run into the next one.
    const tessaplate_text::Clip c{std::fmax(box.x, clip.x), std::fmax(box.y, clip.y),
                                  std::fmin(box.x + box.w, clip.x + clip.w),
                                  std::fmin(box.y + box.h, clip.y + clip.h)};
    dialog::draw_text(lettering_, pixmap, s, colour, transform, x, baseline, c);
}

void Table::draw_row(const PixmapMut& pixmap, std::size_t r, const Transform& transform) const {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    const float sx = dialog::scale_of(transform);
    const float body_top = y + 21.0f, body_bottom = y + h - 1.0f;
    const Rect body{x + 1.0f, body_top, w - 2.0f, body_bottom - body_top};
    // A flag outranks dimming, so a row that has both is drawn in the flag colour.
    const Rgba colour = row_flag_[r] ? dialog::slot(7) : row_dim_[r] ? dialog::slot(3) : dialog::slot(2);
    const float t = row_top(r);
    const float top = std::fmax(t, body_top), bottom = std::fmin(t + ROW, body_bottom);
    const Row& row = rows_[r];

    for (std::size_t c = 0; c < columns_.size() && c < row.cells.size(); ++c) {
        const float cx = column_x(c), cw = columns_[c].width;
        // Keeps the unclipped top, unlike the hover fill below, so that contents slide under the
        // header instead of being squeezed into the visible part.
        const Rect box{cx, t, cw, ROW};
        const Cell& cell = row.cells[c];
        const bool inert =
            std::holds_alternative<cell::Caption>(cell) || std::holds_alternative<cell::Empty>(cell);
        if (hover_ == std::pair{r, c} && !inert)
            dialog::fill_rect(pixmap, Rect{cx, top, cw, bottom - top}, dialog::slot(5), transform);

        const auto chevron = [&] {
            // The chevron call takes no clip, so the mark is drawn whole or left out while its row
            // crosses the edge of the body.
            if (!(t + 7.5f >= body_top && t + 12.5f <= body_bottom))
                return;
            const float m = cx + cw - 8.0f;
            dialog::chevron(pixmap, m - 2.5f, t + 8.75f, m, t + 11.25f, m + 2.5f, colour, 1.2f, transform);
        };
        const auto value_text = [&](std::uint32_t p) { return specs_[p].format(seen_[p]); };

        std::visit(
            Overloaded{
                [&](const cell::Caption& k) {
                    text(pixmap, k.text, box, cx + 6.0f, colour, body, transform);
                },
                [&](const cell::Check& k) {
                    // The box is 10 units high from t + 5 and, like the chevron, appears only when
                    // it fits completely.
                    if (!(t + 5.0f >= body_top && t + 15.0f <= body_bottom))
                        return;
                    const auto path = tessaplate_core::rounded_rect(
                        Rect{cx + cw / 2.0f - 5.0f, t + 5.0f, 10.0f, 10.0f}, 2.0f);
                    if (!path)
                        return;
                    const Canvas canvas(pixmap, transform);
                    cairo_t* cr = canvas.cr();
                    // The same 0.5 threshold decides what a click does in input, so the two must
                    // change together.
                    if (seen_[k.param] >= 0.5f) {
                        path->trace(cr);
                        canvas.set_colour(dialog::slot(6));
                        cairo_fill(cr);
                    }
                    // The path is traced again because cairo_fill clears the current path, and the
                    // outline would otherwise have nothing to stroke.
                    path->trace(cr);
                    cairo_set_line_width(cr, 1.0);
                    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
                    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                    cairo_set_miter_limit(cr, 4.0);
                    canvas.set_colour(colour);
                    cairo_stroke(cr);
                },
                [&](const cell::Choice& k) {
                    text(pixmap, value_text(k.param), box, cx + 6.0f, colour, body, transform);
                    chevron();
                },
                [&](const cell::ChoiceWith& k) {
                    text(pixmap, value_text(k.param), box, cx + 6.0f, colour, body, transform);
                    chevron();
                },
                [&](const cell::GlyphChoice& k) {
                    // The painter is handed no body limits, so the glyph needs its full 14 units
                    // of height in view. The text beside it is clipped and is drawn either way; it
                    // starts at 32, past the glyph's right edge at 27.
                    if (k.painter && t + 3.0f >= body_top && t + 17.0f <= body_bottom)
                        (*k.painter)(pixmap, Rect{cx + 6.0f, t + 3.0f, 21.0f, 14.0f},
                                     choice_index(seen_[k.param]), colour, transform);
                    text(pixmap, value_text(k.param), box, cx + 32.0f, colour, body, transform);
                    chevron();
                },
                [&](const cell::Bar& k) {
                    // The fill takes no clip, so the 12 unit band is cut by hand. Unlike check
                    // boxes and glyphs, a bar therefore disappears gradually at the edges.
                    const float band_top = std::fmax(t + 4.0f, body_top);
                    const float band_bottom = std::fmin(t + 16.0f, body_bottom);
                    if (band_bottom > band_top) {
                        const float bh = band_bottom - band_top, bw = cw - 12.0f;
                        dialog::fill_rect(pixmap, Rect{cx + 6.0f, band_top, bw, bh}, BAR_BAND, transform);
                        const float n = normalized(k.param);
                        const float o = bipolar(specs_[k.param]) ? 0.5f : 0.0f;
                        // Edges are rounded to whole device pixels to stay sharp. For a middle
                        // origin, n = 0.3, bw = 88, cx = 10 and sx = 2, the left edge at 42.4
                        // becomes 42.5 and the right one stays at 60. Taking min and max lets the
                        // fill grow to either side of the origin.
                        const float left = std::round((std::fmin(n, o) * bw + cx + 6.0f) * sx) / sx;
                        const float right = std::round((std::fmax(n, o) * bw + cx + 6.0f) * sx) / sx;
                        dialog::fill_rect(pixmap, Rect{left, band_top, right - left, bh}, dialog::slot(6),
                                          transform);
                    }
                    text(pixmap, value_text(k.param), box, cx + 10.0f, colour, body, transform);
                },
                [&](const cell::Action& k) {
                    // Measured at the current scale so that it centres properly. A label wider
                    // than the cell starts left of it and is clipped at both ends.
                    const float lw = dialog::text_width(lettering_, k.label, sx);
                    text(pixmap, k.label, box, cx + cw / 2.0f - lw / 2.0f, colour, body, transform);
                },
                [&](const cell::Empty&) {
                    // An empty cell doubles as the place for the row's flag text, so a row without
                    // one shows its flag by colour only.
                    if (!row_flag_[r])
                        return;
                    const auto m = dialog::metrics(lettering_);
                    const tessaplate_text::Clip clip{std::fmax(cx, x + 1.0f), top,
                                                     std::fmin(cx + cw, x + w - 1.0f), bottom};
                    dialog::draw_text(lettering_, pixmap, *row_flag_[r], colour, transform, cx + 6.0f,
                                      t + 10.0f + (m.ascent + m.descent) / 2.0f, clip);
                }},
            cell);
    }
}

void Table::draw(const PixmapMut& pixmap, const Transform& transform) {
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    const float sx = dialog::scale_of(transform), sy = dialog::vscale_of(transform);
    dialog::panel_box(pixmap, rect_, true, transform);

    const Rect header_clip{x + 1.0f, y + 1.0f, w - 2.0f, HEADER};
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const float cx = column_x(i);
        text(pixmap, columns_[i].title, Rect{cx, y + 1.0f, columns_[i].width, HEADER}, cx + 6.0f, HEADER_TEXT,
             header_clip, transform);
    }
    // One device pixel high, ending where the body starts: at a scale of 2 it covers y + 20.5 to y
    // + 21.
    dialog::fill_rect(pixmap, Rect{x + 1.0f, y + 21.0f - 1.0f / sx, w - 2.0f, 1.0f / sx}, dialog::slot(1),
                      transform);
    if (close_box)
        draw_close(pixmap, Rect{x + w - 19.0f, y + 3.0f, 16.0f, 16.0f}, close_hover_, transform);

    // Skips rows that are completely scrolled away. Scrolled by 2.5 rows, drawing starts at row 2,
    // whose lower half still shows, and stops at the first row below the body.
    const std::size_t first = scroll_ > 0.0f ? static_cast<std::size_t>(std::floor(scroll_ / ROW)) : 0;
    for (std::size_t r = first; r < rows_.size() && row_top(r) < y + h - 1.0f; ++r)
        draw_row(pixmap, r, transform);

    const float o = overflow();
    if (o > 0.0f) {
        // The thumb takes the share of the track that the body takes of all rows, but at least 16.
        // A body of 100, a track of 96 and rows totalling 400 give 24; rows totalling 1000 would
        // give 9.6, raised to 16.
        const float tt = h - 26.0f;
        const float th =
            std::fmin(tt, std::fmax(body_height() * tt / (ROW * static_cast<float>(rows_.size())), 16.0f));
        // Maps a scroll of 0 to o onto the free travel tt - th, so at full scroll the thumb ends
        // at the bottom of the track. The divisor is above 0 inside this branch.
        const float ty = std::round((y + 23.0f + scroll_ * (tt - th) / o) * sy) / sy;
        const float bottom = std::round((ty + th) * sy) / sy;
        dialog::fill_rect(pixmap, track(), dialog::slot(8), transform);
        dialog::fill_rect(pixmap, Rect{x + w - 8.0f, ty, 5.0f, bottom - ty}, dialog::slot(9), transform);
    }
    dialog::panel_box(pixmap, rect_, false, transform);
}

// ---- input

std::unique_ptr<List>
Table::menu(std::uint32_t param, const Rect& cell, float area_w, float area_h,
            std::shared_ptr<const std::function<void(tessaplate_model::Edit&, std::size_t)>> apply,
            std::vector<std::uint8_t> dim, std::shared_ptr<const GlyphPainter> painter) const {
    const auto labels = dropdown::labels_of(specs_[param]);
    const std::size_t n = labels.size();
    // At most 10 rows show at once and longer lists scroll. An empty list still gets one row of
    // height.
    const float m = n == 0 ? 1.0f : static_cast<float>(std::min<std::size_t>(n, 10));
    const auto rows_in = [&](float room) {
        // The 6 is the part of the list's height not used by rows. At least one row is granted
        // even when the room is too small for it.
        return std::fmin(std::fmax(std::floor((room - 6.0f) / List::ROW), 1.0f), m);
    };
    const float top_b = cell.y + cell.h + 1.0f;
    const float room_b = area_h - 2.0f - top_b;
    const float rows_b = rows_in(room_b);
    const float room_a = cell.y - 3.0f;
    float top = top_b, height = List::ROW * rows_b + 6.0f;
    // Below the cell is preferred when it has as much room as above or can show all the wanted
    // rows. With area_h = 300 and a cell from 240 to 260, there are 37 units below and 237 above,
    // so the list opens upwards unless 37 is enough.
    if (!(room_b >= room_a || rows_b >= m)) {
        height = List::ROW * rows_in(room_a) + 6.0f;
        top = cell.y - 1.0f - height;
    }
    const float width = std::fmax(cell.w, painter ? 130.0f : 100.0f);
    // Shifts the list left to end 2 units before the right edge: an area of 400, a width of 100
    // and a cell at 350 give 298. The left limit is applied last, so it wins in a narrow area.
    const float x = std::fmax(std::fmin(cell.x, area_w - 2.0f - width), 2.0f);

    auto list = std::make_unique<List>(Rect{x, top, width, height},
                                       std::vector<std::string>(labels.begin(), labels.end()),
                                       [param, apply](std::size_t i, EditorState& state) {
                                           // This runs after menu has returned, hence the captures
                                           // by value. A supplied apply replaces the plain begin,
                                           // set and end, and either way the edits of one pick
                                           // share a group.
                                           state.edit([&](Edit& e) {
                                               e.group([&](Edit& g) {
                                                   if (apply) {
                                                       (*apply)(g, i);
                                                   } else {
                                                       g.begin(param);
                                                       g.set(param, static_cast<float>(i));
                                                       g.end(param);
                                                   }
                                               });
                                           });
                                           return Reply::close();
                                       });
    const std::size_t k = choice_index(seen_[param]);
    // A value beyond the last label selects nothing here and leaves the list's own defaults.
    if (k < n) {
        const float v = height - 6.0f;
        list->selected = k;
        // Centres the current choice, held within the scroll range. With 30 labels and 10 visible,
        // choice 15 scrolls by 10.5 rows, leaving 4.5 on each side; choice 28 would need 23.5 and
        // is held at 20.
        list->scroll = std::fmin(std::fmax(List::ROW * static_cast<float>(n) - v, 0.0f),
                                 std::fmax(List::ROW * static_cast<float>(k) - (v - List::ROW) / 2.0f, 0.0f));
    }
    list->dim = std::move(dim);
    list->icon = std::move(painter);
    return list;
}

Reply Table::input(const RawEvent& event, EditorState& state) {
    const float px = event.x, py = event.y;
    switch (event.kind) {
    case RawKind::Down: {
        // A press can only come while a drag runs when the release went missing (or another button
        // went down): the running gesture ends before anything else happens.
        const bool was_dragging = drag_.active;
        end_drag(state);
        if (in_close_zone(px, py))
            return Reply::close();
        const auto hit = cell_at(px, py);
        // A press on nothing still asks for a redraw if it has just ended a drag.
        if (!hit)
            return was_dragging ? Reply::redraw() : Reply::ignored();
        // Plain names, not a structured binding: the lambdas below capture them.
        const std::size_t r = hit->first, c = hit->second;
        Cell& cell = rows_[r].cells[c];
        // With cmd held, the press falls through to the visit below, where the bar is reset
        // instead of dragged.
        if (const auto* bar = std::get_if<cell::Bar>(&cell); bar && !event.modifiers.cmd) {
            const std::uint32_t p = bar->param;
            state.edit([&](Edit& e) { e.begin(p); });
            // Keeps the value and pointer position at the press. Moves are measured from these, so
            // rounding does not build up and a pointer that overshoots and returns gives the same
            // value again.
            drag_ = Drag{true, p, normalized(p), px};
            return Reply::redraw();
        }
        const auto open_menu = [&](std::uint32_t p, auto apply, auto painter) {
            const std::size_t count = dropdown::labels_of(specs_[p]).size();
            std::vector<std::uint8_t> dim;
            // Dimming is worked out once, when the menu opens. Without a dim_choice the vector
            // stays empty rather than being filled with zeros.
            if (rows_[r].dim_choice) {
                for (std::size_t i = 0; i < count; ++i)
                    dim.push_back(rows_[r].dim_choice(state.model(), p, i) ? 1 : 0);
            }
            return Reply::open(menu(p, cell_box(r, c), state.layout().width, state.layout().height,
                                    std::move(apply), std::move(dim), std::move(painter)));
        };
        using Apply = std::shared_ptr<const std::function<void(Edit&, std::size_t)>>;
        return std::visit(
            Overloaded{[&](cell::Caption&) { return was_dragging ? Reply::redraw() : Reply::ignored(); },
                       [&](cell::Empty&) { return was_dragging ? Reply::redraw() : Reply::ignored(); },
                       [&](cell::Check& k) {
                           const std::uint32_t p = k.param;
                           const float next = seen_[p] >= 0.5f ? 0.0f : 1.0f;
                           state.edit([&](Edit& e) {
                               e.begin(p);
                               e.set(p, next);
                               e.end(p);
                           });
                           return Reply::redraw();
                       },
                       [&](cell::Choice& k) {
                           return open_menu(k.param, Apply{}, std::shared_ptr<const GlyphPainter>{});
                       },
                       [&](cell::ChoiceWith& k) {
                           return open_menu(k.param, k.apply, std::shared_ptr<const GlyphPainter>{});
                       },
                       [&](cell::GlyphChoice& k) { return open_menu(k.param, Apply{}, k.painter); },
                       [&](cell::Bar& k) {
                           const std::uint32_t p = k.param;
                           state.edit([&](Edit& e) { e.reset(p); });
                           return Reply::redraw();
                       },
                       [&](cell::Action& k) {
                           if (k.action)
                               k.action(state);
                           return Reply::redraw();
                       }},
            cell);
    }
    case RawKind::Up:
        if (!drag_.active)
            return Reply::ignored();
        end_drag(state);
        return Reply::redraw();
    case RawKind::FocusLost:
        // The release will not come to us any more.
        if (!drag_.active)
            return Reply::ignored();
        end_drag(state);
        return Reply::redraw();
    case RawKind::Move: {
        if (drag_.active) {
            const float f = event.modifiers.shift ? 0.1f : 1.0f;
            // Starting at 0.5, moving right by half of DRAG_TRAVEL gives 1.0, or 0.55 with shift.
            // Moving further is held at the ends of 0 to 1.
            const float n =
                std::fmin(std::fmax(drag_.start + (px - drag_.start_x) / DRAG_TRAVEL * f, 0.0f), 1.0f);
            const std::uint32_t p = drag_.param;
            state.edit([&](Edit& e) { e.set_normalized(p, n); });
            // No repaint is requested here; the changed value reaches the screen through update.
            // Hover also stays as it was until the drag ends.
            return Reply::ignored();
        }
        const auto now = cell_at(px, py);
        const bool close_now = in_close_zone(px, py);
        std::vector<Rect> rects;
        if (now != hover_) {
            // The cell left behind has to lose its highlight as well as the new one gaining it.
            // Clipping keeps a half-hidden cell from repainting the header.
            for (const auto& cell : {hover_, now}) {
                if (!cell)
                    continue;
                const Rect r = body_clip(cell_box(cell->first, cell->second));
                if (r.w > 0.0f && r.h > 0.0f)
                    rects.push_back(r);
            }
        }
        if (close_now != close_hover_ && close_box)
            rects.push_back(close_zone());
        hover_ = now;
        close_hover_ = close_now;
        if (rects.empty())
            return Reply::ignored();
        return Reply::rects(std::move(rects));
    }
    case RawKind::Wheel: {
        const auto hit = cell_at(px, py);
        if (hit) {
            if (const auto* bar = std::get_if<cell::Bar>(&rows_[hit->first].cells[hit->second])) {
                // A purely horizontal scroll moves nothing.
                if (!(event.dy != 0.0f))
                    return Reply::ignored();
                // Only the direction of the wheel counts: a dy of 0.2 and one of 5 both move the
                // bar by 0.01, or by 0.001 with shift.
                const float step =
                    (event.modifiers.shift ? 0.001f : 0.01f) * (event.dy > 0.0f ? 1.0f : -1.0f);
                const std::uint32_t p = bar->param;
                const float n = std::fmin(std::fmax(normalized(p) + step, 0.0f), 1.0f);
                // Each wheel event is a complete gesture of its own, so nothing stays open between
                // events.
                state.edit([&](Edit& e) {
                    e.begin(p);
                    e.set_normalized(p, n);
                    e.end(p);
                });
                return Reply::redraw();
            }
        }
        // A positive dy moves towards the top. When all rows fit, the upper limit becomes 0 and
        // the table cannot scroll. At either end the clamped value equals the old one, and the
        // event is reported as ignored.
        const float next = std::fmin(std::fmax(scroll_ - ROW * event.dy, 0.0f), std::fmax(overflow(), 0.0f));
        if (next == scroll_)
            return Reply::ignored();
        scroll_ = next;
        return Reply::redraw();
    }
    default:
        return Reply::ignored();
    }
}

}  // namespace tessaplate
