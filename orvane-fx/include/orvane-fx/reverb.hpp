#pragma once
// Eight-line feedback delay network: slowly modulated line lengths, one-pole damping
// per line, an orthonormal Hadamard feedback matrix and a decay given in seconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvane-dsp/equal_power.hpp"
#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

struct ReverbSettings {
    float size = 0.55f;    // 0..1
    float decay_s = 2.4f;  // seconds to fall by 60 dB
    float damp = 0.5f;     // 0..1: 20 kHz down to 500 Hz
    float mix = 1.0f;      // 0..1
    bool on = false;
};

class FdnReverb {
  public:
    static constexpr int LINES = 8;
    static constexpr std::array<float, LINES> BASE_SECONDS = {0.0297f, 0.0371f, 0.0411f, 0.0437f,
                                                              0.0533f, 0.0597f, 0.0671f, 0.0793f};

    void prepare(float rate);
    void reset() noexcept;
    void set_params(const ReverbSettings& s) noexcept;
    void process(float& a, float& b) noexcept;
    // process(a[i], b[i]) for i in 0..n while not skippable() (once it is, it stays so
    // through the block: only process moves it), in place.
    void process_block(float* a, float* b, std::size_t n) noexcept;

    bool skippable() const noexcept { return !on_ && wet_.current <= 0.0f; }
    // On, with lines and damped taps that hold only +0 and settings that hold still: a
    // run of silence (+0 or -0) leaves as +0, moving only the line lengths' modulation
    // and the write position.
    bool resting() const noexcept;
    // What process_block over n frames of silence does while resting(). The frames
    // themselves are the caller's to set to +0.
    void pass_silence(std::size_t n) noexcept;
    float feedback_gain() const noexcept { return g_; }
    // The line lengths' modulation phases, 0..1.
    const std::array<float, LINES>& phases() const noexcept { return phase_; }
    std::size_t frames() const noexcept { return mask_ + 1; }
    float max_delay() const noexcept { return max_delay_; }
    float longest_delay(float size_factor) const noexcept { return base_[LINES - 1] * size_factor + 2.0f; }

    // Feedback gain for a decay of `decay_s` seconds at size factor `s`.
    float gain_for(float decay_s, float s) const noexcept;

  private:
#if defined(__SSE2__)
    struct Lanes;
    template <bool SETTLED>
    void step(float& a, float& b, Lanes& s) noexcept;
    Lanes load_lanes() const noexcept;
    void run_settled_avx2(float* a, float* b, std::size_t n) noexcept;
    // The lanes back into the state, after `frames` frames were written.
    void store_lanes(const Lanes& s, std::size_t frames) noexcept;
#endif

    std::array<float, LINES> base_{};
    std::array<float, LINES> phase_{};
    std::array<float, LINES> z_{};
    std::vector<float> lines_;  // frames x 8, interleaved
    std::size_t mask_ = 0, pos_ = 0;
    // Frames written since the last one that was not all +0 (a block is counted as one:
    // its count starts after it); cleared lines count as a whole ring of them. From
    // frames() on, the lines hold only +0.
    uint64_t quiet_ = 0;
    float rate_ = 48000.0f, inv_rate_ = 0.0f;
    float max_delay_ = 2.0f;
    orvane_dsp::Smoothed size_{1.19f, 1.19f, 0.0f, true};  // line-length scale
    float mod_inc_ = 0.0f;
    float damp_ = 0.0f;
    float g_ = 0.0f;
    float scale_ = 0.0f;                                 // g_ over the matrix's norm
    orvane_dsp::Smoothed wet_{0.0f, 0.0f, 0.0f, false};  // wet amount 0..1
    orvane_dsp::EqualPowerGains wet_gains_;
    float mix_ = 1.0f;
    bool on_ = false;
};

}  // namespace orvane_fx
