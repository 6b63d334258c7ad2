#pragma once
// Rounded rectangles: the boxes of widgets and of the panels drawn above the faceplate.
#include <optional>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"

namespace tessaplate_core {

// A closed rounded-rectangle path with its corner radius already fitted to the rect. The outline
// starts at (x + radius, y), runs clockwise, and turns each corner with a quadratic curve whose
// control point is the corner itself (a little tighter than a circular arc).
struct RoundedRect {
    Rect rect{};
    float radius = 0.0f;  // 0 .. min(w, h) / 2

    // Appends the outline to the context's current path as one closed sub-path.
    void trace(cairo_t* cr) const;
};

// The path of `rect` with corners of `radius`, fitted to min(radius, w / 2, h / 2) and at least 0
// (a NaN radius takes the half-width, then the half-height). A radius beyond half the smaller side
// gives a stadium, or a circle-like shape for a square; a negative one gives square corners.
// None when the rect has no area or a coordinate is not finite.
std::optional<RoundedRect> rounded_rect(const Rect& rect, float radius);

// Fills the rect with corners of min(0.3 x min(w, h), 4) in one colour (non-zero winding,
// anti-aliased); nothing when there is no path. Widgets draw most of their parts this way.
void fill_rounded(const Canvas& canvas, Rgba colour, const Rect& rect);
void fill_rounded(const PixmapMut& pixmap, Rgba colour, const Rect& rect, const Transform& transform);

// Fills `rounded_rect(rect, radius)`; false when there is no path.
bool fill_rounded_rect(const Canvas& canvas, Rgba colour, const Rect& rect, float radius);

}  // namespace tessaplate_core
