#pragma once
// Two chains of four first-order all-passes swept by a triangle LFO around 600 Hz,
// with tanh-saturated feedback and a mix that makes up for the level lost in the
// notches. The right chain's LFO can run up to half a cycle ahead.

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

struct PhaserSettings {
    float rate_hz = 0.5f;   // 0.05..10 Hz
    float depth = 0.7f;     // 0..1
    float feedback = 0.0f;  // -0.9..0.9
    float mix = 1.0f;       // 0..1
    float spread = 1.0f;    // 0..1, fraction of half a cycle
    bool on = false;
};

class StereoPhaser {
  public:
    static constexpr int STAGES = 4;
    static constexpr std::array<float, STAGES> MULT_A = {0.998743594f, 1.02236152f, 1.02574837f, 1.00390434f};
    static constexpr std::array<float, STAGES> MULT_B = {0.978919029f, 0.991452754f, 0.976950169f,
                                                         0.988395572f};

    void prepare(float rate) noexcept;
    // Clears the chains and the LFO; settings, wet and flags stay.
    void clear() noexcept;
    // clear() plus wet 0 and every flag clear.
    void reset() noexcept;

    void set_params(const PhaserSettings& s) noexcept;
    void process(float& a, float& b) noexcept;
    // The same as process(a[i], b[i]) for i in 0..n, in place.
    void process_block(float* a, float* b, std::size_t n) noexcept;
    bool quiescent() const noexcept;
    void skip(uint64_t n) noexcept;
    void skip_silence(uint64_t n) noexcept { skip(n); }
    void follow(const StereoPhaser& src) noexcept;

    bool on() const noexcept { return on_; }
    float wet() const noexcept { return wet_.current; }
    bool active_kernel() const noexcept { return on_ || wet_.current > 0.0f; }

    // Test hooks: the LFO and the current stage coefficients.
    float phase() const noexcept { return phase_; }
    float coeff_a(int i) const noexcept { return a_[i].c; }
    float coeff_b(int i) const noexcept { return b_[i].c; }
    // Swept frequency of a chain at LFO phase p.
    float swept_hz(float p) const noexcept;
    // Output gains (dry, wet) at wet amount w.
    static void mix_gains(float w, float& dry, float& wet) noexcept;

  private:
    struct Stage {
        float c = 0.0f, x1 = 0.0f, y1 = 0.0f;
    };
    void set_targets(bool interpolate) noexcept;
    float next_phase(float p) const noexcept;
    void step(float& a, float& b) noexcept;
    template <bool SETTLED>
    void step_chains(float& a, float& b, float settled_dry, float settled_wet) noexcept;
    // process_block while on with its wet amount settled, at the gains for that amount.
    void run_settled(float* a, float* b, std::size_t n, float dry_g, float wet_g) noexcept;
    void settings_changed() noexcept;

    float rate_ = 48000.0f, rate_limit_ = 21600.0f;
    float phase_ = 0.0f, inc_ = 0.0f;
    std::array<Stage, STAGES> a_{}, b_{};
    std::array<float, STAGES> inc_a_{}, inc_b_{};
    uint32_t left_a_ = 0, left_b_ = 0;
    float mem_a_ = 0.0f, mem_b_ = 0.0f;
    uint32_t counter_ = 0;
    float rate_hz_ = 0.5f, depth_ = 0.7f, feedback_ = 0.0f, spread_ = 1.0f;
    orvane_dsp::Smoothed wet_{0.0f, 0.0f, 0.0f, false};  // wet amount 0..1
    float mix_ = 1.0f;
    bool on_ = false, active_ = false;
    // The next stretch's targets as run_settled works them out ahead, a piece at a time.
    float ahead_phase_ = 0.0f;  // the phase the next stretch starts at, while ahead_
    float ahead_fa_ = 0.0f, ahead_fb_ = 0.0f;
    std::array<float, STAGES> ahead_a_{}, ahead_b_{};
    int ahead_done_ = 0;  // pieces worked out
    bool ahead_ = false;
};

}  // namespace orvane_fx
