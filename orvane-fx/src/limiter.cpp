#include "orvane-fx/limiter.hpp"

#include <emmintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "orvane-dsp/smoothed.hpp"

namespace orvane_fx {

namespace {

inline float out_sample(float v, float gain) noexcept {
    v *= gain;
    // The clamp is the last guard; a non-finite sample leaves as silence.
    if (!(v == v))
        return 0.0f;
    return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v);
}

// The gain that brings a window's maximum down to the ceiling, 1 when it is under.
inline float needed_gain(float maximum) noexcept {
    constexpr float CEILING = StereoLimiter::CEILING;
    float need = 1.0f;
    if (maximum > CEILING) {
        need = CEILING / maximum;
        if (!(need >= 0.0f))
            need = 0.0f;
        if (need > 1.0f)
            need = 1.0f;
    }
    return need;
}

// The average of the n held gains, from their sum, kept to [0, 1].
inline float held_gain(double sum, std::size_t n) noexcept {
    float g = static_cast<float>(sum / static_cast<double>(n));
    if (g > 1.0f)
        g = 1.0f;
    if (!(g >= 0.0f))
        g = 0.0f;
    return g;
}

// Down at once (the average makes the slope), back up along the release. It never
// rises above `need`, so neither can the average.
inline float released_toward(float released, float need, float release) noexcept {
    if (need <= released)
        return need;
    const float before = released;
    released += (need - released) * release;
    // In single precision the release step drops under half an ulp about 1e-4 below 1
    // (more at higher rates) and the gain would stay there for good, still reporting
    // gain reduction; a step that no longer moves it lands it on the target.
    if (released == before || released > need)
        released = need;
    return released;
}

// `released` takes the place of the oldest of the n held gains, and the running sum
// follows it.
inline void hold(float* held, std::size_t n, std::size_t& pos, double& sum, float released) noexcept {
    sum += static_cast<double>(released) - static_cast<double>(held[pos]);
    held[pos] = released;
    if (++pos == n) {
        // Summed afresh once per turn, so rounding cannot build up in the running sum.
        pos = 0;
        double fresh = 0.0;
        for (std::size_t j = 0; j < n; ++j)
            fresh += static_cast<double>(held[j]);
        sum = fresh;
    }
}

}  // namespace

void PeakWindow::prepare(std::size_t capacity, std::size_t window) {
    const std::size_t cap = orvane_dsp::next_pow2(capacity, 1);
    window_ = window < 1 ? 1 : (window > cap ? cap : window);
    seg_.assign(window_, 0.0f);
    tail_.assign(window_ + 1, 0.0f);
    clear();
}

void PeakWindow::clear() noexcept {
    for (float& v : tail_)
        v = 0.0f;
    off_ = 0;
    run_ = 0.0f;
}

void PeakWindow::close() noexcept {
    // The maxima from each offset to the end, four offsets at a time from the end down.
    const __m128 zero = _mm_setzero_ps();
    __m128 m = zero;
    std::size_t j = window_;
    for (; j >= 4; j -= 4) {
        __m128 x = _mm_max_ps(_mm_loadu_ps(seg_.data() + j - 4), zero);
        x = _mm_max_ps(x, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(x), 4)));
        x = _mm_max_ps(x, _mm_castsi128_ps(_mm_srli_si128(_mm_castps_si128(x), 8)));
        x = _mm_max_ps(x, m);
        _mm_storeu_ps(tail_.data() + j - 4, x);
        m = _mm_shuffle_ps(x, x, 0x00);
    }
    float last = _mm_cvtss_f32(m);
    for (; j > 0; --j) {
        const float v = seg_[j - 1];
        last = v > last ? v : last;
        tail_[j - 1] = last;
    }
    off_ = 0;
    run_ = 0.0f;
}

void PeakWindow::push_run(float* v, std::size_t n) noexcept {
    const __m128 zero = _mm_setzero_ps();
    for (std::size_t i = 0; i < n;) {
        const std::size_t room = window_ - off_;
        const std::size_t len = n - i < room ? n - i : room;
        float* seg = seg_.data() + off_;
        const float* tail = tail_.data() + off_ + 1;
        float* x = v + i;
        std::size_t j = 0;
        if (len >= 4) {
            // Running maxima four at a time: within the four by two shifted maxima, then
            // with the maximum before them. Whatever is not above +0 is +0 first, so
            // every comparison is between ordered values of +0 and above.
            __m128 run = _mm_set1_ps(run_);
            for (; j + 4 <= len; j += 4) {
                __m128 y = _mm_max_ps(_mm_loadu_ps(x + j), zero);
                _mm_storeu_ps(seg + j, y);
                y = _mm_max_ps(y, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y), 4)));
                y = _mm_max_ps(y, _mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(y), 8)));
                y = _mm_max_ps(y, run);
                run = _mm_shuffle_ps(y, y, 0xFF);
                _mm_storeu_ps(x + j, _mm_max_ps(_mm_loadu_ps(tail + j), y));
            }
            run_ = _mm_cvtss_f32(run);
        }
        float run = run_;
        for (; j < len; ++j) {
            const float y = x[j];
            seg[j] = y;
            run = y > run ? y : run;
            x[j] = tail[j] > run ? tail[j] : run;
        }
        run_ = run;
        off_ += len;
        i += len;
        if (off_ == window_)
            close();
    }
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

void StereoLimiter::count_zeros(const float* a, const float* b, std::size_t n) noexcept {
    // count_zero over the n pairs, from the last pair that was not +0.
    const std::size_t cap = line_a_.size();
    std::size_t k = n;
    while (k > 0 && (std::bit_cast<uint32_t>(a[k - 1]) | std::bit_cast<uint32_t>(b[k - 1])) == 0)
        --k;
    zero_run_ = k != 0 ? n - k : (zero_run_ + n < cap ? zero_run_ + n : cap);
}

void StereoLimiter::delay_block(float* a, float* b, std::size_t n) noexcept {
    const std::size_t cap = line_a_.size();
    if (read_back_ < n || read_back_ + n > cap) {
        // The block would read back what it writes: one pair at a time.
        for (std::size_t i = 0; i < n; ++i)
            delay_only(a[i], b[i]);
        return;
    }
    count_zeros(a, b, n);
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
    const float need = needed_gain(maximum);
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
    if (read_back_ + RUN > line_a_.size()) {
        // A line this short would overwrite what a run still reads back: pair by pair.
        for (std::size_t i = 0; i < n; ++i) {
            float dry_a, dry_b;
            step(a[i], b[i], dry_a, dry_b, true);
        }
        return;
    }
    for (std::size_t at = 0; at < n; at += RUN)
        limit_run(a + at, b + at, n - at < RUN ? n - at : RUN);
}

void StereoLimiter::limit_run(float* a, float* b, std::size_t n) noexcept {
    // step() over the run, stage by stage: only the release and the average carry a
    // value from one pair to the next, so everything else runs four pairs at a time.
    const std::size_t cap = line_a_.size();
    count_zeros(a, b, n);

    // Into the line whole (nothing the run reads back is overwritten: read_back_ + n
    // fits in it), and each pair's peak.
    alignas(16) float level[RUN];
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const std::size_t start = pos_;
    for (std::size_t i = 0; i < n;) {
        const std::size_t room = cap - pos_;
        const std::size_t len = n - i < room ? n - i : room;
        float* __restrict wa = line_a_.data() + pos_;
        float* __restrict wb = line_b_.data() + pos_;
        std::size_t j = 0;
        for (; j + 4 <= len; j += 4) {
            const __m128 va = _mm_loadu_ps(a + i + j), vb = _mm_loadu_ps(b + i + j);
            _mm_storeu_ps(wa + j, va);
            _mm_storeu_ps(wb + j, vb);
            // fa > fb ? fa : fb, as step() takes it.
            _mm_storeu_ps(level + i + j, _mm_max_ps(_mm_and_ps(va, magnitude), _mm_and_ps(vb, magnitude)));
        }
        for (; j < len; ++j) {
            wa[j] = a[i + j];
            wb[j] = b[i + j];
            const float fa = std::fabs(a[i + j]), fb = std::fabs(b[i + j]);
            level[i + j] = fa > fb ? fa : fb;
        }
        pos_ = (pos_ + len) & mask_;
        i += len;
    }
    peaks_.push_run(level, n);

    if (unlimited(level, n)) {
        // Each step would find a need of 1 at a released gain of 1 and write 1 over a
        // held 1: the sum stays, and so does the gain.
        held_pos_ = (held_pos_ + n) % held_.size();
        gain_ = 1.0f;
        for (std::size_t i = 0; i < n; ++i)
            level[i] = 1.0f;
        read_out(a, b, start, level, n);
        return;
    }

    // The gain each maximum needs; the maxima are never NaN, so neither is this.
    {
        const __m128 ceiling = _mm_set1_ps(CEILING), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m128 m = _mm_load_ps(level + i);
            const __m128 over = _mm_cmpgt_ps(m, ceiling);
            __m128 need = _mm_div_ps(ceiling, m);
            need = _mm_and_ps(need, _mm_cmpge_ps(need, zero));
            const __m128 above = _mm_cmpgt_ps(need, one);
            need = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, need));
            _mm_store_ps(level + i, _mm_or_ps(_mm_and_ps(over, need), _mm_andnot_ps(over, one)));
        }
        for (; i < n; ++i)
            level[i] = needed_gain(level[i]);
    }

    // The release and the running sum of the average, pair by pair.
    alignas(16) double sums[RUN];
    {
        const std::size_t held_n = held_.size();
        float released = released_;
        const float release = release_;
        double held_sum = held_sum_;
        std::size_t held_pos = held_pos_;
        float* held = held_.data();
        for (std::size_t i = 0; i < n; ++i) {
            released = released_toward(released, level[i], release);
            hold(held, held_n, held_pos, held_sum, released);
            sums[i] = held_sum;
        }
        released_ = released;
        held_sum_ = held_sum;
        held_pos_ = held_pos;
    }

    // Each pair's gain, the average of the held gains.
    const __m128d count = _mm_set1_pd(static_cast<double>(held_.size()));
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    __m128 lowest = _mm_set1_ps(min_gain_);
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 lo = _mm_cvtpd_ps(_mm_div_pd(_mm_load_pd(sums + i), count));
        const __m128 hi = _mm_cvtpd_ps(_mm_div_pd(_mm_load_pd(sums + i + 2), count));
        __m128 g = _mm_movelh_ps(lo, hi);
        const __m128 above = _mm_cmpgt_ps(g, one);
        g = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, g));
        g = _mm_and_ps(g, _mm_cmpge_ps(g, zero));
        // g < lowest ? g : lowest, lane by lane, as step() keeps its minimum.
        lowest = _mm_min_ps(g, lowest);
        _mm_store_ps(level + i, g);
    }
    float low = min_gain_;
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, lowest);
    for (float v : lanes)
        low = v < low ? v : low;
    for (; i < n; ++i) {
        const float g = held_gain(sums[i], held_.size());
        low = g < low ? g : low;
        level[i] = g;
    }
    // The gains are never NaN nor -0 (the held sum only adds values of +0 and above),
    // so the lanes' minimum is the one step() would keep, whatever their order.
    min_gain_ = low;
    gain_ = level[n - 1];
    read_out(a, b, start, level, n);
}

bool StereoLimiter::unlimited(const float* maxima, std::size_t n) const noexcept {
    // Every held gain is 1 when their sum is exactly their count: they are all at most 1,
    // any under 1 is under by 2^-24 or more, and the sum, summed afresh every turn, is
    // off by far less than that.
    if (released_ != 1.0f || held_sum_ != static_cast<double>(held_.size()))
        return false;
    const __m128 ceiling = _mm_set1_ps(CEILING);
    __m128 over = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
        over = _mm_or_ps(over, _mm_cmpgt_ps(_mm_load_ps(maxima + i), ceiling));
    for (; i < n; ++i) {
        if (maxima[i] > CEILING)
            return false;
    }
    return _mm_movemask_ps(over) == 0;
}

void StereoLimiter::read_out(float* a, float* b, std::size_t start, const float* gains,
                             std::size_t n) noexcept {
    // Each delayed pair times its gain, clamped, a NaN as +0.
    const std::size_t cap = line_a_.size();
    const __m128 one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
    std::size_t rd = (start - read_back_) & mask_;
    for (std::size_t at = 0; at < n;) {
        const std::size_t room = cap - rd;
        const std::size_t len = n - at < room ? n - at : room;
        const float* ra = line_a_.data() + rd;
        const float* rb = line_b_.data() + rd;
        std::size_t j = 0;
        for (; j + 4 <= len; j += 4) {
            const __m128 g = _mm_loadu_ps(gains + at + j);
            __m128 va = _mm_mul_ps(_mm_loadu_ps(ra + j), g);
            __m128 vb = _mm_mul_ps(_mm_loadu_ps(rb + j), g);
            const __m128 keep_a = _mm_cmpord_ps(va, va), keep_b = _mm_cmpord_ps(vb, vb);
            va = _mm_min_ps(_mm_max_ps(va, minus_one), one);
            vb = _mm_min_ps(_mm_max_ps(vb, minus_one), one);
            _mm_storeu_ps(a + at + j, _mm_and_ps(va, keep_a));
            _mm_storeu_ps(b + at + j, _mm_and_ps(vb, keep_b));
        }
        for (; j < len; ++j) {
            a[at + j] = out_sample(ra[j], gains[at + j]);
            b[at + j] = out_sample(rb[j], gains[at + j]);
        }
        rd = (rd + len) & mask_;
        at += len;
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
    const float need = needed_gain(maximum);
    released_ = released_toward(released_, need, release_);
    const std::size_t n = held_.size();
    hold(held_.data(), n, held_pos_, held_sum_, released_);
    gain_ = held_gain(held_sum_, n);
    if (report && gain_ < min_gain_)
        min_gain_ = gain_;

    std::size_t at = (latest - read_back_) & mask_;
    dry_a = line_a_[at];
    dry_b = line_b_[at];
    a = out_sample(dry_a, gain_);
    b = out_sample(dry_b, gain_);
}

}  // namespace orvane_fx
