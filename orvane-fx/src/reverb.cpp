#include "orvane-fx/reverb.hpp"

#include <cmath>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;
using orvane_dsp::time_coeff;

namespace {

constexpr float TWO_PI = 6.28318530717959f;

float damping_for(float damp, float rate) noexcept {
  return std::exp(-TWO_PI * 20000.0f * std::pow(0.025f, clampf(damp, 0.0f, 1.0f)) / rate);
}

// In-place Walsh-Hadamard transform of 8 values (natural order).
void fwht8(std::array<float, 8>& v) noexcept {
  for (int h = 1; h < 8; h <<= 1) {
    for (int i = 0; i < 8; i += 2 * h) {
      for (int j = i; j < i + h; ++j) {
        float x = v[j], y = v[j + h];
        v[j] = x + y;
        v[j + h] = x - y;
      }
    }
  }
}

}  // namespace

void FdnReverb::prepare(float rate) {
  rate_ = rate;
  inv_rate_ = 1.0f / rate;
  for (int j = 0; j < LINES; ++j) base_[j] = BASE_SECONDS[j] * rate;
  std::size_t frames = orvane_dsp::next_pow2(
      static_cast<std::size_t>(std::ceil(2.0 * 0.0793 * static_cast<double>(rate) + 6.0)), 2);
  lines_.assign(frames * LINES, 0.0f);
  mask_ = frames - 1;
  float f = static_cast<float>(frames);
  max_delay_ = f - 2.0f > 2.0f ? f - 2.0f : 2.0f;
  size_.set_coeff(time_coeff(0.5f, rate));
  mod_inc_ = 0.5f / rate;
  damp_ = damping_for(0.5f, rate);
  size_.current = size_.target = 1.19f;
  g_ = gain_for(2.4f, 1.19f);
  wet_.set_coeff(time_coeff(0.03f, rate));
  mix_ = 1.0f;
  reset();
}

void FdnReverb::reset() noexcept {
  for (float& v : lines_) v = 0.0f;
  for (int j = 0; j < LINES; ++j) {
    z_[j] = 0.0f;
    phase_[j] = 0.125f * static_cast<float>(j);
  }
  pos_ = 0;
  wet_.snap(0.0f);
  wet_.unprime();
  on_ = false;
  size_.unprime();
}

float FdnReverb::gain_for(float decay_s, float s) const noexcept {
  float mean = 0.0f;
  for (float l : base_) mean += l;
  mean /= static_cast<float>(LINES);
  float decay = decay_s > 0.1f ? decay_s : 0.1f;  // NaN lands on the shortest decay too
  float g = std::pow(10.0f, -3.0f * mean * s / (decay * rate_));
  return g < 0.999f ? g : 0.999f;
}

void FdnReverb::set_params(const ReverbSettings& s) noexcept {
  on_ = s.on;
  mix_ = clampf(s.mix, 0.0f, 1.0f);
  wet_.set(on_ ? mix_ : 0.0f);
  float sf = 0.2f + 1.8f * clampf(s.size, 0.0f, 1.0f);
  size_.set(sf);
  damp_ = damping_for(s.damp, rate_);
  g_ = gain_for(s.decay_s, sf);
}

void FdnReverb::process(float& a, float& b) noexcept {
  const float size = size_.step();

  std::array<float, LINES> v;
  for (int j = 0; j < LINES; ++j) {
    float pj = phase_[j];
    float u = 16.0f * (pj - 0.5f) * (std::fabs(pj - 0.5f) - 0.5f);
    float m = u + 0.225f * u * (std::fabs(u) - 1.0f);
    float d = clampf(base_[j] * size + 2.0f * m, 1.0f, max_delay_);
    float fl = std::floor(d);
    float f = d - fl;
    std::size_t n = static_cast<std::size_t>(fl);
    float x0 = lines_[((pos_ - n) & mask_) * LINES + j];
    float x1 = lines_[((pos_ - n - 1) & mask_) * LINES + j];
    float tap = x0 + f * (x1 - x0);
    pj += mod_inc_;
    if (pj >= 1.0f) pj -= 1.0f;
    phase_[j] = pj;
    z_[j] = damp_ * z_[j] + (1.0f - damp_) * tap;
    v[j] = z_[j];
  }
  fwht8(v);
  pos_ = (pos_ + 1) & mask_;
  const float scale = g_ / std::sqrt(8.0f);
  float* frame = &lines_[pos_ * LINES];
  static constexpr std::array<float, LINES> SIGNS = {1, -1, 1, 1, -1, 1, -1, -1};
  for (int j = 0; j < LINES; ++j) frame[j] = v[j] * scale + SIGNS[j] * (j < 4 ? a : b);

  float ra = 0.5f * (z_[0] + z_[1] + z_[2] + z_[3]);
  float rb = 0.5f * (z_[4] + z_[5] + z_[6] + z_[7]);
  wet_.step();
  float dry = std::sqrt(1.0f - wet_.current);
  float wet = std::sqrt(wet_.current);
  a = a * dry + ra * wet;
  b = b * dry + rb * wet;
}

}  // namespace orvane_fx
