/*
 * Shared drawing, layout and hit-testing for small dialogs. Painting helpers take sizes in
 * untransformed units and build a Canvas from the pixmap and transform, while colours are looked
 * up by slot in the current theme. Composite pieces such as button layer fills, an outline and a
 * clipped label, so call order decides what ends up on top. The layout functions are pure
 * arithmetic on rectangles and need no canvas.
 */
#include "tessaplate/dialog.hpp"

#include <cmath>

#include "tessaplate-core/rounded.hpp"
#include "tessaplate/theme.hpp"

namespace tessaplate::dialog {

using tessaplate_core::Canvas;

Rgba slot(std::size_t index) {
    return theme::current().colours[index];
}

tessaplate_text::LineMetrics metrics(const Lettering& lettering) {
    return lettering.line_metrics(kTextSize);
}

float text_width(const Lettering& lettering, std::string_view text, float scale) {
    return lettering.width(text, kTextSize, scale);
}

float draw_text(const Lettering& lettering, const PixmapMut& pixmap, std::string_view text, Rgba colour,
                const Transform& transform, float x, float baseline,
                std::optional<tessaplate_text::Clip> clip) {
    return lettering.draw(pixmap, text, colour, kTextSize, transform, x, baseline, clip);
}

// Uses only the horizontal factor. NaN, infinite, zero or negative values become 1, because
// callers divide by the result to get pixel-sized widths.
float scale_of(const Transform& transform) {
    const auto s = static_cast<float>(transform.xx);
    return std::isfinite(s) && s > 0.0f ? s : 1.0f;
}

float vscale_of(const Transform& transform) {
    const auto s = static_cast<float>(transform.yy);
    return std::isfinite(s) && s > 0.0f ? s : 1.0f;
}

void fill_rect(const PixmapMut& pixmap, const Rect& rect, Rgba colour, const Transform& transform) {
    // NaN compares false with everything, so the negative-size test below would let it through
    // without this check.
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.w) || !std::isfinite(rect.h))
        return;
    // Cairo would fill a rectangle with negative sides as a mirrored area; here it draws nothing.
    if (rect.w < 0.0f || rect.h < 0.0f)
        return;
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
    canvas.set_colour(colour);
    cairo_fill(cr);
}

void fill_rounded(const PixmapMut& pixmap, const Rect& rect, Rgba colour, const Transform& transform) {
    const Canvas canvas(pixmap, transform);
    // The radius 3 is also used by stroke_rounded and is the margin in opaque_inside, so the three
    // must change together.
    tessaplate_core::fill_rounded_rect(canvas, colour, rect, 3.0f);
}

namespace {

void stroke_rounded(const PixmapMut& pixmap, const Rect& rect, Rgba colour, float width,
                    const Transform& transform) {
    const auto path = tessaplate_core::rounded_rect(rect, 3.0f);
    if (!path)
        return;
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    path->trace(cr);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    canvas.set_colour(colour);
    cairo_stroke(cr);
}

}  // namespace

void outline_in(const PixmapMut& pixmap, const Rect& rect, Rgba colour, float width,
                const Transform& transform) {
    // A stroke straddles its path, so moving the path in by half the width puts the outer edge on
    // rect. With width 1 and x 10, the path runs at 10.5 and the ink covers 10 to 11.
    const Rect inset{rect.x + width / 2.0f, rect.y + width / 2.0f, rect.w - width, rect.h - width};
    stroke_rounded(pixmap, inset, colour, width, transform);
}

// Draws either the fill or the outline, never both; a caller wanting both calls twice. Both use
// the same half-pixel inset, so they line up.
void panel_box(const PixmapMut& pixmap, const Rect& rect, bool fill, const Transform& transform) {
    const float sx = scale_of(transform);
    const Rect inset{rect.x + 0.5f / sx, rect.y + 0.5f / sx, rect.w - 1.0f / sx, rect.h - 1.0f / sx};
    if (fill) {
        fill_rounded(pixmap, inset, slot(0), transform);
    } else {
        stroke_rounded(pixmap, inset, slot(1), 1.0f / sx, transform);
    }
}

void label(const Lettering& lettering, const PixmapMut& pixmap, std::string_view text, const Rect& box,
           float x, Rgba colour, const Transform& transform) {
    const auto m = metrics(lettering);
    // Centres the text vertically when descent is negative: ascent 10 and descent -3 put the
    // baseline 3.5 below the middle, leaving 6.5 on each side.
    const float baseline = box.y + box.h / 2.0f + (m.ascent + m.descent) / 2.0f;
    draw_text(lettering, pixmap, text, colour, transform, x, baseline,
              tessaplate_text::Clip{box.x, box.y, box.x + box.w, box.y + box.h});
}

void button(const Lettering& lettering, const PixmapMut& pixmap, std::string_view text, const Rect& rect,
            bool hovered, bool primary, const Transform& transform) {
    const float s = scale_of(transform);
    // The hover fill goes over the primary fill, and the outline and text come last so neither
    // fill covers them.
    if (primary)
        fill_rounded(pixmap, rect, slot(6), transform);
    if (hovered)
        fill_rounded(pixmap, rect, slot(5), transform);
    outline_in(pixmap, rect, slot(1), 1.0f / s, transform);
    // Measured at the drawing scale so the centring matches. Text 30 wide in a 72-wide button
    // starts 21 in; text wider than the button starts left of it and is clipped at both sides.
    const float t = text_width(lettering, text, s);
    label(lettering, pixmap, text, rect, rect.x + rect.w / 2.0f - t / 2.0f, slot(2), transform);
}

void dots(const PixmapMut& pixmap, Rgba colour, float cx, float cy, const Transform& transform) {
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    for (const float dx : {-4.0f, 0.0f, 4.0f}) {
        // Without a new sub-path, cairo would join each circle to the previous one with a straight
        // line.
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx + dx, cy, 1.2, 0.0, 2.0 * M_PI);
    }
    canvas.set_colour(colour);
    cairo_fill(cr);
}

// Both ends share y0 and the tip is at (xm, ym), so the sign of ym - y0 sets which way it points.
void chevron(const PixmapMut& pixmap, float x0, float y0, float xm, float ym, float x1, Rgba colour,
             float width, const Transform& transform) {
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, xm, ym);
    cairo_line_to(cr, x1, y0);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4.0);
    canvas.set_colour(colour);
    cairo_stroke(cr);
}

// Trims the corner radius from every side, leaving an area the rounded corners cannot reach. A 200
// by 100 box gives 194 by 94; a side of 6 or less leaves nothing to report.
std::optional<Rect> opaque_inside(const Rect& rect) {
    if (rect.w > 6.0f && rect.h > 6.0f)
        return Rect{rect.x + 3.0f, rect.y + 3.0f, rect.w - 6.0f, rect.h - 6.0f};
    return std::nullopt;
}

Rect button_rect(const Rect& dialog, int index) {
    // Placed from the right edge: in a 300-wide dialog at x 0, button 0 spans 140 to 212 and
    // button 1 spans 218 to 290. Any index other than 0 gets the right-hand place.
    const float left = index == 0 ? dialog.x + dialog.w - 160.0f : dialog.x + dialog.w - 82.0f;
    return {left, dialog.y + dialog.h - 32.0f, 72.0f, 22.0f};
}

std::optional<int> button_at(const Rect& dialog, float px, float py) {
    for (int i = 0; i < 2; ++i)
        if (button_rect(dialog, i).contains(px, py))
            return i;
    return std::nullopt;
}

Rect centred_over(float w, float h, const Rect& anchor, float area_w, float area_h) {
    // Centres on the anchor, then clamps to the area. A 200-wide box over an anchor centred at 750
    // in an 800-wide area wants 650 but is held to 598. If the box is wider than the area, the
    // upper limit becomes 2, so its left edge stays visible.
    float left = anchor.x + anchor.w / 2.0f - w / 2.0f;
    float top = anchor.y + anchor.h / 2.0f - h / 2.0f;
    // fmax/fmin: a NaN bound falls back to the other operand, so the box keeps its 2-pixel margin.
    left = std::fmax(std::fmin(left, std::fmax(area_w - 2.0f - w, 2.0f)), 2.0f);
    top = std::fmax(std::fmin(top, std::fmax(area_h - 2.0f - h, 2.0f)), 2.0f);
    // Rounding to whole units comes after clamping; the size is returned unchanged.
    return Rect{std::round(left), std::round(top), w, h};
}

}  // namespace tessaplate::dialog
