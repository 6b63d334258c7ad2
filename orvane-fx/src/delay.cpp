#include "orvane-fx/delay.hpp"

#include <bit>
#include <cmath>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/runs.hpp"
#include "orvane-dsp/simd.hpp"
#include "orvane-dsp/smoothed.hpp"
#include "orvane-dsp/sync.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;
using orvane_dsp::time_coeff;

namespace {

constexpr float TWO_PI = 6.28318530717959f;

// Zeros into the n samples of `ring` after its write position, which moves past them.
void write_zeros(orvane_dsp::Ring& ring, std::size_t n) noexcept {
    std::size_t at = ring.pos + 1;
    ring.pos = (ring.pos + n) & ring.mask;
    while (n > 0) {
        at &= ring.mask;
        const std::size_t piece = n < ring.mask + 1 - at ? n : ring.mask + 1 - at;
        orvane_dsp::zero_run(ring.buffer.data() + at, piece);
        at += piece;
        n -= piece;
    }
}

bool plus_zero(float v) noexcept {
    return std::bit_cast<uint32_t>(v) == 0;
}

}  // namespace

std::pair<float, float> tilt_gains(float colour) noexcept {
    float t = clampf(colour, -1.0f, 1.0f);
    float a = std::pow(10.0f, -12.0f * std::fabs(t) / 20.0f);
    if (t < 0.0f)
        return {1.0f, a};
    return {a, 1.0f};
}

void StereoDelay::prepare(float rate) {
    rate_ = rate;
    std::size_t len = static_cast<std::size_t>(std::ceil(4.0 * static_cast<double>(rate)));
    ring_a_.prepare(len);
    ring_b_.prepare(len);
    float cap = static_cast<float>(ring_a_.capacity());
    max_delay_ = cap - 4.0f > 1.0f ? cap - 4.0f : 1.0f;
    dc_r_ = 1.0f - TWO_PI * 10.0f / rate;
    time_.set_coeff(time_coeff(0.1f, rate));
    split_coeff_ = 1.0f - std::exp(-TWO_PI * 1000.0f / rate);
    low_.set_coeff(time_coeff(0.02f, rate));
    high_.set_coeff(low_.coeff);
    wet_.set_coeff(time_coeff(0.03f, rate));
    tempo_ = 120.0f;
    feedback_ = 0.45f;
    mix_ = 1.0f;
    time_.target = clampf(0.375f * rate, 1.0f, max_delay_);
    time_.current = time_.target;
    low_.current = low_.target = high_.current = high_.target = 1.0f;
    pingpong_ = false;
    reset();
}

void StereoDelay::clear_rings() noexcept {
    ring_a_.clear();
    ring_b_.clear();
    quiet_ = ring_a_.capacity();
}

void StereoDelay::reset() noexcept {
    clear_rings();
    dc_a_ = dc_b_ = DcBlocker{};
    split_a_ = split_b_ = 0.0f;
    wet_.snap(0.0f);
    wet_.unprime();
    on_ = active_ = false;
    time_.unprime();
    low_.unprime();
    high_.unprime();
}

void StereoDelay::set_tempo(float bpm) noexcept {
    if (bpm > 0.0f && std::isfinite(bpm))
        tempo_ = bpm;
}

void StereoDelay::set_params(const DelaySettings& s) noexcept {
    on_ = s.on;
    mix_ = clampf(s.mix, 0.0f, 1.0f);
    wet_.set(on_ ? mix_ : 0.0f);
    feedback_ = clampf(s.feedback, 0.0f, 0.95f);
    // The further amount only ever arrives as 0, which leaves the feedback path as it is.
    (void)clampf(s.further, 0.0f, 1.0f);
    pingpong_ = s.pingpong;
    auto [lo, hi] = tilt_gains(s.colour);
    low_.set(lo);
    high_.set(hi);

    float seconds;
    if (s.sync) {
        seconds = orvane_dsp::division_seconds(s.division < 17 ? s.division : 17, tempo_);
    } else {
        seconds = clampf(s.time_ms, 1.0f, 4000.0f) / 1000.0f;
    }
    time_.set(clampf(seconds * rate_, 1.0f, max_delay_));
}

float StereoDelay::feedback_path(float r, DcBlocker& dc, float& split, const PathCoeffs& c) noexcept {
    float y = r - dc.x1 + c.dc_r * dc.y1;
    dc.x1 = r;
    dc.y1 = y;
    if (c.tilted) {
        split += c.split * (y - split);
        y = c.low * split + c.high * (y - split);
    }
    return y;
}

void StereoDelay::process(float& a, float& b) noexcept {
    wet_.step();
    bool active = on_ || wet_.current > 0.0f;
    if (active && !active_) {
        clear_rings();
        dc_a_ = dc_b_ = DcBlocker{};
        split_a_ = split_b_ = 0.0f;
    }
    active_ = active;
    const float time = time_.step();

    float ra = ring_a_.read_cubic(time);
    float rb = ring_b_.read_cubic(time);

    low_.step();
    high_.step();
    const PathCoeffs c = path_coeffs();
    float ya = feedback_path(ra, dc_a_, split_a_, c);
    float yb = feedback_path(rb, dc_b_, split_b_, c);

    float wa, wb;
    if (pingpong_) {
        wa = b + feedback_ * yb;
        wb = a + feedback_ * ya;
    } else {
        wa = a + feedback_ * ya;
        wb = b + feedback_ * yb;
    }
    ring_a_.write(wa);
    ring_b_.write(wb);
    quiet_ = plus_zero(wa) && plus_zero(wb) ? quiet_ + 1 : 0;
    wet_gains_.update(wet_.current);
    a = a * wet_gains_.dry + ra * wet_gains_.wet;
    b = b * wet_gains_.dry + rb * wet_gains_.wet;
}

void StereoDelay::process_block(float* a, float* b, std::size_t n) noexcept {
    while (n > 0) {
        const std::size_t len = n < RUN ? n : RUN;
        // Settings that hold through the run and a read that reaches back past it: the
        // reads of the whole run come from before it, at one fractional position.
        const bool still =
            active_ && (on_ || wet_.current > 0.0f) && wet_.settled() && time_.settled() && low_.settled() &&
            high_.settled() && ring_a_.mask == ring_b_.mask && ring_a_.pos == ring_b_.pos &&
            std::floor(time_.current) >= static_cast<float>(len) && time_.current <= max_delay_;
        if (still) {
            run_settled(a, b, len);
        } else {
            for (std::size_t i = 0; i < len; ++i)
                process(a[i], b[i]);
        }
        a += len;
        b += len;
        n -= len;
    }
}

bool StereoDelay::resting() const noexcept {
    // Reads reach back at most the whole delay and two samples past it (read_cubic).
    // While it sounds, quiet_ is 0 and the test ends there. A wet gain of -0 leaves a -0
    // input as -0: a wet amount of -0 gives one, and the gains taken for it stand for +0
    // too; a feedback of -0 writes a -0 input into the rings as -0.
    return quiet_ != 0 && active_ && !skippable() && !std::signbit(wet_.current) &&
           !std::signbit(wet_gains_.wet) && !std::signbit(feedback_) &&
           static_cast<float>(quiet_) >= std::floor(time_.current) + 3.0f && plus_zero(dc_a_.x1) &&
           plus_zero(dc_a_.y1) && plus_zero(dc_b_.x1) && plus_zero(dc_b_.y1) && plus_zero(split_a_) &&
           plus_zero(split_b_) && !time_.moving() && !wet_.moving() && !low_.moving() && !high_.moving();
}

void StereoDelay::pass_silence(std::size_t n) noexcept {
    // Each pair reads +0 (the reads reach no further back than quiet_ writes of +0), so
    // the feedback path stays at +0 and writes +0 + +0: only the rings move. Once a whole
    // ring of +0 went in, they hold nothing else and the writes need not be made. The
    // wet gains are taken for the amount as a pair would take them.
    wet_gains_.update(wet_.current);
    if (quiet_ < ring_a_.capacity()) {
        write_zeros(ring_a_, n);
        write_zeros(ring_b_, n);
    } else {
        ring_a_.pos = (ring_a_.pos + n) & ring_a_.mask;
        ring_b_.pos = (ring_b_.pos + n) & ring_b_.mask;
    }
    quiet_ += n;
}

void StereoDelay::run_settled(float* a, float* b, std::size_t n) noexcept {
    // read_cubic's position and weights, once for the run.
    using orvane_dsp::Ring;
    const std::size_t mask = ring_a_.mask;
    const Ring::CubicTap tap = Ring::cubic_tap(time_.current, mask);
    const float* la = ring_a_.buffer.data();
    const float* lb = ring_b_.buffer.data();
    const std::size_t pos = ring_a_.pos;
    float ra[RUN], rb[RUN];
    // Four reads at a time where their seven samples lie in one stretch of the ring: the
    // same products summed in the same order as read_tap's.
    using V = orvane_dsp::simd::F32x4;
    const V::f w0 = V::set1(tap.w[0]), w1 = V::set1(tap.w[1]), w2 = V::set1(tap.w[2]), w3 = V::set1(tap.w[3]);
    auto read4 = [&](const float* buf, std::size_t from) {
        const float* q = buf + from;  // x2 of the first read
        return V::add(V::add(V::add(V::mul(V::loadu(q + 3), w0), V::mul(V::loadu(q + 2), w1)),
                             V::mul(V::loadu(q + 1), w2)),
                      V::mul(V::loadu(q), w3));
    };
    for (std::size_t i = 0; i < n;) {
        // The latest write before pair i is at pos + i.
        const std::size_t from = (pos + i - tap.back - 2) & mask;
        if (i + 4 <= n && from + 6 <= mask) {
            V::storeu(ra + i, read4(la, from));
            V::storeu(rb + i, read4(lb, from));
            i += 4;
        } else {
            ra[i] = Ring::read_tap(la, mask, tap, pos + i);
            rb[i] = Ring::read_tap(lb, mask, tap, pos + i);
            ++i;
        }
    }
    // The filters' states and the rings in locals: a store into a ring could otherwise
    // be the filters' own floats, which then go through memory from sample to sample.
    const PathCoeffs c = path_coeffs();
    const float feedback = feedback_;
    const bool pingpong = pingpong_;
    DcBlocker dc_a = dc_a_, dc_b = dc_b_;
    float split_a = split_a_, split_b = split_b_;
    float* const wa = ring_a_.buffer.data();
    float* const wb = ring_b_.buffer.data();
    std::size_t at = pos;
    uint32_t bits = 0;  // every write or'ed together, to tell +0 from the rest
    for (std::size_t i = 0; i < n; ++i) {
        const float ya = feedback_path(ra[i], dc_a, split_a, c);
        const float yb = feedback_path(rb[i], dc_b, split_b, c);
        float va, vb;
        if (pingpong) {
            va = b[i] + feedback * yb;
            vb = a[i] + feedback * ya;
        } else {
            va = a[i] + feedback * ya;
            vb = b[i] + feedback * yb;
        }
        at = (at + 1) & mask;
        wa[at] = va;
        wb[at] = vb;
        bits |= std::bit_cast<uint32_t>(va) | std::bit_cast<uint32_t>(vb);
    }
    dc_a_ = dc_a;
    dc_b_ = dc_b;
    split_a_ = split_a;
    split_b_ = split_b;
    ring_a_.pos = ring_b_.pos = at;
    quiet_ = bits == 0 ? quiet_ + n : 0;
    wet_gains_.update(wet_.current);
    const float dry = wet_gains_.dry, wet = wet_gains_.wet;
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = a[i] * dry + ra[i] * wet;
        b[i] = b[i] * dry + rb[i] * wet;
    }
}

}  // namespace orvane_fx
