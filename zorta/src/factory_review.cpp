#include "zorta/factory_review.hpp"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "zorta-engine/zorta_engine.hpp"
#include "zorta/params.hpp"

namespace zorta::factory {

namespace {

using tessaplate_bridge::note::NoteEvent;

// The audio thread runs with denormals flushed; so does the review.
struct FlushDenormals {
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040u); }
    ~FlushDenormals() { _mm_setcsr(saved); }
};

std::size_t frames_of(float seconds) { return static_cast<std::size_t>(seconds * REVIEW_RATE); }

}  // namespace

Rendered render(std::span<const float> values, const Phrase& phrase) {
    FlushDenormals flush;
    auto engine = std::make_unique<zorta_engine::ZortaEngine>(REVIEW_RATE);
    for (std::uint32_t i = 0; i < PARAM_COUNT && i < values.size(); ++i) engine->set_param(i, values[i]);
    engine->reset();

    const std::size_t low = frames_of(phrase.low_note), chord = frames_of(phrase.chord),
                      tail = frames_of(phrase.tail);
    Rendered out{std::vector<float>(low + chord + tail), std::vector<float>(low + chord + tail)};
    std::size_t at = 0;
    auto play = [&](std::size_t frames) {
        constexpr std::size_t BLOCK = 256;
        const std::size_t end = at + frames;
        while (at < end) {
            const std::size_t n = std::min(BLOCK, end - at);
            std::span<float> ch[2]{std::span<float>(out.left).subspan(at, n),
                                   std::span<float>(out.right).subspan(at, n)};
            engine->transport({});
            engine->process(ch);
            at += n;
        }
    };
    constexpr std::uint8_t CHORD[]{60, 64, 67};
    engine->transport({});
    engine->note(NoteEvent::note_on(0, 36, 0.8f));
    play(low);
    engine->note(NoteEvent::note_off(0, 36, 0.5f));
    for (std::uint8_t k : CHORD) engine->note(NoteEvent::note_on(0, k, 0.7f));
    play(chord);
    for (std::uint8_t k : CHORD) engine->note(NoteEvent::note_off(0, k, 0.5f));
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
            if (!std::isfinite(x)) {
                r.finite = false;
                continue;
            }
            r.peak = std::max(r.peak, std::fabs(x));
            float& part = i < low_end ? r.low_peak : r.chord_peak;
            if (i < chord_end) part = std::max(part, std::fabs(x));
            sum_sq += static_cast<double>(x) * x;
            clipped += std::fabs(x) >= 0.99f;
        }
        mean_l += audio.left[i];
        mean_r += audio.right[i];
    }
    if (n == 0) return r;
    r.rms = static_cast<float>(std::sqrt(sum_sq / (2.0 * static_cast<double>(n))));
    r.dc = static_cast<float>(std::max(std::fabs(mean_l), std::fabs(mean_r)) / static_cast<double>(n));
    r.clipped = static_cast<float>(clipped) / static_cast<float>(2 * n);
    for (std::size_t s = 0; s < PRINT_SEGMENTS; ++s) {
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
        r.brightness[s] = e > 0.0 ? static_cast<float>(std::sqrt(d / e)) : 0.0f;
    }
    return r;
}

Verdict judge(const Review& r) {
    if (!r.finite) return Verdict::NotFinite;
    if (std::min(r.low_peak, r.chord_peak) < 0.001f) return Verdict::Silent;
    if (r.clipped > 0.01f) return Verdict::Clipping;
    if (r.dc > 0.05f) return Verdict::Dc;
    return Verdict::Keep;
}

bool near_copy(const Review& a, const Review& b) {
    float level = 0.0f, bright = 0.0f;
    for (std::size_t s = 0; s < PRINT_SEGMENTS; ++s) {
        level += std::fabs(a.level_db[s] - b.level_db[s]);
        bright += std::fabs(a.brightness[s] - b.brightness[s]) / std::max(0.01f, 0.5f * (a.brightness[s] + b.brightness[s]));
    }
    level /= static_cast<float>(PRINT_SEGMENTS);
    bright /= static_cast<float>(PRINT_SEGMENTS);
    return level < 1.0f && bright < 0.05f;
}

}  // namespace zorta::factory
