#pragma once
// Stereo-linked feed-forward compressor (6 dB soft knee, makeup) followed by a tanh
// drive with first-order antiderivative anti-aliasing, and a linear dry/wet mix.

#include <cstddef>
#include <cstdint>

#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

struct DynamicsSettings {
    float threshold_db = -12.0f;  // -60..0 dB
    float ratio = 4.0f;           // 1..20
    float attack_ms = 10.0f;      // 0.1..200 ms
    float release_ms = 100.0f;    // 5..1000 ms
    float makeup_db = 0.0f;       // 0..24 dB
    float drive_db = 0.0f;        // 0..36 dB
    float mix = 1.0f;             // 0..1
    bool on = false;
};

// tanh by first-order antiderivative anti-aliasing (log cosh divided differences).
struct AdaaTanh {
    float x_prev = 0.0f;
    float g_prev = 0.0f;
    bool cached = false;  // g_prev holds log1p(exp(-2|x_prev|))

    void seed(float x) noexcept {
        x_prev = x;
        cached = false;
    }
    float process(float x) noexcept;
};

// g[i] = pow(10, db[i] / 20) for i < n, with the library's bits, as the compressor takes
// its gains (exposed for the tests).
void db_gains(const float* db, float* g, std::size_t n) noexcept;

class DynamicsBlock {
  public:
    // Builds every coefficient for `rate` (the rate this instance runs at).
    void prepare(float rate) noexcept;
    // Back to the starting detector and drive state, off, settings unapplied.
    void reset() noexcept;

    void set_from(const DynamicsSettings& s) noexcept;
    void process(float& l, float& r) noexcept;
    // The same as process(l[i], r[i]) for i in 0..n, in place.
    void process_block(float* l, float* r, std::size_t n) noexcept;
    bool quiescent() const noexcept;
    // Take over another instance's running state; coefficients and rate stay.
    void follow(const DynamicsBlock& other) noexcept;
    // Advance the level detector over `n` silent samples.
    void skip_silence(uint64_t n) noexcept;

    bool on() const noexcept { return on_; }
    float wet() const noexcept { return mix_.current; }
    bool active_kernel() const noexcept { return on_ || mix_.current > 0.0f; }

    // Exposed for tests and the chain's diagnostics.
    float envelope() const noexcept { return envelope_; }
    float drive_d() const noexcept { return drive_.current; }
    float makeup() const noexcept { return makeup_.current; }

    // Gain change in dB of the soft-knee computer for a level `over` dB above threshold.
    static float gain_change_db(float over, float slope) noexcept;

  private:
    static constexpr std::size_t RUN = 128;  // samples per pass of process_block()
    void run_on(float* l, float* r, std::size_t n) noexcept;
    void run_driven(float* l, float* r, std::size_t n) noexcept;
    // Coming back from inactive: the shaper and detector start from rest.
    void wake() noexcept;

    float rate_ = 48000.0f;
    AdaaTanh adaa_l_, adaa_r_;
    float envelope_ = 0.0f;
    float attack_coeff_ = 0.0f, release_coeff_ = 0.0f;
    orvane_dsp::Smoothed threshold_, slope_, makeup_, drive_, mix_;
    float last_l_ = 0.0f, last_r_ = 0.0f;
    float drive_pos_ = 0.0f, drive_step_ = 0.0f;
    float tanh_for_ = 0.0f, tanh_d_ = 0.0f;  // tanh of the drive, for the drive tanh_for_
    bool reseed_ = true;
    bool drive_on_ = false;
    bool applied_ = false;
    bool on_ = true;
    bool active_ = false;
};

}  // namespace orvane_fx
