#pragma once
// Shared helpers of the effects tests: denormal flushing as the host processor sets
// it, a deterministic noise source and a global allocation counter.

#include <xmmintrin.h>

#include <atomic>
#include <cstdint>

namespace fx_test {

// The processor runs the chain with flush-to-zero and denormals-are-zero set.
struct FlushDenormals {
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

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
