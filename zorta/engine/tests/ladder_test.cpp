/*
 * Checks the ladder filter from its formulas up to the complete voice path. The first tests
 * compare cutoff, drive, resonance, gain compensation and smoothing with values worked out by
 * hand. OneVoice then sends a signal through filter_chunk in pieces, with the filter state carried
 * in its bank, to test response, stability and gain ramps. PathRun drives LadderPath with
 * FakeVoices in place of the engine's stacks, and these tests follow voices as they start, ring
 * out, are skipped and restart. Since state lives on between runs, the order of the calls within a
 * test matters.
 */
#include "zorta-engine/ladder.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace zorta_engine::ladder;

TEST(LadderCoefficients, CutoffWarpAndKeyTracking) {
    struct Case {
        const char* what;
        float cutoff, key, keytrack;
        FilterMode mode;
        float fs, expect;
    };
    // The expected values follow from the inputs: 0.42 * 88200 = 37044 and 0.42 * 44100 = 18522
    // for the warped modes, and 0.45 * 40000 = 18000 for the cap. Key tracking counts octaves from
    // key 12, so key 72 gives (72 - 12) / 12 = 5 and 400 * 32 = 12800.
    const Case cases[] = {
        {"LP 20 kHz at fs 88200 lands on 0.42 fs", 20000, 60, 0, FilterMode::Lp, 88200, 37044},
        {"Notch warps like LP", 20000, 60, 0, FilterMode::Notch, 88200, 37044},
        {"HP is not warped", 20000, 60, 0, FilterMode::Hp, 88200, 20000},
        {"BP is not warped", 20000, 60, 0, FilterMode::Bp, 88200, 20000},
        {"LP 20 kHz at fs 44100", 20000, 60, 0, FilterMode::Lp, 44100, 18522},
        {"16 kHz stays in place", 16000, 60, 0, FilterMode::Lp, 88200, 16000},
        {"key 72 with full tracking: five octaves up", 400, 72, 1, FilterMode::Lp, 96000, 12800},
        {"key 12 leaves the cutoff", 400, 12, 1, FilterMode::Lp, 96000, 400},
        {"tracking 0 ignores the key", 400, 127, 0, FilterMode::Lp, 96000, 400},
        {"HP capped at 0.45 fs", 20000, 60, 0, FilterMode::Hp, 40000, 18000},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(voice_cutoff_hz(c.cutoff, c.key, c.keytrack, 0.0f, c.mode, c.fs), c.expect,
                    c.expect * 2e-5)
            << c.what;
    }
    // Modulation in octaves, clamped to the audible range before the warp.
    EXPECT_NEAR(voice_cutoff_hz(1000, 60, 0, 1.0f, FilterMode::Hp, 96000), 2000, 0.05);
    // Twenty octaves either way leave the range by far, and Hp is not warped, so the limits
    // themselves come out.
    EXPECT_NEAR(voice_cutoff_hz(1000, 60, 0, -20.0f, FilterMode::Hp, 96000), MIN_CUTOFF, 1e-3);
    EXPECT_NEAR(voice_cutoff_hz(1000, 60, 0, 20.0f, FilterMode::Hp, 96000), MAX_CUTOFF, 0.5);
}

TEST(LadderCoefficients, OnePoleG) {
    EXPECT_NEAR(one_pole_g(12000, 48000), 0.5f, 1e-6);  // w = pi/4, tan = 1
    // A cutoff of 0 still yields a small positive coefficient, so the stage never freezes
    // completely.
    EXPECT_FLOAT_EQ(one_pole_g(0.0f, 48000), 0.00001f);
    EXPECT_LE(one_pole_g(0.45f * 48000, 48000), 0.999f);
}

TEST(LadderCoefficients, DriveFloorAndResonanceConstant) {
    struct Case {
        float drive, drive_oct, r, expect;
    };
    // The drive floor rises linearly from 1 at resonance 0.8 to 4 at 0.95: halfway, at 0.875, it
    // is 1 + 3 * 0.5 = 2.5. A higher drive wins over the floor, as 10 does. The octaves are
    // limited as well: 32 raised by two would be 128 and stops at 64, and 1 lowered by three comes
    // back up to 1.
    const Case cases[] = {
        {1, 0, 0.0f, 1}, {1, 0, 0.8f, 1},   {1, 0, 0.875f, 2.5f}, {1, 0, 0.95f, 4},
        {1, 0, 1.0f, 4}, {10, 0, 1.0f, 10}, {32, 2, 0.0f, 64},    {1, -3, 0.0f, 1},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(voice_drive(c.drive, c.drive_oct, c.r), c.expect, 1e-5) << c.drive << " " << c.r;
    }
    LadderVoiceState l, r;
    float used = set_stack_filter_coeffs(l, r, {1000.0f, 1.0f, 1.0f}, 0.0f, FilterMode::Lp, 96000, 60, {});
    EXPECT_EQ(used, 1.0f);
    EXPECT_FLOAT_EQ(l.k, 4.2f);
    // The drive setting is 1, but resonance 1 lifts it to the floor of 4, and d follows the lifted
    // value.
    EXPECT_FLOAT_EQ(l.d, 0.2f);
    EXPECT_EQ(l.g, r.g);
    EXPECT_EQ(l.d, r.d);
    // Resonance modulation is clamped to 0..1.
    EXPECT_EQ(
        set_stack_filter_coeffs(l, r, {1000.0f, 0.7f, 1.0f}, 0, FilterMode::Lp, 96000, 60, {0, 0.6f, 0}),
        1.0f);
    // Here 0.2 - 0.6 = -0.4 is returned as 0, just as 0.7 + 0.6 = 1.3 is returned as 1 above.
    EXPECT_EQ(
        set_stack_filter_coeffs(l, r, {1000.0f, 0.2f, 1.0f}, 0, FilterMode::Lp, 96000, 60, {0, -0.6f, 0}),
        0.0f);
}

// The kept coefficients must follow every one of their inputs: each is moved in turn
// (and back), and every step must match working them out afresh.
TEST(LadderCoefficients, KeptCoefficientsFollowEveryInput) {
    struct In {
        FilterSmoother::Values v;
        float keytrack;
        FilterMode mode;
        float fs, key;
        VoiceFilterMod mod;
    };
    const In base{{1000.0f, 0.5f, 2.0f}, 0.5f, FilterMode::Lp, 48000.0f, 60.0f, {0.5f, 0.1f, 0.5f}};
    // The base appears twice at the start, so the second step asks for coefficients with nothing
    // changed.
    std::vector<In> steps = {base, base};
    // Adds the changed inputs and then the base again. A memo that overlooks an input fails on the
    // way out, and one that holds on to the changed result fails on the way back.
    auto vary = [&](auto change) {
        In x = base;
        change(x);
        steps.push_back(x);
        steps.push_back(base);
    };
    vary([](In& x) { x.v.cutoff = 18000.0f; });
    vary([](In& x) { x.v.resonance = 0.97f; });
    vary([](In& x) { x.v.drive = 9.0f; });
    vary([](In& x) { x.keytrack = 1.0f; });
    vary([](In& x) { x.mode = FilterMode::Hp; });
    vary([](In& x) { x.fs = 96000.0f; });
    vary([](In& x) { x.key = 100.0f; });
    vary([](In& x) { x.mod.cutoff_oct = -2.0f; });
    vary([](In& x) { x.mod.resonance = 0.45f; });
    vary([](In& x) { x.mod.drive_oct = 3.0f; });
    // NaN is unequal even to itself, so it tests the memo's comparison of inputs; the base after
    // it must bring ordinary coefficients back.
    vary([](In& x) { x.v.cutoff = std::nanf(""); });
    FilterCoeffMemo memo;
    // These two states and the memo live through all steps, while fl and fr are made anew in each
    // one.
    LadderVoiceState kl, kr;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const In& x = steps[i];
        LadderVoiceState fl, fr;
        const float fresh = set_stack_filter_coeffs(fl, fr, x.v, x.keytrack, x.mode, x.fs, x.key, x.mod);
        const float kept = set_stack_filter_coeffs(kl, kr, memo, x.v, x.keytrack, x.mode, x.fs, x.key, x.mod);
        EXPECT_EQ(kept, fresh) << "step " << i;
        // Both kept channels are held against the fresh left one, since a stack's channels share
        // their coefficients. The bits are compared because a NaN would never pass a float
        // comparison.
        for (const LadderVoiceState* k : {&kl, &kr}) {
            EXPECT_EQ(std::bit_cast<uint32_t>(k->g), std::bit_cast<uint32_t>(fl.g)) << "step " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(k->k), std::bit_cast<uint32_t>(fl.k)) << "step " << i;
            EXPECT_EQ(std::bit_cast<uint32_t>(k->d), std::bit_cast<uint32_t>(fl.d)) << "step " << i;
        }
    }
}

TEST(LadderCoefficients, CompensationTarget) {
    EXPECT_EQ(compensation_target(0.93f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(compensation_target(0.5f, 0.1f, 1.0f), 1.0f);
    EXPECT_EQ(compensation_target(0.95f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(compensation_target(1.0f, 0.5f, 0.0f), 1.0f);  // no peak yet
    EXPECT_NEAR(compensation_target(0.94f, 0.5f, 1.0f), 0.75f, 1e-5);
    EXPECT_EQ(compensation_target(1.0f, 2.0f, 1.0f), 1.0f);  // never above 1
}

TEST(LadderSettings, ModeAndSlopeValues) {
    struct Case {
        float v;
        FilterMode m;
    };
    // Values are rounded to the nearest mode with halves going up: 2.5 becomes 3, Notch, where
    // rounding to even would give Bp. Whatever falls outside the modes, such as 3.6 rounded to 4,
    // and NaN fall back to Lp.
    const Case cases[] = {{0, FilterMode::Lp},       {1, FilterMode::Hp},    {1.5f, FilterMode::Bp},
                          {2.5f, FilterMode::Notch}, {3.6f, FilterMode::Lp}, {-0.4f, FilterMode::Lp},
                          {NAN, FilterMode::Lp}};
    for (const Case& c : cases)
        EXPECT_EQ(mode_from_value(c.v), c.m) << c.v;
    EXPECT_FALSE(four_pole_from_value(0.4f));
    EXPECT_TRUE(four_pole_from_value(0.5f));
    EXPECT_TRUE(four_pole_from_value(7.0f));
}

TEST(LadderSmoother, FirstRunTakesTargetsThenGlides) {
    FilterSmoother s;
    FilterSettings fs;
    fs.cutoff = 1000;
    fs.resonance = 0.5f;
    fs.drive = 2;
    auto v = s.step(fs, 32, 48000);
    EXPECT_NEAR(v.cutoff, 1000, 1e-2);
    EXPECT_EQ(v.resonance, 0.5f);
    EXPECT_NEAR(v.drive, 2, 1e-6);
    fs.cutoff = 4000;  // two octaves up
    v = s.step(fs, 32, 48000);
    // One step covers the share 1 - exp(-run / time constant), with a time constant of 30 ms, or
    // 1440 samples. For 32 samples that is about 0.022. The glide runs in octaves, so of the two
    // octaves 0.044 are covered and the cutoff reaches about 1031 Hz.
    const float a = 1.0f - std::exp(-32.0f / (0.03f * 48000));
    EXPECT_NEAR(std::log2(v.cutoff), std::log2(1000.0f) + 2.0f * a, 1e-4);
    // After a reset the next step takes its targets at once, like the very first one.
    s.reset();
    v = s.step(fs, 32, 48000);
    EXPECT_NEAR(v.cutoff, 4000, 0.05);
}

// A single lane through filter_chunk: slot 0, left input `in`, right silent.
struct OneVoice {
    OtaLadderLanes lanes;
    VoiceFilterBank bank;
    std::vector<float> buf = std::vector<float>(MAX_LEN * LANES, 0.0f);
    std::vector<float> ml = std::vector<float>(MAX_LEN), mr = std::vector<float>(MAX_LEN);

    // Key tracking is 0 and there is no modulation, so the cutoff depends only on the arguments,
    // the mode's warp and the limits.
    void coeffs(float cutoff, float r, float drive, FilterMode mode, float fs) {
        set_stack_filter_coeffs(bank.left[0], bank.right[0], {cutoff, r, drive}, 0, mode, fs, 60, {});
    }
    // Runs `len` samples of input through and returns the left outputs.
    std::vector<float> run(const std::vector<float>& in, FilterMode mode, bool four_pole, float r = 0.0f,
                           float sum = 1.0f) {
        std::vector<float> out;
        for (std::size_t at = 0; at < in.size(); at += MAX_LEN) {
            std::size_t len = std::min<std::size_t>(MAX_LEN, in.size() - at);
            // Only lane 0 is written. The other lanes keep what the buffer held before, which lets
            // a test plant values there.
            for (std::size_t i = 0; i < len; ++i)
                buf[i * LANES] = in[at + i];
            // filter_chunk adds to the mix, so without clearing it each piece would contain the
            // one before.
            std::fill(ml.begin(), ml.end(), 0.0f);
            std::fill(mr.begin(), mr.end(), 0.0f);
            // The slot's resonance steers only the gain compensation; the feedback was fixed
            // earlier by coeffs. The two may therefore differ, and with r below 0.93 the output
            // gain heads for 1.
            ChunkSlot slot{0, r, sum, false};
            filter_chunk(lanes, bank, &slot, 1, buf.data(), len, mode, four_pole, ml.data(), mr.data());
            out.insert(out.end(), ml.begin(), ml.begin() + static_cast<long>(len));
        }
        return out;
    }
};

TEST(LadderFilter, DcResponseOfEachMode) {
    struct Case {
        FilterMode mode;
        bool four_pole;
        float dc;
    };
    const Case cases[] = {{FilterMode::Lp, true, 1},   {FilterMode::Lp, false, 1}, {FilterMode::Hp, true, 0},
                          {FilterMode::Hp, false, 0},  {FilterMode::Bp, true, 0},  {FilterMode::Bp, false, 0},
                          {FilterMode::Notch, true, 1}};
    for (const Case& c : cases) {
        OneVoice v;
        v.coeffs(2000, 0.0f, 1.0f, c.mode, 96000);
        // The input of 0.01 is small enough for the saturation to hardly matter, and 9600 samples,
        // 0.1 s, let the filter settle. The stages then all equal the input, and the weights of
        // each mode add up to the expected gain.
        auto out = v.run(std::vector<float>(9600, 0.01f), c.mode, c.four_pole);
        EXPECT_NEAR(out.back() / 0.01f, c.dc, 2e-3) << int(c.mode) << c.four_pole;
    }
}

TEST(LadderFilter, NotchIgnoresSlope) {
    std::vector<float> in(1000);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = std::sin(0.05f * float(i)) * 0.5f;
    OneVoice a, b;
    a.coeffs(3000, 0.4f, 2, FilterMode::Notch, 96000);
    b.coeffs(3000, 0.4f, 2, FilterMode::Notch, 96000);
    // Exact equality is right here: both filters have the same coefficients and input, and only
    // the slope flag differs.
    EXPECT_EQ(a.run(in, FilterMode::Notch, true, 0.4f), b.run(in, FilterMode::Notch, false, 0.4f));
}

TEST(LadderFilter, SelfOscillationStaysBounded) {
    // Resonance 1 at drive 1: k 4.2 and the drive floor of 4 (d = 0.2). One kick, then
    // silence: the four-pole loop keeps ringing, held by the stage saturation.
    OneVoice v;
    v.coeffs(1000, 1.0f, 1.0f, FilterMode::Lp, 96000);
    std::vector<float> in(96000, 0.0f);
    in[0] = 0.5f;
    auto out = v.run(in, FilterMode::Lp, true, 0.9f);  // resonance below compensation
    float peak = 0, late = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        peak = std::max(peak, std::fabs(out[i]));
        // Only the last 0.1 s counts as late, long after the kick could still be heard in a filter
        // that decays.
        if (i > 86400)
            late = std::max(late, std::fabs(out[i]));
    }
    EXPECT_LT(peak, 1.0f / 0.2f);  // a stage saturates at 1/d
    EXPECT_GT(late, 0.1f);         // still oscillating after a second
}

TEST(LadderFilter, ChunkLanesBeyondCountAddNothing) {
    std::vector<float> in(128, 0.25f);
    OneVoice clean, dirty;
    clean.coeffs(500, 0.3f, 1, FilterMode::Hp, 96000);
    dirty.coeffs(500, 0.3f, 1, FilterMode::Hp, 96000);
    for (std::size_t i = 0; i < MAX_LEN; ++i) {
        // Starts at lane 2 because lanes 0 and 1 are the left and right of the one slot in use.
        for (std::size_t l = 2; l < LANES; ++l)
            dirty.buf[i * LANES + l] = 1000.0f;
    }
    EXPECT_EQ(clean.run(in, FilterMode::Hp, true), dirty.run(in, FilterMode::Hp, true));
    EXPECT_EQ(clean.mr, dirty.mr);
}

TEST(LadderFilter, GainRampsBackToOneWithinARun) {
    OneVoice ramped, plain;
    for (OneVoice* v : {&ramped, &plain})
        v->coeffs(800, 0.5f, 1, FilterMode::Lp, 96000);
    // Compensation is off at resonance 0.5, so the target is 1 and the gain climbs from 0.25
    // within the first piece.
    ramped.bank.out_gain[0] = 0.25f;
    std::vector<float> in(128, 0.1f);
    ramped.run(in, FilterMode::Lp, true, 0.5f);
    EXPECT_EQ(ramped.bank.out_gain[0], 1.0f);
    // From then on the input is no longer scaled: the same input gives the same change
    // of state as an unramped filter in the same state.
    plain.bank = ramped.bank;
    // The working lanes are copied along with the bank, so the two objects hold the same data
    // before the comparison.
    plain.lanes = ramped.lanes;
    EXPECT_EQ(ramped.run(in, FilterMode::Lp, true, 0.5f), plain.run(in, FilterMode::Lp, true, 0.5f));
}

// The engine's view of its stacks, as the filtered path asks for it.
struct FakeVoices {
    std::array<bool, VOICES> sounding{};
    std::array<float, VOICES> carrier{};
    float level = 0.2f;
    int rendered = 0;
    bool idle(std::size_t v) const { return !sounding[v]; }
    float key(std::size_t) const { return 60; }
    VoiceFilterMod filter_mod(std::size_t) const { return {}; }
    float carrier_sum(std::size_t v) const { return carrier[v]; }
    // Adds to the buffers, as the path expects. The left signal alternates in sign and grows with
    // the voice number, so a missing or doubled voice changes the sum; the right is the same
    // constant for every voice.
    void render_voice(std::size_t v, std::size_t len, float* l, float* r) {
        ++rendered;
        for (std::size_t i = 0; i < len; ++i) {
            l[i] += level * float(v + 1) * ((i & 1) ? 1.0f : -1.0f);
            r[i] += level;
        }
    }
};

struct PathRun {
    LadderPath path;
    FilterSettings settings;
    std::vector<float> ml = std::vector<float>(MAX_LEN), mr = std::vector<float>(MAX_LEN);
    std::vector<float> dl = std::vector<float>(MAX_LEN), dr = std::vector<float>(MAX_LEN);
    // The 64 samples per call are 32 host samples at twice the rate. A result of true means that
    // no voice was left to filter. The dry buffers are passed only on request, and null pointers
    // stand for none.
    bool run(FakeVoices& v, bool dry = false, std::size_t len = 64) {
        return path.render(v, settings, 32, len, 48000.0f, 96000.0f, ml.data(), mr.data(),
                           dry ? dl.data() : nullptr, dry ? dr.data() : nullptr);
    }
};

TEST(LadderPath, IdleVoiceRingsOutThenIsSkipped) {
    PathRun p;
    p.settings.cutoff = 300;
    // Resonance 0.85 rings for a while but stays below the compensation range, so the voice has to
    // end by decaying and not by a gain of 0.
    p.settings.resonance = 0.85f;
    FakeVoices v;
    v.sounding[3] = true;
    v.carrier[3] = 1;
    EXPECT_FALSE(p.run(v));
    v.sounding[3] = false;
    int runs = 0;
    // The limit of 5000 runs is about 3.3 s of sound.
    while (!p.run(v)) {
        ASSERT_LT(++runs, 5000) << "the filter never rang out";
    }
    EXPECT_FALSE(p.path.bank.rings(3));
    EXPECT_GT(runs, 0);  // it was filtered while ringing
    // The buffers held sound from earlier runs, so zeros here show that a run without voices
    // clears the mix.
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_EQ(p.ml[i], 0.0f);
    EXPECT_TRUE(p.run(v));
}

TEST(LadderPath, NineVoicesMakeTwoChunksAndDrySumsTheInputs) {
    PathRun p;
    p.settings.cutoff = 20000;
    FakeVoices v;
    for (std::size_t i = 0; i < 9; ++i)
        v.sounding[i] = true;
    EXPECT_FALSE(p.run(v, true));
    EXPECT_EQ(v.rendered, 9);
    // Right gets 9 * 0.2 = 1.8. Left gets 0.2 * (1 + 2 + ... + 9) = 9, read at sample 1 because
    // odd samples carry the positive sign.
    float expect_r = 9 * v.level, expect_l = 0;
    for (int i = 1; i <= 9; ++i)
        expect_l += v.level * float(i);
    EXPECT_FLOAT_EQ(p.dr[0], expect_r);
    EXPECT_FLOAT_EQ(p.dl[1], expect_l);
    // The same voices filtered one by one sum to the same mix.
    float sum_r = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        // A new path for each voice keeps states apart and puts the voice in the first slot, so
        // neither slot nor chunk may influence the sound. The tolerance allows for a different
        // order of additions.
        PathRun one;
        one.settings = p.settings;
        FakeVoices w;
        w.sounding[i] = true;
        one.run(w);
        sum_r += one.mr[63];
    }
    EXPECT_NEAR(p.mr[63], sum_r, 1e-5);
}

TEST(LadderPath, EveryVoiceStartsFromSilenceWhateverTheRunLengths) {
    // The voices add into buffers the path keeps, and must find them empty each time:
    // after runs of lengths that leave a partial group of four, and a voice gone quiet.
    PathRun p;
    FakeVoices v;
    for (std::size_t i = 0; i < 5; ++i)
        v.sounding[i] = true;
    // The longer runs after shorter ones reach samples that an earlier run may have left filled; a
    // remainder would lift the sum above 5 * 0.2.
    for (std::size_t len : {std::size_t{7}, std::size_t{1}, std::size_t{13}, MAX_LEN}) {
        p.run(v, true, len);
        for (std::size_t i = 0; i < len; ++i)
            ASSERT_EQ(p.dr[i], 5 * v.level) << len << " " << i;
    }
}

TEST(LadderPath, FullCompensationEndsAVoiceThatWentIdle) {
    PathRun p;
    p.settings.resonance = 1.0f;
    FakeVoices v;
    v.sounding[0] = true;
    v.carrier[0] = 0.8f;
    // The first run sets the peak to its own carrier sum, so the ratio is 0.8 / 0.8 = 1. The next
    // run depends on this peak: with the carriers at 0 the target becomes 0 / 0.8 = 0.
    p.run(v);
    EXPECT_EQ(p.path.bank.peak[0], 0.8f);
    // Still sounding but with the carriers at level 0: gain 0, state kept.
    v.carrier[0] = 0;
    p.run(v);
    EXPECT_EQ(p.path.bank.out_gain[0], 0.0f);
    EXPECT_TRUE(p.path.bank.rings(0));
    // Gone idle: target 0, then reset and skipped from the next run on.
    v.sounding[0] = false;
    p.run(v);
    EXPECT_EQ(p.path.bank.out_gain[0], 1.0f);
    EXPECT_FALSE(p.path.bank.rings(0));
    // The reset happens at the end of the run before, which still counted as filtering; only this
    // one finds nothing to do.
    EXPECT_TRUE(p.run(v));
}

TEST(LadderPath, NonFiniteStateRestartsInsteadOfSticking) {
    PathRun p;
    FakeVoices v;
    v.sounding[0] = true;
    p.path.bank.left[0].s2 = NAN;
    // The NaN may still reach this run's output, so only the state is checked after it, and the
    // sound after the next run.
    p.run(v);
    EXPECT_TRUE(p.path.bank.left[0].finite());
    p.run(v);
    for (std::size_t i = 0; i < 64; ++i)
        ASSERT_TRUE(std::isfinite(p.ml[i]));
}

TEST(LadderPath, ResetEqualsFresh) {
    // The voices are created inside, so whatever is carried from one call to the next lies in the
    // path and its settings. The cutoff changes every run between 200 and 500 Hz, which keeps the
    // smoother gliding; one that was not reset would alter the first samples.
    auto drive = [](PathRun& p, int runs) {
        FakeVoices v;
        v.sounding[1] = v.sounding[12] = true;
        v.carrier[1] = v.carrier[12] = 0.5f;
        std::vector<float> out;
        for (int i = 0; i < runs; ++i) {
            p.settings.cutoff = 200.0f + 50.0f * float(i % 7);
            p.run(v);
            out.insert(out.end(), p.ml.begin(), p.ml.begin() + 64);
        }
        return out;
    };
    PathRun used, fresh;
    used.settings.resonance = fresh.settings.resonance = 0.97f;
    drive(used, 50);
    used.path.reset();
    EXPECT_EQ(drive(used, 20), drive(fresh, 20));
}

TEST(LadderPath, NoteStartClearsPeakAndRestartsWhenEnabled) {
    VoiceFilterBank b;
    b.left[2].s1 = 0.5f;
    b.peak[2] = 3;
    b.out_gain[2] = 0.5f;
    // Without a restart only the peak is cleared. Kept, it would measure a softer new note against
    // the louder old one and turn it down at high resonance.
    b.note_start(2, false);
    EXPECT_EQ(b.peak[2], 0.0f);
    EXPECT_EQ(b.left[2].s1, 0.5f);
    // With a restart the filter state goes as well, while the gain stays, so its ramp continues
    // from the current value.
    b.note_start(2, true);
    EXPECT_EQ(b.left[2].s1, 0.0f);
    EXPECT_EQ(b.out_gain[2], 0.5f);  // not touched
}

}  // namespace
