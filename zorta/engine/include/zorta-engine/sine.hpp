#pragma once
// The operators' sine: a folded odd polynomial on a 32-bit phase word. Cheap,
// branch-free, the same in the scalar and vector ticks, and exact at 0, 1/4 and
// 3/4 of a cycle.

#include <bit>
#include <cstdint>

namespace zorta_engine {

// Coefficients of x, x^3 ... x^11 (the last one enters with a minus sign), given
// as bit patterns so that no decimal parsing can move them.
inline constexpr float SINE_C1 = std::bit_cast<float>(0x3FC90FDBu);   // 1.5707964
inline constexpr float SINE_C3 = std::bit_cast<float>(0xBF255DE7u);   // -0.6459641
inline constexpr float SINE_C5 = std::bit_cast<float>(0x3DA335E0u);   // 0.0796926
inline constexpr float SINE_C7 = std::bit_cast<float>(0xBB996966u);   // -0.004681754
inline constexpr float SINE_C9 = std::bit_cast<float>(0x39283C1Bu);   // 0.0001604412
inline constexpr float SINE_C11 = std::bit_cast<float>(0x367183A7u);  // 3.598843e-6, subtracted

// The polynomial on the folded value x in [-1, 1] (x = 1 at a quarter cycle).
inline float sine_poly(float x) noexcept {
    const float x2 = x * x;
    float p = SINE_C9 - SINE_C11 * x2;
    p = p * x2 + SINE_C7;
    p = p * x2 + SINE_C5;
    p = p * x2 + SINE_C3;
    p = p * x2 + SINE_C1;
    return x * p;
}

// sin(2 pi q / 2^32) for a phase word q.
inline float phase_sine(uint32_t q) noexcept {
    // Shift by a quarter cycle in unsigned arithmetic (no signed overflow), then
    // read the bits as signed: the triangle folds around the quarter-cycle peak.
    const int32_t s = std::bit_cast<int32_t>(q - 0x40000000u);
    float a = static_cast<float>(s);
    a = a < 0.0f ? -a : a;
    const float x = 1.0f - a * 9.313225746154785e-10f;  // 2^-30
    return sine_poly(x);
}

}  // namespace zorta_engine
