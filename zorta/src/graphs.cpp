/*
 * Turns parameter values into handles and curves on a dot display, and turns pointer drags on them
 * back into parameter values. Segments and KeyScale compute dot positions from the model;
 * bisect_rate() and nearest_side() go the other way by searching those same functions.
 * GraphBinding joins the two: a press picks the nearest handle, the start of a drag opens the
 * edits of its parameters, each drag event moves a running point and writes values, and the end
 * closes the edits. That order matters, because each step uses the state left by the one before.
 * OpLcdBinding holds two such bindings for one operator and passes events to the one that is
 * shown.
 */
#include "zorta/graphs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "zorta-engine/envelope.hpp"
#include "zorta/params.hpp"

namespace zorta {

using tessaplate_model::ControlEvent;
using tessaplate_model::ControlEventKind;
using tessaplate_model::CursorKind;
using tessaplate_model::Edit;
using tessaplate_model::Model;
using tessaplate_model::PointerButton;

namespace {

// Eight steps make 6.02 dB, which is a doubling of the amplitude.
constexpr float DB_PER_OFFSET_STEP = 0.752575f;
constexpr float HANDLE_REACH = 15.0f;  // dots, Chebyshev distance
// Twelve halvings narrow the range 0..1 to 1/4096, so the midpoint returned by bisect_rate() is
// within 1/8192 of the crossing.
constexpr int BISECTIONS = 12;

// Rounds halves away from zero and saturates at the limits, because converting an out-of-range
// double to an integer is undefined. NaN becomes 0.
std::int32_t round_i32(double v) {
    if (std::isnan(v))
        return 0;
    v = std::round(v);
    if (v <= std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (v >= std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// fmin() and fmax() pass over a NaN operand, so NaN comes out as 1 and the result is a number from
// 0 to 1 for any input.
float clamp01(float v) {
    return std::fmax(0.0f, std::fmin(1.0f, v));
}

// A parameter value as the engine's byte: clamped to 0..255 and truncated.
std::uint8_t as_byte(float v) {
    // Written as a negation so that NaN also ends up as 0 and never reaches the conversion.
    if (!(v > 0.0f))
        return 0;
    return static_cast<std::uint8_t>(std::fmin(v, 255.0f));
}

constexpr tessaplate_core::ColourF rgb(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            1.0f};
}

}  // namespace

// Hit testing here and painting in GraphLcd::draw() both take this style. With two different
// styles the pointer would be matched to other dots than those on the screen.
const tessaplate_core::LcdStyle LCD_STYLE{
    rgb(168, 180, 140), rgb(155, 167, 129), rgb(32, 40, 30), 2.0f, 0.25f, 0.0f, 0.05f};

Dot lcd_dot_at(LcdSize size, const tessaplate_core::Rect& rect, float scale, float x, float y) {
    const auto g = tessaplate_core::LcdGeometry::of(size.cols, size.rows, rect, LCD_STYLE, scale, 0.0f, 0.0f);
    // Floors rather than truncates, so a position just left of or above the origin stays outside:
    // -0.5 becomes pixel -1, not 0.
    const auto px = static_cast<std::int64_t>(std::floor(double{x} * scale));
    const auto py = static_cast<std::int64_t>(std::floor(double{y} * scale));
    auto sat = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    };
    return {sat(g.cell_of(px - g.x0 - g.off_x)), sat(g.cell_of(py - g.y0 - g.off_y))};
}

// The distance from dot to dot in the units of pointer events, so a movement divided by it is a
// number of dots. A pitch of 6 pixels at scale 2 gives 3.
float lcd_pitch_at(LcdSize size, const tessaplate_core::Rect& rect, float scale) {
    return tessaplate_core::LcdGeometry::of(size.cols, size.rows, rect, LCD_STYLE, scale, 0.0f, 0.0f).pitch /
           scale;
}

// ---- Segments

float Segments::corner_x(const Model& model, std::size_t k, float rate) const {
    // k counts corners from 1, and `rate` stands in for the rate of segment k, so a trial value
    // can be tested without touching the model. A rate r gives a width of 110 - 100r, from 110
    // down to 10, so no segment vanishes. The widths are then stretched to fill the box: from x 6
    // to 158 with all rates at 0.5, each is 60 of 240 and corner 1 lies at 44.
    float widths[4];
    for (std::size_t i = 0; i < 4; ++i) {
        const float r = i + 1 == k ? rate : model.get_normalized(rates[i]);
        widths[i] = (1.0f - r) * 100.0f + 10.0f;
    }
    const float s = (box.x1 - box.x0) / (widths[0] + widths[1] + widths[2] + widths[3]);
    float sum = 0.0f;
    for (std::size_t i = 0; i < k; ++i)
        sum += widths[i];
    // The last corner is pinned to the edge whatever the rates are, which is why bisect_rate() and
    // the drag treat it apart.
    return k == 4 ? box.x1 : box.x0 + s * sum;
}

std::array<DotPoint, 5> Segments::points(const Model& model) const {
    std::array<DotPoint, 5> p;
    // Point 0 is the fixed start and has no parameter; point k takes its place from rate k - 1 and
    // level k - 1.
    p[0] = {box.x0, y(start)};
    for (std::size_t k = 1; k <= 4; ++k) {
        p[k] = {corner_x(model, k, model.get_normalized(rates[k - 1])),
                y(clamp01(model.get_normalized(levels[k - 1])))};
    }
    return p;
}

// Finds the rate that brings corner k under drag_x, with the other rates as they are in the model.
// A position out of reach ends next to a limit: far left gives nearly 1, far right nearly 0.
float bisect_rate(const Segments& seg, const Model& model, std::size_t k, float drag_x) {
    if (k == 4)
        return model.get_normalized(seg.rates[3]);
    float lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < BISECTIONS; ++i) {
        const float mid = (lo + hi) / 2.0f;
        // A faster rate makes the segment narrower, so the corner moves left as the rate grows.
        if (drag_x < seg.corner_x(model, k, mid)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2.0f;
}

// ---- KeyScale

namespace {

// A private copy of the five values, which nearest_side() can change for its trials while the
// model stays as it is.
struct KsBytes {
    std::uint8_t brk, ld, lc, rd, rc;
};

KsBytes ks_bytes(const KeyScale& ks, std::span<const float> values) {
    return {as_byte(values[ks.break_point]), as_byte(values[ks.left_depth]),
            std::min<std::uint8_t>(as_byte(values[ks.left_curve]), 3), as_byte(values[ks.right_depth]),
            std::min<std::uint8_t>(as_byte(values[ks.right_curve]), 3)};
}

float ks_db(const KsBytes& b, int key) {
    // The clamp comes before the narrowing to a byte; without it key 300 would wrap to 44.
    const auto k = static_cast<std::uint8_t>(std::clamp(key, 0, 127));
    return static_cast<float>(zorta_engine::ks_level_offset(k, b.brk, b.ld, b.lc, b.rd, b.rc)) *
           DB_PER_OFFSET_STEP;
}

}  // namespace

float KeyScale::db(std::span<const float> values, int key) const {
    return ks_db(ks_bytes(*this, values), key);
}

// Everything beyond 48 dB either way lies on the edge of the box. In a box 35 dots high, +24 dB is
// 8.75 dots above mid().
float KeyScale::y(float d) const {
    return mid() - std::clamp(d, -48.0f, 48.0f) / 48.0f * (box.y1 - box.y0) / 2.0f;
}

float KeyScale::break_x(std::span<const float> values) const {
    return box.x0 + (box.x1 - box.x0) * static_cast<float>(ks_bytes(*this, values).brk) / 127.0f;
}

// Tries each signed depth from -99 to 99 and takes the one whose curve ends nearest to drag_y at
// the outer key, 127 on the right or 0 on the left. The sign is not part of the depth parameter:
// it goes into bit 0 of the curve, while bit 1 is kept from the current curve. With curve 3, a
// signed depth of -40 becomes depth 40 and curve 2.
SideChoice nearest_side(const KeyScale& ks, std::span<const float> values, bool right, float drag_y) {
    KsBytes b = ks_bytes(ks, values);
    const std::uint8_t shape = static_cast<std::uint8_t>((right ? b.rc : b.lc) & 2u);
    SideChoice best;
    float best_distance = std::numeric_limits<float>::infinity();
    for (int c = -99; c <= 99; ++c) {
        const auto depth = static_cast<std::uint8_t>(std::abs(c));
        const auto curve = static_cast<std::uint8_t>((c >= 0 ? 1u : 0u) | shape);
        (right ? b.rd : b.ld) = depth;
        (right ? b.rc : b.lc) = curve;
        const float distance = std::fabs(ks.y(ks_db(b, right ? 127 : 0)) - drag_y);
        // Several depths can share one height, above all at the clamped edge. On a tie the greater
        // depth wins, so a drag to the edge can reach 99 instead of stopping at the first depth
        // that touches it.
        if (distance < best_distance ||
            (distance == best_distance && std::abs(c) > std::abs(best.signed_depth))) {
            best_distance = distance;
            best = {depth, curve, c};
        }
    }
    return best;
}

// ---- the instrument's graphs

Graph op_envelope(std::uint32_t op) {
    Segments s;
    s.title = "OP " + std::to_string(op) + " ENVELOPE";
    s.curve = op_eg_curve(op);
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Relies on the four rates, and likewise the four levels, having consecutive parameter
        // indices.
        s.rates[i] = op_param(op, OpField::EgR1) + i;
        s.levels[i] = op_param(op, OpField::EgL1) + i;
    }
    s.box = {6, 158, 10, 43};
    s.start = 0.0f;
    s.rows = true;
    return s;
}

Graph op_key_scaling(std::uint32_t op) {
    KeyScale k;
    k.box = {3, 160, 9, 44};
    k.left_depth = op_param(op, OpField::KsLDepth);
    k.right_depth = op_param(op, OpField::KsRDepth);
    k.left_curve = op_ks_left_curve(op);
    k.right_curve = op_ks_right_curve(op);
    k.break_point = op_param(op, OpField::KsBreak);
    return k;
}

Graph pitch_envelope() {
    Segments s;
    for (std::uint32_t i = 0; i < 4; ++i) {
        // Fixed indices: rates 139 to 142, levels 143 to 146, and the depth at 147. Nothing here
        // checks them against the parameter table, so a change of its order has to be carried over
        // by hand.
        s.rates[i] = 139 + i;
        s.levels[i] = 143 + i;
    }
    s.depth = 147;
    s.box = {3, 59, 9, 34};
    s.start = 0.5f;
    s.rows = false;
    return s;
}

// Lists each parameter the picture depends on. GraphLcd::refresh() compares exactly these, so one
// that is drawn but left out would not cause a redraw when it changes.
std::vector<std::uint32_t> graph_params(const Graph& graph) {
    if (const auto* s = std::get_if<Segments>(&graph)) {
        std::vector<std::uint32_t> out(s->rates.begin(), s->rates.end());
        out.insert(out.end(), s->levels.begin(), s->levels.end());
        if (s->curve)
            out.push_back(*s->curve);
        if (s->depth)
            out.push_back(*s->depth);
        return out;
    }
    const auto& k = std::get<KeyScale>(graph);
    return {k.left_depth, k.right_depth, k.left_curve, k.right_curve, k.break_point};
}

// The order is a contract with handle_moves() and the drag code: envelope handle h is corner h +
// 1; for key scaling 0 is the break point, 1 the left end and 2 the right end.
std::vector<DotPoint> graph_handles(const Graph& graph, const Model& model) {
    if (const auto* s = std::get_if<Segments>(&graph)) {
        const auto p = s->points(model);
        return {p[1], p[2], p[3], p[4]};
    }
    const auto& k = std::get<KeyScale>(graph);
    const auto values = model.values();
    return {
        {k.break_x(values), k.mid()}, {k.box.x0, k.y(k.db(values, 0))}, {k.box.x1, k.y(k.db(values, 127))}};
}

// The parameters opened when a drag starts and closed when it ends, so a drag must write no
// others. The last envelope handle lists its rate too, although dragging it sets only the level.
std::vector<std::uint32_t> handle_moves(const Graph& graph, std::size_t handle) {
    if (const auto* s = std::get_if<Segments>(&graph)) {
        if (handle >= 4)
            return {};
        return {s->rates[handle], s->levels[handle]};
    }
    const auto& k = std::get<KeyScale>(graph);
    switch (handle) {
    case 0:
        return {k.break_point};
    case 1:
        return {k.left_depth, k.left_curve};
    case 2:
        return {k.right_depth, k.right_curve};
    default:
        return {};
    }
}

// ---- GraphBinding

GraphBinding::GraphBinding(Graph graph, LcdSize lcd, ScaleCell scale)
    : graph_(std::move(graph)), params_(graph_params(graph_)), scale_(std::move(scale)), lcd_(lcd) {}

tessaplate_model::Status GraphBinding::attach(const tessaplate_model::Control& control,
                                              std::span<const tessaplate_model::ParamSpec>,
                                              const tessaplate_model::Layout&) {
    // handle_at() and the drag measure against this rectangle, so attach() has to come before any
    // event.
    rect_ = control.rect;
    return tessaplate_model::Status::success();
}

std::optional<std::size_t> GraphBinding::handle_at(const Model& model, float x, float y) const {
    const Dot dot = lcd_dot_at(lcd_, rect_, scale_->scale, x, y);
    const auto handles = graph_handles(graph_, model);
    std::optional<std::size_t> best;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t h = 0; h < handles.size(); ++h) {
        // Widened to 64 bits because the dot may be saturated at the 32-bit limits, where the
        // subtraction would overflow.
        const std::int64_t dx = std::llabs(std::int64_t{dot.col} - round_i32(handles[h].x));
        const std::int64_t dy = std::llabs(std::int64_t{dot.row} - round_i32(handles[h].y));
        const std::int64_t distance = std::max(dx, dy);
        if (distance < best_distance) {
            best_distance = distance;
            best = h;
        }
    }
    // A handle 14 dots away is taken, one at 15 is not. Between equally near handles the lower
    // index wins, as the comparison above is strict.
    if (best && static_cast<float>(best_distance) < HANDLE_REACH)
        return best;
    return std::nullopt;
}

void GraphBinding::on_event(const ControlEvent& event, Edit& edit) {
    switch (event.kind) {
    case ControlEventKind::Press:
        // Only the primary button takes a handle; another button's press drags nothing.
        pressed_ =
            event.button == PointerButton::Primary ? handle_at(edit.model(), event.x, event.y) : std::nullopt;
        break;
    case ControlEventKind::Move:
        hovered_ = handle_at(edit.model(), event.x, event.y);
        break;
    case ControlEventKind::HoverEnd:
        hovered_.reset();
        break;
    case ControlEventKind::DragStart: {
        if (!pressed_)
            break;
        const std::size_t h = *pressed_;
        for (std::uint32_t p : handle_moves(graph_, h))
            edit.begin(p);
        dragged_ = h;
        // The drag starts from the handle's own position, not the pointer's, so a handle caught a
        // few dots off doesn't jump.
        drag_point_ = graph_handles(graph_, edit.model())[h];
        break;
    }
    case ControlEventKind::Drag: {
        if (!dragged_)
            break;
        const float pitch = lcd_pitch_at(lcd_, rect_, scale_->scale);
        // Shift scales each step and not the whole distance, so pressing it in the middle of a
        // drag causes no jump. With a pitch of 3, a move of 6 is 2 dots, or 0.2 with Shift.
        const float factor = event.modifiers.shift ? 0.1f : 1.0f;
        // The point is a running sum: a single NaN or infinity added to it would spoil the rest of
        // the drag.
        if (std::isfinite(event.dx))
            drag_point_.x += event.dx / pitch * factor;
        if (std::isfinite(event.dy))
            drag_point_.y += event.dy / pitch * factor;
        const std::size_t h = *dragged_;
        if (const auto* s = std::get_if<Segments>(&graph_)) {
            if (h < 3)
                edit.set_normalized(s->rates[h], bisect_rate(*s, edit.model(), h + 1, drag_point_.x));
            // The inverse of the level's height: in a box from y 10 to 43, y 26.5 gives 0.5. Only
            // the value is clamped, so a point dragged past the box must come back inside before
            // the level moves again.
            edit.set_normalized(s->levels[h], clamp01((s->box.y1 - drag_point_.y) / (s->box.y1 - s->box.y0)));
        } else {
            const auto& k = std::get<KeyScale>(graph_);
            if (h == 0) {
                // The inverse of break_x(), rounded to a whole key: in a box from x 3 to 160, x
                // 81.5 gives 63.5 and so key 64.
                const float key = std::round((drag_point_.x - k.box.x0) / (k.box.x1 - k.box.x0) * 127.0f);
                edit.set(k.break_point, std::clamp(key, 0.0f, 127.0f));
            } else {
                const bool right = h == 2;
                // Depth and curve are chosen and written together; a new depth with the old curve
                // could have the wrong sign.
                const SideChoice c = nearest_side(k, edit.model().values(), right, drag_point_.y);
                edit.set(right ? k.right_depth : k.left_depth, static_cast<float>(c.depth));
                edit.set(right ? k.right_curve : k.left_curve, static_cast<float>(c.curve));
            }
        }
        break;
    }
    case ControlEventKind::DragEnd: {
        if (!dragged_)
            break;
        // The handle is copied before the reset because the loop below still needs it. It yields
        // the same parameters as at the start of the drag, so each begin() gets its end().
        const std::size_t h = *dragged_;
        dragged_.reset();
        edit.group([&](Edit& e) {
            for (std::uint32_t p : handle_moves(graph_, h))
                e.end(p);
        });
        break;
    }
    default:
        break;
    }
}

std::optional<std::string> GraphBinding::describe(const Model& model) const {
    // A dragged handle comes before a hovered one, since the pointer may pass close to another
    // handle on the way.
    const std::optional<std::size_t> h = dragged_ ? dragged_ : hovered_;
    if (!h)
        return std::nullopt;
    const auto values = model.values();
    if (std::holds_alternative<Segments>(graph_)) {
        std::string text;
        for (std::uint32_t p : handle_moves(graph_, *h)) {
            if (!text.empty())
                text += "   ";
            text += std::string(model.specs()[p].name) + "  " + display_text(values, p);
        }
        return text;
    }
    const auto& k = std::get<KeyScale>(graph_);
    if (*h == 0)
        return "Break point  " + note_name(as_byte(values[k.break_point]));
    const bool right = *h == 2;
    const int key = right ? 127 : 0;
    const float db = k.db(values, key);
    std::string db_text = "off";
    // Levels at or below -90 dB read as "off"; others carry their sign, so 3.01 becomes "+3.0 dB".
    if (db > -90.0f) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%+.1f dB", static_cast<double>(db));
        db_text = buf;
    }
    return std::string(right ? "R" : "L") + "  " + db_text + " at " + note_name(key);
}

std::optional<CursorKind> GraphBinding::cursor() const {
    const bool key_scale = std::holds_alternative<KeyScale>(graph_);
    auto for_handle = [&](std::size_t h, bool dragging) {
        if (key_scale)
            return h == 0 ? CursorKind::ResizeLeftRight : CursorKind::ResizeUpDown;
        return dragging ? CursorKind::ClosedHand : CursorKind::PointingHand;
    };
    if (dragged_)
        return for_handle(*dragged_, true);
    if (hovered_)
        return for_handle(*hovered_, false);
    return CursorKind::Arrow;
}

// ---- OpLcdBinding

OpLcdBinding::OpLcdBinding(std::uint32_t op, ScaleCell scale, OperatorCell state)
    : envelope_(op_envelope(op), OP_LCD, scale), key_scaling_(op_key_scaling(op), OP_LCD, scale),
      state_(std::move(state)) {
    // Holds the parameters of both graphs, whichever of them is shown.
    params_ = envelope_.params();
    const auto ks = key_scaling_.params();
    params_.insert(params_.end(), ks.begin(), ks.end());
}

void OpLcdBinding::on_event(const ControlEvent& event, Edit& edit) {
    shown().on_event(event, edit);
}

std::optional<std::string> OpLcdBinding::describe(const Model& model) const {
    return shown().describe(model);
}

std::optional<CursorKind> OpLcdBinding::cursor() const {
    return shown().cursor();
}

tessaplate_model::Status OpLcdBinding::attach(const tessaplate_model::Control& control,
                                              std::span<const tessaplate_model::ParamSpec> specs,
                                              const tessaplate_model::Layout& layout) {
    // Both graphs are attached at once, as either may be shown later; a failure of the first is
    // returned before the second is tried.
    if (auto status = envelope_.attach(control, specs, layout); !status)
        return status;
    return key_scaling_.attach(control, specs, layout);
}

}  // namespace zorta
