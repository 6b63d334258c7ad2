// The vector tick takes shortcuts that must not show: inputs from registers after
// a call's first tick at 1x, alias products, modulators' stereo products and the
// check for non-finite modulation left out while they provably change nothing, and
// ramps left unrun while their increments leave the values as they are. Stacks at the edges of those
// conditions render exactly as the reference tick does, tick after tick.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "zorta-engine/stack.hpp"
#include "tick_fixture.hpp"

using namespace zorta_engine;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// At the start of a call, a fixed feedback gain, no amplitude offsets.
std::unique_ptr<Stack> mid_note(uint32_t seed, uint8_t algorithm, uint8_t density, uint64_t os) {
    return tick_fixture::random_stack(seed, algorithm, density, os,
                                      {.random_sub_tick = false, .amp_offsets = false, .feedback = 0.3f});
}

// Every alias gain at 1, as the cooking leaves carriers below the fade.
void unfaded(Stack& s) {
    for (auto& op : s.alias_gain.op) {
        for (float& g : op)
            g = 1.0f;
    }
}

bool same_or_both_nan(float a, float b, float tol) {
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b))
        return a == b;
    return std::fabs(a - b) <= tol * std::fmax(1.0f, std::fabs(a));
}

TEST(TickPaths, EdgeStacksRenderAsTheReferenceTick) {
    // Operator 2 modulates operator 1 in algorithm 1; operator 1 is a carrier.
    struct Case {
        const char* what;
        uint8_t algorithm;
        uint8_t density;
        uint64_t os;
        std::function<void(Stack&)> tweak;
    };
    const Case cases[] = {
        {"1x, ring slot newer than the latest outputs (as after a rate change)", 1, 8, 1,
         [](Stack& s) {
             for (auto& op : s.history[(s.history_pos - 1) & (HISTORY_SLOTS - 1)].op) {
                 for (float& v : op)
                     v = -v * 0.5f;
             }
         }},
        {"1x, narrow stack, plain modulators", 5, 3, 1, [](Stack&) {}},
        {"4x, plain modulators", 18, 8, 4, [](Stack&) {}},
        {"modulator heard through a pan", 1, 8, 1, [](Stack& s) { s.pan_left.op[1][3] = 0.25f; }},
        {"modulator alias gain below 1", 18, 8, 2, [](Stack& s) { s.alias_gain.op[2][0] = 0.5f; }},
        {"modulator at an infinite level", 1, 8, 1,
         [](Stack& s) {
             for (float& g : s.env_gain.op[1])
                 g = INF;
         }},
        {"modulator's previous output infinite", 5, 4, 1,
         [](Stack& s) {
             for (float& v : s.last_out.op[1])
                 v = INF;
         }},
        {"carriers unfaded, 4x", 32, 4, 4, unfaded},
        {"carriers unfaded, 1x, narrow stack", 5, 3, 1, unfaded},
        {"one carrier lane faded", 18, 8, 1,
         [](Stack& s) {
             unfaded(s);
             s.alias_gain.op[0][5] = 0.999f;
         }},
        {"feedback source infinite in an older ring slot, 4x", 18, 8, 4,
         [](Stack& s) {
             unfaded(s);
             const std::size_t src = s.shape().feedback_source - 1u;
             s.history[(s.history_pos - 7) & (HISTORY_SLOTS - 1)].op[src][2] = INF;
         }},
        {"modulator infinite in the newest ring slot, 1x", 5, 8, 1,
         [](Stack& s) {
             unfaded(s);
             s.history[(s.history_pos - 1) & (HISTORY_SLOTS - 1)].op[1][4] = -INF;
         }},
    };
    for (const Case& c : cases) {
        auto ref = mid_note(11, c.algorithm, c.density, c.os);
        c.tweak(*ref);
        auto vec = std::make_unique<Stack>(*ref);
        constexpr std::size_t TICKS = 24;
        float left[TICKS] = {}, right[TICKS] = {};
        vec->render(left, right, TICKS);
        for (std::size_t j = 0; j < TICKS; ++j) {
            const StereoSample want = ref->tick_stereo_ref();
            ASSERT_TRUE(same_or_both_nan(left[j], want.left, 1e-6f))
                << c.what << " tick " << j << ": " << left[j] << " vs " << want.left;
            ASSERT_TRUE(same_or_both_nan(right[j], want.right, 1e-6f)) << c.what << " tick " << j;
        }
        ASSERT_NO_FATAL_FAILURE(tick_fixture::expect_same_outputs(*ref, *vec, c.what));
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < ref->width(); ++l) {
                ASSERT_EQ(ref->phase_offset.op[i][l], vec->phase_offset.op[i][l]) << c.what;
            }
        }
    }
}

TEST(TickPaths, RampRowsThatChangeNothingRenderAsTheReferenceTick) {
    // Each operator's level and pan increments on their own: zero rows leave their
    // values as they are, except that +0 turns an offset at -0 into +0 (after which
    // it stays), so such a row still moves once; -0 increments change no value.
    enum Row { MOVING, PLUS_ZERO, MINUS_ZERO, ONE_LANE };
    constexpr Row M = MOVING, P = PLUS_ZERO, Z = MINUS_ZERO, L = ONE_LANE;
    // Values at -0: none, operator 1's offsets and pans, and its envelope gains too
    // (there the offset's sum with the gain moves when +0 takes it to +0).
    enum Zeros { NONE, VALUES, VALUES_AND_GAINS };
    struct Case {
        const char* what;
        uint8_t algorithm;
        uint64_t os;
        Row rows[OPS];
        Zeros zeros;
        bool levels = true;  // the level rows are ramped at all
        bool pans = true;    // the pan rows are
        bool plain = false;  // every alias gain at 1, so that the plain kernels run
    };
    const Case cases[] = {
        {"moving beside settled, 4x", 32, 4, {M, M, P, P, Z, P}, NONE},
        {"every row settled, 1x", 5, 1, {P, Z, P, Z, P, P}, NONE},
        {"+0 rows over -0 values, 1x", 32, 1, {P, M, P, P, P, P}, VALUES},
        {"+0 rows over -0 values and gains, 4x", 5, 4, {P, P, P, P, P, P}, VALUES_AND_GAINS},
        {"-0 rows over -0 values, 2x", 18, 2, {Z, Z, M, Z, Z, Z}, VALUES},
        {"one lane moving, 4x", 18, 4, {L, P, L, P, L, P}, NONE},
        {"no level ramps, pans moving over -0s, 1x", 5, 1, {M, M, M, M, M, M}, VALUES_AND_GAINS, false},
        {"no level ramps, pans moving over -0s, 4x", 32, 4, {M, M, M, M, M, M}, VALUES_AND_GAINS, false},
        {"plain, no pan ramps, levels moving, 1x",
         5,
         1,
         {M, P, M, Z, P, M},
         VALUES_AND_GAINS,
         true,
         false,
         true},
        {"plain, no pan ramps, levels moving, 4x", 32, 4, {M, P, M, Z, P, M}, VALUES, true, false, true},
    };
    for (const Case& c : cases) {
        for (uint8_t density : {uint8_t{3}, uint8_t{8}}) {
            auto ref = mid_note(23, c.algorithm, density, c.os);
            if (c.plain)
                unfaded(*ref);
            OpLanes amp, pl, pr;
            int32_t phase[OPS][LANES] = {};
            for (std::size_t i = 0; i < OPS; ++i) {
                const bool carrier = ref->shape().is_carrier(i + 1);
                for (std::size_t l = 0; l < LANES; ++l) {
                    const Row row = c.rows[i];
                    const float inc = row == MOVING       ? 1e-3f * static_cast<float>(l + 1)
                                      : row == MINUS_ZERO ? -0.0f
                                      : row == ONE_LANE   ? (l == 2 ? 2e-3f : 0.0f)
                                                          : 0.0f;
                    amp.op[i][l] = inc;
                    // The modulation layer moves only heard pans.
                    pl.op[i][l] = carrier && l < density ? inc : 0.0f;
                    pr.op[i][l] = carrier && l < density ? -inc : 0.0f;
                    phase[i][l] = c.rows[i] == MOVING ? 4096 : 0;
                }
            }
            for (std::size_t l = 0; c.zeros != NONE && l < density; ++l) {
                ref->amp_offset.op[0][l] = -0.0f;
                ref->pan_left.op[0][l] = -0.0f;
                ref->pan_right.op[0][l] = -0.0f;
                if (c.zeros == VALUES_AND_GAINS)
                    ref->env_gain.op[0][l] = -0.0f;
            }
            const StackRamps ramps{amp.op, pl.op, pr.op, phase, c.levels, c.pans, true};
            auto vec = std::make_unique<Stack>(*ref);
            constexpr std::size_t TICKS = 21;  // not a whole number of lane groups
            float left[TICKS] = {}, right[TICKS] = {};
            vec->render(left, right, TICKS, &ramps);
            for (std::size_t j = 0; j < TICKS; ++j) {
                const StereoSample want = ref->tick_stereo_ref();
                ref->apply_ramps(ramps);
                ASSERT_TRUE(same_or_both_nan(left[j], want.left, 1e-6f)) << c.what << " tick " << j;
                ASSERT_TRUE(same_or_both_nan(right[j], want.right, 1e-6f)) << c.what << " tick " << j;
            }
            ASSERT_NO_FATAL_FAILURE(tick_fixture::expect_same_outputs(*ref, *vec, c.what));
            for (std::size_t i = 0; i < OPS; ++i) {
                for (std::size_t l = 0; l < ref->width(); ++l) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(ref->amp_offset.op[i][l]),
                              std::bit_cast<uint32_t>(vec->amp_offset.op[i][l]))
                        << c.what << " op " << i + 1 << " lane " << l;
                    ASSERT_EQ(std::bit_cast<uint32_t>(ref->pan_left.op[i][l]),
                              std::bit_cast<uint32_t>(vec->pan_left.op[i][l]))
                        << c.what << " op " << i + 1 << " lane " << l;
                    ASSERT_EQ(std::bit_cast<uint32_t>(ref->pan_right.op[i][l]),
                              std::bit_cast<uint32_t>(vec->pan_right.op[i][l]))
                        << c.what << " op " << i + 1 << " lane " << l;
                    ASSERT_EQ(ref->phase_offset.op[i][l], vec->phase_offset.op[i][l]) << c.what;
                }
            }
        }
    }
}

}  // namespace
