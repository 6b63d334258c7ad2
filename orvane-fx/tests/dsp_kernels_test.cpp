#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fx_support.hpp"
#include "orvane-fx/delay.hpp"
#include "orvane-fx/dynamics.hpp"
#include "orvane-fx/limiter.hpp"
#include "orvane-fx/phaser.hpp"
#include "orvane-fx/reverb.hpp"

namespace {

using namespace orvane_fx;

// ---- zeros in, zeros out ------------------------------------------------------

template <class K, class S>
void expect_silence_in_silence_out(K& k, const S& s, const char* what) {
    k.set_params(s);
    for (int i = 0; i < 20000; ++i) {
        float a = 0.0f, b = 0.0f;
        k.process(a, b);
        ASSERT_EQ(a, 0.0f) << what << " at " << i;
        ASSERT_EQ(b, 0.0f) << what << " at " << i;
    }
}

TEST(FxKernels, ZerosInGiveZerosOut) {
    StereoPhaser ph;
    ph.prepare(48000);
    PhaserSettings ps;
    ps.on = true;
    ps.feedback = 0.9f;
    expect_silence_in_silence_out(ph, ps, "phaser");

    StereoDelay dl;
    dl.prepare(48000);
    DelaySettings ds;
    ds.on = true;
    ds.feedback = 0.95f;
    ds.colour = 0.7f;
    ds.pingpong = true;
    ds.time_ms = 10;
    expect_silence_in_silence_out(dl, ds, "delay");

    FdnReverb rv;
    rv.prepare(48000);
    ReverbSettings rs;
    rs.on = true;
    rs.decay_s = 20;
    expect_silence_in_silence_out(rv, rs, "reverb");

    DynamicsBlock dy;
    dy.prepare(48000);
    DynamicsSettings dys;
    dys.on = true;
    dys.drive_db = 36;
    dys.makeup_db = 24;
    dy.set_from(dys);
    StereoLimiter lim;
    lim.prepare(48000);
    for (int i = 0; i < 20000; ++i) {
        float a = 0.0f, b = 0.0f;
        dy.process(a, b);
        ASSERT_EQ(a, 0.0f);
        ASSERT_EQ(b, 0.0f);
        lim.process(a, b);
        ASSERT_EQ(a, 0.0f);
        ASSERT_EQ(b, 0.0f);
    }
}

// ---- dynamics -------------------------------------------------------------------

TEST(Dynamics, SoftKnee) {
    const float slope4 = 0.75f;  // ratio 4
    struct Case {
        float over, expect;
    };
    const Case cases[] = {
        {-10.0f, 0.0f},
        {-3.0f, 0.0f},
        {-2.999f, -slope4 * 0.001f * 0.001f / 12.0f},
        {0.0f, -slope4 * 9.0f / 12.0f},
        {3.0f, -2.25f},
        {2.99999f, -2.25f},
        {12.0f, -9.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(DynamicsBlock::gain_change_db(c.over, slope4), c.expect, 1e-4) << c.over;
    }
}

DynamicsBlock settled_dynamics(const DynamicsSettings& s, float input, int samples, float* out) {
    DynamicsBlock d;
    d.prepare(48000);
    d.set_from(s);
    for (int i = 0; i < samples; ++i) {
        float a = input, b = -input;
        d.process(a, b);
        *out = a;
    }
    return d;
}

TEST(Dynamics, Examples) {
    float out = 0;
    DynamicsSettings s;
    s.on = true;
    s.mix = 1;

    // Drive 0 dB: the output is the compressed signal itself.
    s.threshold_db = -60;
    s.ratio = 20;
    settled_dynamics(s, 0.5f, 48000, &out);
    const float gr = DynamicsBlock::gain_change_db(20.0f * std::log10(0.5f) + 60.0f, 1.0f - 1.0f / 20.0f);
    EXPECT_NEAR(out, 0.5f * std::pow(10.0f, gr / 20.0f), 1e-5);

    // Makeup 24 dB and drive 36 dB.
    s.threshold_db = 0;
    s.ratio = 1;
    s.makeup_db = 24;
    s.drive_db = 36;
    DynamicsBlock d = settled_dynamics(s, 0.01f, 2000, &out);
    EXPECT_NEAR(d.makeup(), 15.848933f, 1e-5);
    EXPECT_NEAR(d.drive_d(), 62.0957f, 1e-3);
    s.makeup_db = 0;
    settled_dynamics(s, 0.0704f, 2000, &out);
    EXPECT_NEAR(out, 1.0f, 1e-3);  // saturated
    settled_dynamics(s, 0.5f, 2000, &out);
    EXPECT_NEAR(out, 1.0f, 1e-6);

    // Mix 0.5 with no drive and no gain change returns the input.
    s.drive_db = 0;
    s.mix = 0.5f;
    settled_dynamics(s, 0.3f, 100, &out);
    EXPECT_NEAR(out, 0.3f, 1e-7);

    // Off: the mix glides to 0 and the block passes the input exactly.
    s.on = false;
    settled_dynamics(s, 0.3f, 10, &out);
    EXPECT_EQ(out, 0.3f);
}

TEST(Dynamics, AdaaTanhCases) {
    // A constant at or above 0.5 gives tanh of it; small inputs follow the series.
    for (float x : {0.5f, 0.9f, 3.0f, -2.0f}) {
        AdaaTanh t;
        t.seed(x);
        EXPECT_FLOAT_EQ(t.process(x), std::tanh(x)) << x;
    }
    for (float x : {0.0f, 0.1f, -0.3f, 0.49f}) {
        AdaaTanh t;
        t.seed(x);
        EXPECT_NEAR(t.process(x), std::tanh(x), 1e-5) << x;  // the series ends at degree 9
    }
    // Large steps use the antiderivative difference: between the tanh of the two ends.
    AdaaTanh t;
    t.seed(-2.0f);
    float y = t.process(3.0f);
    EXPECT_GT(y, std::tanh(-2.0f));
    EXPECT_LT(y, std::tanh(3.0f));
    EXPECT_TRUE(t.cached);
}

// The compressor's gains pow(10, db / 20) over a run, the same way: every float in
// [-200, 1] was checked once; a dense stride of them and the edges here.
TEST(Dynamics, DbGainsGiveTheLibraryBits) {
    std::vector<float> dbs;
    for (uint32_t b = 0; b <= 0x43480000u; b += 1009)
        dbs.push_back(-std::bit_cast<float>(b));
    for (float edge : {-160.0f, 0.0f, -3.0f}) {
        float e = edge;
        for (int k = 0; k < 40; ++k, e = std::nextafter(e, -1000.0f))
            dbs.push_back(e);
        e = edge;
        for (int k = 0; k < 40; ++k, e = std::nextafter(e, 1000.0f))
            dbs.push_back(e);
    }
    dbs.push_back(std::numeric_limits<float>::quiet_NaN());
    dbs.push_back(-std::numeric_limits<float>::infinity());
    for (unsigned csr : {orvane_dsp::PROCESS_MXCSR, 0x1F80u}) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(csr);
        std::vector<float> g(dbs.size());
        for (std::size_t at = 0, len = 1; at < dbs.size(); at += len, len = len % 11 + 1)
            db_gains(dbs.data() + at, g.data() + at, std::min(len, dbs.size() - at));
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < dbs.size(); ++k) {
            const float want = std::pow(10.0f, dbs[k] / 20.0f);
            const bool same = std::bit_cast<uint32_t>(g[k]) == std::bit_cast<uint32_t>(want) ||
                              (std::isnan(g[k]) && std::isnan(want));
            if (!same && ++wrong <= 5)
                ADD_FAILURE() << std::hexfloat << dbs[k] << " gave " << g[k] << ", not " << want;
        }
        _mm_setcsr(saved);
        EXPECT_EQ(wrong, 0u) << "register " << std::hex << csr;
    }
}

// ---- phaser ---------------------------------------------------------------------

// process_block() must give process()'s bits and leave the same LFO and coefficients:
// with and without feedback, while the wet amount glides, once it has landed, and through
// a switch off whose fade ends inside a block.
TEST(Phaser, BlockFormMatchesPerSample) {
    struct Step {
        float feedback, depth, mix;
        bool on;
        int blocks;
    };
    const Step steps[] = {{0.3f, 0.7f, 1.0f, true, 40},
                          {0.0f, 1.0f, 0.6f, true, 800},
                          {-0.9f, 0.2f, 0.6f, true, 40},
                          {0.7f, 0.7f, 0.6f, false, 800}};
    const std::size_t sizes[] = {1, 7, 64, 255, 3, 130, 16, 17};
    StereoPhaser per, blk;
    per.prepare(96000);
    blk.prepare(96000);
    fx_test::Noise noise;
    std::vector<float> a(256), b(256), pa(256), pb(256);
    int k = 0;
    for (const Step& st : steps) {
        PhaserSettings s;
        s.feedback = st.feedback;
        s.depth = st.depth;
        s.mix = st.mix;
        s.on = st.on;
        s.rate_hz = 3.0f;
        per.set_params(s);
        blk.set_params(s);
        for (int rep = 0; rep < st.blocks; ++rep, ++k) {
            const std::size_t n = sizes[k % 8];
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = pa[i] = noise.next();
                b[i] = pb[i] = (i % 9 == 0) ? 0.0f : noise.next();
            }
            for (std::size_t i = 0; i < n; ++i)
                per.process(pa[i], pb[i]);
            blk.process_block(a.data(), b.data(), n);
            ASSERT_TRUE(fx_test::same_stereo_bits(a.data(), b.data(), pa.data(), pb.data(), n)) << k;
            ASSERT_EQ(blk.phase(), per.phase()) << k;
            ASSERT_EQ(blk.coeff_a(3), per.coeff_a(3)) << k;
            ASSERT_EQ(blk.wet(), per.wet()) << k;
        }
    }
    EXPECT_EQ(blk.wet(), 0.0f);
}

// The settled block form works out the sweep's next targets ahead: whatever moves the
// sweep between runs (a new depth, per-sample calls across a stretch's start, a skip, a
// follow, a clear) must leave it with the per-sample form's bits.
TEST(Phaser, BlockFormMatchesPerSampleAcrossSweepJumps) {
    const std::size_t sizes[] = {1, 7, 64, 255, 3, 130, 16, 17, 40};
    StereoPhaser per, blk, src;
    for (StereoPhaser* p : {&per, &blk, &src})
        p->prepare(96000);
    PhaserSettings s;
    s.on = true;
    s.feedback = 0.3f;
    s.depth = 0.7f;
    s.mix = 0.6f;
    s.rate_hz = 3.0f;
    for (StereoPhaser* p : {&per, &blk, &src})
        p->set_params(s);
    for (int i = 0; i < 333; ++i) {
        float x = 0.5f, y = -0.5f;
        src.process(x, y);
    }
    fx_test::Noise noise;
    std::vector<float> a(256), b(256), pa(256), pb(256);
    int k = 0;
    enum class Jump { None, Depth, PerSample, Skip, Follow, Clear };
    for (Jump jump : {Jump::None, Jump::Depth, Jump::PerSample, Jump::Skip, Jump::Follow, Jump::Clear}) {
        switch (jump) {
        case Jump::Depth:
            s.depth = 0.5f;
            per.set_params(s);
            blk.set_params(s);
            break;
        case Jump::Skip:
            per.skip(777);
            blk.skip(777);
            break;
        case Jump::Follow:
            per.follow(src);
            blk.follow(src);
            break;
        case Jump::Clear:
            per.clear();
            blk.clear();
            break;
        default:
            break;
        }
        for (int rep = 0; rep < 60; ++rep, ++k) {
            const std::size_t n = sizes[k % std::size(sizes)];
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = pa[i] = noise.next();
                b[i] = pb[i] = noise.next();
            }
            for (std::size_t i = 0; i < n; ++i)
                per.process(pa[i], pb[i]);
            // Per-sample calls for up to 20 samples in the middle of the run: always across
            // the start of a stretch when they are 20.
            const std::size_t from = jump == Jump::PerSample ? n / 3 : n;
            const std::size_t to = from + 20 < n ? from + 20 : n;
            blk.process_block(a.data(), b.data(), from);
            for (std::size_t i = from; i < to; ++i)
                blk.process(a[i], b[i]);
            blk.process_block(a.data() + to, b.data() + to, n - to);
            ASSERT_TRUE(fx_test::same_stereo_bits(a.data(), b.data(), pa.data(), pb.data(), n)) << k;
            ASSERT_EQ(blk.phase(), per.phase()) << k;
            ASSERT_EQ(blk.coeff_b(2), per.coeff_b(2)) << k;
        }
    }
}

TEST(Phaser, MixGains) {
    float dry, wet;
    StereoPhaser::mix_gains(0.5f, dry, wet);
    EXPECT_FLOAT_EQ(dry, 0.5f);
    EXPECT_FLOAT_EQ(wet, 0.6875f);
    StereoPhaser::mix_gains(1.0f, dry, wet);
    EXPECT_EQ(dry, 0.0f);
    EXPECT_EQ(wet, 1.0f);
}

TEST(Phaser, DepthZeroHoldsSixHundredAndSpreadOpposesChains) {
    StereoPhaser p;
    p.prepare(48000);
    PhaserSettings s;
    s.on = true;
    s.depth = 0;
    s.rate_hz = 7;
    p.set_params(s);
    for (int i = 0; i < 5000; ++i) {
        float a = 0.1f, b = 0.1f;
        p.process(a, b);
    }
    for (int i = 0; i < 4; ++i) {
        const float w = StereoPhaser::MULT_A[i] * 600.0f / 48000.0f * 3.14159265f;
        EXPECT_NEAR(p.coeff_a(i), (std::tan(w) - 1) / (std::tan(w) + 1), 1e-5);
    }
    s.depth = 1;
    s.spread = 1;
    p.set_params(s);
    EXPECT_NEAR(p.swept_hz(0.0f), 150.0f, 1e-3);
    EXPECT_NEAR(p.swept_hz(0.5f), 2400.0f, 1e-2);
}

// The right chain's LFO runs ahead by half a cycle times the spread: at phase 0 the
// left chain sits at its lowest frequency and the right one where spread puts it.
TEST(Phaser, SpreadOffsetsTheRightChain) {
    struct Case {
        float spread, right_hz;
    };
    for (Case c : {Case{0.0f, 150.0f}, Case{0.5f, 600.0f}, Case{1.0f, 2400.0f}}) {
        StereoPhaser p;
        p.prepare(48000);
        PhaserSettings s;
        s.on = true;
        s.depth = 1;
        s.spread = c.spread;
        p.set_params(s);
        p.skip(0);  // coefficients at once for phase 0
        for (int i = 0; i < 4; ++i) {
            const float wa = StereoPhaser::MULT_A[i] * 150.0f / 48000.0f * 3.14159265f;
            const float wb = StereoPhaser::MULT_B[i] * c.right_hz / 48000.0f * 3.14159265f;
            EXPECT_NEAR(p.coeff_a(i), (std::tan(wa) - 1) / (std::tan(wa) + 1), 1e-5) << c.spread;
            EXPECT_NEAR(p.coeff_b(i), (std::tan(wb) - 1) / (std::tan(wb) + 1), 1e-5) << c.spread;
        }
    }
}

// ---- delay ----------------------------------------------------------------------

TEST(Delay, RingSizes) {
    struct Case {
        float rate;
        std::size_t capacity;
    };
    for (Case c : {Case{44100, 262144}, Case{48000, 262144}, Case{96000, 524288}, Case{192000, 1048576}}) {
        StereoDelay d;
        d.prepare(c.rate);
        EXPECT_EQ(d.ring_capacity(), c.capacity) << c.rate;
        EXPECT_EQ(d.max_delay(), float(c.capacity - 4)) << c.rate;
    }
}

TEST(Delay, TiltGains) {
    EXPECT_EQ(tilt_gains(0.0f), std::make_pair(1.0f, 1.0f));
    auto [lo, hi] = tilt_gains(1.0f);
    EXPECT_NEAR(lo, 0.2511886f, 1e-6);
    EXPECT_EQ(hi, 1.0f);
    auto [lo2, hi2] = tilt_gains(-3.0f);
    EXPECT_EQ(lo2, 1.0f);
    EXPECT_NEAR(hi2, 0.2511886f, 1e-6);
}

// Index of the largest |sample| of one channel from `from` on.
std::size_t loudest(const std::vector<float>& x, std::size_t from = 1) {
    std::size_t at = from;
    for (std::size_t i = from; i < x.size(); ++i) {
        if (std::fabs(x[i]) > std::fabs(x[at]))
            at = i;
    }
    return at;
}

TEST(Delay, SyncedDottedEighthEchoesAtTheDivision) {
    struct Case {
        float bpm, seconds;
    };
    for (Case c : {Case{120, 0.375f}, Case{90, 0.5f}}) {
        StereoDelay d;
        d.prepare(48000);
        d.set_tempo(c.bpm);
        DelaySettings s;
        s.on = true;
        s.sync = true;
        s.division = 10;  // "1/8."
        s.mix = 0.5f;
        s.feedback = 0;
        d.set_params(s);
        EXPECT_FLOAT_EQ(d.time_target(), c.seconds * 48000.0f);
        std::vector<float> left(48000);
        for (std::size_t i = 0; i < left.size(); ++i) {
            float a = i == 0 ? 1.0f : 0.0f, b = 0.0f;
            d.process(a, b);
            left[i] = a;
        }
        const double echo = double(loudest(left)) / 48000.0;
        EXPECT_NEAR(echo, c.seconds, 1.5 / 48000.0) << c.bpm;
    }
}

TEST(Delay, PingPongGoesRightFirst) {
    StereoDelay d;
    d.prepare(48000);
    DelaySettings s;
    s.on = true;
    s.pingpong = true;
    s.time_ms = 100;
    s.feedback = 0.5f;
    s.mix = 1;
    d.set_params(s);
    std::vector<float> l(14400), r(14400);
    for (std::size_t i = 0; i < l.size(); ++i) {
        float a = i == 0 ? 1.0f : 0.0f, b = 0.0f;
        d.process(a, b);
        l[i] = a;
        r[i] = b;
    }
    const std::size_t first = loudest(r), second = loudest(l);
    EXPECT_NEAR(double(first), 4800, 2);
    EXPECT_NEAR(double(second), 9600, 3);
    EXPECT_LT(std::fabs(l[first]), 1e-3);
    EXPECT_LT(std::fabs(r[second]), 1e-3);
}

TEST(Delay, OffFadesThenRestartsFromEmptyRings) {
    StereoDelay d;
    d.prepare(48000);
    DelaySettings s;
    s.on = true;
    s.time_ms = 50;
    s.feedback = 0.9f;
    d.set_params(s);
    for (int i = 0; i < 4800; ++i) {
        float a = 0.5f, b = 0.5f;
        d.process(a, b);
    }
    s.on = false;
    d.set_params(s);
    for (int i = 0; i < 48000 && !d.skippable(); ++i) {
        float a = 0, b = 0;
        d.process(a, b);
    }
    ASSERT_TRUE(d.skippable());
    s.on = true;
    d.set_params(s);
    for (int i = 0; i < 4800; ++i) {
        float a = 0, b = 0;
        d.process(a, b);
        ASSERT_EQ(a, 0.0f) << "old echoes came back at " << i;
    }
}

// process_block() must give process()'s bits and leave the same rings and filters,
// whatever the settings do: times between samples that hold (longer than a run,
// shorter than one, a fraction of one), colour, ping-pong, a mix of 0, a time gliding after a change, off
// and back on. A step that starts afresh resets both, so its time lands at once.
TEST(Delay, BlockFormMatchesPerSample) {
    struct Step {
        float time_ms, feedback, colour, mix;
        bool on, pingpong, fresh;
        int blocks;
    };
    const Step steps[] = {
        {2.013f, 0.6f, 0, 0.5f, true, false, true, 40},
        {1.517f, 0.7f, 0.5f, 0.5f, true, true, true, 40},
        {1.009f, 0.6f, 0, 1, true, false, true, 40},
        {3.1f, 0.6f, 0, 1, true, false, false, 20},
        {0.4f, 0.3f, -0.5f, 1, true, false, true, 20},
        {40.03f, 0.9f, -0.7f, 0, true, true, true, 40},
        {40.03f, 0.9f, -0.7f, 0.8f, false, true, false, 100},
        {2, 0.5f, 0, 0.8f, true, false, false, 20},
    };
    const std::size_t sizes[] = {1, 5, 64, 65, 300, 31, 2, 700};
    StereoDelay per, blk;
    per.prepare(48000);
    blk.prepare(48000);
    fx_test::Noise noise;
    std::vector<float> a(700), b(700), pa(700), pb(700);
    int k = 0;
    for (const Step& st : steps) {
        if (st.fresh) {
            per.reset();
            blk.reset();
        }
        DelaySettings s;
        s.time_ms = st.time_ms;
        s.feedback = st.feedback;
        s.colour = st.colour;
        s.mix = st.mix;
        s.on = st.on;
        s.pingpong = st.pingpong;
        per.set_params(s);
        blk.set_params(s);
        for (int rep = 0; rep < st.blocks; ++rep, ++k) {
            const std::size_t n = sizes[k % 8];
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = pa[i] = noise.next();
                b[i] = pb[i] = (i % 5 == 0) ? 0.0f : noise.next();
            }
            for (std::size_t i = 0; i < n; ++i)
                per.process(pa[i], pb[i]);
            blk.process_block(a.data(), b.data(), n);
            ASSERT_TRUE(fx_test::same_stereo_bits(a.data(), b.data(), pa.data(), pb.data(), n)) << k;
            ASSERT_EQ(blk.wet(), per.wet()) << k;
            ASSERT_EQ(blk.low_gain(), per.low_gain()) << k;
        }
    }
}

// ---- reverb ---------------------------------------------------------------------

TEST(Reverb, FeedbackGainAndBuffer) {
    for (float rate : {44100.0f, 48000.0f}) {
        FdnReverb r;
        r.prepare(rate);
        EXPECT_NEAR(r.gain_for(2.4f, 1.19f), 0.8386f, 1e-4) << rate;
        EXPECT_NEAR(r.gain_for(20.0f, 0.2f), 0.99646f, 1e-5) << rate;
        EXPECT_EQ(r.gain_for(1000.0f, 0.2f), 0.999f);
        EXPECT_NEAR(r.feedback_gain(), 0.8386f, 1e-4);  // the construction default
    }
    FdnReverb r;
    r.prepare(48000);
    EXPECT_EQ(r.frames(), 8192u);
    EXPECT_LE(r.longest_delay(2.0f), r.max_delay());
    ReverbSettings s;
    s.size = 0.55f;
    s.decay_s = 2.4f;
    r.set_params(s);
    EXPECT_NEAR(r.feedback_gain(), 0.8386f, 1e-4);
}

// process_block() must give process()'s bits: on fresh settings (taken at once, so settled
// from the start, for as long as every line's taps take some of the input), through a size
// glide, and through a switch off whose fade ends inside a block (it then leaves the rest
// of the block as it is).
TEST(Reverb, BlockFormMatchesPerSample) {
    struct Step {
        float size, damp, mix;
        bool on;
        int blocks;
    };
    const Step steps[] = {
        {0.55f, 0.5f, 1.0f, true, 150}, {0.1f, 0.9f, 0.6f, true, 500}, {0.9f, 0.0f, 0.6f, false, 400}};
    const std::size_t sizes[] = {1, 7, 64, 255, 3, 130};
    FdnReverb per, blk;
    per.prepare(48000);
    blk.prepare(48000);
    fx_test::Noise noise;
    std::vector<float> a(256), b(256), pa(256), pb(256);
    int k = 0;
    for (const Step& st : steps) {
        ReverbSettings s;
        s.size = st.size;
        s.damp = st.damp;
        s.mix = st.mix;
        s.on = st.on;
        per.set_params(s);
        blk.set_params(s);
        for (int rep = 0; rep < st.blocks; ++rep, ++k) {
            const std::size_t n = sizes[k % 6];
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = pa[i] = noise.next();
                b[i] = pb[i] = noise.next();
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (!per.skippable())
                    per.process(pa[i], pb[i]);
            }
            blk.process_block(a.data(), b.data(), n);
            ASSERT_TRUE(fx_test::same_stereo_bits(a.data(), b.data(), pa.data(), pb.data(), n)) << k;
        }
    }
    EXPECT_TRUE(blk.skippable());
}

TEST(Reverb, TailDecaysAndStaysFinite) {
    fx_test::FlushDenormals ftz;
    FdnReverb r;
    r.prepare(48000);
    ReverbSettings s;
    s.on = true;
    s.decay_s = 0.5f;
    s.mix = 1;
    r.set_params(s);
    float early = 0, late = 0;
    for (int i = 0; i < 96000; ++i) {
        float a = i == 0 ? 1.0f : 0.0f, b = 0;
        r.process(a, b);
        ASSERT_TRUE(std::isfinite(a) && std::isfinite(b));
        if (i < 24000)
            early = std::max(early, std::fabs(a) + std::fabs(b));
        if (i > 72000)
            late = std::max(late, std::fabs(a) + std::fabs(b));
    }
    EXPECT_GT(early, 0.01f);
    EXPECT_LT(late, early * 1e-3f);  // 1.5 s past a 0.5 s decay: far below -60 dB
}

// ---- limiter --------------------------------------------------------------------

TEST(Limiter, LengthsAt48k) {
    StereoLimiter l;
    l.prepare(48000);
    EXPECT_EQ(l.lookahead(), 96u);
    EXPECT_EQ(l.window(), 97u);
    EXPECT_EQ(l.line_capacity(), 4096u);
}

TEST(Limiter, Examples) {
    {  // 0.5 passes unchanged, L samples late.
        StereoLimiter l;
        l.prepare(48000);
        for (int i = 0; i < 1000; ++i) {
            float a = 0.5f, b = -0.5f;
            l.process(a, b);
            ASSERT_EQ(a, i < 96 ? 0.0f : 0.5f) << i;
            ASSERT_EQ(b, i < 96 ? 0.0f : -0.5f) << i;
        }
        EXPECT_EQ(l.take_min_gain(), 1.0f);  // nothing over the ceiling: 0 dB
    }
    {  // 2.0 settles at gain 0.4655 and output 0.931.
        StereoLimiter l;
        l.prepare(48000);
        float a = 0, b = 0;
        for (int i = 0; i < 96000; ++i) {
            a = 2.0f;
            b = 1.0f;
            l.process(a, b);
        }
        EXPECT_NEAR(l.gain(), 0.4655f, 1e-5);
        EXPECT_NEAR(a, 0.931f, 1e-5);
        EXPECT_NEAR(l.take_min_gain(), 0.4655f, 1e-5);
        EXPECT_EQ(l.take_min_gain(), 1.0f);  // each read starts a new period
        l.process(a, b);
        EXPECT_NEAR(l.take_min_gain(), 0.4655f, 1e-5);
    }
    {  // An isolated 4.0 comes out L samples later at the ceiling: the gain is there
       // before the peak, the clamp has nothing to do.
        StereoLimiter l;
        l.prepare(48000);
        for (int i = 0; i < 200; ++i) {
            float a = i == 10 ? 4.0f : 0.0f, b = 0.0f;
            l.process(a, b);
            if (i == 10 + 96) {
                EXPECT_FLOAT_EQ(a, StereoLimiter::CEILING);
                EXPECT_FLOAT_EQ(l.gain(), 0.23275f);
            } else {
                ASSERT_EQ(a, 0.0f) << i;
            }
        }
        EXPECT_FLOAT_EQ(l.take_min_gain(), 0.23275f);
    }
}

// Whatever rises within the look-ahead, the gain is ready when it leaves the delay:
// nothing goes over the ceiling and the clamp is never reached.
TEST(Limiter, PeaksNeverReachTheClamp) {
    struct Case {
        const char* what;
        float (*gen)(int i, float rate);
    } cases[] = {
        {"step 0.5 to 4", [](int i, float) { return i < 1000 ? 0.5f : 4.0f; }},
        {"+1.6 dB over 2 ms",
         [](int i, float rate) {
             const float t =
                 std::min(std::max((static_cast<float>(i) - 1000.0f) / (0.002f * rate), 0.0f), 1.0f);
             return 0.9f * std::pow(10.0f, 1.6f * t / 20.0f) * std::sin(0.3f * static_cast<float>(i));
         }},
        {"sine bursts at 8x",
         [](int i, float) {
             return (i / 700) % 2 == 1 ? 8.0f * std::sin(0.05f * static_cast<float>(i)) : 0.1f;
         }},
        {"single samples of 30", [](int i, float) { return i % 150 == 0 ? 30.0f : 0.2f; }},
        {"peaks rising every 40 samples",
         [](int i, float) { return 1.0f + 0.01f * static_cast<float>(i / 40); }},
    };
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const Case& c : cases) {
            StereoLimiter l;
            l.prepare(rate);
            float loudest = 0.0f;
            for (int i = 0; i < 20000; ++i) {
                float a = c.gen(i, rate), b = -0.5f * c.gen(i, rate);
                l.process(a, b);
                loudest = std::max({loudest, std::fabs(a), std::fabs(b)});
            }
            EXPECT_LE(loudest, StereoLimiter::CEILING * 1.000001f) << c.what << " at " << rate;
            EXPECT_GT(loudest, 0.9f) << c.what << " at " << rate;  // limited, not silenced
        }
    }
}

// After limiting, the release must come all the way back: once nothing exceeds the
// ceiling any more, the gain is exactly 1 again and a read reports 0 dB.
TEST(Limiter, ReleaseReturnsToFullGain) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        StereoLimiter l;
        l.prepare(rate);
        for (int i = 0; i < 2000; ++i) {
            float a = 2.0f, b = 0.0f;
            l.process(a, b);
        }
        EXPECT_LT(l.take_min_gain(), 0.5f) << rate;
        float a = 0.0f, b = 0.0f;
        for (int i = 0; i < static_cast<int>(3.0f * rate); ++i) {
            a = 0.5f;
            b = -0.5f;
            l.process(a, b);
        }
        l.take_min_gain();
        l.process(a, b);
        EXPECT_EQ(l.gain(), 1.0f) << rate;
        EXPECT_EQ(l.take_min_gain(), 1.0f) << rate;
        EXPECT_EQ(a, 0.5f) << rate;
    }
}

TEST(Limiter, WindowForgetsOldPeaksAndIgnoresNaN) {
    PeakWindow w;
    w.prepare(8, 3);
    const float in[] = {1, 0.5f, 0.25f, 0.1f, NAN, 0.2f, 0.1f, 0.1f, 0.1f};
    const float max[] = {1, 1, 1, 0.5f, 0.25f, 0.2f, 0.2f, 0.2f, 0.1f};
    for (std::size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(w.push(in[i]), max[i]) << i;

    // A NaN sample does not poison the gain: the limiter keeps working afterwards.
    StereoLimiter l;
    l.prepare(48000);
    for (int i = 0; i < 2000; ++i) {
        float a = i == 5 ? NAN : 2.0f, b = 0.0f;
        l.process(a, b);
        ASSERT_TRUE(std::isfinite(a)) << i;
    }
    EXPECT_NEAR(l.gain(), 0.4655f, 1e-3);
}

// Hard cases for the window and the gains: loud noise (limited, then released), plateaus
// of equal values at and over the ceiling, zeros of both signs, NaN and infinities, and
// lone peaks in silence.
float limiter_input(fx_test::Noise& noise, std::size_t i) {
    const float x = noise.next();
    switch ((i / 150) % 8) {
    case 0:
        return 3.0f * x;
    case 1:
        return 0.3f * x;
    case 2:
        return (i / 7) % 2 == 0 ? StereoLimiter::CEILING : -StereoLimiter::CEILING;
    case 3:
        return (i / 40) % 2 == 0 ? 2.0f : -2.0f;
    case 4:
        return (i % 3 == 0) ? -0.0f : (i % 3 == 1 ? 0.0f : 1.2f * x);
    case 5:
        return i % 61 == 0 ? NAN : (i % 89 == 0 ? -INFINITY : 1.5f * x);
    case 6:
        return i % 97 == 5 ? 8.0f : 0.0f;
    default:
        return x > 0.9f ? 1e30f * x : 0.9f * x;
    }
}

// The window's maximum is the plain one over its last values, with NaN, -0 and values
// under 0 counting as +0 and +0 for nothing, whether values come one by one or in runs
// that start and end anywhere against its segments.
TEST(Limiter, WindowMatchesThePlainMaximum) {
    for (std::size_t width : {1u, 2u, 3u, 17u, 97u}) {
        PeakWindow w;
        w.prepare(256, width);
        ASSERT_EQ(w.window(), width);
        fx_test::Noise noise;
        std::vector<float> seen;
        const std::size_t sizes[] = {1, 2, width - 1 + (width == 1), width, width + 1, 5, 2 * width + 3, 64};
        for (int round = 0; round < 120; ++round) {
            const std::size_t n = sizes[round % 8];
            std::vector<float> v(n);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = limiter_input(noise, seen.size() + i);
            std::vector<float> got = v;
            if (round % 3 == 0) {
                for (float& x : got)
                    x = w.push(x);
            } else {
                w.push_run(got.data(), n);
            }
            for (std::size_t i = 0; i < n; ++i) {
                seen.push_back(v[i]);
                float want = 0.0f;
                for (std::size_t k = seen.size() > width ? seen.size() - width : 0; k < seen.size(); ++k)
                    want = seen[k] > want ? seen[k] : want;
                ASSERT_EQ(std::bit_cast<uint32_t>(got[i]), std::bit_cast<uint32_t>(want))
                    << "width " << width << " value " << seen.size() - 1;
            }
        }
    }
}

// process_block gives process()'s bits, gains and lowest gain, and leaves the same state
// (checked by going on pair by pair, and through a spell of delay only and a resume), for
// runs of every length around the window's, where the window is 17, 97 and 193 long and
// where the line is too short for whole runs; between the hard cases, a quiet spell long
// enough for the gain to come all the way back to 1 before the next peak.
TEST(Limiter, BlockFormMatchesPerSample) {
    const std::size_t sizes[] = {1,  2,  3,  16, 17, 18,  31,  32,  33,  63,
                                 64, 65, 96, 97, 98, 129, 192, 193, 194, 300};
    for (float rate : {1000.0f, 8000.0f, 48000.0f, 96000.0f}) {
        StereoLimiter per, blk;
        per.prepare(rate);
        blk.prepare(rate);
        fx_test::Noise noise;
        std::size_t t = 0;
        int round = 0;
        float lowest = 1.0f;
        std::vector<float> a(300), b(300), want_a(300), want_b(300);
        auto rounds = [&](std::size_t samples, bool quiet) {
            for (const std::size_t end = t + samples; t < end; ++round) {
                const std::size_t n = sizes[round % std::size(sizes)];
                for (std::size_t i = 0; i < n; ++i, ++t) {
                    a[i] = quiet ? 0.5f * noise.next() : limiter_input(noise, t);
                    b[i] = (t / 300) % 3 == 0 ? a[i] : (quiet ? -0.0f : limiter_input(noise, t + 50));
                    want_a[i] = a[i];
                    want_b[i] = b[i];
                }
                const int mode = round % 23 == 22 ? 2 : (round % 11 == 10 ? 1 : 0);
                if (mode == 2) {
                    for (std::size_t i = 0; i < n; ++i) {
                        per.delay_only(want_a[i], want_b[i]);
                        blk.delay_only(a[i], b[i]);
                    }
                    per.resume();
                    blk.resume();
                } else {
                    for (std::size_t i = 0; i < n; ++i)
                        per.process(want_a[i], want_b[i]);
                    if (mode == 1) {
                        for (std::size_t i = 0; i < n; ++i)
                            blk.process(a[i], b[i]);
                    } else {
                        blk.process_block(a.data(), b.data(), n);
                    }
                }
                ASSERT_TRUE(fx_test::same_stereo_bits(a.data(), b.data(), want_a.data(), want_b.data(), n))
                    << rate << " round " << round;
                ASSERT_EQ(std::bit_cast<uint32_t>(blk.gain()), std::bit_cast<uint32_t>(per.gain()))
                    << rate << " round " << round;
                if (round % 4 == 3) {
                    const float low = per.take_min_gain();
                    ASSERT_EQ(std::bit_cast<uint32_t>(blk.take_min_gain()), std::bit_cast<uint32_t>(low))
                        << rate << " round " << round;
                    lowest = std::min(lowest, low);
                }
                ASSERT_EQ(blk.holds_silence(), per.holds_silence()) << rate << " round " << round;
            }
        };
        rounds(20000, false);
        EXPECT_LT(lowest, 1e-6f) << rate;  // the inputs did reach deep limiting
        rounds(static_cast<std::size_t>(3.0f * rate), true);
        EXPECT_EQ(per.gain(), 1.0f) << rate;
        rounds(20000, false);
    }
}

}  // namespace

namespace {

// Settings steps for the block-form comparisons: drive on and off (its crossfade and
// the reseeds of the anti-aliasing), the stage switched off (wet gliding out) and on
// again, ratio 1 (no gain change at all), a threshold under and over the signal.
struct DynStep {
    float drive_db, threshold_db, ratio, mix;
    bool on;
    float level;         // input amplitude
    int runs = 4;        // blocks on these settings
    bool fresh = false;  // taken after a reset, so every glide lands on its target at once
};
constexpr DynStep DYN_STEPS[] = {
    {12, -12, 4, 1, true, 0.5f},
    {0, -12, 4, 1, true, 0.5f},
    {12, -30, 8, 0.6f, true, 0.05f},
    {36, 0, 1, 1, true, 0.02f},
    {12, -12, 4, 1, false, 0.5f},
    {12, -12, 4, 1, true, 0.8f},
    {6, -60, 20, 0.3f, true, 1.0f},
    {0, -12, 4, 1, false, 0.3f},
    {12, -12, 4, 1, true, 0.0f},
    // Long enough for every glide to land on its target, which the block form then holds.
    {18, -24, 6, 0.7f, true, 0.6f, 120},
    // Settled from the start, the drive all the way in, wet and dry both heard; the
    // first drive's tanh is 1, the second's not.
    {18, -24, 6, 0.7f, true, 0.6f, 24, true},
    {9, -6, 2, 0.4f, true, 1.0f, 24, true},
};

}  // namespace

// process_block() must give process()'s bits and leave the same state, whatever the
// drive, detector and wet amount are doing; runs of every length, at both rates.
TEST(Dynamics, BlockFormMatchesPerSample) {
    const std::size_t sizes[] = {1, 5, 128, 129, 300, 64, 2, 700};
    for (float rate : {48000.0f, 96000.0f}) {
        DynamicsBlock per, blk;
        per.prepare(rate);
        blk.prepare(rate);
        fx_test::Noise noise;
        std::vector<float> a(1024), b(1024);
        int k = 0;
        for (const DynStep& st : DYN_STEPS) {
            DynamicsSettings s;
            s.on = st.on;
            s.drive_db = st.drive_db;
            s.threshold_db = st.threshold_db;
            s.ratio = st.ratio;
            s.mix = st.mix;
            if (st.fresh) {
                per.reset();
                blk.reset();
            }
            per.set_from(s);
            blk.set_from(s);
            for (int rep = 0; rep < st.runs; ++rep, ++k) {
                const std::size_t n = sizes[k % 8];
                for (std::size_t i = 0; i < n; ++i) {
                    // Slow swells through the series, tanh and log-difference branches.
                    const float swell =
                        st.level * (0.5f + 0.5f * std::sin(0.003f * static_cast<float>(k * 700 + i)));
                    a[i] = swell * noise.next();
                    b[i] = (i % 3 == 0) ? a[i] : swell * noise.next();
                }
                std::vector<float> pa(a.begin(), a.begin() + n), pb(b.begin(), b.begin() + n);
                for (std::size_t i = 0; i < n; ++i)
                    per.process(pa[i], pb[i]);
                blk.process_block(a.data(), b.data(), n);
                ASSERT_TRUE(fx_test::same_stereo_bits(a.data(), b.data(), pa.data(), pb.data(), n))
                    << rate << " run " << k;
                ASSERT_EQ(blk.envelope(), per.envelope()) << rate << " run " << k;
                ASSERT_EQ(blk.wet(), per.wet()) << rate << " run " << k;
                ASSERT_EQ(blk.drive_d(), per.drive_d()) << rate << " run " << k;
            }
        }
    }
}
