/*
 * Brings a stereo block rendered at one, two or four times the output rate down to the output
 * rate, and hides the joins when that factor changes between blocks. switch_factor must run before
 * the first decimate_block at a new factor: it arms a bridge, a primed start or a fade, and the
 * following blocks use it up. The channels run through separate filters but share one delay
 * position, one history position and the counters. A block passes the silence check, then the path
 * for its factor, then a pending fade, and last its final two frames are kept for a later fade.
 */
#include "zorta-engine/output.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "orvane-dsp/runs.hpp"
#include "zorta-engine/num.hpp"

namespace zorta_engine::output {

using orvane_dsp::copy_run;

namespace {

constexpr float PI_F = 3.14159265358979323846f;

// x[i] of a run of N samples, with a point reflection past either end: before the run
// 2 x[0] - x[1]; past it 2 x[N-1] - x[2N-2-i].
float reflected(const float* x, std::size_t n, std::ptrdiff_t i) noexcept {
    const auto N = static_cast<std::ptrdiff_t>(n);
    // Before the run the result does not depend on i, so it is right for i = -1 only, the furthest
    // back decimate asks for.
    if (i < 0)
        return N > 1 ? 2.0f * x[0] - x[1] : x[0];
    if (i >= N) {
        const std::ptrdiff_t j = 2 * N - 2 - i;
        // A two-sample run asks for i = 3, which gives j = -1, so the index is held at 0 to stay
        // inside the run.
        return 2.0f * x[N - 1] - x[j < 0 ? 0 : j];
    }
    return x[i];
}

// Four-point midpoint between u and v given the outer points.
inline float mid4(float u_before, float u, float v, float v_after) noexcept {
    // The weights add up to 1, so a constant passes unchanged, and a ramp 0, 1, 2, 3 gives (27 -
    // 3) / 16 = 1.5.
    return ((u + v) * 9.0f - (u_before + v_after)) / 16.0f;
}

// The cubic through (-1, b), (0, a), (1, c), (2, d) at t.
float cubic(float b, float a, float c, float d, float t) noexcept {
    // Each weight is 1 at its own point and 0 at the other three, so the curve meets all four
    // values. At t = 0.5 the weights are -1/16, 9/16, 9/16 and -1/16, the same as in mid4.
    const float lm1 = -t * (t - 1.0f) * (t - 2.0f) / 6.0f;
    const float l0 = (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f;
    const float l1 = -(t + 1.0f) * t * (t - 2.0f) / 2.0f;
    const float l2 = (t + 1.0f) * t * (t - 1.0f) / 6.0f;
    return b * lm1 + a * l0 + c * l1 + d * l2;
}

}  // namespace

// ---- Oversampler -------------------------------------------------------------

void Oversampler::clear() noexcept {
    hb_.clear();
    steep_.clear();
    hist_.fill(0.0f);
    hist_pos_ = 0;
    bridge_4_to_2 = 0;
    last_input_ = 0.0f;
}

// The input must hold factor * m samples. Only the bridge at factor 2 reads n, to know where to
// reflect. Factor 1 is a plain copy that leaves the filters and the history alone.
void Oversampler::decimate(const float* in, std::size_t n, float* out, std::size_t m,
                           uint64_t factor) noexcept {
    if (factor == 1) {
        for (std::size_t i = 0; i < m; ++i)
            out[i] = in[i];
        return;
    }
    if (factor == 2) {
        for (std::size_t i = 0; i < m; ++i) {
            const auto ia = static_cast<std::ptrdiff_t>(2 * i);
            const float a = in[ia], b = in[ia + 1];
            push_history(a);
            push_history(b);
            // Just after a change from 4x, the half-band filter still holds the 4x signal, so it
            // is fed on with midpoints made up between the 2x samples. The counter is in 2x
            // samples: 8 lasts four frames. The fifth frame then reads 9 and 8 samples back, which
            // is the first bridged pair, so the delayed path takes over on samples pushed since
            // the change.
            if (bridge_4_to_2 > 0) {
                bridge_4_to_2 = bridge_4_to_2 >= 2 ? bridge_4_to_2 - 2 : 0;
                const float mab = mid4(reflected(in, n, ia - 1), a, b, reflected(in, n, ia + 2));
                const float mbb = mid4(a, b, reflected(in, n, ia + 2), reflected(in, n, ia + 3));
                const float y0 = hb_.process(a, mab);
                const float y1 = hb_.process(b, mbb);
                out[i] = steep_.process(y0, y1);
            } else {
                // The input delayed by 8 samples, matching the half-band stage's delay.
                out[i] = steep_.process(history_back(9), history_back(8));
            }
        }
        return;
    }
    // factor 4
    for (std::size_t i = 0; i < m; ++i) {
        const float* s = in + 4 * i;
        // The half-band pairs are (previous s[3], s[0]) and (s[1], s[2]), and s[3] waits for the
        // next frame. The first sample of each pair goes into the history, which therefore holds a
        // 2x signal at this factor too.
        const float y0 = hb_.process(last_input_, s[0]);
        const float y1 = hb_.process(s[1], s[2]);
        push_history(last_input_);
        push_history(s[1]);
        last_input_ = s[3];
        out[i] = steep_.process(y0, y1);
    }
}

// Gives what decimate gives at factor 2 without a bridge. It never looks at bridge_4_to_2, so the
// caller must check that both counters are 0.
void Oversampler::decimate2_pair(Oversampler& l, Oversampler& r, const float* in_l, const float* in_r,
                                 float* out_l, float* out_r, std::size_t m) noexcept {
    constexpr std::size_t RUN = 64;
    float al[RUN], bl[RUN], ar[RUN], br[RUN];
    while (m > 0) {
        const std::size_t c = m < RUN ? m : RUN;
        for (std::size_t i = 0; i < c; ++i) {
            l.push_history(in_l[2 * i]);
            l.push_history(in_l[2 * i + 1]);
            r.push_history(in_r[2 * i]);
            r.push_history(in_r[2 * i + 1]);
            // Both samples of the frame must be pushed before reading, or the distances 9 and 8
            // would no longer mean a delay of 8 samples.
            al[i] = l.history_back(9);
            bl[i] = l.history_back(8);
            ar[i] = r.history_back(9);
            br[i] = r.history_back(8);
        }
        l.steep_.process_block(al, bl, out_l, c);
        r.steep_.process_block(ar, br, out_r, c);
        in_l += 2 * c;
        in_r += 2 * c;
        out_l += c;
        out_r += c;
        m -= c;
    }
}

// Block form of decimate at factor 4: it leaves the same last_input_ and history behind, so calls
// to either can follow each other.
void Oversampler::decimate4_run(const float* in, float* out, std::size_t m) noexcept {
    constexpr std::size_t RUN = 64;
    // The half-band stage takes the input one sample late: each frame's last sample waits
    // to pair with the next frame's first.
    float late[4 * RUN];
    float halves[2 * RUN];
    float y0[RUN], y1[RUN];
    while (m > 0) {
        const std::size_t c = m < RUN ? m : RUN;
        late[0] = last_input_;
        // For one frame, late becomes last_input_, in[0], in[1], in[2], and in[3] is saved for the
        // next round.
        for (std::size_t k = 1; k < 4 * c; ++k)
            late[k] = in[k - 1];
        last_input_ = in[4 * c - 1];
        hb_.process_block(late, halves, 2 * c);
        for (std::size_t i = 0; i < c; ++i) {
            y0[i] = halves[2 * i];
            y1[i] = halves[2 * i + 1];
        }
        // Each frame adds two 2x samples to the history; only the newest HISTORY stay.
        const std::size_t keep = c < HISTORY / 2 ? c : HISTORY / 2;
        // Moves the write position past the samples that would be overwritten anyway. With a
        // history of 16 and 64 frames, 56 frames are passed over and the last 8 fill the whole
        // ring.
        hist_pos_ = static_cast<uint32_t>((hist_pos_ + 2 * (c - keep)) & (HISTORY - 1));
        for (std::size_t i = c - keep; i < c; ++i) {
            push_history(late[4 * i]);
            push_history(late[4 * i + 2]);
        }
        steep_.process_block(y0, y1, out, c);
        in += 4 * c;
        out += c;
        m -= c;
    }
}

void Oversampler::decimate4_pair(Oversampler& l, Oversampler& r, const float* in_l, const float* in_r,
                                 float* out_l, float* out_r, std::size_t m) noexcept {
    l.decimate4_run(in_l, out_l, m);
    r.decimate4_run(in_r, out_r, m);
}

// At 2x without a bridge the half-band filter is not fed, so its contents are stale. It is emptied
// and refilled by replaying the 2x history with midpoints, as if that had been 4x input. The steep
// filter keeps its state, since it takes 2x samples at both factors.
void Oversampler::begin_2_to_4() noexcept {
    hb_.clear();
    // x[-1..18]: the 2x history oldest first, one reflected point before it and three
    // cubic extrapolations after it.
    float x[20];
    for (uint32_t k = 0; k < HISTORY; ++k)
        x[k + 1] = hist_[(hist_pos_ + k) & (HISTORY - 1)];
    x[0] = 2.0f * x[1] - x[2];
    // Continues a cubic exactly: after 1, 8, 27, 64 comes 256 - 162 + 32 - 1 = 125.
    for (int k = 17; k < 20; ++k)
        x[k] = 4.0f * x[k - 1] - 6.0f * x[k - 2] + 4.0f * x[k - 3] - x[k - 4];
    for (int k = 0; k < 16; ++k) {
        const float* p = &x[k + 1];  // p[0] = x_k
        hb_.process(p[0], mid4(p[-1], p[0], p[1], p[2]));
    }
    // The replay ended with the midpoint just before this predicted sample, so it is the one that
    // must pair with the first real 4x sample.
    last_input_ = x[17];
    bridge_4_to_2 = 0;
}

// ---- OutputStage -------------------------------------------------------------

OutputStage::OutputStage(float sample_rate) noexcept : fade_len_(num::trunc_u64(0.005 * sample_rate)) {}

// The factor and the fade length stay. With initialised_ false, the next switch_factor takes its
// factor without any transition.
void OutputStage::reset() noexcept {
    left_.clear();
    right_.clear();
    silent_count_ = 0;
    fade_remaining_ = 0;
    delay_l_.fill(0.0f);
    delay_r_.fill(0.0f);
    delay_pos_ = 0;
    hist_l_.fill(0.0f);
    hist_r_.fill(0.0f);
    hist_pos_ = 0;
    bridge_2_to_1_ = 0;
    last_[0] = last_[1] = 0.0f;
    prev_[0] = prev_[1] = 0.0f;
    first_after_2_to_1_ = false;
    primed_1_to_2_ = false;
    initialised_ = false;
}

// Warms the 2x filters from the 1x history and drops the output, so that the first 2x block does
// not start from empty filters.
void OutputStage::prime_1_to_2() noexcept {
    left_.clear();
    right_.clear();
    float out;
    for (uint32_t j = 0; j + 3 < HISTORY; ++j) {
        auto y = [&](const std::array<float, HISTORY>& h, uint32_t k) {
            return h[(hist_pos_ + k) % HISTORY];
        };
        // Each step feeds the midpoint before point j + 2 and then that point. The last step ends
        // on the second newest frame, because a midpoint needs a further point on its right;
        // decimate_block feeds the newest one itself.
        const float pl[2] = {mid4(y(hist_l_, j), y(hist_l_, j + 1), y(hist_l_, j + 2), y(hist_l_, j + 3)),
                             y(hist_l_, j + 2)};
        const float pr[2] = {mid4(y(hist_r_, j), y(hist_r_, j + 1), y(hist_r_, j + 2), y(hist_r_, j + 3)),
                             y(hist_r_, j + 2)};
        left_.decimate(pl, 2, &out, 1, 2);
        right_.decimate(pr, 2, &out, 1, 2);
    }
}

void OutputStage::switch_factor(uint64_t f) noexcept {
    const uint64_t r = factor_;
    // The first call has no earlier output to join, so it only records the factor.
    if (!initialised_) {
        factor_ = f;
        initialised_ = true;
        return;
    }
    if (f == r)
        return;
    if (r == 2 && f == 1) {
        // The filters are not cleared here: the next five 1x frames still go through them as
        // interpolated 2x pairs.
        bridge_2_to_1_ = 5;
        first_after_2_to_1_ = true;
    } else if (r == 1 && f == 2) {
        prime_1_to_2();
        primed_1_to_2_ = true;
    } else if (r == 4 && f == 2) {
        left_.bridge_4_to_2 = 8;
        right_.bridge_4_to_2 = 8;
    } else if (r == 2 && f == 4) {
        left_.begin_2_to_4();
        right_.begin_2_to_4();
    } else {
        // Changes with no bridge, such as between 1x and 4x, start from empty filters. The fade
        // covers their start with a continuation of the last output frame and its slope.
        left_.clear();
        right_.clear();
        for (int c = 0; c < 2; ++c) {
            fade_from_[c] = last_[c];
            fade_slope_[c] = last_[c] - prev_[c];
        }
        // The fade lasts 5 ms, rounded down: 220 frames at 44100 Hz.
        fade_remaining_ = fade_len_;
    }
    factor_ = f;
}

// n counts output frames, so each input holds f * n samples. Any f other than 1 or 2 is handled as
// 4. At 1x, input and output must be separate buffers, because output is written before all the
// input has been read.
void OutputStage::decimate_block(const float* in_l, const float* in_r, float* out_l, float* out_r,
                                 std::size_t n, uint64_t f, bool silent) noexcept {
    if (n == 0)
        return;
    bool skipped = false;
    if (silent) {
        const uint64_t old = silent_count_;
        // Stops at the maximum instead of wrapping, since a wrapped count would end the skipping
        // in the middle of a silence.
        silent_count_ = silent_count_ > UINT64_MAX - n ? UINT64_MAX : silent_count_ + n;
        // Tests the count from before this block, so the block that crosses the limit is still
        // rendered in full. A skipped block leaves filters, delay, history and bridges as they
        // were, but still goes through the fade and the bookkeeping at the end.
        if (old > SILENT_SKIP_AFTER) {
            orvane_dsp::zero_run2(out_l, out_r, n);
            skipped = true;
        }
    } else {
        silent_count_ = 0;
    }

    if (!skipped && f == 1 && !first_after_2_to_1_ && bridge_2_to_1_ == 0) {
        // Settled at 1x: the run is the input delayed by DELAY frames, and the input joins
        // the history.
        if (n >= DELAY) {
            // As whole runs: what the delay held, then the input up to its last DELAY
            // frames, which the delay keeps in the order they would have reached it.
            const std::size_t p = delay_pos_;
            for (std::size_t k = 0; k < DELAY; ++k) {
                const std::size_t at = p + k < DELAY ? p + k : p + k - DELAY;
                out_l[k] = delay_l_[at];
                out_r[k] = delay_r_[at];
            }
            copy_run(in_l, out_l + DELAY, n - DELAY);
            copy_run(in_r, out_r + DELAY, n - DELAY);
            // The slot where the frame-by-frame loop below would have stopped. The oldest kept
            // frame goes there, because the next block reads from it first.
            const std::size_t q = (p + n) % DELAY;
            for (std::size_t k = 0; k < DELAY; ++k) {
                const std::size_t at = q + k < DELAY ? q + k : q + k - DELAY;
                delay_l_[at] = in_l[n - DELAY + k];
                delay_r_[at] = in_r[n - DELAY + k];
            }
            delay_pos_ = q;
        } else {
            std::size_t p = delay_pos_;
            for (std::size_t j = 0; j < n; ++j) {
                // The slot must be read before it is overwritten: it holds the frame from DELAY
                // frames ago.
                out_l[j] = delay_l_[p];
                out_r[j] = delay_r_[p];
                delay_l_[p] = in_l[j];
                delay_r_[p] = in_r[j];
                p = p + 1 == DELAY ? 0 : p + 1;
            }
            delay_pos_ = p;
        }
        // The history keeps the newest HISTORY frames: a longer run writes only those.
        const std::size_t keep = n < HISTORY ? n : HISTORY;
        uint32_t hp = static_cast<uint32_t>((hist_pos_ + (n - keep)) % HISTORY);
        for (std::size_t j = n - keep; j < n;) {
            // Cuts the copy at the end of the ring, so a run that wraps is written in two pieces.
            const std::size_t len = std::min<std::size_t>(n - j, HISTORY - hp);
            copy_run(in_l + j, hist_l_.data() + hp, len);
            copy_run(in_r + j, hist_r_.data() + hp, len);
            hp = static_cast<uint32_t>((hp + len) % HISTORY);
            j += len;
        }
        hist_pos_ = hp;
    } else if (!skipped && f == 1) {
        const bool first = first_after_2_to_1_;
        first_after_2_to_1_ = false;
        // Frames around the run for the bridge: one before it from the history, two past
        // its end continued linearly.
        const float before_l = history_back(hist_l_, first ? 1 : 0);
        const float before_r = history_back(hist_r_, first ? 1 : 0);
        // After a change from 2x, the newest history frame is the last sample the filters
        // received. It takes the place of in[0], so that the first bridge pair, a midpoint and the
        // frame after it, follows on directly.
        const float f0_l = first ? history_back(hist_l_, 0) : in_l[0];
        const float f0_r = first ? history_back(hist_r_, 0) : in_r[0];
        auto at = [&](const float* in, float f0, float before, std::ptrdiff_t j) -> float {
            const auto N = static_cast<std::ptrdiff_t>(n);
            auto raw = [&](std::ptrdiff_t k) { return k < 0 ? before : (k == 0 ? f0 : in[k]); };
            if (j < N)
                return raw(j);
            const float last = raw(N - 1), prev = raw(N - 2);
            // With last = 3 and prev = 2, the two frames past the end are 4 and 5. In a run of one
            // frame, prev is the frame before the run.
            return last + static_cast<float>(j - N + 1) * (last - prev);
        };
        for (std::size_t j = 0; j < n; ++j) {
            const auto jj = static_cast<std::ptrdiff_t>(j);
            const float xl = at(in_l, f0_l, before_l, jj);
            const float xr = at(in_r, f0_r, before_r, jj);
            const float dl = delay_l_[delay_pos_], dr = delay_r_[delay_pos_];
            // The delay is filled during the bridge as well, so it can supply the output once the
            // counter reaches 0.
            delay_l_[delay_pos_] = xl;
            delay_r_[delay_pos_] = xr;
            delay_pos_ = (delay_pos_ + 1) % DELAY;
            if (bridge_2_to_1_ > 0) {
                --bridge_2_to_1_;
                const float pl[2] = {mid4(at(in_l, f0_l, before_l, jj - 1), xl,
                                          at(in_l, f0_l, before_l, jj + 1), at(in_l, f0_l, before_l, jj + 2)),
                                     at(in_l, f0_l, before_l, jj + 1)};
                const float pr[2] = {mid4(at(in_r, f0_r, before_r, jj - 1), xr,
                                          at(in_r, f0_r, before_r, jj + 1), at(in_r, f0_r, before_r, jj + 2)),
                                     at(in_r, f0_r, before_r, jj + 1)};
                left_.decimate(pl, 2, &out_l[j], 1, 2);
                right_.decimate(pr, 2, &out_r[j], 1, 2);
            } else {
                out_l[j] = dl;
                out_r[j] = dr;
            }
            // The substituted first frame came out of the history, so storing it again would
            // duplicate it.
            if (!(first && j == 0)) {
                hist_l_[hist_pos_] = xl;
                hist_r_[hist_pos_] = xr;
                hist_pos_ = (hist_pos_ + 1) % HISTORY;
            }
        }
    } else if (!skipped && f == 2) {
        const bool primed = primed_1_to_2_;
        // The flag holds for one block only. A block of a single frame clears it too and takes the
        // ordinary path, since the cubic start reads two frames of output.
        primed_1_to_2_ = false;
        if (primed && n >= 2) {
            const float* ins[2] = {in_l, in_r};
            float* outs[2] = {out_l, out_r};
            Oversampler* os[2] = {&left_, &right_};
            const std::array<float, HISTORY>* hs[2] = {&hist_l_, &hist_r_};
            for (int c = 0; c < 2; ++c) {
                const float a = history_back(*hs[c], 0), b = history_back(*hs[c], 1);
                const float cc = ins[c][0], d = ins[c][1];
                const float lead[4] = {cubic(b, a, cc, d, -0.5f), a, cubic(b, a, cc, d, 0.5f), cc};
                float discard[2];
                // These two outputs are dropped and serve only to move the filters on from where
                // prime_1_to_2 stopped. Output frame 0 comes from first_pair, and the remaining 2n
                // - 2 samples give the other n - 1 frames.
                os[c]->decimate(lead, 4, discard, 2, 2);
                const float first_pair[2] = {cubic(b, a, cc, d, 1.5f), d};
                os[c]->decimate(first_pair, 2, &outs[c][0], 1, 2);
                os[c]->decimate(ins[c] + 2, 2 * n - 2, outs[c] + 1, n - 1, 2);
            }
        } else if (left_.bridge_4_to_2 == 0 && right_.bridge_4_to_2 == 0) {
            Oversampler::decimate2_pair(left_, right_, in_l, in_r, out_l, out_r, n);
        } else {
            left_.decimate(in_l, 2 * n, out_l, n, 2);
            right_.decimate(in_r, 2 * n, out_r, n, 2);
        }
        for (std::size_t i = 0; i < n; ++i) {
            // Only the second sample of each pair is stored, which keeps the history at the output
            // rate for a later change to 1x.
            hist_l_[hist_pos_] = in_l[2 * i + 1];
            hist_r_[hist_pos_] = in_r[2 * i + 1];
            hist_pos_ = (hist_pos_ + 1) % HISTORY;
        }
    } else if (!skipped) {
        Oversampler::decimate4_pair(left_, right_, in_l, in_r, out_l, out_r, n);
    }

    if (fade_remaining_ > 0) {
        const uint64_t e = fade_len_ - fade_remaining_;
        // One less than the length, so that t reaches exactly 1 on the last fade frame; a length
        // of 1 would otherwise divide by 0.
        const double span = static_cast<double>(fade_len_ > 1 ? fade_len_ - 1 : 1);
        float* outs[2] = {out_l, out_r};
        for (std::size_t i = 0; i < n; ++i) {
            const float t = static_cast<float>(std::min(static_cast<double>(e + i) / span, 1.0));
            const float g = 0.5f - 0.5f * std::cos(PI_F * t);
            // Starts near 0.94 and levels off at 8, so the held value bends towards last + 8 *
            // slope instead of running away along a straight line.
            const float decay = 8.0f * (1.0f - std::exp(-static_cast<float>(e + i + 1) / 8.0f));
            for (int c = 0; c < 2; ++c) {
                const float held = fade_from_[c] + fade_slope_[c] * decay;
                // At the first fade frame g is 0 and only the held value sounds. Past the end of
                // the fade g stays 1, so the rest of a longer block is unchanged.
                outs[c][i] = g * outs[c][i] + (1.0f - g) * held;
            }
        }
        fade_remaining_ = fade_remaining_ > n ? fade_remaining_ - n : 0;
    }

    if (n >= 2) {
        prev_[0] = out_l[n - 2];
        prev_[1] = out_r[n - 2];
    } else {
        // With a single frame, the frame before it is the previous block's last one, so this has
        // to run before last_ is overwritten.
        prev_[0] = last_[0];
        prev_[1] = last_[1];
    }
    last_[0] = out_l[n - 1];
    last_[1] = out_r[n - 1];
    (void)f;
}

}  // namespace zorta_engine::output
