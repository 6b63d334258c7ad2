#include "tessaplate-text/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

namespace tessaplate_text {
namespace {

using tessaplate_core::Pixel;
using tessaplate_core::Pixmap;
using tessaplate_core::Transform;

const Face& jost() {
    static const Face face(jost_medium(), 0);
    return face;
}

constexpr Colour kWhite{1, 1, 1, 1};

int painted(const Pixmap& p) {
    int n = 0;
    for (std::uint32_t y = 0; y < p.height(); ++y)
        for (std::uint32_t x = 0; x < p.width(); ++x)
            n += p.pixel(x, y).a != 0;
    return n;
}

TEST(Face, ParsesTheEmbeddedFontWithLineMetrics) {
    EXPECT_GT(jost_medium().size(), 10000u);
    const LineMetrics m11 = jost().line_metrics(11), m22 = jost().line_metrics(22);
    EXPECT_GT(m11.ascent, 7.0f);
    EXPECT_LT(m11.descent, -1.0f);
    EXPECT_FLOAT_EQ(m22.ascent, 2 * m11.ascent);
    EXPECT_FLOAT_EQ(m22.descent, 2 * m11.descent);
}

TEST(FaceDeathTest, BytesThatDoNotParseStopTheProgram) {
    static const unsigned char junk[] = "not a font at all, only words";
    EXPECT_DEATH(Face(std::span<const unsigned char>(junk, sizeof junk), 7), "embedded font 7 won't parse: ");
    EXPECT_DEATH(Face(std::span<const unsigned char>(), 3), "embedded font 3 won't parse: ");
}

TEST(Text, KerningPairsComeFromTheFontsPositioning) {
    const Face& face = jost();
    Text text;
    EXPECT_LT(face.kerning_units('A', 'V'), 0);
    EXPECT_LT(face.kerning_units('T', 'o'), 0);
    EXPECT_EQ(face.kerning_units('l', 'l'), 0);
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        const float a = text.width(face, "A", 11, scale), v = text.width(face, "V", 11, scale);
        const float av = text.width(face, "AV", 11, scale);
        EXPECT_LT(av, a + v - 0.3f) << "scale " << scale;
        EXPECT_FLOAT_EQ(av, a + v + face.kerning('A', 'V', 11 * scale) / scale) << "scale " << scale;
    }
    // Drawing moves the pen exactly as measuring does.
    Pixmap p(80, 20);
    EXPECT_FLOAT_EQ(text.draw(p.view(), "AVAToWAY", {face, kWhite, 11}, Transform{}, 3, 14),
                    3 + text.width(face, "AVAToWAY", 11, 1));
}

TEST(Text, GlyphsAreKeptPerQuarterPixel) {
    struct Case {
        float size;
        std::uint32_t quarter;
    };
    const Case cases[] = {
        {12.0f, 48},        {12.1f, 48},        {12.2f, 49},
        {12.125f, 49},      {12.124f, 48},      {0.1f, 0},
        {-3.0f, 0},         {std::nanf(""), 0}, {std::numeric_limits<float>::infinity(), 4294967295u},
        {2e9f, 4294967295u}};
    for (const Case& c : cases)
        EXPECT_EQ(quarter_size(c.size), c.quarter) << c.size;

    Text text;
    const Glyph& a12 = text.glyph(jost(), 'a', 12.0f);
    EXPECT_EQ(&text.glyph(jost(), 'a', 12.1f), &a12);
    EXPECT_EQ(text.cached(), 1u);
    EXPECT_NE(&text.glyph(jost(), 'a', 12.2f), &a12);
    EXPECT_EQ(text.cached(), 2u);
    // Another face never shares a glyph, even over the same font.
    const Face other(jost_medium(), 1);
    EXPECT_NE(&text.glyph(other, 'a', 12.0f), &a12);
    EXPECT_EQ(text.cached(), 3u);
    // At size 0 there is nothing to draw and nothing to advance.
    EXPECT_EQ(text.glyph(jost(), 'a', 0.0f).advance, 0.0f);
    EXPECT_TRUE(text.glyph(jost(), 'a', 0.0f).coverage.empty());
}

TEST(Text, WidthsScaleWithZoom) {
    Text text;
    const std::string s = "Save preset as… WAVE Tonal";
    const float w1 = text.width(jost(), s, 11, 1);
    EXPECT_GT(w1, 100.0f);
    for (float scale : {1.5f, 2.0f, 3.0f, 1.3f}) {
        // Glyphs come at the nearest quarter pixel (14.25 for 14.3 at zoom 1.3): advances follow
        // that size while kerning follows the exact one, so widths agree up to that share of the
        // advances (a little more than the width, the kerning being negative).
        const float quantised = quarter_size(11 * scale) / 4.0f;
        const float slack = 1.1f * w1 * std::abs(quantised - 11 * scale) / (11 * scale) + 1e-3f;
        EXPECT_NEAR(text.width(jost(), s, 11, scale), w1, slack) << scale;
        // The end x of a draw is the measured width at that scale, in logical pixels.
        Pixmap p(static_cast<std::uint32_t>(std::ceil(w1 * scale)) + 40, 40);
        const float end =
            text.draw(p.view(), s, {jost(), kWhite, 11}, Transform::scale_translate(scale, -7, 2), 4, 12);
        EXPECT_NEAR(end, 4 + text.width(jost(), s, 11, scale), 1e-3f) << scale;
    }
    EXPECT_EQ(text.width(jost(), "", 11, 1), 0.0f);
    EXPECT_EQ(text.width(jost(), "A", 11, 0), 0.0f);
}

TEST(Text, MissingCharactersDrawGlyphZero) {
    const Face& face = jost();
    Text text;
    const char32_t missing = 0xE000;  // private use: not in the font
    ASSERT_EQ(face.glyph_index(missing), 0u);
    const RasterGlyph zero = face.rasterize(0, 20);
    const Glyph& g = text.glyph(face, missing, 20);
    EXPECT_EQ(g.coverage, zero.coverage);
    EXPECT_EQ(g.advance, zero.advance);
    // This font's missing-glyph shape is an empty box half an em wide, wider than a space.
    EXPECT_FLOAT_EQ(zero.advance, 10.0f);
    EXPECT_GT(zero.advance, text.glyph(face, ' ', 20).advance);

    // It takes its room between drawn neighbours and paints nothing itself.
    Pixmap with(80, 30), without(80, 30);
    const float end = text.draw(with.view(), "x\xEE\x80\x80y", {face, kWhite, 20}, Transform{}, 5, 22);
    const float x_end = text.draw(without.view(), "x", {face, kWhite, 20}, Transform{}, 5, 22);
    text.draw(without.view(), "y", {face, kWhite, 20}, Transform{}, x_end + zero.advance, 22);
    EXPECT_FLOAT_EQ(end, x_end + zero.advance + text.width(face, "y", 20, 1));
    EXPECT_GT(painted(with), 20);
    EXPECT_EQ(with.bytes(), without.bytes());
}

TEST(Text, MalformedUtf8CountsAsReplacementCharacters) {
    Text text;
    const float one = text.width(jost(), "\xEF\xBF\xBD", 11, 1);  // U+FFFD
    struct Case {
        const char* bytes;
        int chars;
    };
    const Case cases[] = {
        {"\xFF", 1}, {"\x80\x80", 2}, {"\xC0\xAF", 2}, {"\xED\xA0\x80", 3}, {"\xE2\x82", 2}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(text.width(jost(), c.bytes, 11, 1), c.chars * one) << c.bytes;
}

// White over transparent pixels leaves exactly the glyph's coverage, at the glyph's place.
TEST(Text, OpaqueWhiteOverNothingIsTheCoverage) {
    Text text;
    Pixmap p(40, 40);
    const float pen = 6.3f, base = 27.0f;
    text.draw(p.view(), "g", {jost(), kWhite, 24}, Transform{}, pen, base);
    const Glyph& g = text.glyph(jost(), 'g', 24);
    const int gx = static_cast<int>(std::round(pen)) + g.xmin;
    const int gy = static_cast<int>(base) - g.ymin - static_cast<int>(g.height);
    int partial = 0;
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const int bx = static_cast<int>(x) - gx, by = static_cast<int>(y) - gy;
            const bool inside =
                bx >= 0 && by >= 0 && bx < static_cast<int>(g.width) && by < static_cast<int>(g.height);
            const std::uint8_t u = inside ? g.coverage[by * g.width + bx] : 0;
            partial += u > 0 && u < 255;
            ASSERT_EQ(p.pixel(x, y), (Pixel{u, u, u, u})) << x << "," << y;
        }
    }
    EXPECT_GT(partial, 10);
}

// Drawn into a pixmap whose origin lies k whole pixels into the frame (the translation -k), text
// must come out as the same pixels of a whole-frame draw, also where its pen or baseline falls on a
// half pixel left of or above that origin, and after many fractional advances far from the origin.
TEST(Text, AWholePixelShiftMovesTheSamePixels) {
    struct Case {
        float scale, x, baseline;
        std::int32_t kx, ky;
        const char* text;
    } cases[] = {
        {1.5f, 3.0f, 13.0f, 5, 0, "Wave"},  // pen 4.5: -0.5 after the shift
        {1.5f, 8.0f, 9.0f, 0, 14, "Sync"},  // baseline 13.5: -0.5 after the shift
        {1.25f, 2.0f, 20.0f, 40, 2, "Fumbling Staircase of Tones Kept Far Apart"},
        {1.25f, 774.1f, 20.0f, 960, 0, "Fumbling Staircase"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Text text;
        const TextStyle style{jost(), kWhite, 13};
        Pixmap whole(1200, 40);
        const float end = text.draw(whole.view(), c.text, style, Transform::scale_translate(c.scale, 0, 0),
                                    c.x, c.baseline);
        Pixmap part(whole.width() - static_cast<std::uint32_t>(c.kx),
                    whole.height() - static_cast<std::uint32_t>(c.ky));
        const float part_end = text.draw(part.view(), c.text, style,
                                         Transform::scale_translate(c.scale, -c.kx, -c.ky), c.x, c.baseline);
        EXPECT_EQ(part_end, end);
        int differing = 0;
        for (std::uint32_t y = 0; y < part.height(); ++y)
            for (std::uint32_t x = 0; x < part.width(); ++x)
                differing += part.pixel(x, y) != whole.pixel(x + static_cast<std::uint32_t>(c.kx),
                                                             y + static_cast<std::uint32_t>(c.ky));
        EXPECT_EQ(differing, 0);
        EXPECT_GT(painted(part), 0);
    }
}

TEST(Text, BlendOfFullCoverageIsExact) {
    const Pixel old{40, 80, 120, 255};
    struct Case {
        Colour colour;
        Pixel expected;
    };
    const Case cases[] = {
        // An opaque colour replaces the pixel.
        {{0.2f, 0.6f, 1.0f, 1.0f}, {51, 153, 255, 255}},
        // Half alpha keeps half of the old pixel: premultiplied (128, 64, 0, 128) over it.
        {{1.0f, 0.5f, 0.0f, 0.5f}, {148, 104, 60, 255}},
        // Out-of-range and non-finite parts are limited before they become bytes.
        {{2.0f, -1.0f, std::nanf(""), 1.0f}, {255, 0, 0, 255}},
        {{std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.5f}, {20, 40, 60, 255}},
    };
    Text text;
    for (const Case& c : cases) {
        Pixmap p(40, 40);
        for (std::uint32_t y = 0; y < 40; ++y)
            for (std::uint32_t x = 0; x < 40; ++x)
                p.set_pixel(x, y, old);
        // A heavy stroke has fully covered pixels in its middle.
        text.draw(p.view(), "I", {jost(), c.colour, 32}, Transform{}, 10, 34);
        const Glyph& g = text.glyph(jost(), 'I', 32);
        const int gx = 10 + g.xmin, gy = 34 - g.ymin - static_cast<int>(g.height);
        int full = 0;
        for (std::uint32_t by = 0; by < g.height; ++by) {
            for (std::uint32_t bx = 0; bx < g.width; ++bx) {
                if (g.coverage[by * g.width + bx] != 255)
                    continue;
                ++full;
                ASSERT_EQ(p.pixel(gx + bx, gy + by), c.expected);
            }
        }
        EXPECT_GT(full, 20);
        EXPECT_EQ(p.pixel(0, 0), old);
    }
}

TEST(Text, ClipKeepsDrawingInsideAndMeasuresTheRest) {
    Text text;
    const std::string s = "Tonal AVA";
    const TextStyle style{jost(), kWhite, 11};
    // At zoom 2 with a scratch-buffer offset, as the compositor draws damage rects.
    const Transform t = Transform::scale_translate(2, -10, -6);
    Pixmap full(200, 60);
    const float end = text.draw(full.view(), s, style, t, 8, 20);

    struct Case {
        Clip clip;
        bool draws;
    };
    const Case cases[] = {
        {{10, 12, 40, 18}, true},   // a box through the middle of the line
        {{0, 0, 100, 20}, true},    // the whole line
        {{0, 35, 100, 60}, false},  // wholly below the band
        {{0, -20, 100, 5}, false},  // wholly above it
        {{60, 0, 20, 30}, false},   // empty: right edge left of the left one
    };
    for (const Case& c : cases) {
        Pixmap p(200, 60);
        EXPECT_FLOAT_EQ(text.draw_clipped(p.view(), s, style, t, 8, 20, c.clip), end);
        const long l = std::lround(c.clip.left * 2 - 10), r = std::lround(c.clip.right * 2 - 10);
        const long top = std::lround(c.clip.top * 2 - 6), bottom = std::lround(c.clip.bottom * 2 - 6);
        int inside = 0;
        for (std::uint32_t y = 0; y < p.height(); ++y) {
            for (std::uint32_t x = 0; x < p.width(); ++x) {
                const bool in = c.draws && long(x) >= l && long(x) < r && long(y) >= top && long(y) < bottom;
                ASSERT_EQ(p.pixel(x, y), in ? full.pixel(x, y) : Pixel{}) << x << "," << y;
                inside += in && full.pixel(x, y).a != 0;
            }
        }
        if (c.draws) {
            EXPECT_GT(inside, 10);
        }
    }
}

}  // namespace
}  // namespace tessaplate_text
