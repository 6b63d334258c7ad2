/*
 * Pins down how a seed turns into text and into a generator, and how the generator's draws follow
 * from its raw 64-bit outputs. Expected values are either fixed constants or recomputed from a
 * copy of the generator taken before the draw. That works because a copied Rng forks the stream:
 * stepping the copy leaves the original where it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tessaplate/random.hpp"

using tessaplate::random::Rng;
using tessaplate::random::Seed;
using tessaplate::random::Weighted;

namespace {

// The draws made between two states of one generator, found by stepping the earlier one.
int draws_between(Rng before, Rng after) {
    // Both generators arrive by value, so stepping here does not disturb the caller's. Equal
    // states give 0, and -1 means no match within 1000 steps.
    for (int n = 0; n <= 1000; ++n) {
        if (before.state() == after.state())
            return n;
        before.next();
    }
    return -1;
}

}  // namespace

TEST(Seed, Text) {
    struct Case {
        std::uint32_t seed;
        const char* text;
    };
    // Five bits per character, highest first, from the low 25 bits: 12345 splits into 0, 0, 12, 1,
    // 25, which reads 00C1S.
    const Case cases[]{
        {0, "00000"},
        {1, "00001"},
        {12345, "00C1S"},
        {0xABCDEF, "AQKFF"},
        {(1u << 25) - 1, "ZZZZZ"},
        {1u << 25, "00000"},
        {0xFFFFFFFFu, "ZZZZZ"},  // high bits never show
        {(1u << 25) | 12345, "00C1S"},
        {838141, "0SJFX"},  // the first seed a fresh preset session draws
    };
    for (const Case& c : cases)
        EXPECT_EQ(Seed{c.seed}.fmt(), c.text) << c.seed;
}

TEST(Seed, TextUsesOnlyCrockfordAlphabet) {
    // The odd stride runs the last character through all 32 values while keeping the loop to about
    // 4,200 seeds.
    for (std::uint32_t s = 0; s < (1u << 25); s += 7919) {
        for (char c : Seed{s}.fmt()) {
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << s;
            EXPECT_TRUE(c != 'I' && c != 'L' && c != 'O' && c != 'U') << s;
        }
    }
}

TEST(Seed, GeneratorStartsAtTheSplitMixStep) {
    Rng zero = Seed{0}.rng();
    EXPECT_EQ(zero.state(), 0xE220A8397B1DCDAFull);  // not 0: 0 would be a fixed point
    EXPECT_EQ(zero.next(), 0x7BBCB40D550682D0ull);
    EXPECT_EQ(zero.next(), 0xDE7FE413D00CC9FDull);
    EXPECT_EQ(zero.next(), 0xB3C638353C668C91ull);

    Rng one = Seed{1}.rng();
    EXPECT_EQ(one.state(), 0x910A2DEC89025CC1ull);
    EXPECT_EQ(one.next(), 0x4B46A55DF3611B9Bull);

    // The first output's top 24 bits, 0x7BBCB4 = 8109236, divided by 2^24.
    EXPECT_FLOAT_EQ(Seed{0}.rng().unit(), 0.48334813f);
}

TEST(Rng, DrawForms) {
    // Every draw consumes exactly one raw output and derives from it as stated.
    Rng a = Seed{77}.rng();
    for (int i = 0; i < 1000; ++i) {
        Rng raw = a;
        const std::uint64_t out = raw.next();
        Rng u = a, b = a, c = a;
        const float unit = u.unit();
        // 24 bits fit a float's significand exactly, so the comparison can be exact and the
        // largest result stays below 1.
        EXPECT_EQ(unit, static_cast<float>(out >> 40) * 0x1p-24f);
        EXPECT_GE(unit, 0.0f);
        EXPECT_LT(unit, 1.0f);
        EXPECT_EQ(b.below(7), out % 7);  // the whole output, not its top bits
        EXPECT_EQ(c.chance(0.5f), unit < 0.5f);
        EXPECT_EQ(u.state(), raw.state());
        EXPECT_EQ(b.state(), raw.state());
        EXPECT_EQ(c.state(), raw.state());
        a = raw;
    }
    Rng one = Seed{5}.rng();
    EXPECT_EQ(one.below(1), 0u);
}

TEST(Rng, Pick) {
    struct Case {
        const char* what;
        std::vector<Weighted<char>> list;
        char expect_always;  // 0: checked below
    };
    const Case cases[]{
        {"only b has weight", {{'a', 0}, {'b', 1}, {'c', 0}}, 'b'},
        {"all weights zero gives the last item", {{'a', 0}, {'b', 0}, {'c', 0}}, 'c'},
        {"single item", {{'x', 3}}, 'x'},
        {"zero-weight tail never chosen", {{'a', 1}, {'b', 2}, {'c', 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rng rng = Seed{3}.rng();
        for (int i = 0; i < 500; ++i) {
            const Rng before = rng;
            const char got = rng.pick(std::span<const Weighted<char>>(c.list));
            // One draw is spent even when the weights leave no choice, as with a single item or
            // all zeros.
            EXPECT_EQ(draws_between(before, rng), 1);
            if (c.expect_always != 0)
                EXPECT_EQ(got, c.expect_always);
            else
                EXPECT_NE(got, 'c');
        }
    }
    // Two equal weights: a exactly when U < 0.5.
    Rng rng = Seed{0}.rng();
    for (int i = 0; i < 500; ++i) {
        Rng peek = rng;
        const float u = peek.unit();
        EXPECT_EQ(rng.pick<char>({{'a', 1}, {'b', 1}}), u < 0.5f ? 'a' : 'b');
    }
}

TEST(Rng, RangeIsUTimesBPlusA) {
    Rng a = Seed{9}.rng(), b = a;
    for (int i = 0; i < 100; ++i) {
        const float u = a.unit();
        // The second argument is a width, not an upper limit: the result runs from 30 towards 220,
        // and u = 0.5 gives 125.
        EXPECT_EQ(b.range(30.0f, 190.0f), u * 190.0f + 30.0f);
    }
}
