#pragma once
// The seeded generator behind every random patch: xorshift64* over one 64-bit word that the
// caller owns. Each draw below consumes exactly one raw output, so a patch can be rebuilt from
// its seed only if every step keeps the number and order of its draws.

#include <cstdint>
#include <initializer_list>
#include <span>

namespace zorta {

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
        for (const Weighted<T>& w : list) total += w.weight;
        float r = unit() * total;
        for (const Weighted<T>& w : list) {
            if (r < w.weight) return w.item;
            r -= w.weight;
        }
        // Only float rounding or an all-zero list gets here.
        for (std::size_t i = list.size(); i-- > 0;)
            if (list[i].weight > 0.0f) return list[i].item;
        return list.back().item;
    }

    template <typename T>
    constexpr T pick(std::initializer_list<Weighted<T>> list) noexcept {
        return pick(std::span<const Weighted<T>>(list.begin(), list.size()));
    }

private:
    std::uint64_t state_;
};

}  // namespace zorta
