// The delay and the reverb on their own, on and settled, over host blocks of noise: the
// block forms the engine runs while they sound.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "orvane-fx/delay.hpp"
#include "orvane-fx/reverb.hpp"

namespace {

constexpr std::size_t FRAMES = 256;
constexpr std::size_t BLOCKS = 16;

// Sixteen blocks of noise, taken in turn; the copy into the working block is timed with
// the effect (about 1% of it).
template <class Fx>
void run_blocks(benchmark::State& state, Fx& fx) {
    std::vector<float> noise_a(FRAMES * BLOCKS), noise_b(FRAMES * BLOCKS);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < FRAMES * BLOCKS; ++i) {
        for (float* v : {&noise_a[i], &noise_b[i]}) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            *v = static_cast<float>(static_cast<double>(x >> 40) / 8388608.0 - 1.0) * 0.3f;
        }
    }
    std::array<float, FRAMES> a{}, b{};
    std::size_t k = 0;
    for (auto _ : state) {
        std::copy_n(noise_a.data() + k * FRAMES, FRAMES, a.data());
        std::copy_n(noise_b.data() + k * FRAMES, FRAMES, b.data());
        k = (k + 1) % BLOCKS;
        fx.process_block(a.data(), b.data(), FRAMES);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * FRAMES), benchmark::Counter::kIsRate);
}

void BM_ReverbSettled(benchmark::State& state) {
    orvane_fx::FdnReverb r;
    r.prepare(48000.0f);
    orvane_fx::ReverbSettings s;
    s.on = true;
    s.mix = 0.4f;
    r.set_params(s);
    run_blocks(state, r);
}

void BM_DelaySettled(benchmark::State& state) {
    orvane_fx::StereoDelay d;
    d.prepare(48000.0f);
    orvane_fx::DelaySettings s;
    s.on = true;
    s.time_ms = 250.0f;
    s.mix = 0.3f;
    d.set_params(s);
    run_blocks(state, d);
}

BENCHMARK(BM_ReverbSettled)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DelaySettled)->Unit(benchmark::kMicrosecond);

}  // namespace
