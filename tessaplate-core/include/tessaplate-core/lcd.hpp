#pragma once
// Dot-matrix displays: a grid of dot levels that LCD widgets draw lines, boxes and dot-font text
// into, and the integer renderer that paints it as square dots with gaps, glow and a top sheen at
// any zoom. Editor thread only.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/lcd_font.hpp"
#include "tessaplate-core/pixmap.hpp"

namespace tessaplate_core {

// The look of one display. Only red, green and blue of the colours are used.
struct LcdStyle {
    ColourF background{};  // between dots
    ColourF unlit{};
    ColourF lit{};
    float pitch = 2.0f;  // logical pixels from one dot to the next
    float gap = 0.25f;   // share of the pitch left as background after each dot (0..0.9 used)
    float glow = 0.0f;   // 0..1: how much lit neighbours light an unlit dot
    float sheen = 0.0f;  // 0..1: strength of the white highlight fading down from the top edge
};

// 8-bit red, green, blue.
struct LcdRgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const LcdRgb&, const LcdRgb&) = default;
};
// trunc(clamp(c * 255 + 0.5, 0, 255)) per channel.
LcdRgb lcd_rgb(const ColourF& c);

// Where the dot grid lands in device pixels for a rect, style and transform.
struct LcdGeometry {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the physical rect
    float pitch = 1.0f;                           // device pixels per dot, 1..31, may be fractional
    std::int32_t off_x = 0, off_y = 0;            // grid start inside the rect (centred)

    static LcdGeometry of(std::uint16_t cols, std::uint16_t rows, const Rect& rect, const LcdStyle& style,
                          float scale, float tx, float ty);
    // Start of dot cell n relative to the grid start: round(n * pitch).
    std::int64_t cell_start(std::int64_t n) const;
    // The cell holding relative pixel q (negative or beyond the grid outside it).
    std::int64_t cell_of(std::int64_t q) const;
};

class LcdBitmap {
  public:
    LcdBitmap(std::uint16_t cols, std::uint16_t rows);

    std::uint16_t cols() const { return cols_; }
    std::uint16_t rows() const { return rows_; }
    const std::vector<std::uint8_t>& dots() const { return dots_; }  // row-major; 0 unlit

    // Positions outside the grid read 0 and are never written.
    std::uint8_t get(std::int32_t x, std::int32_t y) const;
    void set(std::int32_t x, std::int32_t y, std::uint8_t level);
    void clear();
    // Every dot of a Bresenham line, both end points included.
    void line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t level);
    void stroke_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t level);
    void fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint8_t level);
    // Draws each character at x and advances; a character the font lacks draws a hollow box.
    // Returns the x after the last character.
    std::int32_t text(const LcdFont& font, std::int32_t x, std::int32_t y, std::string_view utf8,
                      std::uint8_t level);

    // Paints the grid into the logical rect, replacing every pixel it covers (opaque).
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const LcdStyle& style) const;
    // The (col, row) under a logical point; may lie outside the grid.
    std::pair<std::int32_t, std::int32_t> dot_at(const Rect& rect, const LcdStyle& style, float scale,
                                                 float x, float y) const;
    // The dot pitch drawn, in logical pixels.
    float pitch_at(const Rect& rect, const LcdStyle& style, float scale) const;
    // A dot's colour: lit, or unlit lit up by `glow` (0..256) times its edge neighbours' levels.
    LcdRgb dot_colour(std::int32_t col, std::int32_t row, LcdRgb unlit, LcdRgb lit, std::uint32_t glow) const;

  private:
    std::vector<std::uint8_t> dots_;
    std::uint16_t cols_, rows_;
};

}  // namespace tessaplate_core
