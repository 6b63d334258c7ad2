#include "orvane-fx/reverb.hpp"

#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/simd.hpp"
#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;
using orvane_dsp::time_coeff;

namespace {

constexpr float TWO_PI = 6.28318530717959f;

float damping_for(float damp, float rate) noexcept {
    return std::exp(-TWO_PI * 20000.0f * std::pow(0.025f, clampf(damp, 0.0f, 1.0f)) / rate);
}

// The output: each half of the damped taps summed into its side, mixed with the dry
// input at equal power as the wet amount glides.
[[gnu::always_inline]] inline void mix_wet(float& a, float& b, const std::array<float, 8>& z,
                                           orvane_dsp::Smoothed& wet_amount,
                                           orvane_dsp::EqualPowerGains& gains) noexcept {
    float ra = 0.5f * (z[0] + z[1] + z[2] + z[3]);
    float rb = 0.5f * (z[4] + z[5] + z[6] + z[7]);
    wet_amount.step();
    gains.update(wet_amount.current);
    a = a * gains.dry + ra * gains.wet;
    b = b * gains.dry + rb * gains.wet;
}

#if !defined(__SSE2__)
// In-place Walsh-Hadamard transform of 8 values (natural order).
void fwht8(std::array<float, 8>& v) noexcept {
    for (int h = 1; h < 8; h <<= 1) {
        for (int i = 0; i < 8; i += 2 * h) {
            for (int j = i; j < i + h; ++j) {
                float x = v[j], y = v[j + h];
                v[j] = x + y;
                v[j + h] = x - y;
            }
        }
    }
}
#endif

}  // namespace

void FdnReverb::prepare(float rate) {
    rate_ = rate;
    inv_rate_ = 1.0f / rate;
    for (int j = 0; j < LINES; ++j)
        base_[j] = BASE_SECONDS[j] * rate;
    std::size_t frames = orvane_dsp::next_pow2(
        static_cast<std::size_t>(std::ceil(2.0 * 0.0793 * static_cast<double>(rate) + 6.0)), 2);
    lines_.assign(frames * LINES, 0.0f);
    mask_ = frames - 1;
    float f = static_cast<float>(frames);
    max_delay_ = f - 2.0f > 2.0f ? f - 2.0f : 2.0f;
    size_.set_coeff(time_coeff(0.5f, rate));
    mod_inc_ = 0.5f / rate;
    damp_ = damping_for(0.5f, rate);
    size_.current = size_.target = 1.19f;
    g_ = gain_for(2.4f, 1.19f);
    scale_ = g_ / std::sqrt(8.0f);
    wet_.set_coeff(time_coeff(0.03f, rate));
    mix_ = 1.0f;
    reset();
}

void FdnReverb::reset() noexcept {
    for (float& v : lines_)
        v = 0.0f;
    for (int j = 0; j < LINES; ++j) {
        z_[j] = 0.0f;
        phase_[j] = 0.125f * static_cast<float>(j);
    }
    pos_ = 0;
    quiet_ = frames();
    wet_.snap(0.0f);
    wet_.unprime();
    on_ = false;
    size_.unprime();
}

bool FdnReverb::resting() const noexcept {
    // While it sounds, quiet_ is short of a whole ring and the test ends there.
    if (quiet_ < frames() || !on_)
        return false;
    uint32_t z = 0;
    for (float v : z_)
        z |= std::bit_cast<uint32_t>(v);
    // A wet gain of -0 leaves a -0 input as -0: a wet amount of -0 gives one, and the
    // gains taken for it stand for +0 too.
    return z == 0 && !std::signbit(wet_.current) && !std::signbit(wet_gains_.wet) && !size_.moving() &&
           !wet_.moving();
}

#if defined(__SSE2__)

namespace {

using V = orvane_dsp::simd::F32x4;

// One step of four modulation phases, as a frame takes them.
inline V::f phase_step(V::f p, V::f inc) noexcept {
    const V::f one = V::set1(1.0f), next = V::add(p, inc);
    return V::select(V::ge(next, one), V::sub(next, one), next);
}

__attribute__((target("avx2"))) inline __m256 phase_step_avx2(__m256 p, __m256 inc) noexcept {
    const __m256 one = _mm256_set1_ps(1.0f), next = _mm256_add_ps(p, inc);
    const __m256 wrap = _mm256_cmp_ps(next, one, _CMP_GE_OQ);
    return _mm256_or_ps(_mm256_and_ps(wrap, _mm256_sub_ps(next, one)), _mm256_andnot_ps(wrap, next));
}

// The eight phases after n steps, for processors with AVX2 (built by attribute, no FMA).
// Where a phase stays within one binade (and so below 1) from its first step to its last,
// the rounding of each sum is to one grid, and from the second step on every step adds
// the same multiple of it (the first may round a tie the other way), which is p3 - p2;
// n - 2 of them from p2 are exact in floats, as every value on the way lies in that
// binade. When a phase crosses a binade or wraps, all take the steps.
__attribute__((target("avx2"))) void phases_after_avx2(float* phases, float increment,
                                                       std::size_t n) noexcept {
    const __m256 inc = _mm256_set1_ps(increment);
    __m256 p = _mm256_loadu_ps(phases);
    if (n >= 4) {
        const __m256 p1 = phase_step_avx2(p, inc), p2 = phase_step_avx2(p1, inc),
                     p3 = phase_step_avx2(p2, inc);
        const __m256 last = _mm256_add_ps(
            p2, _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(n - 2)), _mm256_sub_ps(p3, p2)));
        // The bottom of the next binade above p1's.
        const __m256 top = _mm256_castsi256_ps(
            _mm256_add_epi32(_mm256_and_si256(_mm256_castps_si256(p1), _mm256_set1_epi32(0x7F800000)),
                             _mm256_set1_epi32(0x00800000)));
        const __m256 rising =
            _mm256_and_ps(_mm256_cmp_ps(p1, p2, _CMP_LE_OQ), _mm256_cmp_ps(p2, p3, _CMP_LE_OQ));
        if (_mm256_movemask_ps(_mm256_and_ps(rising, _mm256_cmp_ps(last, top, _CMP_LT_OQ))) == 0xFF) {
            _mm256_storeu_ps(phases, last);
            return;
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        p = phase_step_avx2(p, inc);
    _mm256_storeu_ps(phases, p);
}

}  // namespace

#endif

void FdnReverb::pass_silence(std::size_t n) noexcept {
    // The taps read +0, so the damped taps stay +0 and every line is written +0 + +0;
    // the output is +0 + +0. The modulation's phases move on as they would, and the wet
    // gains are taken for the amount as a frame would take them.
    wet_gains_.update(wet_.current);
#if defined(__SSE2__)
    if (__builtin_cpu_supports("avx2")) {
        phases_after_avx2(phase_.data(), mod_inc_, n);
    } else {
        const V::f inc = V::set1(mod_inc_);
        V::f lo = V::loadu(&phase_[0]), hi = V::loadu(&phase_[4]);
        for (std::size_t i = 0; i < n; ++i) {
            lo = phase_step(lo, inc);
            hi = phase_step(hi, inc);
        }
        V::storeu(&phase_[0], lo);
        V::storeu(&phase_[4], hi);
    }
#else
    for (std::size_t i = 0; i < n; ++i) {
        for (float& pj : phase_) {
            pj += mod_inc_;
            if (pj >= 1.0f)
                pj -= 1.0f;
        }
    }
#endif
    pos_ = (pos_ + n) & mask_;
    quiet_ += n;
}

float FdnReverb::gain_for(float decay_s, float s) const noexcept {
    float mean = 0.0f;
    for (float l : base_)
        mean += l;
    mean /= static_cast<float>(LINES);
    float decay = decay_s > 0.1f ? decay_s : 0.1f;  // NaN lands on the shortest decay too
    float g = std::pow(10.0f, -3.0f * mean * s / (decay * rate_));
    return g < 0.999f ? g : 0.999f;
}

void FdnReverb::set_params(const ReverbSettings& s) noexcept {
    on_ = s.on;
    mix_ = clampf(s.mix, 0.0f, 1.0f);
    wet_.set(on_ ? mix_ : 0.0f);
    float sf = 0.2f + 1.8f * clampf(s.size, 0.0f, 1.0f);
    size_.set(sf);
    damp_ = damping_for(s.damp, rate_);
    g_ = gain_for(s.decay_s, sf);
    scale_ = g_ / std::sqrt(8.0f);
}

#if defined(__SSE2__)

namespace {

// Four lanes of the Walsh-Hadamard butterflies inside one vector: x + y on the lower
// partner, x + (-y), which is x - y to the bit, on the upper one.
inline V::f butterflies_1(V::f v) noexcept {
    return V::add(V::permute<0, 0, 2, 2>(v), V::flip_signs<0, 1, 0, 1>(V::permute<1, 1, 3, 3>(v)));
}
inline V::f butterflies_2(V::f v) noexcept {
    return V::add(V::permute<0, 1, 0, 1>(v), V::flip_signs<0, 0, 1, 1>(V::permute<2, 3, 2, 3>(v)));
}

}  // namespace

// The running state of the eight lines, two vectors of four each, kept in registers
// across a block.
struct FdnReverb::Lanes {
    V::f phase[2], z[2];
    std::size_t pos;
    V::f written;  // every line's writes or'ed together, to tell +0 from the rest
};

// The eight lines as two vectors of four: every lane runs the same operations in the
// same order as the scalar form, and the feedback matrix is the same butterflies. With
// SETTLED the size and the wet amount sit on their targets to the bit, where a step
// would give them again, so the size is taken as it is and the gains as they are.
template <bool SETTLED>
[[gnu::always_inline]] inline void FdnReverb::step(float& a, float& b, Lanes& s) noexcept {
    const float size = SETTLED ? size_.current : size_.step();

    const V::f half = V::set1(0.5f), one = V::set1(1.0f);
    const V::f vsize = V::set1(size), lo = one, hi = V::set1(max_delay_);
    const V::f inc = V::set1(mod_inc_);
    const V::f damp = V::set1(damp_), undamp = V::set1(1.0f - damp_);
    for (int q = 0; q < 2; ++q) {
        const V::f pj = s.phase[q];
        const V::f c = V::sub(pj, half);
        const V::f u = V::mul(V::mul(V::set1(16.0f), c), V::sub(V::abs(c), half));
        const V::f m = V::add(u, V::mul(V::mul(V::set1(0.225f), u), V::sub(V::abs(u), one)));
        V::f d = V::add(V::mul(V::loadu(&base_[4 * q]), vsize), V::mul(V::set1(2.0f), m));
        d = V::select(V::ge(d, lo), d, lo);  // NaN lands on the low end
        d = V::select(V::gt(d, hi), hi, d);
        // d is at least 1 here, so truncation is the floor.
        const V::i whole = V::cvtt(d);
        const V::f f = V::sub(d, V::cvt(whole));
        alignas(16) int32_t back[4];
        V::storei(back, whole);
        alignas(16) float x0[4], x1[4];
        for (int k = 0; k < 4; ++k) {
            const std::size_t n = static_cast<std::size_t>(back[k]);
            const int j = 4 * q + k;
            x0[k] = lines_[((s.pos - n) & mask_) * LINES + j];
            x1[k] = lines_[((s.pos - n - 1) & mask_) * LINES + j];
        }
        const V::f v0 = V::load(x0);
        const V::f tap = V::add(v0, V::mul(f, V::sub(V::load(x1), v0)));
        s.phase[q] = phase_step(pj, inc);
        s.z[q] = V::add(V::mul(damp, s.z[q]), V::mul(undamp, tap));
    }
    V::f v_lo = butterflies_2(butterflies_1(s.z[0]));
    V::f v_hi = butterflies_2(butterflies_1(s.z[1]));
    const V::f sum = V::add(v_lo, v_hi);
    const V::f diff = V::sub(v_lo, v_hi);
    s.pos = (s.pos + 1) & mask_;
    const V::f scale = V::set1(scale_);
    float* frame = &lines_[s.pos * LINES];
    // Signs 1, -1, 1, 1 | -1, 1, -1, -1 applied by flipping the sign bit, as the product
    // with -1 would.
    const V::f in_lo = V::flip_signs<0, 1, 0, 0>(V::set1(a));
    const V::f in_hi = V::flip_signs<1, 0, 1, 1>(V::set1(b));
    const V::f out_lo = V::add(V::mul(sum, scale), in_lo), out_hi = V::add(V::mul(diff, scale), in_hi);
    V::storeu(frame, out_lo);
    V::storeu(frame + 4, out_hi);
    s.written = V::bor(s.written, V::bor(out_lo, out_hi));
    alignas(16) std::array<float, LINES> z;
    V::store(z.data(), s.z[0]);
    V::store(z.data() + 4, s.z[1]);
    if (SETTLED) {
        const float ra = 0.5f * (z[0] + z[1] + z[2] + z[3]);
        const float rb = 0.5f * (z[4] + z[5] + z[6] + z[7]);
        a = a * wet_gains_.dry + ra * wet_gains_.wet;
        b = b * wet_gains_.dry + rb * wet_gains_.wet;
    } else {
        mix_wet(a, b, z, wet_, wet_gains_);
    }
}

FdnReverb::Lanes FdnReverb::load_lanes() const noexcept {
    return {
        {V::loadu(&phase_[0]), V::loadu(&phase_[4])}, {V::loadu(&z_[0]), V::loadu(&z_[4])}, pos_, V::zero()};
}

void FdnReverb::store_lanes(const Lanes& s, std::size_t frames) noexcept {
    V::storeu(&phase_[0], s.phase[0]);
    V::storeu(&phase_[4], s.phase[1]);
    V::storeu(&z_[0], s.z[0]);
    V::storeu(&z_[4], s.z[1]);
    pos_ = s.pos;
    quiet_ = V::nonzero(V::asi(s.written)) ? 0 : quiet_ + frames;
}

void FdnReverb::process(float& a, float& b) noexcept {
    Lanes s = load_lanes();
    step<false>(a, b, s);
    store_lanes(s, 1);
}

// step<true> with the eight lines in one vector, for processors with AVX2 (built by
// attribute, no FMA): each lane the same operations as there, the butterflies within each
// half and the sum and difference of the halves the same adds and subtracts.
__attribute__((target("avx2"))) void FdnReverb::run_settled_avx2(float* a, float* b, std::size_t n) noexcept {
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256 vsize = _mm256_set1_ps(size_.current), hi = _mm256_set1_ps(max_delay_);
    const __m256 inc = _mm256_set1_ps(mod_inc_);
    const __m256 damp = _mm256_set1_ps(damp_), undamp = _mm256_set1_ps(1.0f - damp_);
    const __m256 base = _mm256_loadu_ps(base_.data()), scale = _mm256_set1_ps(scale_);
    const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    // Sign flips of the butterflies (the upper partner of each pair) and of the input.
    const __m256 flip_1 =
        _mm256_castsi256_ps(_mm256_setr_epi32(0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN));
    const __m256 flip_2 =
        _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, INT32_MIN, INT32_MIN, 0, 0, INT32_MIN, INT32_MIN));
    const __m256 flip_in =
        _mm256_castsi256_ps(_mm256_setr_epi32(0, INT32_MIN, 0, 0, INT32_MIN, 0, INT32_MIN, INT32_MIN));
    __m256 phase = _mm256_loadu_ps(phase_.data()), z = _mm256_loadu_ps(z_.data());
    __m256 written = _mm256_setzero_ps();
    // In locals: the stores into the lines and the outputs would have the members read
    // again at every frame.
    float* const lines = lines_.data();
    const std::size_t mask = mask_;
    const __m256i vmask = _mm256_set1_epi32(static_cast<int32_t>(mask)), one_i = _mm256_set1_epi32(1);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    std::size_t pos = pos_;
    const float dry = wet_gains_.dry, wet = wet_gains_.wet;
    // Where each frame's taps read depends on the modulation alone: a stretch of frames'
    // read indices and fractions are worked out first, so the reads of a frame need not
    // wait for the long chain that places them (the lines' own indices fit 32 bits, so
    // they wrap as the full-width ones do).
    constexpr std::size_t STRETCH = 32;
    alignas(32) int32_t at0[STRETCH][LINES], at1[STRETCH][LINES];
    alignas(32) float frac[STRETCH][LINES], zs[STRETCH][LINES];
    for (std::size_t done = 0; done < n;) {
        const std::size_t len = n - done < STRETCH ? n - done : STRETCH;
        __m256i vpos = _mm256_set1_epi32(static_cast<int32_t>(pos));
        for (std::size_t k = 0; k < len; ++k) {
            const __m256 c = _mm256_sub_ps(phase, half);
            const __m256 u = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(16.0f), c),
                                           _mm256_sub_ps(_mm256_and_ps(c, abs_mask), half));
            const __m256 m = _mm256_add_ps(u, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.225f), u),
                                                            _mm256_sub_ps(_mm256_and_ps(u, abs_mask), one)));
            __m256 d = _mm256_add_ps(_mm256_mul_ps(base, vsize), _mm256_mul_ps(_mm256_set1_ps(2.0f), m));
            const __m256 ge_lo = _mm256_cmp_ps(d, one, _CMP_GE_OQ);  // NaN lands on the low end
            d = _mm256_or_ps(_mm256_and_ps(ge_lo, d), _mm256_andnot_ps(ge_lo, one));
            const __m256 gt_hi = _mm256_cmp_ps(d, hi, _CMP_GT_OQ);
            d = _mm256_or_ps(_mm256_and_ps(gt_hi, hi), _mm256_andnot_ps(gt_hi, d));
            const __m256i whole = _mm256_cvttps_epi32(d);
            _mm256_store_ps(frac[k], _mm256_sub_ps(d, _mm256_cvtepi32_ps(whole)));
            const __m256i back0 = _mm256_and_si256(_mm256_sub_epi32(vpos, whole), vmask);
            const __m256i back1 = _mm256_and_si256(_mm256_sub_epi32(back0, one_i), vmask);
            _mm256_store_si256(reinterpret_cast<__m256i*>(at0[k]),
                               _mm256_add_epi32(_mm256_slli_epi32(back0, 3), lane));
            _mm256_store_si256(reinterpret_cast<__m256i*>(at1[k]),
                               _mm256_add_epi32(_mm256_slli_epi32(back1, 3), lane));
            phase = phase_step_avx2(phase, inc);
            vpos = _mm256_and_si256(_mm256_add_epi32(vpos, one_i), vmask);
        }
        for (std::size_t k = 0; k < len; ++k) {
            alignas(32) float x0[LINES], x1[LINES];
            for (int j = 0; j < LINES; ++j) {
                x0[j] = lines[at0[k][j]];
                x1[j] = lines[at1[k][j]];
            }
            const __m256 v0 = _mm256_load_ps(x0);
            const __m256 tap = _mm256_add_ps(
                v0, _mm256_mul_ps(_mm256_load_ps(frac[k]), _mm256_sub_ps(_mm256_load_ps(x1), v0)));
            z = _mm256_add_ps(_mm256_mul_ps(damp, z), _mm256_mul_ps(undamp, tap));

            const __m256 b1 =
                _mm256_add_ps(_mm256_permute_ps(z, _MM_SHUFFLE(2, 2, 0, 0)),
                              _mm256_xor_ps(_mm256_permute_ps(z, _MM_SHUFFLE(3, 3, 1, 1)), flip_1));
            const __m256 b2 =
                _mm256_add_ps(_mm256_permute_ps(b1, _MM_SHUFFLE(1, 0, 1, 0)),
                              _mm256_xor_ps(_mm256_permute_ps(b1, _MM_SHUFFLE(3, 2, 3, 2)), flip_2));
            // Lower half v_lo + v_hi, upper half v_lo - v_hi.
            const __m256 swapped = _mm256_permute2f128_ps(b2, b2, 0x01);
            const __m256 mixed =
                _mm256_blend_ps(_mm256_add_ps(b2, swapped), _mm256_sub_ps(swapped, b2), 0xF0);
            pos = (pos + 1) & mask;
            const std::size_t i = done + k;
            const __m256 in = _mm256_xor_ps(_mm256_setr_m128(_mm_set1_ps(a[i]), _mm_set1_ps(b[i])), flip_in);
            const __m256 frame = _mm256_add_ps(_mm256_mul_ps(mixed, scale), in);
            _mm256_storeu_ps(lines + pos * LINES, frame);
            written = _mm256_or_ps(written, frame);
            _mm256_store_ps(zs[k], z);
        }
        // The outputs, eight frames at a time across the frames: each side's four damped
        // taps summed in the same order, then the mix.
        std::size_t k = 0;
        const __m256 vdry = _mm256_set1_ps(dry), vwet = _mm256_set1_ps(wet);
        for (; k + 8 <= len; k += 8) {
            __m256 t[8], r[8];
            for (int j = 0; j < 8; j += 2) {
                t[j] = _mm256_unpacklo_ps(_mm256_load_ps(zs[k + j]), _mm256_load_ps(zs[k + j + 1]));
                t[j + 1] = _mm256_unpackhi_ps(_mm256_load_ps(zs[k + j]), _mm256_load_ps(zs[k + j + 1]));
            }
            for (int j = 0; j < 8; j += 4) {
                r[j] = _mm256_shuffle_ps(t[j], t[j + 2], 0x44);
                r[j + 1] = _mm256_shuffle_ps(t[j], t[j + 2], 0xEE);
                r[j + 2] = _mm256_shuffle_ps(t[j + 1], t[j + 3], 0x44);
                r[j + 3] = _mm256_shuffle_ps(t[j + 1], t[j + 3], 0xEE);
            }
            // Line j of the eight frames: the low halves from frames 0-3, the high from 4-7.
            for (int j = 0; j < 4; ++j) {
                t[j] = _mm256_permute2f128_ps(r[j], r[j + 4], 0x20);
                t[j + 4] = _mm256_permute2f128_ps(r[j], r[j + 4], 0x31);
            }
            const __m256 ra =
                _mm256_mul_ps(half, _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t[0], t[1]), t[2]), t[3]));
            const __m256 rb =
                _mm256_mul_ps(half, _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(t[4], t[5]), t[6]), t[7]));
            float* pa = a + done + k;
            float* pb = b + done + k;
            _mm256_storeu_ps(
                pa, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(pa), vdry), _mm256_mul_ps(ra, vwet)));
            _mm256_storeu_ps(
                pb, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(pb), vdry), _mm256_mul_ps(rb, vwet)));
        }
        for (; k < len; ++k) {
            const float* q = zs[k];
            const float ra = 0.5f * (q[0] + q[1] + q[2] + q[3]);
            const float rb = 0.5f * (q[4] + q[5] + q[6] + q[7]);
            a[done + k] = a[done + k] * dry + ra * wet;
            b[done + k] = b[done + k] * dry + rb * wet;
        }
        done += len;
    }
    _mm256_storeu_ps(phase_.data(), phase);
    _mm256_storeu_ps(z_.data(), z);
    pos_ = pos;
    const __m256i bits = _mm256_castps_si256(written);
    quiet_ = _mm256_testz_si256(bits, bits) ? quiet_ + n : 0;
}

void FdnReverb::process_block(float* a, float* b, std::size_t n) noexcept {
    if (on_ && size_.settled() && wet_.settled()) {
        // On, it stays unskippable through the block.
        wet_gains_.update(wet_.current);
        if (__builtin_cpu_supports("avx2")) {
            run_settled_avx2(a, b, n);
            return;
        }
        Lanes s = load_lanes();
        for (std::size_t i = 0; i < n; ++i)
            step<true>(a[i], b[i], s);
        store_lanes(s, n);
        return;
    }
    Lanes s = load_lanes();
    std::size_t i = 0;
    for (; i < n && !skippable(); ++i)
        step<false>(a[i], b[i], s);
    store_lanes(s, i);
}

#else

void FdnReverb::process(float& a, float& b) noexcept {
    const float size = size_.step();

    std::array<float, LINES> v;
    for (int j = 0; j < LINES; ++j) {
        float pj = phase_[j];
        float u = 16.0f * (pj - 0.5f) * (std::fabs(pj - 0.5f) - 0.5f);
        float m = u + 0.225f * u * (std::fabs(u) - 1.0f);
        float d = clampf(base_[j] * size + 2.0f * m, 1.0f, max_delay_);
        float fl = std::floor(d);
        float f = d - fl;
        std::size_t n = static_cast<std::size_t>(fl);
        float x0 = lines_[((pos_ - n) & mask_) * LINES + j];
        float x1 = lines_[((pos_ - n - 1) & mask_) * LINES + j];
        float tap = x0 + f * (x1 - x0);
        pj += mod_inc_;
        if (pj >= 1.0f)
            pj -= 1.0f;
        phase_[j] = pj;
        z_[j] = damp_ * z_[j] + (1.0f - damp_) * tap;
        v[j] = z_[j];
    }
    fwht8(v);
    pos_ = (pos_ + 1) & mask_;
    const float scale = scale_;
    float* frame = &lines_[pos_ * LINES];
    static constexpr std::array<float, LINES> SIGNS = {1, -1, 1, 1, -1, 1, -1, -1};
    uint32_t written = 0;
    for (int j = 0; j < LINES; ++j) {
        frame[j] = v[j] * scale + SIGNS[j] * (j < 4 ? a : b);
        written |= std::bit_cast<uint32_t>(frame[j]);
    }
    quiet_ = written != 0 ? 0 : quiet_ + 1;
    mix_wet(a, b, z_, wet_, wet_gains_);
}

void FdnReverb::process_block(float* a, float* b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n && !skippable(); ++i)
        process(a[i], b[i]);
}

#endif

}  // namespace orvane_fx
