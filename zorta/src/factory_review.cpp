/*
 * Plays parameter sets through a private engine offline and reduces the audio to figures by which
 * a sound can be kept, rejected or compared. render() plays one low note and then a chord;
 * review() turns that audio into a Review, which judge() and near_copy() read. render() and
 * review() must get the same Phrase, because review() finds the low note and the chord by their
 * lengths alone. review_keyboard() and aliasing_db() go through play_keys() instead, which resets
 * the engine before each single note. No engine outlives the call that made it.
 */
#include "zorta/factory_review.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <memory>

#include "orvane-dsp/fp_guard.hpp"
#include "zorta-engine/zorta_engine.hpp"
#include "zorta/params.hpp"

namespace zorta::factory {

namespace {

using tessaplate_bridge::note::NoteEvent;

// Fractions of a frame are dropped. render() and review() both convert through here, so they agree
// on the part boundaries to the frame.
std::size_t frames_of(float seconds) {
    return static_cast<std::size_t>(seconds * REVIEW_RATE);
}

// Renders `frames` more frames into `out` from `at` in 256-frame blocks, as a host would call the
// engine; with `transport`, each block is preceded by an empty transport.
void play_into(zorta_engine::ZortaEngine& engine, Rendered& out, std::size_t& at, std::size_t frames,
               bool transport) {
    constexpr std::size_t BLOCK = 256;
    // `at` is moved on by reference, so a call continues where the last one ended; `out` must
    // already be long enough. The last block may be short: 600 frames go out as 256, 256 and 88.
    const std::size_t end = at + frames;
    while (at < end) {
        const std::size_t n = std::min(BLOCK, end - at);
        std::span<float> ch[2]{std::span<float>(out.left).subspan(at, n),
                               std::span<float>(out.right).subspan(at, n)};
        if (transport)
            engine.transport({});
        engine.process(ch);
        at += n;
    }
}

}  // namespace

Rendered render(std::span<const float> values, const Phrase& phrase) {
    const orvane_dsp::FpGuard fp;  // the audio thread's register
    auto engine = std::make_unique<zorta_engine::ZortaEngine>(REVIEW_RATE);
    for (std::uint32_t i = 0; i < PARAM_COUNT && i < values.size(); ++i)
        engine->set_param(i, values[i]);
    engine->reset();

    const std::size_t low = frames_of(phrase.low_note), chord = frames_of(phrase.chord),
                      tail = frames_of(phrase.tail);
    Rendered out{std::vector<float>(low + chord + tail), std::vector<float>(low + chord + tail)};
    std::size_t at = 0;
    auto play = [&](std::size_t frames) { play_into(*engine, out, at, frames, true); };
    constexpr std::uint8_t CHORD[]{60, 64, 67};
    engine->transport({});
    engine->note(NoteEvent::note_on(0, 36, 0.8f));
    play(low);
    // The low note is let go at the frame where the chord starts, so its release can sound on
    // under the chord and count towards chord_peak in review().
    engine->note(NoteEvent::note_off(0, 36, 0.5f));
    for (std::uint8_t k : CHORD)
        engine->note(NoteEvent::note_on(0, k, 0.7f));
    play(chord);
    for (std::uint8_t k : CHORD)
        engine->note(NoteEvent::note_off(0, k, 0.5f));
    play(tail);
    return out;
}

Review review(const Rendered& audio, const Phrase& phrase) {
    Review r;
    const std::size_t n = std::min(audio.left.size(), audio.right.size());
    double sum_sq = 0.0, mean_l = 0.0, mean_r = 0.0;
    std::size_t clipped = 0;
    const std::size_t low_end = frames_of(phrase.low_note), chord_end = low_end + frames_of(phrase.chord);
    for (std::size_t i = 0; i < n; ++i) {
        for (float x : {audio.left[i], audio.right[i]}) {
            // A non-finite sample is kept out of peak, rms and clipping, yet it still enters the
            // means and the segments below, so dc, level and brightness mean nothing once finite
            // is false.
            if (!std::isfinite(x)) {
                r.finite = false;
                continue;
            }
            r.peak = std::max(r.peak, std::fabs(x));
            // Tail frames also pick chord_peak here, but the test below keeps them from raising
            // it. With 100 low and 200 chord frames, frame 300 and later count for neither part.
            float& part = i < low_end ? r.low_peak : r.chord_peak;
            if (i < chord_end)
                part = std::max(part, std::fabs(x));
            sum_sq += static_cast<double>(x) * x;
            clipped += std::fabs(x) >= 0.99f;
        }
        mean_l += audio.left[i];
        mean_r += audio.right[i];
    }
    if (n == 0)
        return r;
    r.rms = static_cast<float>(std::sqrt(sum_sq / (2.0 * static_cast<double>(n))));
    // The absolute means are taken per channel, so opposite offsets don't cancel: +0.1 left and
    // -0.1 right give 0.1, not 0.
    r.dc = static_cast<float>(std::max(std::fabs(mean_l), std::fabs(mean_r)) / static_cast<double>(n));
    r.clipped = static_cast<float>(clipped) / static_cast<float>(2 * n);
    for (std::size_t s = 0; s < PRINT_SEGMENTS; ++s) {
        // Multiplying before dividing makes the segments meet without gaps and differ by at most
        // one frame: 10 frames in 4 segments would split at 0, 2, 5, 7 and 10.
        const std::size_t from = n * s / PRINT_SEGMENTS, to = n * (s + 1) / PRINT_SEGMENTS;
        double e = 0.0, d = 0.0;
        for (std::size_t i = from; i < to; ++i) {
            const double m = 0.5 * (static_cast<double>(audio.left[i]) + audio.right[i]);
            e += m * m;
            if (i > from) {
                const double p = 0.5 * (static_cast<double>(audio.left[i - 1]) + audio.right[i - 1]);
                d += (m - p) * (m - p);
            }
        }
        const double count = static_cast<double>(std::max<std::size_t>(to - from, 1));
        const double rms = std::sqrt(e / count);
        r.level_db[s] = static_cast<float>(std::max(20.0 * std::log10(rms + 1e-30), -120.0));
        // Energy of the sample-to-sample change over the energy of the signal, so the level
        // cancels out. A slow wave gives nearly 0, one that flips sign at each sample nearly 2.
        r.brightness[s] = e > 0.0 ? static_cast<float>(std::sqrt(d / e)) : 0.0f;
    }
    return r;
}

// The first test that matches wins. finite has to come first: after a bad sample dc may be NaN,
// and a comparison with NaN would let it through to Keep.
Verdict judge(const Review& r) {
    if (!r.finite)
        return Verdict::NotFinite;
    if (std::min(r.low_peak, r.chord_peak) < 0.001f)
        return Verdict::Silent;
    if (r.clipped > 0.01f)
        return Verdict::Clipping;
    if (r.dc > 0.05f)
        return Verdict::Dc;
    return Verdict::Keep;
}

bool near_copy(const Review& a, const Review& b) {
    float level = 0.0f, bright = 0.0f;
    for (std::size_t s = 0; s < PRINT_SEGMENTS; ++s) {
        level += std::fabs(a.level_db[s] - b.level_db[s]);
        // The difference is relative to the mean of both: 0.20 against 0.21 gives 0.01 / 0.205,
        // about 0.049. The floor of 0.01 prevents 0 / 0 when both segments are silent.
        bright += std::fabs(a.brightness[s] - b.brightness[s]) /
                  std::max(0.01f, 0.5f * (a.brightness[s] + b.brightness[s]));
    }
    level /= static_cast<float>(PRINT_SEGMENTS);
    bright /= static_cast<float>(PRINT_SEGMENTS);
    return level < 1.0f && bright < 0.05f;
}

float loudness_db(const Rendered& audio) {
    const std::size_t n = std::min(audio.left.size(), audio.right.size());
    const std::size_t block = frames_of(0.1f);
    const double gate = std::pow(10.0, -70.0 / 10.0);  // as a mean square
    double sum = 0.0;
    std::size_t counted = 0;
    for (std::size_t from = 0; from < n; from += block) {
        // The last block may be shorter, so energy and sample count are summed rather than block
        // averages; a short block then weighs only as much as its length.
        const std::size_t to = std::min(n, from + block);
        double e = 0.0;
        for (std::size_t i = from; i < to; ++i)
            e += static_cast<double>(audio.left[i]) * audio.left[i] +
                 static_cast<double>(audio.right[i]) * audio.right[i];
        const double ms = e / (2.0 * static_cast<double>(to - from));
        if (ms < gate || !std::isfinite(ms))
            continue;
        sum += e;
        counted += 2 * (to - from);
    }
    if (counted == 0)
        return -120.0f;
    return static_cast<float>(10.0 * std::log10(sum / static_cast<double>(counted)));
}

namespace {

// One engine for a run of single notes, each from silence: the engine is reset before
// every note. `each` sees the held part and the release of every note.
template <class Each>
void play_keys(std::span<const float> values, std::span<const std::uint8_t> keys, float hold, float release,
               Each&& each) {
    const orvane_dsp::FpGuard fp;  // the audio thread's register
    auto engine = std::make_unique<zorta_engine::ZortaEngine>(REVIEW_RATE);
    for (std::uint32_t i = 0; i < PARAM_COUNT && i < values.size(); ++i)
        engine->set_param(i, values[i]);
    // The engine's own delay comes first, so each part holds what the note made.
    const std::size_t late = engine->latency() + 6;
    const std::size_t held = frames_of(hold), tail = frames_of(release);
    // One buffer serves all keys, and the two play() calls rewrite it in full for each note. A
    // callback that wants to keep the audio must copy it.
    Rendered out{std::vector<float>(late + held + tail), std::vector<float>(late + held + tail)};
    for (std::uint8_t key : keys) {
        engine->reset();
        engine->transport({});
        engine->note(NoteEvent::note_on(0, key, 0.8f));
        std::size_t at = 0;
        auto play = [&](std::size_t frames) { play_into(*engine, out, at, frames, false); };
        // The key is down for `late` frames more than `held`, so once the first `late` frames are
        // cut off, the first `held` frames that `each` sees still belong to the held note.
        play(late + held);
        engine->note(NoteEvent::note_off(0, key, 0.5f));
        play(tail);
        each(key, std::span<const float>(out.left).subspan(late),
             std::span<const float>(out.right).subspan(late), held);
    }
}

}  // namespace

KeyboardReview review_keyboard(std::span<const float> values) {
    std::vector<std::uint8_t> keys;
    for (unsigned k = FIRST_KEY; k <= LAST_KEY; ++k)
        keys.push_back(static_cast<std::uint8_t>(k));
    KeyboardReview r;
    // Keeps the first fault only, and the keys go upwards, so r.key is the lowest faulty key. The
    // run goes on after a fault, which lets r.loudest cover the whole keyboard.
    auto fault = [&r](KeyFault f, std::uint8_t key) {
        if (r.fault == KeyFault::None) {
            r.fault = f;
            r.key = key;
        }
    };
    play_keys(values, keys, KEY_HOLD, KEY_RELEASE,
              [&](std::uint8_t key, std::span<const float> l, std::span<const float> rr, std::size_t held) {
                  float peak = 0.0f;
                  double sum_l = 0.0, sum_r = 0.0, sq = 0.0;
                  bool finite = true;
                  for (std::size_t i = 0; i < l.size(); ++i) {
                      finite = finite && std::isfinite(l[i]) && std::isfinite(rr[i]);
                      peak = std::max({peak, std::fabs(l[i]), std::fabs(rr[i])});
                      sum_l += l[i];
                      sum_r += rr[i];
                      sq += static_cast<double>(l[i]) * l[i] + static_cast<double>(rr[i]) * rr[i];
                  }
                  r.loudest = std::max(r.loudest, peak);
                  if (!finite)
                      return fault(KeyFault::NotFinite, key);
                  if (peak < 1e-4f)
                      return fault(KeyFault::Silent, key);
                  if (peak >= 0.93f)
                      return fault(KeyFault::Clipping, key);
                  const double count = static_cast<double>(l.size());
                  const double mean = std::max(std::fabs(sum_l), std::fabs(sum_r)) / count;
                  const double rms = std::sqrt(sq / (2.0 * count));
                  // Both limits must be passed: at rms 0.3 a mean of 0.01 stays under the 0.03
                  // allowed, while at rms 0.05 the same mean is a fault.
                  if (mean > 0.1 * rms && mean > 0.005)
                      return fault(KeyFault::Dc, key);
                  // A drop-out: 5 ms of near silence while the key is held, with sound after it.
                  const std::size_t window = frames_of(0.005f);
                  bool dropped = false;
                  for (std::size_t from = frames_of(0.01f); from + window <= held; from += window) {
                      float w = 0.0f;
                      for (std::size_t i = from; i < from + window; ++i)
                          w = std::max({w, std::fabs(l[i]), std::fabs(rr[i])});
                      if (w < 1e-5f) {
                          // Stays set for the rest of the note. Silence alone is no fault, as a
                          // sound may simply have died away; a later window above 1 % of the peak
                          // makes it a gap.
                          dropped = true;
                      } else if (dropped && w > 0.01f * peak) {
                          return fault(KeyFault::Gap, key);
                      }
                  }
              });
    return r;
}

namespace {

// In-place radix-2 transform of n = 2^k complex values.
void fft(std::vector<std::complex<double>>& x) {
    // The size must be a power of two. j counts in bit-reversed order by carrying from the top bit
    // down: for n = 8, i = 1, 2, 3 meet j = 4, 2, 6. Swapping only when i < j exchanges each pair
    // once; a second swap would undo it.
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double a = -2.0 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> w(std::cos(a), std::sin(a));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> t(1.0, 0.0);
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * t;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                t *= w;
            }
        }
    }
}

// Power per frequency bin, averaged over Hann-windowed frames that overlap by half.
std::vector<double> spectrum(const std::vector<float>& x) {
    constexpr std::size_t N = 4096;
    std::vector<double> power(N / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame(N);
    // Samples past the last whole frame are dropped, and fewer than 4096 samples give zeros: 10000
    // samples make frames at 0, 2048 and 4096. The bins hold sums over the frames; a common factor
    // cancels in aliasing_db().
    for (std::size_t from = 0; from + N <= x.size(); from += N / 2) {
        for (std::size_t i = 0; i < N; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / N);
            frame[i] = {w * x[from + i], 0.0};
        }
        fft(frame);
        for (std::size_t k = 0; k <= N / 2; ++k)
            power[k] += std::norm(frame[k]);
    }
    return power;
}

}  // namespace

// Plays the same notes at both qualities and compares the spectra. play_keys() cuts off the
// engine's delay, so both signals have the same length even if the latencies differ.
float aliasing_db(std::span<const float> values) {
    constexpr std::uint8_t KEYS[]{72, 84, 96};
    std::vector<float> v(values.begin(), values.end());
    if (v.size() < PARAM_COUNT)
        v.resize(PARAM_COUNT, 0.0f);
    std::vector<double> power[2];
    for (int pass = 0; pass < 2; ++pass) {
        v[QUALITY] = pass == 0 ? 0.0f : 1.0f;
        std::vector<float> mono;
        play_keys(v, KEYS, 0.5f, 0.05f,
                  [&](std::uint8_t, std::span<const float> l, std::span<const float> r, std::size_t) {
                      for (std::size_t i = 0; i < l.size(); ++i)
                          mono.push_back(0.5f * (l[i] + r[i]));
                  });
        power[pass] = spectrum(mono);
    }
    // Aliases land where the oversampled sound has (next to) nothing: what Standard has in
    // excess of High, over what High has in all.
    double excess = 0.0, total = 0.0;
    // The floor at 0 keeps a bin where High has more from hiding excess elsewhere: Standard 5 and
    // 3 against High 4 and 4 give 1 / 8, about -9 dB.
    for (std::size_t k = 0; k < power[0].size(); ++k) {
        excess += std::max(power[0][k] - power[1][k], 0.0);
        total += power[1][k];
    }
    // The negated test also catches a NaN total. Without a positive total the result is -120; a
    // non-finite excess over a positive total gives 0 dB.
    if (!(total > 0.0) || !std::isfinite(excess))
        return total > 0.0 ? 0.0f : -120.0f;
    if (excess == 0.0)
        return -120.0f;
    return static_cast<float>(std::max(10.0 * std::log10(excess / total), -120.0));
}

}  // namespace zorta::factory
