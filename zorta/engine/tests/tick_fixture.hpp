#pragma once
// Stacks in arbitrary mid-note states for the tick tests, and the comparison of what
// two ticks leave behind.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <random>

#include "zorta-engine/stack.hpp"

namespace tick_fixture {

using zorta_engine::AlgoShape;
using zorta_engine::HISTORY_SLOTS;
using zorta_engine::LANES;
using zorta_engine::OPS;
using zorta_engine::Stack;

// What of a mid-note state is drawn at random. With a choice off, nothing is drawn
// for it, so the other values a seed gives stay the same.
struct MidNote {
    bool random_sub_tick = true;  // off: the call starts on the first sub-tick
    bool amp_offsets = true;      // off: every amplitude offset stays 0
    float feedback = -1.0f;       // the feedback source's gain; below 0 a random one under 0.5
};

// Every field the tick reads filled with plausible random values, pans only on
// carriers below the density.
inline std::unique_ptr<Stack> random_stack(uint32_t seed, uint8_t algorithm, uint8_t density, uint64_t os,
                                           const MidNote& how = {}) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> word;
    auto s = std::make_unique<Stack>();
    s->density = density;
    s->set_algorithm(algorithm);
    s->os_factor = os;
    s->sub_tick = how.random_sub_tick ? word(rng) % os : 0;
    s->history_pos = word(rng) % HISTORY_SLOTS;
    for (auto& slot : s->history) {
        for (auto& op : slot.op) {
            for (float& v : op)
                v = 2.0f * unit(rng) - 1.0f;
        }
    }
    s->last_out = s->history[(s->history_pos - 1) & (HISTORY_SLOTS - 1)];
    const AlgoShape& sh = s->shape();
    const float fb = how.feedback < 0.0f ? 0.5f * unit(rng) : how.feedback;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l) {
            s->ops[i].phase[l] = word(rng);
            s->ops[i].inc[l] = word(rng) >> 5;
            s->ops[i].fb_gain[l] = i + 1u == sh.feedback_source ? fb : 0.0f;
            s->env_gain.op[i][l] = 1.5f * unit(rng);
            if (how.amp_offsets)
                s->amp_offset.op[i][l] = 0.2f * unit(rng) - 0.1f;
            s->alias_gain.op[i][l] = sh.is_carrier(i + 1) ? unit(rng) : 1.0f;
            s->phase_offset.op[i][l] = word(rng);
            const bool heard = sh.is_carrier(i + 1) && l < density;
            s->pan_left.op[i][l] = heard ? unit(rng) : 0.0f;
            s->pan_right.op[i][l] = heard ? unit(rng) : 0.0f;
        }
    }
    return s;
}

// The same ring position, ring bits and phases over the stack's width.
inline void expect_same_outputs(const Stack& a, const Stack& b, const char* what) {
    ASSERT_EQ(a.history_pos, b.history_pos) << what;
    const std::size_t w = a.width();
    for (std::size_t slot = 0; slot < HISTORY_SLOTS; ++slot) {
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < w; ++l) {
                ASSERT_EQ(std::bit_cast<uint32_t>(a.history[slot].op[i][l]),
                          std::bit_cast<uint32_t>(b.history[slot].op[i][l]))
                    << what << " slot " << slot << " op " << i + 1 << " lane " << l;
            }
        }
    }
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < w; ++l)
            ASSERT_EQ(a.ops[i].phase[l], b.ops[i].phase[l]) << what;
    }
}

}  // namespace tick_fixture
