/*
 * Checks the arithmetic of the operator tick from the bottom up: the sine, the conversion of
 * modulation to a phase offset and the feedback gain against known values, then whole stacks. The
 * stack tests mostly start from one state, often random, and copy it before anything runs. One
 * copy then goes through the reference tick or the plain path, the other through a vector kernel,
 * render or the lane packer. Where whole runs are compared, the sound may differ by a small
 * tolerance, while the ring and the phases that later ticks read must match exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "../src/tick_kernels.hpp"
#include "zorta-engine/lanes_pack.hpp"
#include "zorta-engine/shared_params.hpp"
#include "zorta-engine/sine.hpp"
#include "zorta-engine/stack.hpp"
#include "zorta-engine/tick_math.hpp"
#include "tick_fixture.hpp"

using namespace zorta_engine;
using tick_fixture::expect_same_outputs;
using tick_fixture::random_stack;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// One tick's increments for the amplitude offsets, the left and right pans and the phase offsets.
// Keep a Ramps alive and in place while its view is in use: the view is built from these arrays.
// All three of its switches are on.
struct Ramps {
    OpLanes amp, pl, pr;
    int32_t phase[OPS][LANES];
    StackRamps view() const { return {amp.op, pl.op, pr.op, phase, true, true, true}; }
};

// Pan increments only below the density: the lanes above it are never heard, and
// the modulation layer never ramps their pans away from zero.
Ramps random_ramps(uint32_t seed, std::size_t density = LANES) {
    std::mt19937 rng(seed);
    // Small enough that values stay plausible over a run: in 40 ticks a level or pan drifts by at
    // most 0.04, and a phase offset by 4,000,000 of the 2^32 steps in a cycle, under a thousandth
    // of it.
    std::uniform_real_distribution<float> small(-1e-3f, 1e-3f);
    std::uniform_int_distribution<int32_t> ph(-100000, 100000);
    Ramps r;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l) {
            r.amp.op[i][l] = small(rng);
            // Nothing is drawn for a lane at or above the density, so one seed gives other values,
            // from the first such lane on, when the density changes.
            r.pl.op[i][l] = l < density ? small(rng) : 0.0f;
            r.pr.op[i][l] = l < density ? small(rng) : 0.0f;
            r.phase[i][l] = ph(rng);
        }
    }
    return r;
}

// Tables are named directly so that one machine tests both instruction sets. AVX2 joins only where
// the CPU has it, as running its kernels elsewhere would be an illegal instruction; there the
// loops cover SSE2 alone.
std::vector<std::pair<const char*, const tick::RenderTables*>> kernel_sets() {
    std::vector<std::pair<const char*, const tick::RenderTables*>> v = {{"sse2", &tick::SSE2_TABLES}};
    if (__builtin_cpu_supports("avx2"))
        v.push_back({"avx2", &tick::AVX2_TABLES});
    return v;
}

// Densities up to 4 take the four-lane kernel and 5 to 8 the eight-lane one. The tables are
// indexed through algo_index, not by the algorithm's number itself.
tick::RenderFn kernel(const tick::RenderTables& t, const Stack& s) {
    return s.density <= 4 ? t.kernel4(algo_index(s.algorithm)) : t.kernel8(algo_index(s.algorithm));
}

}  // namespace

TEST(Sine, PolynomialErrorAndExactPoints) {
    double worst = 0.0;
    // The step 65537 is 2^16 + 1, so the k-th phase has k in both its upper and lower 16 bits:
    // 65536 phases from 0 to 0xFFFFFFFF, with the low bits varied too. The counter is 64 bits wide
    // because a 32-bit one could never reach the bound.
    for (uint64_t q = 0; q < (1ull << 32); q += 65537) {
        const double want = std::sin(2.0 * M_PI * static_cast<double>(q) / 4294967296.0);
        worst = std::fmax(worst, std::fabs(phase_sine(static_cast<uint32_t>(q)) - want));
    }
    EXPECT_LT(worst, 2e-7);
    // The quarter points must be exact, not just within the error bound above. The comparison
    // takes -0 as equal to 0.
    EXPECT_EQ(phase_sine(0), 0.0f);
    EXPECT_EQ(phase_sine(0x40000000u), 1.0f);
    EXPECT_EQ(phase_sine(0xC0000000u), -1.0f);
    EXPECT_EQ(phase_sine(0x80000000u), 0.0f);
}

// Only the distance to the nearest whole cycle counts, scaled by 2^32. For -1.75 the nearest is
// -2, which leaves 0.25, so 2^30. A float as large as 1e9 has no fraction and gives 0, and
// non-finite input gives 0 as well, so that it shifts no phase.
TEST(Tick, ModulationToPhaseOffset) {
    struct Case {
        float m;
        int32_t want;
    };
    const Case cases[] = {
        {0.5f, 2147483647},  // half a cycle saturates, never wraps to -0.5
        {-0.5f, std::numeric_limits<int32_t>::min()},
        {1.5f, std::numeric_limits<int32_t>::min()},  // ties to even: 1.5 is 2 - 0.5
        {2.5f, 2147483647},                           // 2.5 is 2 + 0.5
        {0.25f, 1 << 30},
        {-1.75f, 1 << 30},
        {3.0f, 0},
        {1e9f, 0},
        {NaN, 0},
        {INF, 0},
        {-INF, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mod_to_offset(c.m), c.want) << c.m;
}

TEST(Tick, VectorKernelsConvertEdgeModulationLikeTheReference) {
    // Operator 2 modulates operator 1 in algorithm 1: feed the edge values in as
    // operator 2's output one base sample ago and compare operator 1's output bits.
    // With every alias gain at 1 the finite values take the plain kernels' path.
    // Operator 1's phase puts the word the sine reads on a rounding edge of its
    // conversion when the offset is 0x7FFFFFFF (at m = 0.5 and 2.5): one more, the
    // wrapped 0x80000000, converts to the next float.
    constexpr uint32_t EDGE = (1u << 30) - 96u;
    for (auto [name, tables] : kernel_sets()) {
        for (float m : {0.5f, -0.5f, 1.5f, 2.5f, 0.25f, -0.75f, -0.0f, 8388607.5f, -8388607.5f, 1e9f, NaN,
                        INF, -INF, 1e-30f}) {
            for (auto [density, unfaded] : {std::pair{uint8_t{4}, false}, std::pair{uint8_t{8}, false},
                                            std::pair{uint8_t{4}, true}, std::pair{uint8_t{8}, true}}) {
                auto ref = random_stack(7, 1, density, 1);
                for (std::size_t l = 0; l < LANES; ++l) {
                    // The mask takes the slot before position 0 round to slot 15. At 1x one base
                    // sample ago is one slot back.
                    ref->history[(ref->history_pos - 1) & 15].op[1][l] = m;
                    // Without feedback on operator 6, the edge value is what decides the outcome.
                    ref->ops[5].fb_gain[l] = 0.0f;
                    // Adding the offset 0x7FFFFFFF gives a quarter cycle plus EDGE. EDGE is 2^30 -
                    // 96, halfway between the neighbouring floats 2^30 - 128 and 2^30 - 64; the
                    // tie goes to the even one, 2^30 - 128, while EDGE + 1 rounds up to 2^30 - 64.
                    ref->ops[0].phase[l] = 0x40000000u + EDGE - 0x7FFFFFFFu;
                    ref->phase_offset.op[0][l] = 0;
                    for (std::size_t i = 0; unfaded && i < OPS; ++i)
                        ref->alias_gain.op[i][l] = 1.0f;
                }
                auto vec = std::make_unique<Stack>(*ref);
                ref->tick_stereo_ref();
                float l = 0, r = 0;
                // The left and right sums are not compared: the ring holds operator 1's own output
                // bits, which a mix could hide.
                kernel(*tables, *vec)(*vec, &l, &r, 1, nullptr);
                expect_same_outputs(*ref, *vec, name);
            }
        }
    }
}

// Crosses all 32 algorithms with partly and fully filled stacks of both kernel widths and with
// three oversampling factors, while levels, pans and phase offsets ramp.
TEST(Tick, VectorAgreesWithReferenceOverRandomPatches) {
    const Ramps ramps = random_ramps(99);
    const StackRamps view = ramps.view();
    for (auto [name, tables] : kernel_sets()) {
        for (uint8_t a = 1; a <= 32; ++a) {
            for (uint8_t density : {uint8_t{1}, uint8_t{3}, uint8_t{4}, uint8_t{5}, uint8_t{8}}) {
                for (uint64_t os : {1u, 2u, 4u}) {
                    // Each combination has its own seed: density * 7 + os is at most 60, below the
                    // 131 between algorithms, and os stays below the 7 between densities.
                    auto ref =
                        random_stack(a * 131u + density * 7u + static_cast<uint32_t>(os), a, density, os);
                    // Hot feedback so the interpolated blend runs at 2x and 4x.
                    const std::size_t s = ref->shape().feedback_source - 1u;
                    for (std::size_t l = 0; l < LANES; ++l) {
                        // Gain 0.5 times level 1.6 is a drive of about 0.8, well above the 0.6 at
                        // which the blend sets in.
                        ref->ops[s].fb_gain[l] = 0.5f;
                        ref->env_gain.op[s][l] = 1.6f;
                    }
                    auto vec = std::make_unique<Stack>(*ref);
                    // At 4x this is ten base samples, entered at a random sub-tick, so the kernel
                    // has to cross base sample boundaries within the call.
                    constexpr std::size_t n = 40;
                    float want_l[n], want_r[n];
                    float got_l[n] = {}, got_r[n] = {};
                    for (std::size_t j = 0; j < n; ++j) {
                        const StereoSample o = ref->tick_stereo_ref();
                        // Ramps move after the tick, so the first sample is made with the values
                        // as they stood. Applying them first would shift every ramped value by one
                        // tick.
                        ref->apply_ramps(view);
                        want_l[j] = o.left;
                        want_r[j] = o.right;
                    }
                    kernel(*tables, *vec)(*vec, got_l, got_r, n, &view);
                    for (std::size_t j = 0; j < n; ++j) {
                        ASSERT_NEAR(got_l[j], want_l[j], 1e-6 * std::fmax(1.0, std::fabs(want_l[j])))
                            << name << " algorithm " << int(a) << " density " << int(density) << " os " << os
                            << " tick " << j;
                        ASSERT_NEAR(got_r[j], want_r[j], 1e-6 * std::fmax(1.0, std::fabs(want_r[j])));
                    }
                    expect_same_outputs(*ref, *vec, name);
                    EXPECT_EQ(ref->fb_blend_on, vec->fb_blend_on);
                }
            }
        }
    }
}

// The buffers start at 1, so a render that overwrote them, as voices mixed into one buffer cannot
// bear, would fail. The copy ticks one sample at a time as the measure.
TEST(Tick, RenderAddsIntoTheBuffers) {
    auto a = random_stack(3, 5, 2, 1);
    auto b = std::make_unique<Stack>(*a);
    float l[8], r[8];
    for (int j = 0; j < 8; ++j)
        l[j] = r[j] = 1.0f;
    a->render(l, r, 8);
    for (int j = 0; j < 8; ++j) {
        const StereoSample o = b->tick_stereo();
        EXPECT_FLOAT_EQ(l[j], 1.0f + o.left);
        EXPECT_FLOAT_EQ(r[j], 1.0f + o.right);
    }
}

TEST(Tick, FirstTickAfterNoteOnIsSilentThenTheVoiceSpeaks) {
    const EngineParams params = EngineParams::from_shared(SharedParams::make());
    auto s = std::make_unique<Stack>();
    s->note_on(params.stack, params, 69, 100, 0, 48000.0f);
    // One envelope step of 32 samples gives the operators their gains before the first tick.
    s->tick_envelopes(32.0f / 48000.0f);
    // Copied after the note-on and the envelope step but before any tick, so that the reference
    // also makes its first tick.
    auto r = std::make_unique<Stack>(*s);
    const StereoSample first = s->tick_stereo();
    EXPECT_EQ(first.left, 0.0f);
    EXPECT_EQ(first.right, 0.0f);
    EXPECT_EQ(r->tick_stereo_ref().left, 0.0f);
    const StereoSample second = s->tick_stereo();
    EXPECT_NE(second.left, 0.0f);
    EXPECT_TRUE(std::isfinite(second.left));
}

// Zero, negative and NaN settings give no feedback. Up to 1 the gain is linear, 0.5 giving half of
// 2^-7; the points at 1 and 7 fit 2^(k - 8), so 7 gives 2^-1. Above 7 it stays at 0.5.
TEST(Tick, FeedbackGainLaw) {
    struct Case {
        float k, gain;
    };
    for (Case c : {Case{-1.0f, 0.0f},
                   {0.0f, 0.0f},
                   {0.5f, 0.00390625f},
                   {1.0f, 0.0078125f},
                   {7.0f, 0.5f},
                   {9.0f, 0.5f},
                   {NaN, 0.0f}}) {
        EXPECT_EQ(feedback_gain(c.k), c.gain) << c.k;
    }
}

TEST(Tick, FeedbackSourceAndTargetOfAlgorithm4) {
    // Algorithm 4 feeds operator 4's past output into operator 6's input, with
    // operator 4's gain; at os 1 the feedback is the mean of the last two ticks.
    auto s = std::make_unique<Stack>();
    s->set_algorithm(4);
    s->set_feedback(7.0f);
    // The gain is stored with the operator whose output is fed back, not with the one that
    // receives it.
    EXPECT_EQ(s->ops[3].fb_gain[0], 0.5f);
    EXPECT_EQ(s->ops[5].fb_gain[0], 0.0f);
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l)
            s->env_gain.op[i][l] = 1.0f;
    }
    // The tick writes slot 5, so slots 4 and 3 hold the last two ticks that the feedback averages.
    s->history_pos = 5;
    for (std::size_t l = 0; l < LANES; ++l) {
        s->history[4].op[3][l] = 0.1f;
        s->history[3].op[3][l] = 0.15f;
    }
    auto v = std::make_unique<Stack>(*s);
    s->tick_stereo_ref();
    v->tick_stereo();
    // Operator 6 has no edges into it: its phase word is only the feedback 0.0625 cycle.
    const float want = phase_sine(static_cast<uint32_t>(mod_to_offset(0.5f * (0.1f + 0.15f) * 0.5f)));
    EXPECT_EQ(s->history[5].op[5][0], want);
    EXPECT_EQ(v->history[5].op[5][0], want);
    // Operator 5 is modulated by operator 6 (zero in the history), so it reads phase 0.
    EXPECT_EQ(s->history[5].op[4][0], 0.0f);
}

// Algorithm 32 has no modulators, so with feedback off each output can be worked out from the
// operator's own fields. They are read from a copy, since the tick advances the phases.
TEST(Tick, Algorithm32WithoutFeedbackRunsEveryOperatorPlain) {
    auto s = random_stack(11, 32, 8, 1);
    for (std::size_t l = 0; l < LANES; ++l)
        s->ops[5].fb_gain[l] = 0.0f;
    auto before = std::make_unique<Stack>(*s);
    s->tick_stereo();
    const uint64_t w = before->history_pos;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l) {
            const uint32_t q = before->ops[i].phase[l] + before->phase_offset.op[i][l];
            // Keep this order of multiplications: float products depend on it, and the comparison
            // below is exact.
            const float want = phase_sine(q) * before->alias_gain.op[i][l] *
                               (before->amp_offset.op[i][l] + before->env_gain.op[i][l]);
            EXPECT_EQ(s->history[w].op[i][l], want) << i << " " << l;
        }
    }
}

TEST(Tick, BlendIsRecomputedOnlyAtTheFirstTickOfABaseSample) {
    auto s = random_stack(5, 1, 1, 4);
    s->sub_tick = 0;
    for (std::size_t l = 0; l < LANES; ++l) {
        s->ops[5].fb_gain[l] = 0.5f;
        s->env_gain.op[5][l] = 1.5f;  // drive 0.75: blend clamp((0.75 - 0.6) * 20) = 1
        s->amp_offset.op[5][l] = 0.0f;
    }
    s->tick_stereo();
    EXPECT_TRUE(s->fb_blend_on);
    EXPECT_EQ(s->fb_blend[0], 1.0f);
    // With the level at 0 a fresh blend would come out as 0, so a 1 in the next ticks can only be
    // the held value.
    for (std::size_t l = 0; l < LANES; ++l)
        s->env_gain.op[5][l] = 0.0f;
    for (int k = 1; k < 4; ++k)
        s->tick_stereo();
    EXPECT_EQ(s->fb_blend[0], 1.0f);  // held through ticks 1..3
    s->tick_stereo();                 // tick 0 of the next base sample
    EXPECT_FALSE(s->fb_blend_on);
    EXPECT_EQ(s->fb_blend[0], 0.0f);
}

// Renders the same stacks one by one and all together through the packer, then compares the mixed
// sound and each stack's state.
TEST(LanePacker, PackedVoicesSoundAsTheyDoOneByOne) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> stacks;  // (algorithm, density)
        uint64_t os;
        std::size_t n;
    };
    const Case cases[] = {
        {"sixteen single lanes", std::vector<std::pair<uint8_t, uint8_t>>(16, {5, 1}), 1, 32},
        {"mixed widths", {{1, 1}, {1, 3}, {1, 4}, {1, 8}, {1, 2}, {1, 5}, {1, 3}}, 1, 16},
        {"mixed algorithms", {{4, 2}, {6, 2}, {4, 1}, {32, 3}, {6, 4}, {4, 4}, {4, 3}}, 2, 64},
        {"hot feedback at 4x", {{18, 4}, {18, 3}, {18, 2}, {18, 1}, {18, 4}}, 4, 128},
        {"short run", {{7, 2}, {7, 2}, {7, 2}}, 1, 5},
        {"twenty single lanes", std::vector<std::pair<uint8_t, uint8_t>>(20, {12, 1}), 1, 32},
        {"wide stacks two at a time", {{16, 8}, {16, 8}, {16, 6}, {16, 5}, {16, 8}, {16, 2}}, 2, 64},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Ramps>> ramps;
        std::vector<StackRamps> views;
        // The pointers kept in rps point into this vector. Without the reserve a later push_back
        // could move its elements and leave them dangling.
        views.reserve(c.stacks.size());
        std::vector<std::unique_ptr<Stack>> one, packed;
        std::vector<Stack*> ptrs;
        std::vector<const StackRamps*> rps;
        for (std::size_t k = 0; k < c.stacks.size(); ++k) {
            auto s =
                random_stack(static_cast<uint32_t>(1000 + k), c.stacks[k].first, c.stacks[k].second, c.os);
            // Puts the stacks on the same sub-tick; their ring positions stay random and may
            // differ.
            s->sub_tick = 0;
            const std::size_t src = s->shape().feedback_source - 1u;
            for (std::size_t l = 0; l < LANES; ++l) {
                s->ops[src].fb_gain[l] = 0.5f;
                s->env_gain.op[src][l] = 1.6f;
            }
            packed.push_back(std::make_unique<Stack>(*s));
            ptrs.push_back(packed.back().get());
            // Held by pointer, so that each Ramps stays where it is when the vector grows and its
            // view remains valid.
            ramps.push_back(
                std::make_unique<Ramps>(random_ramps(static_cast<uint32_t>(k), c.stacks[k].second)));
            views.push_back(ramps.back()->view());
            // Stacks 1, 4, 7 and so on are ramped and the others pass null, so one call mixes both
            // kinds.
            rps.push_back(k % 3 == 1 ? &views.back() : nullptr);
            one.push_back(std::move(s));
        }
        // Starting levels that differ by side and are not zero show a packer that overwrites the
        // buffers or swaps the channels.
        std::vector<float> want_l(c.n, 0.25f), want_r(c.n, -0.25f), got_l(c.n, 0.25f), got_r(c.n, -0.25f);
        for (std::size_t k = 0; k < one.size(); ++k)
            one[k]->render(want_l.data(), want_r.data(), c.n, rps[k]);
        auto packer = std::make_unique<LanePacker>();
        packer->render(ptrs.data(), rps.data(), ptrs.size(), got_l.data(), got_r.data(), c.n);
        for (std::size_t j = 0; j < c.n; ++j) {
            // Twice the tolerance of the single-stack test, since many voices add up here and the
            // rounding of a sum depends on its order.
            ASSERT_NEAR(got_l[j], want_l[j], 2e-6 * std::fmax(1.0, std::fabs(want_l[j])))
                << c.what << " sample " << j;
            ASSERT_NEAR(got_r[j], want_r[j], 2e-6 * std::fmax(1.0, std::fabs(want_r[j])))
                << c.what << " sample " << j;
        }
        // Everything a later tick or the listener can see is as it would be.
        for (std::size_t k = 0; k < one.size(); ++k) {
            const Stack& a = *one[k];
            const Stack& b = *packed[k];
            ASSERT_EQ(a.history_pos, b.history_pos) << c.what;
            ASSERT_EQ(a.sub_tick, b.sub_tick) << c.what;
            for (std::size_t i = 0; i < OPS; ++i) {
                // Compares only lanes below the density; the rest of a stack's width is not heard.
                for (std::size_t l = 0; l < a.density; ++l) {
                    ASSERT_EQ(a.ops[i].phase[l], b.ops[i].phase[l]) << c.what << " stack " << k;
                    ASSERT_EQ(a.last_out.op[i][l], b.last_out.op[i][l]) << c.what << " stack " << k;
                    ASSERT_EQ(a.amp_offset.op[i][l], b.amp_offset.op[i][l]) << c.what;
                    ASSERT_EQ(a.pan_left.op[i][l], b.pan_left.op[i][l]) << c.what;
                    ASSERT_EQ(a.phase_offset.op[i][l], b.phase_offset.op[i][l]) << c.what;
                    for (std::size_t slot = 0; slot < HISTORY_SLOTS; ++slot) {
                        ASSERT_EQ(a.history[slot].op[i][l], b.history[slot].op[i][l])
                            << c.what << " stack " << k << " slot " << slot;
                    }
                }
            }
            // The blend is held between base samples, so a run that begins partway through one
            // would read it.
            for (std::size_t l = 0; l < a.density; ++l)
                ASSERT_EQ(a.fb_blend[l], b.fb_blend[l]) << c.what;
        }
    }
}
