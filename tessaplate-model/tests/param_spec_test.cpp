/*
 * Checks ParamSpec, which converts a parameter between its plain value, a travel of 0 to 1 along a
 * curve, and display text, and ParamIds, which maps stable ids to table indices. Small builders
 * make the records, and most tests walk a table of inputs and expected results. The value tests
 * settle how range limits, rounding and non-finite input combine; the text tests then rely on
 * those rules, since parsed numbers are limited to the range as well. The last test covers how a
 * table of ids is sorted, searched and rejected.
 */
#include "tessaplate-model/param_spec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace tessaplate_model;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Owns the characters behind the label views below. The vector is filled once and never changed
// again, because growing it could move the strings and leave the views dangling.
const std::vector<std::string>& one_to_32_text() {
    static const std::vector<std::string> text = [] {
        std::vector<std::string> t;
        for (int i = 1; i <= 32; ++i)
            t.push_back(std::to_string(i));
        return t;
    }();
    return text;
}

const std::vector<std::string_view>& one_to_32() {
    static const std::vector<std::string_view> views(one_to_32_text().begin(), one_to_32_text().end());
    return views;
}

constexpr std::array<std::string_view, 2> ACCENTED{"É", "b"};

// The base for every record here: the toggle and stepped builders start from it and then replace
// the kind and the decimals.
ParamSpec continuous(float lo, float hi, float def, Curve curve = Curve::linear(), std::uint8_t decimals = 2,
                     std::string_view unit = "") {
    ParamSpec s;
    s.kind = SpecKind::continuous();
    s.curve = curve;
    s.name = "P";
    s.unit = unit;
    s.min = lo;
    s.max = hi;
    s.default_value = def;
    s.id = 0;
    s.decimals = decimals;
    return s;
}

ParamSpec toggle() {
    ParamSpec s = continuous(0, 1, 0);
    s.kind = SpecKind::toggle();
    s.decimals = 0;
    return s;
}

// Values are step indices, not labels: 0 shows as "1", the default 4 as "5", and 31 as "32". Many
// expectations below depend on this offset of one.
ParamSpec stepped_1_32() {
    ParamSpec s = continuous(0, 31, 4);
    s.kind = SpecKind::stepped(one_to_32());
    s.decimals = 0;
    return s;
}

// The argument to skew is the value found at half travel, here 100 on a range that reaches 9772.
const ParamSpec SKEW_HZ = continuous(1, 9772, 440, Curve::skew(100), 1, "Hz");
const ParamSpec SKEW_MS = continuous(0, 4000, 400, Curve::skew(100), 1, "ms");
// The negative minimum is deliberate: travel on this curve starts at 0, not at -10, so values
// below zero have no travel of their own.
const ParamSpec SKEW_NEG = continuous(-10, 100, 0, Curve::skew(20));
// The signed form mirrors around zero: half travel is 0, and the argument 10 sits at three
// quarters, with -10 at one quarter.
const ParamSpec SIGNED = continuous(-100, 100, 0, Curve::signed_skew(10));
const ParamSpec UNIT = continuous(0, 1, 0.25f);
const ParamSpec EMPTY_RANGE = continuous(5, 5, 5);

enum class Op { Clamp, Normalize, Denormalize };

struct ValueCase {
    const char* what;
    ParamSpec spec;
    Op op;
    float in;
    float expected;
};

float apply(const ValueCase& c) {
    switch (c.op) {
    case Op::Clamp:
        return c.spec.clamp(c.in);
    case Op::Normalize:
        return c.spec.normalize(c.in);
    case Op::Denormalize:
        return c.spec.denormalize(c.in);
    }
    // Reached only if op holds none of the listed values. NaN then makes the comparison in the
    // test fail, since it is not near anything.
    return NaN;
}

}  // namespace

TEST(ParamSpecValues, EdgeCases) {
    // Discrete results are rounded after the curve is applied: half travel over 0 to 31 is 15.5,
    // which becomes step 16. An empty range has no usable travel, so it normalises to 0 and any
    // travel gives its single value.
    const ValueCase cases[] = {
        {"travel below 0 is travel 0", UNIT, Op::Denormalize, -3, 0},
        {"travel above 1 is travel 1", UNIT, Op::Denormalize, 7, 1},
        {"skew 1..9772 half travel is mid", SKEW_HZ, Op::Denormalize, 0.5f, 100},
        {"skew 1..9772 travel 0", SKEW_HZ, Op::Denormalize, 0, 1},
        {"skew 1..9772 travel 1", SKEW_HZ, Op::Denormalize, 1, 9772},
        {"skew 1..9772 mid normalises to half", SKEW_HZ, Op::Normalize, 100, 0.5f},
        {"skew 0..4000 travel 0", SKEW_MS, Op::Denormalize, 0, 0},
        {"skew 0..4000 half travel is mid", SKEW_MS, Op::Denormalize, 0.5f, 100},
        {"skew 0..4000 travel 1", SKEW_MS, Op::Denormalize, 1, 4000},
        {"skew 0..4000 zero normalises to 0", SKEW_MS, Op::Normalize, 0, 0},
        {"skew form with negative min starts at 0", SKEW_NEG, Op::Denormalize, 0, 0},
        {"skew form with negative min reaches mid", SKEW_NEG, Op::Denormalize, 0.5f, 20},
        {"skew form below zero normalises to 0", SKEW_NEG, Op::Normalize, -5, 0},
        {"signed skew centre", SIGNED, Op::Denormalize, 0.5f, 0},
        {"signed skew mid at three quarters", SIGNED, Op::Denormalize, 0.75f, 10},
        {"signed skew mirrored", SIGNED, Op::Denormalize, 0.25f, -10},
        {"signed skew bottom", SIGNED, Op::Denormalize, 0, -100},
        {"signed skew top", SIGNED, Op::Denormalize, 1, 100},
        {"signed skew normalises mid", SIGNED, Op::Normalize, 10, 0.75f},
        {"signed skew normalises -mid", SIGNED, Op::Normalize, -10, 0.25f},
        {"toggle half rounds up", toggle(), Op::Clamp, 0.5f, 1},
        {"toggle just below half", toggle(), Op::Clamp, 0.4999f, 0},
        {"stepped rounds half away from zero", stepped_1_32(), Op::Clamp, 2.5f, 3},
        {"stepped travel is rounded", stepped_1_32(), Op::Denormalize, 0.5f, 16},
        {"continuous is not rounded", UNIT, Op::Clamp, 0.3f, 0.3f},
        {"empty range normalises to 0", EMPTY_RANGE, Op::Normalize, 7, 0},
        {"empty range denormalises to min", EMPTY_RANGE, Op::Denormalize, 0.8f, 5},
        // Non-finite inputs: NaN never comes out, it becomes the default.
        {"NaN clamps to the default", UNIT, Op::Clamp, NaN, 0.25f},
        {"NaN travel gives the default", SKEW_HZ, Op::Denormalize, NaN, 440},
        {"NaN normalises as the default", UNIT, Op::Normalize, NaN, 0.25f},
        {"+inf clamps to max", UNIT, Op::Clamp, INF, 1},
        {"-inf clamps to min", UNIT, Op::Clamp, -INF, 0},
        {"NaN on a stepped record is its default step", stepped_1_32(), Op::Clamp, NaN, 4},
    };
    for (const auto& c : cases) {
        float got = apply(c);
        // The tolerance scales with the expected value, about 0.01 for 9772, and is zero when 0 is
        // expected, so those cases must match exactly.
        EXPECT_NEAR(got, c.expected, std::fabs(c.expected) * 1e-6f) << c.what;
    }
}

TEST(ParamSpecValues, SkewFormNeverFallsBetweenMinAndZero) {
    // The sweep covers the whole travel in steps of a thousandth, because the end points alone
    // would not reveal a dip below zero.
    for (int i = 0; i <= 1000; ++i) {
        float v = SKEW_NEG.denormalize(static_cast<float>(i) / 1000.0f);
        EXPECT_GE(v, 0.0f) << i;
    }
}

TEST(ParamSpecValues, SanitizeRefusesEveryNonFiniteValue) {
    EXPECT_TRUE(ParamSpec::accepts(1.0f));
    EXPECT_TRUE(ParamSpec::accepts(-0.0f));
    // This is stricter than clamp, which turns +inf into the maximum and -inf into the minimum.
    // Here both give the default, as NaN does, while a finite 20000 is still limited to 9772.
    for (float bad : {NaN, INF, -INF}) {
        EXPECT_FALSE(ParamSpec::accepts(bad));
        EXPECT_EQ(SKEW_HZ.sanitize(bad), 440.0f);
    }
    EXPECT_EQ(SKEW_HZ.sanitize(20000.0f), 9772.0f);
    EXPECT_EQ(stepped_1_32().sanitize(3.4f), 3.0f);
}

TEST(ParamSpecValues, TravelRoundTripsAlongEveryCurve) {
    // Only continuous records fit this check. A stepped one would round half travel to step 16 of
    // 31 and come back as about 0.516.
    for (const ParamSpec& s : {SKEW_HZ, SKEW_MS, SIGNED, UNIT}) {
        for (int i = 0; i <= 20; ++i) {
            float t = static_cast<float>(i) / 20.0f;
            EXPECT_NEAR(s.normalize(s.denormalize(t)), t, 1e-5f) << s.min << ".." << s.max << " at " << t;
        }
    }
}

TEST(ParamSpecValues, BadRangeStopsTheProgram) {
    ParamSpec inverted = continuous(2, 1, 1);
    EXPECT_DEATH(inverted.clamp(1), "min > max, or either was NaN. min = 2, max = 1");
    ParamSpec nan_min = continuous(NaN, 1, 1);
    EXPECT_DEATH(nan_min.denormalize(0.5f), "min = nan, max = 1");
    // The two calls above died in child processes, so the record can still be used here. normalize
    // returns 0 for this range and does not stop the program.
    EXPECT_EQ(inverted.normalize(1), 0.0f);  // an empty or inverted range reads 0 before any check
}

TEST(ParamSpecText, Format) {
    ParamSpec hz = continuous(1, 9772, 440, Curve::skew(100), 1, "Hz");
    ParamSpec sec = continuous(0.1f, 20, 2.4f, Curve::skew(2), 3, "s");
    // Raising only the maximum separates the two limits: 31 still finds the last label, while 1e20
    // lies beyond all of them and is printed as a number. With the normal maximum, 40 shows the
    // last label instead.
    ParamSpec far_steps = stepped_1_32();  // a range reaching far past its labels
    far_steps.max = 1e20f;
    // 0.125 and 0.375 are exact in binary, so they are true ties at two decimals and go to 0.12
    // and 0.38. Negative zero loses its sign in the text.
    struct Case {
        ParamSpec spec;
        float in;
        const char* expected;
    } cases[] = {
        {hz, 440, "440.0 Hz"},
        {sec, 2.4f, "2.400 s"},
        {toggle(), 0.7f, "On"},
        {toggle(), 0, "Off"},
        {stepped_1_32(), 4, "5"},
        {stepped_1_32(), 40, "32"},
        {stepped_1_32(), -3, "1"},
        {UNIT, 0.125f, "0.12"},  // exact tie goes to the even digit
        {UNIT, 0.375f, "0.38"},
        {UNIT, 1.5f, "1.50"},  // format does not clamp
        {UNIT, -0.0f, "0.00"},
        {UNIT, -0.25f, "-0.25"},
        {continuous(0, 180, 180, Curve::linear(), 0, "°"), 90, "90 °"},
        {UNIT, NaN, "0.25"},  // a non-finite value shows as the default
        {stepped_1_32(), NaN, "5"},
        {far_steps, 1e20f, "100000002004087734272"},  // beyond every label: the number
        {far_steps, 31, "32"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.spec.format(c.in), c.expected) << c.in;
}

TEST(ParamSpecText, Parse) {
    ParamSpec accented = toggle();
    accented.kind = SpecKind::toggle(ACCENTED);
    // Numbers may be followed by other text, as in "+0.75dB", but "1.2.3" is refused whole.
    // Accepted numbers are limited to the range, so "5." gives 1 on a 0 to 1 record. On the
    // stepped record a number is matched against the labels: "4.6" is nearest to label "5", which
    // is index 4.
    struct Case {
        ParamSpec spec;
        const char* text;
        std::optional<float> expected;
    } cases[] = {
        {toggle(), " on ", 1.0f},
        {toggle(), "ON", 1.0f},
        {toggle(), "\xC2\xA0off\xE3\x80\x80", 0.0f},  // Unicode white space is trimmed
        {toggle(), "0.6", 1.0f},
        {toggle(), "yes", std::nullopt},
        {accented, "é", std::nullopt},  // only ASCII letters fold
        {accented, "É", 0.0f},
        {accented, "B", 1.0f},
        {stepped_1_32(), "5", 4.0f},  // a label wins over the number
        {stepped_1_32(), "40", 31.0f},
        {stepped_1_32(), "4.6", 4.0f},  // the step whose label shows the nearest number
        {stepped_1_32(), "-3", 0.0f},
        {UNIT, "1.5 x", 1.0f},
        {UNIT, "abc", std::nullopt},
        {UNIT, "-inf", std::nullopt},
        {UNIT, ".5", 0.5f},
        {UNIT, "5.", 1.0f},
        {UNIT, "-0.25", 0.0f},
        {UNIT, "+0.75dB", 0.75f},
        {UNIT, "  0.3", 0.3f},
        {UNIT, "-", std::nullopt},
        {UNIT, ".", std::nullopt},
        {UNIT, "1.2.3", std::nullopt},
        {UNIT, "", std::nullopt},
        {UNIT, "0.000000000000000000000000000000000000000000000001", 0.0f},
        {SKEW_HZ, "999999999999999999999999999999999999999999", std::nullopt},  // beyond float
        {SKEW_HZ, "12dB", 12.0f},
    };
    for (const auto& c : cases) {
        auto got = c.spec.parse(c.text);
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        // A failed expectation does not end the test, so both sides are checked again before they
        // are dereferenced.
        if (got && c.expected) {
            EXPECT_FLOAT_EQ(*got, *c.expected) << c.text;
        }
    }
}

TEST(ParamSpecText, NumbersAreCorrectlyRounded) {
    // 0.1 is not representable: the nearest float must come back, not a neighbour.
    EXPECT_EQ(UNIT.parse("0.1"), 0.1f);
    // An exact comparison with the literal, so even a result one float step away fails.
    EXPECT_EQ(SKEW_HZ.parse("16.3516"), 16.3516f);
}

namespace {
// A gain of 0 gives minus infinity here, so silence has no finite decibel number.
float gain_to_db(float g) {
    return 20.0f * std::log10(g);
}
// The inverse maps minus infinity back to exactly 0 and plus infinity to infinity, which is why
// only the first can be accepted as a value.
float db_to_gain(float db) {
    return std::pow(10.0f, db / 20.0f);
}
}  // namespace

TEST(ParamSpecText, DisplayPairShapesTextBothWays) {
    ParamSpec gain = continuous(0, 2, 1, Curve::linear(), 1, "dB");
    // With a pair set, text is in decibels while min, max and the stored value remain gains. A
    // gain of 4 is limited to 2 and shown as 20 * log10(2), about 6.0; "-6 dB" parses to
    // 10^(-6/20), about 0.501.
    gain.display = DisplayPair{gain_to_db, db_to_gain};
    EXPECT_EQ(gain.format(1.0f), "0.0 dB");
    EXPECT_EQ(gain.format(4.0f), "6.0 dB");  // clamped to 2 before display
    EXPECT_NEAR(*gain.parse("-6 dB"), 0.501187f, 1e-5f);
    EXPECT_EQ(gain.parse("-inf"), 0.0f);  // silence
    EXPECT_EQ(gain.parse("-INF dB"), 0.0f);
    EXPECT_EQ(gain.parse("inf"), std::nullopt);          // infinite gain has no finite value
    EXPECT_NEAR(*gain.parse("1inf"), 1.122018f, 1e-5f);  // a number prefix wins: 1 dB
}

TEST(ParamSpecText, FormatParseRoundTrip) {
    for (int v = 0; v < 32; ++v) {
        auto s = stepped_1_32();
        EXPECT_EQ(s.parse(s.format(static_cast<float>(v))), static_cast<float>(v));
    }
    for (int i = 0; i <= 50; ++i) {
        float v = SKEW_HZ.denormalize(static_cast<float>(i) / 50.0f);
        auto back = SKEW_HZ.parse(SKEW_HZ.format(v));
        ASSERT_TRUE(back.has_value());
        // One decimal loses up to 0.05, and the relative part leaves room for float precision near
        // the top of the range.
        EXPECT_NEAR(*back, v, 0.05f + 1e-6f * v);
    }
}

TEST(ParamIdsTable, LooksUpAndRejectsBadTables) {
    // Takes at most 10 records, the number of names available. Ids run down from 100 as the index
    // goes up, so id order is the reverse of table order.
    auto table = [](int n) {
        std::vector<ParamSpec> t(static_cast<std::size_t>(n), continuous(0, 1, 0));
        static const char* NAMES[] = {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"};
        for (int i = 0; i < n; ++i) {
            t[i].name = NAMES[i];
            t[i].id = static_cast<std::uint32_t>(100 - i);  // descending: the table must sort
        }
        return t;
    };

    auto good = table(10);
    auto ids = ParamIds::make(good);
    ASSERT_TRUE(ids) << ids.error;
    // Lookup returns the position in the original table even though the entries are kept sorted by
    // id: id 91 comes first among them but maps to index 9.
    EXPECT_EQ(ids.ids->index(100), 0u);
    EXPECT_EQ(ids.ids->index(91), 9u);
    EXPECT_EQ(ids.ids->index(50), std::nullopt);
    EXPECT_EQ(ids.ids->index(NO_PARAM_ID), std::nullopt);
    EXPECT_EQ(ids.ids->entries().front().id, 91u);

    // Two ids clash here, 5 and 6, but the error reports a single pair, naming the records in
    // table order.
    auto shared = table(10);
    shared[3].id = 5;
    shared[7].id = 5;
    shared[8].id = 6;
    shared[9].id = 6;
    auto r = ParamIds::make(shared);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error, "params \"P3\" and \"P7\" share id 5. Param ids must be unique");

    auto missing = table(10);
    missing[1].id = 7;
    missing[2].id = 7;
    // The shared id 7 sits earlier in the table, yet the error is about the missing id, so that
    // check takes precedence over the one for duplicates.
    missing[4].id = NO_PARAM_ID;
    r = ParamIds::make(missing);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.error,
              "param 4 (\"P4\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save automation "
              "and projects against it");
}
