/*
 * Draws envelope and key scaling graphs into a dot bitmap and rebuilds it only when one of the
 * graph's parameters has changed. GraphLcd keeps the bitmap with the values it was drawn from:
 * refresh() compares them with the model and reports whether it redrew, while draw() paints the
 * finished bitmap and stores the current scale in the ScaleCell, the type of cell from which
 * GraphBinding reads its scale. OpLcd holds two GraphLcds for one operator, refreshes both and
 * paints the one chosen by the shown page.
 */
#include "zorta/lcd.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <span>

#include "tessaplate/editor_state.hpp"
#include "zorta/faceplate.hpp"

namespace zorta {

using tessaplate_core::LcdBitmap;
using tessaplate_model::Model;

namespace {

// Rounds halves away from zero like round_i32() in the hit test, so a handle is drawn on the dot
// where the pointer looks for it.
std::int32_t dot(float v) {
    return static_cast<std::int32_t>(std::lround(v));
}

std::string upper(std::string text) {
    // toupper() is undefined for negative values, which a plain char may hold; hence the detour
    // through unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

const tessaplate_core::LcdFont& font() {
    return lcd_font::FONT;
}

std::int32_t width_of(std::string_view text) {
    return static_cast<std::int32_t>(font().text_width(text));
}

void right_aligned(LcdBitmap& bm, std::int32_t y, std::string_view text) {
    bm.text(font(), bm.cols() - width_of(text), y, text, 1);
}

void handle(LcdBitmap& bm, DotPoint p) {
    bm.fill_rect(dot(p.x) - 1, dot(p.y) - 1, 3, 3, 1);
}

std::string label_of(const Model& model, std::uint32_t param) {
    return upper(model.specs()[param].format(model.value(param)));
}

void draw_segments(LcdBitmap& bm, const Segments& s, const Model& model) {
    const std::int32_t w = bm.cols(), h = bm.rows();
    const std::int32_t base = dot(s.y(s.start)), x0 = dot(s.box.x0);
    // A curve that starts above zero gets a dotted base line, one that starts at zero a solid one.
    if (s.start > 0.0f) {
        for (std::int32_t x = x0; x <= w - 3; x += 3)
            bm.set(x, base, 1);
    } else {
        bm.line(x0, base, w - 3, base, 1);
    }
    const auto p = s.points(model);
    for (std::size_t k = 0; k < 4; ++k)
        bm.line(dot(p[k].x), dot(p[k].y), dot(p[k + 1].x), dot(p[k + 1].y), 1);
    // Starts at 1 because the first point can't be dragged; graph_handles() leaves it out as well.
    for (std::size_t k = 1; k <= 4; ++k)
        handle(bm, p[k]);
    if (s.title)
        bm.text(font(), 1, 0, *s.title, 1);
    if (s.curve)
        right_aligned(bm, 0, label_of(model, *s.curve));
    // Uses the same corner as the curve label above. The graphs built by op_envelope() and
    // pitch_envelope() set one or the other, not both.
    if (s.depth) {
        std::string text = display_text(model.values(), *s.depth);
        text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
        right_aligned(bm, 0, text);
    }
    if (s.rows) {
        auto row = [&](char name, const std::array<std::uint32_t, 4>& params) {
            char buf[32];
            const auto v = [&](std::size_t i) {
                return static_cast<int>(std::lround(model.value(params[i])));
            };
            // Two places per value keep the columns in line: 99, 0, 50 and 7 give "R 99  0 50  7".
            std::snprintf(buf, sizeof buf, "%c %2d %2d %2d %2d", name, v(0), v(1), v(2), v(3));
            return std::string(buf);
        };
        bm.text(font(), 1, h - 7, row('R', s.rates), 1);
        right_aligned(bm, h - 7, row('L', s.levels));
    }
}

void draw_key_scale(LcdBitmap& bm, const KeyScale& k, const Model& model) {
    const auto values = model.values();
    const std::int32_t x0 = dot(k.box.x0), x1 = dot(k.box.x1), y0 = dot(k.box.y0), y1 = dot(k.box.y1);
    const std::int32_t mid = dot(k.mid());
    for (std::int32_t x = x0; x <= x1; x += 3)
        bm.set(x, mid, 1);
    // A fixed mark at key 57, dotted every sixth row, while the movable break point below has a
    // dot in every third row.
    const std::int32_t marker = dot(k.box.x0 + (k.box.x1 - k.box.x0) * 57.0f / 127.0f);
    for (std::int32_t y = y0; y <= y1; y += 6)
        bm.set(marker, y, 1);
    const std::int32_t brk = dot(k.break_x(values));
    for (std::int32_t y = y0; y <= y1; y += 3)
        bm.set(brk, y, 1);
    DotPoint prev{};
    // The curve is worked out for each of the 128 keys and joined by lines; key 0 has no
    // predecessor and only sets prev.
    for (int key = 0; key <= 127; ++key) {
        const DotPoint p{k.box.x0 + (k.box.x1 - k.box.x0) * static_cast<float>(key) / 127.0f,
                         k.y(k.db(values, key))};
        if (key > 0)
            bm.line(dot(prev.x), dot(prev.y), dot(p.x), dot(p.y), 1);
        prev = p;
    }
    for (const DotPoint& p : graph_handles(k, model))
        handle(bm, p);
    bm.text(font(), 1, 0, "KEY SCALING", 1);
    const std::int32_t bottom = bm.rows() - 7;
    const int key = static_cast<int>(std::clamp(model.value(k.break_point), 0.0f, 127.0f));
    bm.text(font(), 1, bottom, "BP " + note_name(key), 1);
    // Centred by the width of a fixed text rather than of the label itself, so the label's left
    // edge stays put when the curve changes.
    bm.text(font(), (bm.cols() - width_of("-LIN")) / 2, bottom, label_of(model, k.left_curve), 1);
    right_aligned(bm, bottom, label_of(model, k.right_curve));
}

}  // namespace

// Adds dots to what the bitmap already holds; the caller clears it first, as GraphLcd::refresh()
// does.
void draw_graph(LcdBitmap& bitmap, const Graph& graph, const Model& model) {
    if (const auto* s = std::get_if<Segments>(&graph)) {
        draw_segments(bitmap, *s, model);
    } else {
        draw_key_scale(bitmap, std::get<KeyScale>(graph), model);
    }
}

// ---- GraphLcd

GraphLcd::GraphLcd(Graph graph, LcdSize size, ScaleCell scale)
    : graph_(std::move(graph)), params_(graph_params(graph_)), bitmap_(size.cols, size.rows),
      scale_(std::move(scale)) {
    drawn_.reserve(params_.size());
}

bool GraphLcd::refresh(const Model& model) {
    // Asked every tick of every display: the values are read in place, and an index out of
    // range counts as changed so that drawing meets the model's own check.
    const std::span<const float> values = model.values();
    // drawn_ is empty until the first drawing, so the sizes differ and the first call draws. A NaN
    // value equals nothing, itself included, and leads to a redraw each time.
    bool same = drawn_.size() == params_.size();
    for (std::size_t i = 0; same && i < params_.size(); ++i)
        same = params_[i] < values.size() && drawn_[i] == values[params_[i]];
    if (same)
        return false;
    bitmap_.clear();
    draw_graph(bitmap_, graph_, model);
    drawn_.clear();
    for (std::uint32_t p : params_)
        drawn_.push_back(model.value(p));
    return true;
}

bool GraphLcd::update(const tessaplate::EditorState& state) {
    return refresh(state.model());
}

void GraphLcd::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                    const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState&) {
    scale_->scale = static_cast<float>(transform.scale());
    bitmap_.draw(pixmap, rect, transform, LCD_STYLE);
}

// ---- OpLcd

OpLcd::OpLcd(std::uint32_t op, ScaleCell scale, OperatorCell state)
    : op_(op), envelope_(op_envelope(op), OP_LCD, scale), key_scaling_(op_key_scaling(op), OP_LCD, scale),
      state_(std::move(state)) {}

bool OpLcd::refresh(const Model& model, std::span<const std::uint16_t> pages) {
    // A missing page entry counts as page 0, which means the first operator and the envelope.
    const std::uint16_t op_page = pages.size() > PAGE_OP ? pages[PAGE_OP] : 0;
    const std::uint16_t show_page = pages.size() > PAGE_SHOW ? pages[PAGE_SHOW] : 0;
    const bool key_scaling = show_page == 1;
    // Pages count from 0 and operators from 1, so page 2 belongs to operator 3. A display whose
    // operator isn't shown leaves the cell alone and can't overwrite the choice of the one that
    // is.
    if (op_page + 1u == op_)
        *state_ = {static_cast<std::uint8_t>(op_), static_cast<std::uint8_t>(key_scaling)};
    const bool switched = key_scaling != key_scaling_shown_;
    key_scaling_shown_ = key_scaling;
    // Both calls stand outside the return expression, where short-circuiting could skip one and
    // leave its bitmap stale. A change in the hidden graph is drawn but not reported; `switched`
    // reports it once that graph comes up.
    const bool env = envelope_.refresh(model);
    const bool ks = key_scaling_.refresh(model);
    return switched || (key_scaling ? ks : env);
}

bool OpLcd::update(const tessaplate::EditorState& state) {
    return refresh(state.model(), state.shown_pages());
}

void OpLcd::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                 const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState& state) {
    (key_scaling_shown_ ? key_scaling_ : envelope_).draw(pixmap, rect, transform, state);
}

}  // namespace zorta
