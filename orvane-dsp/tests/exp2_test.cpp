#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "orvane-dsp/exp2.hpp"

namespace {

using namespace orvane_dsp;

bool same_bits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
}

// Floats from lo to hi, every stride-th (their bit patterns are ordered the same way on
// each side of zero).
std::vector<float> every_nth_float(float lo, float hi, uint32_t stride) {
    std::vector<float> xs;
    for (float x = lo; x <= hi;) {
        xs.push_back(x);
        const uint32_t b = std::bit_cast<uint32_t>(x);
        if (x < 0.0f) {
            const uint32_t mag = b & 0x7FFFFFFFu;
            if (mag <= stride) {
                x = std::bit_cast<float>(stride - mag);  // across zero, the same step
                continue;
            }
            x = std::bit_cast<float>(b - stride);
        } else {
            x = std::bit_cast<float>(b + stride);
        }
    }
    return xs;
}

// exp2_floats must give exactly the library's bits: a run of every float of the range was
// checked once; the tests check a dense stride, with inputs around each edge.
TEST(Exp2Floats, MatchesTheLibraryBitForBitOverTheRange) {
    // 2^31 floats lie in [-16, 8]; a prime stride takes some 1.7 million of them.
    std::vector<float> xs = every_nth_float(-16.0f, 8.0f, 1291);
    // The edges of the vector range and of the envelopes' range: the silence floor, unity,
    // either side of each.
    for (float edge : {-16.0f, -15.0f, -1.0f, 0.0f, 8.0f}) {
        xs.push_back(edge);
        xs.push_back(std::nextafter(edge, -100.0f));
        xs.push_back(std::nextafter(edge, 100.0f));
    }
    xs.push_back(-0.0f);
    std::vector<float> ys(xs.size());
    exp2_floats(xs.data(), ys.data(), xs.size());
    std::size_t wrong = 0;
    std::size_t off_nearest = 0;  // where the library's result is not the nearest float
    for (std::size_t k = 0; k < xs.size(); ++k) {
        const float want = std::exp2(xs[k]);
        if (!same_bits(ys[k], want) && ++wrong <= 5)
            ADD_FAILURE() << "exp2(" << std::hexfloat << xs[k] << ") gave " << ys[k] << ", not " << want;
        off_nearest += static_cast<float>(std::exp2(static_cast<double>(xs[k]))) != want;
    }
    EXPECT_EQ(wrong, 0u);
    // The stride must reach the inputs that make the margin necessary, or it proves little.
    EXPECT_GT(off_nearest, 10u);
}

TEST(Exp2Floats, EdgeInputsRunLengthsAndInPlace) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         INF,
                         -INF,
                         200.0f,
                         -200.0f,
                         8.5f,
                         -16.5f,
                         1e-30f,
                         -1e-30f,
                         std::numeric_limits<float>::denorm_min(),
                         3.25f,
                         -7.75f,
                         0.5f};
    constexpr std::size_t COUNT = sizeof odd / sizeof odd[0];
    // Every length up to the whole set, from every start: groups of four and short tails
    // alike, each lane only where it belongs.
    for (std::size_t start = 0; start < COUNT; ++start) {
        for (std::size_t n = 0; start + n <= COUNT; ++n) {
            float y[COUNT + 1];
            for (float& v : y)
                v = 42.0f;
            exp2_floats(odd + start, y, n);
            for (std::size_t k = 0; k < n; ++k)
                EXPECT_TRUE(same_bits(y[k], std::exp2(odd[start + k]))) << odd[start + k];
            EXPECT_EQ(y[n], 42.0f) << "wrote past the run of " << n;
        }
    }
    float in_place[COUNT];
    std::copy(odd, odd + COUNT, in_place);
    exp2_floats(in_place, in_place, COUNT);
    for (std::size_t k = 0; k < COUNT; ++k)
        EXPECT_TRUE(same_bits(in_place[k], std::exp2(odd[k]))) << odd[k];
}

}  // namespace
