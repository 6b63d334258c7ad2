/*
 * Checks how operator parameters, a key and a velocity become phase increments, amplitudes,
 * envelope rates and pan gains. cook_op fills base_inc per lane, apply_pitch_mult turns that into
 * inc and the alias gains, and pan_targets derives left and right gains from the algorithm, the
 * density and lane_gain. Many cases write Stack fields by hand and run one of these steps alone,
 * while the last one starts a real note. Comparisons are exact where the bits matter and carry a
 * tolerance where only the curve does.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "zorta-engine/cook.hpp"
#include "zorta-engine/num.hpp"
#include "zorta-engine/shared_params.hpp"
#include "zorta-engine/stack.hpp"

using namespace zorta_engine;

namespace {

// A neutral operator: ratio 1, no detune, full level and no velocity or key scaling, so that a
// test sees only the effect of the fields it changes itself.
OpParams plain_op() {
    OpParams op;
    op.ratio_num = 1;
    op.ratio_den = 1;
    op.fine = 0;
    op.detune = 0;
    op.level = 99;
    op.vel_sens = 0;
    op.ks_l_depth = 0;
    op.ks_r_depth = 0;
    op.ks_rate = 0;
    op.eg_rates = {99, 99, 99, 99};
    op.eg_levels = {99, 99, 99, 0};
    return op;
}

}  // namespace

TEST(Cook, BaseIncrementIsFormedInSinglePrecision) {
    auto s = std::make_unique<Stack>();
    s->cook_op(0, plain_op(), 69, 100, 48000.0f, 1.0f, 0.0f);
    // 440/48000 x 2^32 is 39370533.5 exactly; the float steps land one below its truncation.
    EXPECT_EQ(s->ops[0].base_inc[0], 39370532u);

    // Fixed mode must ignore the ratio of 7, the detune of 50 and key 20: the increment comes from
    // 9772 Hz over the sample rate alone, again in single-precision steps.
    OpParams fixed = plain_op();
    fixed.fixed_mode = true;
    fixed.fixed_hz = 9772.0f;
    fixed.ratio_num = 7;
    fixed.detune = 50;
    s->cook_op(1, fixed, 20, 100, 48000.0f, 1.0f, 0.0f);
    EXPECT_EQ(s->ops[1].base_inc[0], static_cast<uint32_t>(9772.0f / 48000.0f * 4294967296.0f));
}

TEST(Cook, PhaseWordsOfEightLanesAreThoseOfOneAtATime) {
    // Around each edge of the conversion: not-a-number, below 1, 2^31, 2^32 and beyond.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double values[][LANES] = {
        {0.0, -0.0, 0.999999, 1.0, 1.5, -1.5, nan, -inf},
        {2147483647.5, 2147483648.0, 2147483648.75, 4294967295.9, 4294967296.0, 1e300, inf, 3e9},
        {-2147483649.0, -1e-300, 1e-300, 123456789.25, 65535.999, 2.0, 7.0, 1e10},
    };
    // Only agreement with the scalar num::trunc_u32 is asked for, so the test holds even if the
    // chosen result for a not-a-number changes, as long as both forms change together.
    for (const auto& x : values) {
        uint32_t out[LANES];
        trunc_u32_lanes(x, out);
        for (std::size_t l = 0; l < LANES; ++l)
            EXPECT_EQ(out[l], num::trunc_u32(x[l])) << x[l];
    }
    // Start phases: the fraction of ratio x t cycles, for ratios that keep every
    // product inside 2^31 and ones that do not; lanes above a stack's width take 0.
    const float t[LANES] = {0.0f, 1.0f, 0.25f, 0.7f, 1e-7f, 0.999999f, 0.5f, 0.33f};
    for (const double ratio : {1.0, 3.7, 0.01, 14.000001, 1e9, 3e9, 1e17, -2.5, nan}) {
        // Lanes are filled four at a time: 1 or 4 heard lanes give four phases and then zeros,
        // while 5 or 8 give a phase in each lane.
        for (const std::size_t heard : {1u, 4u, 5u, 8u}) {
            uint32_t out[LANES];
            start_phase_words(ratio, t, heard, out);
            for (std::size_t l = 0; l < LANES; ++l) {
                // trunc rounds towards zero, so ratio -2.5 at t = 0.5 gives -1.25 and a fraction
                // of -0.25, not 0.75. For 1e17 x 0.7 a double has no fraction bits left and the
                // fraction is 0.
                const double v = ratio * static_cast<double>(t[l]);
                const uint32_t phase = num::to_phase_inc((v - std::trunc(v)) * num::PHASE_CYCLE);
                EXPECT_EQ(out[l], l < (heard <= 4 ? 4u : LANES) ? phase : 0u)
                    << ratio << " " << t[l] << ", " << heard << " heard";
            }
        }
    }
}

TEST(Cook, UnisonSpreadPerLane) {
    auto s = std::make_unique<Stack>();
    // The last argument of cook_op is a spread in cents, scaled by lane_pos: 12 cents at position
    // -1 is -12/1200 = -0.01 octave. Lane 2 stays at position 0 and must keep the plain increment.
    s->lane_pos[0] = -1.0f;
    s->lane_pos[1] = 1.0f;
    s->cook_op(0, plain_op(), 69, 100, 48000.0f, 1.0f, 12.0f);
    const double centre = 39370532.0;
    // Floats near 39 million lie 4 apart, so a tolerance of 2 is half of one single-precision
    // step.
    EXPECT_NEAR(s->ops[0].base_inc[0], centre * std::exp2(-0.01), 2.0);
    EXPECT_NEAR(s->ops[0].base_inc[1], centre * std::exp2(0.01), 2.0);
    EXPECT_EQ(s->ops[0].base_inc[2], 39370532u);
}

TEST(Cook, Amplitudes) {
    // q is added to the scaled level, v to the exponent in steps of 1/256 octave.
    struct Case {
        uint8_t level;
        int32_t q, v;
        bool linear;
        float want;
    };
    // The logarithmic rows follow 2^((32 x scaled level - 4064 + v) / 256). Level 99 scales to
    // 127, and 32 x 127 = 4064 gives exactly 1; level 50 scales to 50 + 28 = 78 and gives
    // 2^-6.125, but level 19 scales to 46, not 47. Level 0 is true silence whatever v is, whereas
    // level 1 pushed far down still gives 2^-15.875.
    const Case cases[] = {
        {0, 0, 0, false, 0.0f},
        {0, 0, 224, true, 0.0f},
        {99, 0, 0, false, 1.0f},
        {99, 0, 0, true, 1.0f},
        {50, 0, 0, false, std::exp2((32.0f * 78 - 4064) / 256.0f)},
        {19, 0, 0, false, std::exp2((32.0f * 46 - 4064) / 256.0f)},
        {20, 254, 0, false, 1.0f},                       // the scaled level is capped at 127
        {1, -200, 0, false, std::exp2(-4064 / 256.0f)},  // far below: z floors at 0
        {99, 0, 224, false, std::exp2(224 / 256.0f)},
        {99, 8, 0, true, 1.0f},  // linear: capped at 1 before velocity
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(op_amplitude(c.level, c.q, c.v, c.linear), c.want) << int(c.level) << " " << c.q;
    }
}

TEST(Cook, VelocityTerm) {
    EXPECT_EQ(velocity_term(127, 7), 224);
    EXPECT_EQ(velocity_term(100, 0), 0);
    // -239 x 14 + 14 is -3332. Masking with -16 rounds down to -3344, where a division that
    // truncates would stop at -3328.
    EXPECT_EQ(velocity_term(0, 7), ((0 - 239) * 14 + 14) & -16);  // negative, rounded down
    EXPECT_LT(velocity_term(1, 3), 0);
    // Out-of-range input must act as the nearest legal value: velocity 255 as 127 and sensitivity
    // 9 as 7.
    EXPECT_EQ(velocity_term(255, 9), velocity_term(127, 7));
}

TEST(Cook, KeyboardScalingSides) {
    // ld and lc are the depth and curve left of the break key, rd and rc those right of it. Curves
    // 0 and 2 fall (-Lin, -Exp), 1 and 3 rise.
    struct Case {
        uint8_t key, brk, ld, lc, rd, rc;
        int32_t want;
    };
    // The right-hand group counts fit (key - break + 5) / 3 in whole numbers: a distance of 0
    // gives 1, -3 gives 0, -2 gives 1 and 93 gives 32. Rows near the break set a depth on both
    // sides, so that a wrongly chosen side or group shows up.
    const Case cases[] = {
        {60, 60, 0, 0, 99, 1, 7},     // key at the break: one right group
        {40, 60, 99, 2, 0, 0, -4},    // left "-Exp", 5 groups
        {55, 60, 99, 1, 99, 0, 0},    // break - 5: left side, 0 groups
        {56, 60, 99, 1, 99, 1, 0},    // break - 4: right side, 0 groups
        {57, 60, 99, 1, 99, 1, 0},    // break - 3
        {58, 60, 99, 1, 99, 1, 7},    // break - 2: 1 right group
        {127, 34, 0, 0, 99, 1, 254},  // 32 groups on "+Lin"
        {127, 0, 0, 0, 99, 3, 248},   // Exp caps at 32 groups: (99 x 250 x 329) >> 15
        {200, 200, 0, 0, 99, 1, 7},   // keys and breaks above 127 count as 127
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ks_level_offset(c.key, c.brk, c.ld, c.lc, c.rd, c.rc), c.want)
            << int(c.key) << "/" << int(c.brk);
    }
}

TEST(Cook, RateScale) {
    // Key 57 is the neutral point. At sensitivity 7 the 12 keys up to 69 speed the envelope up by
    // half an octave, and sensitivity 0 cancels the key's effect.
    EXPECT_FLOAT_EQ(rate_scale(57, 7), 1.0f);
    EXPECT_FLOAT_EQ(rate_scale(69, 7), std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(rate_scale(69, 0), 1.0f);
}

TEST(Cook, AliasFadeOnlyOnCarriers) {
    auto s = std::make_unique<Stack>();
    s->density = 8;
    s->set_algorithm(1);  // carriers 1 and 3
    // 0.47 cycles per sample is just under the limit of half the sample rate and in the middle of
    // the fade, so a carrier gets gain 0.5. It is full at 0.40 and already silent at 0.495.
    const uint32_t inc = static_cast<uint32_t>(0.47 * 4294967296.0);
    for (auto& op : s->ops) {
        for (uint32_t& b : op.base_inc)
            b = inc;
    }
    s->apply_pitch_mult();
    EXPECT_NEAR(s->alias_gain.op[0][0], 0.5f, 1e-5f);
    EXPECT_NEAR(s->alias_gain.op[2][7], 0.5f, 1e-5f);
    EXPECT_EQ(s->alias_gain.op[1][0], 1.0f);
    for (auto& op : s->ops) {
        for (uint32_t& b : op.base_inc)
            b = static_cast<uint32_t>(0.40 * 4294967296.0);
    }
    // The gains are worked out inside apply_pitch_mult, so after base_inc is changed it must run
    // again before they are read.
    s->apply_pitch_mult();
    EXPECT_EQ(s->alias_gain.op[0][0], 1.0f);
    for (auto& op : s->ops) {
        for (uint32_t& b : op.base_inc)
            b = static_cast<uint32_t>(0.495 * 4294967296.0);
    }
    s->apply_pitch_mult();
    EXPECT_EQ(s->alias_gain.op[0][0], 0.0f);
}

TEST(Cook, PitchOffsetsAddInSemitones) {
    auto s = std::make_unique<Stack>();
    s->density = 2;
    for (auto& op : s->ops) {
        for (uint32_t& b : op.base_inc)
            b = 1u << 24;
    }
    // Lane 0 gets 2 - 1 = 1 semitone. Lane 1 adds 12 + 0.5 for 13.5 in all, and its third operator
    // takes 12 off again, leaving 1.5.
    s->bend = 2.0f;
    s->glide = -1.0f;
    s->lane_pitch_mod[1] = 12.0f;
    s->op_pitch.op[2][1] = -12.0f;
    s->lane_pitch_offset[1] = 0.5f;
    s->apply_pitch_mult();
    // exp2 is taken in single precision and only the product in double, then truncated; another
    // order of widening could miss by a few counts.
    EXPECT_EQ(s->ops[0].inc[0],
              static_cast<uint32_t>((1u << 24) * static_cast<double>(std::exp2(1.0f / 12.0f))));
    EXPECT_EQ(s->ops[0].inc[1],
              static_cast<uint32_t>((1u << 24) * static_cast<double>(std::exp2(13.5f / 12.0f))));
    EXPECT_EQ(s->ops[2].inc[1],
              static_cast<uint32_t>((1u << 24) * static_cast<double>(std::exp2(1.5f / 12.0f))));
    // Saturation rather than wrap-around far up.
    s->lane_pitch_mod[0] = 200.0f;
    // Lane 0 is now 201 semitones up: 2^24 x 2^16.75 is far beyond 32 bits.
    s->apply_pitch_mult();
    EXPECT_EQ(s->ops[0].inc[0], 0xFFFFFFFFu);
    // Lanes at or above the density are never heard and are left alone.
    EXPECT_EQ(s->ops[0].inc[2], 0u);
}

TEST(Cook, PanTargetsOnlyOnCarriersBelowTheDensity) {
    auto s = std::make_unique<Stack>();
    s->density = 1;
    s->lane_gain = 1.0f;
    s->set_algorithm(16);  // one carrier
    OpLanes l, r;
    s->pan_targets(l, r);
    // At centre the angle is a quarter of pi, so both sides get 0.7071 and the summed power stays
    // that of one channel.
    EXPECT_FLOAT_EQ(l.op[0][0], 0.70710677f);
    EXPECT_FLOAT_EQ(r.op[0][0], 0.70710677f);
    EXPECT_EQ(l.op[0][1], 0.0f);
    for (std::size_t i = 1; i < OPS; ++i)
        EXPECT_EQ(l.op[i][0], 0.0f);

    s->density = 4;
    s->lane_gain = 0.5f;
    s->set_algorithm(32);  // six carriers share the level
    // The operator's base pan and the lane's own pan are added before the clamp. Full left is
    // angle 0, with cosine 1 and sine 0.
    s->op_pan_base[2] = -1.0f;
    s->op_pan.op[3][1] = 5.0f;  // clamped to full right
    s->pan_targets(l, r);
    const float scale = 0.5f / std::sqrt(6.0f);
    EXPECT_FLOAT_EQ(l.op[2][0], scale);
    EXPECT_NEAR(r.op[2][0], 0.0f, 1e-7f);
    // Twice the float 0.7853982 is not exactly half of pi, so the cosine at full right is only
    // close to 0.
    EXPECT_NEAR(l.op[3][1], 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(r.op[3][1], scale);
    EXPECT_EQ(l.op[5][4], 0.0f);
}

TEST(Cook, PanTargetsGiveEachLaneTheBitsOfItsOwnAngle) {
    // Lanes taken four at a time must still clamp, keep a not-a-number pan and leave the
    // lanes from the density on silent, each lane on its own; the angle of every lane is
    // also moved between calls, and for some lanes back to an angle seen before.
    const float pans[] = {-1.0f,  1.0f, -0.0f, 0.3f, -2.5f, 7.0f, std::numeric_limits<float>::quiet_NaN(),
                          -0.999f};
    // These densities end inside the first group of four, inside the second, and on its last lane.
    for (uint8_t density : {uint8_t{1}, uint8_t{3}, uint8_t{5}, uint8_t{8}}) {
        auto s = std::make_unique<Stack>();
        s->density = density;
        s->lane_gain = 0.75f;
        s->set_algorithm(32);
        for (std::size_t i = 0; i < OPS; ++i)
            s->op_pan_base[i] = 0.125f * static_cast<float>(i) - 0.25f;
        for (int call = 0; call < 3; ++call) {
            for (std::size_t i = 0; i < OPS; ++i) {
                // Calls 0 and 2 use the same pans and call 1 steps through the table twice as
                // fast. Lane 3 of the first operator goes 0.3, not-a-number, 0.3, so a value
                // wrongly kept from an earlier call on the same Stack would be caught.
                for (std::size_t l = 0; l < LANES; ++l)
                    s->op_pan.op[i][l] = pans[(i + l + (call == 1 ? l : 0)) % 8];
            }
            OpLanes left, right;
            s->pan_targets(left, right);
            const float scale = 0.75f / std::sqrt(6.0f);
            for (std::size_t i = 0; i < OPS; ++i) {
                for (std::size_t l = 0; l < LANES; ++l) {
                    const float p = num::clamp_f(s->op_pan_base[i] + s->op_pan.op[i][l], -1.0f, 1.0f);
                    const float theta = (p + 1.0f) * 0.7853982f;
                    const bool heard = l < density;
                    const float want_l = heard ? std::cos(theta) * scale : 0.0f;
                    const float want_r = heard ? std::sin(theta) * scale : 0.0f;
                    // Bits are compared because a not-a-number never equals itself and -0.0 equals
                    // 0.0, so a plain float comparison would fail on the first and miss the
                    // second.
                    EXPECT_EQ(std::bit_cast<uint32_t>(left.op[i][l]), std::bit_cast<uint32_t>(want_l))
                        << "density " << int{density} << ", call " << call << ", op " << i << ", lane " << l;
                    EXPECT_EQ(std::bit_cast<uint32_t>(right.op[i][l]), std::bit_cast<uint32_t>(want_r))
                        << "density " << int{density} << ", call " << call << ", op " << i << ", lane " << l;
                }
            }
        }
    }
}

TEST(Cook, OnlyCarriersReachTheOutputInEveryAlgorithm) {
    for (uint8_t a = 1; a <= 32; ++a) {
        auto s = std::make_unique<Stack>();
        s->density = 8;
        s->lane_gain = 1.0f;
        s->set_algorithm(a);
        OpLanes l, r;
        s->pan_targets(l, r);
        // Algorithms count from 1 but the table from 0, and is_carrier also counts operators from
        // 1.
        const AlgoShape& sh = ALGORITHMS[a - 1];
        const int carriers = std::popcount(static_cast<unsigned>(sh.carriers));
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t lane = 0; lane < LANES; ++lane) {
                if (sh.is_carrier(static_cast<unsigned>(i + 1))) {
                    // Centre pan, the level shared by the carriers.
                    EXPECT_FLOAT_EQ(l.op[i][lane], 0.70710677f / std::sqrt(static_cast<float>(carriers)))
                        << int(a);
                } else {
                    EXPECT_EQ(l.op[i][lane], 0.0f) << int(a) << " op " << i + 1;
                    EXPECT_EQ(r.op[i][lane], 0.0f) << int(a) << " op " << i + 1;
                }
            }
        }
    }
}

TEST(Cook, RescaleKeepsFrequencyAndResamplesHistory) {
    auto s = std::make_unique<Stack>();
    for (auto& op : s->ops) {
        for (uint32_t& b : op.base_inc)
            b = 1000001u;
    }
    s->history_pos = 3;
    // The history is a ring of 16 in which age e sits at (history_pos - e) & 15. With the position
    // at 3, age 4 wraps round to index 15.
    for (std::size_t e = 1; e <= 16; ++e)
        s->history[(3 - e) & 15].op[0][0] = static_cast<float>(e);  // value = age
    s->sub_tick = 1;
    s->rescale_rate(1, 2);
    EXPECT_EQ(s->ops[0].base_inc[0], 500000u);
    EXPECT_EQ(s->os_factor, 2u);
    EXPECT_EQ(s->sub_tick, 0u);
    // New age 2 is old age 1; new age 1 is extrapolated 1.5 x age 1 - 0.5 x age 2.
    EXPECT_FLOAT_EQ(s->history[(3 - 2) & 15].op[0][0], 1.0f);
    EXPECT_FLOAT_EQ(s->history[(3 - 1) & 15].op[0][0], 0.5f);
    // New age 5 at the doubled rate is old age 2.5, halfway between the values 2 and 3.
    EXPECT_FLOAT_EQ(s->history[(3 - 5) & 15].op[0][0], 2.5f);

    s->rescale_rate(2, 4);
    EXPECT_EQ(s->ops[0].base_inc[0], 250000u);
    // Halving 1000001 dropped its odd count, so going back to factor 1 gives 250000 x 4 = 1000000,
    // not the starting value.
    s->rescale_rate(4, 1);
    EXPECT_EQ(s->ops[0].base_inc[0], 1000000u);
}

TEST(Cook, RetargetMovesTargetsButKeepsTheSegment) {
    const EngineParams params = EngineParams::from_shared(SharedParams::make());
    auto s = std::make_unique<Stack>();
    s->note_on(params.stack, params, 60, 100, 0, 48000.0f);
    // The comparison relies on segments being numbered in playing order. The limit of 200 ticks
    // keeps a stuck envelope from hanging the test; the assertion below then stops it.
    for (int i = 0; i < 200 && s->eg[0].segment[0] < EgState::DECAY1; ++i)
        s->tick_envelopes(0.001f);
    ASSERT_EQ(s->eg[0].segment[0], EgState::DECAY1);
    const float gain = s->eg[0].gain[0];
    const uint32_t phase = s->ops[0].phase[0];
    s->retarget_pitch(params.stack, params, 72, 30, 48000.0f);
    EXPECT_EQ(s->eg[0].segment[0], EgState::DECAY1);
    // No tick runs between the two readings, so the gain must match exactly: a retarget changes
    // where the envelope is heading, not where it stands.
    EXPECT_EQ(s->eg[0].gain[0], gain);
    EXPECT_EQ(s->ops[0].phase[0], phase);
    EXPECT_EQ(s->key, 72);
    EXPECT_EQ(s->velocity, 30);
}
