#include "orvane-fx/chain.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "fx_support.hpp"

namespace {

using namespace orvane_fx;
using fx_test::Noise;

constexpr float RATE = 48000.0f;

FxParams everything_on() {
    FxParams p;
    p.hp_cutoff = 40;
    p.dynamics.on = true;
    p.dynamics.drive_db = 12;
    p.dynamics.threshold_db = -30;
    p.phaser.on = true;
    p.delay.on = true;
    p.delay.time_ms = 120;
    p.delay.feedback = 0.6f;
    p.delay.colour = 0.5f;
    p.delay.mix = 0.5f;
    p.reverb.on = true;
    p.reverb.mix = 0.4f;
    p.master_volume_db = 0;
    p.limiter_on = true;
    return p;
}

struct Chain {
    std::unique_ptr<TailFx> fx = std::make_unique<TailFx>();
    std::vector<float> l = std::vector<float>(32), r = std::vector<float>(32);
    explicit Chain(const FxParams& p, bool hq = false) {
        fx->prepare(RATE);
        fx->set_params(p, hq);
        fx->snap_output_gain();
    }
    // One block of 32: input from `gen`, limiter per `limit`; output in l/r.
    bool chain_finite = true;  // the chain's own output, before the limiter
    template <class Gen>
    void block(Gen&& gen, bool limit) {
        for (std::size_t i = 0; i < 32; ++i)
            gen(l[i], r[i]);
        fx->process(l.data(), r.data(), l.data(), r.data(), 32);
        for (std::size_t i = 0; i < 32; ++i)
            chain_finite = chain_finite && std::isfinite(l[i]) && std::isfinite(r[i]);
        fx->limit(limit, l.data(), r.data(), 32);
    }
};

TEST(TailFx, SettingsNumbers) {
    Chain c(FxParams{});
    EXPECT_FLOAT_EQ(c.fx->output_gain(), 0.1f);  // -20 dB default
    FxParams p;
    {  // A fresh chain takes its first volume at once, without a glide from -20 dB.
        auto fresh = std::make_unique<TailFx>();
        fresh->prepare(RATE);
        p.master_volume_db = 0;
        fresh->set_params(p, false);
        EXPECT_EQ(fresh->output_gain(), 1.0f);
    }
    p.master_volume_db = 6;
    c.fx->set_params(p, false);
    EXPECT_FLOAT_EQ(c.fx->output_gain_target(), 1.9952623f);
    p.master_volume_db = 40;
    c.fx->set_params(p, false);
    EXPECT_FLOAT_EQ(c.fx->output_gain_target(), 1.9952623f);
    p.master_volume_db = -100;
    c.fx->set_params(p, false);
    EXPECT_FLOAT_EQ(c.fx->output_gain_target(), 0.001f);

    // The low cut never switches off: 20 Hz (and anything below) still filters, and a
    // cutoff above 0.45 x rate is held there.
    struct Case {
        float cutoff, effective;
    };
    for (Case k : {Case{20, 20}, Case{0, 20}, Case{NAN, 20}, Case{1000, 1000}, Case{30000, 0.45f * RATE}}) {
        p.hp_cutoff = k.cutoff;
        c.fx->set_params(p, false);
        const double g = std::tan(3.14159265358979 * k.effective / RATE);
        EXPECT_NEAR(c.fx->low_cut_g(), g / (1 + g), 1e-6) << k.cutoff;
    }
}

TEST(TailFx, SilenceWithEverythingOffIsExactSilence) {
    Chain c(FxParams{});
    for (int b = 0; b < 100; ++b) {
        c.block([](float& a, float& b2) { a = b2 = 0.0f; }, false);
        for (std::size_t i = 0; i < 32; ++i) {
            ASSERT_EQ(c.l[i], 0.0f);
            ASSERT_EQ(c.r[i], 0.0f);
        }
    }
    Chain on(everything_on(), true);
    for (int b = 0; b < 100; ++b) {
        on.block([](float& a, float& b2) { a = b2 = 0.0f; }, true);
        for (std::size_t i = 0; i < 32; ++i)
            ASSERT_EQ(on.l[i], 0.0f);
    }
}

// With every stage off the chain is the low cut through the output gain: bit for bit
// the one-pole below, sample by sample, over any block length, into the inputs or into
// buffers of their own, with a non-finite sample entering as silence.
TEST(TailFx, EveryStageOffIsTheLowCutThroughTheGain) {
    fx_test::FlushDenormals fp;
    FxParams p;
    p.hp_cutoff = 150;
    p.master_volume_db = -7;
    Chain c(p);
    const float g = c.fx->low_cut_g(), gain = c.fx->output_gain();
    float sl = 0.0f, sr = 0.0f;
    Noise noise;
    std::size_t at = 0;
    for (std::size_t n : {32u, 1u, 7u, 32u, 3u, 32u}) {
        float l[32], r[32], out_l[32], out_r[32], want_l[32], want_r[32];
        for (std::size_t i = 0; i < n; ++i, ++at) {
            l[i] = noise.next();
            r[i] = at == 40 ? INFINITY : (at == 41 ? NAN : noise.next());
        }
        for (std::size_t i = 0; i < n; ++i) {
            const float xl = l[i], xr = std::isfinite(r[i]) ? r[i] : 0.0f;
            const float vl = (xl - sl) * g, vr = (xr - sr) * g;
            const float lpl = sl + vl, lpr = sr + vr;
            want_l[i] = (xl - lpl) * gain;
            want_r[i] = (xr - lpr) * gain;
            sl = lpl + vl;
            sr = lpr + vr;
        }
        const bool in_place = n == 7;
        c.fx->process(l, r, in_place ? l : out_l, in_place ? r : out_r, n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(in_place ? l[i] : out_l[i]), std::bit_cast<uint32_t>(want_l[i]))
                << n << ":" << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(in_place ? r[i] : out_r[i]), std::bit_cast<uint32_t>(want_r[i]))
                << n << ":" << i;
        }
    }
}

// The double-rate path of the dynamics, sample by sample: when it starts, how long
// it holds, how long the crossfade takes, and that it stops again.
TEST(TailFx, DriveStartsAndStopsTheDoubleRateDynamics) {
    FxParams p;
    p.dynamics.on = true;
    Chain c(p);
    Noise n;
    auto one = [&] {
        float a = 0.1f * n.next(), b = 0.1f * n.next();
        c.fx->process(&a, &b, &a, &b, 1);
    };
    one();
    EXPECT_FALSE(c.fx->dynamics().running_2x());
    p.dynamics.drive_db = 6;
    c.fx->set_params(p, false);
    for (int i = 0; i < 43; ++i) {
        one();
        ASSERT_TRUE(c.fx->dynamics().running_2x());
        ASSERT_EQ(c.fx->dynamics().position(), 0.0f) << i;  // the starting sample and 42 more
    }
    one();
    EXPECT_GT(c.fx->dynamics().position(), 0.0f);
    for (int i = 0; i < 480; ++i)
        one();  // 10 ms
    EXPECT_EQ(c.fx->dynamics().position(), 1.0f);
    p.dynamics.drive_db = 0;
    c.fx->set_params(p, false);
    int samples = 0;
    while (c.fx->dynamics().running_2x() && samples < 2000) {
        one();
        ++samples;
    }
    EXPECT_EQ(c.fx->dynamics().position(), 0.0f);
    EXPECT_NEAR(samples, 481, 2);
}

TEST(TailFx, HighQualityStartsTheDoubleRatePhaser) {
    FxParams p;
    p.phaser.on = true;
    Chain c(p);
    Noise n;
    c.fx->set_params(p, true);
    for (int i = 0; i < 43; ++i) {
        float a = 0.1f * n.next(), b = a;
        c.fx->process(&a, &b, &a, &b, 1);
        ASSERT_TRUE(c.fx->phaser().running_2x());
        ASSERT_EQ(c.fx->phaser().position(), 0.0f);
    }
    for (int i = 0; i < 600; ++i) {
        float a = 0.1f * n.next(), b = a;
        c.fx->process(&a, &b, &a, &b, 1);
    }
    EXPECT_EQ(c.fx->phaser().position(), 1.0f);
    c.fx->set_params(p, false);
    for (int i = 0; i < 600; ++i) {
        float a = 0.1f * n.next(), b = a;
        c.fx->process(&a, &b, &a, &b, 1);
    }
    EXPECT_FALSE(c.fx->phaser().running_2x());
}

TEST(TailFx, ResetEqualsFresh) {
    const FxParams p = everything_on();
    Chain used(p, true), fresh(p, true);
    Noise n;
    for (int b = 0; b < 200; ++b)
        used.block(
            [&](float& a, float& c) {
                a = n.next();
                c = n.next();
            },
            true);
    used.fx->reset();
    used.fx->set_params(p, true);
    used.fx->snap_output_gain();
    Noise n1, n2;
    for (int b = 0; b < 300; ++b) {
        used.block(
            [&](float& a, float& c) {
                a = n1.next();
                c = n1.next();
            },
            true);
        fresh.block(
            [&](float& a, float& c) {
                a = n2.next();
                c = n2.next();
            },
            true);
        ASSERT_EQ(used.l, fresh.l) << "block " << b;
        ASSERT_EQ(used.r, fresh.r) << "block " << b;
    }
}

TEST(TailFx, AfterResetSettingsLandWithoutGlides) {
    FxParams p;
    p.delay.on = true;
    p.delay.mix = 1;
    p.delay.time_ms = 1000;
    p.delay.colour = 1;
    Chain c(p);
    // A fresh delay takes its first colour at once, too.
    EXPECT_EQ(c.fx->delay().low_gain(), tilt_gains(1.0f).first);
    c.fx->reset();
    p.delay.mix = 0.3f;
    p.delay.time_ms = 10;
    p.delay.colour = -1;
    c.fx->set_params(p, false);
    EXPECT_EQ(c.fx->delay().wet(), 0.3f);
    EXPECT_FLOAT_EQ(c.fx->delay().time_target(), 480.0f);
    EXPECT_EQ(c.fx->delay().low_gain(), 1.0f);
    EXPECT_EQ(c.fx->delay().high_gain(), tilt_gains(-1.0f).second);
}

TEST(TailFx, LimiterBoundsOutputAndReportsGainReduction) {
    FxParams p = everything_on();
    p.dynamics.on = false;  // keep the level up
    p.master_volume_db = 6;
    Chain c(p);
    Noise n;
    auto loud = [&](float& a, float& b) {
        a = 3.0f * n.next();
        b = 3.0f * n.next();
    };
    for (int blk = 0; blk < 200; ++blk) {
        c.block(loud, true);
        for (std::size_t i = 0; i < 32; ++i)
            ASSERT_LE(std::fabs(c.l[i]), 1.0f);
    }
    EXPECT_LT(c.fx->take_min_gain(), 0.9f);
    EXPECT_EQ(c.fx->take_min_gain(), 1.0f);

    // Off, then on again: the limiter fades back in and still never passes full scale.
    bool over = false;
    for (int blk = 0; blk < 50; ++blk) {
        c.block(loud, false);
        for (std::size_t i = 0; i < 32; ++i)
            over = over || (blk > 30 && std::fabs(c.l[i]) > 1.0f);
    }
    EXPECT_TRUE(over);  // off means off
    for (int blk = 0; blk < 50; ++blk) {
        c.block(loud, true);
        for (std::size_t i = 0; i < 32; ++i)
            ASSERT_LE(std::fabs(c.l[i]), 1.0f) << blk;
    }
    // After reset it starts limiting at once, without a fade.
    c.fx->reset();
    c.fx->set_params(p, false);
    c.block(loud, true);
    EXPECT_LT(c.fx->take_min_gain(), 1.0f);
}

// Switching the limiter crossfades two aligned signals: below the ceiling nothing
// changes at all, above it the sound moves between the unlimited and the limited
// level without a step or a comb dip. Off or on, the sound is late by the same delay.
TEST(TailFx, LimiterSwitchKeepsTheSignalAligned) {
    FxParams p;
    p.master_volume_db = 0;
    for (float amp : {0.5f, 2.0f}) {
        Chain off(p), on(p), toggled(p);
        int t = 0;
        auto sine = [&](float& a, float& b) {
            a = b = amp * std::sin(0.031f * static_cast<float>(t));
            ++t;
        };
        float lowest_ratio = 1.0f;
        for (int blk = 0; blk < 600; ++blk) {
            const int start = t;
            off.block(sine, false);
            t = start;
            on.block(sine, true);
            t = start;
            // Switched every 100 blocks (67 ms), in the middle of the held tone.
            toggled.block(sine, (blk / 100) % 2 == 1);
            for (std::size_t i = 0; i < 32; ++i) {
                const float x = toggled.l[i], hi = off.l[i], lo = on.l[i];
                if (amp < StereoLimiter::CEILING) {
                    ASSERT_NEAR(x, hi, 1e-6f) << blk << ":" << i;
                    ASSERT_NEAR(x, lo, 1e-6f) << blk << ":" << i;
                } else {
                    ASSERT_LE(std::fabs(x), std::max(std::fabs(hi), std::fabs(lo)) + 1e-6f)
                        << blk << ":" << i;
                    ASSERT_GE(std::fabs(x), std::min(std::fabs(hi), std::fabs(lo)) - 1e-6f)
                        << blk << ":" << i;
                    if (std::fabs(hi) > 0.5f)
                        lowest_ratio = std::min(lowest_ratio, x / hi);
                }
            }
        }
        if (amp > StereoLimiter::CEILING) {
            EXPECT_NEAR(lowest_ratio, StereoLimiter::CEILING / amp, 0.01f);
        }
    }
}

TEST(TailFx, QuietSignalReportsNoGainReduction) {
    FxParams p;
    p.master_volume_db = 0;
    Chain c(p);
    Noise n;
    for (int blk = 0; blk < 100; ++blk)
        c.block([&](float& a, float& b) { a = b = 0.5f * n.next(); }, true);
    EXPECT_EQ(c.fx->take_min_gain(), 1.0f);
}

// A stray non-finite sample from upstream must not live on in the delay rings, the
// reverb lines or the level detector: the chain treats it as silence.
TEST(TailFx, NonFiniteInputDoesNotStick) {
    fx_test::FlushDenormals ftz;
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        FxParams p = everything_on();
        p.limiter_on = false;
        Chain c(p);
        Noise n;
        for (int blk = 0; blk < 400; ++blk) {
            c.block(
                [&](float& a, float& b) {
                    a = 0.3f * n.next();
                    b = 0.3f * n.next();
                    if (blk == 20)
                        a = b = bad;
                },
                false);
            for (std::size_t i = 0; i < 32; ++i) {
                ASSERT_TRUE(std::isfinite(c.l[i]) && std::isfinite(c.r[i])) << bad << " block " << blk;
            }
        }
    }
}

TEST(TailFx, ProcessAllocatesNothing) {
    fx_test::FlushDenormals ftz;
    const FxParams p = everything_on();
    Chain c(p, true);
    Noise n;
    FxParams q = p;
    const uint64_t before = fx_test::allocations();
    for (int blk = 0; blk < 500; ++blk) {
        q.dynamics.drive_db = (blk / 50) % 2 ? 0.0f : 10.0f;
        q.delay.sync = blk % 7 == 0;
        c.fx->set_params(q, blk % 3 == 0);
        c.block(
            [&](float& a, float& b) {
                a = n.next();
                b = blk > 250 ? 0.0f : n.next();
            },
            blk % 11 != 0);
        c.fx->take_min_gain();
    }
    c.fx->reset();
    EXPECT_EQ(fx_test::allocations(), before);
}

// A minute of audio with settings redrawn every 100 ms, extremes included.
TEST(TailFx, SoakOverRandomSettings) {
    fx_test::FlushDenormals ftz;
    Noise rnd, sig;
    auto pick = [&](float lo, float hi) {
        float u = rnd.unit();
        if (u < 0.1f)
            return lo;
        if (u > 0.9f)
            return hi;
        return lo + (hi - lo) * rnd.unit();
    };
    Chain c(FxParams{});
    float level = 1.0f;
    for (int blk = 0; blk < 60 * 1500; ++blk) {
        if (blk % 150 == 0) {
            FxParams p;
            p.delay.division = static_cast<uint32_t>(rnd.unit() * 17.99f);
            p.delay.time_ms = pick(1, 4000);
            p.delay.feedback = pick(0, 0.95f);
            p.delay.mix = pick(0, 1);
            p.delay.colour = pick(-1, 1);
            p.delay.on = rnd.unit() < 0.7f;
            p.delay.sync = rnd.unit() < 0.5f;
            p.delay.pingpong = rnd.unit() < 0.5f;
            p.hp_cutoff = pick(20, 2000);
            p.dynamics = {pick(-60, 0), pick(1, 20), pick(0.1f, 200), pick(5, 1000),
                          pick(0, 24),  pick(0, 36), pick(0, 1),      rnd.unit() < 0.7f};
            p.phaser = {pick(0.05f, 10), pick(0, 1), pick(-0.9f, 0.9f),
                        pick(0, 1),      pick(0, 1), rnd.unit() < 0.7f};
            p.reverb = {pick(0, 1), pick(0.1f, 20), pick(0, 1), pick(0, 1), rnd.unit() < 0.7f};
            p.master_volume_db = pick(-60, 6);
            c.fx->set_tempo(pick(20, 300));
            c.fx->set_params(p, rnd.unit() < 0.5f);
            level = rnd.unit() < 0.2f ? 0.0f : pick(0.001f, 8.0f);
        }
        c.block(
            [&](float& a, float& b) {
                a = level * sig.next();
                b = level * sig.next();
            },
            true);
        for (std::size_t i = 0; i < 32; ++i) {
            ASSERT_TRUE(std::fabs(c.l[i]) <= 1.0f && std::fabs(c.r[i]) <= 1.0f) << "block " << blk;
        }
        ASSERT_TRUE(c.chain_finite) << "block " << blk;
    }
}

}  // namespace

namespace {

// A signal without exact zeros, so that no sub-block counts as silence and the low
// cut never rests: the chain then has no reason to depend on how a stream is cut.
void fill_sound(Noise& n, float* l, float* r, std::size_t len, uint64_t& t) {
    for (std::size_t i = 0; i < len; ++i, ++t) {
        const float s = std::sin(0.0137f * static_cast<float>(t));
        l[i] = 0.6f * s + 0.3f * n.next() + 0.001f;
        r[i] = 0.5f * std::sin(0.0091f * static_cast<float>(t)) + 0.3f * n.next() - 0.001f;
    }
}

}  // namespace

// The chain works stage after stage over runs of a block; cutting the same stream into
// other blocks (down to single frames, which take each frame through the whole chain
// at once) must give the same bits, through starts and stops of the double-rate paths,
// their crossfades and the glides of the wet amounts.
TEST(TailFx, OutputDoesNotDependOnBlockSize) {
    fx_test::FlushDenormals ftz;
    constexpr std::size_t SPAN = 2048;  // frames between setting changes
    const std::size_t cuts[][6] = {{SPAN, 0, 0, 0, 0, 0},
                                   {1, 2, 3, 255, 257, 1530},
                                   {300, 1, 1, 700, 46, 1000},
                                   {64, 64, 64, 64, 1024, 768}};
    // Settings per span: drive (2x dynamics), high quality (2x phaser), dynamics and
    // phaser on, phaser feedback.
    struct Step {
        float drive;
        bool hq, dyn_on, ph_on;
        float feedback;
    };
    const Step steps[] = {{12, true, true, true, 0.0f},  {0, true, true, true, 0.7f},
                          {12, false, true, true, 0.0f}, {12, true, false, true, 0.3f},
                          {12, true, true, false, 0.0f}, {6, true, true, true, -0.5f},
                          {0, false, true, true, 0.0f},  {12, true, true, true, 0.0f}};
    std::vector<std::vector<float>> outs;
    for (const auto& cut : cuts) {
        TailFx fx;
        fx.prepare(RATE);
        FxParams p = everything_on();
        Noise noise;
        uint64_t t = 0;
        std::vector<float> out;
        std::vector<float> l(SPAN), r(SPAN);
        for (const Step& st : steps) {
            p.dynamics.drive_db = st.drive;
            p.dynamics.on = st.dyn_on;
            p.phaser.on = st.ph_on;
            p.phaser.feedback = st.feedback;
            fx.set_params(p, st.hq);
            fill_sound(noise, l.data(), r.data(), SPAN, t);
            std::size_t at = 0;
            for (std::size_t k = 0; at < SPAN; k = (k + 1) % 6) {
                const std::size_t len = cut[k] == 0 ? SPAN - at : std::min(cut[k], SPAN - at);
                fx.process(l.data() + at, r.data() + at, l.data() + at, r.data() + at, len);
                fx.limit(true, l.data() + at, r.data() + at, len);
                at += len;
            }
            out.insert(out.end(), l.begin(), l.end());
            out.insert(out.end(), r.begin(), r.end());
        }
        outs.push_back(std::move(out));
    }
    for (std::size_t c = 1; c < outs.size(); ++c) {
        ASSERT_EQ(outs[c].size(), outs[0].size());
        for (std::size_t i = 0; i < outs[0].size(); ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(outs[c][i]), std::bit_cast<uint32_t>(outs[0][i]))
                << "cut " << c << " at " << i;
        }
    }
}

// A Master Volume move glides to within a few steps of its target and stops where each
// step rounds back. From there every sample takes the gain where it stopped, whether it
// follows stages that run or the low cut alone: bit for bit the output of the same chain
// at 0 dB (a gain of exactly 1) times that gain.
TEST(TailFx, GainHoldsWhereItsGlideStopped) {
    fx_test::FlushDenormals ftz;
    struct Case {
        const char* what;
        FxParams p;
        bool hq;
        float from_db, to_db;
    };
    FxParams off;
    FxParams tails = off;
    tails.delay.on = tails.reverb.on = true;
    tails.delay.time_ms = 40;
    FxParams phaser = off;
    phaser.phaser.on = true;
    const Case cases[] = {
        {"delay and reverb", tails, false, -6, -3},
        {"phaser at high quality", phaser, true, 0, -3},
        {"every stage off", off, false, -20, 6},
    };
    for (const Case& k : cases) {
        TailFx moved, unity;
        FxParams p = k.p;
        for (TailFx* fx : {&moved, &unity}) {
            fx->prepare(RATE);
            p.master_volume_db = fx == &moved ? k.from_db : 0.0f;
            fx->set_params(p, k.hq);
            fx->snap_output_gain();
        }
        p.master_volume_db = k.to_db;
        moved.set_params(p, k.hq);
        Noise noise;
        uint64_t t = 0;
        int held = 0;
        for (int blk = 0; blk < 600; ++blk) {
            float l[2][32], r[2][32];
            fill_sound(noise, l[0], r[0], 32, t);
            std::copy(l[0], l[0] + 32, l[1]);
            std::copy(r[0], r[0] + 32, r[1]);
            const float g = moved.output_gain();
            moved.process(l[0], r[0], l[0], r[0], 32);
            unity.process(l[1], r[1], l[1], r[1], 32);
            if (moved.output_gain() != g)
                continue;  // still gliding
            ++held;
            for (std::size_t i = 0; i < 32; ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(l[0][i]), std::bit_cast<uint32_t>(l[1][i] * g))
                    << k.what << " block " << blk << ":" << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(r[0][i]), std::bit_cast<uint32_t>(r[1][i] * g))
                    << k.what << " block " << blk << ":" << i;
            }
        }
        EXPECT_GT(held, 400) << k.what;
        EXPECT_NE(moved.output_gain(), moved.output_gain_target()) << k.what;  // stopped short
    }
}

// A chain that says it rests in silence may be passed by for a block of +0: played
// through, every stage would have left it as silence and stayed where it was, but for
// what pass_silence() moves (a delay or a reverb left on whose lines hold silence). Two
// chains take the same settings and sound, then silence; one skips the blocks it may
// skip, the other runs them all, and their outputs must keep the same bits through the
// silence and the sound after it.
TEST(TailFx, SilenceAtRestMayBePassedBy) {
    fx_test::FlushDenormals ftz;
    struct Case {
        const char* what;
        FxParams sounding, silent;  // settings while sound plays and in the silence
        bool hq;
        bool limit_sounding, limit_silent;  // the limiter switch
        bool may_rest;                      // the silence comes to rest before the sound returns
        int silence = 2600;                 // blocks
    };
    FxParams off;
    off.master_volume_db = -6;
    FxParams tails = off;
    tails.delay.on = tails.reverb.on = true;
    tails.delay.time_ms = 40;
    FxParams phaser = off;
    phaser.phaser.on = true;
    FxParams drive = off;
    drive.dynamics.on = true;
    drive.dynamics.drive_db = 12;
    // Left on through the silence, with tails that end within a few seconds.
    FxParams short_tails = tails;
    short_tails.delay.feedback = 0.3f;
    short_tails.delay.pingpong = true;
    short_tails.reverb.decay_s = 0.2f;
    short_tails.reverb.size = 0.3f;
    const Case cases[] = {
        {"everything off", off, off, false, false, false, true},
        {"delay and reverb tails", tails, off, false, false, false, true},
        {"limiter switched off", off, off, false, true, false, true},
        // Off and quiet, the phaser skips silence and its LFO moves on: never at rest.
        {"phaser at high quality", phaser, off, true, false, false, false},
        {"dynamics with drive", drive, off, false, false, false, true},
        {"delay and reverb left on", short_tails, short_tails, false, false, false, true, 9000},
        {"delay and reverb left on, limiter switched off", short_tails, short_tails, true, true, false, true,
         9000},
        {"everything on", everything_on(), everything_on(), true, true, true, false},
    };
    for (const Case& k : cases) {
        TailFx skipping, full;
        for (TailFx* fx : {&skipping, &full}) {
            fx->prepare(RATE);
            fx->set_params(k.sounding, k.hq);
            fx->snap_output_gain();
        }
        Noise noise;
        uint64_t t = 0;
        int passed = 0;
        const int back = 200 + k.silence;
        for (int blk = 0; blk < back + 200; ++blk) {
            // Sound, then silence with the effects off (or left on) long enough for every
            // tail to end, then sound with the effects back on.
            const bool sound = blk < 200 || blk >= back;
            if (blk == 200 || blk == back) {
                for (TailFx* fx : {&skipping, &full})
                    fx->set_params(sound ? k.sounding : k.silent, k.hq);
            }
            const bool lim = sound ? k.limit_sounding : k.limit_silent;
            float l[2][32], r[2][32];
            if (sound) {
                fill_sound(noise, l[0], r[0], 32, t);
            } else {
                std::fill(l[0], l[0] + 32, 0.0f);
                std::fill(r[0], r[0] + 32, 0.0f);
            }
            std::copy(l[0], l[0] + 32, l[1]);
            std::copy(r[0], r[0] + 32, r[1]);
            if (!sound && skipping.rests_in_silence(lim)) {
                skipping.pass_silence(32);
                ++passed;
            } else {
                skipping.process(l[0], r[0], l[0], r[0], 32);
                skipping.limit(lim, l[0], r[0], 32);
            }
            full.process(l[1], r[1], l[1], r[1], 32);
            full.limit(lim, l[1], r[1], 32);
            for (std::size_t i = 0; i < 32; ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(l[0][i]), std::bit_cast<uint32_t>(l[1][i]))
                    << k.what << " block " << blk << ":" << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(r[0][i]), std::bit_cast<uint32_t>(r[1][i]))
                    << k.what << " block " << blk << ":" << i;
            }
        }
        if (k.may_rest) {
            EXPECT_GT(passed, 1500) << k.what;
        } else {
            EXPECT_EQ(passed, 0) << k.what;
        }
    }
}

// The limiter's delay over a block is the same as over its pairs one by one, wherever
// the block falls on the delay line, and it knows when all it holds is silence.
TEST(StereoLimiter, DelayBlockMatchesPairByPair) {
    StereoLimiter blockwise, pairwise;
    blockwise.prepare(RATE);
    pairwise.prepare(RATE);
    EXPECT_TRUE(blockwise.holds_silence());
    Noise noise;
    const std::size_t sizes[] = {32, 1, 7, 31, 32, 200, 3, 32};
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = sizes[round % 8];
        const bool silent = (round / 16) % 2 == 1;
        float a[2][200], b[2][200];
        for (std::size_t i = 0; i < n; ++i) {
            a[0][i] = silent ? 0.0f : noise.next();
            b[0][i] = silent ? 0.0f : noise.next();
        }
        if (!silent && round % 3 == 0)
            a[0][n - 1] = -0.0f;  // a negative zero is not silence the delay may skip
        std::copy(a[0], a[0] + n, a[1]);
        std::copy(b[0], b[0] + n, b[1]);
        blockwise.delay_block(a[0], b[0], n);
        for (std::size_t i = 0; i < n; ++i)
            pairwise.delay_only(a[1][i], b[1][i]);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(a[0][i]), std::bit_cast<uint32_t>(a[1][i]))
                << round << ":" << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(b[0][i]), std::bit_cast<uint32_t>(b[1][i]))
                << round << ":" << i;
        }
        ASSERT_EQ(blockwise.holds_silence(), pairwise.holds_silence()) << round;
        // Silence fills the look-ahead after a few silent blocks of a run of them, and
        // any sound empties it at once.
        if (!silent) {
            ASSERT_FALSE(blockwise.holds_silence()) << round;
        } else if (round % 16 == 15) {
            ASSERT_TRUE(blockwise.holds_silence()) << round;
        }
    }
}
