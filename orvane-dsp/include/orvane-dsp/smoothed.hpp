#pragma once
// The one smoothing rule every effect setting follows: a one-pole glide towards the
// target that snaps onto it once within 0.000001, and that takes its very first
// target at once (so a freshly built or reset effect never glides in from zero).

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orvane_dsp {

// Coefficient of a one-pole smoother with time constant `seconds` at `rate` Hz:
// 1 - exp(-1 / max(seconds x rate, 1)), so very short times never exceed one step.
// Worked in double: for long times at high rates the single-precision exp of a value
// near 0 would lose most of the coefficient's digits.
inline float time_coeff(float seconds, float rate) noexcept {
    double samples = static_cast<double>(seconds) * static_cast<double>(rate);
    if (!(samples >= 1.0))
        samples = 1.0;
    return static_cast<float>(-std::expm1(-1.0 / samples));
}

// Distance under which a glide lands exactly on its target.
inline constexpr float SNAP = 0.000001f;

// One glide step of `current` towards `target`; true when it moved.
inline bool glide(float& current, float target, float coeff) noexcept {
    float before = current;
    current += (target - current) * coeff;
    if (std::fabs(target - current) < SNAP)
        current = target;
    return current != before;
}

struct Smoothed {
    float current = 0.0f;
    float target = 0.0f;
    float coeff = 1.0f;    // 0..1 per step
    bool applied = false;  // a first target has been taken

    void set_coeff(float c) noexcept { coeff = c; }

    // New target; the first one after construction or unprime() is taken at once.
    void set(float t) noexcept {
        target = t;
        if (!applied) {
            current = t;
            applied = true;
        }
    }
    void snap(float v) noexcept {
        current = v;
        target = v;
        applied = true;
    }
    // Forget the settings so the next set() lands without a glide; values stay.
    void unprime() noexcept { applied = false; }
    // Takes over another smoother's position and target; the coefficient stays, as it
    // belongs to this one's own rate.
    void follow(const Smoothed& other) noexcept {
        current = other.current;
        target = other.target;
        applied = other.applied;
    }

    float step() noexcept {
        glide(current, target, coeff);
        return current;
    }
    // At its target to the bit, where every step gives the target again: it adds
    // (target - current) x coeff = +0, and the snap puts back a -0 that turned +0.
    bool settled() const noexcept {
        return std::bit_cast<uint32_t>(current) == std::bit_cast<uint32_t>(target) && std::isfinite(current);
    }
    // Whether a further step would change the current value.
    bool moving() const noexcept {
        float c = current;
        return glide(c, target, coeff);
    }
};

// Next power of two at or above n, at least `floor` (itself a power of two).
constexpr std::size_t next_pow2(std::size_t n, std::size_t floor = 1) noexcept {
    std::size_t p = floor;
    while (p < n)
        p <<= 1;
    return p;
}

}  // namespace orvane_dsp
