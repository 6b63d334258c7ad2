#include "orvane-fx/phaser.hpp"

#include <cmath>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/shaping.hpp"
#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;

namespace {

constexpr float PI = 3.14159265358979f;

float tri(float p) noexcept {
    float f = p - std::floor(p);
    float r = f - std::floor(f + 0.5f);
    return clampf(4.0f * std::fabs(r) - 1.0f, -1.0f, 1.0f);
}

// Zero and subnormal values are stored as 0 so the feedback never idles in denormals.
float flush(float v) noexcept {
    return std::fabs(v) < 1.17549435e-38f ? 0.0f : v;
}

float allpass_coeff(float mult, float f, float rate) noexcept {
    float w = clampf(mult * f / rate, 0.0001f, 0.49f) * PI;
    float t = std::tan(w);
    return (t - 1.0f) / (t + 1.0f);
}

}  // namespace

void StereoPhaser::prepare(float rate) noexcept {
    rate_ = rate;
    rate_limit_ = 0.45f * rate;
    wet_.set_coeff(orvane_dsp::time_coeff(0.03f, rate));
    rate_hz_ = 0.5f;
    depth_ = 0.7f;
    feedback_ = 0.0f;
    spread_ = 1.0f;
    mix_ = 1.0f;
    inc_ = rate_hz_ / rate_;
    reset();
}

void StereoPhaser::clear() noexcept {
    phase_ = 0.0f;
    for (int i = 0; i < STAGES; ++i) {
        a_[i] = Stage{allpass_coeff(MULT_A[i], 600.0f, rate_), 0.0f, 0.0f};
        b_[i] = Stage{allpass_coeff(MULT_B[i], 600.0f, rate_), 0.0f, 0.0f};
        inc_a_[i] = inc_b_[i] = 0.0f;
    }
    mem_a_ = mem_b_ = 0.0f;
    left_a_ = left_b_ = 0;
    counter_ = 0;
    ahead_ = false;
}

void StereoPhaser::reset() noexcept {
    clear();
    wet_.snap(0.0f);
    wet_.unprime();
    on_ = active_ = false;
}

void StereoPhaser::settings_changed() noexcept {
    inc_ = rate_hz_ / rate_;
}

void StereoPhaser::set_params(const PhaserSettings& s) noexcept {
    const float rate_hz = rate_hz_, depth = depth_, spread = spread_;
    rate_hz_ = clampf(s.rate_hz, 0.05f, 10.0f);
    depth_ = clampf(s.depth, 0.0f, 1.0f);
    feedback_ = clampf(s.feedback, -0.9f, 0.9f);
    spread_ = clampf(s.spread, 0.0f, 1.0f);
    mix_ = clampf(s.mix, 0.0f, 1.0f);
    on_ = s.on;
    settings_changed();
    wet_.set(on_ ? mix_ : 0.0f);
    // The targets worked out ahead hold for the sweep they were worked out for.
    if (rate_hz_ != rate_hz || depth_ != depth || spread_ != spread)
        ahead_ = false;
}

float StereoPhaser::swept_hz(float p) const noexcept {
    float f = 600.0f * std::exp2(2.0f * depth_ * tri(p));
    return clampf(f, 40.0f, rate_limit_);
}

void StereoPhaser::set_targets(bool interpolate) noexcept {
    float fa = swept_hz(phase_);
    float fb = swept_hz(phase_ + 0.5f * spread_);
    for (int i = 0; i < STAGES; ++i) {
        float ta = allpass_coeff(MULT_A[i], fa, rate_);
        float tb = allpass_coeff(MULT_B[i], fb, rate_);
        if (interpolate) {
            inc_a_[i] = (ta - a_[i].c) / 16.0f;
            inc_b_[i] = (tb - b_[i].c) / 16.0f;
        } else {
            a_[i].c = ta;
            b_[i].c = tb;
        }
    }
    left_a_ = left_b_ = interpolate ? 16 : 0;
}

void StereoPhaser::mix_gains(float w, float& dry, float& wet) noexcept {
    dry = 1.0f - w;
    wet = w * (1.0f + 1.5f * w * (1.0f - w));
}

void StereoPhaser::process(float& a, float& b) noexcept {
    step(a, b);
}

// The sweep's phase one sample on from p.
[[gnu::always_inline]] inline float StereoPhaser::next_phase(float p) const noexcept {
    p += inc_;
    if (p >= 1.0f)
        p -= 1.0f;
    return p;
}

// One sample of process().
[[gnu::always_inline]] inline void StereoPhaser::step(float& a, float& b) noexcept {
    if (!on_ && wet_.current <= 0.0f)
        return;
    phase_ = next_phase(phase_);

    if (counter_ == 0) {
        set_targets(true);
        counter_ = 1;
        ahead_ = false;
    } else {
        counter_ = (counter_ + 1) & 15u;
    }
    step_chains<false>(a, b, 0.0f, 0.0f);
}

// The rest of step() after the sweep: the coefficients' glide, the chains and the mix.
// With SETTLED the phaser is on and its wet amount sits on its target to the bit, where
// a step gives it again: the caller's gains for it are taken.
template <bool SETTLED>
[[gnu::always_inline]] inline void StereoPhaser::step_chains(float& a, float& b, float settled_dry,
                                                             float settled_wet) noexcept {
    if (left_a_ > 0) {
        for (int i = 0; i < STAGES; ++i)
            a_[i].c += inc_a_[i];
        --left_a_;
    }
    if (left_b_ > 0) {
        for (int i = 0; i < STAGES; ++i)
            b_[i].c += inc_b_[i];
        --left_b_;
    }

    auto chain = [this](std::array<Stage, STAGES>& st, float in, float& mem) noexcept {
        // With no feedback (or a silent chain) the product is a zero, which the tanh
        // returns as it is; only its sign can matter to the sum.
        const float f = feedback_ * mem;
        float u = in + (f == 0.0f ? f : orvane_dsp::pade_tanh(f));
        for (Stage& s : st) {
            float y = s.c * (u - s.y1) + s.x1;
            s.x1 = u;
            s.y1 = y;
            u = y;
        }
        mem = flush(u);
        return u;
    };
    float ya = chain(a_, a, mem_a_);
    float yb = chain(b_, b, mem_b_);

    float dry_g = settled_dry, wet_g = settled_wet;
    if (!SETTLED) {
        wet_.step();
        active_ = on_ || wet_.current > 0.0f;
        mix_gains(wet_.current, dry_g, wet_g);
    }
    a = a * dry_g + ya * wet_g;
    b = b * dry_g + yb * wet_g;
}

void StereoPhaser::process_block(float* a, float* b, std::size_t n) noexcept {
    if (on_ && wet_.settled()) {
        float dry_g, wet_g;
        mix_gains(wet_.current, dry_g, wet_g);
        active_ = true;
        run_settled(a, b, n, dry_g, wet_g);
    } else {
        for (std::size_t i = 0; i < n; ++i)
            step(a[i], b[i]);
    }
}

// step() over a run, with the settled wet amount's gains. Each 16-sample stretch's targets (two sweeps and
// eight tangents) are worked out a piece a sample through the stretch before, at the phase its first sample
// will have, instead of all at once where it starts: the chains' feedback leaves the processor idle for most
// of each sample, and the pieces fill that. The pieces carry over from run to run; a stretch whose pieces
// were not all worked out takes the rest of them where it starts.
void StereoPhaser::run_settled(float* a, float* b, std::size_t n, float dry_g, float wet_g) noexcept {
    constexpr int PIECES = 1 + 2 * STAGES;
    auto piece = [this](int k) noexcept {
        if (k == 0) {
            ahead_fa_ = swept_hz(ahead_phase_);
            ahead_fb_ = swept_hz(ahead_phase_ + 0.5f * spread_);
        } else if (k <= STAGES) {
            ahead_a_[k - 1] = allpass_coeff(MULT_A[k - 1], ahead_fa_, rate_);
        } else {
            ahead_b_[k - 1 - STAGES] = allpass_coeff(MULT_B[k - 1 - STAGES], ahead_fb_, rate_);
        }
    };
    for (std::size_t i = 0; i < n; ++i) {
        phase_ = next_phase(phase_);
        if (counter_ == 0) {
            if (!ahead_) {
                ahead_phase_ = phase_;
                ahead_done_ = 0;
            }
            while (ahead_done_ < PIECES)
                piece(ahead_done_++);
            // As set_targets(true) takes them.
            for (int k = 0; k < STAGES; ++k) {
                inc_a_[k] = (ahead_a_[k] - a_[k].c) / 16.0f;
                inc_b_[k] = (ahead_b_[k] - b_[k].c) / 16.0f;
            }
            left_a_ = left_b_ = 16;
            counter_ = 1;
            // The phase the next stretch starts at, 16 steps on.
            float p = phase_;
            for (int k = 0; k < 16; ++k)
                p = next_phase(p);
            ahead_phase_ = p;
            ahead_done_ = 0;
            ahead_ = true;
        } else {
            counter_ = (counter_ + 1) & 15u;
            if (ahead_done_ < PIECES)
                piece(ahead_done_++);
        }
        step_chains<true>(a[i], b[i], dry_g, wet_g);
    }
}

bool StereoPhaser::quiescent() const noexcept {
    const bool settled = on_ ? !wet_.moving() : wet_.current == 0.0f;
    if (!settled)
        return false;
    float m = std::fabs(mem_a_) > std::fabs(mem_b_) ? std::fabs(mem_a_) : std::fabs(mem_b_);
    for (int i = 0; i < STAGES; ++i) {
        for (float v : {a_[i].x1, a_[i].y1, b_[i].x1, b_[i].y1}) {
            if (std::fabs(v) > m)
                m = std::fabs(v);
        }
    }
    return m < 0.00001f;
}

void StereoPhaser::skip(uint64_t n) noexcept {
    double p = static_cast<double>(phase_) + static_cast<double>(inc_) * static_cast<double>(n);
    phase_ = static_cast<float>(p - std::floor(p));
    if (phase_ >= 1.0f)
        phase_ = 0.0f;
    set_targets(false);
    counter_ = 0;
    ahead_ = false;
}

void StereoPhaser::follow(const StereoPhaser& src) noexcept {
    rate_hz_ = clampf(src.rate_hz_, 0.05f, 10.0f);
    depth_ = clampf(src.depth_, 0.0f, 1.0f);
    feedback_ = clampf(src.feedback_, -0.9f, 0.9f);
    spread_ = clampf(src.spread_, 0.0f, 1.0f);
    settings_changed();
    phase_ = src.phase_;
    wet_.follow(src.wet_);
    mix_ = src.mix_;
    on_ = src.on_;
    active_ = src.active_;
    for (int i = 0; i < STAGES; ++i) {
        a_[i].x1 = a_[i].y1 = b_[i].x1 = b_[i].y1 = 0.0f;
    }
    mem_a_ = mem_b_ = 0.0f;
    set_targets(false);
    counter_ = 0;
    ahead_ = false;
}

}  // namespace orvane_fx
