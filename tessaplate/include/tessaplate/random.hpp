#pragma once
// Seeds, the seeded generator behind every random patch, and what a randomiser gives back.
// The generator is xorshift64* over one 64-bit word that the caller owns. Each draw below
// consumes exactly one raw output, so a patch can be rebuilt from its seed only if every step
// keeps the number and order of its draws.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaplate::random {

// One entry of a weighted choice; weights are >= 0.
template <typename T>
struct Weighted {
    T item;
    float weight;
};

class Rng {
  public:
    // The state must not be 0 (0 is a fixed point); `Seed::rng` never makes it.
    explicit constexpr Rng(std::uint64_t state) noexcept : state_(state) {}

    constexpr std::uint64_t state() const noexcept { return state_; }

    // Raw draw: one xorshift64* step.
    constexpr std::uint64_t next() noexcept {
        std::uint64_t x = state_;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        state_ = x;
        return x * 0x2545F4914F6CDD1Dull;
    }

    // Uniform in [0, 1) in steps of 2^-24; never 1.
    constexpr float unit() noexcept { return static_cast<float>(next() >> 40) * 0x1p-24f; }

    // The full 64-bit output modulo n (n >= 1).
    constexpr std::uint64_t below(std::uint64_t n) noexcept { return next() % n; }

    constexpr bool chance(float p) noexcept { return unit() < p; }

    // a + bU, computed as U x b, then + a.
    constexpr float range(float a, float b) noexcept { return unit() * b + a; }

    // Weighted choice from a non-empty list. Always one draw, also when every weight is 0.
    template <typename T>
    constexpr T pick(std::span<const Weighted<T>> list) noexcept {
        float total = 0.0f;
        for (const Weighted<T>& w : list)
            total += w.weight;
        float r = unit() * total;
        for (const Weighted<T>& w : list) {
            if (r < w.weight)
                return w.item;
            r -= w.weight;
        }
        // Only float rounding or an all-zero list gets here.
        for (std::size_t i = list.size(); i-- > 0;)
            if (list[i].weight > 0.0f)
                return list[i].item;
        return list.back().item;
    }

    template <typename T>
    constexpr T pick(std::initializer_list<Weighted<T>> list) noexcept {
        return pick(std::span<const Weighted<T>>(list.begin(), list.size()));
    }

  private:
    std::uint64_t state_;
};

// Crockford's base 32: no I, L, O or U, so a seed read aloud or typed is hard to get wrong.
inline constexpr std::array<char, 32> SEED_ALPHABET{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                                    'B', 'C', 'D', 'E', 'F', 'G', 'H', 'J', 'K', 'M', 'N',
                                                    'P', 'Q', 'R', 'S', 'T', 'V', 'W', 'X', 'Y', 'Z'};

// Seeds are made below 2^25; only the low 25 bits show in the text.
inline constexpr std::uint32_t SEED_BITS = 25;
inline constexpr std::uint32_t SEED_MASK = (1u << SEED_BITS) - 1;

// The SplitMix64 finaliser that starts a generator from a word; never 0.
constexpr std::uint64_t splitmix(std::uint64_t word) noexcept {
    std::uint64_t z = word + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z == 0 ? 1 : z;
}

// A random patch's seed and its five-character text, e.g. "0SJFX".
struct Seed {
    std::uint32_t value = 0;

    // The generator of this seed: one SplitMix64 step over the widened seed.
    constexpr Rng rng() const noexcept { return Rng(splitmix(value)); }

    // Bits 24..0, most significant first.
    constexpr std::array<char, 5> chars() const noexcept {
        std::array<char, 5> out{};
        for (std::uint32_t k = 0; k < 5; ++k)
            out[k] = SEED_ALPHABET[(value >> (20 - 5 * k)) & 31u];
        return out;
    }

    std::string fmt() const { return {chars().data(), 5}; }

    friend constexpr bool operator==(Seed, Seed) = default;
};

// What the instrument's randomiser makes of one generator.
struct RandomPreset {
    std::vector<float> values{};  // one plain value per parameter, in table order
    std::string name{};
    std::optional<std::string> flavour_word{};
    std::optional<std::string> comment{};
};

}  // namespace tessaplate::random
