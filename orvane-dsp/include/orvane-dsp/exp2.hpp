#pragma once
// exp2 of a run of floats with the bits std::exp2 gives each one, four at a time.
//
// The library's exp2f is not correctly rounded, so no formula of our own matches it
// everywhere. What does: 2^x evaluated in double precision (relative error below 2^-38, far
// under a float ulp) rounded to float equals the library's result wherever that double lies
// farther than EXP2_MIDPOINT_MARGIN from a rounding midpoint between two floats: the
// library's own error is only a little above half an ulp, so it can round the other way only
// close to a midpoint. The few lanes that land that close, and every input outside
// [EXP2_VECTOR_LO, EXP2_VECTOR_HI] (NaN included), take std::exp2 itself. The tests hold
// the whole to std::exp2 over that range.
//
// Only four doubles at once beat the library's call, so the vector path is AVX2 alone, taken
// when the processor has it; without, every lane takes std::exp2. It is built for AVX2 by
// attribute, whatever the including file's flags, and never with FMA: separate multiplies
// and adds rounded once to float, the same bits in every file. The inline namespace keeps
// apart the dispatching copies of files built for different instruction sets, as in simd.hpp.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#if defined(__AVX2__)
#define ORVANE_EXP2_ISA avx2
#else
#define ORVANE_EXP2_ISA sse2
#endif

namespace orvane_dsp {
inline namespace ORVANE_EXP2_ISA {

// The inputs the vector path takes: the results are normal floats from 2^-16 to 2^8.
inline constexpr float EXP2_VECTOR_LO = -16.0f;
inline constexpr float EXP2_VECTOR_HI = 8.0f;
// In units of the double's last place (2^-29 of a float ulp): how close to a float
// rounding midpoint the double result may lie before the lane goes to std::exp2. Measured
// over every float of the range: the library's result differs from the nearest float only
// within 0.0017 float ulps of a midpoint (2^19.8 here), the polynomial's error stays below
// 2^14; the margin leaves twice that room. A lane goes to std::exp2 with a chance of
// 2 * margin / 2^29, one in 128.
inline constexpr int32_t EXP2_MIDPOINT_MARGIN = 1 << 21;

namespace exp2_detail {

// 2^r = 1 + r q(r) on [-1/2, 1/2], q fitted at Chebyshev nodes.
inline constexpr double Q[8] = {0x1.62e42fef9cc69p-1,  0x1.ebfbdff82a734p-3,  0x1.c6b08da70cce3p-5,
                                0x1.3b2ab70ad2565p-7,  0x1.5d877598350dep-10, 0x1.4308c7183d6a2p-13,
                                0x1.00c0e4e15189cp-16, 0x1.63b2d7971923fp-20};
// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to a whole number (ties to
// even) and leaves that number in the low bits.
inline constexpr double ROUNDER = 0x1.8p52;

// Q[k] + Q[k + 1] r
__attribute__((target("avx2"))) inline __m256d q_pair(int k, __m256d r) noexcept {
    return _mm256_add_pd(_mm256_set1_pd(Q[k]), _mm256_mul_pd(_mm256_set1_pd(Q[k + 1]), r));
}

// 2^x for the four doubles of xd, which lie in [EXP2_VECTOR_LO, EXP2_VECTOR_HI], as doubles.
__attribute__((target("avx2"))) inline __m256d exp2_pd(__m256d xd) noexcept {
    const __m256d rounder = _mm256_set1_pd(ROUNDER);
    const __m256d t = _mm256_add_pd(xd, rounder);
    const __m256d r = _mm256_sub_pd(xd, _mm256_sub_pd(t, rounder));  // exact, |r| <= 1/2
    // q by Estrin's scheme: a short chain, for the few groups of four a run often has.
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d r4 = _mm256_mul_pd(r2, r2);
    const __m256d low = _mm256_add_pd(q_pair(0, r), _mm256_mul_pd(q_pair(2, r), r2));
    const __m256d high = _mm256_add_pd(q_pair(4, r), _mm256_mul_pd(q_pair(6, r), r2));
    const __m256d q = _mm256_add_pd(low, _mm256_mul_pd(high, r4));
    const __m256d p = _mm256_add_pd(_mm256_set1_pd(1.0), _mm256_mul_pd(r, q));
    // Times 2^k by adding k to the exponent: exact, as every result is a normal double.
    const __m256i k = _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(rounder));
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(p), _mm256_slli_epi64(k, 52)));
}

// In bits 0, 2, 4 and 6 (the low words' signs), the lanes of d, normal doubles, that lie
// within EXP2_MIDPOINT_MARGIN of a float rounding midpoint.
__attribute__((target("avx2"))) inline int near_midpoint(__m256d d) noexcept {
    // The low word of each double holds the 29 bits a rounding to float drops: near a
    // midpoint they are near 1000...0, which this maps below 2 * margin - 1 (mod 2^29).
    const __m256i dropped = _mm256_and_si256(
        _mm256_sub_epi32(_mm256_castpd_si256(d), _mm256_set1_epi64x((1 << 28) - EXP2_MIDPOINT_MARGIN + 1)),
        _mm256_set1_epi64x(0x1FFFFFFF));
    const __m256i near = _mm256_cmpgt_epi32(_mm256_set1_epi64x(2 * EXP2_MIDPOINT_MARGIN - 1), dropped);
    return _mm256_movemask_ps(_mm256_castsi256_ps(near)) & 0x55;
}

// 2^x rounded to float for the four floats of x, and in bits 0, 2, 4 and 6 of redo the lanes
// that must take std::exp2 instead.
__attribute__((target("avx2"))) inline __m128 exp2_ps(__m128 x, int& redo) noexcept {
    const __m256d xd = _mm256_cvtps_pd(x);
    const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(xd, _mm256_set1_pd(EXP2_VECTOR_LO), _CMP_GE_OQ),
                                         _mm256_cmp_pd(xd, _mm256_set1_pd(EXP2_VECTOR_HI), _CMP_LE_OQ));
    // Lanes outside the range (or NaN) compute 2^0 and are then replaced.
    const __m256d d = exp2_pd(_mm256_and_pd(xd, inside));
    redo = (near_midpoint(d) | ~_mm256_movemask_ps(_mm256_castpd_ps(inside))) & 0x55;
    return _mm256_cvtpd_ps(d);
}

// std::exp2 in the lanes j < m marked in redo, over y[0..m), from the inputs xv.
inline void redo_lanes(__m128 xv, int redo, float* y, std::size_t m) noexcept {
    alignas(16) float xs[4];
    _mm_store_ps(xs, xv);
    for (std::size_t j = 0; j < m; ++j) {
        if (redo & (1 << (2 * j)))
            y[j] = std::exp2(xs[j]);
    }
}

__attribute__((target("avx2"))) inline void exp2_floats_avx2(const float* x, float* y,
                                                             std::size_t n) noexcept {
    std::size_t k = 0;
    int redo;
    for (; k + 4 <= n; k += 4) {
        const __m128 xv = _mm_loadu_ps(x + k);
        _mm_storeu_ps(y + k, exp2_ps(xv, redo));
        if (redo != 0) [[unlikely]]
            redo_lanes(xv, redo, y + k, 4);
    }
    if (k < n) {
        // A short last group: its missing lanes read nothing (a masked load) and are not
        // written (a masked store costs more than the few scalar ones).
        const std::size_t m = n - k;
        const __m128 xv = _mm_maskload_ps(
            x + k, _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(m)), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128 yv = exp2_ps(xv, redo);
        if (m & 2)
            _mm_storel_pi(reinterpret_cast<__m64*>(y + k), yv);
        if (m & 1)
            _mm_store_ss(y + k + (m - 1), m == 1 ? yv : _mm_movehl_ps(yv, yv));
        if (redo != 0) [[unlikely]]
            redo_lanes(xv, redo, y + k, m);
    }
}

}  // namespace exp2_detail

// The vector path runs here (the processor has AVX2).
inline bool exp2_floats_vectorised() noexcept {
    return __builtin_cpu_supports("avx2");
}

// y[k] = std::exp2(x[k]) for k < n, bit for bit. x and y may be the same array.
inline void exp2_floats(const float* x, float* y, std::size_t n) noexcept {
    if (exp2_floats_vectorised()) {
        exp2_detail::exp2_floats_avx2(x, y, n);
    } else {
        for (std::size_t k = 0; k < n; ++k)
            y[k] = std::exp2(x[k]);
    }
}

}  // namespace ORVANE_EXP2_ISA
}  // namespace orvane_dsp

#undef ORVANE_EXP2_ISA
