// A minute of audio through one engine: randomiser patches and patches pushed to the ends of
// their ranges, loaded one after another while random notes, controllers and bends play. The
// limiter is on in every patch, so the output stays finite and within full scale, and the
// engine allocates nothing after construction.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "orvane-dsp/fp_guard.hpp"
#include "test-support/alloc_counter.hpp"
#include "zorta-engine/zorta_engine.hpp"
#include "zorta/params.hpp"
#include "zorta/random.hpp"
#include "tessaplate/random.hpp"

namespace {

using tessaplate_bridge::note::NoteEvent;

std::uint32_t index_of(std::string_view name) {
    for (std::uint32_t i = 0; i < zorta::PARAMS.size(); ++i)
        if (zorta::PARAMS[i].name == name)
            return i;
    ADD_FAILURE() << "no parameter " << name;
    return 0;
}

// Every value at one end of its range or anywhere between, played loud into the limiter.
std::vector<float> extreme_patch(std::mt19937& gen, std::uint32_t limiter, std::uint32_t volume) {
    std::vector<float> v(zorta::PARAMS.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto& p = zorta::PARAMS[i];
        const float u = std::uniform_real_distribution<float>(0.0f, 1.0f)(gen);
        switch (gen() % 3) {
        case 0:
            v[i] = p.min;
            break;
        case 1:
            v[i] = p.max;
            break;
        default:
            v[i] = p.clamp(p.min + u * (p.max - p.min));
            break;
        }
    }
    v[limiter] = 1.0f;
    v[volume] = zorta::PARAMS[volume].max;
    return v;
}

}  // namespace

TEST(EngineSoak, RandomAndExtremePatchesStayFiniteBoundedAndAllocateNothing) {
    constexpr float RATE = 48000.0f;
    constexpr std::size_t BLOCK = 256;
    constexpr int PATCHES = 24;
    constexpr std::size_t BLOCKS_PER_PATCH = static_cast<std::size_t>(2.5f * RATE) / BLOCK;
    const std::uint32_t limiter = index_of("Limiter"), volume = index_of("Master Vol");

    // Every patch is built before the watch starts: only the engine is being checked.
    std::mt19937 gen(20261221);
    const std::vector<float> defaults = zorta::random::default_values();
    std::vector<std::vector<float>> patches;
    for (int k = 0; k < PATCHES; ++k) {
        if (k % 2 == 0) {
            zorta::Rng rng = zorta::Seed{static_cast<std::uint32_t>(k) * 0x9E3779B1u & 0x1FFFFFFu}.rng();
            patches.push_back(zorta::random::random_sound(rng, defaults, defaults).values);
        } else {
            patches.push_back(extreme_patch(gen, limiter, volume));
        }
        ASSERT_EQ(patches.back()[limiter], 1.0f) << k;
    }

    std::optional<orvane_dsp::FpGuard> fp(std::in_place);  // the processor's register
    zorta_engine::ZortaEngine e(RATE);
    std::vector<float> l(BLOCK), r(BLOCK);
    std::span<float> ch[2] = {l, r};

    std::optional<test_support::CountAllocations> counted(std::in_place, test_support::Threads::All);
    for (std::uint32_t i = 0; i < patches[0].size(); ++i)
        e.set_param(i, patches[0][i]);
    e.reset();
    float peak = 0.0f;
    bool finite = true;
    std::size_t quiet_patches = 0;
    for (int k = 0; k < PATCHES; ++k) {
        if (k > 0) {
            e.begin_patch_change();
            for (std::uint32_t i = 0; i < patches[k].size(); ++i)
                e.set_param(i, patches[k][i]);
        }
        float patch_peak = 0.0f;
        for (std::size_t b = 0; b < BLOCKS_PER_PATCH; ++b) {
            const std::uint32_t roll = gen();
            const auto key = static_cast<std::uint8_t>(24 + roll % 84);
            if (roll % 3 == 0)
                e.note(NoteEvent::note_on(0, key, static_cast<float>(roll % 128) / 127.0f));
            if (roll % 4 == 1)
                e.note(NoteEvent::note_off(0, static_cast<std::uint8_t>(24 + (roll >> 8) % 84), 0.0f));
            if (roll % 5 == 2)
                e.note(NoteEvent::raw_midi(0xB0, 1, static_cast<std::uint8_t>((roll >> 12) % 128)));
            if (roll % 7 == 3)
                e.note(NoteEvent::raw_midi(0xB0, 64, (roll >> 16) % 2 ? 127 : 0));  // sustain
            if (roll % 6 == 4)
                e.note(NoteEvent::raw_midi(0xD0, static_cast<std::uint8_t>((roll >> 9) % 128), 0));
            if (roll % 2 == 1)
                e.note(NoteEvent::pitch_bend(0, 8192, static_cast<float>((roll >> 4) % 201) / 100.0f - 1.0f));
            e.process(ch);
            e.values([](std::uint32_t, float) {});
            for (std::size_t i = 0; i < BLOCK; ++i) {
                finite = finite && std::isfinite(l[i]) && std::isfinite(r[i]);
                patch_peak = std::max({patch_peak, std::fabs(l[i]), std::fabs(r[i])});
            }
        }
        peak = std::max(peak, patch_peak);
        quiet_patches += patch_peak < 1e-4f;
    }
    const std::size_t allocations = counted->count();
    counted.reset();
    fp.reset();

    EXPECT_TRUE(finite);
    EXPECT_LE(peak, 1.0f);
    EXPECT_EQ(allocations, 0u);
    // Extreme patches may be silent (an operator level of 0 everywhere), but the soak as a
    // whole must have made sound, or it proved nothing.
    EXPECT_LT(quiet_patches, static_cast<std::size_t>(PATCHES / 2));
}
