#pragma once
// Editor sizes the host sees: zoom steps and the snapping of proposed window sizes.

#include <array>
#include <cstdint>

namespace tessaplate_clap::gui_size {

inline constexpr std::array<float, 5> ZOOM_STEPS{0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

// Nearest zoom step; a tie keeps the smaller step (1.125 gives 1.0). Finite input only.
float nearest_zoom(float zoom) noexcept;

// The step nearest to the geometric mean of the width and height ratios (ties to the smaller
// step); 1.0 when that mean is not finite.
float zoom_for_size(float logical_width, float logical_height, double width, double height) noexcept;

// Half away from zero, limited to 0..4294967295.
std::uint32_t round_pixels(double value) noexcept;

struct Snapped {
    float zoom;
    std::uint32_t width;
    std::uint32_t height;
};

// Snaps a proposed pixel size to the nearest zoom step of the logical size at `scale`.
Snapped snap(float logical_width, float logical_height, double scale, std::uint32_t width,
             std::uint32_t height) noexcept;

// The pixel size of the logical size at a zoom.
Snapped at_zoom(float logical_width, float logical_height, float zoom, double scale = 1.0) noexcept;

}  // namespace tessaplate_clap::gui_size
