#include "orvane-fx/dynamics.hpp"

#include <cmath>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/shaping.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;
using orvane_dsp::pade_tanh;
using orvane_dsp::time_coeff;

namespace {

float softplus_tail(float v) noexcept { return std::log1p(std::exp(-2.0f * std::fabs(v))); }

}  // namespace

float AdaaTanh::process(float x) noexcept {
  float xp = x_prev;
  x_prev = x;
  if (std::fabs(x) < 0.5f && std::fabs(xp) < 0.5f) {
    cached = false;
    // Divided difference of log cosh by its series, through the complete symmetric
    // polynomials h_k of x and xp.
    float s = x + xp;
    float p = x * xp;
    float h0 = 1.0f, h1 = s;
    float h2 = s * h1 - p * h0;
    float h3 = s * h2 - p * h1;
    float h4 = s * h3 - p * h2;
    float h5 = s * h4 - p * h3;
    float h6 = s * h5 - p * h4;
    float h7 = s * h6 - p * h5;
    float h8 = s * h7 - p * h6;
    float h9 = s * h8 - p * h7;
    return h1 / 2.0f - h3 / 12.0f + h5 / 45.0f - 17.0f * h7 / 2520.0f + 31.0f * h9 / 14175.0f;
  }
  if (std::fabs(x - xp) < 0.001f) {
    cached = false;
    return std::tanh((x + xp) * 0.5f);
  }
  float g = softplus_tail(x);
  float gp = cached ? g_prev : softplus_tail(xp);
  g_prev = g;
  cached = true;
  return ((std::fabs(x) + g) - (std::fabs(xp) + gp)) / (x - xp);
}

void DynamicsBlock::prepare(float rate) noexcept {
  rate_ = rate;
  attack_coeff_ = time_coeff(0.010f, rate);
  release_coeff_ = time_coeff(0.100f, rate);
  float c15 = time_coeff(0.015f, rate);
  threshold_.set_coeff(c15);
  slope_.set_coeff(c15);
  makeup_.set_coeff(c15);
  drive_.set_coeff(c15);
  mix_.set_coeff(time_coeff(0.030f, rate));
  float steps = 0.01f * rate;
  drive_step_ = 1.0f / (steps >= 1.0f ? steps : 1.0f);
  threshold_.snap(-12.0f);
  slope_.snap(0.75f);
  makeup_.snap(1.0f);
  drive_.snap(0.0f);
  mix_.snap(0.0f);
  drive_pos_ = 0.0f;
  drive_on_ = false;
  on_ = true;
  reset();
  on_ = true;
}

void DynamicsBlock::reset() noexcept {
  envelope_ = 0.0f;
  adaa_l_ = AdaaTanh{};
  adaa_r_ = AdaaTanh{};
  last_l_ = last_r_ = 0.0f;
  reseed_ = true;
  mix_.current = mix_.target = 0.0f;
  threshold_.unprime();
  slope_.unprime();
  makeup_.unprime();
  drive_.unprime();
  mix_.unprime();
  applied_ = false;
  on_ = false;
  active_ = false;
}

void DynamicsBlock::set_from(const DynamicsSettings& s) noexcept {
  on_ = s.on;
  attack_coeff_ = time_coeff(clampf(s.attack_ms, 0.1f, 200.0f) / 1000.0f, rate_);
  release_coeff_ = time_coeff(clampf(s.release_ms, 5.0f, 1000.0f) / 1000.0f, rate_);
  float drive_db = clampf(s.drive_db, 0.0f, 36.0f);
  threshold_.set(clampf(s.threshold_db, -60.0f, 0.0f));
  slope_.set(1.0f - 1.0f / clampf(s.ratio, 1.0f, 20.0f));
  makeup_.set(std::pow(10.0f, clampf(s.makeup_db, 0.0f, 24.0f) / 20.0f));
  drive_.set(std::pow(10.0f, drive_db / 20.0f) - 1.0f);
  mix_.set(s.on ? clampf(s.mix, 0.0f, 1.0f) : 0.0f);
  if (!applied_) {
    drive_pos_ = drive_db > 0.0f ? 1.0f : 0.0f;
    applied_ = true;
  }
  drive_on_ = drive_db > 0.0f;
}

float DynamicsBlock::gain_change_db(float over, float slope) noexcept {
  if (over <= -3.0f) return 0.0f;
  if (over >= 3.0f) return -slope * over;
  float o = over + 3.0f;
  return -slope * o * o / 12.0f;
}

void DynamicsBlock::process(float& l, float& r) noexcept {
  if (!on_ && mix_.current == 0.0f) {
    active_ = false;
    return;
  }
  if (!active_) {
    adaa_l_ = AdaaTanh{};
    adaa_r_ = AdaaTanh{};
    last_l_ = last_r_ = 0.0f;
    reseed_ = true;
    envelope_ = 0.0f;
    active_ = true;
  }
  float peak = std::fabs(l) > std::fabs(r) ? std::fabs(l) : std::fabs(r);
  envelope_ += (peak - envelope_) * (peak > envelope_ ? attack_coeff_ : release_coeff_);

  float threshold = threshold_.step();
  float slope = slope_.step();
  float makeup = makeup_.step();
  float d = drive_.step();

  float env = envelope_ > 0.000000001f ? envelope_ : 0.000000001f;
  float level = 20.0f * std::log10(env);
  float gr = gain_change_db(level - threshold, slope);
  // pow(10, 0) is exactly 1: below the knee the gain is the makeup itself.
  float g = gr == 0.0f ? makeup : std::pow(10.0f, gr / 20.0f) * makeup;
  float ql = l * g, qr = r * g;

  if (drive_on_) {
    drive_pos_ += drive_step_;
    if (drive_pos_ > 1.0f) drive_pos_ = 1.0f;
  } else {
    drive_pos_ -= drive_step_;
    if (drive_pos_ < 0.0f) drive_pos_ = 0.0f;
  }

  const bool has_drive = d > 0.000001f;
  // The drive mostly sits still; its tanh is only worked out again when it moves.
  if (d != tanh_for_) {
    tanh_for_ = d;
    tanh_d_ = d >= orvane_dsp::TANH_CLIP ? 1.0f : pade_tanh(d);
  }
  const float tanh_d = tanh_d_;
  auto shape = [&](float v) noexcept { return has_drive ? pade_tanh(d * v) / tanh_d : v; };

  float ol, orr;
  if (drive_pos_ == 0.0f) {
    ol = shape(ql);
    orr = shape(qr);
    reseed_ = true;
  } else if (!has_drive) {
    ol = (last_l_ + ql) * 0.5f;
    orr = (last_r_ + qr) * 0.5f;
    reseed_ = true;
  } else {
    if (reseed_) {
      adaa_l_.seed(last_l_ * d);
      adaa_r_.seed(last_r_ * d);
      reseed_ = false;
    }
    ol = adaa_l_.process(d * ql) / tanh_d;
    orr = adaa_r_.process(d * qr) / tanh_d;
  }
  if (drive_pos_ > 0.0f && drive_pos_ < 1.0f) {
    float w = 0.5f - 0.5f * std::cos(3.14159265f * drive_pos_);
    float rl = shape(ql), rr = shape(qr);
    ol = rl + w * (ol - rl);
    orr = rr + w * (orr - rr);
  }
  last_l_ = ql;
  last_r_ = qr;

  float mix = mix_.step();
  l = l * (1.0f - mix) + ol * mix;
  r = r * (1.0f - mix) + orr * mix;
}

bool DynamicsBlock::quiescent() const noexcept {
  return on_ && last_l_ == 0.0f && last_r_ == 0.0f && !mix_.moving() && !threshold_.moving() &&
         !slope_.moving() && !makeup_.moving() && !drive_.moving();
}

void DynamicsBlock::follow(const DynamicsBlock& o) noexcept {
  envelope_ = o.envelope_;
  threshold_.follow(o.threshold_);
  slope_.follow(o.slope_);
  makeup_.follow(o.makeup_);
  drive_.follow(o.drive_);
  mix_.follow(o.mix_);
  applied_ = o.applied_;
  on_ = o.on_;
  active_ = o.active_;
  drive_on_ = o.drive_on_;
  drive_pos_ = o.drive_pos_;
  last_l_ = o.last_l_;
  last_r_ = o.last_r_;
  reseed_ = true;
}

void DynamicsBlock::skip_silence(uint64_t n) noexcept {
  // The detector would have seen n zeros: each step multiplies by (1 - release).
  for (uint64_t i = 0; i < n && envelope_ != 0.0f; ++i) envelope_ += (0.0f - envelope_) * release_coeff_;
}

}  // namespace orvane_fx
