#pragma once
// Power-of-two delay rings. Allocation happens only in prepare(); reads and writes
// mask their index, so any delay (even a wild one) stays inside the buffer.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orvane-dsp/smoothed.hpp"

namespace orvane_dsp {

struct Ring {
    std::vector<float> buffer;  // capacity a power of two
    std::size_t mask = 0;
    std::size_t pos = 0;  // index of the latest write

    // Capacity: the next power of two at or above `min_len`, at least 2.
    void prepare(std::size_t min_len) {
        buffer.assign(next_pow2(min_len, 2), 0.0f);
        mask = buffer.size() - 1;
        pos = 0;
    }
    std::size_t capacity() const noexcept { return buffer.size(); }
    void clear() noexcept {
        for (float& v : buffer)
            v = 0.0f;
        pos = 0;
    }
    void write(float v) noexcept {
        pos = (pos + 1) & mask;
        buffer[pos] = v;
    }
    // The sample written `back` writes before the latest one (0 = the latest).
    float at(std::size_t back) const noexcept { return buffer[(pos - back) & mask]; }

    // Catmull-Rom read `d` samples back from the latest write (d = 1: the sample before
    // it). The delay reads before it writes the current input.
    float read_cubic(float d) const noexcept {
        float fl = std::floor(d);
        if (!(fl >= 0.0f))
            fl = 0.0f;  // NaN or negative delays read the newest samples
        float maxd = static_cast<float>(mask);
        if (fl > maxd)
            fl = maxd;
        float t = d - fl;
        if (!(t >= 0.0f && t <= 1.0f))
            t = 0.0f;
        std::size_t n = static_cast<std::size_t>(fl);
        float xm1 = buffer[(pos - n + 1) & mask];
        float x0 = buffer[(pos - n) & mask];
        float x1 = buffer[(pos - n - 1) & mask];
        float x2 = buffer[(pos - n - 2) & mask];
        float t2 = t * t;
        float t3 = t2 * t;
        return xm1 * (0.5f * (-t + 2.0f * t2 - t3)) + x0 * (0.5f * (2.0f - 5.0f * t2 + 3.0f * t3)) +
               x1 * (0.5f * (t + 4.0f * t2 - 3.0f * t3)) + x2 * (0.5f * (t3 - t2));
    }
};

}  // namespace orvane_dsp
