/*
 * Paints algorithm diagrams into dot bitmaps, one for the main display and 32 small ones for the
 * picker. Both go through the free draw(), which differs only by geometry, highlight and labels.
 * AlgoLcd repaints when the algorithm or the shown operator changes and publishes its drawing
 * scale for AlgoBinding's hit tests. AlgoPicker paints once, then turns a press into a parameter
 * edit and closes.
 */
#include "zorta/algo_lcd.hpp"

#include <algorithm>
#include <cstdio>

#include "tessaplate-core/input.hpp"
#include "tessaplate/editor_state.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/lcd.hpp"
#include "zorta/params.hpp"

namespace zorta::algo {

using tessaplate_core::LcdBitmap;

namespace {

// Eight cells of 55 dots by four of 33 take 440 by 132; the rest is margin.
constexpr std::uint16_t PICKER_COLS = 444, PICKER_ROWS = 133;

const tessaplate_core::LcdFont& font() {
    return lcd_font::FONT;
}

}  // namespace

// The diagram starts 13 dots into the cell, leaving room for the number at its left. Cell 9 is
// column 1, row 1, so its area begins at 68, 35.
Geometry picker_cell(int i) {
    return {5, 5, {55 * (i % 8) + 13, 33 * (i / 8) + 2, 40, 30}};
}

// Order matters: edges, carrier bus and feedback are drawn first, and the boxes then cover the
// line ends.
void draw(LcdBitmap& bm, const Entry& entry, const Geometry& g, std::optional<int> highlight, bool labels) {
    const auto at = positions(entry, g.area);
    const int bw = g.box_w, bh = g.box_h;
    auto centre = [&](int op) { return at[static_cast<std::size_t>(std::clamp(op, 1, 6) - 1)]; };

    for (std::size_t e = 0; e < entry.edge_count && e < zorta_engine::MAX_EDGES; ++e) {
        const Centre m = centre(entry.edges[e][0]), t = centre(entry.edges[e][1]);
        // Runs from the modulator's lower edge to one dot above the target's box.
        bm.line(m.x, m.y + bh / 2, t.x, t.y - bh / 2 - 1, 1);
    }

    const int bus = g.area.y + g.area.h - 1;
    int lowest = 0;
    for (const Centre& c : at)
        lowest = std::max(lowest, c.y);
    // With no carrier both stay empty and no bus is drawn; with one, the bus is a single dot under
    // its stem.
    std::optional<int> first, last;
    for (int op = 1; op <= 6; ++op) {
        if (!entry.is_carrier(static_cast<unsigned>(op)))
            continue;
        const Centre c = centre(op);
        bm.line(c.x, lowest + bh / 2, c.x, bus, 1);
        if (!first)
            first = c.x;
        last = c.x;
    }
    if (first)
        bm.line(*first, bus, *last, bus, 1);

    const int half = bw / 2;
    const Centre s = centre(entry.feedback_source), d = centre(entry.feedback_target);
    // An operator feeding itself gets a loop over its top and back into its right side. For a
    // 5-dot box the loop's upright is 2 + 3 = 5 dots right of the centre.
    if (entry.feedback_source == entry.feedback_target) {
        const int top = s.y - bh / 2, u = s.x + half + 3;
        bm.line(s.x, top, s.x, top - 3, 1);
        bm.line(s.x, top - 3, u, top - 3, 1);
        bm.line(u, top - 3, u, s.y, 1);
        bm.line(u, s.y, s.x + half, s.y, 1);
    } else {
        // The upright clears the box that lies further right, so the line passes beside both.
        const int u = std::max(s.x, d.x) + half + 3;
        bm.line(s.x + half, s.y, u, s.y, 1);
        bm.line(u, s.y, u, d.y, 1);
        bm.line(u, d.y, d.x + half, d.y, 1);
    }

    for (int op = 1; op <= 6; ++op) {
        const Centre c = centre(op);
        const int left = c.x - bw / 2, top = c.y - bh / 2;
        // Wipes the lines that run through the box before it is outlined or filled.
        bm.fill_rect(left, top, bw, bh, 0);
        // With labels only the highlighted operator is filled; without them the carriers are
        // filled too.
        const bool filled = highlight == op || (!labels && entry.is_carrier(static_cast<unsigned>(op)));
        if (filled) {
            bm.fill_rect(left, top, bw, bh, 1);
        } else {
            bm.stroke_rect(left, top, bw, bh, 1);
        }
        if (labels) {
            const char digit[2] = {static_cast<char>('0' + op), 0};
            bm.text(font(), left + 3, top + 2, digit, filled ? 0 : 1);
        }
    }
}

// ---- AlgoLcd

AlgoLcd::AlgoLcd(ScaleCell scale) : bitmap_(DISPLAY.cols, DISPLAY.rows), scale_(std::move(scale)) {}

// Returns true only when the bitmap was repainted. drawn_ remembers the algorithm and page last
// painted, so anything else that should alter the picture must join that key.
bool AlgoLcd::refresh(std::span<const float> values, std::uint16_t op_page) {
    const int a = number(values);
    if (drawn_ && drawn_->first == a && drawn_->second == op_page)
        return false;
    drawn_ = {a, op_page};
    const Entry& e = entry(a);
    bitmap_.clear();
    char title[16];
    std::snprintf(title, sizeof title, "ALGO %02d", a);
    bitmap_.text(font(), 1, 0, title, 1);
    const std::string fb = "FB " + std::to_string(e.feedback_source);
    bitmap_.text(font(), bitmap_.cols() - static_cast<std::int32_t>(font().text_width(fb)), 0, fb, 1);
    // op_page is 0-based and operators are 1-based. The qualifier is needed because the member
    // draw() hides the free function.
    algo::draw(bitmap_, e, DISPLAY_GEOMETRY, op_page + 1, true);
    return true;
}

bool AlgoLcd::update(const tessaplate::EditorState& state) {
    const auto pages = state.shown_pages();
    // Without an entry for the operator group, page 0 is assumed, which highlights operator 1.
    return refresh(state.model().values(), pages.size() > PAGE_OP ? pages[PAGE_OP] : 0);
}

void AlgoLcd::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                   const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState&) {
    // Stored on every draw, so pointer tests convert with the scale that is on screen.
    scale_->scale = static_cast<float>(transform.scale());
    bitmap_.draw(pixmap, rect, transform, LCD_STYLE);
}

// ---- AlgoPicker

AlgoPicker::AlgoPicker(const tessaplate_model::Model& model) : bitmap_(PICKER_COLS, PICKER_ROWS) {
    for (int i = 0; i < 32; ++i) {
        const int x = 55 * (i % 8), y = 33 * (i / 8);
        bitmap_.stroke_rect(x + 1, y + 1, 54, 32, 1);
        bitmap_.text(font(), x + 3, y + 3, std::to_string(i + 1), 1);
        algo::draw(bitmap_, entry(i + 1), picker_cell(i), std::nullopt, false);
    }
    // Marks the current algorithm by inverting its cell, frame included. This happens only at
    // construction, which is enough because input() closes the picker after a choice.
    const int current = number(model.values()) - 1;
    const int x = 55 * (current % 8), y = 33 * (current / 8);
    for (int row = y + 1; row <= y + 32; ++row) {
        for (int col = x + 1; col <= x + 54; ++col)
            bitmap_.set(col, row, bitmap_.get(col, row) ? 0 : 1);
    }
}

// Accepts exactly the framed dots, columns 1 to 54 and rows 1 to 32 of a cell. The dot lines
// between frames belong to no cell.
std::optional<int> AlgoPicker::cell_at(float x, float y) const {
    const auto [col, row] = bitmap_.dot_at(RECT, LCD_STYLE, 1.0f, x, y);
    for (int i = 0; i < 32; ++i) {
        const int cx = 55 * (i % 8), cy = 33 * (i / 8);
        if (cx < col && col < cx + 55 && cy + 1 <= row && row < cy + 33)
            return i;
    }
    return std::nullopt;
}

void AlgoPicker::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Transform& transform) {
    bitmap_.draw(pixmap, RECT, transform, LCD_STYLE);
}

tessaplate_core::CursorKind AlgoPicker::cursor(float x, float y) const {
    return cell_at(x, y) ? tessaplate_core::CursorKind::PointingHand : tessaplate_core::CursorKind::Arrow;
}

tessaplate::Reply AlgoPicker::input(const tessaplate_core::RawEvent& event, tessaplate::EditorState& state) {
    if (event.kind != tessaplate_core::RawKind::Down)
        return tessaplate::Reply::ignored();
    const auto cell = cell_at(event.x, event.y);
    if (!cell)
        return tessaplate::Reply::ignored();
    state.edit([&](tessaplate_model::Edit& e) {
        e.begin(zorta::ALGORITHM);
        // The 0-based cell is the parameter's own step: cell 4 stores 4.0, which number() reads as
        // algorithm 5.
        e.set(zorta::ALGORITHM, static_cast<float>(*cell));
        e.end(zorta::ALGORITHM);
    });
    return tessaplate::Reply::close();
}

}  // namespace zorta::algo
