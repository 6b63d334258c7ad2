// Voice kernels on their own: the stack render per width and routing, the
// control-rate cooking, and the bare oscillator kernel the engine figures are
// measured against.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "bench_common.hpp"
#include "zorta-engine/poly_alloc.hpp"
#include "zorta-engine/shared_params.hpp"
#include "zorta-engine/sine.hpp"

using namespace zorta_engine;

namespace {

// 20 sounding stacks of one algorithm and density, mid-note.
std::unique_ptr<PolyAlloc> busy_stacks(uint8_t algorithm, uint8_t density, uint32_t os) {
    EngineParams p = EngineParams::from_shared(SharedParams::make());
    p.voice.algorithm = algorithm;
    p.voice.feedback = 7.0f;
    p.stack.density = density;
    p.stack.detune = 20.0f;
    for (auto& op : p.ops) {
        op.level = 99;
        // The first three levels are equal, so a held note comes to rest at full level;
        // BM_TickMovingEnvelopes re-cooks the rows when it needs levels that keep moving.
        op.eg_rates = {99, 99, 99, 50};
        op.eg_levels = {99, 99, 99, 0};
    }
    // The allocator runs at the oversampled rate, 192000 Hz for an os of 4, and set_os_factor has
    // to be given that same rate.
    auto a = std::make_unique<PolyAlloc>(48000.0f * os);
    a->set_os_factor(os, 48000.0f * os);
    AssignParams mode{};
    // Twenty different keys, 40 to 59, so no note repeats an earlier one.
    for (uint8_t k = 0; k < 20; ++k)
        a->note_on(mode, p.stack, p, static_cast<uint8_t>(40 + k), 100);
    for (Stack& s : a->stacks) {
        s.state = Stack::ON;  // keep all 20 in play, as the transient worst case has them
        // Twenty ticks of 32 host frames are 640 frames, about 13 ms of note. The step is in host
        // time, so it does not change with os.
        for (int r = 0; r < 20; ++r)
            s.tick_envelopes(32.0f / 48000.0f);
    }
    return a;
}

// Renders stack by stack with direct calls, bypassing the allocator's own render. The clearing of
// the buffers is inside the timed loop and counts towards the result.
void BM_StackRender(benchmark::State& state) {
    const auto algorithm = static_cast<uint8_t>(state.range(0));
    const auto density = static_cast<uint8_t>(state.range(1));
    const auto os = static_cast<uint32_t>(state.range(2));
    auto a = busy_stacks(algorithm, density, os);
    // One control run of 32 host frames at the oversampled rate. The buffers below hold 128
    // samples, which an os of 4 fills exactly, so no case may register a larger factor.
    const std::size_t n = 32 * os;
    alignas(32) float l[128], r[128];
    for (auto _ : state) {
        for (std::size_t j = 0; j < n; ++j)
            l[j] = r[j] = 0.0f;
        for (Stack& s : a->stacks)
            s.render(l, r, n);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    // Up to four voices are counted as one four-lane vector, more as eight lanes. At density 1 and
    // os 1 an iteration counts 32 x 20 x 6 = 3840 useful op-lane samples but 15360 computed ones;
    // at density 4 or 8 the two counters agree.
    const double lanes = density <= 4 ? 4.0 : 8.0;
    const double op_lanes = static_cast<double>(state.iterations()) * n * STACK_COUNT * OPS * density;
    state.counters["op_lane_samples/s"] = benchmark::Counter(op_lanes, benchmark::Counter::kIsRate);
    state.counters["computed_lanes/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n * STACK_COUNT * OPS * lanes, benchmark::Counter::kIsRate);
    // Looks at the left channel of the last block. A patch that rendered nothing could otherwise
    // report a meaningless rate.
    bench::require(std::isfinite(l[0]) && l[n - 1] != 0.0f, "stack render is silent or not finite");
}
BENCHMARK(BM_StackRender)
    ->ArgNames({"algo", "density", "os"})
    ->Args({32, 8, 4})
    ->Args({18, 8, 4})
    ->Args({1, 8, 1})
    ->Args({32, 4, 4})
    ->Args({1, 1, 1})
    ->Args({1, 4, 2});

// The same stacks through the allocator's packed direct-path render.
void BM_PackedRender(benchmark::State& state) {
    const auto algorithm = static_cast<uint8_t>(state.range(0));
    const auto density = static_cast<uint8_t>(state.range(1));
    const auto os = static_cast<uint32_t>(state.range(2));
    auto a = busy_stacks(algorithm, density, os);
    const std::size_t n = 32 * os;
    alignas(32) float l[128], r[128];
    for (auto _ : state) {
        for (std::size_t j = 0; j < n; ++j)
            l[j] = r[j] = 0.0f;
        // A single call covers the sounding stacks, where BM_StackRender loops over them itself.
        a->render_sounding(nullptr, l, r, n);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    const double op_lanes = static_cast<double>(state.iterations()) * n * STACK_COUNT * OPS * density;
    state.counters["op_lane_samples/s"] = benchmark::Counter(op_lanes, benchmark::Counter::kIsRate);
    bench::require(std::isfinite(l[0]) && l[n - 1] != 0.0f, "packed render is silent or not finite");
}
// {1, 1, 1}, {1, 4, 2} and {1, 8, 1} are also registered for BM_StackRender, so their
// op_lane_samples/s can be compared directly; {32, 2, 1} is measured only here.
BENCHMARK(BM_PackedRender)
    ->ArgNames({"algo", "density", "os"})
    ->Args({1, 1, 1})
    ->Args({1, 4, 2})
    ->Args({32, 2, 1})
    ->Args({1, 8, 1});

// Times the increment update of one stack. Argument 0 leaves the per-operator pitch as busy_stacks
// set it up; argument 1 puts a non-zero offset in every lane first.
void BM_ApplyPitchMult(benchmark::State& state) {
    auto a = busy_stacks(1, 8, 1);
    Stack& s = a->stacks[0];
    const bool op_pitch = state.range(0) != 0;
    if (op_pitch) {
        for (auto& op : s.op_pitch.op) {
            for (float& v : op)
                v = 0.01f;
        }
    }
    for (auto _ : state) {
        s.apply_pitch_mult();
        benchmark::DoNotOptimize(s.ops[0].inc[0]);
    }
}
BENCHMARK(BM_ApplyPitchMult)->ArgName("op_pitch")->Arg(0)->Arg(1);

// The complete envelope tick on notes whose levels have nothing left to move towards, the
// counterpart of BM_TickMovingEnvelopes.
void BM_TickEnvelopes(benchmark::State& state) {
    auto a = busy_stacks(1, 8, 1);
    for (auto _ : state) {
        for (Stack& s : a->stacks)
            s.tick_envelopes(32.0f / 48000.0f);
        benchmark::DoNotOptimize(a->stacks[0].env_gain.op[0][0]);
    }
    state.counters["stack_runs/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * STACK_COUNT,
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickEnvelopes);

// Operator envelopes on their way down (slow decays toward silence): every lane takes its
// gain from the exponential at every tick, as through most of a held note that is not at
// its sustain. The notes restart their attacks now and then, so the decays never settle.
void BM_TickMovingEnvelopes(benchmark::State& state) {
    const auto density = static_cast<uint8_t>(state.range(0));
    auto a = busy_stacks(1, density, 1);
    // Sends every operator of every lane back to its attack. The sustained flag is cleared with
    // them, and the check after the loop relies on it still being clear.
    auto restart = [&a]() {
        for (Stack& s : a->stacks) {
            for (EgRow& row : s.eg) {
                for (std::size_t i = 0; i < OPS; ++i)
                    row.restart_attack(i);
            }
            s.sustained = false;
        }
    };
    // A fast rise to 99, then slow falls to 50 and on to 0. Each lane's present amp is handed back
    // in, so only the envelope shape changes. This precedes restart() so that the first attack
    // already follows the new shape.
    for (Stack& s : a->stacks) {
        for (EgRow& row : s.eg) {
            for (std::size_t i = 0; i < OPS; ++i)
                row.cook(i, {99, 20, 10, 50}, {99, 50, 0, 0}, false, row.amp[i], 1.0f);
        }
    }
    restart();
    std::size_t ticks = 0;
    for (auto _ : state) {
        // 2048 ticks of 32 frames are about 1.4 s of note at 48 kHz.
        if (++ticks % 2048 == 0)
            restart();
        // As the engine ticks them: every stack's levels, one run of exponentials, then
        // the increments.
        EgGainRun later;
        // One run object is shared by all the stacks, so their exponentials are gathered across
        // stacks before the single flush.
        for (Stack& s : a->stacks)
            s.tick_envelope_levels(32.0f / 48000.0f, &later);
        later.flush();
        for (Stack& s : a->stacks)
            s.apply_pitch_mult();
        benchmark::DoNotOptimize(a->stacks[0].env_gain.op[0][0]);
    }
    bench::require(!a->stacks[0].sustained && a->stacks[0].eg[0].gain[0] > 0.0f,
                   "the envelopes settled or went silent");
    state.counters["op_lane_ticks/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * STACK_COUNT * OPS * density, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TickMovingEnvelopes)->ArgName("density")->Arg(1)->Arg(8);

// The bare kernel: per op-lane sample only a phase add, the folded polynomial sine
// and a gain, eight lanes per vector. No routing, no modulation conversion, no
// feedback, no stereo sum: what any FM voice must at least pay.
__attribute__((target("avx2"))) float bare_kernel_avx2(uint32_t* phase, const uint32_t* inc,
                                                       const float* gain, std::size_t ops_lanes,
                                                       std::size_t samples) {
    __m256 acc = _mm256_setzero_ps();
    for (std::size_t n = 0; n < samples; ++n) {
        // ops_lanes must be a multiple of 8, and all three arrays 32-byte aligned, because the
        // loads and stores are the aligned kind and there is no tail loop.
        for (std::size_t v = 0; v < ops_lanes; v += 8) {
            const __m256i p = _mm256_load_si256(reinterpret_cast<const __m256i*>(phase + v));
            // The advanced phase is stored while the sine below uses the old one. The 32-bit add
            // wraps at 2^32, which is exactly one cycle.
            _mm256_store_si256(
                reinterpret_cast<__m256i*>(phase + v),
                _mm256_add_epi32(p, _mm256_load_si256(reinterpret_cast<const __m256i*>(inc + v))));
            // Folds the phase into x = 1 - |p - quarter turn| / 2^30, with the difference read as
            // signed. Phase 0 gives 0, 0x40000000 gives 1, 0x80000000 gives 0 and 0xC0000000 gives
            // -1. The sign is cleared after the conversion to float, since the integer -2^31 has
            // no positive counterpart.
            const __m256i s = _mm256_sub_epi32(p, _mm256_set1_epi32(0x40000000));
            const __m256 a =
                _mm256_and_ps(_mm256_cvtepi32_ps(s), _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
            const __m256 x =
                _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(a, _mm256_set1_ps(9.313225746154785e-10f)));
            const __m256 x2 = _mm256_mul_ps(x, x);
            // Horner's scheme in x squared, with the highest term subtracted. The last
            // multiplication by x, in the sum below, makes the polynomial odd.
            __m256 q = _mm256_sub_ps(_mm256_set1_ps(SINE_C9), _mm256_mul_ps(_mm256_set1_ps(SINE_C11), x2));
            q = _mm256_add_ps(_mm256_mul_ps(q, x2), _mm256_set1_ps(SINE_C7));
            q = _mm256_add_ps(_mm256_mul_ps(q, x2), _mm256_set1_ps(SINE_C5));
            q = _mm256_add_ps(_mm256_mul_ps(q, x2), _mm256_set1_ps(SINE_C3));
            q = _mm256_add_ps(_mm256_mul_ps(q, x2), _mm256_set1_ps(SINE_C1));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_mul_ps(x, q), _mm256_load_ps(gain + v)));
        }
    }
    alignas(32) float out[8];
    _mm256_store_ps(out, acc);
    return out[0] + out[1] + out[2] + out[3] + out[4] + out[5] + out[6] + out[7];
}

// The same arithmetic four lanes at a time, for processors without AVX2. A change to either kernel
// belongs in both, or the ceiling would mean different work on different machines.
float bare_kernel_sse2(uint32_t* phase, const uint32_t* inc, const float* gain, std::size_t ops_lanes,
                       std::size_t samples) {
    __m128 acc = _mm_setzero_ps();
    for (std::size_t n = 0; n < samples; ++n) {
        for (std::size_t v = 0; v < ops_lanes; v += 4) {
            const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(phase + v));
            _mm_store_si128(reinterpret_cast<__m128i*>(phase + v),
                            _mm_add_epi32(p, _mm_load_si128(reinterpret_cast<const __m128i*>(inc + v))));
            const __m128i s = _mm_sub_epi32(p, _mm_set1_epi32(0x40000000));
            const __m128 a = _mm_and_ps(_mm_cvtepi32_ps(s), _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
            const __m128 x =
                _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(a, _mm_set1_ps(9.313225746154785e-10f)));
            const __m128 x2 = _mm_mul_ps(x, x);
            __m128 q = _mm_sub_ps(_mm_set1_ps(SINE_C9), _mm_mul_ps(_mm_set1_ps(SINE_C11), x2));
            q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(SINE_C7));
            q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(SINE_C5));
            q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(SINE_C3));
            q = _mm_add_ps(_mm_mul_ps(q, x2), _mm_set1_ps(SINE_C1));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_mul_ps(x, q), _mm_load_ps(gain + v)));
        }
    }
    alignas(16) float out[4];
    _mm_store_ps(out, acc);
    return out[0] + out[1] + out[2] + out[3];
}

struct BareSet {
    static constexpr std::size_t ops_lanes = OPS * LANES;
    static constexpr std::size_t n = 32 * 4;
    // Aligning the array aligns every row too: 48 lanes of 4 bytes are 192 bytes, a multiple of
    // 32.
    alignas(32) uint32_t phase[STACK_COUNT][ops_lanes];
    alignas(32) uint32_t inc[STACK_COUNT][ops_lanes];
    alignas(32) float gain[STACK_COUNT][ops_lanes];
    // Guards the AVX2 kernel, which must not be called on a processor lacking those instructions.
    bool avx2 = __builtin_cpu_supports("avx2");

    BareSet() {
        for (std::size_t s = 0; s < STACK_COUNT; ++s) {
            for (std::size_t i = 0; i < ops_lanes; ++i) {
                // The product is cut to 32 bits, which scatters the starting phases around the
                // cycle.
                phase[s][i] = static_cast<uint32_t>(i * 2654435761u);
                inc[s][i] = 1000000u + static_cast<uint32_t>(i * 977 + s);
                gain[s][i] = 0.1f;
            }
        }
    }
    // One pass: every stack's lanes over a 4x run of 32 frames.
    float pass() {
        float sink = 0.0f;
        for (std::size_t s = 0; s < STACK_COUNT; ++s) {
            sink += avx2 ? bare_kernel_avx2(phase[s], inc[s], gain[s], ops_lanes, n)
                         : bare_kernel_sse2(phase[s], inc[s], gain[s], ops_lanes, n);
        }
        return sink;
    }
    // 128 samples x 20 stacks x 48 lanes = 122880 op-lane samples.
    static constexpr double op_lanes_per_pass = static_cast<double>(n) * STACK_COUNT * ops_lanes;
};

// CPU time of the calling thread, so time spent waiting for a core is not counted.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

double bench::bare_kernel_rate() {
    auto set = std::make_unique<BareSet>();
    float sink = 0.0f;
    for (int i = 0; i < 50; ++i)
        sink += set->pass();  // warm up
    const double t0 = thread_cpu_seconds();
    std::size_t passes = 0;
    while (thread_cpu_seconds() - t0 < 0.1) {
        // Twenty passes between clock readings keep the cost of reading the clock small beside the
        // work.
        for (int i = 0; i < 20; ++i)
            sink += set->pass();
        passes += 20;
    }
    // Read again because the last batch runs past the 0.1 s limit; the loop's exit also guarantees
    // that the divisor is not zero.
    const double t = thread_cpu_seconds() - t0;
    benchmark::DoNotOptimize(sink);
    return static_cast<double>(passes) * BareSet::op_lanes_per_pass / t;
}

// Keeps the running sum with the data, so the results of all slices stay in use until the
// destructor consumes them.
struct bench::BareMeter::Set : BareSet {
    float sink = 0.0f;
};

bench::BareMeter::BareMeter() : set_(new Set) {
    for (int i = 0; i < 20; ++i)
        set_->sink += set_->pass();  // warm up
}
bench::BareMeter::~BareMeter() {
    benchmark::DoNotOptimize(set_->sink);
    delete set_;
}
void bench::BareMeter::slice(int passes) {
    // One untimed pass first: the engine's blocks have pushed the kernel's data out of
    // the caches, and a cold start would understate the ceiling.
    set_->sink += set_->pass();
    const double t0 = thread_cpu_seconds();
    for (int i = 0; i < passes; ++i)
        set_->sink += set_->pass();
    seconds_ += thread_cpu_seconds() - t0;
    // Time and samples add up over slices, so rate() weights each slice by its length instead of
    // averaging separate rates.
    samples_ += passes * BareSet::op_lanes_per_pass;
}
double bench::BareMeter::rate() const {
    // Zero until a slice has recorded some time.
    return seconds_ > 0.0 ? samples_ / seconds_ : 0.0;
}

namespace {

void BM_BareKernel(benchmark::State& state) {
    // The worst patch's operator lanes: 20 stacks x 6 operators x 8 lanes, one
    // stack's lanes at a time over a 4x run of 32 frames.
    auto set = std::make_unique<BareSet>();
    float sink = 0.0f;
    for (auto _ : state) {
        sink += set->pass();
        benchmark::DoNotOptimize(sink);
    }
    // Carries the same counter name as the render benchmarks, so their figures can be set against
    // this ceiling.
    state.counters["op_lane_samples/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * BareSet::op_lanes_per_pass, benchmark::Counter::kIsRate);
    bench::require(std::isfinite(sink) && sink != 0.0f, "bare kernel produced nothing");
}
BENCHMARK(BM_BareKernel);

}  // namespace
