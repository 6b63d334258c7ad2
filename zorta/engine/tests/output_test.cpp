#include "zorta-engine/output.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

using zorta_engine::output::OutputStage;

namespace {

constexpr float RATE = 48000.0f;

// Runs one block of n host frames of a signal at factor f through the stage.
struct Feeder {
    OutputStage stage{RATE};
    double t = 0.0;  // host frames
    std::vector<float> out;

    template <class Signal>
    void run(std::size_t n, uint64_t f, Signal sig, bool silent = false) {
        float in_l[128], in_r[128], ol[32], orr[32];
        for (std::size_t i = 0; i < n * f; ++i) {
            const double x = t + static_cast<double>(i) / static_cast<double>(f);
            in_l[i] = in_r[i] = sig(x);
        }
        stage.on_os_change(f);
        stage.decimate_block(in_l, in_r, ol, orr, n, f, silent);
        out.insert(out.end(), ol, ol + n);
        t += static_cast<double>(n);
    }
};

float max_step(const std::vector<float>& y, std::size_t from, std::size_t to) {
    float m = 0.0f;
    for (std::size_t i = from + 1; i < to; ++i)
        m = std::max(m, std::fabs(y[i] - y[i - 1]));
    return m;
}

}  // namespace

TEST(OutputStage, ConstantSettlesToItselfAtEveryFactor) {
    for (uint64_t f : {1u, 2u, 4u}) {
        Feeder fd;
        for (int k = 0; k < 20; ++k)
            fd.run(32, f, [](double) { return 1.0f; });
        EXPECT_NEAR(fd.out.back(), 1.0f, 1e-4f) << "factor " << f;
    }
}

TEST(OutputStage, Factor1DelaysByFiveFrames) {
    Feeder fd;
    fd.run(32, 1, [](double x) { return x == 0.0 ? 1.0f : 0.0f; });
    for (std::size_t i = 0; i < 32; ++i)
        EXPECT_EQ(fd.out[i], i == 5 ? 1.0f : 0.0f) << i;
}

// The delay and the history a switch to 2x is primed from must not depend on how the
// host cut its runs: runs of any length against the same frames one by one.
TEST(OutputStage, Factor1RunsOfAnyLengthMatchFrameByFrame) {
    auto sig = [](double x) { return static_cast<float>(std::sin(0.37 * x) + 0.01 * x); };
    Feeder cut, single;
    std::size_t frames = 0;
    for (std::size_t n : {7u, 1u, 32u, 5u, 3u, 4u, 6u, 31u, 2u, 32u, 9u, 32u, 32u, 5u}) {
        cut.run(n, 1, sig);
        frames += n;
    }
    for (std::size_t k = 0; k < frames; ++k)
        single.run(1, 1, sig);
    for (int k = 0; k < 3; ++k) {
        cut.run(32, 2, sig);
        single.run(32, 2, sig);
    }
    EXPECT_EQ(cut.out, single.out);
}

TEST(OutputStage, SilenceIsSkippedAfter128Frames) {
    Feeder fd;
    auto one = [](double) { return 1.0f; };
    for (int k = 0; k < 4; ++k)
        fd.run(32, 1, one, true);  // still decimated: the delayed input
    EXPECT_EQ(fd.out.back(), 1.0f);
    fd.run(32, 1, one, true);  // old count 128: skipped
    for (std::size_t i = 128; i < 160; ++i)
        EXPECT_EQ(fd.out[i], 0.0f);
    EXPECT_EQ(fd.stage.silent_count(), 160u);
    fd.run(32, 1, one, false);  // a run not flagged silent resets the count and renders
    EXPECT_EQ(fd.stage.silent_count(), 0u);
    EXPECT_EQ(fd.out.back(), 1.0f);
}

TEST(OutputStage, FactorSwitchesStayContinuous) {
    // A 600 Hz sine: its largest step between host frames is 2 pi 600 / 48000 = 0.0785.
    auto sine = [](double x) {
        return static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 600.0 * x / RATE));
    };
    const float steady = 0.8f * 2.0f * static_cast<float>(std::numbers::pi) * 600.0f / RATE;
    struct Case {
        uint64_t from, to;
        bool crossfades;
    } cases[] = {{1, 2, false}, {2, 1, false}, {2, 4, false}, {4, 2, false}, {1, 4, true}, {4, 1, true}};
    for (const Case& c : cases) {
        Feeder fd;
        for (int k = 0; k < 30; ++k)
            fd.run(32, c.from, sine);
        fd.run(32, c.to, sine);
        EXPECT_EQ(fd.stage.fade_remaining() > 0, c.crossfades) << c.from << "->" << c.to;
        for (int k = 0; k < 30; ++k)
            fd.run(32, c.to, sine);
        const std::size_t sw = 30 * 32;
        EXPECT_LT(max_step(fd.out, sw - 64, sw + 320), 2.0f * steady) << c.from << "->" << c.to;
    }
}

TEST(OutputStage, OneToFourCrossfadesOverFiveMilliseconds) {
    Feeder fd;
    for (int k = 0; k < 10; ++k)
        fd.run(32, 1, [](double) { return 0.5f; });
    fd.stage.on_os_change(4);
    EXPECT_EQ(fd.stage.fade_remaining(), 240u);
}

TEST(OutputStage, ResetTakesTheFirstFactorPlainly) {
    Feeder a, fresh;
    auto ramp = [](double x) { return static_cast<float>(std::sin(0.01 * x)); };
    for (int k = 0; k < 8; ++k)
        a.run(32, 1, ramp);
    a.stage.reset();
    a.t = 0.0;
    a.out.clear();
    for (int k = 0; k < 8; ++k) {
        a.run(32, 4, ramp);
        fresh.run(32, 4, ramp);
    }
    EXPECT_EQ(a.stage.fade_remaining(), 0u);
    EXPECT_EQ(a.out, fresh.out);
}

// The paired decimators compute a run's outputs side by side; every output must carry
// the bits of the one-channel path, whatever the run length (full groups and tails).
TEST(Oversampler, PairedRunsMatchTheSingleChannelPathBitForBit) {
    using zorta_engine::output::Oversampler;
    for (uint64_t f : {2u, 4u}) {
        Oversampler ref_l, ref_r, pair_l, pair_r;
        uint32_t seed = 12345u;
        auto noise = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        };
        for (std::size_t m :
             {1u, 3u, 4u, 5u, 8u, 9u, 12u, 13u, 31u, 32u, 7u, 16u, 2u, 32u, 11u, 64u, 65u, 150u, 6u}) {
            float in_l[600], in_r[600];
            for (std::size_t i = 0; i < f * m; ++i) {
                in_l[i] = noise();
                in_r[i] = 0.25f * noise();
            }
            float a_l[150], a_r[150], b_l[150], b_r[150];
            ref_l.decimate(in_l, f * m, a_l, m, f);
            ref_r.decimate(in_r, f * m, a_r, m, f);
            if (f == 2) {
                Oversampler::decimate2_pair(pair_l, pair_r, in_l, in_r, b_l, b_r, m);
            } else {
                Oversampler::decimate4_pair(pair_l, pair_r, in_l, in_r, b_l, b_r, m);
            }
            for (std::size_t i = 0; i < m; ++i) {
                EXPECT_EQ(std::bit_cast<uint32_t>(a_l[i]), std::bit_cast<uint32_t>(b_l[i]))
                    << "factor " << f << " m " << m;
                EXPECT_EQ(std::bit_cast<uint32_t>(a_r[i]), std::bit_cast<uint32_t>(b_r[i]))
                    << "factor " << f << " m " << m;
            }
        }
    }
}

// Once the stage skips silence, a silent run may pass it by (pass_silence, the zeros
// written by the caller): the runs after it, through every factor switch, must come
// out as if it had been decimated.
TEST(OutputStage, PassingSilenceByEqualsDecimatingIt) {
    auto sine = [](double x) { return static_cast<float>(0.7 * std::sin(0.05 * x)); };
    auto zero = [](double) { return 0.0f; };
    const uint64_t pairs[][2] = {{1, 4}, {1, 2}, {2, 1}, {4, 1}, {4, 2}, {2, 4}, {1, 1}};
    for (const auto& p : pairs) {
        Feeder decimated, passed;
        int skipped = 0;
        auto both = [&](std::size_t n, uint64_t f, bool silent) {
            if (!silent) {
                decimated.run(n, f, sine);
                passed.run(n, f, sine);
                return;
            }
            decimated.run(n, f, zero, true);
            passed.stage.on_os_change(f);
            if (!passed.stage.skips_silence()) {
                passed.run(n, f, zero, true);
                return;
            }
            passed.stage.pass_silence(n);
            passed.out.insert(passed.out.end(), n, 0.0f);
            passed.t += static_cast<double>(n);
            ++skipped;
        };
        for (int k = 0; k < 10; ++k)
            both(32, p[0], false);
        for (int k = 0; k < 8; ++k)
            both(32, p[0], true);
        for (int k = 0; k < 20; ++k)
            both(k % 3 == 2 ? 7 : 32, p[1], false);
        EXPECT_GT(skipped, 0);
        ASSERT_EQ(passed.out.size(), decimated.out.size());
        for (std::size_t i = 0; i < passed.out.size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(passed.out[i]), std::bit_cast<uint32_t>(decimated.out[i]))
                << p[0] << "->" << p[1] << ", frame " << i;
        }
    }
}
