#pragma once
// Equal-power dry and wet gains of a wet amount, sqrt(1 - w) and sqrt(w). A wet
// amount mostly sits still between glides, so the two roots are kept for the amount
// they were taken of and only worked out again when it moves.

#include <cmath>
#include <limits>

namespace orvane_dsp {

struct EqualPowerGains {
    float amount = std::numeric_limits<float>::quiet_NaN();  // NaN: none taken yet
    float dry = 1.0f, wet = 0.0f;

    // The gains for wet amount w; the same bits as taking both roots of w each time.
    [[gnu::always_inline]] void update(float w) noexcept {
        if (!(w == amount)) {
            amount = w;
            dry = std::sqrt(1.0f - w);
            wet = std::sqrt(w);
        }
    }
};

}  // namespace orvane_dsp
