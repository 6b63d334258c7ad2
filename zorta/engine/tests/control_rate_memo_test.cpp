// The per-run work keeps results while their inputs stay bitwise the same: the
// pitch multiplier's increments and fades, the pan gains and the smoothing rows.
// Each kept result must match what computing afresh gives, whatever input moved.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "zorta-engine/matrix.hpp"
#include "zorta-engine/shared_params.hpp"
#include "zorta-engine/stack.hpp"

using namespace zorta_engine;

namespace {

// Builds a stack whose operators and lanes differ in pan and pitch (operator 0 is panned to -0.6,
// operator 1 to -0.4), so a result kept for the wrong lane or operator shows up in the comparison.
std::unique_ptr<Stack> sounding_stack(uint8_t density) {
    auto s = std::make_unique<Stack>();
    EngineParams params = EngineParams::from_shared(SharedParams::make());
    params.voice.algorithm = 5;
    for (std::size_t i = 0; i < OPS; ++i)
        params.ops[i].pan = -0.6f + 0.2f * static_cast<float>(i);
    StackParams unison;
    unison.density = density;
    unison.detune = 20.0f;
    unison.spread = 0.5f;
    s->note_on(unison, params, 60, 100, 7, 48000.0f);
    for (std::size_t l = 0; l < LANES; ++l) {
        s->lane_pitch_mod[l] = 0.25f * static_cast<float>(l);
        s->op_pan.op[0][l] = 0.1f * static_cast<float>(l);
    }
    // Gives the "back to -0" mutation a real offset to take away.
    s->op_pitch.op[1][0] = 3.0f;
    return s;
}

// Compares bytes because == would call +0 and -0 equal and a not-a-number unequal to itself; the
// mutations bring in both values.
bool same_bits(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

struct Mutation {
    const char* what;
    std::function<void(Stack&)> apply;
};

// Most entries write a field directly and tell the stack nothing, so the kept results must notice
// the move from the inputs themselves. Both tests run the whole table, including entries that do
// not touch what they check.
const Mutation MUTATIONS[] = {
    {"bend", [](Stack& s) { s.bend = 1.5f; }},
    {"glide", [](Stack& s) { s.glide = -0.75f; }},
    {"pitch envelope of lane 1", [](Stack& s) { s.peg[1].value = 2.0f; }},
    {"smoothed amount of lane 2", [](Stack& s) { s.lane_pitch_mod[2] = -7.0f; }},
    {"not-a-number amount", [](Stack& s) { s.lane_pitch_mod[0] = std::numeric_limits<float>::quiet_NaN(); }},
    {"unison offset of lane 0", [](Stack& s) { s.lane_pitch_offset[0] = 0.3f; }},
    {"operator pitch", [](Stack& s) { s.op_pitch.op[3][1] = -12.0f; }},
    {"operator pitch back to -0", [](Stack& s) { s.op_pitch.op[1][0] = -0.0f; }},
    {"base increment", [](Stack& s) { s.ops[5].base_inc[2] = 0x7F000000u; }},
    {"algorithm (other carriers)", [](Stack& s) { s.set_algorithm(32); }},
    {"density", [](Stack& s) { s.density = static_cast<uint8_t>(s.density == 8 ? 2 : 8); }},
    {"operator pan", [](Stack& s) { s.op_pan.op[0][1] = -1.0f; }},
    {"operator base pan", [](Stack& s) { s.op_pan_base[2] = 0.9f; }},
    {"lane gain", [](Stack& s) { s.lane_gain = 0.5f; }},
    {"nothing", [](Stack&) {}},
};

}  // namespace

TEST(ControlRateMemo, PitchMultiplierMatchesAFreshComputationAfterAnyInputMoves) {
    // From 3 the density mutation goes to 8, and from 8 to 2, so the width both grows and shrinks.
    for (uint8_t density : {uint8_t{3}, uint8_t{8}}) {
        for (const Mutation& m : MUTATIONS) {
            auto kept = sounding_stack(density);
            // Fills the memo before the input moves; without this call there would be nothing
            // stale to catch.
            kept->apply_pitch_mult();
            m.apply(*kept);
            // Copied after the mutation, so both stacks hold the same inputs and differ only in
            // what they have kept.
            auto fresh = std::make_unique<Stack>(*kept);
            fresh->pitch_memo.density = 0;  // nothing kept
            kept->apply_pitch_mult();
            fresh->apply_pitch_mult();
            for (std::size_t i = 0; i < OPS; ++i) {
                EXPECT_TRUE(same_bits(kept->ops[i].inc, fresh->ops[i].inc, sizeof(kept->ops[i].inc)))
                    << m.what << ", density " << int{density} << ", operator " << i;
            }
            EXPECT_TRUE(same_bits(&kept->alias_gain, &fresh->alias_gain, sizeof(kept->alias_gain)))
                << m.what << ", density " << int{density};
        }
    }
}

TEST(ControlRateMemo, PanGainsAreRecomputedExactlyWhenAnInputMoves) {
    for (uint8_t density : {uint8_t{3}, uint8_t{8}}) {
        for (const Mutation& m : MUTATIONS) {
            auto s = sounding_stack(density);
            EXPECT_TRUE(s->refresh_pan_targets()) << "the first call computes";
            EXPECT_FALSE(s->refresh_pan_targets()) << "unchanged inputs keep the gains";
            // Only the "nothing" entry uses this copy, to show that a call with unmoved inputs
            // leaves the gains as they were.
            const Stack::PanCache before = s->pan_cache;
            m.apply(*s);
            // The return value goes unchecked here, since a mutation such as the bend need not
            // call for new gains.
            s->refresh_pan_targets();
            OpLanes left, right;
            // Works out the gains from the current inputs into the test's own arrays, as the
            // reference for the cache.
            s->pan_targets(left, right);
            EXPECT_TRUE(same_bits(&s->pan_cache.left, &left, sizeof(left)))
                << m.what << ", density " << int{density};
            EXPECT_TRUE(same_bits(&s->pan_cache.right, &right, sizeof(right)))
                << m.what << ", density " << int{density};
            // Matches the label's text, so renaming that entry in the table would silently drop
            // this check.
            if (std::strcmp(m.what, "nothing") == 0) {
                EXPECT_TRUE(same_bits(&before.left, &s->pan_cache.left, sizeof(left)));
            }
        }
    }
}

TEST(ControlRateMemo, SmoothingPassesOverQuietRowsWithoutChangingABit) {
    // Row 6 (Global Pitch) gets a target that comes and goes, row 2 a constant one;
    // the rest stay at +0. A second bank treats every row as live, so it ticks and
    // snaps them all.
    matrix::Accumulator acc{};
    matrix::CascadeBank quiet, full;
    quiet.coefficient = full.coefficient = 0.3f;
    // 6 and 2 number the bank's rows and the bits of its masks; cascade_dest_row turns them into
    // rows of the accumulator.
    const std::size_t pitch_row = matrix::cascade_dest_row(6);
    const std::size_t op3_row = matrix::cascade_dest_row(2);
    for (float& x : acc[op3_row])
        x = -0.5f;
    quiet.snap(acc);
    full.snap(acc);
    // Only row 2 has a nonzero target at this point, so only its bit is set.
    EXPECT_EQ(quiet.live, 1u << 2);
    for (int t = 0; t < 400; ++t) {
        // Alternates every 50 ticks: 0 up to tick 49, then 1.5 at tick 50 rising to 1.99 at tick
        // 99, then 0 again. Row 6 thus has to start, follow a drifting target and fade out.
        const float target = (t / 50) % 2 == 0 ? 0.0f : 1.0f + 0.01f * static_cast<float>(t);
        for (float& x : acc[pitch_row])
            x = target;
        // Bit 6 is set only while its target is nonzero, so the mask is 0x44 or 0x04.
        const uint8_t written = static_cast<uint8_t>((1u << 2) | (target != 0.0f ? 1u << 6 : 0u));
        if (t == 60 || t == 120) {
            // A note's start, once with row 6 written and once after: the second finds
            // it live with a target of +0.
            quiet.snap(acc, written);
            full.snap(acc);
            // Has to come before full.live is overwritten below.
            EXPECT_EQ(quiet.live, full.live) << "tick " << t;
        }
        // The mask may save work but must not change the answer.
        EXPECT_EQ(quiet.moving(acc, written), quiet.moving(acc)) << "tick " << t;
        // Set again before each tick, because a snap narrows the mask to the live rows.
        full.live = 0xFF;
        quiet.tick_rows(acc);
        full.tick_rows(acc);
        // The stages carry over from tick to tick, so the test stops at the first difference
        // instead of repeating it for every later tick.
        ASSERT_TRUE(same_bits(quiet.stage1, full.stage1, sizeof(quiet.stage1))) << "tick " << t;
        ASSERT_TRUE(same_bits(quiet.stage2, full.stage2, sizeof(quiet.stage2))) << "tick " << t;
    }
    // The loop ends with row 6 driven (399 / 50 is 7, which is odd, so the target is 4.99), which
    // leaves clear with real state to drop.
    quiet.clear();
    EXPECT_EQ(quiet.live, 0u);
    EXPECT_FALSE(quiet.moving(matrix::Accumulator{}, 0));
}
