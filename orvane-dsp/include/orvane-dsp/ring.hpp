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

    // Where a Catmull-Rom read `d` samples back from the latest write lands (d = 1: the
    // sample before it), and how it weighs the four samples around it.
    struct CubicTap {
        std::size_t back;  // x0 lies `back` writes before the latest; xm1 one after it
        float w[4];        // the weights of xm1, x0, x1 and x2
    };
    static CubicTap cubic_tap(float d, std::size_t mask) noexcept {
        float fl = std::floor(d);
        if (!(fl >= 0.0f))
            fl = 0.0f;  // NaN or negative delays read the newest samples
        float maxd = static_cast<float>(mask);
        if (fl > maxd)
            fl = maxd;
        float t = d - fl;
        if (!(t >= 0.0f && t <= 1.0f))
            t = 0.0f;
        float t2 = t * t;
        float t3 = t2 * t;
        return {static_cast<std::size_t>(fl),
                {0.5f * (-t + 2.0f * t2 - t3), 0.5f * (2.0f - 5.0f * t2 + 3.0f * t3),
                 0.5f * (t + 4.0f * t2 - 3.0f * t3), 0.5f * (t3 - t2)}};
    }
    // The read at a tap from the ring's samples `buf`, with the latest write taken at
    // `latest` (a read ahead of a run's writes passes pos plus the writes it stands for).
    static float read_tap(const float* buf, std::size_t mask, const CubicTap& c,
                          std::size_t latest) noexcept {
        const std::size_t p = latest - c.back;
        return buf[(p + 1) & mask] * c.w[0] + buf[p & mask] * c.w[1] + buf[(p - 1) & mask] * c.w[2] +
               buf[(p - 2) & mask] * c.w[3];
    }
    // The delay reads before it writes the current input.
    float read_cubic(float d) const noexcept {
        return read_tap(buffer.data(), mask, cubic_tap(d, mask), pos);
    }
};

}  // namespace orvane_dsp
