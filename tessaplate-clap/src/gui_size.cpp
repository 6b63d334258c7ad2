/*
 * Turns a requested window size into one the editor can show. The request is divided by the host's
 * scale and compared with the logical size to get a zoom, which moves to the nearest entry of a
 * fixed step table. The pixel size is then computed afresh from that step, so the answer keeps the
 * editor's proportions whatever was asked for.
 */
#include "tessaplate-clap/gui_size.hpp"

#include <cmath>

namespace tessaplate_clap::gui_size {

namespace {

float nearest_step(double target) noexcept {
    float best = ZOOM_STEPS[0];
    double best_distance = std::fabs(target - static_cast<double>(best));
    for (float step : ZOOM_STEPS) {
        const double distance = std::fabs(target - static_cast<double>(step));
        // Strictly less, so on a tie the earlier step stays. A NaN target fails every comparison
        // and yields the first step.
        if (distance < best_distance) {
            best = step;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

float nearest_zoom(float zoom) noexcept {
    return nearest_step(static_cast<double>(zoom));
}

float zoom_for_size(float logical_width, float logical_height, double width, double height) noexcept {
    // The geometric mean weighs both axes alike: twice the width and half the height give sqrt(2 x
    // 0.5) = 1.
    const double mean = std::sqrt((width / static_cast<double>(logical_width)) *
                                  (height / static_cast<double>(logical_height)));
    if (!std::isfinite(mean))
        return 1.0f;
    return nearest_step(mean);
}

std::uint32_t round_pixels(double value) noexcept {
    if (!(value > 0.0))
        return 0;  // NaN and negatives
    const double r = std::round(value);
    // Converting a double beyond the 32-bit range is undefined, so large values and infinity stop
    // here.
    if (r >= 4294967295.0)
        return 4294967295u;
    return static_cast<std::uint32_t>(r);
}

Snapped at_zoom(float logical_width, float logical_height, float zoom, double scale) noexcept {
    // The product is a 32-bit float, the scaling is done in 64 bits.
    const float w = logical_width * zoom;
    const float h = logical_height * zoom;
    return {zoom, round_pixels(static_cast<double>(w) * scale), round_pixels(static_cast<double>(h) * scale)};
}

Snapped snap(float logical_width, float logical_height, double scale, std::uint32_t width,
             std::uint32_t height) noexcept {
    const float zoom = zoom_for_size(logical_width, logical_height, static_cast<double>(width) / scale,
                                     static_cast<double>(height) / scale);
    return at_zoom(logical_width, logical_height, zoom, scale);
}

}  // namespace tessaplate_clap::gui_size
