#include "orvane-fx/delay.hpp"

#include <cmath>

#include "orvane-dsp/clamp.hpp"
#include "orvane-dsp/smoothed.hpp"
#include "orvane-dsp/sync.hpp"

namespace orvane_fx {

using orvane_dsp::clampf;
using orvane_dsp::time_coeff;

namespace {

constexpr float TWO_PI = 6.28318530717959f;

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

void StereoDelay::reset() noexcept {
    ring_a_.clear();
    ring_b_.clear();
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

float StereoDelay::feedback_path(float r, DcBlocker& dc, float& split) noexcept {
    float y = r - dc.x1 + dc_r_ * dc.y1;
    dc.x1 = r;
    dc.y1 = y;
    if (low_.current != 1.0f || high_.current != 1.0f) {
        split += split_coeff_ * (y - split);
        y = low_.current * split + high_.current * (y - split);
    }
    return y;
}

void StereoDelay::process(float& a, float& b) noexcept {
    wet_.step();
    bool active = on_ || wet_.current > 0.0f;
    if (active && !active_) {
        ring_a_.clear();
        ring_b_.clear();
        dc_a_ = dc_b_ = DcBlocker{};
        split_a_ = split_b_ = 0.0f;
    }
    active_ = active;
    const float time = time_.step();

    float ra = ring_a_.read_cubic(time);
    float rb = ring_b_.read_cubic(time);

    low_.step();
    high_.step();
    float ya = feedback_path(ra, dc_a_, split_a_);
    float yb = feedback_path(rb, dc_b_, split_b_);

    if (pingpong_) {
        ring_a_.write(b + feedback_ * yb);
        ring_b_.write(a + feedback_ * ya);
    } else {
        ring_a_.write(a + feedback_ * ya);
        ring_b_.write(b + feedback_ * yb);
    }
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

void StereoDelay::run_settled(float* a, float* b, std::size_t n) noexcept {
    // read_cubic's position and weights, once for the run.
    using orvane_dsp::Ring;
    const std::size_t mask = ring_a_.mask;
    const Ring::CubicTap tap = Ring::cubic_tap(time_.current, mask);
    const float* la = ring_a_.buffer.data();
    const float* lb = ring_b_.buffer.data();
    const std::size_t pos = ring_a_.pos;
    float ra[RUN], rb[RUN];
    for (std::size_t i = 0; i < n; ++i) {
        // The latest write before pair i is at pos + i.
        ra[i] = Ring::read_tap(la, mask, tap, pos + i);
        rb[i] = Ring::read_tap(lb, mask, tap, pos + i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float ya = feedback_path(ra[i], dc_a_, split_a_);
        const float yb = feedback_path(rb[i], dc_b_, split_b_);
        if (pingpong_) {
            ring_a_.write(b[i] + feedback_ * yb);
            ring_b_.write(a[i] + feedback_ * ya);
        } else {
            ring_a_.write(a[i] + feedback_ * ya);
            ring_b_.write(b[i] + feedback_ * yb);
        }
    }
    wet_gains_.update(wet_.current);
    const float dry = wet_gains_.dry, wet = wet_gains_.wet;
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = a[i] * dry + ra[i] * wet;
        b[i] = b[i] * dry + rb[i] * wet;
    }
}

}  // namespace orvane_fx
