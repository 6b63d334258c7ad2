#include "zorta-engine/ladder.hpp"

#include <cmath>

namespace zorta_engine::ladder {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr float CLIP = 4.3731f;

float clampf(float v, float lo, float hi) noexcept {
  if (!(v >= lo)) return lo;  // NaN lands on the low end
  return v > hi ? hi : v;
}

// tanh(z) / z by the Pade form; 1 / |z| once the stage is saturated.
inline float tanh_ratio(float z) noexcept {
  float a = std::fabs(z);
  float z2 = z * z;
  float z4 = z2 * z2;
  float z6 = z4 * z2;
  float pade = (10395.0f + 1260.0f * z2 + 21.0f * z4) / (10395.0f + 4725.0f * z2 + 210.0f * z4 + z6);
  return a < CLIP ? pade : 1.0f / a;
}

enum Response : int { LP2, LP4, HP2, HP4, BP2, BP4, NOTCH };

Response response_for(FilterMode mode, bool four_pole) noexcept {
  switch (mode) {
    case FilterMode::Lp: return four_pole ? LP4 : LP2;
    case FilterMode::Hp: return four_pole ? HP4 : HP2;
    case FilterMode::Bp: return four_pole ? BP4 : BP2;
    case FilterMode::Notch: return NOTCH;
  }
  return LP4;
}

template <int R>
inline float respond(float u, float y1, float y2, float y3, float y4) noexcept {
  if constexpr (R == LP2) return y2;
  if constexpr (R == LP4) return y4;
  if constexpr (R == HP2) return u - 2.0f * y1 + y2;
  if constexpr (R == HP4) return u - 4.0f * y1 + 6.0f * y2 - 4.0f * y3 + y4;
  if constexpr (R == BP2) return 2.0f * y1 - 2.0f * y2;
  if constexpr (R == BP4) return 4.0f * y2 - 8.0f * y3 + 4.0f * y4;
  if constexpr (R == NOTCH) return u - 2.0f * y1 + 2.0f * y2;
  return 0.0f;
}

// One loop per response so the lane loop carries no mode branch.
template <int R>
void run_lanes(OtaLadderLanes& L, const float* lane_buf, std::size_t len, std::size_t used_lanes,
               std::array<float, LANES>& gain, const std::array<float, LANES>& gain_inc,
               const std::array<float, LANES>& gain_target, float* mix_l, float* mix_r) noexcept {
  for (std::size_t i = 0; i < len; ++i) {
    const float* in = lane_buf + i * LANES;
    const bool last = i + 1 == len;
    alignas(64) std::array<float, LANES> out;
    for (std::size_t l = 0; l < LANES; ++l) {
      // The ramp ends exactly on its target, whatever the rounding of the steps.
      gain[l] = last ? gain_target[l] : gain[l] + gain_inc[l];
      const float gl = gain[l];
      const float x = (l < used_lanes ? in[l] : 0.0f) / (gl > 0.001f ? gl : 0.001f);
      const float G = L.g[l];
      const float c = 1.0f - G;
      const float a1 = G * L.t1[l], a2 = G * L.t2[l], a3 = G * L.t3[l], a4 = G * L.t4[l];
      const float s1 = L.s1[l], s2 = L.s2[l], s3 = L.s3[l], s4 = L.s4[l];
      const float P = a1 * a2 * a3 * a4;
      const float S = ((a2 * c * s1 + c * s2) * a3 + c * s3) * a4 + c * s4;
      const float k = L.k[l];
      const float d = L.d[l];
      const float u = (x - k * S) / (1.0f + k * P);

      const float t1 = tanh_ratio(d * u);
      const float y1 = G * t1 * u + c * s1;
      const float t2 = tanh_ratio(d * y1);
      const float y2 = G * t2 * y1 + c * s2;
      const float t3 = tanh_ratio(d * y2);
      const float y3 = G * t3 * y2 + c * s3;
      const float t4 = tanh_ratio(d * y3);
      const float y4 = G * t4 * y3 + c * s4;
      L.s1[l] = 2.0f * y1 - s1;
      L.s2[l] = 2.0f * y2 - s2;
      L.s3[l] = 2.0f * y3 - s3;
      L.s4[l] = 2.0f * y4 - s4;
      L.t1[l] = t1;
      L.t2[l] = t2;
      L.t3[l] = t3;
      L.t4[l] = t4;
      out[l] = gl * respond<R>(u, y1, y2, y3, y4);
    }
    float sl = 0.0f, sr = 0.0f;
    for (std::size_t s = 0; 2 * s < used_lanes; ++s) {
      sl += out[2 * s];
      sr += out[2 * s + 1];
    }
    mix_l[i] += sl;
    mix_r[i] += sr;
  }
}

}  // namespace

FilterMode mode_from_value(float v) noexcept {
  float r = std::round(v);
  if (!(r >= 0.0f && r <= 3.0f)) return FilterMode::Lp;
  return static_cast<FilterMode>(static_cast<uint8_t>(r));
}

bool four_pole_from_value(float v) noexcept { return std::round(v) != 0.0f; }

float LadderVoiceState::ring_level() const noexcept {
  float m = std::fabs(s1);
  for (float v : {s2, s3, s4}) {
    if (std::fabs(v) > m) m = std::fabs(v);
  }
  return m;
}

FilterSmoother::Values FilterSmoother::step(const FilterSettings& s, uint32_t host_frames, float host_rate) noexcept {
  const float tc = std::log2(s.cutoff > 1.0f ? s.cutoff : 1.0f);
  const float tr = s.resonance;
  const float td = std::log2(s.drive > 0.0001f ? s.drive : 0.0001f);
  if (!primed) {
    log2_cutoff = tc;
    resonance = tr;
    log2_drive = td;
    primed = true;
  } else {
    const float a = 1.0f - std::exp(-static_cast<float>(host_frames) / (0.03f * host_rate));
    log2_cutoff += a * (tc - log2_cutoff);
    resonance += a * (tr - resonance);
    log2_drive += a * (td - log2_drive);
  }
  return Values{std::exp2(log2_cutoff), resonance, std::exp2(log2_drive)};
}

float voice_cutoff_hz(float cutoff, float key, float keytrack, float mod_oct, FilterMode mode, float fs) noexcept {
  float fc = cutoff * std::exp2(((key - 12.0f) / 12.0f) * keytrack + mod_oct);
  fc = clampf(fc, MIN_CUTOFF, MAX_CUTOFF);
  if ((mode == FilterMode::Lp || mode == FilterMode::Notch) && fc > 16000.0f) {
    // 16 kHz stays, 20 kHz lands on 0.42 x fs: the top of the knob reaches the part
    // of the band where the ladder's own warping would otherwise hold it back.
    fc = 16000.0f * std::pow(0.42f * fs / 16000.0f, std::log2(fc / 16000.0f) / 0.32192808f);
  }
  return clampf(fc, 5.0f, 0.45f * fs);
}

float one_pole_g(float fc, float fs) noexcept {
  const double w = PI * static_cast<double>(fc) / static_cast<double>(fs);
  const double sn = std::sin(w), cs = std::cos(w);
  return clampf(static_cast<float>(sn / (sn + cs)), 0.00001f, 0.999f);
}

float voice_drive(float drive, float drive_oct, float r) noexcept {
  float D = clampf(drive * std::exp2(drive_oct), 1.0f, 64.0f);
  const float floor = 1.0f + 3.0f * clampf((r - 0.8f) / 0.15f, 0.0f, 1.0f);
  return D > floor ? D : floor;
}

float set_stack_filter_coeffs(LadderVoiceState& left, LadderVoiceState& right, const FilterSmoother::Values& v,
                              float keytrack, FilterMode mode, float fs, float key,
                              const VoiceFilterMod& mod) noexcept {
  const float fc = voice_cutoff_hz(v.cutoff, key, keytrack, mod.cutoff_oct, mode, fs);
  const float g = one_pole_g(fc, fs);
  const float r = clampf(v.resonance + mod.resonance, 0.0f, 1.0f);
  const float D = voice_drive(v.drive, mod.drive_oct, r);
  const float d = 0.05f * D > 0.0001f ? 0.05f * D : 0.0001f;
  for (LadderVoiceState* st : {&left, &right}) {
    st->g = g;
    st->k = 4.2f * r;
    st->d = d;
  }
  return r;
}

float compensation_target(float r, float sum, float peak) noexcept {
  // Full compensation from 0.95 on exactly: in single precision (0.95 - 0.93) / 0.02
  // falls just short of 1, which would leave an idle voice's gain a hair above 0.
  const float e = r >= 0.95f ? 1.0f : clampf((r - 0.93f) / 0.02f, 0.0f, 1.0f);
  if (e == 0.0f || !(peak > 0.0f)) return 1.0f;
  float rel = sum / peak;
  if (!(rel < 1.0f)) rel = 1.0f;
  return 1.0f + e * (rel - 1.0f);
}

void VoiceFilterBank::reset() noexcept {
  for (std::size_t v = 0; v < VOICES; ++v) {
    left[v].restart();
    right[v].restart();
    peak[v] = 0.0f;
    out_gain[v] = 1.0f;
  }
}

void VoiceFilterBank::note_start(std::size_t voice, bool filter_enabled) noexcept {
  if (voice >= VOICES) return;
  peak[voice] = 0.0f;
  if (filter_enabled) {
    left[voice].restart();
    right[voice].restart();
  }
}

bool VoiceFilterBank::rings(std::size_t voice) const noexcept {
  if (voice >= VOICES) return false;
  const float l = left[voice].ring_level(), r = right[voice].ring_level();
  return l >= RING_FLOOR || r >= RING_FLOOR;
}

OtaLadderLanes::OtaLadderLanes() noexcept {
  for (std::size_t l = 0; l < LANES; ++l) rest(l);
}

void OtaLadderLanes::load(std::size_t l, const LadderVoiceState& st) noexcept {
  s1[l] = st.s1, s2[l] = st.s2, s3[l] = st.s3, s4[l] = st.s4;
  t1[l] = st.t1, t2[l] = st.t2, t3[l] = st.t3, t4[l] = st.t4;
  g[l] = st.g, k[l] = st.k, d[l] = st.d;
}

void OtaLadderLanes::store(std::size_t l, LadderVoiceState& st) const noexcept {
  st.s1 = s1[l], st.s2 = s2[l], st.s3 = s3[l], st.s4 = s4[l];
  st.t1 = t1[l], st.t2 = t2[l], st.t3 = t3[l], st.t4 = t4[l];
  st.g = g[l], st.k = k[l], st.d = d[l];
}

void OtaLadderLanes::rest(std::size_t l) noexcept {
  s1[l] = s2[l] = s3[l] = s4[l] = 0.0f;
  t1[l] = t2[l] = t3[l] = t4[l] = 1.0f;
  g[l] = 0.5f;
  k[l] = 0.0f;
  d[l] = 1.0f;
}

void filter_chunk(OtaLadderLanes& lanes, VoiceFilterBank& bank, const ChunkSlot* slots, std::size_t count,
                  const float* lane_buf, std::size_t len, FilterMode mode, bool four_pole, float* mix_l,
                  float* mix_r) noexcept {
  if (count > SLOTS) count = SLOTS;
  std::array<float, LANES> gain{}, gain_inc{}, gain_target{};
  std::array<float, SLOTS> target{};
  for (std::size_t s = 0; s < SLOTS; ++s) {
    if (s >= count) {
      lanes.rest(2 * s);
      lanes.rest(2 * s + 1);
      gain[2 * s] = gain[2 * s + 1] = 1.0f;
      gain_target[2 * s] = gain_target[2 * s + 1] = 1.0f;
      continue;
    }
    const std::size_t v = slots[s].voice;
    const float sum = slots[s].idle ? 0.0f : slots[s].carrier_sum;
    if (sum > bank.peak[v]) bank.peak[v] = sum;
    const float h = compensation_target(slots[s].resonance, sum, bank.peak[v]);
    target[s] = h;
    const float stored = bank.out_gain[v];
    const float inc = len > 0 ? (h - stored) / static_cast<float>(len) : 0.0f;
    gain[2 * s] = gain[2 * s + 1] = stored;
    gain_inc[2 * s] = gain_inc[2 * s + 1] = inc;
    gain_target[2 * s] = gain_target[2 * s + 1] = h;
    lanes.load(2 * s, bank.left[v]);
    lanes.load(2 * s + 1, bank.right[v]);
  }

  const std::size_t used = 2 * count;
  switch (response_for(mode, four_pole)) {
    case LP2: run_lanes<LP2>(lanes, lane_buf, len, used, gain, gain_inc, gain_target, mix_l, mix_r); break;
    case LP4: run_lanes<LP4>(lanes, lane_buf, len, used, gain, gain_inc, gain_target, mix_l, mix_r); break;
    case HP2: run_lanes<HP2>(lanes, lane_buf, len, used, gain, gain_inc, gain_target, mix_l, mix_r); break;
    case HP4: run_lanes<HP4>(lanes, lane_buf, len, used, gain, gain_inc, gain_target, mix_l, mix_r); break;
    case BP2: run_lanes<BP2>(lanes, lane_buf, len, used, gain, gain_inc, gain_target, mix_l, mix_r); break;
    case BP4: run_lanes<BP4>(lanes, lane_buf, len, used, gain, gain_inc, gain_target, mix_l, mix_r); break;
    case NOTCH: run_lanes<NOTCH>(lanes, lane_buf, len, used, gain, gain_inc, gain_target, mix_l, mix_r); break;
  }

  for (std::size_t s = 0; s < count; ++s) {
    const std::size_t v = slots[s].voice;
    lanes.store(2 * s, bank.left[v]);
    lanes.store(2 * s + 1, bank.right[v]);
    bank.out_gain[v] = target[s];
    // A non-finite state would never ring out and would poison every later run of
    // the voice; it restarts instead.
    const bool broken = !bank.left[v].finite() || !bank.right[v].finite();
    if (broken || (target[s] == 0.0f && slots[s].idle)) {
      bank.left[v].restart();
      bank.right[v].restart();
      bank.out_gain[v] = 1.0f;
    }
  }
}

}  // namespace zorta_engine::ladder
