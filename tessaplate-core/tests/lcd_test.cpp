#include "tessaplate-core/lcd.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>

using namespace tessaplate_core;

namespace {

ColourF rgb(int r, int g, int b) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f};
}

// Plain colours so that every mixed byte is easy to work out.
LcdStyle style(float pitch, float gap, float glow = 0.0f, float sheen = 0.0f) {
    return {rgb(200, 100, 0), rgb(100, 50, 0), rgb(0, 0, 255), pitch, gap, glow, sheen};
}

// The pixmap as one character per pixel: '#' lit colour, '.' background, 'u' unlit, '?' other.
std::string picture(const Pixmap& p, const LcdStyle& st) {
    const LcdRgb lit = lcd_rgb(st.lit), bg = lcd_rgb(st.background), unlit = lcd_rgb(st.unlit);
    std::string out;
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const Pixel px = p.pixel(x, y);
            const LcdRgb c{px.r, px.g, px.b};
            out += c == lit ? '#' : c == bg ? '.' : c == unlit ? 'u' : '?';
        }
        out += '\n';
    }
    return out;
}

// A font of two glyphs, 3 x 2 dots with advance 4.
constexpr std::array<std::uint8_t, 2> ROWS_I{{0b010, 0b010}};
constexpr std::array<std::uint8_t, 2> ROWS_T{{0b111, 0b010}};
constexpr std::array<LcdGlyph, 2> GLYPHS{{{U'I', ROWS_I}, {U'T', ROWS_T}}};
constexpr LcdFont FONT{GLYPHS, 3, 2, 4};

}  // namespace

TEST(LcdBitmap, DrawingPrimitives) {
    LcdBitmap b(8, 5);
    b.set(-1, 0, 9);
    b.set(8, 0, 9);
    b.set(0, 5, 9);
    EXPECT_EQ(std::count(b.dots().begin(), b.dots().end(), 0), 40);
    EXPECT_EQ(b.get(-1, 0), 0);

    b.line(0, 0, 7, 2, 1);  // shallow, left to right
    b.line(7, 4, 5, 0, 2);  // steep, upwards to the left
    const std::uint8_t lines[5][8] = {
        {1, 1, 0, 0, 0, 2, 0, 0}, {0, 0, 1, 1, 1, 2, 0, 0}, {0, 0, 0, 0, 0, 0, 2, 1},
        {0, 0, 0, 0, 0, 0, 2, 0}, {0, 0, 0, 0, 0, 0, 0, 2},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(b.get(x, y), lines[y][x]) << x << "," << y;

    b.clear();
    b.stroke_rect(-1, 1, 4, 3, 3);  // left column off the grid
    b.fill_rect(5, 3, 10, 10, 4);
    b.fill_rect(0, 0, 0, 3, 5);  // empty: nothing
    const std::uint8_t boxes[5][8] = {
        {0, 0, 0, 0, 0, 0, 0, 0}, {3, 3, 3, 0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 0, 0, 0},
        {3, 3, 3, 0, 0, 4, 4, 4}, {0, 0, 0, 0, 0, 4, 4, 4},
    };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(b.get(x, y), boxes[y][x]) << x << "," << y;

    b.line(3, 3, 3, 3, 7);  // a single point
    EXPECT_EQ(b.get(3, 3), 7);

    // Lines from far outside: the visible dots are those of the whole line, and it ends at once.
    LcdBitmap far(8, 5), near(8, 5);
    far.line(-1000000, 2, 2000000000, 2, 1);
    near.line(0, 2, 7, 2, 1);
    EXPECT_EQ(far.dots(), near.dots());
    far.line(std::numeric_limits<std::int32_t>::min(), -5, std::numeric_limits<std::int32_t>::max(), -5, 2);
    EXPECT_EQ(far.dots(), near.dots());
}

TEST(LcdBitmap, TextDrawsGlyphsAndBoxesForMissingOnes) {
    LcdBitmap b(12, 2);
    EXPECT_EQ(b.text(FONT, 0, 0, "T?I", 1), 12);
    const char* expected[] = {"###.###..#..", ".#..###..#.."};  // '?' is missing: a 3 x 2 box
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ(b.get(x, y) != 0, expected[y][x] == '#') << x << "," << y;
    EXPECT_EQ(FONT.text_width("T°I"), 12u);
    LcdBitmap c(12, 2);
    EXPECT_EQ(c.text(FONT, -2, 0, "°T", 1), 6);  // a two-byte character is one box
    EXPECT_EQ(c.get(0, 0), 1);                   // right edge of the box at x = 0
    EXPECT_EQ(c.get(2, 0), 1);                   // T from x = 2
}

// p = 2 with gap 0.25: profile [256, 128], each dot one full pixel and a half-weight one.
TEST(LcdDraw, ProfileAtPitchTwo) {
    LcdBitmap b(2, 1);
    b.set(0, 0, 1);
    const LcdStyle st = style(2.0f, 0.25f);
    Pixmap p(4, 2);
    b.draw(p.view(), {0, 0, 4, 2}, Transform{}, st);
    const Pixel lit{0, 0, 255, 255}, half_lit{100, 50, 127, 255}, quarter_lit{150, 75, 63, 255};
    const Pixel unlit{100, 50, 0, 255}, half_unlit{150, 75, 0, 255}, quarter_unlit{175, 87, 0, 255};
    EXPECT_EQ(p.pixel(0, 0), lit);
    EXPECT_EQ(p.pixel(1, 0), half_lit);  // (0 * 128 + 200 * 128) >> 8 = 100 ...
    EXPECT_EQ(p.pixel(0, 1), half_lit);
    EXPECT_EQ(p.pixel(1, 1), quarter_lit);  // weight (128 * 128) >> 8 = 64
    EXPECT_EQ(p.pixel(2, 0), unlit);
    EXPECT_EQ(p.pixel(3, 0), half_unlit);
    EXPECT_EQ(p.pixel(3, 1), quarter_unlit);
}

// p = 3.5 with gap 0.25: the gap becomes one whole pixel; cells of 4 and 3 pixels alternate
// (boundaries 0, 4, 7, 11, 14) with lit parts of 3 and 2.
TEST(LcdDraw, FractionalPitchCells) {
    LcdBitmap b(4, 1);
    for (int x = 0; x < 4; ++x)
        b.set(x, 0, 1);
    const LcdStyle st = style(3.5f, 0.25f);
    Pixmap p(14, 4);
    b.draw(p.view(), {0, 0, 14, 4}, Transform{}, st);
    EXPECT_EQ(picture(p, st), "###.##.###.##.\n"
                              "###.##.###.##.\n"
                              "###.##.###.##.\n"
                              "..............\n");
    const LcdGeometry g = LcdGeometry::of(4, 1, {0, 0, 14, 4}, st, 1.0f, 0, 0);
    EXPECT_EQ((std::vector<std::int64_t>{g.cell_start(0), g.cell_start(1), g.cell_start(2), g.cell_start(3),
                                         g.cell_start(4)}),
              (std::vector<std::int64_t>{0, 4, 7, 11, 14}));
    EXPECT_EQ(
        (std::vector<std::int64_t>{g.cell_of(3), g.cell_of(4), g.cell_of(6), g.cell_of(7), g.cell_of(-1)}),
        (std::vector<std::int64_t>{0, 1, 1, 2, -1}));
}

// A grid smaller than its rect is centred, with background all round; a 0 x 0 grid is all
// background; what lies beyond the pixmap is clipped and the rest still lines up.
TEST(LcdDraw, CentringMarginsAndClipping) {
    const LcdStyle st = style(2.0f, 0.0f);
    LcdBitmap b(2, 2);
    b.set(1, 1, 1);
    Pixmap p(8, 7);
    b.draw(p.view(), {0, 0, 8, 7}, Transform{}, st);  // grid 4 x 4 at offset (2, 1)
    EXPECT_EQ(picture(p, st), "........\n"
                              "..uuuu..\n"
                              "..uuuu..\n"
                              "..uu##..\n"
                              "..uu##..\n"
                              "........\n"
                              "........\n");
    EXPECT_EQ(b.dot_at({0, 0, 8, 7}, st, 1.0f, 4.0f, 3.9f), (std::pair<std::int32_t, std::int32_t>{1, 1}));
    EXPECT_EQ(b.dot_at({0, 0, 8, 7}, st, 1.0f, 0.0f, 0.0f), (std::pair<std::int32_t, std::int32_t>{-1, -1}));

    Pixmap clipped(5, 7);  // the same drawing shifted 3 pixels left by the transform
    b.draw(clipped.view(), {0, 0, 8, 7}, Transform::scale_translate(1, -3, 0), st);
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(clipped.pixel(x, y), p.pixel(x + 3, y)) << x << "," << y;

    LcdBitmap empty(0, 0);
    Pixmap e(3, 2);
    empty.draw(e.view(), {0, 0, 3, 2}, Transform{}, st);
    EXPECT_EQ(picture(e, st), "...\n...\n");
}

TEST(LcdDraw, GlowAndSheen) {
    LcdBitmap b(3, 1);
    b.set(0, 0, 1);
    b.set(2, 0, 2);
    const LcdRgb unlit{100, 50, 0}, lit{0, 0, 255};
    EXPECT_EQ(b.dot_colour(1, 0, unlit, lit, 0), unlit);
    EXPECT_EQ(b.dot_colour(1, 0, unlit, lit, 64), (LcdRgb{25, 12, 191}));  // m = 64 * 3 = 192
    EXPECT_EQ(b.dot_colour(1, 0, unlit, lit, 128), lit);                   // m limited to 256
    EXPECT_EQ(b.dot_colour(0, 0, unlit, lit, 128), lit);

    // Sheen 0.5 over a 4-pixel-high display: fade 2, row weights 128, 64, 0, 0. At pitch 4 the
    // gap is one whole pixel, so the last row and column show background.
    LcdBitmap dark(1, 1);
    const LcdStyle st = style(4.0f, 0.0f, 0.0f, 0.5f);
    Pixmap p(4, 4);
    dark.draw(p.view(), {0, 0, 4, 4}, Transform{}, st);
    EXPECT_EQ(p.pixel(0, 0), (Pixel{(100 * 128 + 255 * 128) >> 8, (50 * 128 + 255 * 128) >> 8, 127, 255}));
    EXPECT_EQ(p.pixel(2, 1), (Pixel{(100 * 192 + 255 * 64) >> 8, (50 * 192 + 255 * 64) >> 8, 63, 255}));
    EXPECT_EQ(p.pixel(3, 1), (Pixel{(200 * 192 + 255 * 64) >> 8, (100 * 192 + 255 * 64) >> 8, 63, 255}));
    EXPECT_EQ(p.pixel(2, 2), (Pixel{100, 50, 0, 255}));
}

TEST(LcdGeometry, PitchFollowsStyleFitAndScale) {
    LcdBitmap b(164, 54);
    const LcdStyle st = style(2.0f, 0.25f);
    const Rect r{468, 84, 328, 108};
    struct Case {
        float scale;
        float pitch;
    } cases[] = {{1.0f, 2.0f}, {1.5f, 2.0f}, {2.0f, 2.0f}, {0.75f, 2.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(b.pitch_at(r, st, c.scale), c.pitch) << c.scale;
    EXPECT_FLOAT_EQ(b.pitch_at({0, 0, 246, 100}, st, 1.0f), 1.5f);  // limited by the fit
    EXPECT_FLOAT_EQ(b.pitch_at({0, 0, 10, 10}, st, 1.0f), 1.0f);    // never below one device pixel
    // The grid fills the rect exactly: its top-left pixel is dot (0, 0), the last one the last dot.
    EXPECT_EQ(b.dot_at(r, st, 1.25f, 468.0f, 84.0f), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    EXPECT_EQ(b.dot_at(r, st, 1.0f, 795.9f, 191.9f), (std::pair<std::int32_t, std::int32_t>{163, 53}));
    EXPECT_EQ(b.dot_at(r, st, 2.0f, 470.0f, 86.0f), (std::pair<std::int32_t, std::int32_t>{1, 1}));
}
