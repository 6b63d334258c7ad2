#include "orvane-fx/limiter.hpp"

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

void PeakWindow::prepare(std::size_t capacity, std::size_t window) {
    values_.assign(orvane_dsp::next_pow2(capacity, 1), 0.0f);
    queue_.assign(values_.size(), 0);
    mask_ = values_.size() - 1;
    window_ = window < 1 ? 1 : (window > values_.size() ? values_.size() : window);
    clear();
}

void PeakWindow::clear() noexcept {
    for (float& v : values_)
        v = 0.0f;
    pos_ = head_ = len_ = 0;
}

void StereoLimiter::prepare(float rate) {
    std::size_t span = static_cast<std::size_t>(0.05 * static_cast<double>(rate)) + 1;
    std::size_t cap = orvane_dsp::next_pow2(span < 2 ? 2 : span, 1);
    line_a_.assign(cap, 0.0f);
    line_b_.assign(cap, 0.0f);
    mask_ = cap - 1;
    lookahead_ = static_cast<uint32_t>(0.002 * static_cast<double>(rate));
    std::size_t d = lookahead_;
    if (d < 1)
        d = 1;
    if (d > cap - 2)
        d = cap - 2;
    read_back_ = d;
    // The window and the average span the delay and the sample going in, so a peak is
    // in both from its arrival until it leaves.
    std::size_t wcap = orvane_dsp::next_pow2(span, 1);
    peaks_.prepare(wcap, d + 1 < wcap ? d + 1 : wcap);
    held_.assign(peaks_.window(), 1.0f);
    release_ = orvane_dsp::time_coeff(0.1f, rate);
    clear();
}

void StereoLimiter::clear() noexcept {
    for (float& v : line_a_)
        v = 0.0f;
    for (float& v : line_b_)
        v = 0.0f;
    pos_ = 0;
    zero_run_ = line_a_.size();
    peaks_.clear();
    for (float& v : held_)
        v = 1.0f;
    held_pos_ = 0;
    held_sum_ = static_cast<double>(held_.size());
    released_ = 1.0f;
    gain_ = 1.0f;
    min_gain_ = 1.0f;
}

void StereoLimiter::count_zero(float a, float b) noexcept {
    if ((std::bit_cast<uint32_t>(a) | std::bit_cast<uint32_t>(b)) != 0) {
        zero_run_ = 0;
    } else if (zero_run_ < line_a_.size()) {
        ++zero_run_;
    }
}

void StereoLimiter::delay_block(float* a, float* b, std::size_t n) noexcept {
    const std::size_t cap = line_a_.size();
    if (read_back_ < n || read_back_ + n > cap) {
        // The block would read back what it writes: one pair at a time.
        for (std::size_t i = 0; i < n; ++i)
            delay_only(a[i], b[i]);
        return;
    }
    std::size_t k = n;
    while (k > 0 && (std::bit_cast<uint32_t>(a[k - 1]) | std::bit_cast<uint32_t>(b[k - 1])) == 0)
        --k;
    zero_run_ = k != 0 ? n - k : (zero_run_ + n < cap ? zero_run_ + n : cap);
    // Every read comes from before the block, so each stretch that wraps neither its
    // write nor its read position swaps whole runs.
    for (std::size_t i = 0; i < n;) {
        const std::size_t rd = (pos_ - read_back_) & mask_;
        const std::size_t room = cap - (pos_ > rd ? pos_ : rd);
        const std::size_t len = n - i < room ? n - i : room;
        float* __restrict wa = line_a_.data() + pos_;
        float* __restrict wb = line_b_.data() + pos_;
        const float* __restrict ra = line_a_.data() + rd;
        const float* __restrict rb = line_b_.data() + rd;
        float* __restrict xa = a + i;
        float* __restrict xb = b + i;
        // Four pairs at a time: the read and the written stretch of the line never
        // overlap, nor does either overlap the block.
        std::size_t j = 0;
        for (; j + 4 <= len; j += 4) {
            const __m128 va = _mm_loadu_ps(xa + j), vb = _mm_loadu_ps(xb + j);
            _mm_storeu_ps(xa + j, _mm_loadu_ps(ra + j));
            _mm_storeu_ps(xb + j, _mm_loadu_ps(rb + j));
            _mm_storeu_ps(wa + j, va);
            _mm_storeu_ps(wb + j, vb);
        }
        for (; j < len; ++j) {
            const float va = xa[j], vb = xb[j];
            xa[j] = ra[j];
            xb[j] = rb[j];
            wa[j] = va;
            wb[j] = vb;
        }
        pos_ = (pos_ + len) & mask_;
        i += len;
    }
}

void StereoLimiter::resume() noexcept {
    peaks_.clear();
    const std::size_t n = held_.size();
    float maximum = 0.0f;
    // The newest n samples written, oldest first: the window process() would hold now.
    for (std::size_t k = n; k > 0; --k) {
        const std::size_t at = (pos_ - k) & mask_;
        const float fa = std::fabs(line_a_[at]), fb = std::fabs(line_b_[at]);
        maximum = peaks_.push(fa > fb ? fa : fb);
    }
    float need = 1.0f;
    if (maximum > CEILING) {
        need = CEILING / maximum;
        if (!(need >= 0.0f))
            need = 0.0f;
    }
    for (float& v : held_)
        v = need;
    held_pos_ = 0;
    held_sum_ = static_cast<double>(need) * static_cast<double>(n);
    released_ = need;
    gain_ = need;
}

void StereoLimiter::process(float& a, float& b, float& dry_a, float& dry_b, bool report) noexcept {
    step(a, b, dry_a, dry_b, report);
}

void StereoLimiter::process_block(float* a, float* b, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        float dry_a, dry_b;
        step(a[i], b[i], dry_a, dry_b, true);
    }
}

inline void StereoLimiter::step(float& a, float& b, float& dry_a, float& dry_b, bool report) noexcept {
    count_zero(a, b);
    line_a_[pos_] = a;
    line_b_[pos_] = b;
    std::size_t latest = pos_;
    pos_ = (pos_ + 1) & mask_;

    float fa = std::fabs(a), fb = std::fabs(b);
    float peak = fa > fb ? fa : fb;
    float maximum = peaks_.push(peak);

    // The gain the loudest sample still in the delay needs.
    float need = 1.0f;
    if (maximum > CEILING) {
        need = CEILING / maximum;
        if (!(need >= 0.0f))
            need = 0.0f;
        if (need > 1.0f)
            need = 1.0f;
    }
    // Down at once (the average makes the slope), back up along the release. It never
    // rises above `need`, so neither can the average.
    if (need <= released_) {
        released_ = need;
    } else {
        const float before = released_;
        released_ += (need - released_) * release_;
        // In single precision the release step drops under half an ulp about 1e-4 below 1
        // (more at higher rates) and the gain would stay there for good, still reporting
        // gain reduction; a step that no longer moves it lands it on the target.
        if (released_ == before || released_ > need)
            released_ = need;
    }
    const std::size_t n = held_.size();
    held_sum_ += static_cast<double>(released_) - static_cast<double>(held_[held_pos_]);
    held_[held_pos_] = released_;
    if (++held_pos_ == n) {
        // Summed afresh once per turn, so rounding cannot build up in the running sum.
        held_pos_ = 0;
        double sum = 0.0;
        for (float v : held_)
            sum += static_cast<double>(v);
        held_sum_ = sum;
    }
    float g = static_cast<float>(held_sum_ / static_cast<double>(n));
    if (g > 1.0f)
        g = 1.0f;
    if (!(g >= 0.0f))
        g = 0.0f;
    gain_ = g;
    if (report && gain_ < min_gain_)
        min_gain_ = gain_;

    std::size_t at = (latest - read_back_) & mask_;
    auto out = [this](float v) noexcept {
        v *= gain_;
        // The clamp is the last guard; a non-finite sample leaves as silence.
        if (!(v == v))
            return 0.0f;
        return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
    };
    dry_a = line_a_[at];
    dry_b = line_b_[at];
    a = out(dry_a);
    b = out(dry_b);
}

}  // namespace orvane_fx
