#include "zorta-engine/lanes_pack.hpp"

#include <cstring>

#include "tick_kernels.hpp"

namespace zorta_engine {
namespace {

constexpr std::size_t MAX_STACKS = 20;
constexpr uint64_t MASK = HISTORY_SLOTS - 1;

// Stacks wider than this gain nothing from packing and render on their own.
constexpr uint8_t PACKED_DENSITY = 4;

}  // namespace

LanePacker::LanePacker() noexcept : amp_{}, pan_l_{}, pan_r_{}, phase_{} {}

void LanePacker::render_pack(const Slot* slots, std::size_t lanes, float* left, float* right,
                             std::size_t n) noexcept {
  Stack& v = pack_;
  const Stack& first = *slots[0].stack;
  const uint64_t N = first.os_factor;
  const std::size_t s_op = first.shape().feedback_source - 1u;
  // History the ticks read: back to 3N - 1 slots (the interpolated feedback).
  const uint64_t depth = 3 * N < HISTORY_SLOTS ? 3 * N : HISTORY_SLOTS;

  v.algorithm = first.algorithm;
  v.density = static_cast<uint8_t>(LANES);
  v.os_factor = N;
  v.sub_tick = first.sub_tick;
  v.history_pos = 0;
  v.fb_blend_on = false;
  bool levels = false, pans = false, phases = false;
  for (std::size_t j = 0; j < LANES; ++j) {
    if (j >= lanes) {
      // Padding lanes: silent and unheard.
      for (std::size_t i = 0; i < OPS; ++i) {
        v.ops[i].phase[j] = 0;
        v.ops[i].inc[j] = 0;
        v.ops[i].fb_gain[j] = 0.0f;
        v.alias_gain.op[i][j] = 0.0f;
        v.amp_offset.op[i][j] = 0.0f;
        v.env_gain.op[i][j] = 0.0f;
        v.phase_offset.op[i][j] = 0;
        v.pan_left.op[i][j] = 0.0f;
        v.pan_right.op[i][j] = 0.0f;
        v.last_out.op[i][j] = 0.0f;
        amp_[i][j] = pan_l_[i][j] = pan_r_[i][j] = 0.0f;
        phase_[i][j] = 0;
        for (uint64_t e = 1; e <= depth; ++e) v.history[(0 - e) & MASK].op[i][j] = 0.0f;
      }
      v.fb_blend[j] = 0.0f;
      continue;
    }
    const Stack& m = *slots[j].stack;
    const std::size_t l = slots[j].lane;
    const StackRamps* r = slots[j].ramps;
    for (std::size_t i = 0; i < OPS; ++i) {
      v.ops[i].phase[j] = m.ops[i].phase[l];
      v.ops[i].inc[j] = m.ops[i].inc[l];
      v.ops[i].fb_gain[j] = i == s_op ? m.ops[i].fb_gain[l] : 0.0f;
      v.alias_gain.op[i][j] = m.alias_gain.op[i][l];
      v.amp_offset.op[i][j] = m.amp_offset.op[i][l];
      v.env_gain.op[i][j] = m.env_gain.op[i][l];
      v.phase_offset.op[i][j] = m.phase_offset.op[i][l];
      v.pan_left.op[i][j] = m.pan_left.op[i][l];
      v.pan_right.op[i][j] = m.pan_right.op[i][l];
      v.last_out.op[i][j] = m.last_out.op[i][l];
      for (uint64_t e = 1; e <= depth; ++e) v.history[(0 - e) & MASK].op[i][j] = m.history[(m.history_pos - e) & MASK].op[i][l];
      amp_[i][j] = (r != nullptr && r->levels) ? r->amp[i][l] : 0.0f;
      pan_l_[i][j] = (r != nullptr && r->pans) ? r->pan_left[i][l] : 0.0f;
      pan_r_[i][j] = (r != nullptr && r->pans) ? r->pan_right[i][l] : 0.0f;
      phase_[i][j] = (r != nullptr && r->phases) ? r->phase[i][l] : 0;
    }
    v.fb_blend[j] = m.fb_blend[l];
    v.fb_blend_on = v.fb_blend_on || m.fb_blend_on;
    if (r != nullptr) {
      levels = levels || r->levels;
      pans = pans || r->pans;
      phases = phases || r->phases;
    }
  }

  const StackRamps packed{amp_, pan_l_, pan_r_, phase_, levels, pans, phases};
  const tick::RenderTables& t = tick::chosen_tables();
  t.w8[algo_index(v.algorithm)](v, left, right, n, (levels || pans || phases) ? &packed : nullptr);

  const uint64_t written = n < HISTORY_SLOTS ? n : HISTORY_SLOTS;
  for (std::size_t j = 0; j < lanes; ++j) {
    Stack& m = *slots[j].stack;
    const std::size_t l = slots[j].lane;
    for (std::size_t i = 0; i < OPS; ++i) {
      m.ops[i].phase[l] = v.ops[i].phase[j];
      m.last_out.op[i][l] = v.last_out.op[i][j];
      for (uint64_t t2 = n - written; t2 < n; ++t2) {
        m.history[(m.history_pos + t2) & MASK].op[i][l] = v.history[t2 & MASK].op[i][j];
      }
      if (levels) m.amp_offset.op[i][l] = v.amp_offset.op[i][j];
      if (pans) {
        m.pan_left.op[i][l] = v.pan_left.op[i][j];
        m.pan_right.op[i][l] = v.pan_right.op[i][j];
      }
      if (phases) m.phase_offset.op[i][l] = v.phase_offset.op[i][j];
    }
    m.fb_blend[l] = v.fb_blend[j];
  }
}

void LanePacker::render(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count, float* left,
                        float* right, std::size_t n) noexcept {
  if (count > MAX_STACKS) count = MAX_STACKS;
  bool done[MAX_STACKS] = {};
  Slot slots[LANES];
  for (std::size_t g = 0; g < count; ++g) {
    if (done[g]) continue;
    Stack& lead = *stacks[g];
    if (lead.density > PACKED_DENSITY) {
      lead.render(left, right, n, ramps != nullptr ? ramps[g] : nullptr);
      done[g] = true;
      continue;
    }
    // Every narrow stack that can share the lead's packs: same routing and
    // feedback pair, same oversampling, same place in the base sample.
    const std::size_t a = algo_index(lead.algorithm);
    std::size_t members[MAX_STACKS];
    std::size_t m = 0;
    for (std::size_t h = g; h < count; ++h) {
      const Stack& s = *stacks[h];
      if (done[h] || s.density > PACKED_DENSITY || algo_index(s.algorithm) != a || s.os_factor != lead.os_factor ||
          s.sub_tick != lead.sub_tick) {
        continue;
      }
      members[m++] = h;
      done[h] = true;
    }
    std::size_t filled = 0;
    auto flush = [&] {
      if (filled == 0) return;
      render_pack(slots, filled, left, right, n);
      filled = 0;
    };
    for (std::size_t k = 0; k < m; ++k) {
      Stack* s = stacks[members[k]];
      for (std::size_t l = 0; l < s->density; ++l) {
        slots[filled++] = {s, ramps != nullptr ? ramps[members[k]] : nullptr, l};
        if (filled == LANES) flush();
      }
    }
    flush();
    // Ring positions and base-sample positions move on as a tick of each would move
    // them; the feedback-blend flag follows the lanes it covers.
    for (std::size_t k = 0; k < m; ++k) {
      Stack& s = *stacks[members[k]];
      s.history_pos = (s.history_pos + n) & MASK;
      s.sub_tick = (s.sub_tick + n) % s.os_factor;
      bool on = false;
      for (std::size_t l = 0; l < s.density; ++l) on = on || s.fb_blend[l] > 0.0f;
      s.fb_blend_on = on;
    }
  }
}

}  // namespace zorta_engine
