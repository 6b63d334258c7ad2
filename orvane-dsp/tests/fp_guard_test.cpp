#include "orvane-dsp/fp_guard.hpp"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfloat>

using orvane_dsp::FpGuard;
using orvane_dsp::PROCESS_MXCSR;

namespace {

// The register without its sticky exception flags, which any arithmetic may raise.
unsigned control_bits() {
    return _mm_getcsr() & ~0x3Fu;
}

}  // namespace

// Whatever the caller left set, the guarded scope runs under the one word, and the caller gets
// its own word back, flags included.
TEST(FpGuard, SetsTheWholeWordAndRestoresTheCallers) {
    const unsigned before = _mm_getcsr();
    struct Case {
        const char* what;
        unsigned word;
    };
    const Case cases[] = {
        {"the default", 0x1F80u},
        {"rounding toward zero, divide by zero unmasked", (0x1F80u & ~0x0200u) | 0x6000u},
        {"rounding up, flush to zero alone", 0x1F80u | 0x4000u | 0x8000u},
        {"every exception unmasked, denormals are zero alone", 0x0040u},
        {"the process word with a sticky flag", PROCESS_MXCSR | 0x01u},
    };
    for (const auto& c : cases) {
        _mm_setcsr(c.word);
        unsigned inside = 0, nested = 0, after_nested = 0;
        {
            const FpGuard outer;
            inside = control_bits();
            {
                const FpGuard inner;
                nested = control_bits();
            }
            after_nested = control_bits();
        }
        const unsigned after = _mm_getcsr();
        _mm_setcsr(before);
        EXPECT_EQ(inside, PROCESS_MXCSR) << c.what;
        EXPECT_EQ(nested, PROCESS_MXCSR) << c.what;
        EXPECT_EQ(after_nested, PROCESS_MXCSR) << c.what;
        EXPECT_EQ(after, c.word) << c.what;
    }
}

TEST(FpGuard, DenormalsAreFlushedInside) {
    volatile float tiny = FLT_MIN;  // the smallest normal float
    volatile float half = 0.5f;
    const float outside = tiny * half;
    float inside = 1.0f;
    {
        const FpGuard fp;
        inside = tiny * half;
    }
    EXPECT_GT(outside, 0.0f);  // a denormal where nothing flushes
    EXPECT_EQ(inside, 0.0f);
}
