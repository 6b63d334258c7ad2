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
    float peak = 0.0f;        // largest |sample|
    float rms = 0.0f;         // over the whole phrase, both channels
    float dc = 0.0f;          // largest |mean| of a channel
    float clipped = 0.0f;     // fraction of samples at or above 0.99
    float low_peak = 0.0f;    // largest |sample| while the low note plays
    float chord_peak = 0.0f;  // and while the chord plays
    // Per segment of the phrase: level in dB (floored at -120) and brightness (RMS of the first
    // difference over RMS), the fingerprint near-copies are found by.
    std::array<float, PRINT_SEGMENTS> level_db{};
    std::array<float, PRINT_SEGMENTS> brightness{};
};

Review review(const Rendered& audio, const Phrase& phrase = {});

enum class Verdict : std::uint8_t { Keep, NotFinite, Silent, Clipping, Dc };

// Silent: the low note or the chord peaks below -60 dBFS. Clipping: more than 1% of samples at full scale.
// DC: a channel mean above 0.05.
Verdict judge(const Review& r);

// Two fingerprints closer than this sound like one preset twice.
bool near_copy(const Review& a, const Review& b);

// Loudness of a rendering: the RMS of both channels over its 100 ms blocks that reach
// -70 dBFS (quieter blocks, the silence around the notes, do not count), in dBFS; -120
// when no block does.
float loudness_db(const Rendered& audio);

// What the factory presets are levelled to: this loudness for the default phrase, with
// its peaks below PEAK_LIMIT_DB.
inline constexpr float LOUDNESS_TARGET_DB = -18.0f;
inline constexpr float PEAK_LIMIT_DB = -1.0f;

// The keyboard as a player meets it: every key from FIRST_KEY to LAST_KEY alone, held
// KEY_HOLD seconds and released for KEY_RELEASE.
inline constexpr std::uint8_t FIRST_KEY = 24, LAST_KEY = 108;
inline constexpr float KEY_HOLD = 0.5f, KEY_RELEASE = 0.1f;

enum class KeyFault : std::uint8_t { None, NotFinite, Silent, Gap, Clipping, Dc };

struct KeyboardReview {
    KeyFault fault = KeyFault::None;
    std::uint8_t key = 0;  // the first key with the fault
    float loudest = 0.0f;  // largest |sample| over all keys
};

// Plays the keys one after another (a reset between them) and names the first fault: a key
// that makes no sound (below -80 dBFS), one that drops out while held (5 ms of near digital
// silence with sound after it), one that reaches the ceiling of the output (0.93), one whose
// mean is off zero by more than a tenth of its RMS (and more than -46 dBFS), or one that is
// not finite.
KeyboardReview review_keyboard(std::span<const float> values);

// The aliasing Standard quality adds to a run of high notes, in dB: the spectral power the
// Standard rendering has in excess of the same notes at High quality, whose oversampling
// removes the aliases, over the power of the High rendering (-120 when there is none).
// Spectra, not waveforms, are compared, so sounds whose phases wander (noise, random
// lanes) measure what they alias, not how they differ.
float aliasing_db(std::span<const float> values);

// Presets whose aliasing measures above this are given High quality.
inline constexpr float ALIASING_LIMIT_DB = -40.0f;

}  // namespace zorta::factory
