#pragma once
// Rational approximations of tanh shared by the ladder, the dynamics drive and the
// phaser feedback. All of them clip exactly at |z| = 4.3731, where the Pade form
// reaches 1 (to single precision), so the curves stay monotone and bounded.

#include <cmath>

namespace orvane_dsp {

inline constexpr float TANH_CLIP = 4.3731f;

// tanh(z) by the [7/6] Pade form, exactly +-1 at and beyond +-4.3731.
inline float pade_tanh(float z) noexcept {
    if (z >= TANH_CLIP)
        return 1.0f;
    if (z <= -TANH_CLIP)
        return -1.0f;
    float z2 = z * z;
    float z4 = z2 * z2;
    float z6 = z4 * z2;
    return z * (10395.0f + 1260.0f * z2 + 21.0f * z4) / (10395.0f + 4725.0f * z2 + 210.0f * z4 + z6);
}

// tanh(z) / z, 1 at z = 0 and 1 / |z| from |z| = 4.3731 on.
inline float pade_tanh_ratio(float z) noexcept {
    float a = std::fabs(z);
    if (a >= TANH_CLIP)
        return 1.0f / a;
    float z2 = z * z;
    float z4 = z2 * z2;
    float z6 = z4 * z2;
    return (10395.0f + 1260.0f * z2 + 21.0f * z4) / (10395.0f + 4725.0f * z2 + 210.0f * z4 + z6);
}

}  // namespace orvane_dsp
