#include "orvane-fx/local2x.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "orvane-dsp/decimators.hpp"
#include "fx_support.hpp"

namespace {

using fx_test::Noise;

// A kernel whose activity follows a schedule in host-rate time, with a shorter active
// window at the double rate: the double-rate kernel falls idle first, so the stage
// stops its 2x path and starts it again in the middle of blocks. While `steady` it is
// on, and so active throughout.
struct ScheduledKernel {
    float rate = 48000.0f;
    uint64_t calls = 0;     // samples processed at this kernel's rate
    float y = 0.0f;         // one-pole state, so the kernel has a memory
    bool scheduled = true;  // active by the schedule
    bool steady = false;    // on

    void prepare(float r) { rate = r; }
    void reset() noexcept {
        calls = 0;
        y = 0.0f;
    }
    uint64_t host_time() const noexcept { return calls * 48000u / static_cast<uint64_t>(rate); }
    void process(float& l, float& r) noexcept {
        ++calls;
        y += 0.25f * (l - y);
        l = y;
        r = r * 0.5f + y;
    }
    void process_block(float* l, float* r, std::size_t n) noexcept {
        for (std::size_t i = 0; i < n; ++i)
            process(l[i], r[i]);
    }
    bool quiescent() const noexcept { return y == 0.0f; }
    void follow(const ScheduledKernel& o) noexcept {
        calls = o.calls * static_cast<uint64_t>(rate) / static_cast<uint64_t>(o.rate);
        y = o.y;
    }
    bool on() const noexcept { return steady; }
    bool active_kernel() const noexcept {
        const uint64_t t = host_time() % 700;
        return steady || (scheduled && t < (rate > 48000.0f ? 60u : 460u));
    }
    void skip_silence(uint64_t n) noexcept { calls += n; }
};

using Stage =
    orvane_fx::Local2x<ScheduledKernel, orvane_dsp::SteepInterpolatorF32, orvane_dsp::SteepDecimatorF32>;

}  // namespace

// The block form must match the per-sample form bit for bit, including its position,
// zero run and 2x state, when the 2x path stops and restarts inside blocks, while the
// crossfade moves, when it is settled at either end, and around runs of zeros.
TEST(Local2x, BlockFormMatchesPerSample) {
    Stage per, blk;
    per.prepare(48000.0f);
    blk.prepare(48000.0f);
    Noise noise;
    const std::size_t sizes[] = {256, 1, 7, 300, 64, 999, 2, 511, 43, 600};
    std::vector<float> a(1024), b(1024), pa(1024), pb(1024);
    uint64_t t = 0;
    bool restarted_inside = false;
    for (int k = 0; k < 120; ++k) {
        const std::size_t n = sizes[k % 10];
        per.wants_2x = blk.wants_2x = (k % 17) != 16;
        per.k1.scheduled = per.k2.scheduled = blk.k1.scheduled = blk.k2.scheduled = (k % 23) < 20;
        per.k1.steady = per.k2.steady = blk.k1.steady = blk.k2.steady = (k % 7) >= 4;
        for (std::size_t i = 0; i < n; ++i, ++t) {
            const bool quiet = (t / 150) % 5 == 4;
            a[i] = quiet ? 0.0f : noise.next();
            b[i] = quiet ? 0.0f : noise.next();
        }
        std::copy(a.begin(), a.begin() + n, pa.begin());
        std::copy(b.begin(), b.begin() + n, pb.begin());
        bool stopped = false;
        for (std::size_t i = 0; i < n; ++i) {
            if (!per.live())
                continue;
            const bool was = per.running_2x();
            per.process(pa[i], pb[i]);
            if (was && !per.running_2x())
                stopped = true;
            if (stopped && per.running_2x() && i > 0)
                restarted_inside = true;
        }
        blk.process_block(a.data(), b.data(), n);
        ASSERT_TRUE(fx_test::same_stereo_bits(a.data(), b.data(), pa.data(), pb.data(), n)) << "block " << k;
        ASSERT_EQ(blk.position(), per.position()) << "block " << k;
        ASSERT_EQ(blk.running_2x(), per.running_2x()) << "block " << k;
        ASSERT_EQ(blk.zero_run(), per.zero_run()) << "block " << k;
    }
    EXPECT_TRUE(restarted_inside);  // the schedule did reach the case it is there for
}
