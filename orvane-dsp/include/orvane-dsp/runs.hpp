#pragma once
// Copies and clears of runs of at most a few blocks, kept inline: for runs this short a
// library call costs more than the moves themselves.

#include <xmmintrin.h>

#include <cstddef>

namespace orvane_dsp {

// Four samples a step, the rest one by one.
inline void copy_run(const float* from, float* to, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(to + i, _mm_loadu_ps(from + i));
    for (; i < n; ++i)
        to[i] = from[i];
}

// Both channels of a stereo run in one pass.
inline void copy_run2(const float* from_l, const float* from_r, std::size_t n, float* to_l,
                      float* to_r) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        _mm_storeu_ps(to_l + i, _mm_loadu_ps(from_l + i));
        _mm_storeu_ps(to_r + i, _mm_loadu_ps(from_r + i));
    }
    for (; i < n; ++i) {
        to_l[i] = from_l[i];
        to_r[i] = from_r[i];
    }
}

// Two stores a step: a loop of one store a step is turned back into the library call.
inline void zero_run(float* p, std::size_t n) noexcept {
    const __m128 z = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_ps(p + i, z);
        _mm_storeu_ps(p + i + 4, z);
    }
    if (i + 4 <= n) {
        _mm_storeu_ps(p + i, z);
        i += 4;
    }
    for (std::size_t k = 0; k < 3; ++k) {
        if (i < n)
            p[i++] = 0.0f;
    }
}

// Both channels of a stereo run in one pass, as zero_run does each.
inline void zero_run2(float* l, float* r, std::size_t n) noexcept {
    const __m128 z = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_ps(l + i, z);
        _mm_storeu_ps(l + i + 4, z);
        _mm_storeu_ps(r + i, z);
        _mm_storeu_ps(r + i + 4, z);
    }
    if (i + 4 <= n) {
        _mm_storeu_ps(l + i, z);
        _mm_storeu_ps(r + i, z);
        i += 4;
    }
    for (; i < n; ++i)
        l[i] = r[i] = 0.0f;
}

}  // namespace orvane_dsp
