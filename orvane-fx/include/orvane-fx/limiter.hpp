#pragma once
// Stereo-linked look-ahead peak limiter: the signal is delayed by 2 ms (L samples)
// while one shared gain is made ready for every peak before it leaves the delay.
// The gain each sample needs (ceiling / peak) is held as the minimum over the last
// L + 1 samples, released towards 1 over 100 ms, and averaged over the same L + 1
// samples: a peak's own need is in every value of the average by the time the peak
// is read out, so the gain has reached it, along a straight attack of L + 1 samples.
// The clamp to +-1 after it is the last guard only.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane_fx {

// Maximum over the last W values, where a value not above +0 (a NaN too) counts as +0,
// and so does a window with nothing in it yet. Time is cut into segments of W values: the
// window ending at offset o of the current segment is offsets o + 1 .. W - 1 of the
// previous one, whose maxima from each offset to its end are kept, and offsets 0 .. o of
// the current one, whose running maximum is kept. Each value costs two comparisons and a
// third once its segment is full, with no branch on the data.
class PeakWindow {
  public:
    void prepare(std::size_t capacity, std::size_t window);
    void clear() noexcept;
    // Appends a value and returns the maximum of the window.
    float push(float v) noexcept {
        seg_[off_] = v;
        run_ = v > run_ ? v : run_;
        const float before = tail_[off_ + 1];
        const float m = before > run_ ? before : run_;
        if (++off_ == window_)
            close();
        return m;
    }
    // n calls of push, in place: v[i] = push(v[i]).
    void push_run(float* v, std::size_t n) noexcept;
    std::size_t window() const noexcept { return window_; }

  private:
    // The segment is full: its maxima to its end become the previous segment's.
    void close() noexcept;

    std::vector<float> seg_;   // the current segment's values so far
    std::vector<float> tail_;  // previous segment, maximum from each offset on; +0 past its end
    std::size_t window_ = 1, off_ = 0;
    float run_ = 0.0f;  // maximum of the current segment so far
};

class StereoLimiter {
  public:
    static constexpr float CEILING = 0.931f;

    void prepare(float rate);
    void clear() noexcept;
    void reset() noexcept { clear(); }
    // Limits one pair, delayed by the look-ahead.
    void process(float& a, float& b) noexcept {
        float da, db;
        process(a, b, da, db, true);
    }
    // Takes one pair and gives it back delayed by the look-ahead, limited in a, b and
    // as it was in dry_a, dry_b; `report` says whether the gain counts as reduction.
    void process(float& a, float& b, float& dry_a, float& dry_b, bool report) noexcept;
    // n calls of process(a[i], b[i]), in place.
    void process_block(float* a, float* b, std::size_t n) noexcept;

    // Lowest gain since the last call, which starts the next period at 1.
    float take_min_gain() noexcept {
        float g = min_gain_;
        min_gain_ = 1.0f;
        return g;
    }
    float min_gain() const noexcept { return min_gain_; }
    float gain() const noexcept { return gain_; }
    uint32_t lookahead() const noexcept { return lookahead_; }
    // The delay alone, for while the limiter is not heard: the pair comes back late by the
    // look-ahead and nothing else is computed.
    void delay_only(float& a, float& b) noexcept {
        count_zero(a, b);
        line_a_[pos_] = a;
        line_b_[pos_] = b;
        const std::size_t at = (pos_ - read_back_) & mask_;
        pos_ = (pos_ + 1) & mask_;
        a = line_a_[at];
        b = line_b_[at];
    }
    // n calls of delay_only over a block, in place.
    void delay_block(float* a, float* b, std::size_t n) noexcept;
    // Everything a later read of the delay can reach is +0: a block of +0 would leave
    // as +0 and leave the delay as it was, so it need not go through.
    bool holds_silence() const noexcept { return zero_run_ > read_back_; }
    // Takes up limiting after delay_only: the gain is set from what the delay holds, the
    // lowest any of those samples needs, so none of them leaves over the ceiling.
    void resume() noexcept;
    // Samples between a pair going in and coming out.
    std::size_t delay() const noexcept { return read_back_; }
    std::size_t window() const noexcept { return peaks_.window(); }
    std::size_t line_capacity() const noexcept { return line_a_.size(); }

  private:
    void count_zero(float a, float b) noexcept;
    void count_zeros(const float* a, const float* b, std::size_t n) noexcept;
    // process_block over at most RUN pairs, for a line long enough to take them all
    // before the first is read back.
    void limit_run(float* a, float* b, std::size_t n) noexcept;
    // Whether the run's steps would all leave the gain at 1: every maximum at or under
    // the ceiling, and the released gain and every held gain at 1.
    bool unlimited(const float* maxima, std::size_t n) const noexcept;
    // The run's delayed pairs, from the line at `start` less the delay, times their gains.
    void read_out(float* a, float* b, std::size_t start, const float* gains, std::size_t n) noexcept;
    static constexpr std::size_t RUN = 64;
    // process(), written once for it and process_block().
    void step(float& a, float& b, float& dry_a, float& dry_b, bool report) noexcept;

    std::vector<float> line_a_, line_b_;
    std::size_t mask_ = 0, pos_ = 0, read_back_ = 1;
    PeakWindow peaks_;
    uint32_t lookahead_ = 0;
    std::vector<float> held_;  // released gains of the last read_back_ + 1 samples
    std::size_t held_pos_ = 0;
    double held_sum_ = 0.0;
    float released_ = 1.0f;
    float gain_ = 1.0f;
    float release_ = 0.0f;
    float min_gain_ = 1.0f;
    std::size_t zero_run_ = 0;  // pairs of +0 written last (up to the line's length)
};

}  // namespace orvane_fx
