#pragma once
// The random sound builder: one seeded generator in, one playable patch with a name and a
// comment out. The same generator state and value lists always give the same patch.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zorta/recipe.hpp"
#include "tessaplate/random.hpp"
#include "zorta/sound.hpp"

namespace zorta::random {

inline constexpr std::array<std::string_view, FLAVOUR_COUNT> FLAVOUR_WORDS{
    "Bass", "Keys", "Bell", "Mallet", "Organ", "Brass", "Pluck", "Lead", "Pad", "Ensemble", "Texture", "FX"};

// Movement features added after the recipe, by code.
enum class SoundFeature : std::uint8_t {
    EnvelopedFilter = 0,
    SweptFilter,
    TunedPeak,
    PhaseDrift,
    OctaveSteps,
    Gate,
};
inline constexpr std::size_t FEATURE_COUNT = 6;
inline constexpr std::array<std::string_view, FEATURE_COUNT> FEATURE_PHRASES{
    "an enveloped filter", "a swept filter", "a tuned peak", "phase drift", "octave steps", "a gate"};

// Its values hold one value per `PARAMS` record.
using tessaplate::random::RandomPreset;

struct Built {
    std::vector<float> values;
    std::vector<SoundFeature> features;  // in the order chosen
};

// The flavour a seed will build, without building it: its generator's first draw mod 12.
std::uint64_t flavour_of(Seed seed);

// Both lists hold one value per `PARAMS` record: the current patch and the records' defaults.
// Tuning, volume and quality are taken from `current`; everything else starts from `defaults`.
RandomPreset random_sound(Rng& rng, std::span<const float> current, std::span<const float> defaults);
// The same on a bare generator word, advanced in place: the form the preset session's hook takes.
RandomPreset random_sound(std::uint64_t& state, std::span<const float> current,
                          std::span<const float> defaults);

Built build(Flavour flavour, Rng& rng, std::span<const float> current, std::span<const float> defaults);

// "Random Pad with a swept filter and phase drift".
std::string comment(Flavour flavour, std::span<const SoundFeature> features);

// The last pass: limiter on, an audible loudest carrier, feedback, cutoff, resonance and low-cut
// caps, make-up gain for resonance, and matrix rows the engine cannot honour switched off.
void safe(std::vector<float>& values, bool is_fx);

// Turns the filter on as a resonant filter of `mode`.
void resonant(Sound& s, std::uint8_t mode, float reso_lo, float reso_hi);

// The records' defaults, one per `PARAMS` record.
std::vector<float> default_values();

}  // namespace zorta::random
