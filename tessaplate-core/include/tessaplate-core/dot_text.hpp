#pragma once
// A tiny 3 x 5 dot font for the version badge: square dots, no anti-aliasing, no font file.
#include <cstdint>
#include <string_view>

#include "tessaplate-core/pixmap.hpp"

namespace tessaplate_core::text {

// The five rows of a character (top first; 4 = left dot, 2 = middle, 1 = right), or null when the
// character draws blank. Upper-case ASCII letters take the lower-case glyph.
const std::uint8_t* dot_glyph(char32_t ch);

// Draws UTF-8 `text` with character i starting at x + 4 i d: each set dot a d x d square at
// (x + 4 i d + column d, y + row d), logical, through `transform` (a scale and a translation).
// A device pixel is in a square when its centre is: left and top edges inside, right and bottom
// outside.
void draw(const PixmapMut& pixmap, std::string_view text, Rgba colour, float x, float y, float d,
          const Transform& transform);

// Source-over of one straight-alpha colour on `rect` of the pixmap (clipped to it), with
// `coverage` 0..256 scaling its alpha. Integer arithmetic, so the bytes are the same everywhere.
void blend_span(const PixmapMut& pixmap, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                Rgba colour, std::uint32_t coverage = 256);

// Anti-aliased fill of a logical axis-aligned rectangle: edge pixels take the share of their area
// the rectangle covers. Exact for the scale-and-translate transforms the compositor uses.
void fill_rect_aa(const PixmapMut& pixmap, const Rect& rect, Rgba colour, const Transform& transform);

// Counts Unicode characters (not bytes) of UTF-8 text.
std::size_t char_count(std::string_view utf8);

}  // namespace tessaplate_core::text
