#include "orvane-fx/dynamics.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/exp2.hpp"
#include "orvane-dsp/shaping.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;
using orvane_dsp::pade_tanh;
using orvane_dsp::time_coeff;

namespace {

// The steps process() and run_on() both take, so that the two give the same bits.

// The level detector: the louder side's magnitude, attack or release smoothing.
[[gnu::always_inline]] inline float follow_peak(float envelope, float l, float r, float attack,
                                                float release) noexcept {
    float peak = std::fabs(l) > std::fabs(r) ? std::fabs(l) : std::fabs(r);
    return envelope + (peak - envelope) * (peak > envelope ? attack : release);
}

// The linear gain for a detector level, makeup included.
// The gain change in dB for a detector level.
[[gnu::always_inline]] inline float gain_change_for(float envelope, float threshold, float slope) noexcept {
    float env = envelope > 0.000000001f ? envelope : 0.000000001f;
    float level = 20.0f * std::log10(env);
    return DynamicsBlock::gain_change_db(level - threshold, slope);
}

[[gnu::always_inline]] inline float compressor_gain(float envelope, float threshold, float slope,
                                                    float makeup) noexcept {
    const float gr = gain_change_for(envelope, threshold, slope);
    // pow(10, 0) is exactly 1: below the knee the gain is the makeup itself.
    return gr == 0.0f ? makeup : std::pow(10.0f, gr / 20.0f) * makeup;
}

// The drive crossfade position one sample on, towards 1 while the drive is on.
[[gnu::always_inline]] inline float next_drive_pos(float pos, float step, bool on) noexcept {
    if (on) {
        pos += step;
        if (pos > 1.0f)
            pos = 1.0f;
    } else {
        pos -= step;
        if (pos < 0.0f)
            pos = 0.0f;
    }
    return pos;
}

// tanh of the drive, which mostly sits still: only worked out again when it moves.
[[gnu::always_inline]] inline float drive_tanh(float d, float& tanh_for, float& tanh_d) noexcept {
    if (d != tanh_for) {
        tanh_for = d;
        tanh_d = d >= orvane_dsp::TANH_CLIP ? 1.0f : pade_tanh(d);
    }
    return tanh_d;
}

// The plain (not anti-aliased) drive shaping of v.
[[gnu::always_inline]] inline float plain_shape(float v, float d, bool has_drive, float tanh_d) noexcept {
    return has_drive ? pade_tanh(d * v) / tanh_d : v;
}

// While the drive crossfade is under way the shaped output (a, b) is faded in from
// the plain shaping of the gained input (ql, qr).
[[gnu::always_inline]] inline void fade_from_plain(float& a, float& b, float pos, float ql, float qr, float d,
                                                   bool has_drive, float tanh_d) noexcept {
    if (pos > 0.0f && pos < 1.0f) {
        float w = 0.5f - 0.5f * std::cos(3.14159265f * pos);
        float rl = plain_shape(ql, d, has_drive, tanh_d), rr = plain_shape(qr, d, has_drive, tanh_d);
        a = rl + w * (a - rl);
        b = rr + w * (b - rr);
    }
}

float softplus_tail(float v) noexcept {
    return std::log1p(std::exp(-2.0f * std::fabs(v)));
}

// Divided difference of log cosh by its series, through the complete symmetric
// polynomials h_k of x and xp; for |x|, |xp| < 0.5.
inline float adaa_series(float x, float xp) noexcept {
    float s = x + xp;
    float p = x * xp;
    float h0 = 1.0f, h1 = s;
    float h2 = s * h1 - p * h0;
    float h3 = s * h2 - p * h1;
    float h4 = s * h3 - p * h2;
    float h5 = s * h4 - p * h3;
    float h6 = s * h5 - p * h4;
    float h7 = s * h6 - p * h5;
    float h8 = s * h7 - p * h6;
    float h9 = s * h8 - p * h7;
    return h1 / 2.0f - h3 / 12.0f + h5 / 45.0f - 17.0f * h7 / 2520.0f + 31.0f * h9 / 14175.0f;
}

inline bool adaa_uses_series(float x, float xp) noexcept {
    return std::fabs(x) < 0.5f && std::fabs(xp) < 0.5f;
}
inline bool adaa_uses_tanh(float x, float xp) noexcept {
    return std::fabs(x - xp) < 0.001f;
}
inline float adaa_tanh(float x, float xp) noexcept {
    return std::tanh((x + xp) * 0.5f);
}
inline float adaa_difference(float x, float xp, float g, float gp) noexcept {
    return ((std::fabs(x) + g) - (std::fabs(xp) + gp)) / (x - xp);
}

}  // namespace

float AdaaTanh::process(float x) noexcept {
    float xp = x_prev;
    x_prev = x;
    if (adaa_uses_series(x, xp)) {
        cached = false;
        return adaa_series(x, xp);
    }
    if (adaa_uses_tanh(x, xp)) {
        cached = false;
        return adaa_tanh(x, xp);
    }
    float g = softplus_tail(x);
    float gp = cached ? g_prev : softplus_tail(xp);
    g_prev = g;
    cached = true;
    return adaa_difference(x, xp, g, gp);
}

namespace {

// ---- softplus_tail eight at a time ------------------------------------------------
//
// softplus_tail(v) = log1p(exp(-2|v|)) with the library's bits for both calls, eight lanes
// at once, where the processor has AVX2.
//
// The exponential as exp2_detail::exp2_pd gives it, in double, rounded to float: the
// library's expf differs from the nearest float only within 0.0016 float ulps of a rounding
// midpoint (measured over a dense stride of the inputs the vector path takes), so every lane
// the double result puts farther than EXP2_MIDPOINT_MARGIN from one gets the library's value. The
// reduction to [-1/2, 1/2] does not depend on the range; the products in double add an
// error far below the margin.
//
// The logarithm of a u in [2^-29, 1) is the library's own single-precision steps for that
// range, operation for operation: its arithmetic is plain float, so the same steps give the
// same bits. Below 0.41422 it works on u itself; above, on 1 + u brought into
// [sqrt(2)/2, sqrt(2)), with a correction for the rounding of 1 + u.
//
// Lanes outside those ranges (|v| >= 10.05, NaN), the ones whose 1 + u lies within a few
// ulps below 2, and the few near a midpoint take softplus_tail itself. Every float input was
// checked against softplus_tail once; the tests take a dense stride.

// The longest run adaa_run takes in one piece (run_on's).
constexpr std::size_t ADAA_RUN = 128;

// The exponent's range the vector path takes: wide enough for every u of the logarithm's.
constexpr float SOFTPLUS_T_LO = -21.0f;
// u's range, as bits: [2^-29, 1).
constexpr int32_t SOFTPLUS_U_LO = 0x31000000, SOFTPLUS_U_END = 0x3f800000;
// Where the library's logarithm stops working on u itself (0.41422).
constexpr int32_t LOG1P_DIRECT_END = 0x3ed413d7;

// Bits 0, 2, 4, 6 (near_midpoint's) as bits 0 .. 3.
inline int lanes_of_words(int b) noexcept {
    return (b & 1) | ((b >> 1) & 2) | ((b >> 2) & 4) | ((b >> 3) & 8);
}

__attribute__((target("avx2"))) inline __m256 select8(__m256 mask, __m256 a, __m256 b) noexcept {
    return _mm256_or_ps(_mm256_and_ps(mask, a), _mm256_andnot_ps(mask, b));
}

// The library's steps both ways of the logarithm share, from f: hfsq, and s (hfsq + R).
__attribute__((target("avx2"))) inline __m256 log1p_core(__m256 f, __m256& hfsq) noexcept {
    constexpr float LP[7] = {6.6666668653e-01f, 4.0000000596e-01f, 2.8571429849e-01f, 2.2222198546e-01f,
                             1.8183572590e-01f, 1.5313838422e-01f, 1.4798198640e-01f};
    hfsq = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), f), f);
    const __m256 s = _mm256_div_ps(f, _mm256_add_ps(_mm256_set1_ps(2.0f), f));
    const __m256 z = _mm256_mul_ps(s, s);
    __m256 r = _mm256_set1_ps(LP[6]);
    for (int k = 5; k >= 0; --k)
        r = _mm256_add_ps(_mm256_set1_ps(LP[k]), _mm256_mul_ps(z, r));
    r = _mm256_mul_ps(z, r);
    return _mm256_mul_ps(s, _mm256_add_ps(hfsq, r));
}

// The eight lanes of v, and in bit j of redo the lanes that must take softplus_tail.
__attribute__((target("avx2"))) inline __m256 softplus_tail_ps(__m256 v, int& redo) noexcept {
    const __m256 t = _mm256_mul_ps(_mm256_set1_ps(-2.0f), _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v));
    const __m256 inside = _mm256_cmp_ps(t, _mm256_set1_ps(SOFTPLUS_T_LO), _CMP_GE_OQ);  // false for NaN
    // Lanes outside work out e^-1 and are then replaced.
    const __m256 te = select8(inside, t, _mm256_set1_ps(-1.0f));
    const __m256d log2e = _mm256_set1_pd(1.4426950408889634);
    const __m256d d_lo =
        orvane_dsp::exp2_detail::exp2_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(te)), log2e));
    const __m256d d_hi =
        orvane_dsp::exp2_detail::exp2_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(te, 1)), log2e));
    const __m256 u = _mm256_set_m128(_mm256_cvtpd_ps(d_hi), _mm256_cvtpd_ps(d_lo));
    const __m256i ub = _mm256_castps_si256(u);
    const int near = lanes_of_words(orvane_dsp::exp2_detail::near_midpoint(d_lo)) |
                     (lanes_of_words(orvane_dsp::exp2_detail::near_midpoint(d_hi)) << 4);
    const __m256i u_in_range = _mm256_and_si256(_mm256_cmpgt_epi32(ub, _mm256_set1_epi32(SOFTPLUS_U_LO - 1)),
                                                _mm256_cmpgt_epi32(_mm256_set1_epi32(SOFTPLUS_U_END), ub));
    const int usable = _mm256_movemask_ps(_mm256_and_ps(inside, _mm256_castsi256_ps(u_in_range)));
    // u < 0.41422: the logarithm works on u itself.
    const __m256 direct = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(LOG1P_DIRECT_END), ub));
    if (_mm256_movemask_ps(direct) == 0xFF) {
        // Every lane there, as most are: f - (hfsq - s (hfsq + R)) with f = u.
        redo = near | (usable ^ 0xFF);
        __m256 hfsq;
        const __m256 sr = log1p_core(u, hfsq);
        return _mm256_sub_ps(u, _mm256_sub_ps(hfsq, sr));
    }
    // Above, on w = 1 + u with c the part of u its rounding lost, over w's mantissa hu: from
    // a mantissa past sqrt(2) on, on w / 2 with one more ln 2. There the library takes
    // another path once (0x800000 - hu) / 4 is 0.
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 w = _mm256_add_ps(one, u);
    const __m256 c = _mm256_div_ps(_mm256_sub_ps(u, _mm256_sub_ps(w, one)), w);
    const __m256i hu = _mm256_and_si256(_mm256_castps_si256(w), _mm256_set1_epi32(0x007fffff));
    const __m256 halve = _mm256_castsi256_ps(_mm256_cmpgt_epi32(hu, _mm256_set1_epi32(0x3504f6)));
    const __m256 w_halved = _mm256_castsi256_ps(_mm256_or_si256(hu, _mm256_set1_epi32(0x3f000000)));
    const __m256 f = select8(direct, u, _mm256_sub_ps(select8(halve, w_halved, w), one));
    const __m256 extra = _mm256_andnot_ps(direct, halve);
    const __m256 tail_zero =
        _mm256_and_ps(extra, _mm256_castsi256_ps(_mm256_cmpgt_epi32(hu, _mm256_set1_epi32(0x007ffffb))));
    redo = near | ((usable & ~_mm256_movemask_ps(tail_zero)) ^ 0xFF);

    __m256 hfsq;
    const __m256 sr = log1p_core(f, hfsq);
    // Without the extra ln 2: f - (hfsq - s (hfsq + R)); with it:
    // ln2_hi - ((hfsq - (s (hfsq + R) + (ln2_lo + c))) - f).
    const __m256 plain = _mm256_sub_ps(f, _mm256_sub_ps(hfsq, sr));
    const __m256 lo_c = _mm256_add_ps(_mm256_set1_ps(9.0580006145e-06f), c);
    const __m256 with_ln2 = _mm256_sub_ps(_mm256_set1_ps(6.9313812256e-01f),
                                          _mm256_sub_ps(_mm256_sub_ps(hfsq, _mm256_add_ps(sr, lo_c)), f));
    return select8(extra, with_ln2, plain);
}

// softplus_tail in the lanes j < m marked in redo (bit j).
void softplus_redo(const float* x, int redo, float* y, std::size_t m) noexcept {
    for (std::size_t j = 0; j < m; ++j) {
        if (redo & (1 << j))
            y[j] = softplus_tail(x[j]);
    }
}

// g[i] = softplus_tail(x[i]) for i < n, bit for bit.
__attribute__((target("avx2"))) void softplus_tails_avx2(const float* x, float* g, std::size_t n) noexcept {
    std::size_t k = 0;
    int redo;
    for (; k + 8 <= n; k += 8) {
        _mm256_storeu_ps(g + k, softplus_tail_ps(_mm256_loadu_ps(x + k), redo));
        if (redo != 0)
            softplus_redo(x + k, redo, g + k, 8);
    }
    if (k < n) {
        // The missing lanes of a short last group read nothing and are not written.
        const std::size_t m = n - k;
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(m)),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        alignas(32) float gv[8];
        _mm256_store_ps(gv, softplus_tail_ps(_mm256_maskload_ps(x + k, lanes), redo));
        std::memcpy(g + k, gv, m * sizeof(float));
        if ((redo & ((1 << m) - 1)) != 0)
            softplus_redo(x + k, redo, g + k, m);
    }
}

// ---- pow(10, db / 20) eight at a time ---------------------------------------------
//
// As 2^(db / 20 log2 10) in double through exp2_pd, rounded to float: the library's powf
// differs from the nearest float only within 0.0017 float ulps of a rounding midpoint over
// these inputs, so the lanes farther than EXP2_MIDPOINT_MARGIN from one get its value, and
// the rest, and every db / 20 outside [-8, 0], take std::pow itself. Every float of that
// range was checked against std::pow once; the tests take a dense stride.

constexpr float DB_GAIN_LO = -8.0f;

// v[i] = pow(10, v[i] / 20) for i < n, in place.
__attribute__((target("avx2"))) void db_gains_avx2(float* v, std::size_t n) noexcept {
    const __m256d log2_10 = _mm256_set1_pd(3.3219280948873622);
    for (std::size_t k = 0; k < n; k += 8) {
        const std::size_t m = n - k < 8 ? n - k : 8;
        const __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(m)),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 y = _mm256_div_ps(_mm256_maskload_ps(v + k, lanes), _mm256_set1_ps(20.0f));
        const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(y, _mm256_set1_ps(DB_GAIN_LO), _CMP_GE_OQ),
                                            _mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_LE_OQ));
        const __m256 ye = _mm256_and_ps(inside, y);  // lanes outside work out 10^0
        const __m256d d_lo = orvane_dsp::exp2_detail::exp2_pd(
            _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(ye)), log2_10));
        const __m256d d_hi = orvane_dsp::exp2_detail::exp2_pd(
            _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(ye, 1)), log2_10));
        alignas(32) float out[8], ys[8];
        _mm256_store_ps(out, _mm256_set_m128(_mm256_cvtpd_ps(d_hi), _mm256_cvtpd_ps(d_lo)));
        const int redo = (lanes_of_words(orvane_dsp::exp2_detail::near_midpoint(d_lo)) |
                          (lanes_of_words(orvane_dsp::exp2_detail::near_midpoint(d_hi)) << 4) |
                          (_mm256_movemask_ps(inside) ^ 0xFF)) &
                         ((1 << m) - 1);
        if (redo != 0) {
            _mm256_store_ps(ys, y);
            for (std::size_t j = 0; j < m; ++j) {
                if (redo & (1 << j))
                    out[j] = std::pow(10.0f, ys[j]);
            }
        }
        std::memcpy(v + k, out, m * sizeof(float));
    }
}

bool softplus_vectorised() noexcept {
    return orvane_dsp::exp2_floats_vectorised();
}

}  // namespace

void db_gains(const float* db, float* g, std::size_t n) noexcept {
    if (softplus_vectorised()) {
        std::memmove(g, db, n * sizeof(float));
        db_gains_avx2(g, n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            g[i] = std::pow(10.0f, db[i] / 20.0f);
    }
}

// For the tests: softplus_tail over a run, as adaa_run takes it.
void softplus_tails(const float* x, float* g, std::size_t n) noexcept {
    if (softplus_vectorised()) {
        softplus_tails_avx2(x, g, n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            g[i] = softplus_tail(x[i]);
    }
}

namespace {

// adaa_run where the processor has AVX2, for 0 < n <= ADAA_RUN: eight samples at a time,
// each lane taking the series or the divided difference by a mask, and the rare lane that
// needs the tanh of the midpoint getting it afterwards. The cache only ever holds a
// softplus_tail of the input before, which g holds for every sample.
__attribute__((target("avx2"))) void adaa_run_avx2(AdaaTanh& a, const float* x, float* y,
                                                   std::size_t n) noexcept {
    // xs[i] and gs[i] belong to the input before sample i; the padding past n computes
    // lanes that are never stored.
    alignas(32) float xs[ADAA_RUN + 8 + 1] = {};
    alignas(32) float gs[ADAA_RUN + 8 + 1] = {};
    xs[0] = a.x_prev;
    std::memcpy(xs + 1, x, n * sizeof(float));
    softplus_tails_avx2(x, gs + 1, n);
    const bool first_differs = !adaa_uses_series(x[0], a.x_prev) && !adaa_uses_tanh(x[0], a.x_prev);
    if (first_differs)
        gs[0] = a.cached ? a.g_prev : softplus_tail(a.x_prev);

    const __m256 sign = _mm256_set1_ps(-0.0f), half = _mm256_set1_ps(0.5f);
    for (std::size_t i = 0; i < n; i += 8) {
        const __m256 v = _mm256_loadu_ps(xs + i + 1), vp = _mm256_load_ps(xs + i);
        const __m256 av = _mm256_andnot_ps(sign, v), avp = _mm256_andnot_ps(sign, vp);
        const __m256 series =
            _mm256_and_ps(_mm256_cmp_ps(av, half, _CMP_LT_OQ), _mm256_cmp_ps(avp, half, _CMP_LT_OQ));
        const __m256 dv = _mm256_sub_ps(v, vp);
        const __m256 near = _mm256_andnot_ps(
            series, _mm256_cmp_ps(_mm256_andnot_ps(sign, dv), _mm256_set1_ps(0.001f), _CMP_LT_OQ));

        // adaa_series, step for step.
        const __m256 sum = _mm256_add_ps(v, vp), p = _mm256_mul_ps(v, vp);
        __m256 h[10];
        h[1] = sum;
        h[2] = _mm256_sub_ps(_mm256_mul_ps(sum, h[1]), p);
        for (int k = 3; k <= 9; ++k)
            h[k] = _mm256_sub_ps(_mm256_mul_ps(sum, h[k - 1]), _mm256_mul_ps(p, h[k - 2]));
        __m256 ser = _mm256_sub_ps(_mm256_mul_ps(h[1], half), _mm256_div_ps(h[3], _mm256_set1_ps(12.0f)));
        ser = _mm256_add_ps(ser, _mm256_div_ps(h[5], _mm256_set1_ps(45.0f)));
        ser = _mm256_sub_ps(
            ser, _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(17.0f), h[7]), _mm256_set1_ps(2520.0f)));
        ser = _mm256_add_ps(
            ser, _mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(31.0f), h[9]), _mm256_set1_ps(14175.0f)));

        // adaa_difference.
        const __m256 g = _mm256_loadu_ps(gs + i + 1), gp = _mm256_load_ps(gs + i);
        const __m256 dif = _mm256_div_ps(_mm256_sub_ps(_mm256_add_ps(av, g), _mm256_add_ps(avp, gp)), dv);

        alignas(32) float out[8];
        _mm256_store_ps(out, _mm256_or_ps(_mm256_and_ps(series, ser), _mm256_andnot_ps(series, dif)));
        const std::size_t m = n - i < 8 ? n - i : 8;
        const int tanh_lanes = _mm256_movemask_ps(near) & ((1 << m) - 1);
        if (tanh_lanes != 0) {
            for (std::size_t j = 0; j < m; ++j) {
                if (tanh_lanes & (1 << j))
                    out[j] = adaa_tanh(xs[i + j + 1], xs[i + j]);
            }
        }
        std::memcpy(y + i, out, m * sizeof(float));
    }

    // The state the sample loop leaves: the cache holds the last difference's softplus_tail,
    // and says so only if the last sample took it.
    std::size_t last = n;
    while (last > 0 && (adaa_uses_series(xs[last], xs[last - 1]) || adaa_uses_tanh(xs[last], xs[last - 1])))
        --last;
    if (last > 0)
        a.g_prev = gs[last];
    else if (!a.cached)
        a.g_prev = 0.0f;
    a.cached = last == n;
    a.x_prev = x[n - 1];
}

// The drive's tanh of a whole run, AdaaTanh::process for inputs x (x[i - 1] before
// each, the state's x_prev before the first): the same values, and the same state behind.
// Where the processor has AVX2 every input's softplus_tail is worked out first, four at a
// time (a cached value is the same softplus_tail of the same input, so it can be taken from
// there); otherwise the costly logarithms of different samples are left free to overlap.
void adaa_run(AdaaTanh& a, const float* x, float* y, std::size_t n) noexcept {
    float xp = a.x_prev;
    float sp_prev = 0.0f;  // softplus_tail(xp) when have_prev
    bool have_prev = a.cached;
    if (have_prev)
        sp_prev = a.g_prev;
    if (softplus_vectorised() && n > 0 && n <= ADAA_RUN) {
        adaa_run_avx2(a, x, y, n);
        return;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const float v = x[i];
            if (adaa_uses_series(v, xp)) {
                y[i] = adaa_series(v, xp);
                have_prev = false;
            } else if (adaa_uses_tanh(v, xp)) {
                y[i] = adaa_tanh(v, xp);
                have_prev = false;
            } else {
                const float g = softplus_tail(v);
                const float gp = have_prev ? sp_prev : softplus_tail(xp);
                y[i] = adaa_difference(v, xp, g, gp);
                sp_prev = g;
                have_prev = true;
            }
            xp = v;
        }
    }
    a.x_prev = xp;
    a.cached = have_prev;
    a.g_prev = sp_prev;
}

}  // namespace

void DynamicsBlock::prepare(float rate) noexcept {
    rate_ = rate;
    attack_coeff_ = time_coeff(0.010f, rate);
    release_coeff_ = time_coeff(0.100f, rate);
    float c15 = time_coeff(0.015f, rate);
    threshold_.set_coeff(c15);
    slope_.set_coeff(c15);
    makeup_.set_coeff(c15);
    drive_.set_coeff(c15);
    mix_.set_coeff(time_coeff(0.030f, rate));
    float steps = 0.01f * rate;
    drive_step_ = 1.0f / (steps >= 1.0f ? steps : 1.0f);
    threshold_.snap(-12.0f);
    slope_.snap(0.75f);
    makeup_.snap(1.0f);
    drive_.snap(0.0f);
    mix_.snap(0.0f);
    drive_pos_ = 0.0f;
    drive_on_ = false;
    on_ = true;
    reset();
    on_ = true;
}

void DynamicsBlock::reset() noexcept {
    envelope_ = 0.0f;
    adaa_l_ = AdaaTanh{};
    adaa_r_ = AdaaTanh{};
    last_l_ = last_r_ = 0.0f;
    reseed_ = true;
    mix_.current = mix_.target = 0.0f;
    threshold_.unprime();
    slope_.unprime();
    makeup_.unprime();
    drive_.unprime();
    mix_.unprime();
    applied_ = false;
    on_ = false;
    active_ = false;
}

void DynamicsBlock::set_from(const DynamicsSettings& s) noexcept {
    on_ = s.on;
    attack_coeff_ = time_coeff(clampf(s.attack_ms, 0.1f, 200.0f) / 1000.0f, rate_);
    release_coeff_ = time_coeff(clampf(s.release_ms, 5.0f, 1000.0f) / 1000.0f, rate_);
    float drive_db = clampf(s.drive_db, 0.0f, 36.0f);
    threshold_.set(clampf(s.threshold_db, -60.0f, 0.0f));
    slope_.set(1.0f - 1.0f / clampf(s.ratio, 1.0f, 20.0f));
    makeup_.set(std::pow(10.0f, clampf(s.makeup_db, 0.0f, 24.0f) / 20.0f));
    drive_.set(std::pow(10.0f, drive_db / 20.0f) - 1.0f);
    mix_.set(s.on ? clampf(s.mix, 0.0f, 1.0f) : 0.0f);
    if (!applied_) {
        drive_pos_ = drive_db > 0.0f ? 1.0f : 0.0f;
        applied_ = true;
    }
    drive_on_ = drive_db > 0.0f;
}

float DynamicsBlock::gain_change_db(float over, float slope) noexcept {
    if (over <= -3.0f)
        return 0.0f;
    if (over >= 3.0f)
        return -slope * over;
    float o = over + 3.0f;
    return -slope * o * o / 12.0f;
}

void DynamicsBlock::wake() noexcept {
    adaa_l_ = AdaaTanh{};
    adaa_r_ = AdaaTanh{};
    last_l_ = last_r_ = 0.0f;
    reseed_ = true;
    envelope_ = 0.0f;
    active_ = true;
}

void DynamicsBlock::process(float& l, float& r) noexcept {
    if (!on_ && mix_.current == 0.0f) {
        active_ = false;
        return;
    }
    if (!active_)
        wake();
    envelope_ = follow_peak(envelope_, l, r, attack_coeff_, release_coeff_);

    float threshold = threshold_.step();
    float slope = slope_.step();
    float makeup = makeup_.step();
    float d = drive_.step();

    float g = compressor_gain(envelope_, threshold, slope, makeup);
    float ql = l * g, qr = r * g;

    drive_pos_ = next_drive_pos(drive_pos_, drive_step_, drive_on_);

    const bool has_drive = d > 0.000001f;
    const float tanh_d = drive_tanh(d, tanh_for_, tanh_d_);

    float ol, orr;
    if (drive_pos_ == 0.0f) {
        ol = plain_shape(ql, d, has_drive, tanh_d);
        orr = plain_shape(qr, d, has_drive, tanh_d);
        reseed_ = true;
    } else if (!has_drive) {
        ol = (last_l_ + ql) * 0.5f;
        orr = (last_r_ + qr) * 0.5f;
        reseed_ = true;
    } else {
        if (reseed_) {
            adaa_l_.seed(last_l_ * d);
            adaa_r_.seed(last_r_ * d);
            reseed_ = false;
        }
        ol = adaa_l_.process(d * ql) / tanh_d;
        orr = adaa_r_.process(d * qr) / tanh_d;
    }
    fade_from_plain(ol, orr, drive_pos_, ql, qr, d, has_drive, tanh_d);
    last_l_ = ql;
    last_r_ = qr;

    float mix = mix_.step();
    l = l * (1.0f - mix) + ol * mix;
    r = r * (1.0f - mix) + orr * mix;
}

void DynamicsBlock::process_block(float* l, float* r, std::size_t n) noexcept {
    if (!on_) {
        // Fading out or idle: rare and cheap enough sample by sample.
        for (std::size_t i = 0; i < n; ++i)
            process(l[i], r[i]);
        return;
    }
    while (n > 0) {
        const std::size_t len = n < RUN ? n : RUN;
        run_on(l, r, len);
        l += len;
        r += len;
        n -= len;
    }
}

// process() over a run while on: first the detector, the glides and the drive
// crossfade (cheap and sequential), then the gain of every sample, then the drive
// shaping, each pass in sample order so every value comes out as process() gives it.
void DynamicsBlock::run_on(float* l, float* r, std::size_t n) noexcept {
    if (!active_)
        wake();
    float env[RUN], thr[RUN], slo[RUN], mak[RUN], drv[RUN], pos[RUN], mix[RUN];
    if (threshold_.settled() && slope_.settled() && makeup_.settled() && drive_.settled() && mix_.settled()) {
        // Every glide at its target, where each step leaves it: only the detector and the
        // drive crossfade move.
        for (std::size_t i = 0; i < n; ++i) {
            envelope_ = follow_peak(envelope_, l[i], r[i], attack_coeff_, release_coeff_);
            env[i] = envelope_;
            drive_pos_ = next_drive_pos(drive_pos_, drive_step_, drive_on_);
            pos[i] = drive_pos_;
        }
        std::fill(thr, thr + n, threshold_.current);
        std::fill(slo, slo + n, slope_.current);
        std::fill(mak, mak + n, makeup_.current);
        std::fill(drv, drv + n, drive_.current);
        std::fill(mix, mix + n, mix_.current);
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            envelope_ = follow_peak(envelope_, l[i], r[i], attack_coeff_, release_coeff_);
            env[i] = envelope_;
            thr[i] = threshold_.step();
            slo[i] = slope_.step();
            mak[i] = makeup_.step();
            drv[i] = drive_.step();
            drive_pos_ = next_drive_pos(drive_pos_, drive_step_, drive_on_);
            pos[i] = drive_pos_;
            mix[i] = mix_.step();
        }
    }

    float ql[RUN], qr[RUN];
    if (softplus_vectorised()) {
        // The powers of ten of the whole run at once. A change of 0 gives exactly 1, so
        // the makeup times it is the makeup, as compressor_gain takes it below the knee.
        float gain[RUN];
        for (std::size_t i = 0; i < n; ++i)
            gain[i] = gain_change_for(env[i], thr[i], slo[i]);
        db_gains_avx2(gain, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float g = gain[i] * mak[i];
            ql[i] = l[i] * g;
            qr[i] = r[i] * g;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const float g = compressor_gain(env[i], thr[i], slo[i], mak[i]);
            ql[i] = l[i] * g;
            qr[i] = r[i] * g;
        }
    }

    // Which shaping each sample takes. The anti-aliased one is gathered into runs of
    // drive inputs for adaa_run(); a reseed (after a sample without it) closes a run.
    enum class Shape : uint8_t { Plain, Average, Adaa };
    Shape how[RUN];
    float ol[RUN], orr[RUN];
    float xl[RUN], xr[RUN];
    std::size_t run_from = 0, run_len = 0;  // the open run of anti-aliased samples
    auto close_run = [&]() noexcept {
        if (run_len == 0)
            return;
        adaa_run(adaa_l_, xl + run_from, ol + run_from, run_len);
        adaa_run(adaa_r_, xr + run_from, orr + run_from, run_len);
        run_len = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const float d = drv[i];
        const bool has_drive = d > 0.000001f;
        if (pos[i] == 0.0f) {
            how[i] = Shape::Plain;
            reseed_ = true;
        } else if (!has_drive) {
            how[i] = Shape::Average;
            ol[i] = (last_l_ + ql[i]) * 0.5f;
            orr[i] = (last_r_ + qr[i]) * 0.5f;
            reseed_ = true;
        } else {
            if (reseed_) {
                close_run();
                adaa_l_.seed(last_l_ * d);
                adaa_r_.seed(last_r_ * d);
                reseed_ = false;
            }
            if (run_len == 0)
                run_from = i;
            ++run_len;
            how[i] = Shape::Adaa;
            xl[i] = d * ql[i];
            xr[i] = d * qr[i];
        }
        last_l_ = ql[i];
        last_r_ = qr[i];
    }
    close_run();

    for (std::size_t i = 0; i < n; ++i) {
        const float d = drv[i];
        const bool has_drive = d > 0.000001f;
        const float tanh_d = drive_tanh(d, tanh_for_, tanh_d_);
        float a, b;
        if (how[i] == Shape::Plain) {
            a = plain_shape(ql[i], d, has_drive, tanh_d);
            b = plain_shape(qr[i], d, has_drive, tanh_d);
        } else if (how[i] == Shape::Average) {
            a = ol[i];
            b = orr[i];
        } else {
            a = ol[i] / tanh_d;
            b = orr[i] / tanh_d;
        }
        fade_from_plain(a, b, pos[i], ql[i], qr[i], d, has_drive, tanh_d);
        l[i] = l[i] * (1.0f - mix[i]) + a * mix[i];
        r[i] = r[i] * (1.0f - mix[i]) + b * mix[i];
    }
}

bool DynamicsBlock::quiescent() const noexcept {
    return on_ && last_l_ == 0.0f && last_r_ == 0.0f && !mix_.moving() && !threshold_.moving() &&
           !slope_.moving() && !makeup_.moving() && !drive_.moving();
}

void DynamicsBlock::follow(const DynamicsBlock& o) noexcept {
    envelope_ = o.envelope_;
    threshold_.follow(o.threshold_);
    slope_.follow(o.slope_);
    makeup_.follow(o.makeup_);
    drive_.follow(o.drive_);
    mix_.follow(o.mix_);
    applied_ = o.applied_;
    on_ = o.on_;
    active_ = o.active_;
    drive_on_ = o.drive_on_;
    drive_pos_ = o.drive_pos_;
    last_l_ = o.last_l_;
    last_r_ = o.last_r_;
    reseed_ = true;
}

void DynamicsBlock::skip_silence(uint64_t n) noexcept {
    // The detector would have seen n zeros: each step multiplies by (1 - release).
    for (uint64_t i = 0; i < n && envelope_ != 0.0f; ++i)
        envelope_ += (0.0f - envelope_) * release_coeff_;
}

}  // namespace orvane_fx
