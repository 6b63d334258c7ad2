// The vector tick takes shortcuts that must not show: inputs from registers after
// a call's first tick at 1x, and modulators' alias and stereo products left out
// while they provably change nothing. Stacks at the edges of those conditions
// render exactly as the reference tick does, tick after tick.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "zorta-engine/stack.hpp"

using namespace zorta_engine;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

std::unique_ptr<Stack> mid_note(uint32_t seed, uint8_t algorithm, uint8_t density, uint64_t os) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_int_distribution<uint32_t> word;
  auto s = std::make_unique<Stack>();
  s->density = density;
  s->set_algorithm(algorithm);
  s->os_factor = os;
  s->sub_tick = 0;
  s->history_pos = word(rng) % HISTORY_SLOTS;
  for (auto& slot : s->history) {
    for (auto& op : slot.op) {
      for (float& v : op) v = 2.0f * unit(rng) - 1.0f;
    }
  }
  s->last_out = s->history[(s->history_pos - 1) & (HISTORY_SLOTS - 1)];
  const AlgoShape& sh = s->shape();
  for (std::size_t i = 0; i < OPS; ++i) {
    for (std::size_t l = 0; l < LANES; ++l) {
      s->ops[i].phase[l] = word(rng);
      s->ops[i].inc[l] = word(rng) >> 5;
      s->ops[i].fb_gain[l] = i + 1u == sh.feedback_source ? 0.3f : 0.0f;
      s->env_gain.op[i][l] = 1.5f * unit(rng);
      s->alias_gain.op[i][l] = sh.is_carrier(i + 1) ? unit(rng) : 1.0f;
      s->phase_offset.op[i][l] = word(rng);
      const bool heard = sh.is_carrier(i + 1) && l < density;
      s->pan_left.op[i][l] = heard ? unit(rng) : 0.0f;
      s->pan_right.op[i][l] = heard ? unit(rng) : 0.0f;
    }
  }
  return s;
}

bool same_or_both_nan(float a, float b, float tol) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  if (std::isinf(a) || std::isinf(b)) return a == b;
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
           for (float& v : op) v = -v * 0.5f;
         }
       }},
      {"1x, narrow stack, plain modulators", 5, 3, 1, [](Stack&) {}},
      {"4x, plain modulators", 18, 8, 4, [](Stack&) {}},
      {"modulator heard through a pan", 1, 8, 1, [](Stack& s) { s.pan_left.op[1][3] = 0.25f; }},
      {"modulator alias gain below 1", 18, 8, 2, [](Stack& s) { s.alias_gain.op[2][0] = 0.5f; }},
      {"modulator at an infinite level", 1, 8, 1,
       [](Stack& s) {
         for (float& g : s.env_gain.op[1]) g = INF;
       }},
      {"modulator's previous output infinite", 5, 4, 1,
       [](Stack& s) {
         for (float& v : s.last_out.op[1]) v = INF;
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
      ASSERT_TRUE(same_or_both_nan(left[j], want.left, 1e-6f)) << c.what << " tick " << j << ": " << left[j]
                                                                 << " vs " << want.left;
      ASSERT_TRUE(same_or_both_nan(right[j], want.right, 1e-6f)) << c.what << " tick " << j;
    }
    ASSERT_EQ(ref->history_pos, vec->history_pos) << c.what;
    for (std::size_t slot = 0; slot < HISTORY_SLOTS; ++slot) {
      for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < ref->width(); ++l) {
          ASSERT_EQ(std::bit_cast<uint32_t>(ref->history[slot].op[i][l]),
                    std::bit_cast<uint32_t>(vec->history[slot].op[i][l]))
              << c.what << " slot " << slot << " op " << i << " lane " << l;
        }
      }
    }
    for (std::size_t i = 0; i < OPS; ++i) {
      for (std::size_t l = 0; l < ref->width(); ++l) {
        ASSERT_EQ(ref->ops[i].phase[l], vec->ops[i].phase[l]) << c.what;
        ASSERT_EQ(ref->phase_offset.op[i][l], vec->phase_offset.op[i][l]) << c.what;
      }
    }
  }
}

}  // namespace
