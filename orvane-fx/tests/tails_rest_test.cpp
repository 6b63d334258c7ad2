// A delay or a reverb whose lines hold only silence rests on silence: the caller passes
// the silence by and asks the effect to move on by it. Resting or not, it must sound
// exactly as if every frame had run through it, its tail included, and so must the
// sound that comes after the silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "fx_support.hpp"
#include "orvane-fx/delay.hpp"
#include "orvane-fx/reverb.hpp"

namespace {

using namespace orvane_fx;

// A burst of noise, silence long enough for the tail to end (with a settings change
// `change_at` frames into it when `changed` says so) and a second burst, in runs of
// 1 to 64 frames. `resting` passes the silence by whenever it may; `running` runs every
// frame. The silence holds a -0 in every third frame of a call or, given `minus_from`,
// +0 up to that many frames into it and -0 from there on. Returns the frames `resting`
// passed by.
template <class Fx, class Settings>
std::size_t rest_against_run(Fx& resting, Fx& running, const Settings& s, const Settings* changed,
                             std::size_t silence, std::size_t change_at, const char* what,
                             std::size_t minus_from = SIZE_MAX) {
    resting.set_params(s);
    running.set_params(s);
    fx_test::Noise noise;
    const std::size_t burst = 4800;
    const std::size_t total = 2 * burst + silence;
    std::size_t passed = 0;
    float a[2][64], b[2][64];
    for (std::size_t at = 0; at < total;) {
        const std::size_t n = std::min<std::size_t>(1 + (noise.x >> 20) % 64, total - at);
        if (changed != nullptr && at < burst + change_at && at + n >= burst + change_at) {
            resting.set_params(*changed);
            running.set_params(*changed);
        }
        const bool sound = at < burst || at >= burst + silence;
        for (std::size_t i = 0; i < n; ++i) {
            const bool minus = minus_from == SIZE_MAX ? i % 3 == 0 : at + i >= burst + minus_from;
            a[0][i] = a[1][i] = sound ? 0.5f * noise.next() : (minus ? -0.0f : 0.0f);
            b[0][i] = b[1][i] = sound ? 0.5f * noise.next() : 0.0f;
        }
        if (!sound && resting.resting()) {
            resting.pass_silence(n);
            std::fill(a[0], a[0] + n, 0.0f);
            std::fill(b[0], b[0] + n, 0.0f);
            passed += n;
        } else {
            resting.process_block(a[0], b[0], n);
        }
        running.process_block(a[1], b[1], n);
        const ::testing::AssertionResult same = fx_test::same_stereo_bits(a[0], b[0], a[1], b[1], n);
        EXPECT_TRUE(same) << what << " at frame " << at;
        if (!same)
            return passed;
        at += n;
    }
    return passed;
}

// A burst at a wet amount of 0.5, then silence at +0 (rested through where it may) and
// silence of -0s at -0, each after a reset (so each amount lands at once), as
// rest_against_run compares them. The wet gains are taken again only when the amount
// differs, and -0 does not differ from +0: what a -0 then sounds depends on whether the
// rest took the +0 the running one took.
template <class Fx, class Settings>
void gains_after_rest(Settings s, float rate, const char* what) {
    Fx resting, running;
    resting.prepare(rate);
    running.prepare(rate);
    fx_test::Noise noise;
    float a[2][64], b[2][64];
    auto run = [&](std::size_t frames, bool sound, float zero, bool may_rest) {
        for (std::size_t at = 0; at < frames; at += 64) {
            for (std::size_t i = 0; i < 64; ++i) {
                a[0][i] = a[1][i] = sound ? 0.5f * noise.next() : zero;
                b[0][i] = b[1][i] = sound ? 0.5f * noise.next() : zero;
            }
            if (may_rest && resting.resting()) {
                resting.pass_silence(64);
                std::fill(a[0], a[0] + 64, 0.0f);
                std::fill(b[0], b[0] + 64, 0.0f);
            } else {
                resting.process_block(a[0], b[0], 64);
            }
            running.process_block(a[1], b[1], 64);
            ASSERT_TRUE(fx_test::same_stereo_bits(a[0], b[0], a[1], b[1], 64)) << what << " at frame " << at;
        }
    };
    s.mix = 0.5f;
    resting.set_params(s);
    running.set_params(s);
    run(4800, true, 0.0f, false);
    resting.reset();
    running.reset();
    s.mix = 0.0f;
    resting.set_params(s);
    running.set_params(s);
    run(9600, false, 0.0f, true);
    resting.reset();
    running.reset();
    s.mix = -0.0f;
    resting.set_params(s);
    running.set_params(s);
    run(9600, false, -0.0f, true);
}

}  // namespace

TEST(TailsRest, WetGainsAfterARestAreTheRunningOnes) {
    fx_test::FlushDenormals ftz;
    DelaySettings d;
    d.on = true;
    d.time_ms = 30;
    d.feedback = 0.3f;
    gains_after_rest<StereoDelay>(d, 48000, "delay");
    ReverbSettings r;
    r.on = true;
    r.decay_s = 0.2f;
    gains_after_rest<FdnReverb>(r, 48000, "reverb");
}

// Ten seconds of silence after a burst: rows that rest once the tail ends, and one whose
// single echo lies further back than its feedback path reaches (its filters are silent
// long before the echo, which must still come). A time lengthened after 8.5 s glides the
// reads back over what the rings held a whole ring (5.5 s) after the tail: the silence
// that running would have written over it. A colour keeps the tilt's state moving.
TEST(Delay, RestsOnSilenceAsIfItRan) {
    fx_test::FlushDenormals ftz;
    DelaySettings short_tail;
    short_tail.on = true;
    short_tail.time_ms = 30;
    short_tail.feedback = 0.3f;
    short_tail.mix = 0.5f;
    DelaySettings crossed = short_tail;
    crossed.pingpong = true;
    crossed.time_ms = 7.3f;
    DelaySettings lengthened = short_tail;
    lengthened.time_ms = 1500;
    DelaySettings one_echo = short_tail;
    one_echo.time_ms = 1800;
    one_echo.feedback = 0;
    DelaySettings coloured = short_tail;
    coloured.colour = -0.6f;
    // A wet amount of -0 lets the silence's -0s through as -0, and so does one of +0
    // after it (the gains taken for -0 stand for +0); a feedback of -0 writes them into
    // the rings as -0, to come back with the echo (the -0s come once the tail has ended).
    DelaySettings dry_minus = short_tail;
    dry_minus.mix = -0.0f;
    DelaySettings dry_plus = short_tail;
    dry_plus.mix = 0.0f;
    DelaySettings feedback_minus = short_tail;
    feedback_minus.feedback = -0.0f;
    struct Row {
        const char* what;
        DelaySettings s;
        const DelaySettings* changed;
        bool rests;
        std::size_t minus_from = SIZE_MAX;
    };
    const Row rows[] = {
        {"short tail", short_tail, nullptr, true},
        {"ping-pong", crossed, nullptr, true},
        {"lengthened after resting", short_tail, &lengthened, true},
        {"one late echo", one_echo, nullptr, true},
        {"coloured", coloured, nullptr, false},
        {"wet amount -0, then +0", dry_minus, &dry_plus, false},
        {"feedback -0", feedback_minus, nullptr, false, 240000},
    };
    for (const Row& row : rows) {
        StereoDelay resting, running;
        resting.prepare(48000);
        running.prepare(48000);
        const std::size_t passed =
            rest_against_run(resting, running, row.s, row.changed, 480000, 408000, row.what, row.minus_from);
        if (row.rests) {
            EXPECT_GT(passed, 48000u) << row.what;
        }
    }
}

// The modulation's phases move through the silence exactly as frame after frame would
// move them, through every wrap and at every rate's increment. A wet amount of -0 lets the
// silence's -0s through as -0, and so does one of +0 after it.
TEST(Reverb, RestsOnSilenceAsIfItRan) {
    fx_test::FlushDenormals ftz;
    ReverbSettings s;
    s.on = true;
    s.size = 0.3f;
    s.decay_s = 0.2f;
    s.mix = 0.4f;
    ReverbSettings resized = s;
    resized.size = 0.8f;
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
        FdnReverb resting, running;
        resting.prepare(rate);
        running.prepare(rate);
        // Nine seconds of silence, the size changed after six and a half: the tail has
        // ended and the reverb rests for more than a cycle of the modulation (0.5 Hz),
        // then runs again while the size glides.
        const std::size_t silence = static_cast<std::size_t>(9.0f * rate);
        const std::size_t passed = rest_against_run(resting, running, s, &resized, silence,
                                                    static_cast<std::size_t>(6.5f * rate), "reverb");
        EXPECT_GT(passed, static_cast<std::size_t>(1.5f * rate)) << rate;
        for (int j = 0; j < FdnReverb::LINES; ++j)
            EXPECT_EQ(std::bit_cast<uint32_t>(resting.phases()[j]),
                      std::bit_cast<uint32_t>(running.phases()[j]))
                << rate << " line " << j;
    }
    ReverbSettings dry_minus = s, dry_plus = s;
    dry_minus.mix = -0.0f;
    dry_plus.mix = 0.0f;
    FdnReverb resting, running;
    resting.prepare(48000);
    running.prepare(48000);
    rest_against_run(resting, running, dry_minus, &dry_plus, 432000, 288000, "wet amount -0, then +0");
}
