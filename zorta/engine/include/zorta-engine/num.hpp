#pragma once
// Numeric helpers shared by the whole engine.
//
// The engine's arithmetic assumes conversions that saturate and send NaN to 0, and
// phase arithmetic that wraps modulo 2^32. Plain C++ casts are undefined in exactly
// those cases (and x86 gives INT_MIN), so every float-to-integer conversion and every
// signed view of a phase goes through one of these.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace zorta_engine::num {

// ---- rounding ------------------------------------------------------------

// Nearest whole number, halves away from zero (2.5 -> 3, -2.5 -> -3). NaN stays NaN.
inline float round_half_away(float v) noexcept {
    return std::round(v);
}
inline double round_half_away(double v) noexcept {
    return std::round(v);
}

// Nearest whole number, halves to even (0.5 -> 0, 1.5 -> 2), independent of the
// current rounding mode.
inline float round_half_even(float v) noexcept {
    float r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5f) {
        r = 2.0f * std::round(v * 0.5f);
    }
    return r;
}

// ---- saturating conversions ---------------------------------------------
//
// All of them: NaN gives 0, values beyond the target range give its nearest end.

template <typename Int>
constexpr Int saturate_whole(double whole) noexcept {
    // `whole` is already a whole number (or NaN / infinite).
    if (whole != whole)
        return Int{0};
    constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
    // 2^(bits) for the upper bound, exactly representable as a double.
    constexpr double hi_excl = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (whole <= lo)
        return std::numeric_limits<Int>::min();
    if (whole >= hi_excl)
        return std::numeric_limits<Int>::max();
    return static_cast<Int>(whole);
}

// The fraction dropped.
inline int32_t trunc_i32(double v) noexcept {
    return saturate_whole<int32_t>(std::trunc(v));
}
inline int64_t trunc_i64(double v) noexcept {
    return saturate_whole<int64_t>(std::trunc(v));
}
inline uint32_t trunc_u32(double v) noexcept {
    return saturate_whole<uint32_t>(std::trunc(v));
}
inline uint64_t trunc_u64(double v) noexcept {
    return saturate_whole<uint64_t>(std::trunc(v));
}

// Nearest, halves away from zero.
inline int32_t nearest_i32(double v) noexcept {
    return saturate_whole<int32_t>(std::round(v));
}
inline int64_t nearest_i64(double v) noexcept {
    return saturate_whole<int64_t>(std::round(v));
}
inline uint64_t nearest_u64(double v) noexcept {
    return saturate_whole<uint64_t>(std::round(v));
}

// Integer clamp that reads naturally at the call site: clamp_i(nearest_i32(v), 0, 99).
template <typename T>
constexpr T clamp_i(T v, T lo, T hi) noexcept {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Float clamp; NaN is passed through (callers that must not see NaN test first).
inline float clamp_f(float v, float lo, float hi) noexcept {
    return v < lo ? lo : (v > hi ? hi : v);
}
inline double clamp_d(double v, double lo, double hi) noexcept {
    return v < lo ? lo : (v > hi ? hi : v);
}

// ---- 32-bit phase arithmetic ---------------------------------------------
//
// A phase is an unsigned 32-bit number, 2^32 per cycle. Sums and differences wrap.

using Phase = uint32_t;

constexpr double PHASE_CYCLE = 4294967296.0;  // 2^32

constexpr Phase phase_add(Phase a, Phase b) noexcept {
    return a + b;
}
constexpr Phase phase_sub(Phase a, Phase b) noexcept {
    return a - b;
}

// The same 32 bits read as a two's-complement number (no overflow involved).
constexpr int32_t as_signed(uint32_t bits) noexcept {
    return std::bit_cast<int32_t>(bits);
}
constexpr uint32_t as_unsigned(int32_t v) noexcept {
    return std::bit_cast<uint32_t>(v);
}

// A fraction of a cycle as a signed 32-bit phase offset: f * 2^32, truncated,
// saturating (+0.5 gives 0x7FFFFFFF, not 0x80000000), NaN giving 0.
inline int32_t cycles_to_offset(double f) noexcept {
    return trunc_i32(f * PHASE_CYCLE);
}

// A whole number of phase units per sample from a real increment: truncated,
// negative and NaN giving 0, saturating at 2^32 - 1.
inline Phase to_phase_inc(double inc) noexcept {
    return trunc_u32(inc);
}

// Phase as a fraction of a cycle in [0, 1).
inline double phase_to_cycles(Phase p) noexcept {
    return static_cast<double>(p) / PHASE_CYCLE;
}

// ---- bit patterns --------------------------------------------------------

inline uint32_t float_bits(float v) noexcept {
    return std::bit_cast<uint32_t>(v);
}
inline float bits_float(uint32_t b) noexcept {
    return std::bit_cast<float>(b);
}

inline bool is_finite(float v) noexcept {
    return std::isfinite(v);
}

}  // namespace zorta_engine::num
