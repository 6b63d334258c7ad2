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
  LanePacker() noexcept;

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
  void render_pack(const Slot* slots, std::size_t lanes, float* left, float* right, std::size_t n) noexcept;

  Stack pack_;  // the vector-wide stand-in the lanes are packed into
  alignas(32) float amp_[OPS][LANES];
  alignas(32) float pan_l_[OPS][LANES];
  alignas(32) float pan_r_[OPS][LANES];
  alignas(32) int32_t phase_[OPS][LANES];
};

}  // namespace zorta_engine
