#include "zorta-engine/envelope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

using namespace zorta_engine;

namespace {

EgState cooked(std::array<uint8_t, 4> rates, std::array<uint8_t, 4> levels, bool linear = false,
               float a = 1.0f) {
    EgState e;
    e.cook(rates, levels, linear, a, 1.0f);
    return e;
}

}  // namespace

TEST(Envelope, LevelTargets) {
    struct Case {
        uint8_t level;
        float log;
    };
    for (Case c : {Case{99, 0.0f}, {50, -6.125f}, {19, -10.125f}, {1, -15.0f}, {0, -15.0f}, {120, 0.0f}}) {
        const EgState e = cooked({0, 0, 0, 0}, {c.level, c.level, c.level, c.level}, false, 0.5f);
        EXPECT_EQ(e.level_log[0], c.log) << int(c.level);
        EXPECT_FLOAT_EQ(e.level_gain[0], c.level == 0 ? 0.0f : std::exp2(c.log) * 0.5f) << int(c.level);
    }
    const EgState lin = cooked({0, 0, 0, 0}, {99, 50, 0, 0}, true, 0.5f);
    EXPECT_FLOAT_EQ(lin.level_gain[0], 0.5f);
    EXPECT_FLOAT_EQ(lin.level_gain[1], (50.0f / 99.0f) * (50.0f / 99.0f) * 0.5f);
    EXPECT_EQ(lin.level_gain[2], 0.0f);
}

TEST(Envelope, Rates) {
    EgState e;
    e.cook({99, 0, 0, 0}, {99, 99, 99, 0}, false, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(e.log_rate[0], std::exp2(15.75f) * 0.2819f * 1.75f / 6.0206f * 2.0f);
    EXPECT_FLOAT_EQ(e.log_rate[1], 0.2819f / 6.0206f * 2.0f);
    EXPECT_FLOAT_EQ(e.lin_rate[0], std::exp2(0.131f * 99) * 0.02f * 2.0f);
    EXPECT_FLOAT_EQ(e.lin_rate[1], 0.05f * 2.0f);
    EXPECT_EQ(e.log_amp, 0.0f);
}

// The cooked figures of every setting, to the bit, against their formulas worked out at
// run time (as a note's figures were before the settings' part came from a table).
TEST(Envelope, CookedFiguresOfEverySettingKeepTheirBits) {
    volatile float scales[] = {1.0f, 0.37f, 1.9f};  // amplitude and rate scaling, opaque to the compiler
    for (uint32_t setting = 0; setting <= 120; ++setting) {
        const uint8_t u = static_cast<uint8_t>(setting);
        for (bool linear : {false, true}) {
            const float a = scales[setting % 3], r = scales[(setting + 1) % 3];
            EgState e;
            e.cook({u, u, u, u}, {u, u, u, u}, linear, a, r);
            const uint32_t c = setting > 99 ? 99 : setting;
            const float y = static_cast<float>(effective_level(c));
            const float lg = std::max((y - 127.0f) / 8.0f, -15.0f);
            const float t = static_cast<float>(c) / 99.0f;
            const float gain = c == 0 ? 0.0f : (linear ? t * t * a : std::exp2(lg) * a);
            const uint32_t q = (41 * c) >> 6;
            const float log_rate = std::exp2(static_cast<float>(q) / 4.0f) * 0.2819f *
                                   (1.0f + static_cast<float>(q % 4) / 4.0f) / 6.0206f * r;
            EXPECT_EQ(e.level_log[1], c == 0 ? -15.0f : lg) << setting;
            EXPECT_EQ(std::bit_cast<uint32_t>(e.level_gain[1]), std::bit_cast<uint32_t>(gain)) << setting;
            EXPECT_EQ(std::bit_cast<uint32_t>(e.lin_rate[0]),
                      std::bit_cast<uint32_t>(std::exp2(0.131f * static_cast<float>(c)) * 0.02f * r))
                << setting;
            EXPECT_EQ(std::bit_cast<uint32_t>(e.lin_rate[1]),
                      std::bit_cast<uint32_t>(std::exp2(0.125f * static_cast<float>(c)) * 0.05f * r))
                << setting;
            EXPECT_EQ(std::bit_cast<uint32_t>(e.log_rate[2]), std::bit_cast<uint32_t>(log_rate)) << setting;
        }
    }
}

TEST(Envelope, ExponentialAttackAboveItsTargetEndsAtOnceAndSnaps) {
    // Start louder than L1: the attack ends at once at L1, and the decay then
    // starts from L1 rather than from the old level above it.
    EgState e = cooked({50, 10, 10, 10}, {60, 99, 99, 0});
    e.gain = 0.9f;
    e.restart_attack();
    ASSERT_GT(e.log_level, e.level_log[0]);
    e.tick(0.001f);
    EXPECT_EQ(e.segment, EgState::DECAY1);
    EXPECT_EQ(e.gain, e.level_gain[0]);
    EXPECT_EQ(e.log_level, e.level_log[0]);
    const float g = e.tick(0.001f);
    EXPECT_GE(g, e.level_gain[0]);  // rising toward L2 = 99 from L1, never jumping up first
    EXPECT_LT(g, e.level_gain[0] * 1.01f);
}

TEST(Envelope, QuietOperatorDoesNotOvershootItsFullScale) {
    const float a = std::exp2(-9.5f);
    EgState e = cooked({99, 99, 99, 99}, {99, 99, 99, 0}, false, a);
    e.restart_attack();  // from silence: the attack floor is above this quiet operator's full scale
    float peak = 0.0f;
    for (int i = 0; i < 100; ++i)
        peak = std::fmax(peak, e.tick(0.00067f));
    EXPECT_LE(peak, a);
}

TEST(Envelope, SilentOperatorStaysFinite) {
    // Output level 0 on the exponential curve: amp 0. log2(0) would make the attack
    // start at +inf and the next decay tick compute 2^inf x 0 = NaN.
    for (bool linear : {false, true}) {
        EgState e = cooked({50, 50, 50, 50}, {99, 80, 70, 0}, linear, 0.0f);
        e.restart_attack();
        EXPECT_TRUE(std::isfinite(e.log_level));
        for (int i = 0; i < 50; ++i) {
            const float g = e.tick(0.001f);
            ASSERT_TRUE(std::isfinite(g)) << i;
            ASSERT_EQ(g, 0.0f);
        }
        e.release();
        for (int i = 0; i < 50; ++i)
            ASSERT_EQ(e.tick(0.001f), 0.0f);
    }
}

TEST(Envelope, AttackFloorFromSilence) {
    EgState e = cooked({10, 10, 10, 10}, {99, 99, 99, 0}, false, 0.25f);
    e.restart_attack();
    EXPECT_FLOAT_EQ(e.log_level, -7.297f - std::log2(0.25f));
    EXPECT_EQ(e.gain, 0.0f);  // the gain itself is untouched until the first tick
    EXPECT_EQ(e.segment, EgState::ATTACK);
}

TEST(Envelope, DeclickIsLinearAndEndsWithinFiveMilliseconds) {
    for (bool linear : {false, true}) {
        EgState e = cooked({99, 99, 99, 0}, {99, 99, 99, 0}, linear);
        e.gain = 0.4f;
        e.segment = EgState::SUSTAIN;
        e.start_declick();
        const float g1 = e.tick(0.001f);
        EXPECT_NEAR(g1, 0.32f, 1e-6f);  // 1/5 of the way, linearly, whatever the curve
        float t = 0.001f;
        while (e.segment != EgState::IDLE && t < 0.0051f) {
            e.tick(0.0005f);
            t += 0.0005f;
        }
        EXPECT_EQ(e.segment, EgState::IDLE);
        EXPECT_EQ(e.gain, 0.0f);
        EXPECT_EQ(e.tick(0.001f), 0.0f);
    }
    EgState silent;
    silent.segment = EgState::SUSTAIN;
    silent.start_declick();
    EXPECT_EQ(silent.segment, EgState::IDLE);

    // A lane stolen right after its note on, before it ever ticked, stays silent
    // even when its release level is loud.
    for (bool linear : {false, true}) {
        EgState fresh = cooked({99, 99, 99, 99}, {99, 99, 99, 99}, linear);
        fresh.restart_attack();
        fresh.start_declick();
        EXPECT_EQ(fresh.segment, EgState::IDLE);
        EXPECT_EQ(fresh.tick(0.001f), 0.0f);
    }
}

TEST(Envelope, SegmentsAdvanceAndReleaseEndsIdle) {
    EgState e = cooked({99, 99, 99, 99}, {99, 90, 80, 0});
    e.restart_attack();
    for (int i = 0; i < 200 && e.segment != EgState::SUSTAIN; ++i)
        e.tick(0.001f);
    EXPECT_EQ(e.segment, EgState::SUSTAIN);
    EXPECT_EQ(e.gain, e.level_gain[2]);
    e.tick(1.0f);
    EXPECT_EQ(e.gain, e.level_gain[2]);  // sustain holds
    e.release();
    for (int i = 0; i < 2000 && e.segment != EgState::IDLE; ++i)
        e.tick(0.001f);
    EXPECT_EQ(e.segment, EgState::IDLE);
    EXPECT_EQ(e.gain, 0.0f);

    EgState idle = cooked({1, 1, 1, 1}, {99, 99, 99, 0});
    idle.release();
    EXPECT_EQ(idle.segment, EgState::IDLE);  // note off leaves an idle lane idle
}

// Envelope rows ticked with their exponential gains deferred to one run (flushed when full,
// then at the end) hold the bits of the same envelopes ticked one by one, through every
// segment and curve: attacks, falling and rising decays, a release from above full scale (a
// legato retarget to a quieter operator: log levels past the vector range), declicks,
// silence and the floor.
TEST(Envelope, DeferredGainsAreTheLaneByLaneBits) {
    struct Setup {
        std::array<uint8_t, 4> rates, levels;
        bool linear;
        float amp;
        int release_at;  // tick of the note off (-1: none)
        float retarget;  // amp cooked in just before the release (0: none)
        bool declick;    // the release is a declick instead
    };
    const Setup setups[] = {
        {{99, 40, 25, 30}, {99, 70, 40, 0}, false, 1.0f, 120, 0.0f, false},
        {{60, 99, 10, 50}, {80, 99, 20, 0}, false, 0.3f, -1, 0.0f, false},
        {{99, 30, 20, 60}, {99, 60, 50, 0}, false, 1.0f, 40, 1e-4f, false},
        {{99, 50, 50, 50}, {99, 90, 85, 0}, true, 0.7f, 60, 0.0f, false},
        {{99, 35, 35, 35}, {99, 75, 60, 0}, false, 0.9f, 50, 0.0f, true},
        {{50, 50, 50, 50}, {99, 80, 70, 0}, false, 0.0f, 30, 0.0f, false},
        {{99, 99, 99, 10}, {99, 1, 0, 0}, false, std::exp2(-9.5f), 10, 0.0f, false},
        {{50, 20, 15, 40}, {70, 99, 80, 0}, false, 1.0f, 300, 0.0f, false},  // the first decay rises
        {{99, 70, 20, 40}, {99, 60, 85, 0}, false, 1.0f, 400, 0.0f, false},  // the second rises
    };
    constexpr std::size_t SETUPS = sizeof setups / sizeof setups[0];
    // Four operators at a time and, where the processor has AVX2, eight: the same bits.
    for (const bool wide : {false, true}) {
        if (wide && !EgRow::wide_ticks())
            continue;
        // More rows than a run holds, each operator of a row one setup at its own start, ticked
        // in groups of up to eight rows as a stack's lanes are.
        constexpr std::size_t ROWS = 54;
        static_assert(ROWS > 2 * EgGainRun::ROWS);
        std::array<std::array<EgState, OPS>, ROWS> one_by_one;
        std::array<EgRow, ROWS> deferred{};
        for (std::size_t r = 0; r < ROWS; ++r) {
            for (std::size_t i = 0; i < OPS; ++i) {
                const Setup& s = setups[(r * OPS + i) % SETUPS];
                EgState& e = one_by_one[r][i];
                e = cooked(s.rates, s.levels, s.linear, s.amp);
                e.restart_attack();
                for (std::size_t k = 0; k < (r * OPS + i) % 5; ++k)
                    e.tick(0.003f);  // staggered, so that operators of a row differ in segment
                deferred[r].put(i, e);
            }
        }
        constexpr std::size_t GROUPS = (ROWS + LANES - 1) / LANES;
        OpLanes gains[GROUPS];
        const float t = 64.0f / 48000.0f;
        float highest_release = -100.0f;  // log2 units
        for (int tick = 0; tick < 600; ++tick) {
            for (std::size_t r = 0; r < ROWS; ++r) {
                for (std::size_t i = 0; i < OPS; ++i) {
                    const Setup& s = setups[(r * OPS + i) % SETUPS];
                    if (tick != s.release_at)
                        continue;
                    EgState& e = one_by_one[r][i];
                    if (s.retarget > 0.0f) {
                        e.cook(s.rates, s.levels, s.linear, s.retarget, 1.0f);
                        deferred[r].cook(i, s.rates, s.levels, s.linear, s.retarget, 1.0f);
                    }
                    if (s.declick) {
                        e.start_declick();
                        deferred[r].start_declick(i);
                    } else {
                        e.release();
                        deferred[r].release(i);
                    }
                }
            }
            EgGainRun later;
            bool sustained = true;
            // Several calls into one run, as the engine ticks stack after stack.
            for (std::size_t g = 0; g < GROUPS; ++g) {
                const std::size_t n = std::min(LANES, ROWS - g * LANES);
                sustained =
                    EgRow::tick_rows(&deferred[g * LANES], n, t, gains[g].op, later, wide) && sustained;
            }
            later.flush();
            bool want_sustained = true;
            for (std::size_t r = 0; r < ROWS; ++r) {
                for (std::size_t i = 0; i < OPS; ++i) {
                    EgState& e = one_by_one[r][i];
                    const float want = e.tick(t);
                    if (e.segment == EgState::RELEASE && !e.declick)
                        highest_release = std::max(highest_release, e.log_level);
                    want_sustained = want_sustained && e.segment == EgState::SUSTAIN;
                    const EgRow& d = deferred[r];
                    ASSERT_EQ(std::bit_cast<uint32_t>(gains[r / LANES].op[i][r % LANES]),
                              std::bit_cast<uint32_t>(want))
                        << "tick " << tick << " row " << r << " operator " << i << " wide " << wide;
                    ASSERT_EQ(std::bit_cast<uint32_t>(d.gain[i]), std::bit_cast<uint32_t>(want));
                    ASSERT_EQ(std::bit_cast<uint32_t>(d.log_level[i]), std::bit_cast<uint32_t>(e.log_level));
                    ASSERT_EQ(d.segment[i], e.segment);
                }
            }
            ASSERT_EQ(sustained, want_sustained) << tick;
        }
        EXPECT_GT(highest_release, 8.0f) << wide;  // beyond the exponentials' vector range
    }
}

TEST(PitchEnvelope, LevelsRatesAndDepth) {
    PitchEgState p;
    p.setup({99, 99, 99, 99}, {0, 0, 0, 0}, 48.0f);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p.tick(0.01f), 0.0f);

    PitchEgState q;
    q.setup({99, 0, 0, 50}, {99, -99, 127, -128}, 12.0f);
    EXPECT_EQ(q.levels[0], 12.0f);
    EXPECT_EQ(q.levels[1], -12.0f);
    EXPECT_EQ(q.levels[2], 12.0f);  // clamped to 99
    EXPECT_EQ(q.levels[3], -12.0f);
    EXPECT_FLOAT_EQ(q.rates[0], 255 * 0.5633803f);
    EXPECT_FLOAT_EQ(q.rates[1], 1 * 0.5633803f);
    q.tick(0.01f);
    EXPECT_FLOAT_EQ(q.value, 255 * 0.5633803f * 0.01f);
    q.tick(1.0f);
    EXPECT_EQ(q.value, 12.0f);
    EXPECT_EQ(q.segment, 2);
    q.release();
    EXPECT_EQ(q.segment, PitchEgState::RELEASE);
    for (int i = 0; i < 1000 && q.segment != PitchEgState::IDLE; ++i)
        q.tick(0.01f);
    EXPECT_EQ(q.value, -12.0f);
}

TEST(ModEnvelope, LinearShapeEdgeTimes) {
    struct Case {
        const char* what;
        float attack_ms, decay_ms, sustain, release_ms;
    };
    const Case cases[] = {
        {"instant attack", 0.0f, 100.0f, 0.5f, 100.0f},
        {"instant decay to full sustain", 10.0f, 0.0f, 1.0f, 100.0f},  // would be inf x 0
        {"instant release from zero sustain", 10.0f, 100.0f, 0.0f, 0.0f},
        {"zero sustain", 10.0f, 100.0f, 0.0f, 100.0f},
    };
    for (const Case& c : cases) {
        ModEnvState m;
        m.setup(0.0f, c.attack_ms, 0.0f, c.decay_ms, c.sustain, c.release_ms, false);
        EXPECT_FALSE(std::isnan(m.attack) || std::isnan(m.decay) || std::isnan(m.release)) << c.what;
        m.tick(0.001f);
        if (c.attack_ms == 0.0f) {
            EXPECT_EQ(m.value, 1.0f) << c.what;
        }
        for (int i = 0; i < 5; ++i)
            m.tick(0.001f);
        // Released mid-attack or mid-decay: it must come back to zero at its release
        // rate (from the sustain level down in the release time), never hang.
        m.release_note();
        const float expected_runs = std::isinf(m.release) ? 1.0f : m.value / m.release / 0.001f;
        int runs = 0;
        while (m.segment != ModEnvState::IDLE && runs < 1000) {
            ASSERT_TRUE(std::isfinite(m.tick(0.001f))) << c.what;
            ++runs;
        }
        EXPECT_EQ(m.segment, ModEnvState::IDLE) << c.what;
        EXPECT_LE(runs, static_cast<int>(expected_runs) + 2) << c.what;
        EXPECT_LE(runs, 200) << c.what;
        EXPECT_EQ(m.value, 0.0f) << c.what;
    }
}

TEST(ModEnvelope, DelayHoldAndExponentialShape) {
    ModEnvState m;
    m.setup(5.0f, 10.0f, 3.0f, 50.0f, 0.25f, 20.0f, true);
    EXPECT_EQ(m.segment, ModEnvState::DELAY);
    for (int i = 0; i < 5; ++i)
        m.tick(0.001f);
    EXPECT_EQ(m.segment, ModEnvState::ATTACK);
    EXPECT_EQ(m.value, 0.0f);
    for (int i = 0; i < 1000 && m.segment == ModEnvState::ATTACK; ++i)
        m.tick(0.001f);
    EXPECT_EQ(m.segment, ModEnvState::HOLD);
    for (int i = 0; i < 3; ++i)
        m.tick(0.001f);
    EXPECT_EQ(m.segment, ModEnvState::DECAY);
    for (int i = 0; i < 1000 && m.segment == ModEnvState::DECAY; ++i)
        m.tick(0.001f);
    EXPECT_EQ(m.segment, ModEnvState::SUSTAIN);
    EXPECT_NEAR(m.value, 0.25f, 1e-4f);

    ModEnvState bad;
    bad.setup(NAN, -5.0f, NAN, 10.0f, 2.0f, 10.0f, false);
    EXPECT_EQ(bad.segment, ModEnvState::ATTACK);  // NaN delay counts as none
    EXPECT_EQ(bad.sustain, 1.0f);
    bad.tick(0.001f);
    EXPECT_EQ(bad.value, 1.0f);
}
