/*
 * Keeps a grid of dot levels and paints it as an LCD panel with gaps, glow and sheen. Lines,
 * rectangles and text write levels into the grid, ignoring whatever falls outside it. For
 * painting, LcdGeometry fits the grid into a rectangle in device pixels, axis tabulates the cell
 * and coverage of each pixel column and row, and draw mixes dot, background and sheen from those
 * tables. pitch_at and dot_at go through the same geometry without the translation, so positions
 * they report follow the painted layout.
 */
#include "tessaplate-core/lcd.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tessaplate_core {

namespace {

// Halves away from zero, saturating; NaN gives 0.
std::int32_t round_i32(float v) {
    return detail::saturate_i32(std::round(static_cast<double>(v)));
}

float clampf(float v, float lo, float hi) {
    // std::clamp would pass NaN through, and converting that to an integer is undefined, so NaN
    // becomes the lower bound.
    return std::isnan(v) ? lo : std::clamp(v, lo, hi);
}

// The next code point of UTF-8 text; malformed bytes give U+FFFD one byte at a time.
char32_t next_char(std::string_view s, std::size_t& i) {
    // Needs i below the size. At least one byte is consumed each time, which guarantees that the
    // loop in text ends.
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80)
        return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0)
        extra = 1, cp = b0 & 0x1F;
    else if ((b0 & 0xF0) == 0xE0)
        extra = 2, cp = b0 & 0x0F;
    else if ((b0 & 0xF8) == 0xF0)
        extra = 3, cp = b0 & 0x07;
    else
        return 0xFFFD;
    // Reads ahead with j and commits to i only once the sequence is complete. After E2 41 the
    // caller gets U+FFFD and then 'A', because only the lead byte was consumed.
    std::size_t j = i;
    for (int k = 0; k < extra; ++k, ++j) {
        if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    }
    i = j;
    return cp;
}

// Coverage along one axis of a cell `width` pixels wide whose last `gap` pixels are background:
// full from the leading edge, the far edge anti-aliased.
std::vector<std::uint32_t> profile(std::int64_t width, float gap) {
    std::vector<std::uint32_t> w(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)));
    // At least half a pixel stays lit however large the gap. Width 4 with gap 1.5 leaves 2.5 lit
    // and gives weights 256, 256, 128, 0.
    const float lit = std::max(static_cast<float>(width) - gap, 0.5f);
    for (std::size_t i = 0; i < w.size(); ++i) {
        w[i] = static_cast<std::uint32_t>(clampf(lit - static_cast<float>(i), 0.0f, 1.0f) * 256.0f);
    }
    return w;
}

// For each pixel of an axis: its cell (or -1 outside the grid) and its coverage weight.
struct Axis {
    std::vector<std::int64_t> cell;
    std::vector<std::uint32_t> weight;
};

// Cells differ in width by a pixel when the pitch is fractional: pitch 2.5 puts the starts at 0,
// 3, 5, 8, so widths alternate between 3 and 2. Hence the two profiles, chosen by the actual
// width. The result is indexed by pixel minus `from`.
Axis axis(const LcdGeometry& geo, std::int64_t from, std::int64_t to, std::int64_t origin, std::int64_t cells,
          const std::vector<std::uint32_t>& narrow, const std::vector<std::uint32_t>& wide,
          std::int64_t narrow_width) {
    Axis a;
    for (std::int64_t p = from; p < to; ++p) {
        const std::int64_t q = p - origin;
        const std::int64_t n = geo.cell_of(q);
        // Pixels in the margin around the centred grid, which draw paints as plain background.
        if (n < 0 || n >= cells) {
            a.cell.push_back(-1);
            a.weight.push_back(0);
            continue;
        }
        const std::int64_t start = geo.cell_start(n), width = geo.cell_start(n + 1) - start;
        const auto& prof = width == narrow_width ? narrow : wide;
        const auto i = static_cast<std::size_t>(q - start);
        a.cell.push_back(n);
        a.weight.push_back(i < prof.size() ? prof[i] : 0);
    }
    return a;
}

}  // namespace

LcdRgb lcd_rgb(const ColourF& c) {
    // Adding 0.5 before truncation rounds to nearest, so 0.5 gives 128; out-of-range values are
    // clamped and NaN gives 0.
    auto ch = [](float v) { return static_cast<std::uint8_t>(clampf(v * 255.0f + 0.5f, 0.0f, 255.0f)); };
    return {ch(c.r), ch(c.g), ch(c.b)};
}

LcdGeometry LcdGeometry::of(std::uint16_t cols, std::uint16_t rows, const Rect& rect, const LcdStyle& style,
                            float s, float tx, float ty) {
    // Edges are rounded where they fall on the whole frame and only then shifted by the whole
    // pixels of the translation: a half pixel rounds away from zero, so rounding after the shift
    // would move a display's edge with the corner of the damage it is redrawn in.
    const auto place = [](float v, float t) {
        const double whole = std::round(static_cast<double>(t));
        // With v = 2.5 and t = -5 this gives 3 - 5 = -2, whereas rounding the shifted -2.5 would
        // give -3.
        return detail::saturate_i32(std::round(static_cast<double>(v + static_cast<float>(t - whole))) +
                                    whole);
    };
    LcdGeometry g;
    g.x0 = place(s * rect.x, tx);
    g.y0 = place(s * rect.y, ty);
    g.x1 = place(s * (rect.x + rect.w), tx);
    g.y1 = place(s * (rect.y + rect.h), ty);
    const auto W = static_cast<std::int64_t>(g.x1) - g.x0, H = static_cast<std::int64_t>(g.y1) - g.y0;
    // The largest pitch at which both columns and rows fit; the lower limit of 1 avoids dividing
    // by zero for an empty grid.
    const float fit = std::min(static_cast<float>(W) / static_cast<float>(std::max<int>(cols, 1)),
                               static_cast<float>(H) / static_cast<float>(std::max<int>(rows, 1)));
    // The style's pitch is used unless it would not fit. A cell never gets smaller than one pixel,
    // so in a very small rectangle the grid overhangs and the offsets below turn negative.
    g.pitch = clampf(std::min(style.pitch * s, fit), 1.0f, 31.0f);
    // Integer division truncates toward zero, as a too-small rect centres an overhanging grid.
    g.off_x = static_cast<std::int32_t>((W - round_i32(static_cast<float>(cols) * g.pitch)) / 2);
    // A spare 3 pixels give an offset of 1, with the odd pixel left on the far side.
    g.off_y = static_cast<std::int32_t>((H - round_i32(static_cast<float>(rows) * g.pitch)) / 2);
    return g;
}

std::int64_t LcdGeometry::cell_start(std::int64_t n) const {
    // Each start is rounded from the full product, not added up from rounded widths, so rounding
    // errors do not build up across the grid.
    return round_i32(static_cast<float>(n) * pitch);
}

std::int64_t LcdGeometry::cell_of(std::int64_t q) const {
    // The division is only a first guess, and the loops settle it against the rounded starts. With
    // pitch 2.4, cell 1 starts at pixel 2, yet 2 / 2.4 rounds down to 0, so the second loop moves
    // on to 1. Pixels before the grid give negative cells.
    auto n = static_cast<std::int64_t>(std::floor(static_cast<float>(q) / pitch));
    while (cell_start(n) > q)
        --n;
    while (cell_start(n + 1) <= q)
        ++n;
    return n;
}

// One byte per dot, row by row, all starting at 0. The product is taken in size_t because two
// large 16-bit sizes could overflow int.
LcdBitmap::LcdBitmap(std::uint16_t cols, std::uint16_t rows)
    : dots_(std::size_t{cols} * rows, 0), cols_(cols), rows_(rows) {}

std::uint8_t LcdBitmap::get(std::int32_t x, std::int32_t y) const {
    // Reading outside gives an unlit dot, which dot_colour relies on for the neighbours of edge
    // dots.
    if (x < 0 || y < 0 || x >= cols_ || y >= rows_)
        return 0;
    return dots_[static_cast<std::size_t>(y) * cols_ + static_cast<std::size_t>(x)];
}

void LcdBitmap::set(std::int32_t x, std::int32_t y, std::uint8_t level) {
    // Writes outside are dropped, so shapes and glyphs may hang over the edge.
    if (x < 0 || y < 0 || x >= cols_ || y >= rows_)
        return;
    dots_[static_cast<std::size_t>(y) * cols_ + static_cast<std::size_t>(x)] = level;
}

void LcdBitmap::clear() {
    std::fill(dots_.begin(), dots_.end(), 0);
}

void LcdBitmap::line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t level) {
    // A line wholly beside the grid sets nothing; skipping it spares a walk of up to 2^32 steps.
    if (std::max(x0, x1) < 0 || std::max(y0, y1) < 0 || std::min(x0, x1) >= cols_ ||
        std::min(y0, y1) >= rows_)
        return;
    // 64-bit so that end points anywhere in the 32-bit range never overflow the error terms.
    std::int64_t x = x0, y = y0;
    const std::int64_t dx = std::llabs(std::int64_t{x1} - x0), dy = std::llabs(std::int64_t{y1} - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    // Bresenham's method: err weighs progress along x against y, and a step may move one axis or
    // both. From (0,0) to (3,1) err starts at 2 and the dots are (0,0), (1,0), (2,1), (3,1). Both
    // end points belong to the line.
    std::int64_t err = dx - dy;
    for (;;) {
        if (x >= 0 && y >= 0 && x < cols_ && y < rows_)
            set(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), level);
        if (x == x1 && y == y1)
            break;
        // Coordinates only move toward the far end: once past the grid's far side, nothing more shows.
        if ((sx > 0 ? x >= cols_ : x < 0) || (sy > 0 ? y >= rows_ : y < 0))
            break;
        const std::int64_t e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void LcdBitmap::stroke_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                            std::uint8_t level) {
    if (w < 1 || h < 1)
        return;
    // The far edges are inclusive: x = 2 with w = 3 ends at 4. For a height of 1 the top and
    // bottom edges coincide and the same dots are simply written twice.
    const std::int64_t right = std::int64_t{x} + w - 1, bottom = std::int64_t{y} + h - 1;
    auto put = [&](std::int64_t px, std::int64_t py) {
        if (px >= 0 && py >= 0 && px < cols_ && py < rows_)
            set(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), level);
    };
    // The walk is limited to one dot beyond the grid on either side, so a huge rectangle costs no
    // more than the grid's size; put drops the extra positions.
    for (std::int64_t px = std::max<std::int64_t>(x, -1); px <= std::min<std::int64_t>(right, cols_); ++px) {
        put(px, y);
        put(px, bottom);
    }
    for (std::int64_t py = std::max<std::int64_t>(y, -1); py <= std::min<std::int64_t>(bottom, rows_); ++py) {
        put(x, py);
        put(right, py);
    }
}

void LcdBitmap::fill_rect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::uint8_t level) {
    if (w <= 0 || h <= 0)
        return;
    // Exclusive ends, added in 64 bits so that x + w cannot overflow, then cut to the grid.
    const std::int64_t x_end = std::min<std::int64_t>(std::int64_t{x} + w, cols_);
    const std::int64_t y_end = std::min<std::int64_t>(std::int64_t{y} + h, rows_);
    for (std::int64_t py = std::max<std::int64_t>(y, 0); py < y_end; ++py)
        for (std::int64_t px = std::max<std::int64_t>(x, 0); px < x_end; ++px)
            set(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py), level);
}

std::int32_t LcdBitmap::text(const LcdFont& font, std::int32_t x, std::int32_t y, std::string_view utf8,
                             std::uint8_t level) {
    // Kept in 64 bits so that long text cannot overflow it. The clamped end position is returned,
    // letting a caller continue on the same line; empty text returns x.
    std::int64_t pen = x;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t ch = next_char(utf8, i);
        const LcdGlyph* glyph = font.find(ch);
        const auto gx = static_cast<std::int32_t>(std::clamp<std::int64_t>(pen, INT32_MIN, INT32_MAX));
        if (!glyph) {
            // A character the font lacks shows as an outlined box and advances like any other.
            stroke_rect(gx, y, font.width, font.height, level);
        } else {
            for (std::size_t r = 0; r < glyph->rows.size(); ++r) {
                for (int c = 0; c < font.width; ++c) {
                    // The highest of the width bits is the left column: for width 5, c = 0 tests
                    // bit 4. Clear bits write nothing, so text is laid over what is already there.
                    if ((glyph->rows[r] >> (font.width - 1 - c)) & 1)
                        set(static_cast<std::int32_t>(std::int64_t{gx} + c),
                            static_cast<std::int32_t>(std::int64_t{y} + static_cast<std::int64_t>(r)), level);
                }
            }
        }
        pen += font.advance;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(pen, INT32_MIN, INT32_MAX));
}

LcdRgb LcdBitmap::dot_colour(std::int32_t col, std::int32_t row, LcdRgb unlit, LcdRgb lit,
                             std::uint32_t glow) const {
    // Any level other than 0 shows the full lit colour; how high it is matters only for the glow
    // on neighbours.
    if (get(col, row) != 0)
        return lit;
    if (glow == 0)
        return unlit;
    // Adds up the levels of the four direct neighbours, not the diagonal ones, so a neighbour at
    // level 2 glows twice as strongly as one at level 1.
    const std::uint32_t n =
        std::uint32_t{get(col - 1, row)} + get(col + 1, row) + get(col, row - 1) + get(col, row + 1);
    // The share of the lit colour in 256ths. Glow 64 with two neighbours at level 1 gives 128,
    // which puts a channel halfway: 200 lit and 40 unlit become 120.
    const std::uint32_t m = std::min<std::uint32_t>(glow * n, 256);
    auto mix = [m](std::uint8_t l, std::uint8_t u) {
        return static_cast<std::uint8_t>((l * m + u * (256 - m)) >> 8);
    };
    return {mix(lit.r, unlit.r), mix(lit.g, unlit.g), mix(lit.b, unlit.b)};
}

float LcdBitmap::pitch_at(const Rect& rect, const LcdStyle& style, float scale) const {
    // The geometry works in device pixels; dividing by the scale brings the pitch back to the
    // units of `rect`.
    return LcdGeometry::of(cols_, rows_, rect, style, scale, 0.0f, 0.0f).pitch / scale;
}

std::pair<std::int32_t, std::int32_t> LcdBitmap::dot_at(const Rect& rect, const LcdStyle& style, float scale,
                                                        float x, float y) const {
    const LcdGeometry g = LcdGeometry::of(cols_, rows_, rect, style, scale, 0.0f, 0.0f);
    // The point is in the same untranslated units as `rect`; rounding down finds the device pixel
    // that contains it.
    const std::int64_t px = detail::saturate_i32(std::floor(static_cast<double>(x * scale)));
    const std::int64_t py = detail::saturate_i32(std::floor(static_cast<double>(y * scale)));
    auto sat = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
    };
    // The result is not limited to the grid: a point in the margin gives a negative index or one
    // past the end, so callers must check before treating it as a dot.
    return {sat(g.cell_of(px - g.x0 - g.off_x)), sat(g.cell_of(py - g.y0 - g.off_y))};
}

void LcdBitmap::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                     const LcdStyle& style) const {
    // The horizontal factor scales both directions, so the transform is expected to scale evenly.
    const auto s = static_cast<float>(transform.xx);
    const LcdGeometry geo = LcdGeometry::of(cols_, rows_, rect, style, s, static_cast<float>(transform.x0),
                                            static_cast<float>(transform.y0));
    // Only the part of the panel inside the pixmap is painted, while the geometry keeps the full
    // rectangle, so a partial redraw lines up with a complete one.
    const std::int64_t cx0 = std::max<std::int64_t>(geo.x0, 0), cy0 = std::max<std::int64_t>(geo.y0, 0);
    const std::int64_t cx1 = std::min<std::int64_t>(geo.x1, pixmap.width());
    const std::int64_t cy1 = std::min<std::int64_t>(geo.y1, pixmap.height());
    if (cx1 <= cx0 || cy1 <= cy0)
        return;

    const float p = geo.pitch;
    // The gap is a share of the pitch. From 3 pixels up it is rounded to whole pixels and is at
    // least 1, keeping dots apart and their edges sharp: pitch 4 with a 0.1 gap gives 1. Below
    // that it stays fractional and shows as partial coverage.
    float gap = clampf(style.gap, 0.0f, 0.9f) * p;
    if (p >= 3.0f)
        gap = std::max(std::round(gap), 1.0f);
    const auto k = static_cast<std::int64_t>(std::floor(p));
    // Rounded starts make each cell either k or k + 1 pixels wide, so these two profiles are
    // enough.
    const std::vector<std::uint32_t> narrow = profile(k, gap), wide = profile(k + 1, gap);
    const auto glow = static_cast<std::uint32_t>(clampf(style.glow, 0.0f, 1.0f) * 256.0f);

    const Axis cols = axis(geo, cx0, cx1, std::int64_t{geo.x0} + geo.off_x, cols_, narrow, wide, k);
    const Axis rows = axis(geo, cy0, cy1, std::int64_t{geo.y0} + geo.off_y, rows_, narrow, wide, k);
    const LcdRgb bg = lcd_rgb(style.background), unlit = lcd_rgb(style.unlit), lit = lcd_rgb(style.lit);
    // The sheen fades out over the upper half of the panel; the minimum of 1 keeps the division
    // below valid.
    const float fade = std::max(s * rect.h * 0.5f, 1.0f);

    for (std::int64_t y = cy0; y < cy1; ++y) {
        const float rel = static_cast<float>(y - geo.y0) / fade;
        // Strongest at the top edge, where rel is 0, and gone from half height on, where 1 - rel
        // is no longer positive. Sheen 0.5 gives 128 at the top.
        const auto hs = static_cast<std::uint32_t>(clampf((1.0f - rel) * style.sheen, 0.0f, 1.0f) * 256.0f);
        const std::size_t ry = static_cast<std::size_t>(y - cy0);
        const std::int64_t row = rows.cell[ry];
        // Matches no cell, so the first dot of every pixel row gets its colour worked out; the
        // pixels that follow in the same cell reuse it.
        std::int64_t run_col = -2;
        LcdRgb dot{};
        for (std::int64_t x = cx0; x < cx1; ++x) {
            const std::size_t rx = static_cast<std::size_t>(x - cx0);
            const std::int64_t col = cols.cell[rx];
            std::uint32_t w = 0;
            if (row >= 0 && col >= 0) {
                // Full weight on both axes gives 256, and a corner pixel with 128 on each gives
                // 64.
                w = (cols.weight[rx] * rows.weight[ry]) >> 8;
                if (col != run_col) {
                    dot = dot_colour(static_cast<std::int32_t>(col), static_cast<std::int32_t>(row), unlit,
                                     lit, glow);
                    run_col = col;
                }
            }
            auto out = [&](std::uint8_t d, std::uint8_t b) {
                // The dot is mixed over the background first and the result then moved towards
                // white. Dot 200 over 40 at w = 128 gives 120, and hs = 64 raises that to 153.
                const std::uint32_t base = (d * w + b * (256 - w)) >> 8;
                return static_cast<std::uint8_t>((base * (256 - hs) + 255 * hs) >> 8);
            };
            // Pixels are replaced with opaque ones rather than blended, so nothing painted earlier
            // under the panel shows through.
            pixmap.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                             Pixel{out(dot.r, bg.r), out(dot.g, bg.g), out(dot.b, bg.b), 255});
        }
    }
}

}  // namespace tessaplate_core
