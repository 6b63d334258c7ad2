/*
 * Draws a run of samples as a line trace, with an optional centre line over it, and finds a steady
 * starting point in a longer run. trigger picks an offset at a rising zero crossing, so a
 * repeating wave can start at the same phase each time. Scope::draw spreads whatever the shared
 * sample vector holds across the full width.
 */
#include "tessaplate-core/scope.hpp"

#include <algorithm>
#include <cmath>

#include "tessaplate-core/stop.hpp"

namespace tessaplate_core {

std::size_t trigger(std::span<const float> samples, std::size_t count, std::size_t window, float level) {
    count = std::min(count, samples.size());
    if (count <= window)
        return 0;
    // The last start that still leaves a full window; also the answer when no crossing is found.
    const std::size_t n = count - window;
    std::optional<std::size_t> start;
    bool armed = false;
    for (std::size_t i = 1; i <= n; ++i) {
        const float prev = samples[i - 1];
        // Arming needs a dip below -level, so noise smaller than that cannot trigger. With level
        // 0.3, samples -0.5, -0.1, 0.2 arm at the first and give start 2; a later crossing
        // replaces it.
        if (prev < -level)
            armed = true;
        if (prev < 0.0f && armed && samples[i] >= 0.0f) {
            start = i;
            armed = false;
        }
    }
    return start.value_or(n);
}

Scope::Scope(const ScopeLook& look, std::shared_ptr<std::vector<float>> samples)
    : look_(look), samples_(std::move(samples)) {
    // Written to refuse NaN as well; a negative range would hand clamp reversed bounds in draw.
    if (!(look_.range >= 0.0f))
        stop("a scope's range is a number >= 0");
}

void Scope::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform, const WidgetState&) {
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    const double centre = rect.y + rect.h / 2.0;
    const std::span<const float> s = samples_ ? std::span<const float>(*samples_) : std::span<const float>();
    cairo_new_path(cr);
    if (s.empty()) {
        cairo_move_to(cr, rect.x, centre);
        cairo_line_to(cr, rect.x + double{rect.w}, centre);
    } else {
        const float range = look_.range;
        // A zero range draws every sample on the centre line rather than at 0 x infinity.
        const double gain = range > 0.0f ? std::fmax(rect.h / 2.0f - look_.trace_width, 0.0f) / range : 0.0;
        // One gap fewer than samples puts the last on the right edge; max avoids a zero divisor
        // for a single sample.
        const double dx = rect.w / static_cast<double>(std::max<std::size_t>(s.size() - 1, 1));
        for (std::size_t i = 0; i < s.size(); ++i) {
            // Cairo's y grows downwards, so positive samples go up. Height 40, trace width 2 and
            // range 1 give a gain of 18, so 0.5 lies 9 above the centre.
            const double y = centre - std::clamp(s[i], -range, range) * gain;
            const double x = rect.x + static_cast<double>(i) * dx;
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
    }
    cairo_set_line_width(cr, look_.trace_width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_miter_limit(cr, 4.0);
    cairo_set_source_rgba(cr, look_.trace.r, look_.trace.g, look_.trace.b, look_.trace.a);
    cairo_stroke(cr);

    if (look_.centre) {
        const ScopeLine& line = *look_.centre;
        cairo_new_path(cr);
        cairo_move_to(cr, rect.x, centre);
        cairo_line_to(cr, rect.x + double{rect.w}, centre);
        cairo_set_line_width(cr, line.width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_source_rgba(cr, line.colour.r, line.colour.g, line.colour.b, line.colour.a);
        cairo_stroke(cr);
    }
}

}  // namespace tessaplate_core
