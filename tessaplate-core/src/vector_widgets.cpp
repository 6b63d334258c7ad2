/*
 * Paints the controls that have no sprite art, as Cairo fills and strokes in logical coordinates.
 * A draw method wraps the target in a Canvas, derives its measures from the rect and paints back
 * to front in palette colours, so later shapes cover earlier ones. Nothing is kept between calls:
 * the look follows from the palette, the rect and the WidgetState. Fader and Selector are
 * assembled from the shared slot and cap functions, whose slots also serve a sprite fader whose
 * skin has a single frame.
 */
#include "tessaplate-core/vector_widgets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tessaplate-core/rounded.hpp"

namespace tessaplate_core {

namespace {

// A NaN comes out as 1, because fmin returns its other argument when one is NaN.
float clamp01(float v) {
    return std::fmax(0.0f, std::fmin(1.0f, v));
}

// Half the smaller side; a NaN width leaves the height's half.
float half_side(const Rect& r) {
    return std::fmin(r.w, r.h) / 2.0f;
}

constexpr double kDegree = std::numbers::pi / 180.0;

// Takes degrees clockwise from straight up, with y growing downwards: at 90 the point lies at (cx
// + distance, cy), at 0 at (cx, cy - distance).
void point_at(double cx, double cy, double angle, double distance, double& px, double& py) {
    px = cx + distance * std::sin(angle * kDegree);
    py = cy - distance * std::cos(angle * kDegree);
}

void set_stroke(cairo_t* cr, double width, cairo_line_cap_t cap, cairo_line_join_t join) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, cap);
    cairo_set_line_join(cr, join);
    cairo_set_miter_limit(cr, 4.0);
}

void fill_disc(const Canvas& canvas, Rgba colour, double cx, double cy, double radius) {
    // The negated test turns away a NaN radius as well as zero and negative ones.
    if (!(radius > 0.0))
        return;
    cairo_t* cr = canvas.cr();
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0.0, 2.0 * std::numbers::pi);
    cairo_close_path(cr);
    canvas.set_colour(colour);
    cairo_fill(cr);
}

void stroke_line(const Canvas& canvas, Rgba colour, double x0, double y0, double x1, double y1,
                 double width) {
    cairo_t* cr = canvas.cr();
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    set_stroke(cr, width, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER);
    canvas.set_colour(colour);
    cairo_stroke(cr);
}

}  // namespace

// ---- shared fader parts

void draw_fader_slot(const Canvas& canvas, const Rect& r, float value, Rgba slot, Rgba accent) {
    // The slot leaves half a cap free at both ends. The accent part starts at the cap's centre,
    // where the cap will hide its upper end, and reaches down to the slot's end. For a width of 20
    // the slot is 3.6 wide.
    const FaderTrack track = FaderTrack::of(r.x, r.y, r.w, r.h);
    const float c = track.cap, sw = std::fmax(0.18f * r.w, 1.0f);
    const float sx = r.x + r.w / 2.0f - sw / 2.0f;
    fill_rounded(canvas, slot, Rect{sx, r.y + c / 2.0f, sw, r.h - c});
    const float lit_top = track.cap_top(value) + c / 2.0f, lit_bottom = r.y + r.h - c / 2.0f;
    if (lit_bottom > lit_top)
        fill_rounded(canvas, accent, Rect{sx, lit_top, sw, lit_bottom - lit_top});
}

void draw_selector_slot(const Canvas& canvas, const Rect& r, std::uint16_t steps, Rgba slot, Rgba tick) {
    const FaderTrack track = FaderTrack::of(r.x, r.y, r.w, r.h);
    const float c = track.cap, t = track.travel(), sw = std::fmax(0.18f * r.w, 1.0f);
    fill_rounded(canvas, slot, Rect{r.x + r.w / 2.0f - sw / 2.0f, r.y + c / 2.0f, sw, t});
    // Fewer than three steps, zero included, still give a tick at both ends, and an n of at least
    // 2 keeps the division by n - 1 below valid.
    const int n = steps >= 3 ? steps : 2;
    // Ticks stop half a slot width short of the slot: with a width of 20, sw is 3.6 and tw 6.4, so
    // the left tick ends at 6.4 while the slot starts at 8.2.
    const float th = std::fmax(0.012f * r.h, 1.0f), tw = r.w / 2.0f - sw;
    for (int i = 0; i < n; ++i) {
        // Ticks go from the bottom up; three steps give shares 0, 0.5 and 1.
        const float share = std::fmin(1.0f, static_cast<float>(i) / static_cast<float>(n - 1));
        const float ty = r.y + c / 2.0f + t * (1.0f - share) - th / 2.0f;
        fill_rounded(canvas, tick, Rect{r.x, ty, tw, th});
        fill_rounded(canvas, tick, Rect{r.x + r.w / 2.0f + sw, ty, tw, th});
    }
}

void draw_fader_cap(const Canvas& canvas, const Rect& r, float value, const WidgetState& state, Rgba cap,
                    Rgba cap_hot, Rgba line, Rgba accent) {
    const FaderTrack track = FaderTrack::of(r.x, r.y, r.w, r.h);
    const float c = track.cap, ct = track.cap_top(value);
    fill_rounded(canvas, state.hover || state.pressed ? cap_hot : cap, Rect{r.x, ct, r.w, c});
    const float lt = std::fmax(0.12f * c, 1.0f);
    fill_rounded(canvas, state.pressed ? accent : line,
                 Rect{r.x + 0.15f * r.w, ct + c / 2.0f - lt / 2.0f, 0.7f * r.w, lt});
}

// ---- Knob

int Knob::arc_steps(double a0, double a1, double radius, double device_scale) {
    // Aims at chords of about three device pixels: 270 degrees at radius 44 and scale 1 is an arc
    // of 207.3 pixels, which gives 70 steps.
    const double n = std::ceil(std::fabs(a1 - a0) * kDegree * radius * device_scale / 3.0);
    if (!(n > 2.0))
        return 2;  // NaN included
    // The limit is tested before the cast, as converting an infinite or oversized double to int is
    // undefined.
    return n >= 512.0 ? 512 : static_cast<int>(n);
}

// Adds the arc to the current path as straight chords and leaves the new_path and stroke calls to
// the caller. Angles are worked out from a0 at each step, so rounding errors do not add up.
void Knob::arc(cairo_t* cr, double cx, double cy, double radius, double a0, double a1, double device_scale) {
    const int n = arc_steps(a0, a1, radius, device_scale);
    double px = 0, py = 0;
    point_at(cx, cy, a0, radius, px, py);
    cairo_move_to(cr, px, py);
    for (int i = 1; i <= n; ++i) {
        point_at(cx, cy, a0 + i * (a1 - a0) / n, radius, px, py);
        cairo_line_to(cr, px, py);
    }
}

void Knob::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                const WidgetState& state) {
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    const double r = half_side(rect), k = device_scale(transform);
    const double cx = rect.x + rect.w / 2.0, cy = rect.y + rect.h / 2.0;
    const float v = clamp01(state.value);

    auto stroke_arc = [&](double a0, double a1, Rgba colour) {
        cairo_new_path(cr);
        arc(cr, cx, cy, 0.88 * r, a0, a1, k);
        set_stroke(cr, 0.12 * r, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER);
        canvas.set_colour(colour);
        cairo_stroke(cr);
    };
    stroke_arc(-135.0, 135.0, palette_.track);

    // Value 0 points to -135 degrees, 0.5 straight up, 0.75 to 67.5; the accent arc joins this
    // angle to the origin's.
    const double a_v = -135.0 + 270.0 * v, a_o = -135.0 + 270.0 * clamp01(state.origin);
    // Round caps would leave a dot where both angles coincide, so an arc this short is skipped.
    if (std::fabs(a_v - a_o) > 0.01)
        stroke_arc(std::min(a_v, a_o), std::max(a_v, a_o), palette_.accent);

    fill_disc(canvas, state.hover || state.pressed ? palette_.body_hot : palette_.body, cx, cy, 0.66 * r);

    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    point_at(cx, cy, a_v, 0.18 * r, x0, y0);
    point_at(cx, cy, a_v, 0.56 * r, x1, y1);
    stroke_line(canvas, state.pressed ? palette_.accent : palette_.pointer, x0, y0, x1, y1, 0.09 * r);
}

// ---- Fader and Selector

void Fader::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                 const WidgetState& state) {
    const Canvas canvas(pixmap, transform);
    draw_fader_slot(canvas, rect, state.value, palette_.slot, palette_.accent);
    draw_fader_cap(canvas, rect, state.value, state, palette_.cap, palette_.cap_hot, palette_.line,
                   palette_.accent);
}

void Selector::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                    const WidgetState& state) {
    const Canvas canvas(pixmap, transform);
    draw_selector_slot(canvas, rect, state.steps, palette_.slot, palette_.tick);
    draw_fader_cap(canvas, rect, state.value, state, palette_.cap, palette_.cap_hot, palette_.line,
                   palette_.accent);
}

// ---- Bat

void Bat::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
               const WidgetState& state) {
    const Canvas canvas(pixmap, transform);
    const double r = half_side(rect);
    const double cx = rect.x + rect.w / 2.0, cy = rect.y + rect.h / 2.0;
    fill_disc(canvas, palette_.base, cx, cy, 0.45 * r);
    const Rgba lever = state.pressed ? palette_.lever_pressed : palette_.lever;
    // Values strictly between 0.25 and 0.75 count as the middle of a three-way switch, shown as
    // the lever seen end on.
    if (state.steps == 3 && std::fabs(state.value - 0.5f) < 0.25f) {
        fill_disc(canvas, lever, cx, cy, 0.8 * 0.22 * r);
        return;
    }
    const double tip = state.value >= 0.5f ? cy - 0.85 * r : cy + 0.85 * r;
    stroke_line(canvas, lever, cx, cy, cx, tip, 0.22 * r);
}

// ---- Lamp, Push, Field, Tab

void Lamp::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                const WidgetState& state) {
    const Canvas canvas(pixmap, transform);
    const float i = 0.12f * std::fmin(rect.w, rect.h);
    const Rect lamp{rect.x + i, rect.y + i, rect.w - 2.0f * i, rect.h - 2.0f * i};
    // Lit wins over hover and press, so a lit lamp shows no reaction to the pointer.
    const Rgba colour = state.value >= 0.5f            ? palette_.lit
                        : state.hover || state.pressed ? palette_.hot
                                                       : palette_.off;
    fill_rounded_rect(canvas, colour, lamp, 0.2f * std::fmin(lamp.w, lamp.h));
}

void Push::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                const WidgetState& state) {
    // At rest nothing is painted and whatever lies beneath shows through.
    if (!state.hover && !state.pressed)
        return;
    const Canvas canvas(pixmap, transform);
    fill_rounded_rect(canvas, state.pressed ? palette_.pressed : palette_.hover, rect,
                      0.2f * std::fmin(rect.w, rect.h));
}

void Field::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                 const WidgetState& state) {
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    // One device pixel in logical units: the outline stays a hairline at every zoom, on a box
    // inset by half of it so the line falls on whole device pixels of an aligned rect.
    const float p = static_cast<float>(1.0 / device_scale(transform));
    const Rect box{rect.x + p / 2.0f, rect.y + p / 2.0f, rect.w - p, rect.h - p};
    if (const auto path = rounded_rect(box, 3.0f)) {
        cairo_new_path(cr);
        path->trace(cr);
        canvas.set_colour(state.hover || state.pressed ? palette_.fill_hot : palette_.fill);
        cairo_fill_preserve(cr);
        set_stroke(cr, p, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
        canvas.set_colour(palette_.outline);
        cairo_stroke(cr);
    }

    // The chevron is centred in a square at the right edge, at most 16 wide; at 16 its half width
    // is 2.88.
    const double g = std::fmin(rect.h, 16.0f), hw = std::fmax(0.18 * g, 2.0);
    const double cx = rect.x + rect.w - g / 2.0, cy = rect.y + rect.h / 2.0;
    cairo_new_path(cr);
    cairo_move_to(cr, cx - hw, cy - hw / 2.0);
    cairo_line_to(cr, cx, cy + hw / 2.0);
    cairo_line_to(cr, cx + hw, cy - hw / 2.0);
    set_stroke(cr, 1.4, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND);
    canvas.set_colour(palette_.chevron);
    cairo_stroke(cr);
}

void Tab::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
               const WidgetState& state) {
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    if (const auto path = rounded_rect(rect, 0.2f * rect.h)) {
        cairo_new_path(cr);
        path->trace(cr);
        canvas.set_colour(state.selected ? palette_.body_selected : palette_.body);
        cairo_fill_preserve(cr);
        // One logical unit, so unlike Field's outline it grows with the scale.
        set_stroke(cr, 1.0, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER);
        canvas.set_colour(palette_.outline);
        cairo_stroke(cr);
    }
    // A height of 20 gives a lamp of 6 that starts 10.8 from the right edge and leaves 4.8 free; a
    // radius of half its side makes it round.
    const float l = 0.3f * rect.h;
    fill_rounded_rect(canvas, state.value >= 0.5f ? palette_.lamp_lit : palette_.lamp_off,
                      Rect{rect.x + rect.w - 1.8f * l, rect.y + rect.h / 2.0f - l / 2.0f, l, l}, l / 2.0f);
}

}  // namespace tessaplate_core
