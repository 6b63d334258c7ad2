// Random patches played through the engine: every one sounds, stays finite and within full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zorta/factory_review.hpp"
#include "zorta/random.hpp"
#include "tessaplate/random.hpp"

namespace factory = zorta::factory;

// The seeds are computed from the loop index, so each run plays the same 200 patches and a failure
// can be replayed from the seed in its trace.
TEST(RandomRender, EveryPatchSounds) {
    constexpr factory::Phrase PHRASE{0.08f, 0.08f, 0.04f};
    const std::vector<float> defaults = zorta::random::default_values();
    for (std::uint32_t i = 0; i < 200; ++i) {
        // The product wraps modulo 2^32 and the mask keeps its low 25 bits. As the multiplier is
        // odd, no two indices share a seed: 0 gives 0, 1 gives 0x3779B1.
        const zorta::Seed seed{(i * 0x9E3779B1u) & 0x1FFFFFFu};
        zorta::Rng rng = seed.rng();
        const auto p = zorta::random::random_sound(rng, defaults, defaults);
        SCOPED_TRACE(seed.fmt() + " " + *p.comment);
        const auto audio = factory::render(p.values, PHRASE);
        const factory::Review r = factory::review(audio, PHRASE);
        // A NaN would make the peak comparisons meaningless, so this ends the whole test, while a
        // bad peak lets later seeds run.
        ASSERT_TRUE(r.finite);
        EXPECT_LE(r.peak, 1.0f);
        EXPECT_GT(r.peak, 1e-4f);  // slow attacks are quiet this early, but not silent
    }
}

TEST(RandomRender, ReviewVerdicts) {
    const factory::Phrase phrase{0.01f, 0.01f, 0.01f};
    auto make = [&](float value) {
        factory::Rendered a{std::vector<float>(1440, value), std::vector<float>(1440, value)};
        return a;
    };
    EXPECT_EQ(factory::judge(factory::review(make(0.0f), phrase)), factory::Verdict::Silent);
    // A constant 1.0 is as much an offset as the 0.3 below, so clipping has to win over Dc.
    EXPECT_EQ(factory::judge(factory::review(make(1.0f), phrase)), factory::Verdict::Clipping);
    EXPECT_EQ(factory::judge(factory::review(make(0.3f), phrase)), factory::Verdict::Dc);
    EXPECT_EQ(factory::judge(factory::review(make(NAN), phrase)), factory::Verdict::NotFinite);
    factory::Rendered tone = make(0.0f);
    // The period is about 126 samples, so 1440 hold some 11.5 cycles: the 0.3 level that failed as
    // a constant now averages near zero.
    for (std::size_t i = 0; i < tone.left.size(); ++i)
        tone.left[i] = tone.right[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    const factory::Review r = factory::review(tone, phrase);
    EXPECT_EQ(factory::judge(r), factory::Verdict::Keep);
    EXPECT_TRUE(factory::near_copy(r, r));
    factory::Rendered quieter = tone;
    // Only the level changes, to a quarter in both channels, so near_copy must tell apart sounds
    // of the same shape.
    for (float& x : quieter.left)
        x *= 0.25f;
    for (float& x : quieter.right)
        x *= 0.25f;
    EXPECT_FALSE(factory::near_copy(r, factory::review(quieter, phrase)));
}
