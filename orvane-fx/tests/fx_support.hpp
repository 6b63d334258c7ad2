#pragma once
// Shared helpers of the effects tests: the processor's floating-point register, a
// deterministic noise source and a global allocation counter.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "orvane-dsp/fp_guard.hpp"

namespace fx_test {

// The chain runs under the processor's register: denormals flushed, rounding to nearest.
using FlushDenormals = orvane_dsp::FpGuard;

struct Noise {
    uint64_t x = 0x9E3779B97F4A7C15ull;
    float next() {  // -1..1
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<float>(static_cast<double>(x >> 40) / 8388608.0 - 1.0);
    }
    float unit() { return 0.5f * (next() + 1.0f); }  // 0..1
};

// Whether a block form's two channels (l, r) came out as the sample-by-sample ones
// (want_l, want_r), bit for bit: -0 is not +0, and a NaN must carry the same payload.
inline ::testing::AssertionResult same_stereo_bits(const float* l, const float* r, const float* want_l,
                                                   const float* want_r, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (std::bit_cast<uint32_t>(l[i]) != std::bit_cast<uint32_t>(want_l[i]) ||
            std::bit_cast<uint32_t>(r[i]) != std::bit_cast<uint32_t>(want_r[i]))
            return ::testing::AssertionFailure() << "at " << i << ": " << l[i] << ", " << r[i] << " against "
                                                 << want_l[i] << ", " << want_r[i];
    }
    return ::testing::AssertionSuccess();
}

// Number of operator new calls in this binary so far (counted by fx_alloc_test.cpp).
uint64_t allocations();

}  // namespace fx_test
