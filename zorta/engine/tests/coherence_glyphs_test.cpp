/*
 * Pins exact results of three sets of matrix functions: the verdict for a source and destination
 * pair, the drawn points of the twelve curves, and the curve and scale arithmetic. A glyph carries
 * its points as one string, which points_of cuts into pairs so that tests can count and index
 * them. The tests share no state and feed in literal numbers.
 */
#include "zorta-engine/coherence.hpp"
#include "zorta-engine/glyphs.hpp"
#include "zorta-engine/matrix_defs.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace zorta_engine;

TEST(Coherence, Verdicts) {
    // A zero on either side gives verdict 0. Otherwise the pair decides, not the source alone:
    // source 9 gives 0 toward 1, 1 toward 21 and 3 toward 28.
    struct Case {
        uint8_t src, dst, want;
    } cases[] = {{0, 5, 0},  {7, 0, 0},  {0, 0, 0},   {1, 20, 2}, {2, 21, 2}, {2, 20, 1},
                 {9, 28, 3}, {9, 21, 1}, {9, 1, 0},   {7, 25, 1}, {5, 2, 0},  {11, 27, 0},
                 {9, 25, 3}, {9, 26, 3}, {9, 29, 3},  {9, 42, 3}, {1, 21, 0}, {3, 21, 0},
                 {3, 20, 1}, {4, 51, 0}, {10, 51, 1}, {6, 26, 0}, {8, 43, 0}, {2, 24, 1}};
    for (auto c : cases)
        EXPECT_EQ(coherence(c.src, c.dst), c.want) << int(c.src) << "->" << int(c.dst);
}

namespace {
// Splits at whitespace, so each element is one "x,y" pair kept as text; comparing text pins the
// rounding to one decimal too.
std::vector<std::string> points_of(const CurveGlyph& g) {
    std::vector<std::string> out;
    std::istringstream in(g.points);
    std::string p;
    while (in >> p)
        out.push_back(p);
    return out;
}
}  // namespace

TEST(CurveGlyphs, KnownPoints) {
    auto lin = points_of(curve_glyph(0));
    ASSERT_EQ(lin.size(), 97u);
    // rfind from position 0 can match only at the start, which makes this a prefix test. Points
    // lie 100/96 apart: point 2 is x 2.083, y 97.917, written "2.1,97.9".
    EXPECT_EQ(curve_glyph(0).points.rfind("0.0,100.0 1.0,99.0 2.1,97.9 3.1,96.9", 0), 0u);
    EXPECT_EQ(lin[48], "50.0,50.0");
    EXPECT_EQ(lin[96], "100.0,0.0");

    CurveGlyph bip = curve_glyph(3);
    EXPECT_EQ(bip.points.rfind("50.0,100.0 50.5,99.0", 0), 0u);
    // Point 48 of 0 to 96 is halfway: 50 + 50 / 2 = 75.
    EXPECT_EQ(points_of(bip)[48], "75.0,50.0");
    EXPECT_EQ(bip.x0, 50.f);
    EXPECT_EQ(bip.width, 50.f);

    CurveGlyph abs_exp = curve_glyph(7);
    EXPECT_EQ(abs_exp.points.rfind("0.0,0.0 1.0,2.1", 0), 0u);
    EXPECT_EQ(points_of(abs_exp)[96], "100.0,0.0");

    CurveGlyph uni_exp = curve_glyph(10);
    EXPECT_EQ(points_of(uni_exp)[0], "0.0,50.0");
    // Halfway along, the line has risen by 50 * 0.5 * 0.5 = 12.5, and y counts downward: 50 - 12.5
    // = 37.5.
    EXPECT_EQ(points_of(uni_exp)[48], "50.0,37.5");

    EXPECT_EQ(curve_glyph(200).points, curve_glyph(0).points);  // unknown numbers draw as Lin
}

TEST(CurveGlyphs, AllTwelve) {
    auto all = curve_glyphs();
    ASSERT_EQ(all.size(), 12u);
    for (uint8_t c = 0; c < 12; ++c) {
        EXPECT_EQ(all[c].curve, c);
        EXPECT_EQ(points_of(all[c]).size(), 97u);
        EXPECT_EQ(all[c].x0, (c >= 3 && c <= 5) ? 50.f : 0.f);
        EXPECT_EQ(all[c].x0 + all[c].width, 100.f);
    }
}

TEST(MatrixCurves, CurveAndScaleFunctions) {
    using namespace zorta_engine::matrix;
    EXPECT_FLOAT_EQ(apply_curve(3, 0.5f), 0.f);  // Bipolar velocity 0.5
    EXPECT_FLOAT_EQ(apply_curve(3, 1.f), 1.f);
    // ((0 + 1) / 2) squared is 0.25.
    EXPECT_FLOAT_EQ(apply_curve(10, 0.f), 0.25f);    // Unipolar Exp
    EXPECT_FLOAT_EQ(apply_curve(2, -0.25f), -0.5f);  // Log
    EXPECT_FLOAT_EQ(apply_curve(1, -0.5f), -0.25f);  // Exp keeps the sign
    EXPECT_FLOAT_EQ(apply_curve(13, -0.7f), -0.7f);  // above 11: Lin
    // Scale By a unipolar source with Lin: the wheel position itself.
    EXPECT_FLOAT_EQ(scale_factor(scale_mode(Polarity::Plain, src::MOD_WHEEL), Shape::Lin, 0.3f), 0.3f);
    // Scale By LFO 1 with Lin: (LFO 1 + 1) / 2.
    EXPECT_FLOAT_EQ(scale_factor(scale_mode(Polarity::Plain, src::LFO1), Shape::Lin, 0.f), 0.5f);
    // Scale curve Bipolar: 0 at or below 0.5.
    EXPECT_FLOAT_EQ(scale_factor(scale_mode(Polarity::Bipolar, src::MOD_WHEEL), Shape::Lin, 0.5f), 0.f);
    // 2 * 0.2 - 1 is -0.6, which is held at 0.
    EXPECT_FLOAT_EQ(scale_factor(scale_mode(Polarity::Bipolar, src::MOD_WHEEL), Shape::Lin, 0.2f), 0.f);
    EXPECT_FLOAT_EQ(scale_factor(3, Shape::Exp, 0.75f), 0.25f);
    // The root of 0.25 without the sign, where apply_curve(2, -0.25) keeps it.
    EXPECT_FLOAT_EQ(scale_factor(2, Shape::Log, -0.25f), 0.5f);
}
