#pragma once
// Scalar forms of the tick's conversions, shared by the reference tick and tests.

#include <cstdint>

#include "zorta-engine/num.hpp"

namespace zorta_engine {

// A modulation input in cycles as a signed phase offset: its distance from the
// nearest whole cycle (ties to even, so within [-0.5, 0.5]) times 2^32, truncated;
// +0.5 gives 2147483647 rather than wrapping, NaN and infinities give 0.
inline int32_t mod_to_offset(float m) noexcept {
    const float f = m - num::round_half_even(m);
    return num::cycles_to_offset(static_cast<double>(f));
}

}  // namespace zorta_engine
