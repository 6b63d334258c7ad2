#include "orvane-dsp/decimators.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace orvane_dsp;

TEST(Decimators, HalfbandHasUnitDcGainAndZeroEvenTaps) {
  HalfbandFir hb;
  float y = 0.0f;
  for (int i = 0; i < 64; ++i) y = hb.process(1.0f, 1.0f);
  EXPECT_NEAR(y, 1.0f, 1e-6f);
  // Impulse response: the centre arrives 16 input samples after the impulse; the
  // outputs at odd 2x offsets from it carry the side taps.
  HalfbandFir imp;
  std::vector<float> out;
  out.push_back(imp.process(1.0f, 0.0f));
  for (int i = 0; i < 20; ++i) out.push_back(imp.process(0.0f, 0.0f));
  EXPECT_FLOAT_EQ(out[8], HalfbandFir::CENTRE);  // 16 samples later = 8 calls later
  // Second input of a pair lands on odd distances: only the side taps see it.
  HalfbandFir odd;
  std::vector<float> o2;
  o2.push_back(odd.process(0.0f, 1.0f));
  for (int i = 0; i < 20; ++i) o2.push_back(odd.process(0.0f, 0.0f));
  float sum = 0.0f;
  for (float v : o2) sum += v;
  float sides = 0.0f;
  for (float h : HalfbandFir::SIDE) sides += h;
  EXPECT_NEAR(sum, 2.0f * sides, 1e-6f);  // both sides of the centre
}

TEST(Decimators, SteepDecimatorDcAndImpulse) {
  SteepDecimatorF32 d;
  float y = 0.0f;
  for (int i = 0; i < 100; ++i) y = d.process(1.0f, 1.0f);
  EXPECT_NEAR(y, 1.0f, 1e-5f);
  // The newest input of the first call is weighed by h[0], the older one by h[1].
  SteepDecimatorF32 a;
  EXPECT_FLOAT_EQ(a.process(0.0f, 1.0f), STEEP_H[0]);
  EXPECT_FLOAT_EQ(a.process(0.0f, 0.0f), STEEP_H[2]);
  SteepDecimatorF32 b;
  EXPECT_FLOAT_EQ(b.process(1.0f, 0.0f), STEEP_H[1]);
  EXPECT_FLOAT_EQ(b.process(0.0f, 0.0f), STEEP_H[3]);
}

TEST(Decimators, InterpolatorSettlesAndRoundTrips) {
  SteepInterpolatorF32 up;
  SteepInterpolatorF32::Pair p{};
  for (int i = 0; i < 100; ++i) p = up.process(1.0f);
  EXPECT_NEAR(p.first, 1.0000085f, 2e-6f);
  EXPECT_NEAR(p.second, 0.9999914f, 2e-6f);
  SteepInterpolatorF32 u2;
  SteepDecimatorF32 down;
  float y = 0.0f;
  for (int i = 0; i < 200; ++i) {
    auto q = u2.process(1.0f);
    y = down.process(q.first, q.second);
  }
  EXPECT_NEAR(y, 1.0f, 1e-5f);
}

TEST(Decimators, ClearEqualsFresh) {
  SteepDecimatorF32 d, fresh;
  SteepInterpolatorF32 u, ufresh;
  HalfbandFir h, hfresh;
  for (int i = 0; i < 37; ++i) {
    d.process(float(i), -float(i));
    u.process(float(i));
    h.process(float(i), 0.5f);
  }
  d.clear();
  u.clear();
  h.clear();
  for (int i = 0; i < 90; ++i) {
    float x = std::sin(0.1f * float(i));
    ASSERT_EQ(d.process(x, -x), fresh.process(x, -x));
    auto a = u.process(x), b = ufresh.process(x);
    ASSERT_EQ(a.first, b.first);
    ASSERT_EQ(a.second, b.second);
    ASSERT_EQ(h.process(x, x), hfresh.process(x, x));
  }
}
