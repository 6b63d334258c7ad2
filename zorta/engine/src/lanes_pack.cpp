#include "zorta-engine/lanes_pack.hpp"

#include <bit>
#include <cstring>

#include <immintrin.h>

#include "tick_kernels.hpp"

namespace zorta_engine {
namespace {

constexpr uint64_t MASK = HISTORY_SLOTS - 1;

// Ring slots a tick at factor N reads, back to 3N - 1 (the interpolated feedback),
// and so the slots a pack must take from its stacks and give back after a run.
constexpr uint64_t read_depth(uint64_t N) noexcept {
    return 3 * N < HISTORY_SLOTS ? 3 * N : HISTORY_SLOTS;
}

// Stacks wider than this gain nothing from packing and render on their own.
constexpr uint8_t PACKED_DENSITY = 4;

// What only the ticks read of lane l of m, into lane j of the pack's stand-in v: the
// phases, latest outputs, feedback blend and the ring slots the ticks read (v's ring
// at its own position). Out of line: a lane takes it only when it comes to a new
// place, and inlined its unrolled ring addresses would weigh on every lane's copying.
[[gnu::noinline]] void take_ticks_state(Stack& v, std::size_t j, const Stack& m, std::size_t l,
                                        uint64_t depth) noexcept {
    for (std::size_t i = 0; i < OPS; ++i) {
        v.ops[i].phase[j] = m.ops[i].phase[l];
        v.last_out.op[i][j] = m.last_out.op[i][l];
    }
    v.fb_blend[j] = m.fb_blend[l];
    for (uint64_t e = 1; e <= depth; ++e) {
        const OpLanes& src = m.history[(m.history_pos - e) & MASK];
        OpLanes& dst = v.history[(v.history_pos - e) & MASK];
        for (std::size_t i = 0; i < OPS; ++i)
            dst.op[i][j] = src.op[i][l];
    }
}

}  // namespace

void LanePacker::fill(Pack& p) noexcept {
    Stack& v = p.stack;
    const Stack& first = *p.slots[0].stack;
    const uint64_t N = first.os_factor;
    const std::size_t s_op = first.shape().feedback_source - 1u;
    const uint64_t depth = read_depth(N);
    // The pack's ring keeps its position from run to run (a kept lane's older slots
    // stay where they are).
    const uint64_t w = v.history_pos;

    v.algorithm = first.algorithm;
    v.density = static_cast<uint8_t>(LANES);
    v.os_factor = N;
    v.sub_tick = first.sub_tick;
    float* fb_gain = v.ops[s_op].fb_gain;
    bool blend_on = false;
    // Lanes (bit j) without increments of each group, and lanes taken afresh.
    unsigned still_levels = 0, still_pans = 0, still_phases = 0, fresh = 0;
    for (std::size_t j = 0; j < p.lanes; ++j) {
        p.padded[j] = false;
        const Stack& m = *p.slots[j].stack;
        const std::size_t l = p.slots[j].lane;
        const StackRamps* r = p.slots[j].ramps;
        // A lane this pack rendered last run still holds its phases, latest outputs and
        // newest ring slots: the stack got exactly these back, and nothing else writes
        // them (a new note is forgotten first). Its ring and the stack's have moved on
        // together since, so their distance holds too.
        const bool kept = p.kept[j].stack == &m && p.kept[j].lane == l;
        if (!kept) {
            take_ticks_state(v, j, m, l, depth);
            p.offset[j] = (m.history_pos - w) & MASK;
            fresh |= 1u << j;
        }
        // Such a lane also still holds the figures it took, as drain left them in the
        // stack: only those rewritten since are taken again. The levels move every
        // run a note's envelopes do.
        if (!kept || p.pitch_seen[j] != m.pitch_writes) {
            p.pitch_seen[j] = m.pitch_writes;
            for (std::size_t i = 0; i < OPS; ++i) {
                v.ops[i].inc[j] = m.ops[i].inc[l];
                v.alias_gain.op[i][j] = m.alias_gain.op[i][l];
            }
        }
        if (!kept || p.place_seen[j] != m.place_writes) {
            p.place_seen[j] = m.place_writes;
            for (std::size_t i = 0; i < OPS; ++i) {
                v.phase_offset.op[i][j] = m.phase_offset.op[i][l];
                v.pan_left.op[i][j] = m.pan_left.op[i][l];
                v.pan_right.op[i][j] = m.pan_right.op[i][l];
            }
        }
        for (std::size_t i = 0; i < OPS; ++i) {
            v.amp_offset.op[i][j] = m.amp_offset.op[i][l];
            v.env_gain.op[i][j] = m.env_gain.op[i][l];
        }
        // Only the feedback source's gain is ever read.
        fb_gain[j] = m.ops[s_op].fb_gain[l];
        if (r != nullptr && r->levels) {
            for (std::size_t i = 0; i < OPS; ++i)
                p.amp[i][j] = r->amp[i][l];
        } else {
            still_levels |= 1u << j;
        }
        if (r != nullptr && r->pans) {
            for (std::size_t i = 0; i < OPS; ++i) {
                p.pan_l[i][j] = r->pan_left[i][l];
                p.pan_r[i][j] = r->pan_right[i][l];
            }
        } else {
            still_pans |= 1u << j;
        }
        if (r != nullptr && r->phases) {
            for (std::size_t i = 0; i < OPS; ++i)
                p.phase[i][j] = r->phase[i][l];
        } else {
            still_phases |= 1u << j;
        }
        blend_on = blend_on || m.fb_blend_on;
    }
    v.fb_blend_on = blend_on;
    p.fresh = fresh;
    // The increment groups some lane of the pack moves: only those are handed to the
    // kernel, so only those need every lane's values (zero for a lane that does not
    // move them).
    const unsigned all = (1u << p.lanes) - 1u;
    const bool levels = still_levels != all, pans = still_pans != all, phases = still_phases != all;
    const bool zeros =
        (levels && still_levels != 0) || (pans && still_pans != 0) || (phases && still_phases != 0);
    for (std::size_t j = 0; zeros && j < p.lanes; ++j) {
        const unsigned bit = 1u << j;
        if (levels && (still_levels & bit) != 0) {
            for (std::size_t i = 0; i < OPS; ++i)
                p.amp[i][j] = 0.0f;
        }
        if (pans && (still_pans & bit) != 0) {
            for (std::size_t i = 0; i < OPS; ++i)
                p.pan_l[i][j] = p.pan_r[i][j] = 0.0f;
        }
        if (phases && (still_phases & bit) != 0) {
            for (std::size_t i = 0; i < OPS; ++i)
                p.phase[i][j] = 0;
        }
    }
    // Apart from the lanes above, so the copying loop carries no address of the ring
    // slots this clears.
    for (std::size_t j = p.lanes; j < LANES; ++j) {
        // A lane that was padding last run is still as this left it: its ticks only
        // write zeros into its ring slots and latest outputs.
        if (p.padded[j])
            continue;
        p.padded[j] = true;
        // Padding lanes: silent (no level, no pan) and never ramped. Their alias gain
        // is a modulator's 1, so a pack that is not full still takes the kernel for
        // plain modulators; with no level it changes no bit. Every ring slot is
        // cleared, so a deeper read after a change of factor finds no lane that played
        // here before.
        for (std::size_t i = 0; i < OPS; ++i) {
            v.ops[i].inc[j] = 0;
            v.ops[i].fb_gain[j] = 0.0f;
            v.alias_gain.op[i][j] = 1.0f;
            v.amp_offset.op[i][j] = 0.0f;
            v.env_gain.op[i][j] = 0.0f;
            v.pan_left.op[i][j] = 0.0f;
            v.pan_right.op[i][j] = 0.0f;
            v.last_out.op[i][j] = 0.0f;
            p.amp[i][j] = p.pan_l[i][j] = p.pan_r[i][j] = 0.0f;
            p.phase[i][j] = 0;
            for (OpLanes& slot : v.history)
                slot.op[i][j] = 0.0f;
        }
        v.fb_blend[j] = 0.0f;
    }
    p.ramps = StackRamps{p.amp, p.pan_l, p.pan_r, p.phase, levels, pans, phases};
    p.ramped = levels || pans || phases;
}

void LanePacker::drain(Pack& p, std::size_t n) noexcept {
    const Stack& v = p.stack;
    const bool levels = p.ramps.levels, pans = p.ramps.pans, phases = p.ramps.phases;
    // Phases, latest outputs and ring slots stay in the pack until the lane is flushed:
    // nothing but the ticks reads them, and the next run of the same lane takes them
    // from here. What the cooking between runs reads goes back now.
    for (std::size_t j = 0; j < p.lanes; ++j) {
        Stack& m = *p.slots[j].stack;
        const std::size_t l = p.slots[j].lane;
        if (levels)
            for (std::size_t i = 0; i < OPS; ++i)
                m.amp_offset.op[i][l] = v.amp_offset.op[i][j];
        if (pans) {
            for (std::size_t i = 0; i < OPS; ++i) {
                m.pan_left.op[i][l] = v.pan_left.op[i][j];
                m.pan_right.op[i][l] = v.pan_right.op[i][j];
            }
        }
        if (phases)
            for (std::size_t i = 0; i < OPS; ++i)
                m.phase_offset.op[i][l] = v.phase_offset.op[i][j];
        m.fb_blend[l] = v.fb_blend[j];
        // The newest `behind` slots are in this ring only.
        if ((p.fresh >> j) & 1u) {
            p.behind[j] = n < HISTORY_SLOTS ? n : HISTORY_SLOTS;
            p.kept[j] = p.slots[j];
        } else if (p.behind[j] < HISTORY_SLOTS) {
            p.behind[j] = p.behind[j] + n < HISTORY_SLOTS ? p.behind[j] + n : HISTORY_SLOTS;
        }
    }
    for (std::size_t j = p.lanes; j < LANES; ++j) {
        p.kept[j] = Slot{};
        p.behind[j] = 0;
    }
    // p.lanes and the slots stay: a run with the same layout takes them again.
}

void LanePacker::flush_lane(Pack& p, std::size_t j) noexcept {
    Stack* m = p.kept[j].stack;
    const std::size_t l = p.kept[j].lane;
    const uint64_t behind = p.behind[j];
    p.kept[j] = Slot{};
    p.behind[j] = 0;
    if (m == nullptr)
        return;
    const Stack& v = p.stack;
    const uint64_t end = v.history_pos;
    const uint64_t off = p.offset[j];
    // Only into a stack whose ring is where the pack left it (anything else means the
    // stack was rewritten since, and what is kept here belongs to no one).
    if (((end + off) & MASK) != m->history_pos)
        return;
    for (std::size_t i = 0; i < OPS; ++i) {
        m->ops[i].phase[l] = v.ops[i].phase[j];
        m->last_out.op[i][l] = v.last_out.op[i][j];
    }
    for (uint64_t e = 1; e <= behind; ++e) {
        const OpLanes& src = v.history[(end - e) & MASK];
        OpLanes& dst = m->history[(end + off - e) & MASK];
        for (std::size_t i = 0; i < OPS; ++i)
            dst.op[i][l] = src.op[i][j];
    }
}

void LanePacker::flush() noexcept {
    for (std::size_t q = 0; q < live_packs_; ++q) {
        for (std::size_t j = 0; j < LANES; ++j)
            flush_lane(packs_[q], j);
    }
    live_packs_ = 0;
}

void LanePacker::forget(const Stack* s) noexcept {
    // Only the live packs keep anything: a run gives back what packs past its last one
    // kept, and a flush what all of them did.
    for (std::size_t q = 0; q < live_packs_; ++q) {
        Pack& p = packs_[q];
        for (std::size_t j = 0; j < LANES; ++j) {
            if (p.kept[j].stack == s) {
                p.kept[j] = Slot{};
                p.behind[j] = 0;
            }
        }
    }
}

void LanePacker::render_pack(Pack& p, float* left, float* right, std::size_t n) noexcept {
    fill(p);
    tick::chosen_tables().kernel8(algo_index(p.stack.algorithm))(p.stack, left, right, n,
                                                                 p.ramped ? &p.ramps : nullptr);
    drain(p, n);
}

void LanePacker::render(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count, float* left,
                        float* right, std::size_t n) noexcept {
    render_kept(stacks, ramps, count, left, right, n);
    flush();
}

std::size_t LanePacker::place(std::size_t gi, std::size_t q) noexcept {
    const Layout& lay = layout_;
    // A lane whose pack holds another stack lane this run (or none) gives back what
    // was left behind first: with every pack placed before any renders, that is
    // before any ring moves.
    std::size_t j = 0;
    for (std::size_t h = lay.group_start(gi); h < lay.group_end[gi]; ++h) {
        const std::size_t k = lay.order[h];
        Stack* s = lay.stacks[k];
        const StackRamps* r = lay.ramps[k];
        for (std::size_t l = 0, d = lay.keys[k].density; l < d; ++l) {
            Pack& p = packs_[q];
            if (p.kept[j].stack != s || p.kept[j].lane != l)
                flush_lane(p, j);
            p.slots[j] = {s, r, l};
            if (++j == LANES) {
                p.lanes = LANES;
                j = 0;
                ++q;
            }
        }
    }
    if (j > 0) {
        Pack& p = packs_[q++];
        p.lanes = j;
        for (; j < LANES; ++j)
            flush_lane(p, j);
    }
    return q;
}

void LanePacker::lay_out(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count) noexcept {
    Layout& lay = layout_;
    lay.count = count;
    std::size_t algo[MAX_STACKS];
    for (std::size_t h = 0; h < count; ++h) {
        const Stack& s = *stacks[h];
        lay.stacks[h] = stacks[h];
        lay.ramps[h] = ramps != nullptr ? ramps[h] : nullptr;
        lay.keys[h] = {s.os_factor, s.sub_tick, s.algorithm, s.density};
        algo[h] = algo_index(s.algorithm);
    }
    // The groups in the order they are summed: every stack that can share the lead's
    // ticks has the same width class, routing and feedback pair, oversampling, and
    // place in the base sample.
    std::size_t groups = 0;
    bool done[MAX_STACKS] = {};
    std::size_t packs_needed = 0;
    for (std::size_t g = 0, at = 0; g < count; ++g) {
        if (done[g])
            continue;
        const Key& lead = lay.keys[g];
        const bool narrow = lead.density <= PACKED_DENSITY;
        std::size_t lanes = 0;
        for (std::size_t h = g; h < count; ++h) {
            const Key& s = lay.keys[h];
            if (done[h] || (s.density <= PACKED_DENSITY) != narrow || algo[h] != algo[g] ||
                s.os_factor != lead.os_factor || s.sub_tick != lead.sub_tick) {
                continue;
            }
            lay.order[at++] = h;
            done[h] = true;
            lanes += s.density;
        }
        lay.group_end[groups++] = at;
        if (narrow)
            packs_needed += (lanes + LANES - 1) / LANES;
    }
    lay.groups = groups;
    // Packs keep their stacks from run to run only when every pack of the run has a
    // place of its own; only then is the layout taken again.
    lay.keep = packs_needed <= MAX_PACKS;
    lay.placed = 0;
    if (!lay.keep) {
        flush();
        return;
    }
    for (std::size_t gi = 0; gi < groups; ++gi) {
        if (lay.keys[lay.order[lay.group_start(gi)]].density <= PACKED_DENSITY)
            lay.placed = place(gi, lay.placed);
        lay.pack_end[gi] = lay.placed;
    }
    for (std::size_t q = lay.placed; q < live_packs_; ++q) {
        for (std::size_t j = 0; j < LANES; ++j)
            flush_lane(packs_[q], j);
    }
}

void LanePacker::render_kept(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count,
                             float* left, float* right, std::size_t n) noexcept {
    if (count > MAX_STACKS)
        count = MAX_STACKS;
    // The last run's layout stands while its stacks, ramps and grouping figures do:
    // its packs then hold the same slots, and each of their lanes still keeps its
    // stack lane or, flushed or forgotten since, nothing (which fill takes afresh).
    // The ramps are compared by address only (the last run's records are gone), so a
    // slot kept this way points at this run's record.
    Layout& lay = layout_;
    if (lay.keep && lay.count == count) {
        // Any bit that differs, over all the stacks at once.
        uint64_t differ = 0;
        for (std::size_t h = 0; h < count; ++h) {
            const Stack& s = *stacks[h];
            const Key& k = lay.keys[h];
            const StackRamps* r = ramps != nullptr ? ramps[h] : nullptr;
            differ |= (reinterpret_cast<uintptr_t>(stacks[h]) ^ reinterpret_cast<uintptr_t>(lay.stacks[h])) |
                      (reinterpret_cast<uintptr_t>(r) ^ reinterpret_cast<uintptr_t>(lay.ramps[h])) |
                      (s.os_factor ^ k.os_factor) | (s.sub_tick ^ k.sub_tick) |
                      static_cast<unsigned>((s.algorithm ^ k.algorithm) | (s.density ^ k.density));
        }
        if (differ != 0)
            lay_out(stacks, ramps, count);
    } else {
        lay_out(stacks, ramps, count);
    }

    const __m128 zero = _mm_setzero_ps();
    std::size_t q = 0;
    for (std::size_t gi = 0; gi < lay.groups; ++gi) {
        const std::size_t first = lay.group_start(gi);
        const std::size_t last = lay.group_end[gi];
        const Key& lead = lay.keys[lay.order[first]];
        if (lead.density > PACKED_DENSITY) {
            // Wide stacks fill their vectors already.
            for (std::size_t h = first; h < last; ++h)
                lay.stacks[lay.order[h]]->render(left, right, n, lay.ramps[lay.order[h]]);
            continue;
        }
        // Without keeping, the packs serve one group after another.
        if (!lay.keep)
            q = 0;
        const std::size_t q_end = lay.keep ? lay.pack_end[gi] : place(gi, 0);
        for (; q < q_end; ++q)
            render_pack(packs_[q], left, right, n);
        // Ring positions and base-sample positions move on as a tick of each would move
        // them (the group shares its base-sample position); the feedback-blend flag
        // follows the lanes it covers (at most four here).
        const uint64_t sub_tick = (lead.sub_tick + n) % lead.os_factor;
        for (std::size_t h = first; h < last; ++h) {
            const std::size_t k = lay.order[h];
            Stack& s = *lay.stacks[k];
            s.history_pos = (s.history_pos + n) & MASK;
            s.sub_tick = sub_tick;
            const int above = _mm_movemask_ps(_mm_cmpgt_ps(_mm_load_ps(s.fb_blend), zero));
            s.fb_blend_on = (above & ((1 << lay.keys[k].density) - 1)) != 0;
        }
        if (!lay.keep) {
            // What the packs hold goes back before the next group takes them.
            for (std::size_t r = 0; r < q_end; ++r) {
                for (std::size_t j = 0; j < LANES; ++j)
                    flush_lane(packs_[r], j);
            }
        }
    }
    live_packs_ = lay.keep ? lay.placed : 0;
}

}  // namespace zorta_engine
