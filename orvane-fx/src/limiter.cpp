#include "orvane-fx/limiter.hpp"

#include <cmath>

#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

void PeakWindow::prepare(std::size_t capacity, std::size_t window) {
  values_.assign(orvane_dsp::next_pow2(capacity, 1), 0.0f);
  queue_.assign(values_.size(), 0);
  mask_ = values_.size() - 1;
  window_ = window < 1 ? 1 : (window > values_.size() ? values_.size() : window);
  clear();
}

void PeakWindow::clear() noexcept {
  for (float& v : values_) v = 0.0f;
  pos_ = head_ = len_ = 0;
}

float PeakWindow::push(float v) noexcept {
  pos_ = (pos_ + 1) & mask_;
  values_[pos_] = v;
  if (len_ > 0 && queue_[head_] == ((pos_ - window_) & mask_)) {
    head_ = (head_ + 1) & mask_;
    --len_;
  }
  // NaN never displaces anything and is never the maximum: a bad sample cannot
  // stick in the window.
  while (len_ > 0 && v >= values_[queue_[(head_ + len_ - 1) & mask_]]) --len_;
  if (v == v) {
    queue_[(head_ + len_) & mask_] = pos_;
    ++len_;
  }
  return len_ > 0 ? values_[queue_[head_]] : 0.0f;
}

void StereoLimiter::prepare(float rate) {
  std::size_t span = static_cast<std::size_t>(0.05 * static_cast<double>(rate)) + 1;
  std::size_t cap = orvane_dsp::next_pow2(span < 2 ? 2 : span, 1);
  line_a_.assign(cap, 0.0f);
  line_b_.assign(cap, 0.0f);
  mask_ = cap - 1;
  lookahead_ = static_cast<uint32_t>(0.002 * static_cast<double>(rate));
  std::size_t wcap = orvane_dsp::next_pow2(span, 1);
  std::size_t w = static_cast<std::size_t>(lookahead_) + 1;
  peaks_.prepare(wcap, w < wcap ? w : wcap);
  std::size_t d = lookahead_;
  if (d < 1) d = 1;
  if (d > cap - 2) d = cap - 2;
  read_back_ = d;
  attack_ = orvane_dsp::time_coeff(0.002f, rate);
  release_ = orvane_dsp::time_coeff(0.1f, rate);
  clear();
}

void StereoLimiter::clear() noexcept {
  for (float& v : line_a_) v = 0.0f;
  for (float& v : line_b_) v = 0.0f;
  pos_ = 0;
  peaks_.clear();
  gain_ = 1.0f;
  min_gain_ = 1.0f;
}

void StereoLimiter::process(float& a, float& b) noexcept {
  line_a_[pos_] = a;
  line_b_[pos_] = b;
  std::size_t latest = pos_;
  pos_ = (pos_ + 1) & mask_;

  float fa = std::fabs(a), fb = std::fabs(b);
  float peak = fa > fb ? fa : fb;
  float maximum = peaks_.push(peak);

  float target = 1.0f;
  if (maximum > CEILING) {
    target = CEILING / maximum;
    if (!(target >= 0.0f)) target = 0.0f;
    if (target > 1.0f) target = 1.0f;
  }
  const float before = gain_;
  gain_ += (target - gain_) * (gain_ > target ? attack_ : release_);
  // In single precision the release step drops under half an ulp about 1e-4 below 1
  // (more at higher rates) and the gain would stay there for good, still reporting
  // gain reduction; a step that no longer moves the gain lands it on the target.
  if (gain_ == before) gain_ = target;
  if (gain_ < min_gain_) min_gain_ = gain_;

  std::size_t at = (latest - read_back_) & mask_;
  auto out = [this](float v) noexcept {
    v *= gain_;
    // The clamp is the one hard guarantee; a non-finite sample leaves as silence.
    if (!(v == v)) return 0.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
  };
  a = out(line_a_[at]);
  b = out(line_b_[at]);
}

}  // namespace orvane_fx
