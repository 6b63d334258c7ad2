/*
 * Does rectangle arithmetic on whole pixels. Each operation works out the new edges and hands them
 * to from_edges, which alone narrows them to a 32-bit origin and size and turns inverted edges
 * into an empty rectangle.
 */
#include "tessaplate-core/geometry.hpp"

namespace tessaplate_core {

namespace {
constexpr std::int64_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t I32_MAX = std::numeric_limits<std::int32_t>::max();
}  // namespace

PixelRect PixelRect::from_edges(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    x0 = std::clamp(x0, I32_MIN, I32_MAX);
    y0 = std::clamp(y0, I32_MIN, I32_MAX);
    // A far edge beyond x0 + u32 max cannot be expressed; such rects do not occur from i32 origins.
    const std::int64_t w = std::clamp<std::int64_t>(x1 - x0, 0, std::numeric_limits<std::uint32_t>::max());
    // Measured from the clamped origin, so the far edge stays where it was asked for. Edges 5 and
    // 3 give a size of 0, not -2.
    const std::int64_t h = std::clamp<std::int64_t>(y1 - y0, 0, std::numeric_limits<std::uint32_t>::max());
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::uint32_t>(w),
            static_cast<std::uint32_t>(h)};
}

PixelRect PixelRect::intersect(const PixelRect& o) const {
    // For separate rectangles the near edge lands past the far one: spans 0..4 and 10..12 give
    // edges 10 and 4, hence width 0.
    return from_edges(std::max<std::int64_t>(x, o.x), std::max<std::int64_t>(y, o.y),
                      std::min(right(), o.right()), std::min(bottom(), o.bottom()));
}

PixelRect PixelRect::grown(std::int32_t n) const {
    // A negative n shrinks the rectangle, down to an empty one.
    return from_edges(std::int64_t{x} - n, std::int64_t{y} - n, right() + n, bottom() + n);
}

PixelRect PixelRect::bounding(const PixelRect& o) const {
    return from_edges(std::min<std::int64_t>(x, o.x), std::min<std::int64_t>(y, o.y),
                      std::max(right(), o.right()), std::max(bottom(), o.bottom()));
}

}  // namespace tessaplate_core
