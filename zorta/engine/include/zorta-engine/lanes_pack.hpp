#pragma once
// Rendering many voices at once. A stack of density d computes 4 or 8 lanes of
// which only d are heard; at 1x oversampling each tick also waits on the one
// before it. Packing the heard lanes of several stacks (of one algorithm) eight
// to a vector fills the vectors and lets independent voices overlap, for the same
// samples: each lane's arithmetic is unchanged, only the stereo sum adds the
// lanes in another order.

#include <cstddef>

#include "zorta-engine/stack.hpp"

namespace zorta_engine {

class LanePacker {
 public:
  LanePacker() noexcept = default;

  // Adds n oversampled samples of every given stack into left and right, as
  // Stack::render would one stack after another. ramps[i] (may be null, as may
  // ramps itself) are the per-sample increments of stack i. At most 20 stacks.
  void render(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count, float* left, float* right,
              std::size_t n) noexcept;

 private:
  struct Slot {
    Stack* stack;
    const StackRamps* ramps;
    std::size_t lane;
  };
  // The vector-wide stand-in lanes are packed into, and its per-sample increments.
  struct Pack {
    Stack stack;
    alignas(32) float amp[OPS][LANES] = {};
    alignas(32) float pan_l[OPS][LANES] = {};
    alignas(32) float pan_r[OPS][LANES] = {};
    alignas(32) int32_t phase[OPS][LANES] = {};
    StackRamps ramps{};
    bool ramped = false;
    Slot slots[LANES] = {};
    std::size_t lanes = 0;
  };
  void fill(Pack& p) noexcept;
  void drain(Pack& p, std::size_t n) noexcept;
  void render_pack(Pack& p, float* left, float* right, std::size_t n) noexcept;

  Pack pack_;
};

}  // namespace zorta_engine
