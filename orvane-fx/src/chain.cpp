#include "orvane-fx/chain.hpp"

#include <xmmintrin.h>

#include <cfloat>
#include <cmath>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/runs.hpp"
#include "orvane-dsp/simd.hpp"
#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;

namespace {

constexpr double PI = 3.14159265358979323846;

// A non-finite sample would stay in the delay rings, the reverb lines and the level
// detector for good; it enters the chain as silence instead.
using V = orvane_dsp::simd::F32x4;

// A vector at a time: the chain scans every run this way, sounding or not. The
// comparisons are the same instructions the scalar forms compile to, so they judge
// every value (a denormal under the audio thread's flush modes included) alike.
// Also says whether the block is now all zeros, from the same pass.
bool drop_non_finite(float* x, std::size_t n) noexcept {
    std::size_t i = 0;
    const V::f top = V::set1(FLT_MAX);
    V::f nonzero = V::zero();
    for (; i + V::N <= n; i += V::N) {
        const V::f v = V::band(V::le(V::abs(V::loadu(x + i)), top), V::loadu(x + i));
        V::storeu(x + i, v);
        nonzero = V::bor(nonzero, V::neq(v, V::zero()));
    }
    bool zero = !V::any(nonzero);
    for (; i < n; ++i) {
        if (!std::isfinite(x[i]))
            x[i] = 0.0f;
        zero = zero && x[i] == 0.0f;
    }
    return zero;
}

bool all_zero(const float* x, std::size_t n) noexcept {
    std::size_t i = 0;
    V::f nonzero = V::zero();
    for (; i + V::N <= n; i += V::N)
        nonzero = V::bor(nonzero, V::neq(V::loadu(x + i), V::zero()));
    if (V::any(nonzero))
        return false;
    for (; i < n; ++i) {
        if (x[i] != 0.0f)
            return false;
    }
    return true;
}

// Both channels in one loop: each sample waits on the one before it, so the two
// channels' chains run side by side.
void low_cut(float* l, float* r, std::size_t n, float g, float& sl, float& sr) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const float vl = (l[i] - sl) * g;
        const float vr = (r[i] - sr) * g;
        const float lpl = sl + vl;
        const float lpr = sr + vr;
        l[i] = l[i] - lpl;
        r[i] = r[i] - lpr;
        sl = lpl + vl;
        sr = lpr + vr;
    }
}

// The low cut and a settled output gain in one pass, from l, r into out_l, out_r (which
// may be l, r). The chain from one sample's state to the next is what the low cut costs,
// and the gain, the stores and the silence test fit in its shadow. The two channels run
// in the two low lanes of one vector, the same operations in the same order as low_cut()
// and the settled gain. With DROP, non-finite inputs are taken as +0, as drop_non_finite()
// makes them (in the same shadow). Says whether the low cut gave all zeros.
template <bool DROP>
bool low_cut_gain(const float* l, const float* r, float* out_l, float* out_r, std::size_t n, float g,
                  float gain, float& sl, float& sr) noexcept {
    const __m128 vg = _mm_set1_ps(g), vgain = _mm_set1_ps(gain), zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(FLT_MAX), abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 s = _mm_unpacklo_ps(_mm_set_ss(sl), _mm_set_ss(sr));
    __m128 nonzero = zero;
    for (std::size_t i = 0; i < n; ++i) {
        __m128 x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
        if (DROP)
            x = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(x, abs_mask), top), x);
        const __m128 v = _mm_mul_ps(_mm_sub_ps(x, s), vg);
        const __m128 lp = _mm_add_ps(s, v);
        const __m128 y = _mm_sub_ps(x, lp);
        s = _mm_add_ps(lp, v);
        nonzero = _mm_or_ps(nonzero, _mm_cmpneq_ps(y, zero));
        const __m128 o = _mm_mul_ps(y, vgain);
        _mm_store_ss(out_l + i, o);
        _mm_store_ss(out_r + i, _mm_shuffle_ps(o, o, 1));
    }
    sl = _mm_cvtss_f32(s);
    sr = _mm_cvtss_f32(_mm_shuffle_ps(s, s, 1));
    return _mm_movemask_ps(nonzero) == 0;
}

}  // namespace

void TailFx::prepare(float rate) {
    rest_known_ = false;
    rate_ = rate;
    limiter_.prepare(rate);
    reverb_.prepare(rate);
    delay_.prepare(rate);
    dynamics_.prepare(rate);
    phaser_.prepare(rate);
    gain_.set_coeff(orvane_dsp::time_coeff(0.005f, rate));
    lim_wet_.set_coeff(orvane_dsp::time_coeff(0.01f, rate));
    gain_.snap(0.1f);
    gain_.unprime();
    lc_g_ = 0.0f;
    reset();
}

void TailFx::reset() noexcept {
    rest_known_ = false;
    lc_l_ = lc_r_ = 0.0f;
    dynamics_.reset();
    phaser_.reset();
    delay_.reset();
    reverb_.reset();
    limiter_.clear();
    lim_wet_.snap(0.0f);
    lim_wet_.unprime();
    lim_on_ = lim_active_ = false;
}

void TailFx::set_params(const FxParams& p, bool high_quality) noexcept {
    rest_known_ = false;
    delay_.set_params(p.delay);
    reverb_.set_params(p.reverb);

    float fc = p.hp_cutoff > 20.0f ? p.hp_cutoff : 20.0f;  // NaN holds at 20 Hz
    if (fc > 0.45f * rate_)
        fc = 0.45f * rate_;
    double g = std::tan(PI * static_cast<double>(fc) / static_cast<double>(rate_));
    lc_g_ = clampf(static_cast<float>(g / (1.0 + g)), 0.00001f, 0.999f);

    phaser_.k1.set_params(p.phaser);
    phaser_.k2.set_params(p.phaser);
    phaser_.wants_2x = high_quality;

    dynamics_.k1.set_from(p.dynamics);
    dynamics_.k2.set_from(p.dynamics);
    dynamics_.wants_2x = p.dynamics.drive_db > 0.0f;

    float v = clampf(p.master_volume_db, -60.0f, 6.0f);
    gain_.set(std::pow(10.0f, v / 20.0f));
}

void TailFx::process(float* in_l, float* in_r, float* out_l, float* out_r, std::size_t n) noexcept {
    rest_known_ = false;
    // With every stage passed by whatever the block holds (only a stage's own processing
    // makes it live or not skippable), the low cut's output goes straight through a gain
    // a step leaves where it is: both in one pass.
    const bool passed_by = !dynamics_.live() && !phaser_.live() && delay_.skippable() && reverb_.skippable();
    const bool gain_holds = passed_by && !gain_.moving();
    // The low cut is skipped on silence once its state has died away.
    const bool died_away = std::fabs(lc_l_) < 0.0000001f && std::fabs(lc_r_) < 0.0000001f;
    bool silent_in = false, gained = false;
    if (gain_holds && !died_away) {
        // The low cut runs whatever the block holds: non-finite samples are dropped in its
        // own pass.
        silent_in = low_cut_gain<true>(in_l, in_r, out_l, out_r, n, lc_g_, gain_.current, lc_l_, lc_r_);
        gained = true;
    } else {
        const bool zero_l = drop_non_finite(in_l, n);
        const bool zero_r = drop_non_finite(in_r, n);
        if (zero_l && zero_r && died_away) {
            silent_in = true;
            lc_l_ = lc_r_ = 0.0f;
        } else if (gain_holds) {
            silent_in = low_cut_gain<false>(in_l, in_r, out_l, out_r, n, lc_g_, gain_.current, lc_l_, lc_r_);
            gained = true;
        } else {
            low_cut(in_l, in_r, n, lc_g_, lc_l_, lc_r_);
            silent_in = all_zero(in_l, n) && all_zero(in_r, n);
        }
    }

    // A silent block may skip settled, quiescent stages altogether.
    bool skip_dyn = false, skip_ph = false;
    if (silent_in) {
        if (dynamics_.skippable_on_silence()) {
            skip_dyn = true;
            dynamics_.skip_silence(n);
        }
        if ((skip_dyn || !dynamics_.live()) && phaser_.skippable_on_silence()) {
            skip_ph = true;
            phaser_.skip_silence(n);
        }
    }

    // Stages that are neither skipped nor live pass the block as it is (and stay so
    // through it: only their own processing moves them).
    const bool dyn_runs = !skip_dyn && dynamics_.live();
    const bool ph_runs = !skip_ph && phaser_.live();
    if (!dyn_runs && !ph_runs && delay_.skippable() && reverb_.skippable()) {
        if (!gained)
            apply_gain(in_l, in_r, out_l, out_r, n);
        return;
    }
    // Silence into a delay and a reverb that rest on it: they move on, and what leaves
    // them is +0, whichever zeros went in.
    if (silent_in && !dyn_runs && !ph_runs && tails_rest()) {
        pass_tails(n);
        orvane_dsp::zero_run2(in_l, in_r, n);
        apply_gain(in_l, in_r, out_l, out_r, n);
        return;
    }

    // Stage after stage over short runs: no stage reads another's state, so this is the
    // same as taking each sample through the whole chain, and lets the 2x stages filter
    // whole runs at once.
    constexpr std::size_t RUN = 256;
    float a[RUN], b[RUN];
    for (std::size_t at = 0; at < n; at += RUN) {
        const std::size_t len = n - at < RUN ? n - at : RUN;
        for (std::size_t i = 0; i < len; ++i) {
            a[i] = in_l[at + i];
            b[i] = in_r[at + i];
        }
        if (dyn_runs)
            dynamics_.process_block(a, b, len);
        if (ph_runs)
            phaser_.process_block(a, b, len);
        // A stage that may be skipped stays so until its settings change (only its own
        // processing moves it), so a run that starts skippable skips the stage whole.
        // A stage that rests on silence and takes a run of it passes it by, leaving +0.
        // (What a stage gets may be silence while the stages before it run.)
        if (delay_.on()) {
            // Switched on, it cannot turn skippable before its settings change.
            if (delay_.resting() && all_zero(a, len) && all_zero(b, len)) {
                delay_.pass_silence(len);
                orvane_dsp::zero_run2(a, b, len);
            } else {
                delay_.process_block(a, b, len);
            }
        } else if (!delay_.skippable()) {
            for (std::size_t i = 0; i < len; ++i) {
                if (!delay_.skippable())
                    delay_.process(a[i], b[i]);
            }
        }
        if (!reverb_.skippable()) {
            if (reverb_.resting() && all_zero(a, len) && all_zero(b, len)) {
                reverb_.pass_silence(len);
                orvane_dsp::zero_run2(a, b, len);
            } else {
                reverb_.process_block(a, b, len);
            }
        }
        apply_gain(a, b, out_l + at, out_r + at, len);
    }
}

void TailFx::apply_gain(const float* a, const float* b, float* out_l, float* out_r, std::size_t n) noexcept {
    if (gain_.current == gain_.target || !gain_.moving()) {
        // A step leaves the gain exactly where it is: at its target (asked first, as the
        // cheaper test), or where a glide stopped a few steps short of it, where each
        // step rounds back.
        const float g = gain_.current;
        std::size_t i = 0;
        for (; i + V::N <= n; i += V::N) {
            V::storeu(out_l + i, V::mul(V::loadu(a + i), V::set1(g)));
            V::storeu(out_r + i, V::mul(V::loadu(b + i), V::set1(g)));
        }
        for (; i < n; ++i) {
            out_l[i] = a[i] * g;
            out_r[i] = b[i] * g;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const float g = gain_.step();
            out_l[i] = a[i] * g;
            out_r[i] = b[i] * g;
        }
    }
}

bool TailFx::at_rest() const noexcept {
    // The limiter switched off and faded out, delaying silence.
    if (lim_on_ || lim_active_ || !lim_wet_.applied || lim_wet_.target != 0.0f ||
        !(lim_wet_.current <= 0.0f) || !limiter_.holds_silence())
        return false;
    // A low cut whose state has died away; every stage passed by (a phaser that would
    // skip silence still moves its LFO); an output gain a step leaves where it is (a
    // glide can stop a few steps short of its target, where each step rounds back).
    return lc_l_ == 0.0f && lc_r_ == 0.0f && !gain_.moving() && tails_rest() && !dynamics_.live() &&
           !phaser_.live() && !phaser_.skippable_on_silence();
}

void TailFx::limit(bool on, float* l, float* r, std::size_t n) noexcept {
    rest_known_ = false;
    // The limiter's delay is part of the sound whether it limits or not: off, the
    // signal still leaves through the delay line, so the latency stays the same and a
    // switch crossfades two aligned signals. Switched on, the gain starts from what the
    // delay holds.
    lim_on_ = on;
    lim_wet_.set(on ? 1.0f : 0.0f);
    if (!lim_on_ && lim_wet_.current <= 0.0f) {
        // Off and faded out for the whole block: nothing below moves the fade.
        lim_active_ = false;
        limiter_.delay_block(l, r, n);
        return;
    }
    if (lim_on_ && lim_active_ && lim_wet_.current == 1.0f && lim_wet_.target == 1.0f) {
        // On and faded in: every step leaves the wet at 1, so every pair leaves limited.
        limiter_.process_block(l, r, n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!lim_on_ && lim_wet_.current <= 0.0f) {
            lim_active_ = false;
            limiter_.delay_only(l[i], r[i]);
            continue;
        }
        if (!lim_active_)
            limiter_.resume();
        lim_active_ = true;
        const float w = lim_wet_.step();
        float la = l[i], lb = r[i], a, b;
        limiter_.process(la, lb, a, b, w > 0.0f);
        if (w <= 0.0f) {
            l[i] = a;
            r[i] = b;
        } else if (w >= 1.0f) {
            l[i] = la;
            r[i] = lb;
        } else if (lim_on_) {
            // Fading in: the blend with the unlimited signal could still exceed full scale,
            // and a limiter that is on must never let that through.
            l[i] = clampf(a + (la - a) * w, -1.0f, 1.0f);
            r[i] = clampf(b + (lb - b) * w, -1.0f, 1.0f);
        } else {
            l[i] = a + (la - a) * w;
            r[i] = b + (lb - b) * w;
        }
    }
}

}  // namespace orvane_fx
