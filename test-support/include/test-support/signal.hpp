#pragma once
// Measurements of rendered audio that tests of more than one library make.
#include <cstddef>
#include <vector>

namespace test_support {

// Frequency of a steady tone from its upward zero crossings, interpolated between frames; 0 when
// fewer than two crossings follow `from`.
inline double measure_hz(const std::vector<float>& x, std::size_t from, double rate) {
    double first = -1, last = -1;
    int count = 0;
    for (std::size_t i = from + 1; i < x.size(); ++i) {
        if (x[i - 1] <= 0.0f && x[i] > 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) / ((last - first) / rate);
}

}  // namespace test_support
