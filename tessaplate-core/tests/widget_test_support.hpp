#pragma once
// Drawing one widget into a fresh transparent pixmap and reading colours back, for the widget
// tests. Probes sit well inside the parts they test, never on anti-aliased edges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/widget.hpp"

namespace tessaplate_core {

inline std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "Pixel(" << int{p.r} << ", " << int{p.g} << ", " << int{p.b} << ", " << int{p.a} << ")";
}

inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "Rgba(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

// `widget` drawn over `rect` at `scale` into a pixmap of w x h device pixels.
inline Pixmap render(Widget& widget, const Rect& rect, const WidgetState& state, float scale, std::uint32_t w,
                     std::uint32_t h) {
    Pixmap pm(w, h);
    widget.draw(pm.view(), rect, Transform::scale_translate(scale, 0, 0), state);
    return pm;
}

// The pixel is the opaque colour within a step of rounding.
inline ::testing::AssertionResult is_colour(const Pixel& p, Rgba c, int tolerance = 1) {
    const Pixel want{static_cast<std::uint8_t>(c.r * c.a / 255), static_cast<std::uint8_t>(c.g * c.a / 255),
                     static_cast<std::uint8_t>(c.b * c.a / 255), c.a};
    if (std::abs(p.r - want.r) <= tolerance && std::abs(p.g - want.g) <= tolerance &&
        std::abs(p.b - want.b) <= tolerance && std::abs(p.a - want.a) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << p << " is not " << c;
}

inline bool transparent(const Pixel& p) {
    return p == Pixel{};
}

}  // namespace tessaplate_core
