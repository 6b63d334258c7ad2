#pragma once
// The floating-point register the audio code runs under. The plug-in sets it for every call a
// host makes into the engine; tests, benchmarks and tools set the same word, so what they measure
// is what a host hears.

#include <xmmintrin.h>

namespace orvane_dsp {

// Flush-to-zero and denormals-are-zero (0x8040), rounding to nearest and every exception masked
// (0x1F80). The whole word, not bits added to the caller's: a host thread that left another
// rounding mode or an unmasked exception must not reach the engine, whose vector code relies on
// rounding to nearest.
inline constexpr unsigned PROCESS_MXCSR = 0x1F80u | 0x8040u;

// The process register for the scope of one object; every way out restores the caller's.
class FpGuard {
  public:
    FpGuard() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(PROCESS_MXCSR); }
    ~FpGuard() { _mm_setcsr(saved_); }
    FpGuard(const FpGuard&) = delete;
    FpGuard& operator=(const FpGuard&) = delete;

  private:
    unsigned saved_;
};

}  // namespace orvane_dsp
