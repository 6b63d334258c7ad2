#pragma once
// Shared helpers of the effects tests: the processor's floating-point register, a
// deterministic noise source and a global allocation counter.

#include <atomic>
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

// Number of operator new calls in this binary so far (counted by fx_alloc_test.cpp).
uint64_t allocations();

}  // namespace fx_test
