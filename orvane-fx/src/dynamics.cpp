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

// The gain change in dB for a detector level.
[[gnu::always_inline]] inline float gain_change_for(float envelope, float threshold, float slope) noexcept {
    float env = envelope > 0.000000001f ? envelope : 0.000000001f;
    float level = 20.0f * std::log10(env);
    return DynamicsBlock::gain_change_db(level - threshold, slope);
}

// The linear gain for a detector level, makeup included.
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

// Bits 0, 2, 4, 6 (near_midpoint's) as bits 0 .. 3.
inline int lanes_of_words(int b) noexcept {
    return (b & 1) | ((b >> 1) & 2) | ((b >> 2) & 4) | ((b >> 3) & 8);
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

}  // namespace

void db_gains(const float* db, float* g, std::size_t n) noexcept {
    if (orvane_dsp::exp2_floats_vectorised()) {
        std::memmove(g, db, n * sizeof(float));
        db_gains_avx2(g, n);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            g[i] = std::pow(10.0f, db[i] / 20.0f);
    }
}

namespace {

// The drive's tanh of a whole run, AdaaTanh::process for inputs x (x[i - 1] before
// each, `first_prev` before the first): the same values, with the costly logarithms
// of different samples free to overlap. Leaves the same state behind.
void adaa_run(AdaaTanh& a, const float* x, float* y, std::size_t n) noexcept {
    float xp = a.x_prev;
    float sp_prev = 0.0f;  // softplus_tail(xp) when have_prev
    bool have_prev = a.cached;
    if (have_prev)
        sp_prev = a.g_prev;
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
    const bool settled =
        threshold_.settled() && slope_.settled() && makeup_.settled() && drive_.settled() && mix_.settled();
    // Settled with the drive all the way in (where the crossfade stays while it is on).
    if (settled && drive_on_ && drive_pos_ == 1.0f && drive_.current > 0.000001f &&
        orvane_dsp::exp2_floats_vectorised()) {
        run_driven(l, r, n);
        return;
    }
    if (settled) {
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
    if (orvane_dsp::exp2_floats_vectorised()) {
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

// run_on with every glide settled and the drive all the way in: every sample takes the
// anti-aliased shaping at one drive and one mix, and the crossfade stays where it is. The
// detector's steps and the logarithms of its levels share one pass, so the library calls
// run beside the detector's chain from sample to sample.
void DynamicsBlock::run_driven(float* l, float* r, std::size_t n) noexcept {
    const float threshold = threshold_.current, slope = slope_.current, makeup = makeup_.current;
    const float d = drive_.current;
    float gain[RUN];
    for (std::size_t i = 0; i < n; ++i) {
        envelope_ = follow_peak(envelope_, l[i], r[i], attack_coeff_, release_coeff_);
        gain[i] = gain_change_for(envelope_, threshold, slope);
    }
    // The powers of ten of the whole run at once. A change of 0 gives exactly 1, so the
    // makeup times it is the makeup, as compressor_gain takes it below the knee.
    db_gains_avx2(gain, n);
    float ql[RUN], qr[RUN];
    for (std::size_t i = 0; i < n; ++i) {
        const float g = gain[i] * makeup;
        ql[i] = l[i] * g;
        qr[i] = r[i] * g;
    }
    if (reseed_) {
        adaa_l_.seed(last_l_ * d);
        adaa_r_.seed(last_r_ * d);
        reseed_ = false;
    }
    float xl[RUN], xr[RUN], ol[RUN], orr[RUN];
    for (std::size_t i = 0; i < n; ++i) {
        xl[i] = d * ql[i];
        xr[i] = d * qr[i];
    }
    last_l_ = ql[n - 1];
    last_r_ = qr[n - 1];
    adaa_run(adaa_l_, xl, ol, n);
    adaa_run(adaa_r_, xr, orr, n);
    const float tanh_d = drive_tanh(d, tanh_for_, tanh_d_);
    const float wet = mix_.current, dry = 1.0f - wet;
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = l[i] * dry + ol[i] / tanh_d * wet;
        r[i] = r[i] * dry + orr[i] / tanh_d * wet;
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
