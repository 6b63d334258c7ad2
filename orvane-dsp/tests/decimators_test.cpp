#include "orvane-dsp/decimators.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace orvane_dsp;

TEST(Decimators, HalfbandHasUnitDcGainAndZeroEvenTaps) {
    HalfbandFir hb;
    float y = 0.0f;
    for (int i = 0; i < 64; ++i)
        y = hb.process(1.0f, 1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-6f);
    // Impulse response: the centre arrives 16 input samples after the impulse; the
    // outputs at odd 2x offsets from it carry the side taps.
    HalfbandFir imp;
    std::vector<float> out;
    out.push_back(imp.process(1.0f, 0.0f));
    for (int i = 0; i < 20; ++i)
        out.push_back(imp.process(0.0f, 0.0f));
    EXPECT_FLOAT_EQ(out[8], HalfbandFir::CENTRE);  // 16 samples later = 8 calls later
    // Second input of a pair lands on odd distances: only the side taps see it.
    HalfbandFir odd;
    std::vector<float> o2;
    o2.push_back(odd.process(0.0f, 1.0f));
    for (int i = 0; i < 20; ++i)
        o2.push_back(odd.process(0.0f, 0.0f));
    float sum = 0.0f;
    for (float v : o2)
        sum += v;
    float sides = 0.0f;
    for (float h : HalfbandFir::SIDE)
        sides += h;
    EXPECT_NEAR(sum, 2.0f * sides, 1e-6f);  // both sides of the centre
}

TEST(Decimators, SteepDecimatorDcAndImpulse) {
    SteepDecimatorF32 d;
    float y = 0.0f;
    for (int i = 0; i < 100; ++i)
        y = d.process(1.0f, 1.0f);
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
    for (int i = 0; i < 100; ++i)
        p = up.process(1.0f);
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

namespace {

uint32_t bits(float v) {
    return std::bit_cast<uint32_t>(v);
}

// A signal with sign changes, zeros of both signs and large and tiny values, so any
// change in the order of the sums shows up in the last bits.
float probe(int i) {
    if (i % 29 == 3)
        return -0.0f;
    if (i % 31 == 7)
        return 0.0f;
    return std::sin(0.37f * float(i)) * (i % 5 == 0 ? 1000.0f : 1.0f) + (i % 7 == 0 ? 1e-30f : 0.0f);
}

}  // namespace

// The block forms must give the per-sample bits and leave the same state behind, over
// runs shorter than the history, across the internal chunking, and mixed with calls of
// the per-sample form.
TEST(Decimators, SteepBlockFormsMatchPerSampleBits) {
    const std::size_t runs[] = {0, 1, 3, 16, 17, 42, 43, 44, 48, 49, 255, 256, 257, 600, 5};
    SteepDecimatorF32 d_ref, d_blk;
    SteepInterpolatorF32 u_ref, u_blk;
    HalfbandFir h_ref, h_blk;
    int t = 0;
    for (std::size_t run : runs) {
        std::vector<float> older(run), newer(run), out(run), first(run), second(run), pairs(2 * run),
            half(run);
        for (std::size_t i = 0; i < run; ++i) {
            older[i] = probe(t + 2 * static_cast<int>(i));
            newer[i] = probe(t + 2 * static_cast<int>(i) + 1);
            pairs[2 * i] = older[i];
            pairs[2 * i + 1] = newer[i];
        }
        d_blk.process_block(older.data(), newer.data(), out.data(), run);
        u_blk.process_block(older.data(), first.data(), second.data(), run);
        h_blk.process_block(pairs.data(), half.data(), run);
        for (std::size_t i = 0; i < run; ++i) {
            ASSERT_EQ(bits(out[i]), bits(d_ref.process(older[i], newer[i]))) << "run " << run << " at " << i;
            auto p = u_ref.process(older[i]);
            ASSERT_EQ(bits(first[i]), bits(p.first)) << "run " << run << " at " << i;
            ASSERT_EQ(bits(second[i]), bits(p.second)) << "run " << run << " at " << i;
            ASSERT_EQ(bits(half[i]), bits(h_ref.process(older[i], newer[i]))) << "run " << run << " at " << i;
        }
        t += 2 * static_cast<int>(run);
        // One per-sample call on all after each run: the histories must agree.
        const float x = probe(t++), y = probe(t++);
        ASSERT_EQ(bits(d_blk.process(x, y)), bits(d_ref.process(x, y))) << "after run " << run;
        auto a = u_blk.process(x), b = u_ref.process(x);
        ASSERT_EQ(bits(a.first), bits(b.first)) << "after run " << run;
        ASSERT_EQ(bits(a.second), bits(b.second)) << "after run " << run;
        ASSERT_EQ(bits(h_blk.process(x, y)), bits(h_ref.process(x, y))) << "after run " << run;
    }
}

// The half-band block form's sums, the same way, in both forms.
TEST(Decimators, HalfbandSumsGiveThePerPairBitsInEveryForm) {
    constexpr std::size_t BACK = 8, MAX = 100;
    std::vector<float> centre(MAX), side(BACK + MAX + 8);
    for (std::size_t i = 0; i < centre.size(); ++i)
        centre[i] = probe(static_cast<int>(i));
    for (std::size_t i = 0; i < side.size(); ++i)
        side[i] = probe(static_cast<int>(i) + 500);
    const float* s = side.data() + BACK;
    for (std::size_t n = 0; n <= MAX; ++n) {
        std::vector<float> sse2(n), avx2(n);
        halfband_detail::sums_sse2(HalfbandFir::CENTRE, HalfbandFir::SIDE.data(), centre.data(), s,
                                   sse2.data(), n);
        const bool wide = n >= 8 && steep_detail::avx2_sums();
        if (wide)
            halfband_detail::sums_avx2(HalfbandFir::CENTRE, HalfbandFir::SIDE.data(), centre.data(), s,
                                       avx2.data(), n);
        for (std::size_t j = 0; j < n; ++j) {
            float want = HalfbandFir::CENTRE * centre[j];
            for (std::size_t m = 1; m <= 8; ++m)
                want += HalfbandFir::SIDE[m - 1] * (*(s + j - m) + s[j + m - 1]);
            ASSERT_EQ(bits(sse2[j]), bits(want)) << "n " << n << " at " << j;
            if (wide) {
                ASSERT_EQ(bits(avx2[j]), bits(want)) << "n " << n << " at " << j;
            }
        }
    }
}

// The block forms above take the AVX2 sums where the processor has them; the SSE2 ones
// must give the same bits too, at every run length (groups, passes and tails).
TEST(Decimators, SteepSumsGiveThePlainSumsBitsInEveryForm) {
    constexpr std::size_t BACK = 42, MAX = 140;
    std::vector<float> x(BACK + MAX), older(BACK + MAX);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = probe(static_cast<int>(i));
        older[i] = probe(static_cast<int>(i) + 1000);
    }
    const float* xs = x.data() + BACK;
    const float* os = older.data() + BACK;
    for (std::size_t n = 0; n <= MAX; ++n) {
        std::vector<float> want_fwd(n), want_pairs(n);
        for (std::size_t i = 0; i < n; ++i) {
            float a = 0.0f;
            for (std::size_t k = 0; k < steep_detail::UP_EVEN.size(); ++k)
                a += steep_detail::UP_EVEN[k] * *(xs + i - k);
            want_fwd[i] = a;
            float b = 0.0f;
            for (std::size_t m = 0; m < STEEP_TAPS / 2; ++m) {
                b += STEEP_H[2 * m] * *(xs + i - m);
                b += STEEP_H[2 * m + 1] * *(os + i - m);
            }
            b += STEEP_H[STEEP_TAPS - 1] * *(xs + i - STEEP_TAPS / 2);
            want_pairs[i] = b;
        }
        std::vector<float> fwd_sse2(n), fwd_avx2(n), pairs_sse2(n), pairs_avx2(n);
        steep_detail::fir_forward_sse2(steep_detail::UP_EVEN, xs, fwd_sse2.data(), n);
        steep_detail::fir_pairs_sse2(os, xs, pairs_sse2.data(), n);
        const bool avx2 = steep_detail::avx2_sums();
        if (avx2) {
            steep_detail::fir_forward_avx2(steep_detail::UP_EVEN, xs, fwd_avx2.data(), n);
            steep_detail::fir_pairs_avx2(os, xs, pairs_avx2.data(), n);
        }
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(bits(fwd_sse2[i]), bits(want_fwd[i])) << "n " << n << " at " << i;
            ASSERT_EQ(bits(pairs_sse2[i]), bits(want_pairs[i])) << "n " << n << " at " << i;
            if (avx2) {
                ASSERT_EQ(bits(fwd_avx2[i]), bits(want_fwd[i])) << "n " << n << " at " << i;
                ASSERT_EQ(bits(pairs_avx2[i]), bits(want_pairs[i])) << "n " << n << " at " << i;
            }
        }
    }
}
