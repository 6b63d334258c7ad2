#pragma once
// Pieces of operator cooking that are useful on their own: the velocity and
// level tables, lane masks and the full-scale amplitude of an operator.

#include <array>
#include <cstdint>

#include "zorta-engine/lanes.hpp"

namespace zorta_engine {

// All ones on the lanes below each count 0..LANES, zeros above: a row is a lane mask, read
// whole or four lanes at a time (each row starts 32 bytes on).
alignas(32) inline constexpr uint32_t LANES_BELOW[LANES + 1][LANES] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {~0u, 0, 0, 0, 0, 0, 0, 0},
    {~0u, ~0u, 0, 0, 0, 0, 0, 0},
    {~0u, ~0u, ~0u, 0, 0, 0, 0, 0},
    {~0u, ~0u, ~0u, ~0u, 0, 0, 0, 0},
    {~0u, ~0u, ~0u, ~0u, ~0u, 0, 0, 0},
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0, 0},
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0},
    {~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u},
};

// Indexed by velocity / 2 (velocity 127 uses entry 63).
inline constexpr std::array<uint8_t, 64> VELOCITY_CURVE = {
    0,   70,  86,  97,  106, 114, 121, 126, 132, 138, 142, 148, 152, 156, 160, 163,
    166, 170, 173, 174, 178, 181, 184, 186, 189, 190, 194, 196, 198, 200, 202, 205,
    206, 209, 211, 214, 216, 218, 220, 222, 224, 225, 227, 229, 230, 232, 233, 235,
    237, 238, 240, 241, 242, 243, 244, 246, 246, 248, 249, 250, 251, 252, 253, 254};

// Velocity term in 1/256 doublings: 0 at sensitivity 0, 224 at velocity 127 and
// sensitivity 7; low four bits cleared (negative values go down).
constexpr int32_t velocity_term(uint8_t velocity, uint8_t sensitivity) noexcept {
    const int32_t c = VELOCITY_CURVE[(velocity > 127 ? 127 : velocity) >> 1];
    const int32_t s = sensitivity > 7 ? 7 : sensitivity;
    return ((c - 239) * 2 * s + 14) & -16;
}

// Full-scale envelope amplitude of an operator: output level 0..99, keyboard
// scaling offset q (level steps), velocity term v, on the exponential or linear curve.
float op_amplitude(uint8_t level, int32_t q, int32_t v, bool linear) noexcept;

// Keyboard rate scaling factor: key 57 neutral, 2^0.5 per octave at KS rate 7.
float rate_scale(uint8_t key, uint8_t ks_rate) noexcept;

// num::trunc_u32 of each lane's value.
void trunc_u32_lanes(const double (&x)[LANES], uint32_t (&out)[LANES]) noexcept;

// The phase word of the fraction of each lane's ratio x t cycles:
// num::to_phase_inc((v - trunc(v)) x 2^32) of v = ratio x t[l], on the lanes of the
// width of a stack of `heard` lanes (4 up to 4 lanes, else 8); the others take 0.
void start_phase_words(double ratio, const float (&t)[LANES], std::size_t heard,
                       uint32_t (&out)[LANES]) noexcept;

}  // namespace zorta_engine
