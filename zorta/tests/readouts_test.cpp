// The live readouts' texts, the gain-reduction bar's fall and the scope's trace.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "editor_fixture.hpp"
#include "zorta/params.hpp"
#include "zorta/readouts.hpp"

namespace {

using zorta::op_param;
using zorta::OpField;
using zorta::live::ReadoutTexts;

TEST(Readouts, OperatorTexts) {
    zorta_test::Editor ed;
    const auto values = [&] { return ed.model().values(); };
    EXPECT_EQ(zorta::live::op_readout(values(), 2), (ReadoutTexts{"14/1 +0.00", "+0c"}));
    EXPECT_EQ(zorta::live::op_readout(values(), 1), (ReadoutTexts{"1/1 +0.00", "+2c"}));
    EXPECT_EQ(zorta::live::op_readout(values(), 5).right, "-5c");
    ed.set(op_param(3, OpField::Fine), 0);
    ed.set(op_param(3, OpField::Denom), 7);
    EXPECT_EQ(zorta::live::op_readout(values(), 3).left, "1/8 -1.00");
    ed.set(op_param(3, OpField::RatioMode), 1);
    EXPECT_EQ(zorta::live::op_readout(values(), 3), (ReadoutTexts{"FIXED 440.00 Hz", ""}));
}

TEST(Readouts, OperatorTextsAtTheEndsOfTheirRanges) {
    struct Case {
        std::vector<std::pair<OpField, float>> set;
        ReadoutTexts texts;
    };
    const Case cases[] = {
        {{{OpField::Num, 31}, {OpField::Denom, 0}, {OpField::Fine, 200}, {OpField::Detune, 200}},
         {"32/1 +1.00", "+100c"}},
        {{{OpField::Num, 0}, {OpField::Denom, 7}, {OpField::Fine, 0}, {OpField::Detune, 0}},
         {"1/8 -1.00", "-100c"}},
        {{{OpField::Fine, 99}, {OpField::Detune, 100}}, {"1/1 -0.01", "+0c"}},
        // Steps between whole numbers (a raw patch) read as the engine's integers: the
        // minimum added first, then rounded half away from zero.
        {{{OpField::Fine, 99.5f}, {OpField::Detune, 98.5f}}, {"1/1 -0.01", "-2c"}},
        {{{OpField::Fine, 100.5f}, {OpField::Num, 1.5f}}, {"3/1 +0.01", "+2c"}},
        {{{OpField::RatioMode, 0.5f}, {OpField::FixedHz, 1}}, {"FIXED 1.00 Hz", ""}},
        {{{OpField::RatioMode, 1}, {OpField::FixedHz, 9772}}, {"FIXED 9772.00 Hz", ""}},
        {{{OpField::RatioMode, 0.49f}}, {"1/1 +0.00", "+2c"}},
    };
    for (const Case& c : cases) {
        std::vector<float> values;
        for (const auto& spec : zorta::PARAMS)
            values.push_back(spec.default_value);
        for (auto [field, v] : c.set)
            values[op_param(1, field)] = v;
        EXPECT_EQ(zorta::live::op_readout(values, 1), c.texts) << c.texts.left;
    }
}

TEST(Readouts, GainReductionJumpsAndFalls) {
    zorta::live::GainReductionFall gr;
    EXPECT_FALSE(gr.update(0, 0.0f));  // nothing to show, nothing drawn
    EXPECT_TRUE(gr.update(10, -6.0f));
    EXPECT_EQ(gr.shown(), 6.0f);
    EXPECT_FALSE(gr.update(10, -6.0f));
    EXPECT_TRUE(gr.update(60, 0.0f));  // 50 ms at 60 dB/s
    EXPECT_NEAR(gr.shown(), 3.0f, 1e-5f);
    EXPECT_TRUE(gr.update(1000, 0.0f));
    EXPECT_EQ(gr.shown(), 0.0f);
    EXPECT_FALSE(gr.update(2000, 0.0f));
    EXPECT_TRUE(gr.update(1990, -1.0f));  // time going back does not fall
    EXPECT_EQ(gr.shown(), 1.0f);
}

TEST(Readouts, ASlowFallIsStillDrawn) {
    // Updates 0.5 ms apart fall 0.03 dB each, less than a redraw's worth: the bar must still be
    // redrawn once the fall adds up, and end at nothing.
    zorta::live::GainReductionFall gr;
    ASSERT_TRUE(gr.update(0, -3.0f));
    int redraws = 0;
    for (int i = 1; i <= 200; ++i)
        redraws += gr.update(0.5 * i, 0.0f) ? 1 : 0;
    EXPECT_EQ(gr.shown(), 0.0f);
    EXPECT_GE(redraws, 50);
}

TEST(Readouts, ScopeTrace) {
    std::vector<float> samples;
    samples.reserve(zorta::live::SCOPE_SAMPLES);
    const auto* storage = samples.data();
    std::vector<float> raw(zorta::live::SCOPE_RAW, 0.0f);
    // Silence has no rising crossing (0 is not above 0): a flat line on row 16.
    for (int row : zorta::live::scope_trace(raw, samples))
        EXPECT_EQ(row, 16);
    EXPECT_EQ(samples.size(), zorta::live::SCOPE_SAMPLES);
    EXPECT_EQ(samples.data(), storage);  // filled in place

    // A sine whose decimated samples cross upwards at sample 10: the trace starts there.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const double k = (static_cast<double>(i) - 2563.0) / 4.0;  // decimated index
        raw[i] = static_cast<float>(std::sin(2.0 * M_PI * (k - 9.5) / 64.0));
    }
    const auto rows = zorta::live::scope_trace(raw, samples);
    EXPECT_GT(samples[10], 0.0f);
    EXPECT_LE(samples[9], 0.0f);
    EXPECT_LE(rows[0], 16);
    EXPECT_LT(rows[3], rows[0]);  // rising: towards the top
    EXPECT_EQ(zorta::live::scope_row(1.25f), 0);
    EXPECT_EQ(zorta::live::scope_row(-5.0f), 31);
}

}  // namespace
