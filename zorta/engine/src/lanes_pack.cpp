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

void LanePacker::fill(Pack& p) noexcept {
  Stack& v = p.stack;
  const Stack& first = *p.slots[0].stack;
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
    if (j >= p.lanes) {
      // Padding lanes: silent (no fade gain, no pan) and never ramped.
      for (std::size_t i = 0; i < OPS; ++i) {
        v.ops[i].inc[j] = 0;
        v.ops[i].fb_gain[j] = 0.0f;
        v.alias_gain.op[i][j] = 0.0f;
        v.amp_offset.op[i][j] = 0.0f;
        v.env_gain.op[i][j] = 0.0f;
        v.pan_left.op[i][j] = 0.0f;
        v.pan_right.op[i][j] = 0.0f;
        v.last_out.op[i][j] = 0.0f;
        p.amp[i][j] = p.pan_l[i][j] = p.pan_r[i][j] = 0.0f;
        p.phase[i][j] = 0;
        for (uint64_t e = 1; e <= depth; ++e) v.history[(0 - e) & MASK].op[i][j] = 0.0f;
      }
      v.fb_blend[j] = 0.0f;
      continue;
    }
    const Stack& m = *p.slots[j].stack;
    const std::size_t l = p.slots[j].lane;
    const StackRamps* r = p.slots[j].ramps;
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
    }
    // The ring slots the ticks read, one lane of each.
    for (uint64_t e = 1; e <= depth; ++e) {
      const OpLanes& src = m.history[(m.history_pos - e) & MASK];
      OpLanes& dst = v.history[(0 - e) & MASK];
      dst.op[0][j] = src.op[0][l];
      dst.op[1][j] = src.op[1][l];
      dst.op[2][j] = src.op[2][l];
      dst.op[3][j] = src.op[3][l];
      dst.op[4][j] = src.op[4][l];
      dst.op[5][j] = src.op[5][l];
    }
    const bool r_levels = r != nullptr && r->levels;
    const bool r_pans = r != nullptr && r->pans;
    const bool r_phases = r != nullptr && r->phases;
    if (r_levels) {
      for (std::size_t i = 0; i < OPS; ++i) p.amp[i][j] = r->amp[i][l];
    } else {
      for (std::size_t i = 0; i < OPS; ++i) p.amp[i][j] = 0.0f;
    }
    if (r_pans) {
      for (std::size_t i = 0; i < OPS; ++i) {
        p.pan_l[i][j] = r->pan_left[i][l];
        p.pan_r[i][j] = r->pan_right[i][l];
      }
    } else {
      for (std::size_t i = 0; i < OPS; ++i) p.pan_l[i][j] = p.pan_r[i][j] = 0.0f;
    }
    if (r_phases) {
      for (std::size_t i = 0; i < OPS; ++i) p.phase[i][j] = r->phase[i][l];
    } else {
      for (std::size_t i = 0; i < OPS; ++i) p.phase[i][j] = 0;
    }
    v.fb_blend[j] = m.fb_blend[l];
    v.fb_blend_on = v.fb_blend_on || m.fb_blend_on;
    if (r != nullptr) {
      levels = levels || r->levels;
      pans = pans || r->pans;
      phases = phases || r->phases;
    }
  }
  p.ramps = StackRamps{p.amp, p.pan_l, p.pan_r, p.phase, levels, pans, phases};
  p.ramped = levels || pans || phases;
}

void LanePacker::drain(Pack& p, std::size_t n) noexcept {
  const Stack& v = p.stack;
  const uint64_t written = n < HISTORY_SLOTS ? n : HISTORY_SLOTS;
  const bool levels = p.ramps.levels, pans = p.ramps.pans, phases = p.ramps.phases;
  for (std::size_t j = 0; j < p.lanes; ++j) {
    Stack& m = *p.slots[j].stack;
    const std::size_t l = p.slots[j].lane;
    for (std::size_t i = 0; i < OPS; ++i) {
      m.ops[i].phase[l] = v.ops[i].phase[j];
      m.last_out.op[i][l] = v.last_out.op[i][j];
    }
    if (levels)
      for (std::size_t i = 0; i < OPS; ++i) m.amp_offset.op[i][l] = v.amp_offset.op[i][j];
    if (pans) {
      for (std::size_t i = 0; i < OPS; ++i) {
        m.pan_left.op[i][l] = v.pan_left.op[i][j];
        m.pan_right.op[i][l] = v.pan_right.op[i][j];
      }
    }
    if (phases)
      for (std::size_t i = 0; i < OPS; ++i) m.phase_offset.op[i][l] = v.phase_offset.op[i][j];
    // The ring slots this call wrote, one lane of each, in stretches where neither
    // ring wraps.
    std::size_t si = static_cast<std::size_t>((n - written) & MASK);
    std::size_t di = static_cast<std::size_t>((m.history_pos + n - written) & MASK);
    for (std::size_t left = written; left > 0;) {
      std::size_t run = left;
      run = run < HISTORY_SLOTS - si ? run : HISTORY_SLOTS - si;
      run = run < HISTORY_SLOTS - di ? run : HISTORY_SLOTS - di;
      const OpLanes* src = &v.history[si];
      OpLanes* dst = &m.history[di];
      for (std::size_t k = 0; k < run; ++k, ++src, ++dst) {
        dst->op[0][l] = src->op[0][j];
        dst->op[1][l] = src->op[1][j];
        dst->op[2][l] = src->op[2][j];
        dst->op[3][l] = src->op[3][j];
        dst->op[4][l] = src->op[4][j];
        dst->op[5][l] = src->op[5][j];
      }
      si = (si + run) & MASK;
      di = (di + run) & MASK;
      left -= run;
    }
    m.fb_blend[l] = v.fb_blend[j];
  }
  p.lanes = 0;
}

void LanePacker::render_pack(Pack& p, float* left, float* right, std::size_t n) noexcept {
  fill(p);
  tick::chosen_tables().w8[algo_index(p.stack.algorithm)](p.stack, left, right, n, p.ramped ? &p.ramps : nullptr);
  drain(p, n);
}

void LanePacker::render(Stack* const* stacks, const StackRamps* const* ramps, std::size_t count, float* left,
                        float* right, std::size_t n) noexcept {
  if (count > MAX_STACKS) count = MAX_STACKS;
  bool done[MAX_STACKS] = {};
  for (std::size_t g = 0; g < count; ++g) {
    if (done[g]) continue;
    Stack& lead = *stacks[g];
    const bool narrow = lead.density <= PACKED_DENSITY;
    // Every stack that can share the lead's ticks: same width class, routing and
    // feedback pair, oversampling, and place in the base sample.
    const std::size_t a = algo_index(lead.algorithm);
    std::size_t members[MAX_STACKS];
    std::size_t m = 0;
    for (std::size_t h = g; h < count; ++h) {
      const Stack& s = *stacks[h];
      if (done[h] || (s.density <= PACKED_DENSITY) != narrow || algo_index(s.algorithm) != a ||
          s.os_factor != lead.os_factor || s.sub_tick != lead.sub_tick) {
        continue;
      }
      members[m++] = h;
      done[h] = true;
    }
    auto ramp_of = [&](std::size_t h) { return ramps != nullptr ? ramps[h] : nullptr; };

    if (!narrow) {
      // Wide stacks fill their vectors already.
      for (std::size_t k = 0; k < m; ++k) stacks[members[k]]->render(left, right, n, ramp_of(members[k]));
      continue;
    }

    Pack& p = pack_;
    for (std::size_t k = 0; k < m; ++k) {
      Stack* s = stacks[members[k]];
      for (std::size_t l = 0; l < s->density; ++l) {
        p.slots[p.lanes++] = {s, ramp_of(members[k]), l};
        if (p.lanes == LANES) render_pack(p, left, right, n);
      }
    }
    if (p.lanes > 0) render_pack(p, left, right, n);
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
