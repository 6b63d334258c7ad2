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
    static constexpr std::size_t MAX_STACKS = 20;
    // Packs kept from run to run: 20 stacks of density 4 in one group. A run that
    // needs more keeps none.
    static constexpr std::size_t MAX_PACKS = 10;

    LanePacker() noexcept = default;
    // The packs remember stacks by address: a copy would write into the original's.
    LanePacker(const LanePacker&) = delete;
    LanePacker& operator=(const LanePacker&) = delete;

    // Adds n oversampled samples of every given stack into left and right, as
    // Stack::render would one stack after another. ramps[i] (may be null, as may
    // ramps itself) are the per-sample increments of stack i. At most 20 stacks.
    // Afterwards every stack is exactly as those renders would leave it.
    void render(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count, float* left,
                float* right, std::size_t n) noexcept;

    // The same samples, but the phases, latest outputs and history ring of each packed
    // stack lane (what only the ticks read) stay behind in the packs while the stack
    // keeps its place in them from run to run. Until flush() the owner must not read
    // those, nor render a packed stack in any other way; a stack whose ring is
    // rewritten (a new note) is forget()-ten first. A lane that keeps its place takes
    // the stack's increments and fades again only after its pitch_writes moved, and
    // its pans and phase offsets only after its place_writes did.
    void render_kept(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count, float* left,
                     float* right, std::size_t n) noexcept;
    // Writes everything left behind into its stack.
    void flush() noexcept;
    // Drops what was left behind for the stack (its ring and phases are about to be
    // rewritten).
    void forget(const Stack* s) noexcept;

  private:
    struct Slot {
        Stack* stack = nullptr;
        const StackRamps* ramps = nullptr;
        std::size_t lane = 0;
    };
    // The vector-wide stand-in lanes are packed into, and its per-sample increments.
    // Its ring keeps running from run to run; kept[j] is the lane it rendered last
    // run, whose phases and latest outputs are here and whose newest `behind[j]` ring
    // slots (up to 16) are in this ring only.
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
        Slot kept[LANES] = {};
        uint64_t behind[LANES] = {};
        uint64_t offset[LANES] = {};  // the kept stack's ring slot minus this ring's
        bool padded[LANES] = {};      // the lane holds the silent padding fill wrote
        unsigned fresh = 0;           // bit j: fill took lane j afresh this run
        // The kept stack's pitch_writes and place_writes when this lane last took its
        // increments and fades, and its pans and phase offsets.
        uint32_t pitch_seen[LANES] = {};
        uint32_t place_seen[LANES] = {};
    };
    // What the grouping read of each stack, and what it made of them. A run that finds
    // the same stacks, ramps and figures as the last one (the usual case: the same
    // voices sound from run to run) takes the same groups and places again.
    struct Key {
        uint64_t os_factor;
        uint64_t sub_tick;
        uint8_t algorithm;
        uint8_t density;
    };
    struct Layout {
        std::size_t count = 0;
        Stack* stacks[MAX_STACKS] = {};
        const StackRamps* ramps[MAX_STACKS] = {};
        Key keys[MAX_STACKS] = {};
        std::size_t order[MAX_STACKS] = {};
        std::size_t group_end[MAX_STACKS] = {};
        std::size_t pack_end[MAX_STACKS] = {};
        std::size_t groups = 0;
        std::size_t placed = 0;
        bool keep = false;

        // Where group gi starts in order.
        std::size_t group_start(std::size_t gi) const noexcept { return gi == 0 ? 0 : group_end[gi - 1]; }
    };
    // Groups the stacks and, when every pack of the run has a place of its own, puts
    // their lanes into the packs (giving back what any lane that moved left behind).
    void lay_out(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count) noexcept;
    // Puts the lanes of group gi into the packs from q on and returns the pack after its
    // last.
    std::size_t place(std::size_t gi, std::size_t q) noexcept;
    void fill(Pack& p) noexcept;
    void drain(Pack& p, std::size_t n) noexcept;
    // Writes what pack p left behind for lane j into its stack and lets go of it.
    void flush_lane(Pack& p, std::size_t j) noexcept;
    void render_pack(Pack& p, float* left, float* right, std::size_t n) noexcept;

    Pack packs_[MAX_PACKS];
    std::size_t live_packs_ = 0;  // packs_[0..live_packs_) may keep stacks
    Layout layout_;
};

}  // namespace zorta_engine
