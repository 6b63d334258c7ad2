// The matrix's per-run cooking of every sounding voice: LFO 2, the source table, the
// routes, and the targets, smoothing and ramps the renderer follows.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "orvane-dsp/simd.hpp"
#include "orvane-dsp/sync.hpp"
#include "zorta-engine/cook.hpp"
#include "zorta-engine/engine.hpp"
#include "zorta-engine/num.hpp"
#include "zorta-engine/rng.hpp"

namespace zorta_engine::engine {

namespace {

using V = orvane_dsp::simd::F32x4;
using D = orvane_dsp::simd::F64x2;
using matrix::Accumulator;
namespace dst = matrix::dst;
namespace src = matrix::src;

constexpr float MAX_LEVEL_GAIN = 1.8340081f;
constexpr float FLOAT_SNAP = 1e-9f;

// floor without a library call: whole numbers below 2^52 in magnitude come from the
// truncating conversion; the rest (already whole, or not a number) from std::floor.
inline double floor_d(double x) noexcept {
    if (!(std::fabs(x) < 4503599627370496.0))
        return std::floor(x);
    const double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1.0 : t;
}

// x - floor(x); the + 0.0 turns the -0 that x = -0 gives here into the +0 that
// std::floor's -0 gives.
inline double wrap01(double x) noexcept {
    return (x - floor_d(x)) + 0.0;
}

// trunc_u32(wrap01(phase + amount[l]) * 2^32) for the eight lanes, two at a time,
// when every phase + amount is below 2^31 in magnitude: there floor_d's truncating
// conversion fits 32 bits, and the product lies in [0, 2^32] (2^32 itself when a
// tiny negative sum's 1 + y rounds to 1, which saturates). Returns false, writing
// nothing, when some lane is outside (or not a number), for the plain path to take.
inline bool phase_targets8(double phase, const float* amount, uint32_t* out) noexcept {
    const D::d p = D::set1(phase);
    const D::d limit = D::set1(2147483648.0);
    D::d y[4];
    D::d inside = D::all_ones();
    for (std::size_t k = 0; k < 4; ++k) {
        y[k] = D::add(p, D::from_f32(V::load2(amount + 2 * k)));
        inside = D::band(inside, D::lt(D::abs(y[k]), limit));
    }
    if (!D::all(inside))
        return false;
    const D::d one = D::set1(1.0);
    const D::d cycle = D::set1(num::PHASE_CYCLE);
    const D::d half = D::set1(2147483648.0);
    for (std::size_t k = 0; k < 4; ++k) {
        D::d t = D::from_i32(D::cvtt(y[k]));
        t = D::sub(t, D::band(D::gt(t, y[k]), one));
        const D::d x = D::mul(D::add(D::sub(y[k], t), D::zero()), cycle);
        // x >= 2^31 converts as x - 2^31 (exact there) with the top bit set afterwards.
        const D::d high = D::ge(x, half);
        const V::i w = D::cvtt(D::sub(x, D::band(high, half)));
        const V::i top = V::andi(D::narrow_mask(high), V::set1i(INT32_MIN));
        const V::i full = D::narrow_mask(D::ge(x, cycle));
        V::store2i(out + 2 * k, V::ori(V::xori(w, top), full));
    }
    return true;
}

// The low words of four 64-bit lane masks.
__attribute__((target("avx2"))) inline __m128i narrow_mask4(__m256d mask) noexcept {
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// phase_targets8 four lanes at a time: the same conversions, sums, products and
// comparisons in four doubles instead of two.
__attribute__((target("avx2"))) bool phase_targets8_avx2(double phase, const float* amount,
                                                         uint32_t* out) noexcept {
    const __m256d p = _mm256_set1_pd(phase);
    const __m256d limit = _mm256_set1_pd(2147483648.0);
    const __m256d abs_mask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    __m256d y[2];
    __m256d inside = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    for (std::size_t k = 0; k < 2; ++k) {
        y[k] = _mm256_add_pd(p, _mm256_cvtps_pd(_mm_loadu_ps(amount + 4 * k)));
        inside = _mm256_and_pd(inside, _mm256_cmp_pd(_mm256_and_pd(y[k], abs_mask), limit, _CMP_LT_OS));
    }
    if (_mm256_movemask_pd(inside) != 0xF)
        return false;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d cycle = _mm256_set1_pd(num::PHASE_CYCLE);
    const __m256d half = _mm256_set1_pd(2147483648.0);
    for (std::size_t k = 0; k < 2; ++k) {
        __m256d t = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(y[k]));
        t = _mm256_sub_pd(t, _mm256_and_pd(_mm256_cmp_pd(t, y[k], _CMP_GT_OS), one));
        const __m256d x = _mm256_mul_pd(_mm256_add_pd(_mm256_sub_pd(y[k], t), _mm256_setzero_pd()), cycle);
        // x >= 2^31 converts as x - 2^31 (exact there) with the top bit set afterwards.
        const __m256d high = _mm256_cmp_pd(x, half, _CMP_GE_OS);
        const __m128i w = _mm256_cvttpd_epi32(_mm256_sub_pd(x, _mm256_and_pd(high, half)));
        const __m128i top = _mm_and_si128(narrow_mask4(high), _mm_set1_epi32(INT32_MIN));
        const __m128i full = narrow_mask4(_mm256_cmp_pd(x, cycle, _CMP_GE_OS));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_or_si128(_mm_xor_si128(w, top), full));
    }
    return true;
}

// The processor check the envelopes' ticks make when the library is loaded: cooking
// takes its AVX2 forms on the same processors.
const bool& WIDE_COOKING = eg_detail::WIDE_TICKS;

// matrix::lfo_shape_value's sine of eight phase words, times amp, in the same float
// operations: the phase as a double is exact, and so is its scaling by 2^-32; the
// conversion to float rounds once, as the plain cast does.
inline void sine_lfo8(const uint32_t* phase, float amp, float* out) noexcept {
    const V::f abs_mask = V::asf(V::set1i(0x7FFFFFFF));
    const D::d two31 = D::set1(2147483648.0);
    const D::d unit = D::set1(1.0 / num::PHASE_CYCLE);
    for (std::size_t l = 0; l < LANES; l += 4) {
        const V::i q = V::xori(V::loadui(phase + l), V::set1i(INT32_MIN));
        const D::d lo = D::mul(D::add(D::from_i32(q), two31), unit);
        const D::d hi = D::mul(D::add(D::from_i32(V::high_halfi(q)), two31), unit);
        const V::f x = V::join_low(D::to_f32(lo), D::to_f32(hi));
        const V::f t = V::sub(x, V::set1(0.5f));
        const V::f b = V::mul(V::mul(V::set1(16.0f), t), V::sub(V::band(t, abs_mask), V::set1(0.5f)));
        const V::f c = V::mul(V::mul(V::set1(0.225f), b), V::sub(V::band(b, abs_mask), V::set1(1.0f)));
        V::storeu(out + l, V::mul(V::add(b, c), V::set1(amp)));
    }
}

inline float clamp_oct4(float v) noexcept {
    return std::min(std::max(v, -4.0f), 4.0f);
}

constexpr uint64_t row_bit(std::size_t row) noexcept {
    return uint64_t{1} << row;
}

// b where the mask is set, a elsewhere.
inline V::f select(V::f mask, V::f a, V::f b) noexcept {
    return V::bor(V::band(mask, b), V::andnot(mask, a));
}

// The ramp of one group of four lanes: the increment toward the target over the run,
// or, when it would be below 1e-9 (or is not a number), the target taken at once and
// an increment of 0. Returns the lanes that keep moving.
inline V::f ramp4(float* cur, const float* target, float* inc_out, V::f n) noexcept {
    const V::f abs_mask = V::asf(V::set1i(0x7FFFFFFF));
    const V::f t = V::loadu(target);
    const V::f c = V::loadu(cur);
    const V::f d = V::sub(t, c);
    if (!V::any(V::neq(d, V::zero()))) {
        // No difference anywhere: 0 / n snaps every lane, without the division.
        V::storeu(cur, t);
        V::storeu(inc_out, V::zero());
        return V::zero();
    }
    const V::f inc = V::div(d, n);
    const V::f snap = V::nge(V::band(inc, abs_mask), V::set1(FLOAT_SNAP));
    V::storeu(cur, select(snap, c, t));
    V::storeu(inc_out, V::andnot(snap, inc));
    return V::andnot(snap, V::asf(V::set1i(-1)));
}

// matrix::apply_curve on four lanes, in the same float operations.
inline V::f curve4(uint8_t polarity, uint8_t shape, V::f x) noexcept {
    const V::f abs_mask = V::asf(V::set1i(0x7FFFFFFF));
    V::f y = x;
    switch (static_cast<matrix::Polarity>(polarity)) {
    case matrix::Polarity::Bipolar:
        y = V::sub(V::mul(V::set1(2.0f), x), V::set1(1.0f));
        break;
    case matrix::Polarity::Abs:
        y = V::band(x, abs_mask);
        break;
    case matrix::Polarity::Unipolar:
        y = V::mul(V::add(x, V::set1(1.0f)), V::set1(0.5f));
        break;
    case matrix::Polarity::Plain:
        break;
    }
    switch (static_cast<matrix::Shape>(shape)) {
    case matrix::Shape::Exp:
        return V::mul(y, V::band(y, abs_mask));
    case matrix::Shape::Log: {
        const V::f zero = V::zero();
        const V::f sign =
            V::bor(V::band(V::gt(y, zero), V::set1(1.0f)), V::band(V::lt(y, zero), V::set1(-1.0f)));
        return V::mul(sign, V::sqrt(V::band(y, abs_mask)));
    }
    case matrix::Shape::Lin:
    default:
        return y;
    }
}

// matrix::scale_factor on four lanes.
inline V::f scale4(uint8_t mode, uint8_t shape, V::f s) noexcept {
    V::f f = s;
    switch (mode) {
    case 1:
        f = V::mul(V::add(s, V::set1(1.0f)), V::set1(0.5f));
        break;
    case 2:
        f = V::band(s, V::asf(V::set1i(0x7FFFFFFF)));
        break;
    case 3:
        f = V::sub(V::mul(V::set1(2.0f), s), V::set1(1.0f));
        break;
    default:
        break;
    }
    // f < 0 ? 0 : (f > 1 ? 1 : f), a not-a-number passing through.
    f = V::max(V::zero(), V::min(V::set1(1.0f), f));
    if (static_cast<matrix::Shape>(shape) == matrix::Shape::Exp)
        return V::mul(f, f);
    if (static_cast<matrix::Shape>(shape) == matrix::Shape::Log)
        return V::sqrt(f);
    return f;
}

using matrix::CookPlan;

// What a quiet voice's cooking reads of its records: its LFO 2 and note, its level
// ramps and its flags.
inline void prefetch_voice(const Stack& s, const matrix::VoiceMatrix& m) noexcept {
    prefetch_bytes(&s.env_gain, sizeof(s.env_gain));
    prefetch_bytes(&s.amp_offset, sizeof(s.amp_offset));
    prefetch_bytes(s.lfo2_phase, sizeof(s.lfo2_phase));
    prefetch_bytes(&m.ramps.prev_env, sizeof(m.ramps.prev_env));
    prefetch_bytes(&m.ramps.amp, sizeof(m.ramps.amp));
    prefetch_bytes(&m, 64);
}

// What the voices' sources read beyond their own records.
struct SharedSources {
    float lfo1 = 0.0f;
    float wheel = 0.0f;
    float aftertouch = 0.0f;
    float peg_depth = 0.0f;
};

bool routes_eg_rate(const std::array<matrix::CompiledSlot, MATRIX_SLOTS>& slots) noexcept {
    bool any = false;
    for (const matrix::CompiledSlot& s : slots) {
        if (s.routes() && s.dest >= dst::GLOBAL_EG_RATE && s.dest <= dst::MOD_ENV_RATE)
            any = true;
    }
    return any;
}

void find_rows_and_sources(CookPlan& run) noexcept {
    const matrix::RouteList& routes = run.routes;
    run.rows_written = 0;
    run.sources_read = 0;
    run.cascade_written = 0;
    for (std::size_t ri = 0; ri < routes.count; ++ri) {
        const matrix::Route& r = routes.routes[ri];
        run.rows_written |= row_bit(r.dest_index);
        run.sources_read |= 1u << r.source_index;
        if (r.has_scale)
            run.sources_read |= 1u << r.scale_index;
    }
    if (run.stack_pitch) {
        for (unsigned i = 0; i < OPS; ++i)
            run.rows_written |= row_bit(dst::op_pitch(i + 1) - 1u);
    }
    run.lfo2_read = (run.sources_read & (1u << (src::LFO2 - 1))) != 0;
    for (std::size_t r = 0; r < matrix::CASCADE_DESTS; ++r) {
        if (run.rows_written & row_bit(matrix::cascade_dest_row(r)))
            run.cascade_written = static_cast<uint8_t>(run.cascade_written | (1u << r));
    }
}

void find_shared_amounts(CookPlan& run) noexcept {
    const matrix::RouteList& routes = run.routes;
    for (std::size_t ri = 0; ri < routes.count; ++ri) {
        const matrix::Route& r = routes.routes[ri];
        run.same_amount[ri] = static_cast<uint8_t>(ri);
        for (std::size_t e = 0; e < ri; ++e) {
            const matrix::Route& q = routes.routes[e];
            const bool same =
                std::bit_cast<uint32_t>(q.depth) == std::bit_cast<uint32_t>(r.depth) &&
                q.source_index == r.source_index && q.curve_polarity == r.curve_polarity &&
                q.curve_shape == r.curve_shape && q.has_scale == r.has_scale &&
                (!r.has_scale || (q.scale_index == r.scale_index && q.scale_mode == r.scale_mode &&
                                  q.scale_shape == r.scale_shape));
            if (same) {
                run.same_amount[ri] = static_cast<uint8_t>(e);
                break;
            }
        }
    }
}

// 0 names no generation.
inline void next_generation(uint32_t& gen) noexcept {
    gen = gen == UINT32_MAX ? 1 : gen + 1;
}

// No padding between a slot's fields: comparing the bytes compares the fields (the
// depth by its bits).
static_assert(sizeof(matrix::CompiledSlot) == sizeof(float) + 8);

// Brings the plan up to this run. Each part is made again only when what it is made
// from differs bitwise from what it was last made from, which gives what making it
// afresh would.
void refresh_plan(CookPlan& run, const std::array<matrix::CompiledSlot, MATRIX_SLOTS>& slots,
                  const DestsInUse& used, const std::array<uint8_t, OPS>& pitch_links,
                  const EngineParams& snapshot, float tempo, std::size_t n_os, float run_s) noexcept {
    const bool fresh = !run.valid;
    run.valid = true;
    if (fresh || std::memcmp(run.seen_slots.data(), slots.data(), sizeof(slots)) != 0 ||
        run.stack_pitch != used.stack_pitch || run.seen_links != pitch_links) {
        run.seen_slots = slots;
        run.seen_links = pitch_links;
        run.stack_pitch = used.stack_pitch;
        run.eg_rate_route = routes_eg_rate(slots);
        run.routes = matrix::RouteList::from_slots(slots.data(), slots.size());
        find_rows_and_sources(run);
        find_shared_amounts(run);
        next_generation(run.routes_gen);
        next_generation(run.phases_gen);
    }
    uint32_t phase_differ = 0;
    for (std::size_t i = 0; i < OPS; ++i) {
        const uint32_t bits = std::bit_cast<uint32_t>(snapshot.ops[i].phase);
        phase_differ |= bits ^ run.seen_phases[i];
        run.seen_phases[i] = bits;
    }
    if (fresh || phase_differ != 0)
        next_generation(run.phases_gen);

    const uint32_t s_bits = std::bit_cast<uint32_t>(run_s);
    const bool run_moved = fresh || s_bits != run.seen_run_s;
    if (run_moved) {
        run.seen_run_s = s_bits;
        run.run_s = run_s;
        run.phase_k = 1.0 - std::exp(-static_cast<double>(run_s) / 0.02);
    }
    if (fresh || n_os != run.seen_n) {
        run.seen_n = n_os;
        run.n_i = static_cast<int32_t>(n_os == 0 ? 1 : n_os);
        run.n_f = static_cast<float>(n_os == 0 ? 1 : n_os);
    }
    const Lfo2Params& p = snapshot.lfo2;
    const uint32_t rate_bits = std::bit_cast<uint32_t>(p.rate);
    const uint32_t tempo_bits = std::bit_cast<uint32_t>(tempo);
    if (run_moved || p.sync != run.seen_sync || p.division != run.seen_division ||
        rate_bits != run.seen_lfo2_rate || tempo_bits != run.seen_tempo) {
        run.seen_sync = p.sync;
        run.seen_division = p.division;
        run.seen_lfo2_rate = rate_bits;
        run.seen_tempo = tempo_bits;
        run.lfo2_base_hz =
            p.sync ? orvane_dsp::division_hz(std::min<uint64_t>(p.division, 17), tempo) : p.rate;
        run.lfo2_base_inc = static_cast<uint32_t>(num::trunc_u64(
            static_cast<double>(run.lfo2_base_hz) * static_cast<double>(run_s) * num::PHASE_CYCLE));
    }
}

// The LFO 2 amplitude of its delay and fade-in, `elapsed_s` after the note began.
float lfo2_amplitude(const Lfo2Params& p, float elapsed_s) noexcept {
    const float t_ms = elapsed_s * 1000.0f;
    if (t_ms < p.delay)
        return 0.0f;
    if (p.fade <= 0.0f || t_ms >= p.delay + p.fade)
        return 1.0f;
    return (t_ms - p.delay) / p.fade;
}

// Moves the voice's LFO 2 on by the run (drawing a new held value at each S&H cycle)
// and, when a route reads it, writes its value into `out`.
void advance_lfo2(Stack& s, const Lfo2Params& p, const CookPlan& run, float (&out)[LANES]) noexcept {
    uint32_t inc = run.lfo2_base_inc;
    if (s.lfo2_env[1] != 1.0f) {
        const float f = std::min(std::max(run.lfo2_base_hz * s.lfo2_env[1], 0.001f), 400.0f);
        inc = static_cast<uint32_t>(
            num::trunc_u64(static_cast<double>(f) * static_cast<double>(run.run_s) * num::PHASE_CYCLE));
    }
    if (std::isfinite(s.lfo2_env[0]))
        s.lfo2_env[0] += run.run_s;
    if (p.shape == 5) {
        for (std::size_t l = 0; l < LANES; ++l) {
            const uint32_t before = s.lfo2_phase[l];
            s.lfo2_phase[l] = before + inc;
            if (s.lfo2_phase[l] < before) {
                s.lane_rng[l] = rng_step(s.lane_rng[l]);
                s.lfo2_value[l] = static_cast<float>(rng_draw(s.lane_rng[l]) * RNG_UNIT * 2.0 - 1.0);
            }
        }
    } else {
        for (uint32_t& x : s.lfo2_phase)
            x += inc;
    }
    if (!run.lfo2_read)
        return;
    const float amp = lfo2_amplitude(p, s.lfo2_env[0]);
    if (p.shape == 0) {
        sine_lfo8(s.lfo2_phase, amp, out);
    } else {
        for (std::size_t l = 0; l < LANES; ++l) {
            out[l] =
                matrix::lfo_shape_value(p.shape, num::phase_to_cycles(s.lfo2_phase[l]), s.lfo2_value[l]) *
                amp;
        }
    }
}

// The Pitch EG source: the envelope's value in units of its depth.
inline float pitch_eg_source(const Stack& s, float depth) noexcept {
    return std::fabs(depth) <= 1e-6f ? 0.0f : s.peg[0].value / depth;
}

// Some source the routes read differs bitwise from what the last sum read. The
// sources of the note itself (velocity, key, voice index, spread and random) hold
// from its start but for a legato key and velocity and the smoothed Stack Spread.
bool sources_moved(const matrix::VoiceMatrix& m, const Stack& s, const CookPlan& run,
                   const SharedSources& shared, const float (&lfo2)[LANES]) noexcept {
    const uint32_t read = run.sources_read;
    auto reads = [read](unsigned id) { return (read & (1u << (id - 1))) != 0; };
    auto differ = [](float value, uint32_t seen) { return std::bit_cast<uint32_t>(value) ^ seen; };
    const matrix::SeenSources& seen = m.seen;
    uint32_t d = 0;
    if (reads(src::LFO1))
        d |= differ(shared.lfo1, seen.lfo1);
    if (reads(src::PITCH_EG))
        d |= differ(pitch_eg_source(s, shared.peg_depth), seen.pitch_eg);
    if (reads(src::MOD_ENV))
        d |= differ(s.mod_env.value, seen.mod_env);
    if (reads(src::MOD_WHEEL))
        d |= differ(shared.wheel, seen.wheel);
    if (reads(src::AFTERTOUCH))
        d |= differ(shared.aftertouch, seen.aftertouch);
    if (reads(src::VELOCITY))
        d |= differ(static_cast<float>(s.velocity) / 127.0f, seen.velocity);
    if (reads(src::KEY))
        d |= differ(static_cast<float>(s.key) / 127.0f, seen.key);
    if (reads(src::VOICE_SPREAD))
        d |= differ(m.stack_spread, seen.stack_spread);
    if (reads(src::LFO2)) {
        V::i lanes = V::zeroi();
        for (std::size_t l = 0; l < LANES; l += 4)
            lanes = V::ori(
                lanes, V::xori(V::asi(V::loadu(&lfo2[l])), V::asi(V::loadu(&m.sources[src::LFO2 - 1][l]))));
        if (V::nonzero(lanes))
            return true;
    }
    return d != 0;
}

// The sources the routes read, each on all eight lanes, into the voice's source rows,
// and what sources_moved compares them by.
void fill_sources(matrix::VoiceMatrix& m, const Stack& s, const CookPlan& run, const SharedSources& shared,
                  const float (&lfo2)[LANES]) noexcept {
    float(&source)[matrix::SOURCE_COUNT][LANES] = m.sources;
    const uint32_t read = run.sources_read;
    auto fill = [&](unsigned id, float value) {
        if (read & (1u << (id - 1)))
            for (float& x : source[id - 1])
                x = value;
    };
    const float peg = pitch_eg_source(s, shared.peg_depth);
    const float vel = static_cast<float>(s.velocity) / 127.0f;
    const float key = static_cast<float>(s.key) / 127.0f;
    fill(src::LFO1, shared.lfo1);
    if (read & (1u << (src::LFO2 - 1)))
        for (std::size_t l = 0; l < LANES; ++l)
            source[src::LFO2 - 1][l] = lfo2[l];
    fill(src::PITCH_EG, peg);
    fill(src::MOD_ENV, s.mod_env.value);
    fill(src::MOD_WHEEL, shared.wheel);
    fill(src::AFTERTOUCH, shared.aftertouch);
    fill(src::VELOCITY, vel);
    fill(src::KEY, key);
    if (read & (1u << (src::VOICE_IDX - 1)))
        for (std::size_t l = 0; l < LANES; ++l)
            source[src::VOICE_IDX - 1][l] = l < s.density ? static_cast<float>(l) / 7.0f : 0.0f;
    if (read & (1u << (src::VOICE_SPREAD - 1)))
        for (std::size_t l = 0; l < LANES; ++l)
            source[src::VOICE_SPREAD - 1][l] = s.lane_pos[l] * s.spread * (1.0f + m.stack_spread);
    if (read & (1u << (src::VOICE_RAND - 1)))
        for (std::size_t l = 0; l < LANES; ++l)
            source[src::VOICE_RAND - 1][l] = s.lane_rand[l];
    matrix::SeenSources& seen = m.seen;
    seen.lfo1 = std::bit_cast<uint32_t>(shared.lfo1);
    seen.pitch_eg = std::bit_cast<uint32_t>(peg);
    seen.mod_env = std::bit_cast<uint32_t>(s.mod_env.value);
    seen.wheel = std::bit_cast<uint32_t>(shared.wheel);
    seen.aftertouch = std::bit_cast<uint32_t>(shared.aftertouch);
    seen.velocity = std::bit_cast<uint32_t>(vel);
    seen.key = std::bit_cast<uint32_t>(key);
    seen.stack_spread = std::bit_cast<uint32_t>(m.stack_spread);
}

// The routes' amounts summed into the accumulator from the voice's source rows, the
// rows the last sum wrote cleared first.
void accumulate_routes(matrix::VoiceMatrix& m, const CookPlan& run) noexcept {
    const float(&source)[matrix::SOURCE_COUNT][LANES] = m.sources;
    Accumulator& acc = m.acc;
    for (uint64_t rows = m.acc_rows; rows != 0; rows &= rows - 1)
        acc[std::countr_zero(rows)].fill(0.0f);
    m.acc_rows = run.rows_written;
    const matrix::RouteList& routes = run.routes;
    V::f amounts[MATRIX_SLOTS][LANES / 4];
    for (std::size_t ri = 0; ri < routes.count; ++ri) {
        const matrix::Route& r = routes.routes[ri];
        float* row = acc[r.dest_index].data();
        const bool fresh = run.same_amount[ri] == ri;
        for (std::size_t l = 0; l < LANES; l += 4) {
            V::f& amount = amounts[ri][l / 4];
            if (fresh) {
                const V::f depth = r.has_scale
                                       ? V::mul(V::set1(r.depth), scale4(r.scale_mode, r.scale_shape,
                                                                         V::loadu(&source[r.scale_index][l])))
                                       : V::set1(r.depth * 1.0f);
                amount = V::mul(
                    depth, curve4(r.curve_polarity, r.curve_shape, V::loadu(&source[r.source_index][l])));
            } else {
                amount = amounts[run.same_amount[ri]][l / 4];
            }
            V::storeu(row + l, V::add(V::loadu(row + l), amount));
        }
    }
}

// Each operator's stack pitch moves the pitch of the operators linked to it.
void add_stack_pitch(Accumulator& acc, const std::array<uint8_t, OPS>& pitch_links) noexcept {
    for (unsigned k = 0; k < OPS; ++k) {
        const auto& amount = acc[dst::OP1_STACK_PITCH - 1 + k];
        for (unsigned i = 0; i < OPS; ++i) {
            if (!((pitch_links[k] >> i) & 1u))
                continue;
            auto& target = acc[dst::op_pitch(i + 1) - 1];
            for (std::size_t l = 0; l < LANES; ++l)
                target[l] += amount[l];
        }
    }
}

// Envelope rate amounts scale a note's envelopes once, as it starts.
void scale_envelope_rates(Stack& s, const Accumulator& acc) noexcept {
    const auto& global = acc[dst::GLOBAL_EG_RATE - 1];
    for (std::size_t i = 0; i < OPS; ++i) {
        const auto& own = acc[dst::OP1_EG_RATE - 1 + i];
        for (std::size_t l = 0; l < LANES; ++l) {
            const float factor = std::exp2(clamp_oct4(global[l] + own[l]));
            EgRow& eg = s.eg[l];
            for (auto& r : eg.lin_rate)
                r[i] *= factor;
            for (auto& r : eg.log_rate)
                r[i] *= factor;
        }
    }
    const auto& peg_rate = acc[dst::PITCH_EG_RATE - 1];
    for (std::size_t l = 0; l < LANES; ++l) {
        const float factor = std::exp2(clamp_oct4(peg_rate[l] + global[l]));
        for (float& r : s.peg[l].rates)
            r *= factor;
    }
    const float fm = std::exp2(clamp_oct4(acc[dst::MOD_ENV_RATE - 1][0] + global[0]));
    ModEnvState& me = s.mod_env;
    me.delay /= fm;
    me.hold /= fm;
    me.timer /= fm;
    if (me.exponential) {
        me.attack = std::max(me.attack / fm, 1e-6f);
        me.decay = std::max(me.decay / fm, 1e-6f);
        me.release = std::max(me.release / fm, 1e-6f);
    } else {
        me.attack *= fm;
        me.decay *= fm;
        me.release *= fm;
    }
}

// The operators' phase offsets to reach this run: each smoothed phase moves toward
// the patch's the shorter way round the cycle, plus its phase amounts. Returns the
// operators whose target is the kept offset of a phase that has not moved since the
// last run, where the last run also found it kept and reached on every lane: their
// offsets are there already and their increments 0 (their targets are not written).
uint8_t find_phase_targets(matrix::VoiceMatrix& m, const EngineParams& snapshot, const CookPlan& run,
                           bool note_start, uint32_t (&phase_target)[OPS][LANES]) noexcept {
    uint8_t phase_steady = 0;
    for (std::size_t i = 0; i < OPS; ++i) {
        const double target = snapshot.ops[i].phase;
        double cur = m.op_phase[i];
        if (note_start || cur == target) {
            cur = target;  // at the target d is 0, which takes the target as well
        } else {
            const double d = wrap01(target - cur + 0.5) - 0.5;
            cur = std::fabs(d) >= 1e-5 ? wrap01(cur + d * run.phase_k) : target;
        }
        m.op_phase[i] = static_cast<float>(cur);
        const auto& amount = m.acc[dst::OP1_PHASE - 1 + i];
        if (!(run.rows_written & row_bit(dst::OP1_PHASE - 1 + i))) {
            // Every amount is 0, and x + 0 wraps as x does (-0 included). The phase
            // rarely moves: the offset of the last phase seen is kept.
            const uint32_t bits = std::bit_cast<uint32_t>(m.op_phase[i]);
            if (bits != m.phase_memo_in[i]) {
                m.phase_memo_in[i] = bits;
                m.phase_memo_out[i] =
                    num::trunc_u32(wrap01(static_cast<double>(m.op_phase[i])) * num::PHASE_CYCLE);
            } else if (!note_start && (m.phases_settled >> i) & 1u) {
                phase_steady = static_cast<uint8_t>(phase_steady | (1u << i));
                continue;
            }
            const uint32_t t = m.phase_memo_out[i];
            for (uint32_t& x : phase_target[i])
                x = t;
            continue;
        }
        const double phase = static_cast<double>(m.op_phase[i]);
        if (!(WIDE_COOKING ? phase_targets8_avx2(phase, amount.data(), phase_target[i])
                           : phase_targets8(phase, amount.data(), phase_target[i]))) {
            for (std::size_t l = 0; l < LANES; ++l) {
                phase_target[i][l] =
                    num::trunc_u32(wrap01(static_cast<double>(m.op_phase[i]) + amount[l]) * num::PHASE_CYCLE);
            }
        }
    }
    return phase_steady;
}

// W lanes of one operator's level offsets and ramps. A lane at or above the density
// takes its target at once: it is heard nowhere (its pans are 0, and a finite output
// times +0 adds at most a -0 to the stereo sums, which the output takes as +0: see
// weighed in tick_kernel.inl), and a packed stack's pack never renders it, so a ramp
// there would be recomputed every run and never arrive.
template <std::size_t W>
inline void ramp_level_row(float* offset, float* prev, float* inc_out, const float* env_row,
                           const float* amount, const uint32_t* heard, const V::f& n_v, V::f& level_moves,
                           V::i& signed_zeros, V::i& unheard_zeros) noexcept {
    const V::f zero = V::zero();
    const V::f abs_mask = V::asf(V::set1i(0x7FFFFFFF));
    const V::i minus_zero = V::set1i(std::numeric_limits<int32_t>::min());
#pragma GCC unroll 2
    for (std::size_t l = 0; l < W; l += 4) {
        const V::f env = V::load(env_row + l);
        V::f off = V::add(V::loadu(offset + l), V::sub(V::loadu(prev + l), env));
        V::storeu(prev + l, env);
        // min(max(g, 0), cap) as std::min / std::max order their operands. 1 + an
        // amount of +0 is 1: a row no route writes (amount null) need not be read.
        const V::f g = amount ? V::mul(env, V::add(V::set1(1.0f), V::loadu(amount + l))) : env;
        const V::f target = V::sub(V::min(V::set1(MAX_LEVEL_GAIN), V::max(zero, g)), env);
        // ramp4 without its shortcut (no lane differing gives +-0 increments, which snap
        // to what the shortcut stores), every unheard lane snapping.
        const V::f on = V::asf(V::loadui(heard + l));
        const V::f inc = V::div(V::sub(target, off), n_v);
        const V::f snap_all =
            V::bor(V::nge(V::band(inc, abs_mask), V::set1(FLOAT_SNAP)), V::andnot(on, V::asf(V::set1i(-1))));
        off = select(snap_all, off, target);
        level_moves = V::bor(level_moves, V::andnot(snap_all, V::asf(V::set1i(-1))));
        const V::i at_minus_zero = V::eqi(V::asi(off), minus_zero);
        signed_zeros = V::ori(signed_zeros, at_minus_zero);
        unheard_zeros = V::ori(unheard_zeros, V::andnoti(V::asi(on), at_minus_zero));
        V::storeu(offset + l, off);
        V::storeu(inc_out + l, V::andnot(snap_all, inc));
    }
}

// What a pass over the level rows found: some lane moves, some offset is -0, some
// unheard lane's offset is -0.
enum : unsigned { ROWS_MOVE = 1, ROWS_SIGNED_ZERO = 2, ROWS_UNHEARD_ZERO = 4 };

// ramp_level_row over the six operators' rows (`amounts`: each operator's row, or null
// for none; `heard`: the lanes below the density).
template <std::size_t W>
inline unsigned level_rows_sse2(float (*offset)[LANES], float (*prev)[LANES], float (*inc_out)[LANES],
                                const float (*env)[LANES], const Accumulator& acc, uint64_t rows_written,
                                const uint32_t* heard, float n) noexcept {
    const V::f n_v = V::set1(n);
    V::f level_moves = V::zero();
    V::i signed_zeros = V::set1i(0);
    V::i unheard_zeros = V::set1i(0);
#pragma GCC unroll 6
    for (std::size_t i = 0; i < OPS; ++i) {
        const std::size_t row = dst::op_level(static_cast<unsigned>(i + 1)) - 1u;
        const float* amount = (rows_written & row_bit(row)) ? acc[row].data() : nullptr;
        ramp_level_row<W>(offset[i], prev[i], inc_out[i], env[i], amount, heard, n_v, level_moves,
                          signed_zeros, unheard_zeros);
    }
    return (V::any(level_moves) ? ROWS_MOVE : 0u) | (V::any(V::asf(signed_zeros)) ? ROWS_SIGNED_ZERO : 0u) |
           (V::nonzero(unheard_zeros) ? ROWS_UNHEARD_ZERO : 0u);
}

// The same over all eight lanes of each row in one vector.
__attribute__((target("avx2"))) unsigned level_rows8_avx2(float (*offset)[LANES], float (*prev)[LANES],
                                                          float (*inc_out)[LANES], const float (*env)[LANES],
                                                          const Accumulator& acc, uint64_t rows_written,
                                                          const uint32_t* heard, float n) noexcept {
    const __m256 n_v = _mm256_set1_ps(n);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 ones = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256i minus_zero = _mm256_set1_epi32(std::numeric_limits<int32_t>::min());
    const __m256 on = _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(heard)));
    __m256 level_moves = zero;
    __m256i signed_zeros = _mm256_setzero_si256();
    __m256i unheard_zeros = _mm256_setzero_si256();
    for (std::size_t i = 0; i < OPS; ++i) {
        const __m256 e = _mm256_load_ps(env[i]);
        __m256 off = _mm256_add_ps(_mm256_loadu_ps(offset[i]), _mm256_sub_ps(_mm256_loadu_ps(prev[i]), e));
        _mm256_storeu_ps(prev[i], e);
        const std::size_t row = dst::op_level(static_cast<unsigned>(i + 1)) - 1u;
        const __m256 g =
            (rows_written & row_bit(row))
                ? _mm256_mul_ps(e, _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_loadu_ps(acc[row].data())))
                : e;
        const __m256 target =
            _mm256_sub_ps(_mm256_min_ps(_mm256_set1_ps(MAX_LEVEL_GAIN), _mm256_max_ps(zero, g)), e);
        const __m256 inc = _mm256_div_ps(_mm256_sub_ps(target, off), n_v);
        // V::nge's predicate, as ramp_level_row asks it.
        const __m256 snap_all =
            _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(inc, abs_mask), _mm256_set1_ps(FLOAT_SNAP), _CMP_NGE_US),
                         _mm256_andnot_ps(on, ones));
        off = _mm256_blendv_ps(off, target, snap_all);
        level_moves = _mm256_or_ps(level_moves, _mm256_andnot_ps(snap_all, ones));
        const __m256i at_minus_zero = _mm256_cmpeq_epi32(_mm256_castps_si256(off), minus_zero);
        signed_zeros = _mm256_or_si256(signed_zeros, at_minus_zero);
        unheard_zeros =
            _mm256_or_si256(unheard_zeros, _mm256_andnot_si256(_mm256_castps_si256(on), at_minus_zero));
        _mm256_storeu_ps(offset[i], off);
        _mm256_storeu_ps(inc_out[i], _mm256_andnot_ps(snap_all, inc));
    }
    return (_mm256_movemask_ps(level_moves) != 0 ? ROWS_MOVE : 0u) |
           (_mm256_testz_si256(signed_zeros, signed_zeros) ? 0u : ROWS_SIGNED_ZERO) |
           (_mm256_testz_si256(unheard_zeros, unheard_zeros) ? 0u : ROWS_UNHEARD_ZERO);
}

// Lane 0 of four operators' rows, from operator `first` on; `count` below 4 leaves
// the last lanes +0.
inline V::f lane0_of(const float (*rows)[LANES], std::size_t first, std::size_t count) noexcept {
    return count == 4
               ? _mm_setr_ps(rows[first][0], rows[first + 1][0], rows[first + 2][0], rows[first + 3][0])
               : _mm_setr_ps(rows[first][0], rows[first + 1][0], 0.0f, 0.0f);
}

inline void store_lane0(float (*rows)[LANES], std::size_t first, std::size_t count, V::f v) noexcept {
    _mm_store_ss(&rows[first][0], v);
    _mm_store_ss(&rows[first + 1][0], _mm_shuffle_ps(v, v, 1));
    if (count == 4) {
        _mm_store_ss(&rows[first + 2][0], _mm_shuffle_ps(v, v, 2));
        _mm_store_ss(&rows[first + 3][0], _mm_shuffle_ps(v, v, 3));
    }
}

// matrix::lane0_level_ramps four operators at a time, in SSE2.
bool lane0_levels_sse2(const float (*env_rows)[LANES], float (*offset)[LANES], float (*prev)[LANES],
                       float (*inc_out)[LANES], const float* amounts, float n, bool& settled) noexcept {
    const V::f abs_mask = V::asf(V::set1i(0x7FFFFFFF));
    const V::i minus_zero = V::set1i(std::numeric_limits<int32_t>::min());
    const V::f n_v = V::set1(n);
    V::f level_moves = V::zero();
    V::f signed_zeros = V::zero();
    for (std::size_t first = 0; first < OPS; first += 4) {
        const std::size_t count = first == 0 ? 4 : 2;
        const V::f env = lane0_of(env_rows, first, count);
        V::f off = V::add(lane0_of(offset, first, count), V::sub(lane0_of(prev, first, count), env));
        store_lane0(prev, first, count, env);
        // A row no route writes holds +0, and env x (1 + +0) is env.
        const V::f g = amounts ? V::mul(env, V::add(V::set1(1.0f), V::loadu(amounts + first))) : env;
        const V::f target = V::sub(V::min(V::set1(MAX_LEVEL_GAIN), V::max(V::zero(), g)), env);
        const V::f inc = V::div(V::sub(target, off), n_v);
        const V::f snap = V::nge(V::band(inc, abs_mask), V::set1(FLOAT_SNAP));
        off = select(snap, off, target);
        const V::f valid = count == 4 ? V::asf(V::set1i(-1)) : V::asf(_mm_setr_epi32(-1, -1, 0, 0));
        level_moves = V::bor(level_moves, V::band(valid, V::andnot(snap, V::asf(V::set1i(-1)))));
        signed_zeros = V::bor(signed_zeros, V::band(valid, V::asf(V::eqi(V::asi(off), minus_zero))));
        store_lane0(offset, first, count, off);
        store_lane0(inc_out, first, count, V::andnot(snap, inc));
    }
    const bool moves = V::any(level_moves);
    settled = !moves && !V::any(signed_zeros);
    return moves;
}

// Lane 0 of the six operators' rows in one vector, its last two lanes +0.
__attribute__((target("avx2"))) inline __m256 lane0_rows_avx2(const float (*rows)[LANES]) noexcept {
    __m128 lo = _mm_load_ss(&rows[0][0]);
    lo = _mm_insert_ps(lo, _mm_load_ss(&rows[1][0]), 0x10);
    lo = _mm_insert_ps(lo, _mm_load_ss(&rows[2][0]), 0x20);
    lo = _mm_insert_ps(lo, _mm_load_ss(&rows[3][0]), 0x30);
    const __m128 hi = _mm_insert_ps(_mm_load_ss(&rows[4][0]), _mm_load_ss(&rows[5][0]), 0x10);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
}

template <int K>
__attribute__((target("avx2"))) inline void put_lane_avx2(float* p, __m128 v) noexcept {
    const int bits = _mm_extract_ps(v, K);
    std::memcpy(p, &bits, sizeof bits);
}

__attribute__((target("avx2"))) inline void put_lane0_rows_avx2(float (*rows)[LANES], __m256 v) noexcept {
    const __m128 lo = _mm256_castps256_ps128(v);
    const __m128 hi = _mm256_extractf128_ps(v, 1);
    _mm_store_ss(&rows[0][0], lo);
    put_lane_avx2<1>(&rows[1][0], lo);
    put_lane_avx2<2>(&rows[2][0], lo);
    put_lane_avx2<3>(&rows[3][0], lo);
    _mm_store_ss(&rows[4][0], hi);
    put_lane_avx2<1>(&rows[5][0], hi);
}

// The same with the six operators in one vector. Its last two lanes hold +0
// throughout (a target of +0 - +0, an increment of +0 / n that snaps, an offset of
// +0), so they neither move nor sit at -0 and need no mask.
__attribute__((target("avx2"))) bool lane0_levels_avx2(const float (*env_rows)[LANES], float (*offset)[LANES],
                                                       float (*prev)[LANES], float (*inc_out)[LANES],
                                                       const float* amounts, float n,
                                                       bool& settled) noexcept {
    const __m256 env = lane0_rows_avx2(env_rows);
    __m256 off = _mm256_add_ps(lane0_rows_avx2(offset), _mm256_sub_ps(lane0_rows_avx2(prev), env));
    put_lane0_rows_avx2(prev, env);
    const __m256 g =
        amounts ? _mm256_mul_ps(env, _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_loadu_ps(amounts))) : env;
    const __m256 target = _mm256_sub_ps(
        _mm256_min_ps(_mm256_set1_ps(MAX_LEVEL_GAIN), _mm256_max_ps(_mm256_setzero_ps(), g)), env);
    const __m256 inc = _mm256_div_ps(_mm256_sub_ps(target, off), _mm256_set1_ps(n));
    // V::nge's predicate: not greater or equal, true on not-a-number, signalling as it does.
    const __m256 snap = _mm256_cmp_ps(_mm256_and_ps(inc, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                                      _mm256_set1_ps(FLOAT_SNAP), _CMP_NGE_US);
    off = _mm256_blendv_ps(off, target, snap);
    put_lane0_rows_avx2(offset, off);
    put_lane0_rows_avx2(inc_out, _mm256_andnot_ps(snap, inc));
    const bool moves = _mm256_movemask_ps(snap) != 0xFF;
    const __m256i minus_zero = _mm256_set1_epi32(std::numeric_limits<int32_t>::min());
    settled = !moves && _mm256_testz_si256(_mm256_cmpeq_epi32(_mm256_castps_si256(off), minus_zero),
                                           _mm256_cmpeq_epi32(_mm256_castps_si256(off), minus_zero));
    return moves;
}

// ramp_levels of a stack of density 1 whose unheard lanes are where the last run
// left them: at their targets, with no increment and none at -0. Their envelopes are
// never ticked and their amounts have not moved, so this run would find the same
// targets and the offsets there already: only lane 0 is worked out.
bool ramp_levels_lane0(Stack& s, matrix::VoiceMatrix& m, const CookPlan& run) noexcept {
    matrix::VoiceRamps& rp = m.ramps;
    uint64_t level_rows = 0;
    for (std::size_t i = 0; i < OPS; ++i)
        level_rows |= row_bit(dst::op_level(static_cast<unsigned>(i + 1)) - 1u);
    float a[8];
    const float* amounts = nullptr;
    if (run.rows_written & level_rows) {
        for (std::size_t i = 0; i < OPS; ++i) {
            const std::size_t row = dst::op_level(static_cast<unsigned>(i + 1)) - 1u;
            a[i] = (run.rows_written & row_bit(row)) ? m.acc[row][0] : 0.0f;
        }
        a[6] = a[7] = 0.0f;
        amounts = a;
    }
    return WIDE_COOKING ? lane0_levels_avx2(s.env_gain.op, s.amp_offset.op, rp.prev_env, rp.amp, amounts,
                                            run.n_f, m.levels_settled)
                        : lane0_levels_sse2(s.env_gain.op, s.amp_offset.op, rp.prev_env, rp.amp, amounts,
                                            run.n_f, m.levels_settled);
}

template <std::size_t W>
bool ramp_levels_w(Stack& s, matrix::VoiceMatrix& m, const CookPlan& run, bool kept,
                   bool amounts_kept) noexcept {
    matrix::VoiceRamps& rp = m.ramps;
    if (kept && amounts_kept && m.levels_settled) {
        // The last run left the offsets at their targets with ramps of +0: with the
        // envelopes where it saw them this run finds the same targets, the offsets
        // there already (the ticks since added +0 at most, which changes no value but
        // -0, and the last run left none at -0).
        V::i same = V::set1i(-1);
#pragma GCC unroll 6
        for (std::size_t i = 0; i < OPS; ++i) {
#pragma GCC unroll 2
            for (std::size_t l = 0; l < W; l += 4) {
                same = V::andi(same, V::eqi(V::asi(V::load(&s.env_gain.op[i][l])),
                                            V::asi(V::loadu(&rp.prev_env[i][l]))));
            }
        }
        if (V::all_set(same))
            return false;
    }
    const std::size_t heard = s.lanes_heard();
    // Amounts as the last run left them imply a voice kept since then.
    if (W == 4 && heard == 1 && amounts_kept && m.unheard_levels_kept)
        return ramp_levels_lane0(s, m, run);
    const unsigned found = W == LANES && WIDE_COOKING
                               ? level_rows8_avx2(s.amp_offset.op, rp.prev_env, rp.amp, s.env_gain.op, m.acc,
                                                  run.rows_written, LANES_BELOW[heard], run.n_f)
                               : level_rows_sse2<W>(s.amp_offset.op, rp.prev_env, rp.amp, s.env_gain.op,
                                                    m.acc, run.rows_written, LANES_BELOW[heard], run.n_f);
    if (W < LANES && !kept) {
        // Lanes above the width are above the density too, which never ticks them:
        // since the note's first run they hold what prev_env took of them then.
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = W; l < LANES; l += 4)
                V::storeu(&rp.prev_env[i][l], V::load(&s.env_gain.op[i][l]));
        }
    }
    const bool moves = (found & ROWS_MOVE) != 0;
    m.levels_settled = !moves && !(found & ROWS_SIGNED_ZERO);
    m.unheard_levels_kept = !(found & ROWS_UNHEARD_ZERO);
    return moves;
}

// The level offsets and their ramps, four lanes at a time on the lanes the stack's
// width renders: offset + envelope stays continuous across runs, moving to the
// modulated level (clamped to the gain's ceiling) over the run. A stack of width 4
// never reads its lanes 4..7 of amp_offset and the ramps (the next note that could
// render them clears amp_offset and ramps them afresh), but that note starts its
// offsets from prev_env, which therefore follows all lanes. `kept`: the voice was
// cooked last run and no note began since; `amounts_kept`: the accumulator is as it
// was then. Returns true when some lane moves.
bool ramp_levels(Stack& s, matrix::VoiceMatrix& m, const CookPlan& run, bool kept,
                 bool amounts_kept) noexcept {
    m.prev_env_clear = false;
    return s.width() == 4 ? ramp_levels_w<4>(s, m, run, kept, amounts_kept)
                          : ramp_levels_w<LANES>(s, m, run, kept, amounts_kept);
}

// A new note takes its pan gains and phase offsets at once, with no ramps.
void take_pans_and_phases(Stack& s, matrix::VoiceMatrix& m, const CookPlan& run,
                          const uint32_t (&phase_target)[OPS][LANES]) noexcept {
    matrix::VoiceRamps& rp = m.ramps;
    ++s.place_writes;
    s.pan_left = s.pan_cache.left;
    s.pan_right = s.pan_cache.right;
    m.pans_settled = true;
    uint8_t settled = 0;
    for (std::size_t i = 0; i < OPS; ++i) {
        if (!(run.rows_written & row_bit(dst::OP1_PHASE - 1 + i)))
            settled = static_cast<uint8_t>(settled | (1u << i));
    }
    m.phases_settled = settled;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l) {
            s.phase_offset.op[i][l] = phase_target[i][l];
            rp.pan_left[i][l] = rp.pan_right[i][l] = 0.0f;
            rp.phase[i][l] = 0;
        }
    }
}

// The pan gains' ramps toward the pan targets over the run. After a run that found
// every pan at its target, unchanged targets find the same again: the gains are the
// targets already and their ramps 0. Returns true when some rendered lane moves.
bool ramp_pans(Stack& s, matrix::VoiceMatrix& m, const CookPlan& run, bool pan_new) noexcept {
    if (!pan_new && m.pans_settled)
        return false;
    ++s.place_writes;
    matrix::VoiceRamps& rp = m.ramps;
    const OpLanes& pan_l = s.pan_cache.left;
    const OpLanes& pan_r = s.pan_cache.right;
    const bool upper_on = s.width() > 4;
    const V::f n_v = V::set1(run.n_f);
    const V::f zero = V::zero();
    V::f pan_moves = zero;
    bool settled = true;
    for (std::size_t i = 0; i < OPS; ++i) {
        // Pans seldom move: one test for the operator's 16 values first.
        V::f differ = zero;
        for (std::size_t l = 0; l < LANES; l += 4) {
            differ = V::bor(differ,
                            V::neq(V::sub(V::loadu(&pan_l.op[i][l]), V::loadu(&s.pan_left.op[i][l])), zero));
            differ = V::bor(differ,
                            V::neq(V::sub(V::loadu(&pan_r.op[i][l]), V::loadu(&s.pan_right.op[i][l])), zero));
        }
        if (!V::any(differ)) {
            // What ramp4 gives when no lane differs.
            std::memcpy(s.pan_left.op[i], pan_l.op[i], sizeof(pan_l.op[i]));
            std::memcpy(s.pan_right.op[i], pan_r.op[i], sizeof(pan_r.op[i]));
            std::memset(rp.pan_left[i], 0, sizeof(rp.pan_left[i]));
            std::memset(rp.pan_right[i], 0, sizeof(rp.pan_right[i]));
        } else {
            settled = false;
            for (std::size_t l = 0; l < LANES; l += 4) {
                const V::f ml = ramp4(&s.pan_left.op[i][l], &pan_l.op[i][l], &rp.pan_left[i][l], n_v);
                const V::f mr = ramp4(&s.pan_right.op[i][l], &pan_r.op[i][l], &rp.pan_right[i][l], n_v);
                if (l == 0 || upper_on)
                    pan_moves = V::bor(pan_moves, V::bor(ml, mr));
            }
        }
    }
    m.pans_settled = settled;
    return V::any(pan_moves);
}

// The phase offsets' ramps toward their targets over the run, in whole steps per
// sample; a lane above the density takes its target at once. Such a lane is heard
// nowhere (its pans are 0, and a finite output times +0, whatever its sign, adds at
// most a -0 to the stereo sums, which the output takes as +0: see weighed in
// tick_kernel.inl), and a packed stack's pack never renders it: a ramp kept there
// would never arrive and the voice would stay moving for good.
// Returns true when some lane moves.
bool ramp_phases(Stack& s, matrix::VoiceMatrix& m, const CookPlan& run,
                 const uint32_t (&phase_target)[OPS][LANES], uint8_t phase_steady) noexcept {
    if (phase_steady == 0x3F) {
        m.phases_settled = 0x3F;
        return false;
    }
    ++s.place_writes;
    matrix::VoiceRamps& rp = m.ramps;
    const std::size_t heard = s.lanes_heard();
    bool phases = false;
    uint8_t settled = phase_steady;
    for (std::size_t i = 0; i < OPS; ++i) {
        if ((phase_steady >> i) & 1u)
            continue;
        // Only an offset kept from the phase alone can be found steady next run.
        const bool kept = !(run.rows_written & row_bit(dst::OP1_PHASE - 1 + i));
        const V::i t_lo = V::loadui(&phase_target[i][0]);
        const V::i t_hi = V::loadui(&phase_target[i][4]);
        const V::i c_lo = V::loadi(&s.phase_offset.op[i][0]);
        const V::i c_hi = V::loadi(&s.phase_offset.op[i][4]);
        if (V::all_set(V::andi(V::eqi(t_lo, c_lo), V::eqi(t_hi, c_hi)))) {
            // Already there on every lane: no increment.
            for (int32_t& x : rp.phase[i])
                x = 0;
            if (kept)
                settled = static_cast<uint8_t>(settled | (1u << i));
            continue;
        }
        // Each lane's step, the difference over the run truncated: both are whole numbers
        // below 2^31 in magnitude, whose quotient in double lies nearer its exact value
        // (within 2^-22 / n) than any whole number it is not (1 / n away at least), so
        // its truncation is the integer division's. A step of 0, or an unheard lane,
        // takes the target at once.
        const __m128d n_d = _mm_set1_pd(static_cast<double>(run.n_i));
        V::i moves = V::zeroi();
        for (std::size_t l = 0; l < LANES; l += 4) {
            const V::i t = V::loadui(&phase_target[i][l]);
            const V::i c = V::loadi(&s.phase_offset.op[i][l]);
            const V::i diff = V::subi(t, c);
            const V::i lo = D::cvtt(_mm_div_pd(D::from_i32(diff), n_d));
            const V::i hi = D::cvtt(_mm_div_pd(D::from_i32(V::high_halfi(diff)), n_d));
            const V::i step = V::join_lowi(lo, hi);
            const V::i snap =
                V::ori(V::eqi(step, V::zeroi()), V::andnoti(V::loadi(&LANES_BELOW[heard][l]), V::set1i(-1)));
            V::storei(&s.phase_offset.op[i][l], V::selecti(snap, t, c));
            const V::i pinc = V::andnoti(snap, step);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&rp.phase[i][l]), pinc);
            moves = V::ori(moves, pinc);
        }
        const bool op_moves = V::nonzero(moves);
        phases |= op_moves;
        if (kept && !op_moves)
            settled = static_cast<uint8_t>(settled | (1u << i));
    }
    m.phases_settled = settled;
    return phases;
}

// Feedback amounts give the feedback source per-lane gains; once they are all 0 again
// (a wheel at rest, say) the patch's own feedback returns instead of staying at the
// last modulated level.
void apply_feedback_amounts(Stack& s, matrix::VoiceMatrix& m, const CookPlan& run,
                            float patch_feedback) noexcept {
    const auto& fb = m.acc[dst::FEEDBACK - 1];
    bool any = false;
    if (run.rows_written & row_bit(dst::FEEDBACK - 1))
        for (float a : fb)
            any |= a != 0.0f;
    if (any) {
        const std::size_t source_op = s.shape().feedback_source - 1u;
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < LANES; ++l) {
                s.ops[i].fb_gain[l] =
                    i == source_op ? feedback_gain(num::clamp_f(patch_feedback + fb[l], 0.0f, 7.0f)) : 0.0f;
            }
        }
        m.feedback_modulated = true;
    } else if (m.feedback_modulated) {
        s.set_feedback(patch_feedback);
        m.feedback_modulated = false;
    }
}

// Stack Detune moves halfway to its amount each run (a new note takes it at once)
// and offsets each lane's pitch by its unison position. Returns true when it wrote
// the offsets.
bool smooth_stack_detune(Stack& s, matrix::VoiceMatrix& m, bool routed, bool note_start) noexcept {
    if (routed) {
        float amt = m.acc[dst::STACK_DETUNE - 1][0];
        if (!note_start)
            amt = m.stack_detune + (amt - m.stack_detune) * 0.5f;
        m.stack_detune = amt;
        for (std::size_t l = 0; l < LANES; ++l)
            s.lane_pitch_offset[l] = s.lane_pos[l] * s.detune * amt * 0.01f;
        return true;
    }
    if (m.stack_detune != 0.0f) {
        m.stack_detune = 0.0f;
        for (float& x : s.lane_pitch_offset)
            x = 0.0f;
        return true;
    }
    return false;
}

// Every caller of apply_pitch_mult but the cooking calls it right after changing what
// it changes (a bend, a glide step, a note, the oversampling); the smoothing's steps
// call it too. Left to the cooking are the pitch envelope's ticks, the Stack Detune
// offsets and an algorithm's carriers: with those as its last call saw them, and
// nothing else moved since (a bend and a glide are looked at all the same), a call
// would find its own inputs unchanged.
bool pitch_inputs_unchanged(const Stack& s, const matrix::VoiceMatrix& m) noexcept {
    const std::size_t d = s.lanes_heard();
    uint32_t differ = (std::bit_cast<uint32_t>(s.bend) ^ m.pitch_bend) |
                      (std::bit_cast<uint32_t>(s.glide) ^ m.pitch_glide) |
                      static_cast<uint32_t>(s.algorithm ^ m.pitch_algorithm);
    for (std::size_t l = 0; l < d; ++l)
        differ |= std::bit_cast<uint32_t>(s.peg[l].value) ^ std::bit_cast<uint32_t>(m.pitch_peg[l]);
    return differ == 0;
}

void remember_pitch_inputs(const Stack& s, matrix::VoiceMatrix& m) noexcept {
    const std::size_t d = s.lanes_heard();
    m.pitch_bend = std::bit_cast<uint32_t>(s.bend);
    m.pitch_glide = std::bit_cast<uint32_t>(s.glide);
    m.pitch_algorithm = s.algorithm;
    for (std::size_t l = 0; l < d; ++l)
        m.pitch_peg[l] = s.peg[l].value;
}

// The smoothed LFO 2 Phase amount turns the voice's LFO 2 by what it moved since the
// last run. Returns true when some lane turned.
bool turn_lfo2_phase(Stack& s, matrix::VoiceMatrix& m, bool note_start) noexcept {
    if (note_start)
        for (float& x : m.last_lfo2_phase)
            x = 0.0f;
    bool turned = false;
    for (std::size_t l = 0; l < LANES; ++l) {
        const float value = m.cascade.stage2[7][l];
        const float delta = value - m.last_lfo2_phase[l];
        if (delta != 0.0f) {
            s.lfo2_phase[l] +=
                static_cast<uint32_t>(num::trunc_i64(static_cast<double>(delta) * num::PHASE_CYCLE));
            turned = true;
        }
        m.last_lfo2_phase[l] = value;
    }
    return turned;
}

// Stack Spread moves halfway to its amount each run, as Stack Detune does; Voice
// Spread reads it.
void smooth_stack_spread(matrix::VoiceMatrix& m, bool routed, bool note_start) noexcept {
    if (routed) {
        float amt = m.acc[dst::STACK_SPREAD - 1][0];
        if (!note_start)
            amt = m.stack_spread + (amt - m.stack_spread) * 0.5f;
        m.stack_spread = amt;
    } else {
        m.stack_spread = 0.0f;
    }
}

}  // namespace

static_assert(STACK_COUNT < 32, "one bit of CookPlan::forgotten a voice");

void Engine::forget_voice_modulation(std::size_t v) noexcept {
    const uint32_t bit = 1u << v;
    if (cook_plan.forgotten & bit)
        return;
    cook_plan.forgotten |= bit;
    matrix::VoiceMatrix& m = voice_matrix[v];
    voice_modulated[v] = false;
    cascade_known[v] = false;
    m.levels_settled = false;
    if (!m.prev_env_clear) {
        for (auto& row : m.ramps.prev_env)
            for (float& x : row)
                x = 0.0f;
        m.prev_env_clear = true;
    }
}

CookSums Engine::cook_stacks_block(std::size_t n_os, bool filter_enable, const DestsInUse& used,
                                   float lfo1_value, float wheel, float aftertouch, float run_s) noexcept {
    CookSums sums;

    // Nothing sounding: every voice only forgets its modulation, and the routes need
    // no compiling for a run no voice reads them in.
    // Each voice's record is far from the others': its state is looked at once.
    uint32_t sounding = 0;
    for (std::size_t v = 0; v < STACK_COUNT; ++v)
        sounding |= alloc.stacks[v].is_sounding() ? 1u << v : 0u;
    constexpr uint32_t ALL = (1u << STACK_COUNT) - 1u;
    for (uint32_t idle = ALL & ~sounding & ~cook_plan.forgotten; idle != 0; idle &= idle - 1)
        forget_voice_modulation(static_cast<std::size_t>(std::countr_zero(idle)));
    if (sounding == 0)
        return sums;

    refresh_plan(cook_plan, slots, used, pitch_links, snapshot, tempo, n_os, run_s);
    const CookPlan& run = cook_plan;
    const SharedSources shared{lfo1_value, wheel, aftertouch, snapshot.voice.peg_depth};

    // Rows no route writes hold +0 in every voice, and a sum of +0s is the +0 it
    // starts from.
    const bool delay_mix = (run.rows_written & row_bit(dst::DELAY_MIX - 1)) != 0;
    const bool reverb_mix = (run.rows_written & row_bit(dst::REVERB_MIX - 1)) != 0;
    const bool lfo1_rate = (run.rows_written & row_bit(dst::LFO1_RATE - 1)) != 0;
    // Every sounding voice is cooked below, so none stays forgotten.
    cook_plan.forgotten &= ~sounding;
    for (uint32_t rest = sounding; rest != 0; rest &= rest - 1) {
        const std::size_t v = static_cast<std::size_t>(std::countr_zero(rest));
        Stack& s = alloc.stacks[v];
        matrix::VoiceMatrix& m = voice_matrix[v];
        // The voices' records are far apart: the next sounding one's are fetched
        // while this one cooks.
        if (const uint32_t after = rest & (rest - 1); after != 0) {
            const std::size_t w = static_cast<std::size_t>(std::countr_zero(after));
            prefetch_voice(alloc.stacks[w], voice_matrix[w]);
        }

        const bool note_start = alloc.stamps[v] != m.last_stamp;
        if (note_start) {
            m.last_stamp = alloc.stamps[v];
            m.stack_detune = 0.0f;
            m.stack_spread = 0.0f;
            ladder_path.bank.note_start(v, filter_enable);
        }
        // What the last run kept holds for this one unless a note began since.
        const bool keep = m.kept && !note_start;
        // Only a smoothing found moving is ticked by the block loop, and only a new
        // note snaps it: otherwise it is as the last run left it.
        const bool cascade_untouched = keep && m.cascade_still;

        float lfo2[LANES];
        advance_lfo2(s, snapshot.lfo2, run, lfo2);
        // The accumulator is the routes' sum of the source rows: with both as the last
        // run left them, so is it, and so is everything made from it alone.
        const bool acc_moved =
            !keep || m.routes_gen != run.routes_gen || sources_moved(m, s, run, shared, lfo2);
        if (acc_moved) {
            fill_sources(m, s, run, shared, lfo2);
            accumulate_routes(m, run);
            if (used.stack_pitch)
                add_stack_pitch(m.acc, pitch_links);
            m.routes_gen = run.routes_gen;
        }
        if (note_start && run.eg_rate_route)
            scale_envelope_rates(s, m.acc);

        uint32_t phase_target[OPS][LANES];
        uint8_t phase_steady = 0x3F;
        if (!keep || m.phases_gen != run.phases_gen) {
            phase_steady = find_phase_targets(m, snapshot, run, note_start, phase_target);
            // Phases at the patch's, kept and reached, stay so while the phases and the
            // routes do: the next runs would find them steady again, whatever their length.
            bool at_patch = phase_steady == 0x3F;
            for (std::size_t i = 0; i < OPS && at_patch; ++i)
                at_patch = static_cast<double>(m.op_phase[i]) == static_cast<double>(snapshot.ops[i].phase);
            m.phases_gen = at_patch ? run.phases_gen : 0;
        }

        // The smoothed pitch amounts; a new note takes its amounts at once.
        if (note_start)
            m.cascade.snap(m.acc, run.cascade_written);
        if (!cascade_untouched)
            m.cascade.copy_pitch(s.op_pitch, s.lane_pitch_mod);

        const bool levels = ramp_levels(s, m, run, keep, !acc_moved);
        // The pan targets read the pan rows and, beyond the note's own settings, the
        // algorithm's carriers.
        bool pan_new = false;
        if (acc_moved || s.algorithm != m.pan_algorithm) {
            for (std::size_t i = 0; i < OPS; ++i) {
                std::memcpy(s.op_pan.op[i], m.acc[dst::op_pan(i + 1) - 1].data(), sizeof(s.op_pan.op[i]));
            }
            pan_new = s.refresh_pan_targets();
            m.pan_algorithm = s.algorithm;
        }
        bool pans = false, phases = false;
        if (note_start) {
            take_pans_and_phases(s, m, run, phase_target);
        } else {
            pans = ramp_pans(s, m, run, pan_new);
            phases = ramp_phases(s, m, run, phase_target, phase_steady);
        }
        m.ramps.levels = levels;
        m.ramps.pans = pans;
        m.ramps.phases = phases;
        voice_modulated[v] = levels || pans || phases;

        apply_feedback_amounts(s, m, run, snapshot.voice.feedback);
        const bool offsets_written = smooth_stack_detune(s, m, used.stack_detune, note_start);
        // A voice whose smoothing moves gets its increments from the smoothing step the
        // block loop takes before the voice's first sample; computing them here as well
        // would be thrown away.
        const bool moving =
            cascade_untouched && !acc_moved ? false : m.cascade.moving(m.acc, run.cascade_written);
        cascade_moving[v] = moving;
        cascade_known[v] = true;
        m.cascade_still = !moving;
        // Inputs found unchanged are the ones remembered already.
        if (!moving && !(cascade_untouched && !offsets_written && pitch_inputs_unchanged(s, m))) {
            s.apply_pitch_mult();
            remember_pitch_inputs(s, m);
        }

        if (!cascade_untouched || !m.lfo2_phase_still)
            m.lfo2_phase_still = !turn_lfo2_phase(s, m, note_start);
        if (!used.lfo2_rate)
            s.lfo2_env[1] = 1.0f;
        else if (acc_moved)
            s.lfo2_env[1] = std::exp2(m.acc[dst::LFO2_RATE - 1][0]);
        smooth_stack_spread(m, used.stack_spread, note_start);
        m.kept = true;

        if (delay_mix)
            sums.delay_mix += m.acc[dst::DELAY_MIX - 1][0];
        if (reverb_mix)
            sums.reverb_mix += m.acc[dst::REVERB_MIX - 1][0];
        if (lfo1_rate)
            sums.lfo1_rate += m.acc[dst::LFO1_RATE - 1][0];
        ++sums.count;
    }
    return sums;
}

}  // namespace zorta_engine::engine

namespace zorta_engine::matrix {

bool lane0_level_ramps(const float (*env)[LANES], float (*offset)[LANES], float (*prev)[LANES],
                       float (*inc)[LANES], const float* amounts, float n, bool& settled,
                       bool wide) noexcept {
    return wide ? engine::lane0_levels_avx2(env, offset, prev, inc, amounts, n, settled)
                : engine::lane0_levels_sse2(env, offset, prev, inc, amounts, n, settled);
}

bool phase_offsets8(double phase, const float* amount, uint32_t* out, bool wide) noexcept {
    return wide ? engine::phase_targets8_avx2(phase, amount, out)
                : engine::phase_targets8(phase, amount, out);
}

unsigned level_row_ramps(float (*offset)[LANES], float (*prev)[LANES], float (*inc)[LANES],
                         const float (*env)[LANES], const Accumulator& acc, uint64_t rows_written,
                         std::size_t heard, float n, bool wide) noexcept {
    return wide ? engine::level_rows8_avx2(offset, prev, inc, env, acc, rows_written, LANES_BELOW[heard], n)
                : engine::level_rows_sse2<LANES>(offset, prev, inc, env, acc, rows_written,
                                                 LANES_BELOW[heard], n);
}

bool wide_cooking() noexcept {
    return engine::WIDE_COOKING;
}

}  // namespace zorta_engine::matrix
