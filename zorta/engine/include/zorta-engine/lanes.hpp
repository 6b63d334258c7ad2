#pragma once
// The unit of per-sample work in a voice: one value per unison lane, for each of
// the six operators. Kept as plain aligned arrays so the vector ticks can load a
// lane vector with one aligned load (32 bytes = eight floats).

#include <cstddef>
#include <cstdint>

namespace zorta_engine {

constexpr std::size_t OPS = 6;    // operators per stack
constexpr std::size_t LANES = 8;  // unison lanes per operator, the widest tick

// Six lane vectors, operator 1 first, lane 0 first within each.
struct alignas(32) OpLanes {
    float op[OPS][LANES] = {};
};

// The same shape for 32-bit phase words (2^32 per cycle).
struct alignas(32) OpLanesU32 {
    uint32_t op[OPS][LANES] = {};
};

// One oversampled stereo sample of a voice.
struct StereoSample {
    float left = 0.0f;
    float right = 0.0f;
};

}  // namespace zorta_engine
