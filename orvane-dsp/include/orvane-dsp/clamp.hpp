#pragma once
// Parameter clamping for the effect setters, written so that a NaN setting lands on a
// defined value instead of travelling into the coefficients.

namespace orvane_dsp {

// v limited to lo..hi; NaN lands on the low end.
inline float clampf(float v, float lo, float hi) noexcept {
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

}  // namespace orvane_dsp
