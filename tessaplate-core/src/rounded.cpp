#include "tessaplate-core/rounded.hpp"

#include <cmath>

namespace tessaplate_core {

namespace {

// Cairo has cubic curves only; a quadratic from p0 over q to p2 is the cubic with its control
// points two thirds of the way from each end towards q.
void quad_to(cairo_t* cr, double qx, double qy, double x2, double y2) {
    double x0 = 0, y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    cairo_curve_to(cr, x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), x2 + 2.0 / 3.0 * (qx - x2),
                   y2 + 2.0 / 3.0 * (qy - y2), x2, y2);
}

}  // namespace

void RoundedRect::trace(cairo_t* cr) const {
    const double x = rect.x, y = rect.y, r = radius;
    const double x1 = x + double{rect.w}, y1 = y + double{rect.h};
    cairo_new_sub_path(cr);
    cairo_move_to(cr, x + r, y);
    cairo_line_to(cr, x1 - r, y);
    quad_to(cr, x1, y, x1, y + r);
    cairo_line_to(cr, x1, y1 - r);
    quad_to(cr, x1, y1, x1 - r, y1);
    cairo_line_to(cr, x + r, y1);
    quad_to(cr, x, y1, x, y1 - r);
    cairo_line_to(cr, x, y + r);
    quad_to(cr, x, y, x + r, y);
    cairo_close_path(cr);
}

std::optional<RoundedRect> rounded_rect(const Rect& rect, float radius) {
    const bool finite = std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.w) &&
                        std::isfinite(rect.h) && std::isfinite(rect.x + rect.w) &&
                        std::isfinite(rect.y + rect.h);
    if (!finite || !(rect.w > 0.0f) || !(rect.h > 0.0f))
        return std::nullopt;
    // fmin skips a NaN operand, so a NaN radius falls to the half-width, then the half-height.
    const float r = std::fmax(std::fmin(std::fmin(radius, rect.w / 2.0f), rect.h / 2.0f), 0.0f);
    return RoundedRect{rect, r};
}

bool fill_rounded_rect(const Canvas& canvas, Rgba colour, const Rect& rect, float radius) {
    const auto path = rounded_rect(rect, radius);
    if (!path)
        return false;
    cairo_t* cr = canvas.cr();
    cairo_new_path(cr);
    path->trace(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    canvas.set_colour(colour);
    cairo_fill(cr);
    return true;
}

void fill_rounded(const Canvas& canvas, Rgba colour, const Rect& rect) {
    fill_rounded_rect(canvas, colour, rect, std::fmin(0.3f * std::fmin(rect.w, rect.h), 4.0f));
}

void fill_rounded(const PixmapMut& pixmap, Rgba colour, const Rect& rect, const Transform& transform) {
    const Canvas canvas(pixmap, transform);
    fill_rounded(canvas, colour, rect);
}

}  // namespace tessaplate_core
