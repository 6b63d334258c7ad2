/*
 * Keeps the current theme per thread and draws the close cross with its colours. An Installed
 * object swaps a theme in for its lifetime, and drawing code reads whatever is in the slot at that
 * moment.
 */
#include "tessaplate/theme.hpp"

#include <cmath>

#include "tessaplate-core/rounded.hpp"

namespace tessaplate {

namespace {

Theme& slot() {
    thread_local Theme current;
    return current;
}

}  // namespace

namespace theme {

Theme current() {
    return slot();
}

// The previous theme is saved before the overwrite, so nested installs work as long as they end in
// reverse order on the same thread.
Installed::Installed(const Theme& theme) : saved_(slot()) {
    slot() = theme;
}

Installed::~Installed() {
    slot() = saved_;
}

}  // namespace theme

float close_arm(const tessaplate_core::Rect& rect) {
    // fmin gives the height when the width is not a number.
    return std::fmax(0.2f * std::fmin(rect.w, rect.h), 2.5f);
}

void draw_close(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect, bool hover,
                const tessaplate_core::Transform& transform) {
    if (pixmap.empty())
        return;
    const Theme colours = theme::current();
    tessaplate_core::Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    if (hover)
        tessaplate_core::fill_rounded_rect(canvas, colours[Slot::Hover], rect, 3.0f);

    const double cx = rect.x + rect.w / 2.0f, cy = rect.y + rect.h / 2.0f;
    const double d = close_arm(rect);
    // A NaN size can still yield a finite arm, so the centre is tested too.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(d))
        return;
    cairo_new_path(cr);
    cairo_move_to(cr, cx - d, cy - d);
    cairo_line_to(cr, cx + d, cy + d);
    cairo_move_to(cr, cx + d, cy - d);
    cairo_line_to(cr, cx - d, cy + d);
    cairo_set_line_width(cr, 1.4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4.0);
    canvas.set_colour(colours[hover ? Slot::Text : Slot::Close]);
    cairo_stroke(cr);
}

}  // namespace tessaplate
