#pragma once
// The engine's random step: a 64-bit xorshift state with a multiplied 24-bit draw.
// Used by the LFO sample and hold, the per-note lane randoms and the random stack
// distribution. Deterministic by design: the same seed gives the same sound.

#include <cstdint>

namespace zorta_engine {

constexpr uint64_t RNG_DRAW_MULTIPLIER = 0x2545F4914F6CDD1Dull;
constexpr double RNG_UNIT = 1.0 / 16777216.0;  // 2^-24

// One xorshift step (13, 7, 17).
constexpr uint64_t rng_step(uint64_t x) noexcept {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// The 24-bit draw of a state (after it has been stepped).
constexpr uint32_t rng_draw(uint64_t x) noexcept {
    return static_cast<uint32_t>((x * RNG_DRAW_MULTIPLIER) >> 40);
}

struct Rng {
    uint64_t state = 0xDEADBEEFDEADBEEFull;

    // Steps the state, then returns its 24-bit draw.
    constexpr uint32_t next_u24() noexcept {
        state = rng_step(state);
        return rng_draw(state);
    }
    // A value in [0, 1) with 24 bits.
    constexpr float next_unit() noexcept { return static_cast<float>(next_u24() * RNG_UNIT); }
    // A value in [-1, 1): the sample-and-hold form.
    constexpr float next_bipolar() noexcept { return static_cast<float>(next_u24() * RNG_UNIT * 2.0 - 1.0); }
};

}  // namespace zorta_engine
