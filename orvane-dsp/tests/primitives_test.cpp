#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "orvane-dsp/equal_power.hpp"
#include "orvane-dsp/ring.hpp"
#include "orvane-dsp/shaping.hpp"
#include "orvane-dsp/smoothed.hpp"

namespace {

using namespace orvane_dsp;

TEST(Smoothed, FirstValueAtOnceThenGlideAndSnap) {
    Smoothed s;
    s.set_coeff(time_coeff(0.01f, 48000));
    s.set(0.7f);
    EXPECT_EQ(s.current, 0.7f);  // no glide in from 0
    s.set(1.0f);
    const float c = s.coeff;
    EXPECT_FLOAT_EQ(s.step(), 0.7f + 0.3f * c);
    EXPECT_TRUE(s.moving());
    int steps = 0;
    while (s.moving() && steps < 100000) {
        s.step();
        ++steps;
    }
    // In single precision a slow glide can stall a few ulps short of a non-zero target
    // before it is within the snap distance; it must at least stop, close by.
    EXPECT_NEAR(s.current, 1.0f, 2e-5);
    EXPECT_FALSE(s.moving());
    s.set(0.0f);  // towards 0 it always lands
    while (s.moving())
        s.step();
    EXPECT_EQ(s.current, 0.0f);
    s.unprime();
    s.set(-2.0f);
    EXPECT_EQ(s.current, -2.0f);
}

TEST(Smoothed, SnapWithinOneMillionth) {
    float cur = 0.0f;
    glide(cur, 0.0000009f, 0.0f);  // no movement, but already within the snap distance
    EXPECT_EQ(cur, 0.0000009f);
    cur = 0.0f;
    glide(cur, 0.0000011f, 0.0f);
    EXPECT_EQ(cur, 0.0f);
}

TEST(Smoothed, TimeCoefficient) {
    EXPECT_NEAR(time_coeff(0.03f, 48000), 1.0 - std::exp(-1.0 / 1440.0), 1e-7);
    EXPECT_NEAR(time_coeff(0.0f, 48000), 1.0 - std::exp(-1.0), 1e-7);  // never beyond one step
    EXPECT_NEAR(time_coeff(NAN, 48000), 1.0 - std::exp(-1.0), 1e-7);
}

// The kept roots must always be those of the latest amount: held, moved, moved back,
// through the ends, a NaN and back out of it.
TEST(EqualPowerGains, AlwaysTheRootsOfTheLatestAmount) {
    const float nan = std::nanf("");
    const float amounts[] = {0.0f, 0.0f, 0.3f, 0.3f, 0.30000001f, 0.3f, 1.0f, nan, nan, 0.7f, 0.0f};
    EqualPowerGains g;
    for (float w : amounts) {
        g.update(w);
        const float dry = std::sqrt(1.0f - w), wet = std::sqrt(w);
        if (std::isnan(w)) {
            EXPECT_TRUE(std::isnan(g.dry) && std::isnan(g.wet));
        } else {
            EXPECT_EQ(std::bit_cast<uint32_t>(g.dry), std::bit_cast<uint32_t>(dry)) << w;
            EXPECT_EQ(std::bit_cast<uint32_t>(g.wet), std::bit_cast<uint32_t>(wet)) << w;
        }
    }
}

TEST(Ring, CubicReads) {
    Ring r;
    r.prepare(5);
    EXPECT_EQ(r.capacity(), 8u);
    for (int i = 1; i <= 6; ++i)
        r.write(float(i));  // latest 6
    EXPECT_EQ(r.read_cubic(0.0f), 6.0f);
    EXPECT_EQ(r.read_cubic(1.0f), 5.0f);  // one step before the latest write
    EXPECT_EQ(r.read_cubic(2.0f), 4.0f);
    EXPECT_FLOAT_EQ(r.read_cubic(1.5f), 4.5f);  // a ramp is interpolated exactly
    EXPECT_FLOAT_EQ(r.read_cubic(NAN), 6.0f);   // a bad delay still reads inside the ring
    r.clear();
    EXPECT_EQ(r.read_cubic(1.0f), 0.0f);
    Ring tiny;
    tiny.prepare(0);
    EXPECT_EQ(tiny.capacity(), 2u);
}

TEST(Shaping, PadeTanhClipsExactly) {
    EXPECT_EQ(pade_tanh(TANH_CLIP), 1.0f);
    EXPECT_EQ(pade_tanh(-100.0f), -1.0f);
    EXPECT_NEAR(pade_tanh(4.37f), 1.0f, 1e-3);  // nearly continuous at the clip
    EXPECT_NEAR(pade_tanh(1.0f), std::tanh(1.0f), 1e-6);
    EXPECT_EQ(pade_tanh_ratio(0.0f), 1.0f);
    EXPECT_EQ(pade_tanh_ratio(-8.0f), 0.125f);
    EXPECT_NEAR(pade_tanh_ratio(0.5f), std::tanh(0.5f) / 0.5f, 1e-6);
}

}  // namespace
