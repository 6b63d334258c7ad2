#pragma once
// The output stage: brings each run of oversampled stereo (1x, 2x or 4x) back to the
// host rate, switches between factors without clicks and skips work on silence.
// All state is inline; nothing allocates after construction.

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvane-dsp/decimators.hpp"

namespace zorta_engine::output {

// One channel's decimation chain: half-band (4x to 2x), then the steep 2:1 stage.
class Oversampler {
  public:
    static constexpr uint32_t HISTORY = 16;  // samples at twice the host rate

    // m host-rate samples from n >= F * m input samples at factor F (1, 2 or 4).
    void decimate(const float* in, std::size_t n, float* out, std::size_t m, uint64_t factor) noexcept;
    // The factor-2 path of decimate for two chains neither of which is bridging.
    static void decimate2_pair(Oversampler& l, Oversampler& r, const float* in_l, const float* in_r,
                               float* out_l, float* out_r, std::size_t m) noexcept;
    // The factor-4 path of decimate for a left and a right chain together (the same
    // values as two calls).
    static void decimate4_pair(Oversampler& l, Oversampler& r, const float* in_l, const float* in_r,
                               float* out_l, float* out_r, std::size_t m) noexcept;
    // Prepares the half-band stage from the 2x history for a switch from 2 to 4.
    void begin_2_to_4() noexcept;
    void clear() noexcept;

    uint64_t bridge_4_to_2 = 0;  // 2x samples still bridged through the half-band stage

  private:
    // The factor-4 path of decimate for one chain.
    void decimate4_run(const float* in, float* out, std::size_t m) noexcept;
    void push_history(float v) noexcept {
        hist_[hist_pos_] = v;
        hist_pos_ = (hist_pos_ + 1) & (HISTORY - 1);
    }
    float history_back(uint32_t k) const noexcept { return hist_[(hist_pos_ - 1 - k) & (HISTORY - 1)]; }

    orvane_dsp::HalfbandFir hb_;
    orvane_dsp::SteepDecimatorF32 steep_;  // the steep 2:1 stage
    std::array<float, HISTORY> hist_{};
    uint32_t hist_pos_ = 0;
    float last_input_ = 0.0f;
};

class OutputStage {
  public:
    static constexpr std::size_t DELAY = 5;  // host frames of the factor-1 path
    static constexpr uint32_t HISTORY = 64;  // host-rate frames seen at factors 1 and 2
    static constexpr uint64_t SILENT_SKIP_AFTER = 127;

    explicit OutputStage(float sample_rate) noexcept;

    // Before every decimation, with the factor of the coming run.
    void on_os_change(uint64_t factor) noexcept {
        if (!initialised_ || factor != factor_)
            switch_factor(factor);
    }
    // in_*: factor * n samples; out_*: n frames, apart from in_* (a settled 1x run is moved
    // through the delay as whole stretches, which an overlap would corrupt).
    void decimate_block(const float* in_l, const float* in_r, float* out_l, float* out_r, std::size_t n,
                        uint64_t factor, bool silent) noexcept;
    void reset() noexcept;

    // A silent run now would be zeros without reading its input or moving a filter.
    bool skips_silence() const noexcept { return silent_count_ > SILENT_SKIP_AFTER && fade_remaining_ == 0; }
    // What decimate_block does with such a run, short of writing its zeros.
    void pass_silence(std::size_t n) noexcept {
        if (n == 0)
            return;
        silent_count_ = silent_count_ > UINT64_MAX - n ? UINT64_MAX : silent_count_ + n;
        prev_[0] = n >= 2 ? 0.0f : last_[0];
        prev_[1] = n >= 2 ? 0.0f : last_[1];
        last_[0] = last_[1] = 0.0f;
    }

    uint64_t factor() const noexcept { return factor_; }
    uint64_t silent_count() const noexcept { return silent_count_; }
    uint64_t fade_remaining() const noexcept { return fade_remaining_; }

  private:
    // The first factor after construction or reset, or a new one.
    void switch_factor(uint64_t factor) noexcept;
    void prime_1_to_2() noexcept;
    float history_back(const std::array<float, HISTORY>& h, uint32_t k) const noexcept {
        return h[(hist_pos_ + HISTORY - 1 - k) % HISTORY];
    }

    Oversampler left_, right_;
    uint64_t silent_count_ = 0;
    uint64_t factor_ = 1;
    uint64_t fade_remaining_ = 0;
    uint64_t fade_len_ = 0;
    std::array<float, DELAY> delay_l_{}, delay_r_{};
    std::size_t delay_pos_ = 0;
    std::array<float, HISTORY> hist_l_{}, hist_r_{};
    uint32_t hist_pos_ = 0;
    uint64_t bridge_2_to_1_ = 0;
    float last_[2] = {0.0f, 0.0f};
    float prev_[2] = {0.0f, 0.0f};
    float fade_from_[2] = {0.0f, 0.0f};
    float fade_slope_[2] = {0.0f, 0.0f};
    bool first_after_2_to_1_ = false;
    bool primed_1_to_2_ = false;
    bool initialised_ = false;
};

}  // namespace zorta_engine::output
