/*
 * Runs whole engines from incoming events to finished audio, and checks both the samples and the
 * core's state behind them. A typical test builds an engine, seeds it with host values indexed by
 * parameter number, then sends notes, controllers, transport or parameter changes. That input is
 * queued, so apply_queued or a render has to follow before core() shows its effect. Several tests
 * feed a second engine the same input and use its output as the reference; the others compare with
 * figures worked out from the sample rate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine_fixture.hpp"

using namespace engine_fixture;
using namespace zorta_engine;
using tessaplate_bridge::engine::TransportInfo;

namespace {
// The frame counts in the tests follow from this rate: 4800 frames are 100 ms, 384 are 8 ms, 288
// are 6 ms and 240 are 5 ms. Changing it means working those counts out again.
constexpr float RATE = 48000.0f;

// Largest magnitude in the half-open range [from, to), with the end clipped to the vector, so an
// empty range gives 0. A NaN fails the comparison inside std::max and leaves the peak as it was,
// so a small peak alone does not show that the samples are finite.
float peak(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    float p = 0.0f;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}
// Walks both channels by the length of the left, so the right must be at least as long.
bool all_finite(const Stereo& s) {
    for (std::size_t i = 0; i < s.l.size(); ++i)
        if (!std::isfinite(s.l[i]) || !std::isfinite(s.r[i]))
            return false;
    return true;
}
}  // namespace

TEST(EngineCore, DefaultPatchNoteSoundsFiniteAndBounded) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, init_host_values());
    e.note(NoteEvent::note_on(0, 60, 0.8f));
    Stereo s = render(e, 24000);
    EXPECT_TRUE(all_finite(s));
    EXPECT_GT(peak(s.l), 0.01f);
    EXPECT_GT(peak(s.r), 0.01f);
    EXPECT_LT(peak(s.l), 1.0f);
    // Released, the voice dies away and the engine falls silent.
    e.note(NoteEvent::note_off(0, 60, 0.0f));
    // Three seconds for the voice and the effects to die away. The check below looks at just the
    // last 100 ms, where 1e-6 is 120 dB below full scale.
    Stereo tail = render(e, 48000 * 3);
    EXPECT_TRUE(all_finite(tail));
    EXPECT_LT(peak(tail.l, tail.l.size() - 4800), 1e-6f);
}

TEST(EngineCore, Key69PlaysAt440Hz) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, sine_patch());
    e.note(NoteEvent::note_on(0, 69, 1.0f));
    Stereo s = render(e, 48000 + 4800);
    const double hz = measure_hz(s.l, 4800, RATE);
    // A tenth of a cent at 440 Hz is about 0.025 Hz.
    EXPECT_NEAR(cents(hz, 440.0), 0.0, 0.1) << hz;
}

// Full bend is two semitones either way and is clamped there, so 1.5 sounds like 1.0, while half a
// bend gives one semitone, or 100 cents. The bend is sent after the note on, so it has to reach a
// note already started.
TEST(EngineCore, PitchBendAndMasterTune) {
    struct Case {
        float bend;        // -1..1
        float tune_cents;  // master tune
        double want_semitones;
    } cases[] = {{1.0f, 0, 2.0}, {-1.0f, 0, -2.0}, {1.5f, 0, 2.0}, {0.5f, 0, 1.0}, {0.0f, 50, 0.5}};
    for (const Case& c : cases) {
        DenormalsOff ftz;
        // A new engine for each row, so that no bend or tuning carries over from the row before.
        ZortaEngine e(RATE);
        auto v = sine_patch();
        v[183] = c.tune_cents;
        seed(e, v);
        e.note(NoteEvent::note_on(0, 69, 1.0f));
        e.note(NoteEvent::pitch_bend(0, 8192, c.bend));
        Stereo s = render(e, 24000 + 4800);
        const double hz = measure_hz(s.l, 4800, RATE);
        EXPECT_NEAR(cents(hz, 440.0), 100.0 * c.want_semitones, 0.2)
            << "bend " << c.bend << " tune " << c.tune_cents;
    }
}

// The value is scaled by 127 and held within 1 to 127, with NaN counted as 1. Since 0.5 x 127 =
// 63.5 must give 63, the result is not rounded to nearest; yet v / 127 must come back as v, even
// if the float product lands just below it.
TEST(EngineAdapter, VelocityFromNoteValue) {
    struct Case {
        float value;
        uint8_t velocity;
    } cases[] = {{0.0f, 1}, {1.0f, 127}, {0.01f, 1}, {0.5f, 63}, {2.0f, 127}, {-1.0f, 1}, {std::nanf(""), 1}};
    for (const Case& c : cases) {
        ZortaEngine e(RATE);
        e.reset();
        e.note(NoteEvent::note_on(0, 64, c.value));
        e.apply_queued();
        const auto& stacks = e.core().alloc.stacks;
        auto it = std::find_if(stacks.begin(), stacks.end(), [](const Stack& s) { return s.is_sounding(); });
        ASSERT_NE(it, stacks.end());
        EXPECT_EQ(it->velocity, c.velocity) << c.value;
    }
    // A MIDI velocity arrives as v / 127 and must play at v again.
    ZortaEngine e(RATE);
    for (int v = 1; v <= 127; ++v) {
        // Without the reset, the search below could stop at a stack still sounding from an earlier
        // velocity.
        e.reset();
        e.note(NoteEvent::note_on(0, 64, static_cast<float>(v) / 127.0f));
        e.apply_queued();
        const auto& stacks = e.core().alloc.stacks;
        auto it = std::find_if(stacks.begin(), stacks.end(), [](const Stack& s) { return s.is_sounding(); });
        ASSERT_NE(it, stacks.end());
        EXPECT_EQ(it->velocity, v);
    }
}

TEST(EngineAdapter, ControllersAndPressure) {
    ZortaEngine e(RATE);
    e.reset();
    // Wheel values 0 and 1 both read as zero, while 2 already reads 2/127. The order matters: the
    // last row leaves the wheel at 64/127, the value that must still stand at the end of the test.
    struct Wheel {
        uint8_t value;
        float want;
    } wheels[] = {{1, 0.0f}, {0, 0.0f}, {2, 2.0f / 127.0f}, {127, 1.0f}, {64, 64.0f / 127.0f}};
    for (auto w : wheels) {
        e.note(NoteEvent::raw_midi(0xB3, 1, w.value));  // the channel is ignored
        e.apply_queued();
        EXPECT_FLOAT_EQ(e.core().mod_wheel, w.want) << int(w.value);
    }
    // The pedal switches between 63 and 64: 64 is down, 63 is up.
    e.note(NoteEvent::raw_midi(0xB0, 64, 64));
    e.apply_queued();
    EXPECT_TRUE(e.core().alloc.pedal_down);
    e.note(NoteEvent::raw_midi(0xB0, 64, 63));
    e.apply_queued();
    EXPECT_FALSE(e.core().alloc.pedal_down);
    // Channel pressure carries its amount in the first data byte, so 127 there means full
    // pressure. The second message, on another channel, must be taken just the same: 32 gives
    // 32/127.
    e.note(NoteEvent::raw_midi(0xD0, 127, 0));
    e.apply_queued();
    EXPECT_FLOAT_EQ(e.core().pressure, 1.0f);
    e.note(NoteEvent::raw_midi(0xD5, 32, 0));
    e.apply_queued();
    EXPECT_FLOAT_EQ(e.core().pressure, 32.0f / 127.0f);
    // Other messages change nothing.
    e.note(NoteEvent::raw_midi(0xB0, 7, 100));
    e.note(NoteEvent::raw_midi(0xE0, 0, 64));
    e.apply_queued();
    EXPECT_FLOAT_EQ(e.core().mod_wheel, 64.0f / 127.0f);
}

// The same key is struck and released on two engines, with the pedal down on just one of them. The
// engine without the pedal shows how far the note would have fallen by then, so the held note is
// judged against it rather than against a fixed level.
TEST(EngineAdapter, SustainHoldsReleasedNotes) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, sine_patch());
    e.note(NoteEvent::raw_midi(0xB0, 64, 127));
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    e.note(NoteEvent::note_off(0, 60, 0.0f));
    ZortaEngine free(RATE);
    seed(free, sine_patch());
    free.note(NoteEvent::note_on(0, 60, 1.0f));
    free.note(NoteEvent::note_off(0, 60, 0.0f));
    render(e, 9600);
    render(free, 9600);
    EXPECT_EQ(e.core().alloc.active_count(), 1u);
    const float held = peak(render(e, 4800).l);
    EXPECT_GT(held, 0.01f);
    EXPECT_LT(peak(render(free, 4800).l), 0.5f * held);
    // Lifting the pedal must deliver the release that was held back; no further note off is sent.
    e.note(NoteEvent::raw_midi(0xB0, 64, 0));
    Stereo after = render(e, 48000 * 2);
    EXPECT_LT(peak(after.l, after.l.size() - 4800), 1e-5f);
}

TEST(EngineAdapter, MonoBlocksMatchTheLeftOfStereo) {
    // A mono host gets the left channel rendered in the same runs of 32 frames
    // (100 frames: 32, 32, 32, 4), with scratch standing in for the right.
    for (std::size_t block : {100u, 5000u, 1u, 33u}) {
        DenormalsOff ftz;
        ZortaEngine mono(RATE), stereo(RATE);
        seed(mono, init_host_values());
        seed(stereo, init_host_values());
        mono.note(NoteEvent::note_on(0, 57, 0.9f));
        stereo.note(NoteEvent::note_on(0, 57, 0.9f));
        // Three blocks in a row, so that whatever the engine carries from one process call to the
        // next is compared too.
        std::vector<float> m(block * 3), l(block * 3), r(block * 3);
        for (int k = 0; k < 3; ++k) {
            std::span<float> one[1] = {std::span<float>(m).subspan(block * k, block)};
            mono.process(one);
            std::span<float> two[2] = {std::span<float>(l).subspan(block * k, block),
                                       std::span<float>(r).subspan(block * k, block)};
            stereo.process(two);
        }
        // Compares bits, not values: even +0 against -0 would fail.
        EXPECT_EQ(std::memcmp(m.data(), l.data(), m.size() * sizeof(float)), 0) << "block " << block;
    }
    // The same from an engine that rested, every effect off, before the note: its
    // silence is written without the ring, the mono host's alone.
    for (std::size_t block : {100u, 33u}) {
        DenormalsOff ftz;
        auto v = init_host_values();
        v[pid::DELAY_ON] = v[pid::REVERB_ON] = 0.0f;
        ZortaEngine mono(RATE), stereo(RATE);
        seed(mono, v);
        seed(stereo, v);
        // About one second in whole blocks, with the note at the middle one. For blocks of 33 that
        // is 1454 blocks and a note at block 727, frame 23991, which is not a multiple of 32.
        const std::size_t blocks = 48000 / block;
        // Frames left unwritten would keep their 7.
        std::vector<float> m(block * blocks, 7.0f), l(block * blocks, 7.0f), r(block * blocks, 7.0f);
        for (std::size_t k = 0; k < blocks; ++k) {
            if (k == blocks / 2) {
                mono.note(NoteEvent::note_on(0, 57, 0.9f));
                stereo.note(NoteEvent::note_on(0, 57, 0.9f));
            }
            std::span<float> one[1] = {std::span<float>(m).subspan(block * k, block)};
            mono.process(one);
            std::span<float> two[2] = {std::span<float>(l).subspan(block * k, block),
                                       std::span<float>(r).subspan(block * k, block)};
            stereo.process(two);
        }
        // The bit comparison would also pass if both engines were silent, or if both left the same
        // frames unwritten. This bound rules out the silence, and the next one the leftover 7s.
        EXPECT_GT(peak(m), 0.01f) << "block " << block;
        EXPECT_LT(peak(m), 1.0f) << "block " << block;
        EXPECT_EQ(std::memcmp(m.data(), l.data(), m.size() * sizeof(float)), 0)
            << "after a rest, block " << block;
    }
}

// Channels beyond the second must be overwritten with zeros, not skipped: the buffers start at 7,
// so a skipped frame would show.
TEST(EngineAdapter, ExtraChannelsAreZeroedAndEmptyIsNothing) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, init_host_values());
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    std::vector<float> c[4];
    for (auto& v : c)
        v.assign(300, 7.0f);
    std::span<float> ch[4] = {c[0], c[1], c[2], c[3]};
    e.process(ch);
    EXPECT_GT(peak(c[0]), 0.0f);
    EXPECT_LT(peak(c[0]), 1.0f);
    EXPECT_TRUE(std::all_of(c[2].begin(), c[2].end(), [](float x) { return x == 0.0f; }));
    EXPECT_TRUE(std::all_of(c[3].begin(), c[3].end(), [](float x) { return x == 0.0f; }));
    // No channels at all, and then two channels of no frames: both calls just have to return.
    e.process({});
    std::span<float> none[2] = {std::span<float>(), std::span<float>()};
    e.process(none);
}

// Engine a changes patch while b plays on unchanged, so b's output times the expected gain is what
// a should give. Both must get the same note and the same render lengths up to the change, or the
// samples would not line up.
TEST(EnginePatchChange, FadesWithACosineThenMutesThenResets) {
    DenormalsOff ftz;
    ZortaEngine a(RATE), b(RATE);
    seed(a, sine_patch());
    seed(b, sine_patch());
    a.note(NoteEvent::note_on(0, 69, 1.0f));
    b.note(NoteEvent::note_on(0, 69, 1.0f));
    render(a, 4800);
    render(b, 4800);
    a.begin_patch_change();
    a.set_param(184, 0.0f);  // waits in the shared block during the fade
    a.apply_queued();
    b.apply_queued();
    EXPECT_EQ(a.core().patch_state, engine::PatchState::Fading);
    const std::size_t fade = a.core().fade_len;
    // 6 ms at 48 kHz, which is nine runs of 32 frames.
    EXPECT_EQ(fade, 288u);
    // The fade works on the sound leaving the limiter, which leaves the engine the
    // grid's delay after it was rendered.
    const std::size_t late = ZortaEngine::GRID_DELAY;
    Stereo fa = render(a, 288 + late, 96);
    Stereo fb = render(b, 288 + late, 96);
    for (std::size_t i = 0; i < 288; ++i) {
        // Dividing by fade - 1 puts the end of the curve on the last frame of the fade: frame 0
        // has gain 1, frame 143 about 0.503 and frame 287 exactly 0.
        const double t = std::min(static_cast<double>(i) / static_cast<double>(fade - 1), 1.0);
        const double g = 0.5 * std::cos(std::numbers::pi * t) + 0.5;
        ASSERT_NEAR(fa.l[i + late], fb.l[i + late] * g, 1e-5) << i;
    }
    EXPECT_EQ(fa.l[287 + late], 0.0f);
    // The fade ended exactly at the end of a run: muted in that run.
    EXPECT_EQ(a.core().patch_state, engine::PatchState::Muted);
    // The next call's pre-step resets the engine and takes the waiting value.
    Stereo after = render(a, 96);
    EXPECT_EQ(peak(after.l), 0.0f);
    EXPECT_EQ(a.core().patch_state, engine::PatchState::None);
    // The note was never released, so it is the reset that has removed its voice.
    EXPECT_EQ(a.core().alloc.sounding_count(), 0u);
    EXPECT_EQ(a.core().snapshot.output.master_volume, 0.0f);
}

// With no sound yet to fade, the request skips Fading and goes straight to Muted. The engine stays
// there until the next pre-step, which the note below brings about.
TEST(EnginePatchChange, BeforeAnyAudioItIsImmediate) {
    ZortaEngine e(RATE);
    seed(e, init_host_values());
    e.begin_patch_change();
    e.apply_queued();
    EXPECT_EQ(e.core().patch_state, engine::PatchState::Muted);
    e.begin_patch_change();  // a second request changes nothing
    e.apply_queued();
    EXPECT_EQ(e.core().patch_state, engine::PatchState::Muted);
    e.note(NoteEvent::note_on(0, 60, 1.0f));  // the pre-step resets first
    e.apply_queued();
    EXPECT_EQ(e.core().patch_state, engine::PatchState::None);
    // The note survives because it is applied after the reset. In the other order the reset would
    // silence it and the count would be 0.
    EXPECT_EQ(e.core().alloc.sounding_count(), 1u);
}

TEST(EnginePatchChange, DirectValuesWaitUntilTheFadeHasEnded) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, init_host_values());
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    // Some audio has to be rendered first, or the patch change would mute at once and leave no
    // fade to wait for.
    render(e, 64);
    e.begin_patch_change();
    e.set_param(331, 1.0f);
    e.set_param(332, 100.0f);
    e.set_param(332, 250.0f);  // the later value wins
    e.apply_queued();
    EXPECT_FALSE(e.core().high_quality);
    EXPECT_EQ(e.core().mod_env_delay, 0.0f);
    // Takes the engine just to the end of the fade. The values still wait there, and the pre-step
    // of the following render lets them in.
    render(e, 288);  // fade to the end: muted
    EXPECT_FALSE(e.core().high_quality);
    render(e, 32);
    EXPECT_TRUE(e.core().high_quality);
    EXPECT_EQ(e.core().mod_env_delay, 250.0f);
    EXPECT_EQ(e.core().snapshot.mod_env.delay, 250.0f);
    // Outside a patch change they apply at once, and survive a re-snapshot.
    e.set_param(334, -0.5f);
    e.apply_queued();
    EXPECT_EQ(e.core().snapshot.delay.colour, -0.5f);
    // An unrelated parameter makes the engine take a new snapshot, which must not put the old
    // delay colour back.
    e.set_param(10, 3.0f);
    render(e, 32);
    EXPECT_EQ(e.core().snapshot.delay.colour, -0.5f);
}

TEST(EngineCore, ResetSilences) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, init_host_values());
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    render(e, 2400);
    e.reset();
    EXPECT_EQ(e.core().alloc.sounding_count(), 0u);
    EXPECT_FALSE(e.core().has_rendered);
    // The output must be exactly zero, so neither an effect's tail nor samples still on their way
    // out may outlast the reset.
    Stereo s = render(e, 2400);
    EXPECT_EQ(peak(s.l), 0.0f);
    EXPECT_EQ(peak(s.r), 0.0f);
}

TEST(EngineAdapter, TransportStopReleasesAndStartRestartsSyncedLfo1) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = sine_patch();
    v[171] = 1.0f;  // LFO 1 sync
    seed(e, v);
    TransportInfo play;
    play.playing = true;
    TransportInfo stop;
    // Sets the play flag to a known state, so that the later start is a real change from stopped
    // to playing.
    e.transport(stop);
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    render(e, 960);
    // The phase must have moved on before the start, or the zero below would prove nothing.
    EXPECT_NE(e.core().lfo1_phase, 0u);
    e.transport(play);
    e.apply_queued();
    EXPECT_EQ(e.core().lfo1_phase, 0u);
    render(e, 960);
    e.transport(play);  // no change of the flag: nothing happens
    e.apply_queued();
    EXPECT_NE(e.core().lfo1_phase, 0u);
    EXPECT_EQ(e.core().alloc.active_count(), 1u);
    EXPECT_TRUE(e.core().alloc.stacks[0].gate || e.core().alloc.sounding_count() == 1);
    // Going from playing to stopped releases the notes: the gates fall although no note off was
    // sent.
    e.transport(stop);
    e.apply_queued();
    for (const Stack& s : e.core().alloc.stacks)
        EXPECT_FALSE(s.gate);
    TransportInfo fast;
    fast.tempo = 90.0;
    e.transport(fast);
    e.apply_queued();
    EXPECT_EQ(e.core().tempo, 90.0f);
}

TEST(EngineAdapter, LimiterGainReductionIsReportedOnce) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();
    // The boost and seven keys at full velocity push the level up far enough for the limiter to
    // act.
    v[184] = 6.0f;  // +6 dB
    v[193] = 1.0f;  // limiter on
    seed(e, v);
    for (uint8_t k : {48, 55, 60, 64, 67, 72, 76})
        e.note(NoteEvent::note_on(0, k, 1.0f));
    render(e, 9600);
    // Both begin at 1, a value neither check accepts, so a callback that is never called fails the
    // test. The first reading must be negative, in dB; reading it clears it, so the second must be
    // 0.
    float first = 1.0f, second = 1.0f;
    e.values([&](uint32_t slot, float db) {
        EXPECT_EQ(slot, 0u);
        first = db;
    });
    e.values([&](uint32_t, float db) { second = db; });
    EXPECT_LT(first, 0.0f);
    EXPECT_EQ(second, 0.0f);
}

// The script changes quality, filter, mod wheel and patch while notes come and go, so that state
// left uninitialised or shared between engines would show up as differing bits. Its renders of 300
// frames in blocks of 100 do not fit the runs of 32.
TEST(EngineCore, TwoEnginesFedTheSameScriptAreBitIdentical) {
    auto script = [](ZortaEngine& e) {
        DenormalsOff ftz;
        auto v = init_host_values();
        v[185] = 1.0f;  // filter on: the filtered path and 2x
        v[156] = 5;     // density 6: the 8-lane form
        seed(e, v);
        std::vector<float> all;
        for (int step = 0; step < 40; ++step) {
            if (step % 5 == 0)
                e.note(NoteEvent::note_on(0, static_cast<uint8_t>(48 + step), 0.7f));
            if (step % 7 == 3)
                e.note(NoteEvent::note_off(0, static_cast<uint8_t>(48 + step - 3), 0.0f));
            if (step == 11)
                e.set_param(331, 1.0f);
            if (step == 17)
                e.set_param(185, 0.0f);
            if (step == 23)
                e.note(NoteEvent::raw_midi(0xB0, 1, 100));
            if (step == 29)
                e.begin_patch_change();
            Stereo s = render(e, 300, 100);
            all.insert(all.end(), s.l.begin(), s.l.end());
            all.insert(all.end(), s.r.begin(), s.r.end());
        }
        return all;
    };
    ZortaEngine a(44100.0f), b(44100.0f);
    const auto x = script(a), y = script(b);
    ASSERT_EQ(x.size(), y.size());
    EXPECT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(float)), 0);
    // Two silent engines would match as well, so some sound is required.
    EXPECT_GT(*std::max_element(x.begin(), x.end()), 0.0f);
}

TEST(EngineCore, QualitySwitchesStayContinuous) {
    // A 440 Hz sine at -20 dB: its largest step between frames is about 2 pi 440 / 48000 x peak.
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, sine_patch());
    e.note(NoteEvent::note_on(0, 69, 1.0f));
    Stereo warm = render(e, 9600, 96);
    // Measured from 100 ms on, once the note's start is past.
    const float level = peak(warm.l, 4800);
    // For a peak of 0.1 this is about 0.0058 per frame, so the limit below, half as much again, is
    // about 0.0086. A click at a switch would exceed it.
    const float steady = level * 2.0f * static_cast<float>(std::numbers::pi) * 440.0f / RATE;
    std::vector<float> all;
    for (float q : {1.0f, 0.0f, 1.0f, 0.0f}) {
        e.set_param(331, q);
        Stereo s = render(e, 2400, 96);
        EXPECT_EQ(e.core().os_factor, q >= 0.5f ? 4u : 1u);
        all.insert(all.end(), s.l.begin(), s.l.end());
    }
    float worst = 0.0f;
    // The renders were joined into one vector, so the steps across their borders are measured too.
    for (std::size_t i = 1; i < all.size(); ++i)
        worst = std::max(worst, std::fabs(all[i] - all[i - 1]));
    EXPECT_LT(worst, 1.5f * steady);
}

// The filtered path runs at 2x. Switching it on therefore raises the factor in the very run that
// starts the crossfade, while switching it off keeps the factor at 2 until the filtered path has
// faded out completely.
TEST(EngineCore, FilterSwitchCrossfadesAndHoldsTheFactor) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, sine_patch());
    e.note(NoteEvent::note_on(0, 69, 1.0f));
    render(e, 960, 96);
    EXPECT_EQ(e.core().os_factor, 1u);
    e.set_param(185, 1.0f);
    render(e, 32, 32);
    EXPECT_EQ(e.core().os_factor, 2u);  // in the same run
    EXPECT_EQ(e.core().xfade_state, engine::XfadeState::TowardFiltered);
    // The run above was already part of the crossfade, so 352 more frames complete its 384.
    render(e, 384 - 32, 32);  // 8 ms at 48 kHz
    EXPECT_EQ(e.core().xfade_state, engine::XfadeState::Settled);
    e.set_param(185, 0.0f);
    render(e, 32, 32);
    EXPECT_EQ(e.core().xfade_state, engine::XfadeState::TowardDirect);
    EXPECT_EQ(e.core().os_factor, 2u);
    render(e, 384 - 32, 32);
    EXPECT_EQ(e.core().xfade_state, engine::XfadeState::Settled);
    EXPECT_EQ(e.core().os_factor, 2u);  // settled only at the end of that run
    render(e, 32, 32);
    EXPECT_EQ(e.core().os_factor, 1u);
}

TEST(EngineCore, Lfo1SampleAndHoldChangesOnlyWhenThePhaseWraps) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();
    v[169] = 5;      // S&H
    v[170] = 37.0f;  // Hz: a wrap every 40 runs of 32 frames or so
    seed(e, v);
    int wraps = 0, changes = 0;
    // One run adds 37 x 32 / 48000 = 0.0247 of a cycle, so 400 runs make about 9.9 cycles and at
    // least 9 wraps.
    for (int run = 0; run < 400; ++run) {
        const uint32_t before = e.core().lfo1_phase;
        const float held = e.core().lfo1_held;
        render(e, 32, 32);
        // The phase is a 32-bit fraction of a cycle that overflows back to the start. As a run
        // adds far less than a cycle, a smaller value afterwards means exactly one wrap.
        const bool wrapped = e.core().lfo1_phase < before;
        const bool changed = e.core().lfo1_held != held;
        wraps += wrapped;
        changes += changed;
        if (!wrapped) {
            ASSERT_FALSE(changed) << run;
        }
    }
    EXPECT_GE(wraps, 9);
    EXPECT_EQ(changes, wraps);
    // The phase advances by the run's share of a cycle.
    const uint32_t p0 = e.core().lfo1_phase;
    render(e, 32, 32);
    // The unsigned difference is right even if the phase wraps during this run; dividing by 2^32
    // turns it into cycles.
    const double step = static_cast<double>(static_cast<uint32_t>(e.core().lfo1_phase - p0)) / 4294967296.0;
    EXPECT_NEAR(step, 37.0 * 32.0 / RATE, 1e-6);
}

// A held voice takes the new algorithm and plays on, while one already in its release is faded out
// quickly instead.
TEST(EngineCore, AlgorithmChangeKeepsHeldVoicesAndDeclicksReleasedOnes) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, init_host_values());  // algorithm 5
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    e.note(NoteEvent::note_on(0, 64, 1.0f));
    render(e, 4800, 32);
    e.note(NoteEvent::note_off(0, 64, 0.0f));
    render(e, 320, 32);
    const auto& st = e.core().alloc.stacks;
    // Gives the index of the stack sounding this key, or st.size() if there is none, so the result
    // has to be checked before it is used as an index.
    auto find = [&](uint8_t key) {
        for (std::size_t v = 0; v < st.size(); ++v)
            if (st[v].is_sounding() && st[v].key == key)
                return v;
        return st.size();
    };
    // Both indices are taken before the change, so the later checks follow the same two stacks
    // through it.
    const std::size_t held = find(60), released = find(64);
    ASSERT_LT(held, st.size());
    ASSERT_LT(released, st.size());
    ASSERT_EQ(st[released].state, Stack::RELEASED);

    e.set_param(132, 0.0f);  // algorithm 1 (0-based step)
    render(e, 32, 32);
    EXPECT_EQ(st[held].state, Stack::ON);
    EXPECT_EQ(st[held].algorithm, 1);
    EXPECT_EQ(st[released].state, Stack::DECLICK);
    EXPECT_EQ(st[released].algorithm, 1);
    // 5 ms of declick, then idle one run after its envelopes have ended.
    render(e, 240 + 64, 32);
    EXPECT_FALSE(st[released].is_sounding());
    EXPECT_EQ(st[held].state, Stack::ON);

    // The same algorithm again declicks nothing.
    e.note(NoteEvent::note_on(0, 67, 1.0f));
    render(e, 320, 32);
    e.note(NoteEvent::note_off(0, 67, 0.0f));
    render(e, 32, 32);
    e.set_param(132, 0.0f);
    render(e, 32, 32);
    EXPECT_EQ(st[find(67)].state, Stack::RELEASED);
}

// Quality is the one setting changed here, so the phaser must learn of it without any change to
// its own parameters, and must also be told when it goes back.
TEST(EngineAdapter, QualityAloneReachesThePhaser) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();
    v[195] = 1.0f;  // phaser on
    seed(e, v);
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    render(e, 320, 32);
    EXPECT_FALSE(e.core().effects.phaser().wants_2x);
    e.set_param(331, 1.0f);
    render(e, 32, 32);
    EXPECT_EQ(e.core().os_factor, 4u);
    EXPECT_TRUE(e.core().effects.phaser().wants_2x);
    e.set_param(331, 0.0f);
    render(e, 32, 32);
    EXPECT_FALSE(e.core().effects.phaser().wants_2x);
}

TEST(EngineAdapter, DelayColourActsWithinTheBlock) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    auto v = init_host_values();
    v[172] = 1.0f;  // delay on
    seed(e, v);
    e.transport(TransportInfo{});
    e.note(NoteEvent::note_on(0, 60, 1.0f));
    render(e, 320, 32);
    // At the patch's own colour the lows pass at unity gain, so a value below 1 after the change
    // can come only from the new colour.
    EXPECT_EQ(e.core().effects.delay().low_gain(), 1.0f);
    e.set_param(334, 1.0f);  // full colour: the lows are cut
    render(e, 64, 32);
    EXPECT_LT(e.core().effects.delay().low_gain(), 1.0f);
}

TEST(EngineCore, Lfo1RateIsLimitedOnlyWhileModulated) {
    // LFO 1 synced to 1/32T at 6000 BPM runs at 1200 Hz; the init patch routes the mod
    // wheel to LFO 1 Rate, which limits the rate to 400 Hz only once the wheel moves it.
    struct Case {
        uint8_t wheel;
        double want_hz;
    } cases[] = {{0, 1200.0}, {127, 400.0}};
    for (const Case& c : cases) {
        DenormalsOff ftz;
        ZortaEngine e(RATE);
        auto v = init_host_values();
        v[170] = 50.0f;  // top of the rate knob: 1/32T
        v[171] = 1.0f;   // LFO 1 sync
        seed(e, v);
        TransportInfo t{};
        t.tempo = 6000.0;
        e.transport(t);
        e.note(NoteEvent::note_on(0, 60, 1.0f));
        e.note(NoteEvent::raw_midi(0xB0, 1, c.wheel));
        render(e, 64, 32);  // the rate modulation acts one run late
        const uint32_t before = e.core().lfo1_phase;
        // A single run is measured because the phase difference is known only modulo one cycle. At
        // 1200 Hz a run covers 0.8 of a cycle and at 400 Hz about 0.267; over two runs, 1200 Hz
        // would give 1.6 cycles and read as 0.6.
        render(e, 32, 32);
        const double cycles =
            static_cast<double>(static_cast<uint32_t>(e.core().lfo1_phase - before)) / 4294967296.0;
        EXPECT_NEAR(cycles * RATE / 32.0, c.want_hz, 0.01) << int(c.wheel);
    }
}
