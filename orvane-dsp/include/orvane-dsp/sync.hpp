#pragma once
// Tempo-sync note divisions shared by the LFOs, the delay and the editor's value texts.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane_dsp {

struct Subdivision {
    std::string_view label;
    float quarters;  // length in quarter notes
};

constexpr std::size_t SUBDIVISION_COUNT = 18;

// Plain, dotted (x1.5) and triplet (x2/3) divisions from a whole note down to 1/32.
inline constexpr std::array<Subdivision, SUBDIVISION_COUNT> SUBDIVISIONS = {{
    {"1/1", 4.0f},
    {"1/1.", 6.0f},
    {"1/1T", 8.0f / 3.0f},
    {"1/2", 2.0f},
    {"1/2.", 3.0f},
    {"1/2T", 4.0f / 3.0f},
    {"1/4", 1.0f},
    {"1/4.", 1.5f},
    {"1/4T", 2.0f / 3.0f},
    {"1/8", 0.5f},
    {"1/8.", 0.75f},
    {"1/8T", 1.0f / 3.0f},
    {"1/16", 0.25f},
    {"1/16.", 0.375f},
    {"1/16T", 1.0f / 6.0f},
    {"1/32", 0.125f},
    {"1/32.", 0.1875f},
    {"1/32T", 1.0f / 12.0f},
}};

// Division index of a knob position: round(n * 17), halves away from zero, with the
// position clamped to 0..1 first (NaN reads as 0).
inline uint64_t sync_index_from_normalised(float n) noexcept {
    if (!(n > 0.0f))
        n = 0.0f;
    if (n > 1.0f)
        n = 1.0f;
    return static_cast<uint64_t>(std::round(n * 17.0f));
}

// Quarter-note length of a division index; indices past the table read as the last.
inline float subdivision_quarters(uint64_t index) noexcept {
    return SUBDIVISIONS[index < SUBDIVISION_COUNT ? index : SUBDIVISION_COUNT - 1].quarters;
}

// One LFO cycle per division: frequency in Hz at `tempo` beats per minute.
inline float division_hz(uint64_t index, float tempo) noexcept {
    return tempo / 60.0f / subdivision_quarters(index);
}

// Delay time of a division in seconds at `tempo` beats per minute.
inline float division_seconds(uint64_t index, float tempo) noexcept {
    return subdivision_quarters(index) / (tempo / 60.0f);
}

}  // namespace orvane_dsp
