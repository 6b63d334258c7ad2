#pragma once
// A random patch's seed and its five-character text, e.g. "0SJFX".

#include <array>
#include <cstdint>
#include <string>

#include "zorta/rng.hpp"

namespace zorta {

// Crockford's base 32: no I, L, O or U, so a seed read aloud or typed is hard to get wrong.
inline constexpr std::array<char, 32> SEED_ALPHABET{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                                    'B', 'C', 'D', 'E', 'F', 'G', 'H', 'J', 'K', 'M', 'N',
                                                    'P', 'Q', 'R', 'S', 'T', 'V', 'W', 'X', 'Y', 'Z'};

// Seeds are made below 2^25; only the low 25 bits show in the text.
inline constexpr std::uint32_t SEED_BITS = 25;

struct Seed {
    std::uint32_t value = 0;

    // The generator of this seed: one SplitMix64 step over the widened seed, never 0.
    constexpr Rng rng() const noexcept {
        std::uint64_t z = static_cast<std::uint64_t>(value) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return Rng(z == 0 ? 1 : z);
    }

    // Bits 24..0, most significant first.
    constexpr std::array<char, 5> chars() const noexcept {
        std::array<char, 5> out{};
        for (std::uint32_t k = 0; k < 5; ++k) out[k] = SEED_ALPHABET[(value >> (20 - 5 * k)) & 31u];
        return out;
    }

    std::string fmt() const { return {chars().data(), 5}; }

    friend constexpr bool operator==(Seed, Seed) = default;
};

}  // namespace zorta
