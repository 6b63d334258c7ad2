/*
 * Drives the voice allocator with notes, pedal moves and mode switches, then checks which stack
 * each note took, what state the others were left in and where glides begin. Each test builds its
 * own fixture, and time moves only through run(), so calls between two runs happen at one instant.
 * A fresh allocator hands out stacks in index order, which is why tests name stacks by number.
 * Sixteen voices may be active on twenty stacks; the four spares let stolen notes declick while
 * their replacements already sound.
 */
#include "zorta-engine/poly_alloc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "zorta-engine/shared_params.hpp"

using namespace zorta_engine;

namespace {

// A patch whose notes reach sustain quickly and release to silence in ~0.5 s.
EngineParams test_params() {
    EngineParams p = EngineParams::from_shared(SharedParams::make());
    for (auto& op : p.ops) {
        op.eg_rates = {99, 99, 99, 60};
        op.eg_levels = {99, 99, 90, 0};
        op.level = 99;
    }
    p.voice.algorithm = 1;
    p.stack.density = 1;
    return p;
}

// The mode and the patch go in with every note call, so a test can change them between notes. The
// allocator is told about solo separately, so solo tests set mode.solo and also call
// set_mode(true).
struct Fixture {
    EngineParams params = test_params();
    AssignParams mode{};
    std::unique_ptr<PolyAlloc> alloc = std::make_unique<PolyAlloc>(48000.0f);

    void on(uint8_t key, uint8_t vel = 100) { alloc->note_on(mode, params.stack, params, key, vel); }
    void off(uint8_t key) { alloc->note_off(mode, params.stack, params, key); }
    // Runs of 1 ms: envelopes, the end-of-run idle check and the allocator's bookkeeping.
    void run(float seconds) {
        // The float sum can drift by a step over long runs, but run(0.001f) is exactly one step.
        // Bookkeeping goes first, so it meets a stack that update_finished() has just ended only
        // on the next step.
        for (float t = 0.0f; t < seconds; t += 0.001f) {
            alloc->bookkeeping(0.001f);
            for (Stack& s : alloc->stacks) {
                s.tick_envelopes(0.001f);
                s.update_finished();
            }
        }
    }
    const Stack& stack(std::size_t j) const { return alloc->stacks[j]; }
    std::size_t count(uint8_t state) const {
        std::size_t n = 0;
        for (const Stack& s : alloc->stacks)
            n += s.state == state ? 1 : 0;
        return n;
    }
    // Matches on state as well as key, because a key struck twice can have an old stack fading
    // beside its new one. The lowest index wins.
    std::optional<std::size_t> find(uint8_t key, uint8_t state) const {
        for (std::size_t j = 0; j < STACK_COUNT; ++j) {
            if (stack(j).key == key && stack(j).state == state)
                return j;
        }
        return std::nullopt;
    }
};

}  // namespace

TEST(PolyAlloc, SeventeenthNoteStealsTheOldestOntoASpareStack) {
    Fixture f;
    for (uint8_t k = 0; k < 16; ++k)
        f.on(40 + k);
    // Lets all sixteen envelopes settle at the same level, so that only age can decide the theft.
    f.run(0.05f);
    EXPECT_EQ(f.count(Stack::ON), 16u);
    f.on(80);
    EXPECT_EQ(f.count(Stack::ON), 16u);
    EXPECT_EQ(f.count(Stack::DECLICK), 1u);
    EXPECT_EQ(f.stack(0).state, Stack::DECLICK);  // equal loudness: the oldest note goes
    EXPECT_EQ(f.stack(16).key, 80);
    EXPECT_EQ(f.stack(16).state, Stack::ON);
    // 20 ms is enough for the declick to end and for a later bookkeeping step to clear the stamp.
    f.run(0.02f);
    EXPECT_EQ(f.stack(0).state, Stack::IDLE);
    EXPECT_EQ(f.alloc->stamps[0], NO_STAMP);
}

TEST(PolyAlloc, ReleasedVoicesAreStolenFirst) {
    Fixture f;
    // Key 49 lands on stack 9 with velocity 127, so a choice made by loudness alone would spare
    // it.
    for (uint8_t k = 0; k < 16; ++k)
        f.on(40 + k, k == 9 ? 127 : 60);
    f.run(0.05f);
    f.off(49);  // the loudest voice, released but still ringing
    f.run(0.002f);
    f.on(80);
    EXPECT_EQ(f.stack(9).state, Stack::DECLICK);
    // The released voice still counted towards the sixteen: fifteen held notes plus the new one
    // make up the number.
    EXPECT_EQ(f.count(Stack::ON), 16u);
}

// Runs the theft twice, with the victim still held and with it released, because the reused
// stack's envelope restarts only in the second case.
TEST(PolyAlloc, WithEverySpareDeclickingTheVictimsStackIsReused) {
    for (bool release_victim : {false, true}) {
        Fixture f;
        // Keys 40 to 55 fill the voice limit; keys 56 to 59 then each steal one, putting keys 40
        // to 43 on stacks 0 to 3 into declick.
        for (uint8_t k = 0; k < 20; ++k)
            f.on(40 + k);  // 16 held, the 4 oldest declicking
        EXPECT_EQ(f.count(Stack::DECLICK), 4u);
        EXPECT_EQ(f.count(Stack::ON), 16u);
        // A single step, short enough that the four declicks are still running when the next note
        // arrives.
        f.run(0.001f);
        // The oldest held voice is on stack 4; no stack is idle now.
        if (release_victim)
            f.off(44);
        // Read after the optional release, and compared only when the victim was still held.
        const uint8_t seg_before = f.stack(4).eg[0].segment[0];
        f.on(90, 30);
        EXPECT_EQ(f.stack(4).key, 90);
        EXPECT_EQ(f.stack(4).velocity, 30);
        EXPECT_EQ(f.stack(4).state, Stack::ON);
        if (release_victim) {
            EXPECT_EQ(f.stack(4).eg[0].segment[0], EgState::ATTACK);
        } else {
            EXPECT_EQ(f.stack(4).eg[0].segment[0], seg_before);  // re-pitched, not restarted
        }
        EXPECT_EQ(f.count(Stack::DECLICK), 4u);
    }
}

TEST(PolyAlloc, PedalHeldSameKeyIsDeclickedOrRetriggeredInPlace) {
    Fixture f;
    f.alloc->set_sustain(true);
    f.on(60);
    f.run(0.01f);
    f.off(60);
    EXPECT_TRUE(f.alloc->pedal_held[0]);
    EXPECT_EQ(f.stack(0).state, Stack::ON);
    f.on(60);
    EXPECT_EQ(f.stack(0).state, Stack::DECLICK);
    EXPECT_FALSE(f.alloc->pedal_held[0]);
    // The new strike has its own stack: stack 0 is declicking, so the match must be another one.
    ASSERT_TRUE(f.find(60, Stack::ON));

    // No free stack: the pedal-held voice restarts where it is.
    Fixture g;
    g.alloc->set_sustain(true);
    // Key 50 is the eleventh note, so it is not among the four oldest that were stolen and find()
    // below has a result.
    for (uint8_t k = 0; k < 20; ++k)
        g.on(40 + k);  // every stack busy
    g.off(50);
    const std::size_t j = *g.find(50, Stack::ON);
    ASSERT_TRUE(g.alloc->pedal_held[j]);
    g.run(0.001f);
    g.on(50);
    EXPECT_EQ(g.stack(j).key, 50);
    EXPECT_EQ(g.stack(j).state, Stack::ON);
    EXPECT_EQ(g.stack(j).eg[0].segment[0], EgState::ATTACK);
    EXPECT_FALSE(g.alloc->pedal_held[j]);
}

TEST(PolyAlloc, PedalUpReleasesOnlyPedalHeldVoices) {
    Fixture f;
    f.alloc->set_sustain(true);
    f.on(60);
    f.on(64);
    // With the pedal down this only marks the voice as pedal-held. Key 64 is never lifted, so it
    // has to outlast the pedal.
    f.off(60);
    f.alloc->set_sustain(false);
    EXPECT_EQ(f.stack(0).state, Stack::RELEASED);
    EXPECT_EQ(f.stack(1).state, Stack::ON);
    EXPECT_FALSE(f.alloc->pedal_held[0]);
}

TEST(PolyAlloc, PolyGlideFromTheStacksLastPitch) {
    Fixture f;
    // The time is in milliseconds: the checks below find half of the glide left after 50 ms and
    // none after 110 ms.
    f.mode.glide_time = 100.0f;
    f.on(60);
    f.off(60);
    // Outlasts the release of about half a second, so stack 0 is idle but still has 60 as its last
    // pitch.
    f.run(1.0f);
    ASSERT_EQ(f.stack(0).state, Stack::IDLE);
    f.on(72);
    EXPECT_EQ(f.stack(0).key, 72);  // the used idle stack nearest in pitch
    // The offset is the old pitch minus the new key, 60 - 72 = -12 semitones, and it moves up to
    // zero.
    EXPECT_FLOAT_EQ(f.stack(0).glide, -12.0f);
    f.run(0.05f);
    // An even glide covers 0.12 semitones per 1 ms step, so the tolerance takes in one step more
    // or less from run().
    EXPECT_NEAR(f.stack(0).glide, -6.0f, 0.2f);
    f.run(0.06f);
    EXPECT_EQ(f.stack(0).glide, 0.0f);
    EXPECT_FALSE(f.alloc->glides[0].on);
    // A stack that has not played since the clear starts at its key.
    f.on(30);
    EXPECT_EQ(f.stack(1).key, 30);
    EXPECT_EQ(f.stack(1).glide, 0.0f);
}

TEST(PolyAlloc, SoloLegatoRepitchesAndReturnsWithTheLaterVelocity) {
    Fixture f;
    f.mode.solo = true;
    f.mode.legato = true;
    f.alloc->set_mode(true);
    f.on(60, 100);
    f.run(0.02f);
    const std::size_t sv = *f.alloc->solo_voice;
    const uint8_t seg = f.stack(sv).eg[0].segment[0];
    f.on(64, 50);
    EXPECT_EQ(*f.alloc->solo_voice, sv);
    EXPECT_EQ(f.stack(sv).key, 64);
    EXPECT_EQ(f.stack(sv).eg[0].segment[0], seg);
    // Key 60 is still down, so the voice goes back to it, but keeps velocity 50 from the later
    // strike instead of the 100 it was first played with.
    f.off(64);
    EXPECT_EQ(f.stack(sv).key, 60);
    EXPECT_EQ(f.stack(sv).velocity, 50);
    EXPECT_EQ(f.count(Stack::ON), 1u);
    f.off(60);
    EXPECT_EQ(f.stack(sv).state, Stack::RELEASED);
}

TEST(PolyAlloc, SoloWithoutLegatoStartsNewStacksAndGlidesFromReleasedNotes) {
    Fixture f;
    f.mode.solo = true;
    f.mode.glide_time = 50.0f;
    f.alloc->set_mode(true);
    f.on(60);
    const std::size_t first = *f.alloc->solo_voice;
    f.on(67);
    const std::size_t second = *f.alloc->solo_voice;
    EXPECT_NE(first, second);
    EXPECT_EQ(f.stack(first).state, Stack::DECLICK);
    EXPECT_FLOAT_EQ(f.stack(second).glide, -7.0f);
    // Key 60 is lifted first, so no held key is left to return to when 67 goes up.
    f.off(60);
    f.off(67);
    f.run(0.01f);
    f.on(72);
    // The glide starts at 67, the last note to sound, although it is already released: 67 - 72 =
    // -5.
    EXPECT_FLOAT_EQ(f.stack(*f.alloc->solo_voice).glide, 67.0f - 72.0f);
}

TEST(PolyAlloc, SoloRemembersTwentyKeys) {
    Fixture f;
    f.mode.solo = true;
    f.mode.legato = true;
    f.alloc->set_mode(true);
    // Keys 40 to 60 are 21 strikes. The last one sounds but finds the list of held keys full, so
    // lifting it falls back to 59, the newest remembered key.
    for (uint8_t k = 0; k < 21; ++k)
        f.on(40 + k);
    EXPECT_EQ(f.alloc->held_count, 20u);
    f.off(60);  // the 21st key, sounding but not remembered
    EXPECT_EQ(f.stack(*f.alloc->solo_voice).key, 59);
}

TEST(PolyAlloc, SoloIgnoresThePedal) {
    Fixture f;
    f.mode.solo = true;
    f.alloc->set_mode(true);
    f.alloc->set_sustain(true);
    f.on(60);
    f.off(60);
    EXPECT_EQ(f.stack(*f.alloc->solo_voice).state, Stack::RELEASED);
}

TEST(PolyAlloc, ModeSwitchAndAllNotesOff) {
    Fixture f;
    f.on(60);
    f.on(62);
    f.off(62);
    f.alloc->set_mode(true);
    EXPECT_EQ(f.count(Stack::ON), 0u);
    // Both notes still ring because no time has passed: 60 was released by the switch and 62 by
    // its key. Switching back must leave them alone.
    EXPECT_EQ(f.count(Stack::RELEASED), 2u);
    f.alloc->set_mode(false);
    EXPECT_EQ(f.count(Stack::RELEASED), 2u);

    Fixture g;
    g.alloc->set_sustain(true);
    g.on(60);
    g.off(60);  // pedal-held
    g.on(64);
    // Pedal up releases 60 and leaves 64 held by its key. With the pedal down again, 67 becomes
    // pedal-held, so all_notes_off() meets a released, a key-held and a pedal-held voice together.
    g.alloc->set_sustain(false);
    g.alloc->set_sustain(true);
    g.on(67);
    g.off(67);
    g.alloc->all_notes_off();
    EXPECT_EQ(g.count(Stack::ON), 0u);
    EXPECT_EQ(g.count(Stack::RELEASED), 3u);
    EXPECT_FALSE(g.alloc->pedal_down);
    for (bool h : g.alloc->pedal_held)
        EXPECT_FALSE(h);
}

TEST(PolyAlloc, BendMovesEveryStackAtOnce) {
    Fixture f;
    f.on(60);
    const uint32_t before = f.stack(0).ops[0].inc[0];
    f.alloc->set_bend(2.0f);
    // Idle stacks take the bend too, so a note started later is already in tune with the sounding
    // ones.
    for (const Stack& s : f.alloc->stacks)
        EXPECT_EQ(s.bend, 2.0f);
    // The increment changes inside set_bend(), without a run: two semitones up is a ratio of
    // 2^(2/12), about 1.122.
    EXPECT_NEAR(static_cast<double>(f.stack(0).ops[0].inc[0]) / before, std::exp2(2.0 / 12.0), 1e-6);
}

TEST(PolyAlloc, NoteStormNeverExceedsTheLimits) {
    Fixture f;
    // The fixed seed makes a failure repeatable; the index streamed by the asserts tells which
    // event broke the limit.
    std::mt19937 rng(4);
    for (int i = 0; i < 3000; ++i) {
        const uint8_t key = static_cast<uint8_t>(30 + rng() % 40);
        switch (rng() % 6) {
        case 0:
        case 1:
        case 2:
            f.on(key, static_cast<uint8_t>(1 + rng() % 127));
            break;
        case 3:
        case 4:
            f.off(key);
            break;
        default:
            f.alloc->set_sustain(rng() % 2 == 0);
            break;
        }
        // Time moves one step for every seven events, so declicking stacks pile up and the paths
        // without a free stack are reached.
        if (i % 7 == 0)
            f.run(0.001f);
        ASSERT_LE(f.alloc->active_count(), POLY_VOICES) << i;
        ASSERT_LE(f.alloc->sounding_count(), STACK_COUNT) << i;
    }
}

TEST(PolyAlloc, ClearRebuildsFreshStacks) {
    Fixture f;
    f.alloc->set_os_factor(2, 96000.0f);
    f.on(60);
    f.alloc->set_sustain(true);
    f.alloc->clear();
    EXPECT_EQ(f.count(Stack::IDLE), STACK_COUNT);
    // The oversampling factor outlives the clear, while notes, stamps, the pedal and the used
    // flags start afresh.
    EXPECT_EQ(f.stack(0).os_factor, 2u);
    EXPECT_EQ(f.alloc->next_stamp, 0u);
    EXPECT_FALSE(f.alloc->pedal_down);
    EXPECT_FALSE(f.alloc->used[0]);
    EXPECT_EQ(f.alloc->stamps[0], NO_STAMP);
}
