// The vector tick takes shortcuts that must not show: inputs from registers after
// a call's first tick at 1x, and modulators' alias and stereo products left out
// while they provably change nothing. Stacks at the edges of those conditions
// render exactly as the reference tick does, tick after tick.
#include <gtest/gtest.h>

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

}  // namespace
