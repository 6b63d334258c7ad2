/*
 * Draws small text from a built-in dot font and fills rectangles, with both paths ending in
 * blend_span, which clips to the pixmap and composites onto premultiplied pixels. draw snaps each
 * lit dot to whole device pixels, while fill_rect_aa works out how much of each pixel is covered
 * and passes that on as coverage. Of the transform, just the two scale factors and the translation
 * are used, so rotation or skew has no effect here.
 */
#include "tessaplate-core/dot_text.hpp"

#include <algorithm>
#include <cmath>

namespace tessaplate_core::text {

namespace {

// Five rows from top to bottom, three dots each, with bit value 4 on the left and 1 on the right.
// '7' begins 7, 1: a full top row, then a single dot at the right.
struct Glyph {
    char ch;
    std::uint8_t rows[5];
};

// '+' to 'z'; characters missing here draw blank.
constexpr Glyph GLYPHS[] = {
    {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}}, {'.', {0, 0, 0, 0, 2}}, {'/', {1, 1, 2, 4, 4}},
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 3, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 2, 2, 2}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {':', {0, 2, 0, 2, 0}}, {'a', {2, 5, 7, 5, 5}},
    {'b', {6, 5, 6, 5, 6}}, {'c', {3, 4, 4, 4, 3}}, {'d', {6, 5, 5, 5, 6}}, {'e', {7, 4, 6, 4, 7}},
    {'f', {7, 4, 6, 4, 4}}, {'g', {3, 4, 5, 5, 3}}, {'h', {5, 5, 7, 5, 5}}, {'i', {7, 2, 2, 2, 7}},
    {'j', {1, 1, 1, 5, 2}}, {'k', {5, 5, 6, 5, 5}}, {'l', {4, 4, 4, 4, 7}}, {'m', {5, 7, 7, 5, 5}},
    {'n', {6, 5, 5, 5, 5}}, {'o', {2, 5, 5, 5, 2}}, {'p', {6, 5, 6, 4, 4}}, {'q', {2, 5, 5, 6, 3}},
    {'r', {6, 5, 6, 5, 5}}, {'s', {3, 4, 2, 1, 6}}, {'t', {7, 2, 2, 2, 2}}, {'u', {5, 5, 5, 5, 7}},
    {'v', {5, 5, 5, 5, 2}}, {'w', {5, 5, 7, 7, 5}}, {'x', {5, 5, 2, 5, 5}}, {'y', {5, 5, 2, 2, 2}},
    {'z', {7, 1, 2, 4, 7}},
};

// Product of two 0..255 values scaled back to 0..255; adding 127 rounds to the nearest value, so
// 255 times 128 gives exactly 128.
std::uint32_t mul255(std::uint32_t a, std::uint32_t b) {
    return (a * b + 127) / 255;
}

// First device pixel whose centre is at or right of `edge`.
std::int64_t first_centre_at(double edge) {
    // Edge 2.5 gives pixel 2, whose centre lies on it, and edge 2.6 gives pixel 3. As the same
    // rule yields both a start and an exclusive end, neighbouring dots that share an edge neither
    // overlap nor leave a gap.
    return static_cast<std::int64_t>(std::ceil(edge - 0.5));
}

}  // namespace

const std::uint8_t* dot_glyph(char32_t ch) {
    // The table holds lower-case letters only, so capitals are folded onto them.
    if (ch >= 'A' && ch <= 'Z')
        ch = ch - 'A' + 'a';
    for (const Glyph& g : GLYPHS) {
        if (static_cast<char32_t>(g.ch) == ch)
            return g.rows;
    }
    return nullptr;
}

std::size_t char_count(std::string_view utf8) {
    // Counts the bytes that are not UTF-8 continuation bytes, which matches how draw advances: a
    // two-byte character takes one cell, so this count gives the width of drawn text in cells.
    return static_cast<std::size_t>(std::count_if(
        utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void blend_span(const PixmapMut& pixmap, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                Rgba colour, std::uint32_t coverage) {
    // Clipping comes first because the loops below convert the start coordinates to unsigned,
    // where a negative value would become a huge one.
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, pixmap.width());
    y1 = std::min<std::int64_t>(y1, pixmap.height());
    // Coverage runs from 0 to 256, with 256 meaning full. Alpha 255 stays 255 at full coverage and
    // becomes 128 at coverage 128.
    const std::uint32_t a = (colour.a * std::min<std::uint32_t>(coverage, 256) + 128) >> 8;
    if (x1 <= x0 || y1 <= y0 || a == 0)
        return;
    // The source is premultiplied here, so no channel exceeds a. The old pixel's share is at most
    // 255 - a, which is why the sums below fit in a byte without clamping.
    const Pixel src{static_cast<std::uint8_t>(mul255(colour.r, a)),
                    static_cast<std::uint8_t>(mul255(colour.g, a)),
                    static_cast<std::uint8_t>(mul255(colour.b, a)), static_cast<std::uint8_t>(a)};
    const std::uint32_t keep = 255 - a;
    for (auto y = static_cast<std::uint32_t>(y0); y < y1; ++y) {
        for (auto x = static_cast<std::uint32_t>(x0); x < x1; ++x) {
            const Pixel d = pixmap.pixel(x, y);
            pixmap.set_pixel(x, y,
                             Pixel{static_cast<std::uint8_t>(src.r + mul255(d.r, keep)),
                                   static_cast<std::uint8_t>(src.g + mul255(d.g, keep)),
                                   static_cast<std::uint8_t>(src.b + mul255(d.b, keep)),
                                   static_cast<std::uint8_t>(src.a + mul255(d.a, keep))});
        }
    }
}

void draw(const PixmapMut& pixmap, std::string_view text, Rgba colour, float x, float y, float d,
          const Transform& t) {
    std::size_t i = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) == 0x80)
            continue;  // continuation bytes belong to the character before
        const std::uint8_t* rows = byte < 0x80 ? dot_glyph(byte) : nullptr;
        // A cell is four dots wide, three for the glyph and one as spacing, so with d = 2
        // characters start 8 units apart. The index moves on even when there is no glyph, which
        // leaves a blank cell for unknown and non-ASCII characters.
        const double cx = x + 4.0 * static_cast<double>(i) * d;
        ++i;
        if (!rows)
            continue;
        for (int row = 0; row < 5; ++row) {
            for (int col = 0; col < 3; ++col) {
                if (!(rows[row] & (4 >> col)))
                    continue;
                const double lx = cx + col * d, ly = y + row * static_cast<double>(d);
                blend_span(pixmap, first_centre_at(t.xx * lx + t.x0), first_centre_at(t.yy * ly + t.y0),
                           first_centre_at(t.xx * (lx + d) + t.x0), first_centre_at(t.yy * (ly + d) + t.y0),
                           colour);
            }
        }
    }
}

void fill_rect_aa(const PixmapMut& pixmap, const Rect& rect, Rgba colour, const Transform& t) {
    const double X0 = t.xx * rect.x + t.x0, X1 = t.xx * (static_cast<double>(rect.x) + rect.w) + t.x0;
    const double Y0 = t.yy * rect.y + t.y0, Y1 = t.yy * (static_cast<double>(rect.y) + rect.h) + t.y0;
    if (!(X1 > X0) || !(Y1 > Y0))
        return;  // also NaN
    // The range is cut to the pixmap before looping, so a rectangle far larger than the target
    // costs no more than the visible pixels.
    const double px0 = std::max(std::floor(X0), 0.0), px1 = std::min(std::ceil(X1), double(pixmap.width()));
    const double py0 = std::max(std::floor(Y0), 0.0), py1 = std::min(std::ceil(Y1), double(pixmap.height()));
    for (double py = py0; py < py1; ++py) {
        // The part of this pixel row inside the rectangle: with Y0 = 1.25 and Y1 = 3, row 1 gets
        // 0.75 and row 2 gets 1.
        const double cy = std::min(py + 1, Y1) - std::max(py, Y0);
        for (double px = px0; px < px1; ++px) {
            const double cx = std::min(px + 1, X1) - std::max(px, X0);
            // Area as a fraction of 256: a pixel covered 0.75 by 0.5 gets 96.
            const auto cov = static_cast<std::uint32_t>(std::lround(cx * cy * 256.0));
            const auto ix = static_cast<std::int64_t>(px), iy = static_cast<std::int64_t>(py);
            blend_span(pixmap, ix, iy, ix + 1, iy + 1, colour, cov);
        }
    }
}

}  // namespace tessaplate_core::text
