/*
 * Pins down the edge cases of the float-to-integer conversions, the wrapping 32-bit phase
 * arithmetic and the Rng generator. The conversions saturate at the limits of the target type and
 * turn NaN into zero, where a plain C++ cast would be undefined behaviour. Phase addition and
 * subtraction wrap instead, because a full cycle is 2^32 steps.
 */
#include "zorta-engine/num.hpp"
#include "zorta-engine/rng.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace zorta_engine;
using namespace zorta_engine::num;

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
}  // namespace

TEST(Num, NearestHalvesAwayFromZeroAndSaturates) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{2.5, 3},
                 {-2.5, -3},
                 {2.4999, 2},
                 {-0.5, -1},
                 {0.5, 1},
                 {-0.0, 0},
                 {NaN, 0},
                 {Inf, INT32_MAX},
                 {-Inf, INT32_MIN},
                 {1e20, INT32_MAX},
                 {-1e20, INT32_MIN},
                 {2147483647.4, INT32_MAX},
                 {-2147483648.4, INT32_MIN}};
    for (auto c : cases)
        EXPECT_EQ(nearest_i32(c.in), c.out) << c.in;
    EXPECT_EQ(nearest_i64(1e30), INT64_MAX);
    EXPECT_EQ(nearest_i64(-1e30), INT64_MIN);
    EXPECT_EQ(nearest_i64(NaN), 0);
}

// Drops the fraction toward zero before the range check matters: 4294967295.5 lands exactly on
// UINT32_MAX, while 4294967296.0 is one past it and saturates. Negative input becomes 0 for the
// unsigned versions.
TEST(Num, TruncationSaturatesAndSendsNaNToZero) {
    struct Case {
        double in;
        int32_t i32;
        uint32_t u32;
    } cases[] = {{2.9, 2, 2},
                 {-2.9, -2, 0},
                 {NaN, 0, 0},
                 {Inf, INT32_MAX, UINT32_MAX},
                 {-Inf, INT32_MIN, 0},
                 {4294967296.0, INT32_MAX, UINT32_MAX},
                 {4294967295.5, INT32_MAX, UINT32_MAX},
                 {-0.0, 0, 0}};
    for (auto c : cases) {
        EXPECT_EQ(trunc_i32(c.in), c.i32) << c.in;
        EXPECT_EQ(trunc_u32(c.in), c.u32) << c.in;
    }
    EXPECT_EQ(trunc_u64(1e300), UINT64_MAX);
    EXPECT_EQ(trunc_u64(-5.0), 0u);
}

// Ties go to the even neighbour, so 1.5 and 2.5 both give 2, whereas nearest_i32 turns 2.5 into 3.
TEST(Num, RoundHalfEven) {
    struct Case {
        float in, out;
    } cases[] = {{0.5f, 0.f},   {1.5f, 2.f},  {2.5f, 2.f},  {-0.5f, -0.f},
                 {-1.5f, -2.f}, {0.49f, 0.f}, {0.51f, 1.f}, {3.f, 3.f}};
    for (auto c : cases)
        EXPECT_EQ(round_half_even(c.in), c.out) << c.in;
}

TEST(Num, PhaseArithmeticWraps) {
    // The sum is 0x100000010, and dropping the carry leaves 0x10.
    EXPECT_EQ(phase_add(0xFFFFFFF0u, 0x20u), 0x10u);
    EXPECT_EQ(phase_sub(0x10u, 0x20u), 0xFFFFFFF0u);
    EXPECT_EQ(as_signed(0x80000000u), INT32_MIN);
    EXPECT_EQ(as_signed(0xFFFFFFFFu), -1);
    EXPECT_EQ(as_unsigned(-1), 0xFFFFFFFFu);
    // Half a cycle saturates to the largest positive offset instead of wrapping negative.
    EXPECT_EQ(cycles_to_offset(0.5), INT32_MAX);
    EXPECT_EQ(cycles_to_offset(-0.5), INT32_MIN);
    // A quarter of 2^32 is 2^30. Half a cycle would be 2^31, one more than int32_t can hold, hence
    // the saturation above.
    EXPECT_EQ(cycles_to_offset(0.25), 0x40000000);
    EXPECT_EQ(cycles_to_offset(NaN), 0);
    EXPECT_EQ(to_phase_inc(-3.0), 0u);
    EXPECT_EQ(to_phase_inc(5e9), UINT32_MAX);
}

TEST(Rng, StepAndDrawMatchTheDefinition) {
    // The first steps from the default seed, computed by hand with 64-bit wrap.
    uint64_t x = 0xDEADBEEFDEADBEEFull;
    Rng r;
    for (int i = 0; i < 5; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The multiplication scrambles the output alone and is not fed back into x. Shifting by 40
        // keeps the top 24 of 64 bits.
        uint32_t want = static_cast<uint32_t>((x * 0x2545F4914F6CDD1Dull) >> 40);
        uint32_t got = r.next_u24();
        EXPECT_EQ(got, want);
        EXPECT_LT(got, 1u << 24);
    }
    EXPECT_EQ(r.state, x);
}

TEST(Rng, UnitAndBipolarRanges) {
    Rng r{12345};
    for (int i = 0; i < 2000; ++i) {
        float u = r.next_unit();
        ASSERT_GE(u, 0.f);
        ASSERT_LT(u, 1.f);
    }
    // Equal seeds must give equal sequences, so both generators are drawn in step.
    Rng a{777}, b{777};
    for (int i = 0; i < 100; ++i) {
        float v = a.next_bipolar();
        ASSERT_GE(v, -1.f);
        ASSERT_LT(v, 1.f);
        ASSERT_EQ(v, b.next_bipolar());
    }
}
