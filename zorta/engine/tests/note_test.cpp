/*
 * Drives Stack through a note's life and checks the fields it leaves behind: lane randoms,
 * positions, phases, envelope segments, gains and state. The order of calls is note_on first, then
 * tick_envelopes for each run of audio with render after it, then note_off or start_declick, and
 * last update_finished, which frees the stack on its second call. The fifth argument of note_on is
 * a stamp that varies the random values from note to note, so tests that need repeatable lanes fix
 * it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "zorta-engine/shared_params.hpp"
#include "zorta-engine/stack.hpp"

using namespace zorta_engine;

namespace {

// Returned by value, so a test can change its own copy of the parameters without touching the
// other tests.
EngineParams init_params() {
    return EngineParams::from_shared(SharedParams::make());
}

// Fills just the four fields these tests vary; the rest of StackParams keeps its defaults. As the
// cases below show, distribution 0 spaces the lanes evenly, 1 pushes the inner ones outward and 2
// draws them at random.
StackParams unison(uint8_t density, uint8_t distrib, float phase = 0.0f, float detune = 0.0f) {
    StackParams u;
    u.density = density;
    u.distrib = distrib;
    u.phase = phase;
    u.detune = detune;
    return u;
}

}  // namespace

TEST(NoteOn, SameKeyVelocityAndStampGiveSameLanes) {
    const EngineParams p = init_params();
    auto a = std::make_unique<Stack>();
    auto b = std::make_unique<Stack>();
    auto c = std::make_unique<Stack>();
    // The later inequality on lane_pos depends on distribution 2, since even spacing would ignore
    // the stamp. The phase of 1 matters too: at 0 every start phase is zero, and comparing phases
    // would prove nothing.
    const StackParams u = unison(8, 2, 1.0f, 20.0f);
    a->note_on(u, p, 64, 90, 17, 48000.0f);
    b->note_on(u, p, 64, 90, 17, 48000.0f);
    // Differs from the other two in the stamp alone, so any change in its lanes comes from there.
    c->note_on(u, p, 64, 90, 18, 48000.0f);
    // memcmp compares bits, which is stricter than float equality: even 0.0 against -0.0 would
    // count as a difference.
    EXPECT_EQ(std::memcmp(a->lane_rand, b->lane_rand, sizeof a->lane_rand), 0);
    EXPECT_EQ(std::memcmp(a->lane_pos, b->lane_pos, sizeof a->lane_pos), 0);
    EXPECT_EQ(std::memcmp(a->lane_rng, b->lane_rng, sizeof a->lane_rng), 0);
    for (std::size_t i = 0; i < OPS; ++i) {
        EXPECT_EQ(std::memcmp(a->ops[i].phase, b->ops[i].phase, sizeof a->ops[i].phase), 0);
        EXPECT_EQ(std::memcmp(a->ops[i].base_inc, b->ops[i].base_inc, sizeof a->ops[i].base_inc), 0);
    }
    EXPECT_NE(std::memcmp(a->lane_rand, c->lane_rand, sizeof a->lane_rand), 0);
    EXPECT_NE(std::memcmp(a->lane_pos, c->lane_pos, sizeof a->lane_pos), 0);
    for (float r : a->lane_rand) {
        EXPECT_GE(r, 0.0f);
        EXPECT_LT(r, 1.0f);
    }
    // A generator that steps by xor and shift, as Rng does, can't leave state zero and would
    // repeat it for ever.
    for (std::size_t l = 0; l < LANES; ++l)
        EXPECT_NE(a->lane_rng[l], 0u);
}

TEST(NoteOn, LanePositionsByDistribution) {
    const EngineParams p = init_params();
    struct Case {
        uint8_t density, distrib;
        float want[8];
    };
    // Even spacing puts lane l at 2l / (density - 1) - 1, so density 4 gives -1, -1/3, 1/3 and 1.
    // Distribution 1 takes the square root of the magnitude and keeps the sign: 1/3 becomes 0.577.
    // Density 1 would divide by zero in that formula, and its single lane sits at 0.
    const Case cases[] = {
        {4, 0, {-1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f, 0, 0, 0, 0}},
        {4, 1, {-1.0f, -0.57735027f, 0.57735027f, 1.0f, 0, 0, 0, 0}},
        {1, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {1, 1, {0, 0, 0, 0, 0, 0, 0, 0}},
        {3, 0, {-1.0f, 0.0f, 1.0f, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<Stack>();
        s->note_on(unison(c.density, c.distrib), p, 60, 100, 3, 48000.0f);
        // Runs past the density on purpose: unused lanes must read position 0 and index 0, not
        // values left from elsewhere. The want array holds eight entries, so it has to grow if
        // LANES does.
        for (std::size_t l = 0; l < LANES; ++l) {
            EXPECT_FLOAT_EQ(s->lane_pos[l], c.want[l])
                << int(c.density) << "/" << int(c.distrib) << " lane " << l;
            EXPECT_EQ(s->lane_index[l], l < c.density ? l : 0u);
        }
        // Four lanes give a gain of 0.5. Scaling by the inverse square root keeps the summed power
        // level when the lanes are uncorrelated.
        EXPECT_FLOAT_EQ(s->lane_gain, 1.0f / std::sqrt(static_cast<float>(c.density)));
    }
    // Random, density 1: lane 0 moves from note to note.
    auto a = std::make_unique<Stack>();
    auto b = std::make_unique<Stack>();
    a->note_on(unison(1, 2), p, 60, 100, 1, 48000.0f);
    b->note_on(unison(1, 2), p, 60, 100, 2, 48000.0f);
    EXPECT_NE(a->lane_pos[0], b->lane_pos[0]);
    EXPECT_GE(a->lane_pos[0], -1.0f);
    EXPECT_LE(a->lane_pos[0], 1.0f);
    EXPECT_EQ(a->lane_pos[1], 0.0f);
    // Density 0 counts as 1, above 8 as 8.
    a->note_on(unison(0, 0), p, 60, 100, 1, 48000.0f);
    EXPECT_EQ(a->density, 1);
    a->note_on(unison(12, 0), p, 60, 100, 1, 48000.0f);
    EXPECT_EQ(a->density, 8);
}

// Phase 0 starts every operator at zero, while phase 1 starts each lane at its random time t
// multiplied by the operator's frequency ratio.
TEST(NoteOn, StartPhasesFollowTheUnisonPhase) {
    EngineParams p = init_params();
    // Fine and detune are zeroed and fixed mode is off, so the ratios are exactly 2/1 = 2 and 3/2
    // = 1.5.
    p.ops[0].ratio_num = 2;
    p.ops[0].ratio_den = 1;
    p.ops[0].fine = 0;
    p.ops[0].detune = 0;
    p.ops[0].fixed_mode = false;
    p.ops[1].ratio_num = 3;
    p.ops[1].ratio_den = 2;
    p.ops[1].fine = 0;
    p.ops[1].detune = 0;
    p.ops[1].fixed_mode = false;
    auto s = std::make_unique<Stack>();
    s->note_on(unison(8, 0, 0.0f), p, 60, 100, 5, 48000.0f);
    for (const auto& op : s->ops) {
        for (uint32_t ph : op.phase)
            EXPECT_EQ(ph, 0u);
    }
    s->note_on(unison(8, 0, 1.0f), p, 60, 100, 5, 48000.0f);
    for (std::size_t l = 0; l < LANES; ++l) {
        const double t = s->lane_rand[l];
        for (auto [op, ratio] : {std::pair{0, 2.0}, {1, 1.5}}) {
            // Just the fraction of a cycle survives. With t = 0.75 and ratio 1.5, v is 1.125, the
            // fraction 0.125 and the expected phase 0.125 * 2^32 = 536870912. The tolerance of 2
            // steps absorbs rounding.
            const double v = ratio * t;
            EXPECT_NEAR(static_cast<double>(s->ops[op].phase[l]), (v - std::floor(v)) * 4294967296.0, 2.0)
                << op << " " << l;
        }
    }
}

TEST(NoteOn, FreshStackAttacksFromTheFloorAndCopiesGains) {
    const EngineParams p = init_params();
    auto s = std::make_unique<Stack>();
    // The lanes below the density attack; a later note on the same stack that hears
    // more lanes cooks and restarts those too, with the figures of its lane 0.
    for (const uint8_t density : {p.stack.density, uint8_t{1}, uint8_t{8}}) {
        // This local hides the helper function of the same name inside the loop.
        StackParams unison = p.stack;
        unison.density = density;
        // The stack is reused on purpose: going from density 1 to 8 brings in lanes 1 to 7, which
        // the note before did not sound.
        s->note_on(unison, p, 60, 100, 0, 48000.0f);
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < density; ++l) {
                const EgState e = s->eg[l].get(i);
                EXPECT_EQ(e.segment, EgState::ATTACK) << "density " << int{density} << ", lane " << l;
                EXPECT_EQ(e.amp, s->eg[0].amp[i]) << "density " << int{density} << ", lane " << l;
                EXPECT_EQ(e.log_rate, s->eg[0].get(i).log_rate)
                    << "density " << int{density} << ", lane " << l;
                // An amp of zero has no finite logarithm, so silent operators are left out. For
                // the others, amp times 2^log_level comes to the same floor of 2^-7.297: an amp of
                // 0.5 expects a level of -6.297.
                if (e.amp > 0.0f) {
                    EXPECT_FLOAT_EQ(e.log_level, -7.297f - std::log2(e.amp));
                }
            }
        }
    }
    // Back to a stack that has never sounded, because the zero gain expected below is that of a
    // first note before any tick.
    s = std::make_unique<Stack>();
    s->note_on(p.stack, p, 60, 100, 0, 48000.0f);
    EXPECT_EQ(s->state, Stack::ON);
    EXPECT_TRUE(s->gate);
    EXPECT_EQ(s->env_gain.op[0][0], 0.0f);
    EXPECT_EQ(s->route, select_route(p.voice.algorithm, s->density));
}

TEST(NoteOn, SilentOperatorKeepsTheVoiceFinite) {
    EngineParams p = init_params();
    for (auto& op : p.ops)
        op.level = 0;
    p.ops[0].level = 99;
    auto s = std::make_unique<Stack>();
    s->note_on(p.stack, p, 60, 100, 0, 48000.0f);
    float l[32], r[32];
    for (int run = 0; run < 50; ++run) {
        // Advances the envelopes by exactly the 32 frames rendered next, about 0.67 ms at 48 kHz.
        s->tick_envelopes(32.0f / 48000.0f);
        for (int j = 0; j < 32; ++j)
            l[j] = r[j] = 0.0f;
        s->render(l, r, 32);
        for (int j = 0; j < 32; ++j)
            ASSERT_TRUE(std::isfinite(l[j]) && std::isfinite(r[j])) << run;
    }
    // Starts at 1 because operator 0 is the one left at level 99; the others must reach exactly
    // zero, not just a small gain.
    for (std::size_t i = 1; i < OPS; ++i)
        EXPECT_EQ(s->env_gain.op[i][0], 0.0f);
}

// Releasing a stack that never played must not push its envelopes into a release segment; they
// stay idle while the state and gate change.
TEST(NoteOff, IdleStackOnlyChangesStateAndGate) {
    auto s = std::make_unique<Stack>();
    s->note_off();
    EXPECT_EQ(s->state, Stack::RELEASED);
    EXPECT_FALSE(s->gate);
    for (const EgRow& row : s->eg) {
        for (std::size_t i = 0; i < OPS; ++i)
            EXPECT_EQ(row.segment[i], EgState::IDLE);
    }
    EXPECT_EQ(s->mod_env.segment, ModEnvState::IDLE);
    EXPECT_EQ(s->peg[0].segment, PitchEgState::IDLE);
}

TEST(NoteOff, ReleasesEveryEnvelope) {
    const EngineParams p = init_params();
    auto s = std::make_unique<Stack>();
    s->note_on(p.stack, p, 60, 100, 0, 48000.0f);
    s->tick_envelopes(0.01f);
    s->note_off();
    EXPECT_EQ(s->eg[0].segment[0], EgState::RELEASE);
    EXPECT_EQ(s->peg[0].segment, PitchEgState::RELEASE);
    EXPECT_EQ(s->mod_env.segment, ModEnvState::RELEASE);
}

TEST(Declick, SilencesTheVoiceWithinFiveMilliseconds) {
    const EngineParams p = init_params();
    auto s = std::make_unique<Stack>();
    s->note_on(p.stack, p, 60, 127, 0, 48000.0f);
    // About 13 ms of attack, so the fade has a sounding voice to bring down.
    for (int i = 0; i < 20; ++i)
        s->tick_envelopes(32.0f / 48000.0f);
    s->start_declick();
    EXPECT_EQ(s->state, Stack::DECLICK);
    EXPECT_FALSE(s->gate);
    const float run = 32.0f / 48000.0f;
    int runs = 0;
    // The cap of 100 runs ends the loop even if the envelopes never finish.
    while (!s->envelopes_ended() && runs < 100) {
        s->tick_envelopes(run);
        ++runs;
    }
    // Time moves in whole runs, so one extra run is allowed: 8 runs take 5.33 ms and pass, 9 take
    // 6 ms and fail.
    EXPECT_LE(runs * run, 0.005f + run);
    for (std::size_t i = 0; i < OPS; ++i)
        EXPECT_EQ(s->env_gain.op[i][0], 0.0f);
}

TEST(Lifecycle, IdleOneRunAfterTheEnvelopesEnd) {
    const EngineParams p = init_params();
    auto s = std::make_unique<Stack>();
    s->note_on(p.stack, p, 60, 100, 0, 48000.0f);
    s->start_declick();
    for (int i = 0; i < 20; ++i)
        s->tick_envelopes(0.001f);
    ASSERT_TRUE(s->envelopes_ended());
    // The first call after the envelopes end just sets finished and leaves the state alone; the
    // second returns true, goes idle and clears the flag.
    EXPECT_FALSE(s->update_finished());
    EXPECT_TRUE(s->finished);
    EXPECT_EQ(s->state, Stack::DECLICK);
    EXPECT_TRUE(s->update_finished());
    EXPECT_EQ(s->state, Stack::IDLE);
    EXPECT_FALSE(s->finished);

    // A note on between the two runs keeps it sounding.
    s->note_on(p.stack, p, 60, 100, 1, 48000.0f);
    s->start_declick();
    for (int i = 0; i < 20; ++i)
        s->tick_envelopes(0.001f);
    EXPECT_FALSE(s->update_finished());
    s->note_on(p.stack, p, 62, 100, 2, 48000.0f);
    s->tick_envelopes(0.001f);
    // The earlier call had already marked the stack as finished. The new note has to cancel that,
    // or this call would free a sounding voice.
    EXPECT_FALSE(s->update_finished());
    EXPECT_EQ(s->state, Stack::ON);
}
