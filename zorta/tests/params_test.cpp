/*
 * Checks the instrument's parameter table, which the rest of the program addresses by position.
 * One pass over the whole table tests the rules all rows share and counts the kinds, and a second
 * compares chosen rows field by field with literal values. The default patch is then read through
 * the index helpers, which tests those helpers along with the defaults, and a last pass turns
 * values into text and back. The tests only read the table and share nothing else, so they can run
 * in any order.
 */
#include "zorta/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

using tessaplate_model::CurveTag;
using tessaplate_model::ParamIds;
using tessaplate_model::ParamSpec;
using tessaplate_model::SpecKindTag;
using zorta::PARAMS;

TEST(Params, TableStructure) {
    // The later checks index the table with plain numbers, so a wrong size ends the test at once.
    ASSERT_EQ(PARAMS.size(), 335u);
    auto ids = ParamIds::make(PARAMS);
    // ids.ids is used in the loop below, so a failed build has to stop here and print its reason.
    ASSERT_TRUE(ids) << ids.error;

    int stepped = 0, toggles = 0, continuous = 0, skews = 0;
    std::set<std::string_view> names;
    for (std::uint32_t i = 0; i < PARAMS.size(); ++i) {
        const ParamSpec& s = PARAMS[i];
        SCOPED_TRACE(std::to_string(i) + " " + std::string(s.name));
        // A parameter's id equals its position, so a row inserted in the middle would shift the
        // ids of all rows after it.
        EXPECT_EQ(s.id, i);
        EXPECT_EQ(ids.ids->index(s.id), i);
        // insert() reports false in `second` when the name is already in the set.
        EXPECT_TRUE(names.insert(s.name).second) << "duplicate name";
        EXPECT_FALSE(s.display.has_value());
        // clamp() must leave the default untouched; one outside the range, or a fraction on a
        // stepped parameter, would come back changed.
        EXPECT_EQ(s.clamp(s.default_value), s.default_value) << "default out of range or not whole";
        // Automation covers rows 0 to 208 and 331 to 334. The 122 rows between, 209 to 330, hold
        // matrix settings and per-operator curves, among others.
        EXPECT_EQ(s.automatable, i <= 208 || i >= 331);
        switch (s.kind.tag) {
        case SpecKindTag::Stepped:
            ++stepped;
            EXPECT_EQ(s.min, 0.0f);
            // A stepped value is used as an index into its labels, so it starts at 0 and needs one
            // label more than its maximum: Algorithm runs from 0 to 31 and has 32.
            EXPECT_EQ(s.kind.labels.size(), static_cast<std::size_t>(s.max) + 1);
            EXPECT_EQ(s.decimals, 0);
            break;
        case SpecKindTag::Toggle:
            ++toggles;
            EXPECT_EQ(s.min, 0.0f);
            EXPECT_EQ(s.max, 1.0f);
            EXPECT_TRUE(s.kind.labels.empty()) << "toggles use Off/On";
            break;
        case SpecKindTag::Continuous:
            ++continuous;
            break;
        }
        EXPECT_NE(s.curve.tag, CurveTag::SignedSkew);
        if (s.curve.tag == CurveTag::Skew) {
            ++skews;
            // A skew's middle value must lie in the lower half of the range, which gives low
            // values more of the travel. Filter Cutoff has 1000, above its minimum of 16.3516 and
            // below 20000 / 2.
            EXPECT_LT(s.curve.mid, s.max / 2);
            EXPECT_GT(s.curve.mid, s.min);
        }
    }
    // The three kinds add up to the 335 rows. Changing a parameter's kind moves two of these
    // counts.
    EXPECT_EQ(stepped, 230);
    EXPECT_EQ(toggles, 28);
    EXPECT_EQ(continuous, 77);
    EXPECT_EQ(skews, 25);
}

TEST(Params, RecordsAsTranscribed) {
    // The members follow the order of the initialisers below, which are positional. `mid` is 0
    // where the curve has none, and empty labels mark rows whose labels are not compared.
    struct Case {
        std::uint32_t index;
        std::string_view name;
        SpecKindTag kind;
        CurveTag curve;
        float mid, min, max, def;
        std::string_view unit;
        int decimals;
        bool automatable;
        std::string_view first_label, last_label;
    } cases[] = {
        {0, "Op 1 Num", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 31, 0, "", 0, true, "1", "32"},
        {2, "Op 1 Fixed Hz", SpecKindTag::Continuous, CurveTag::Skew, 100, 1, 9772, 440, "Hz", 1, true, "",
         ""},
        {27, "Op 2 Level", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 99, 17, "", 0, true, "0", "99"},
        {26, "Op 2 Detune", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 200, 100, "", 0, true, "-100 ct",
         "100 ct"},
        {25, "Op 2 Fine", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 200, 100, "", 0, true, "-100", "100"},
        {132, "Algorithm", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 31, 4, "", 0, true, "1", "32"},
        {143, "PEG L1", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 198, 99, "", 0, true, "-99", "99"},
        {180, "Reverb Decay", SpecKindTag::Continuous, CurveTag::Skew, 2, 0.1f, 20, 2.4f, "s", 3, true, "",
         ""},
        {186, "Filter Cutoff", SpecKindTag::Continuous, CurveTag::Skew, 1000, 16.3516f, 20000, 20000, "Hz", 1,
         true, "", ""},
        {198, "Phaser FB", SpecKindTag::Continuous, CurveTag::Bipolar, 0, -0.9f, 0.9f, 0.3f, "", 2, true, "",
         ""},
        {200, "Phaser Stereo", SpecKindTag::Continuous, CurveTag::Linear, 0, 0, 180, 180, "°", 0, true, "",
         ""},
        {209, "Mtx 1 On", SpecKindTag::Toggle, CurveTag::Linear, 0, 0, 1, 1, "", 0, false, "Off", "On"},
        {211, "Mtx 1 Dest", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 51, 19, "", 0, false, "—",
         "Mod Env Rate"},
        {213, "Mtx 1 Scale By", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 11, 0, "", 0, false, "—",
         "Voice Rand"},
        {304, "Mtx 16 Scale Curve", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 11, 0, "", 0, false, "Lin",
         "Unipolar Log"},
        {308, "Mtx 12 Depth", SpecKindTag::Continuous, CurveTag::Bipolar, 0, -1, 1, 0, "", 2, false, "", ""},
        {314, "Op 1 KS Right Curve", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 3, 2, "", 0, false, "-Lin",
         "+Exp"},
        {330, "Op 6 EG Curve", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 1, 0, "", 0, false, "Exp",
         "Lin"},
        {331, "Quality", SpecKindTag::Stepped, CurveTag::Linear, 0, 0, 1, 0, "", 0, true, "Standard", "High"},
        {332, "Mod Env Delay", SpecKindTag::Continuous, CurveTag::Skew, 100, 0, 4000, 0, "ms", 1, true, "",
         ""},
        {334, "Delay Colour", SpecKindTag::Continuous, CurveTag::Bipolar, 0, -1, 1, 0, "", 2, true, "", ""},
    };
    for (const auto& c : cases) {
        const ParamSpec& s = PARAMS[c.index];
        // The trace names the row, because a failure in the loop would otherwise show only the
        // differing values.
        SCOPED_TRACE(c.index);
        EXPECT_EQ(s.name, c.name);
        EXPECT_EQ(s.kind.tag, c.kind);
        EXPECT_EQ(s.curve.tag, c.curve);
        // Only a skew curve has a middle value to compare; for the others the 0 in the case is
        // just a filler.
        if (c.curve == CurveTag::Skew) {
            EXPECT_EQ(s.curve.mid, c.mid);
        }
        EXPECT_EQ(s.min, c.min);
        EXPECT_EQ(s.max, c.max);
        EXPECT_EQ(s.default_value, c.def);
        EXPECT_EQ(s.unit, c.unit);
        EXPECT_EQ(s.decimals, c.decimals);
        EXPECT_EQ(s.automatable, c.automatable);
        // value_labels() is used instead of the raw labels because a toggle's own list is empty,
        // yet "Off" and "On" are expected for it.
        auto labels = s.kind.value_labels();
        if (!c.first_label.empty()) {
            // front() and back() need a non-empty list, so an empty one has to stop the test
            // first.
            ASSERT_FALSE(labels.empty());
            EXPECT_EQ(labels.front(), c.first_label);
            EXPECT_EQ(labels.back(), c.last_label);
        }
    }
    // The centre step is half the maximum: 100 for a range of 0 to 200, and 99 for 0 to 198. An
    // operator takes 22 rows, so Fine is row 3 for operator 1 and row 25 for operator 2.
    EXPECT_EQ(PARAMS[3].kind.labels[100], "0");     // Fine's centre step
    EXPECT_EQ(PARAMS[4].kind.labels[100], "0 ct");  // Detune's centre step
    EXPECT_EQ(PARAMS[146].kind.labels[99], "0");    // PEG level centre
}

TEST(Params, DefaultPatch) {
    using zorta::MatrixField;
    using zorta::OpField;
    EXPECT_EQ(PARAMS[zorta::ALGORITHM].default_value, 4.0f);                   // algorithm 5
    EXPECT_EQ(PARAMS[zorta::op_param(2, OpField::Num)].default_value, 13.0f);  // ratio numerator 14
    // Detune is stored 100 above its shown value: 102 is 2 ct and 95 is -5 ct. Both arrays start
    // at operator 1.
    const float detune[] = {102, 100, 100, 100, 95, 105};
    const float level[] = {99, 17, 99, 64, 99, 42};
    // Operators are numbered from 1 in op_param() and from 0 in the arrays, hence op - 1.
    for (std::uint32_t op = 1; op <= 6; ++op) {
        EXPECT_EQ(PARAMS[zorta::op_param(op, OpField::Detune)].default_value, detune[op - 1]) << op;
        EXPECT_EQ(PARAMS[zorta::op_param(op, OpField::Level)].default_value, level[op - 1]) << op;
    }

    // The filled slots are given by label instead of step number, so reordering a label list
    // without adjusting the defaults shows up here.
    struct Slot {
        std::string_view source, dest, curve;
        float depth;
    } slots[] = {
        {"LFO 2", "Global Pitch", "Lin", 0},    {"Voice Rand", "LFO 2 Phase", "Lin", 1},
        {"Velocity", "Op 2 Level", "Exp", 0},   {"Mod Wheel", "LFO 1 Rate", "Lin", 0.6f},
        {"Voice Spread", "Op 1 Pan", "Lin", 1}, {"Voice Spread", "Op 3 Pan", "Lin", 1},
    };
    // Formats a row's default the way a user would read it, turning a stored step into its label.
    auto label_of = [](std::uint32_t index) {
        const ParamSpec& s = PARAMS[index];
        return s.format(s.default_value);
    };
    for (std::uint32_t slot = 1; slot <= 16; ++slot) {
        SCOPED_TRACE(slot);
        // Only the first six slots are filled. `set` also guards the array, since slots[slot - 1]
        // is evaluated only when it is true.
        const bool set = slot <= 6;
        EXPECT_EQ(label_of(zorta::matrix_param(slot, MatrixField::On)), set ? "On" : "Off");
        EXPECT_EQ(label_of(zorta::matrix_param(slot, MatrixField::Source)),
                  set ? slots[slot - 1].source : "—");
        EXPECT_EQ(label_of(zorta::matrix_param(slot, MatrixField::Dest)), set ? slots[slot - 1].dest : "—");
        EXPECT_EQ(label_of(zorta::matrix_param(slot, MatrixField::Curve)),
                  set ? slots[slot - 1].curve : "Lin");
        // No slot uses a second source by default, not even the filled ones.
        EXPECT_EQ(label_of(zorta::matrix_param(slot, MatrixField::ScaleBy)), "—");
        EXPECT_EQ(label_of(zorta::matrix_param(slot, MatrixField::ScaleCurve)), "Lin");
        EXPECT_EQ(PARAMS[zorta::matrix_depth(slot)].default_value, set ? slots[slot - 1].depth : 0.0f);
        // The name proves that matrix_depth() finds the right slot. The depths are not one
        // unbroken run: slot 12 is row 308, which would put slot 8 at 304, a row that belongs to
        // slot 16's Scale Curve.
        EXPECT_EQ(PARAMS[zorta::matrix_depth(slot)].name, "Mtx " + std::to_string(slot) + " Depth");
    }
}

// Typing back the text a parameter shows must give the same value, as closely as its decimals
// allow.
TEST(Params, EveryValueTextReadsBack) {
    for (const ParamSpec& s : PARAMS) {
        SCOPED_TRACE(std::string(s.name));
        if (s.kind.is_discrete()) {
            // Steps are small whole numbers, which a float holds exactly, so the loop reaches the
            // maximum and the result can be compared for equality. A text that fails to parse
            // compares unequal too.
            for (float v = s.min; v <= s.max; v += 1.0f)
                EXPECT_EQ(s.parse(s.format(v)), v);
            continue;
        }
        // Rounding to the shown decimals moves a value by at most half the last digit: 0.05 for
        // one decimal, 0.5 for none.
        const float half_digit = 0.5f * std::pow(10.0f, -static_cast<float>(s.decimals));
        for (int i = 0; i <= 16; ++i) {
            // The 17 positions are evenly spaced over the normalized range and include both ends;
            // the parameter's curve decides which values they give.
            const float v = s.denormalize(static_cast<float>(i) / 16.0f);
            auto back = s.parse(s.format(v));
            // `back` is dereferenced next, so a text that can't be read ends the test here.
            ASSERT_TRUE(back.has_value()) << s.format(v);
            // The added terms allow for float rounding, which grows with the value: at 20000 Hz
            // the relative part is 0.02 on top of the 0.05.
            EXPECT_NEAR(*back, v, half_digit * 1.0001f + std::fabs(v) * 1e-6f) << s.format(v);
        }
    }
}
