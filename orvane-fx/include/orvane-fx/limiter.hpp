#pragma once
// Stereo-linked look-ahead peak limiter: the signal is delayed by 2 ms while a
// sliding-window maximum of both channels drives one shared gain towards a ceiling
// of 0.931; a final clamp to +-1 catches what the attack could not.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane_fx {

// Maximum over the last W values, by a monotonic double-ended queue of indices.
class PeakWindow {
 public:
  void prepare(std::size_t capacity, std::size_t window);
  void clear() noexcept;
  // Appends a value and returns the maximum of the window.
  float push(float v) noexcept;
  std::size_t window() const noexcept { return window_; }
  std::size_t capacity() const noexcept { return values_.size(); }

 private:
  std::vector<float> values_;
  std::vector<std::size_t> queue_;  // ring of indices into values_
  std::size_t mask_ = 0, pos_ = 0, head_ = 0, len_ = 0, window_ = 1;
};

class StereoLimiter {
 public:
  static constexpr float CEILING = 0.931f;

  void prepare(float rate);
  void clear() noexcept;
  void reset() noexcept { clear(); }
  // Limits one pair, delayed by the look-ahead.
  void process(float& a, float& b) noexcept;

  // Lowest gain since the last call, which starts the next period at 1.
  float take_min_gain() noexcept {
    float g = min_gain_;
    min_gain_ = 1.0f;
    return g;
  }
  float min_gain() const noexcept { return min_gain_; }
  float gain() const noexcept { return gain_; }
  uint32_t lookahead() const noexcept { return lookahead_; }
  std::size_t window() const noexcept { return peaks_.window(); }
  std::size_t line_capacity() const noexcept { return line_a_.size(); }

 private:
  std::vector<float> line_a_, line_b_;
  std::size_t mask_ = 0, pos_ = 0, read_back_ = 1;
  PeakWindow peaks_;
  uint32_t lookahead_ = 0;
  float gain_ = 1.0f;
  float attack_ = 0.0f, release_ = 0.0f;
  float min_gain_ = 1.0f;
};

}  // namespace orvane_fx
