#pragma once
// Local twice-rate processing for one stereo stage: while the stage wants it, the
// kernel also runs at double rate behind a steep interpolator and decimator, and the
// output crossfades (10 ms, after a short hold that lets the filters fill) between
// the host-rate and the double-rate kernel. Switching back stops the 2x path once the
// crossfade has returned to the host-rate kernel.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace orvane_fx {

// A kernel offers: prepare(rate), reset(), process(l, r), process_block(l, r, n) (the
// same as n calls of process), quiescent(), follow(other), on() (which process never
// changes), active_kernel() (on, or its wet still above 0), skip_silence(n).
// Up.process(x) gives two samples (earlier first); Down.process(older, newer) one.
// Both also offer a block form with the same results: Up.process_block(x, first,
// second, n) and Down.process_block(older, newer, out, n).
template <class Kernel, class Up, class Down>
class Local2x {
  public:
    static constexpr uint32_t HOLD = 43;  // samples before the crossfade moves
    static constexpr uint32_t ZERO_RUN_MAX = 128;

    Kernel k1, k2;  // host rate, twice the host rate
    bool wants_2x = false;

    void prepare(float rate) {
        k1.prepare(rate);
        k2.prepare(2.0f * rate);
        step_ = 1.0f / (0.01f * rate);
        clear_filters();
        m_ = 0.0f;
        hold_ = 0;
        zero_run_ = 0;
        wants_2x = false;
        running_ = false;
    }

    // Kernels reset; crossfade, hold and zero run back to 0; 2x path stopped (its
    // filters are cleared when it next starts).
    void reset() noexcept {
        k1.reset();
        k2.reset();
        m_ = 0.0f;
        hold_ = 0;
        zero_run_ = 0;
        running_ = false;
    }

    float position() const noexcept { return m_; }
    bool running_2x() const noexcept { return running_; }
    uint32_t zero_run() const noexcept { return zero_run_; }

    // The kernel whose state describes the stage when it is settled.
    Kernel& settled_reference() noexcept { return m_ >= 1.0f ? k2 : k1; }
    const Kernel& settled_reference() const noexcept { return m_ >= 1.0f ? k2 : k1; }

    bool settled() const noexcept {
        if (hold_ != 0)
            return false;
        bool ref_active = settled_reference().active_kernel();
        if (wants_2x && ref_active && m_ >= 1.0f)
            return true;
        return m_ == 0.0f && !running_ && (!wants_2x || !ref_active);
    }

    // Whether a silent block may skip this stage entirely.
    bool skippable_on_silence() const noexcept {
        return settled() && zero_run_ >= ZERO_RUN_MAX && settled_reference().quiescent();
    }
    // Advance the settled kernel over n host-rate samples of silence.
    void skip_silence(uint64_t n) noexcept {
        if (m_ >= 1.0f) {
            k2.skip_silence(2 * n);
        } else {
            k1.skip_silence(n);
        }
    }

    bool live() const noexcept { return m_ > 0.0f || running_ || k1.active_kernel(); }

    void process(float& a, float& b) noexcept {
        float y1a = a, y1b = b;
        bool active = false;
        step_host(y1a, y1b, active);
        if (!running_) {
            a = y1a;
            b = y1b;
            return;
        }
        auto [a0, a1] = up_l_.process(a);
        auto [b0, b1] = up_r_.process(b);
        float ea = a0, la = a1, eb = b0, lb = b1;
        k2.process(ea, eb);
        k2.process(la, lb);
        float y2a = down_l_.process(ea, la);
        float y2b = down_r_.process(eb, lb);
        if (hold_ == 0 && m_ == 0.0f && !active) {
            running_ = false;
            a = y1a;
            b = y1b;
            return;
        }
        const float w = weight();
        a = y1a + w * (y2a - y1a);
        b = y1b + w * (y2b - y1b);
    }

    // The same as calling process(a[i], b[i]) for every i while live(), in place; the
    // samples from the first that is not live on pass unchanged. The steps of the
    // crossfade, the kernels and the follow-ups run sample by sample as in process();
    // only the rate-change filters work over whole runs, which they can because their
    // input does not depend on what the kernels do in between.
    void process_block(float* a, float* b, std::size_t n) noexcept {
        while (n > 0) {
            const std::size_t len = n < CHUNK ? n : CHUNK;
            if (!process_chunk(a, b, len))
                return;
            a += len;
            b += len;
            n -= len;
        }
    }

  private:
    static constexpr std::size_t CHUNK = 256;

    // Crossfade gain of the double-rate kernel at the current position; most blocks sit
    // at one position, so the cosine is only taken when it moves.
    float weight() noexcept {
        if (m_ != w_at_) {
            w_at_ = m_;
            w_ = 0.5f - 0.5f * std::cos(3.14159265f * m_);
        }
        return w_;
    }

    enum class Out : uint8_t { Host, Blend };

    // One host sample's step, shared by process() and process_chunk(): the zero run of
    // the input (a, b), the hold and crossfade position (starting the 2x path when its
    // reference kernel turns active) and the host-rate kernel over (a, b) in place while
    // it is still heard. `active` gets whether the reference kernel was active; true
    // when the 2x path started at this sample (its filters were just cleared).
    [[gnu::always_inline]] bool step_host(float& a, float& b, bool& active) noexcept {
        if (a == 0.0f && b == 0.0f) {
            if (zero_run_ < ZERO_RUN_MAX)
                ++zero_run_;
        } else {
            zero_run_ = 0;
        }

        const float m_before = m_;
        bool started = false;
        if (wants_2x) {
            const Kernel& ref = (m_ > 0.0f || running_) ? k2 : k1;
            active = ref.active_kernel();
            if (active && !running_) {
                k2.follow(k1);
                clear_filters();
                running_ = true;
                hold_ = HOLD;
                started = true;
            }
            if (hold_ > 0) {
                --hold_;
            } else if (active) {
                m_ = m_ + step_ < 1.0f ? m_ + step_ : 1.0f;
            } else {
                m_ = m_ - step_ > 0.0f ? m_ - step_ : 0.0f;
            }
        } else if (hold_ > 0) {
            --hold_;
        } else {
            m_ = m_ - step_ > 0.0f ? m_ - step_ : 0.0f;
        }

        if (m_ < 1.0f) {
            if (!(m_before < 1.0f))
                k1.follow(k2);
            k1.process(a, b);
        }
        return started;
    }

    // The zero run after n pairs: the pairs of zeros at the end of the block, added to the
    // run before it when the whole block is zeros, saturating, as step_host counts it.
    void count_zeros(const float* a, const float* b, std::size_t n) noexcept {
        std::size_t k = n;
        while (k > 0 && a[k - 1] == 0.0f && b[k - 1] == 0.0f)
            --k;
        const std::size_t run = k > 0 ? n - k : zero_run_ + n;
        zero_run_ = run < ZERO_RUN_MAX ? static_cast<uint32_t>(run) : ZERO_RUN_MAX;
    }

    // One chunk of process_block(); false once a sample was not live (the rest of the
    // block then passes unchanged too: nothing that live() reads moves without process).
    bool process_chunk(float* a, float* b, std::size_t n) noexcept {
        float y1a[CHUNK], y1b[CHUNK];  // host-rate kernel output
        float ea[CHUNK], la[CHUNK];    // double-rate pairs of the left channel, earlier and later
        float eb[CHUNK], lb[CHUNK];    // and of the right one
        float y2a[CHUNK], y2b[CHUNK];  // decimated double-rate output
        float wt[CHUNK];               // crossfade gain where the output blends
        Out how[CHUNK];
        std::size_t seg = 0;  // first sample of the current double-rate run
        if (!wants_2x && !running_ && hold_ == 0 && m_ == 0.0f && k1.on()) {
            // Settled on the host-rate kernel, which stays active: every step below would
            // leave the position at 0 and only run k1.
            count_zeros(a, b, n);
            k1.process_block(a, b, n);
            return true;
        }
        if (running_) {
            up_l_.process_block(a, ea, la, n);
            up_r_.process_block(b, eb, lb, n);
        }
        if (running_ && wants_2x && hold_ == 0 && m_ >= 1.0f && k2.on()) {
            // Settled on the double-rate kernel, which stays active: the position stays at
            // 1 and the host-rate kernel idles, so the double-rate kernel can take the
            // whole run, its pairs in time order.
            count_zeros(a, b, n);
            float pl[2 * CHUNK], pr[2 * CHUNK];
            for (std::size_t i = 0; i < n; ++i) {
                pl[2 * i] = ea[i];
                pl[2 * i + 1] = la[i];
                pr[2 * i] = eb[i];
                pr[2 * i + 1] = lb[i];
            }
            k2.process_block(pl, pr, 2 * n);
            for (std::size_t i = 0; i < n; ++i) {
                ea[i] = pl[2 * i];
                la[i] = pl[2 * i + 1];
                eb[i] = pr[2 * i];
                lb[i] = pr[2 * i + 1];
            }
            down_l_.process_block(ea, la, y2a, n);
            down_r_.process_block(eb, lb, y2b, n);
            const float w = weight();
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = a[i] + w * (y2a[i] - a[i]);
                b[i] = b[i] + w * (y2b[i] - b[i]);
            }
            return true;
        }
        // The decimators over the double-rate run [seg, end).
        auto decimate = [&](std::size_t end) noexcept {
            down_l_.process_block(ea + seg, la + seg, y2a + seg, end - seg);
            down_r_.process_block(eb + seg, lb + seg, y2b + seg, end - seg);
        };
        std::size_t i = 0;
        bool live_to_end = true;
        for (; i < n; ++i) {
            if (!live()) {
                live_to_end = false;
                break;
            }
            float ya = a[i], yb = b[i];
            bool active = false;
            if (step_host(ya, yb, active)) {
                // The input is not written back before the chunk ends, so the interpolators
                // can take the rest of it now.
                seg = i;
                up_l_.process_block(a + i, ea + i, la + i, n - i);
                up_r_.process_block(b + i, eb + i, lb + i, n - i);
            }
            y1a[i] = ya;
            y1b[i] = yb;
            how[i] = Out::Host;
            if (!running_)
                continue;
            k2.process(ea[i], eb[i]);
            k2.process(la[i], lb[i]);
            if (hold_ == 0 && m_ == 0.0f && !active) {
                running_ = false;
                decimate(i + 1);
                continue;
            }
            how[i] = Out::Blend;
            wt[i] = weight();
        }
        if (running_)
            decimate(i);
        for (std::size_t j = 0; j < i; ++j) {
            if (how[j] == Out::Blend) {
                a[j] = y1a[j] + wt[j] * (y2a[j] - y1a[j]);
                b[j] = y1b[j] + wt[j] * (y2b[j] - y1b[j]);
            } else {
                a[j] = y1a[j];
                b[j] = y1b[j];
            }
        }
        return live_to_end;
    }

    void clear_filters() noexcept {
        up_l_ = Up{};
        up_r_ = Up{};
        down_l_ = Down{};
        down_r_ = Down{};
    }

    Up up_l_{}, up_r_{};
    Down down_l_{}, down_r_{};
    float m_ = 0.0f;     // 0: host-rate kernel only, 1: double-rate kernel only
    float step_ = 0.0f;  // per host sample; a full crossfade takes 10 ms
    uint32_t hold_ = 0;
    uint32_t zero_run_ = 0;  // consecutive all-zero pairs, saturating
    bool running_ = false;
    float w_at_ = 0.0f, w_ = 0.0f;  // weight() at position w_at_
};

}  // namespace orvane_fx
