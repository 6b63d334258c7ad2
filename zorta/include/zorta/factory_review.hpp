#pragma once
// Listening to a patch without ears: a short phrase played through the engine, and the
// measurements the factory presets are chosen by (not silent, not clipping, no DC, not a
// near-copy of another). Used by the factory tool and by the tests; never by the plug-in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zorta::factory {

inline constexpr float REVIEW_RATE = 48000.0f;

struct Phrase {
    // Seconds each part lasts: a low note, a three-note chord, then a release tail.
    float low_note = 0.7f;
    float chord = 0.7f;
    float tail = 0.6f;
};

// The phrase a unit test can afford: a fraction of a second.
inline constexpr Phrase SHORT_PHRASE{0.12f, 0.12f, 0.08f};

struct Rendered {
    std::vector<float> left, right;
};

// Seeds a fresh engine with the 335 values the way activation does, then plays the phrase.
Rendered render(std::span<const float> values, const Phrase& phrase = {});

inline constexpr std::size_t PRINT_SEGMENTS = 16;

struct Review {
    bool finite = true;
    float peak = 0.0f;           // largest |sample|
    float rms = 0.0f;            // over the whole phrase, both channels
    float dc = 0.0f;             // largest |mean| of a channel
    float clipped = 0.0f;        // fraction of samples at or above 0.99
    float low_peak = 0.0f;       // largest |sample| while the low note plays
    float chord_peak = 0.0f;     // and while the chord plays
    // Per segment of the phrase: level in dB (floored at -120) and brightness (RMS of the first
    // difference over RMS), the fingerprint near-copies are found by.
    std::array<float, PRINT_SEGMENTS> level_db{};
    std::array<float, PRINT_SEGMENTS> brightness{};
};

Review review(const Rendered& audio, const Phrase& phrase = {});

enum class Verdict : std::uint8_t { Keep, NotFinite, Silent, Clipping, Dc };

// Silent: the low note or the chord peaks below -60 dBFS. Clipping: more than 1% of samples at full scale. DC: a channel
// mean above 0.05.
Verdict judge(const Review& r);

// Two fingerprints closer than this sound like one preset twice.
bool near_copy(const Review& a, const Review& b);

}  // namespace zorta::factory
