// The recipe operations and the record's primitives: draw counts, rows and written values.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "random_draws.hpp"
#include "zorta/random.hpp"
#include "zorta/recipe.hpp"
#include "tessaplate/random.hpp"
#include "zorta/sound.hpp"

using namespace zorta::random;
using zorta::MatrixField;
using zorta::OpField;
using zorta::PARAMS;
using zorta::Rng;
using zorta::Seed;
using zorta::testing::draws_between;

namespace {

// Puts a Sound into a known state, so that row and draw counts can be read as differences. The
// generator is declared before the Sound because members are initialised in declaration order and
// the Sound draws from it. Operations on s therefore advance rng, which the tests read afterwards.
struct Fixture {
    Rng rng;
    Sound s;
    explicit Fixture(std::uint32_t seed, std::uint32_t algorithm = 1)
        : rng(Seed{seed}.rng()), s(default_values(), rng) {
        // Takes the algorithm number counted from 1, while the stored parameter is one less.
        s.use_algorithm(algorithm);
        for (std::uint32_t r = 0; r < 16; ++r) {
            s.values[row_field(r, MatrixField::On)] = 0.0f;
            s.values[row_depth(r)] = 0.0f;
        }
        // Row 0 is the vibrato row. It is switched on with depth 0, so vibrato can fill it in
        // later without adding a row to the count.
        s.slot(0, src::LFO2, dst::GLOBAL_PITCH, src::NONE, curve::LIN, 0.0f);
        // Steps that add rows start at row 2. Row 1 stays off and is not handed out.
        s.next_row = 2;
    }
};

// Each comparison adds 0 or 1. On is stored as a float, so 0.5 is the dividing line; a row with
// zero depth still counts, as row 0 does in a new Fixture.
int rows_on(const Sound& s) {
    int n = 0;
    for (std::uint32_t r = 0; r < 16; ++r)
        n += s.get(row_field(r, MatrixField::On)) >= 0.5f;
    return n;
}

// Lists the indexes, in ascending order, whose bits differ. The loop runs over the length of a, so
// b must be at least as long.
std::vector<std::uint32_t> changed(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i]))
            out.push_back(i);
    return out;
}

}  // namespace

TEST(RandomSound, IndexesNameTheirRecords) {
    struct Case {
        std::uint32_t index;
        const char* name;
    };
    // Ties each index constant to the record it is meant to address. Inserting or moving a
    // parameter shifts the records, and this table then names the constant that no longer fits.
    // Rows count from zero in code and from one in the names, so row_depth(8) is "Mtx 9 Depth".
    const Case cases[]{
        {ix::ALGORITHM, "Algorithm"},
        {ix::FEEDBACK, "Feedback"},
        {ix::LFO2_SHAPE, "LFO2 Shape"},
        {ix::LFO2_SYNC, "LFO2 Sync"},
        {ix::PEG_R1, "PEG R1"},
        {ix::PEG_L1, "PEG L1"},
        {ix::PEG_DEPTH, "PEG Depth"},
        {ix::MOD_ENV_A, "Mod Env A"},
        {ix::MOD_ENV_SHAPE, "Mod Env Shape"},
        {ix::ASSIGN, "Assign"},
        {ix::GLIDE, "Glide"},
        {ix::STACK_DENSITY, "Stack Density"},
        {ix::STACK_DISTRIB, "Stack Distrib"},
        {ix::LFO1_SHAPE, "LFO1 Shape"},
        {ix::LFO1_SYNC, "LFO1 Sync"},
        {ix::DELAY_ON, "Delay On"},
        {ix::PING_PONG, "Ping-Pong"},
        {ix::REVERB_ON, "Reverb On"},
        {ix::REVERB_MIX, "Reverb Mix"},
        {ix::MASTER_TUNE, "Master Tune"},
        {ix::MASTER_VOL, "Master Vol"},
        {ix::FILTER_ENABLE, "Filter Enable"},
        {ix::CUTOFF_TUNED, "Cutoff Tuned"},
        {ix::LIMITER, "Limiter"},
        {ix::HP_CUTOFF, "HP Cutoff"},
        {ix::PHASER_ON, "Phaser On"},
        {ix::PHASER_MIX, "Phaser Mix"},
        {ix::DYN_ON, "Dyn On"},
        {ix::DYN_THRESH, "Dyn Thresh"},
        {ix::DYN_MAKEUP, "Dyn Makeup"},
        {ix::DYN_DRIVE, "Dyn Drive"},
        {ix::DYN_MIX, "Dyn Mix"},
        {zorta::QUALITY, "Quality"},
        {row_depth(0), "Mtx 1 Depth"},
        {row_depth(8), "Mtx 9 Depth"},
        {row_depth(15), "Mtx 16 Depth"},
        {row_field(15, MatrixField::ScaleCurve), "Mtx 16 Scale Curve"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PARAMS[c.index].name, c.name) << c.index;

    using zorta::MATRIX_CURVES;
    using zorta::MATRIX_DESTINATIONS;
    using zorta::MATRIX_SOURCES;
    // Operators are passed counted from 1, unlike rows, and the result is the index of the
    // destination's name.
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::op_pitch(3)], "Op 3 Pitch");
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::op_level(6)], "Op 6 Level");
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::op_pan(1)], "Op 1 Pan");
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::op_phase(2)], "Op 2 Phase");
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::GLOBAL_PITCH], "Global Pitch");
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::LFO2_PHASE], "LFO 2 Phase");
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::FEEDBACK], "Feedback");
    EXPECT_EQ(MATRIX_DESTINATIONS[dst::CUTOFF], "Cutoff");
    EXPECT_EQ(MATRIX_SOURCES[src::VOICE_SPREAD], "Voice Spread");
    EXPECT_EQ(MATRIX_SOURCES[src::VOICE_RAND], "Voice Rand");
    EXPECT_EQ(MATRIX_CURVES[curve::UNIPOLAR], "Unipolar");
}

TEST(RandomSound, Primitives) {
    Fixture f(1);
    // Num and Denom are stored one lower than the ratio says, and Fine is offset by 100. So 3/2
    // with fine 0 is stored as 2, 1 and 100, and a fine of 50 becomes 150.
    f.s.ratio(2, PackedRatio{3, 2, 0});
    EXPECT_EQ(f.s.op(2, OpField::Num), 2.0f);
    EXPECT_EQ(f.s.op(2, OpField::Denom), 1.0f);
    EXPECT_EQ(f.s.op(2, OpField::Fine), 100.0f);
    f.s.ratio(3, PackedRatio{3, 1, 50});
    EXPECT_EQ(f.s.op(3, OpField::Fine), 150.0f);

    // The depth is the cube root of semitones over 24, with the sign kept: 12 gives the cube root
    // of 0.5, about 0.79, and -24 gives -1. Small intervals thus get more of the depth range than
    // a linear scale would give them.
    EXPECT_EQ(pitch_depth(12.0f), std::cbrt(0.5f));
    EXPECT_EQ(pitch_depth(-24.0f), -1.0f);
    EXPECT_EQ(pitch_depth(0.0f), 0.0f);

    // slot writes directly and limits only the depth.
    f.s.slot(5, src::LFO1, dst::CUTOFF, src::MOD_WHEEL, curve::UNIPOLAR, -3.0f);
    // The source, destination, scale and curve codes are stored just as given, while the depth of
    // -3 is limited to -1.
    EXPECT_EQ(f.s.get(row_field(5, MatrixField::Source)), 1.0f);
    EXPECT_EQ(f.s.get(row_field(5, MatrixField::Dest)), 28.0f);
    EXPECT_EQ(f.s.get(row_field(5, MatrixField::ScaleBy)), 5.0f);
    EXPECT_EQ(f.s.get(row_field(5, MatrixField::Curve)), 9.0f);
    EXPECT_EQ(f.s.get(row_depth(5)), -1.0f);

    // uses: on, non-zero depth, as source or as scale.
    EXPECT_TRUE(f.s.uses(src::LFO1));
    // The wheel appears only as the scale of row 5, yet it counts as used.
    EXPECT_TRUE(f.s.uses(src::MOD_WHEEL));
    EXPECT_FALSE(f.s.uses(src::LFO2));  // row 0 has depth 0
    f.s.values[row_field(5, MatrixField::On)] = 0.0f;
    EXPECT_FALSE(f.s.uses(src::LFO1));

    // Writes go through the record's clamp, rounding steps half away from zero.
    f.s.set(ix::PEG_R1, 84.5f);
    // Rounding to even would give 84 here, so this value tells the two rules apart.
    EXPECT_EQ(f.s.get(ix::PEG_R1), 85.0f);
    f.s.set(ix::FILTER_CUTOFF, 1.0f);
    EXPECT_EQ(f.s.get(ix::FILTER_CUTOFF), PARAMS[ix::FILTER_CUTOFF].min);

    // jit stays inside 0..1 at both ends.
    for (int i = 0; i < 2000; ++i) {
        // The inputs sit 0.05 from each end, so jitter wider than that would leave the range if
        // jit did not limit its result. Many draws are made because a single one might land well
        // inside.
        const float hi = f.s.jit(0.95f), lo = f.s.jit(0.05f);
        EXPECT_LE(hi, 1.0f);
        EXPECT_GE(lo, 0.0f);
    }
}

TEST(RandomSound, OperatorLists) {
    struct Case {
        std::uint32_t algorithm;
        OpList carriers, modulators, feeders;
    };
    // The feeders are those modulators that act on a carrier directly. In algorithm 1 operators 5
    // and 6 modulate other modulators, so they are missing from the feeders. Algorithm 32 has
    // carriers only, which makes it the empty case for the later tests.
    const Case cases[]{
        {1, {1, 3}, {2, 4, 5, 6}, {2, 4}},  {5, {1, 3, 5}, {2, 4, 6}, {2, 4, 6}},
        {16, {1}, {2, 3, 4, 5, 6}, {2, 3}}, {25, {1, 2, 3, 4, 5}, {6}, {6}},
        {31, {1, 2, 3, 4, 5}, {6}, {6}},    {32, {1, 2, 3, 4, 5, 6}, {}, {}},
    };
    for (const Case& c : cases) {
        Fixture f(1, c.algorithm);
        EXPECT_EQ(f.s.get(ix::ALGORITHM), static_cast<float>(c.algorithm - 1));
        EXPECT_EQ(f.s.carriers(), c.carriers) << c.algorithm;
        EXPECT_EQ(f.s.modulators(), c.modulators) << c.algorithm;
        EXPECT_EQ(f.s.direct_feeders(), c.feeders) << c.algorithm;
    }
}

// The operations whose draw count does not depend on the draws themselves.
TEST(RandomSound, DrawCounts) {
    struct Case {
        const char* what;
        std::uint32_t algorithm;
        std::function<void(Sound&)> op;
        int draws;
        int rows_added;
    };
    // Draw counts are fixed because later steps of a recipe read the same generator: one draw more
    // would change everything after it. Stack makes three draws plus one for each pan row. Two
    // carriers give 3 + 2, and six carriers stop at three rows and give 3 + 3. The number of lanes
    // adds none, as long as there is more than one.
    const Case cases[]{
        {"stack with one lane", 1, [](Sound& s) { stack(s, 1, 9.0f, 0.5f); }, 0, 0},
        {"stack with three lanes on two carriers", 1, [](Sound& s) { stack(s, 3, 9.0f, 0.5f); }, 3 + 2, 2},
        {"stack on six carriers adds three rows", 32, [](Sound& s) { stack(s, 2, 9.0f, 0.5f); }, 3 + 3, 3},
        {"vibrato", 1, [](Sound& s) { vibrato(s, true, 0.2f, 5.0f, 10.0f, 20.0f); }, 0, 0},
        {"space below 0.25", 1, [](Sound& s) { space(s, 0.2f, 1, 1, 1); }, 0, 0},
        {"space without weights", 1, [](Sound& s) { space(s, 0.9f, 0, 0, 0); }, 0, 0},
        {"slow shimmer without feeders", 32, [](Sound& s) { slow_shimmer(s, 0.5f); }, 0, 0},
        {"env brightens without feeders", 32, [](Sound& s) { env_brightens(s, 0.5f, 10, 20); }, 0, 0},
        {"slow shimmer", 5, [](Sound& s) { slow_shimmer(s, 0.5f); }, 4, 1},
        {"env brightens", 5, [](Sound& s) { env_brightens(s, 0.5f, 10, 20); }, 3, 1},
        {"eg", 1, [](Sound& s) { eg(s, 3, voice_recipe(Flavour::Bass).carrier_eg, 0.5f); }, 8, 0},
        {"playable, no vibrato, no aftertouch chance", 5, [](Sound& s) { playable(s, 0.9f, 0.0f); }, 3, 0},
        {"playable on algorithm 32 with vibrato", 32,
         [](Sound& s) {
             // Vibrato makes no draws and reuses row 0, so the two draws and the new row counted
             // for this case both come from playable.
             vibrato(s, false, 0.2f, 5.0f, 0.0f, 0.0f);
             playable(s, 1.0f, 0.0f);  // no feeders: the pitch form, no choice draw
         },
         2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count must hold for each of the 40 seeds, which exposes an operation whose draws
        // depend on the values it happened to draw.
        for (std::uint32_t seed = 0; seed < 40; ++seed) {
            Fixture f(seed, c.algorithm);
            // This has to be a copy taken before the operation runs. It is stepped forward until
            // it meets the later state, and if that does not happen within the limit the result is
            // -1, which matches no expected count.
            const Rng before = f.rng;
            const int rows = rows_on(f.s);
            const std::uint32_t next = f.s.next_row;
            c.op(f.s);
            EXPECT_EQ(draws_between(before, f.rng), c.draws);
            EXPECT_EQ(rows_on(f.s) - rows, c.rows_added);
            // The next free row must move on by as many rows as were switched on. If it lagged
            // behind, the following step would overwrite a row just written.
            EXPECT_EQ(f.s.next_row - next, static_cast<std::uint32_t>(c.rows_added));
        }
    }
}

TEST(RandomSound, StackWithOneLaneWritesOnlyDensity) {
    Fixture f(3);
    const std::vector<float> before = f.s.values;
    stack(f.s, 1, 30.0f, 0.9f);
    // An empty list shows that the detune and width arguments are ignored for one lane.
    EXPECT_EQ(changed(before, f.s.values), (std::vector<std::uint32_t>{}));  // density was 0 already
    // Going to two lanes and back resets the density but does not remove the pan rows. They are
    // still in rows 2 and 3 for the checks below.
    stack(f.s, 2, 30.0f, 0.9f);
    stack(f.s, 1, 30.0f, 0.9f);
    EXPECT_EQ(f.s.get(ix::STACK_DENSITY), 0.0f);
    // The second of the two pan rows of two carriers swings the other way.
    EXPECT_GT(f.s.get(row_depth(2)), 0.0f);
    EXPECT_LT(f.s.get(row_depth(3)), 0.0f);
}

TEST(RandomSound, VibratoRewritesRowZero) {
    Fixture f(4);
    // The first call leaves a delay behind and the second asks for none, so a value that was not
    // rewritten would show up at the end.
    vibrato(f.s, false, 0.5f, 5.0f, 100.0f, 200.0f);
    vibrato(f.s, true, 3.0f, 6.0f, 0.0f, 0.0f);
    EXPECT_EQ(f.s.next_row, 2u);
    // Three semitones give the cube root of 3 / 24 = 0.125, which is 0.5.
    EXPECT_EQ(f.s.get(row_depth(0)), std::cbrt(3.0f / 24.0f));
    EXPECT_EQ(f.s.get(row_field(0, MatrixField::ScaleBy)), src::MOD_WHEEL);
    EXPECT_EQ(f.s.get(ix::LFO2_RATE), 6.0f);
    EXPECT_EQ(f.s.get(ix::LFO2_DELAY), 0.0f);
}

TEST(RandomSound, SpaceAddsOneOrTwoDifferentEffects) {
    struct Case {
        float amount;
        int effects;
    };
    // The amounts sit on both sides of the two thresholds. From 0.25 there is one effect and from
    // 0.7 there are two, with each threshold belonging to the higher count.
    const Case cases[]{{0.2f, 0}, {0.25f, 1}, {0.69f, 1}, {0.7f, 2}, {0.9f, 2}};
    for (const Case& c : cases) {
        for (std::uint32_t seed = 0; seed < 60; ++seed) {
            Fixture f(seed);
            space(f.s, c.amount, 4, 1, 0.5f);
            // Adds up the three switches. Choosing the same effect twice would give 1, so a sum of
            // 2 proves that the two are different.
            const int on = (f.s.get(ix::REVERB_ON) >= 0.5f) + (f.s.get(ix::DELAY_ON) >= 0.5f) +
                           (f.s.get(ix::PHASER_ON) >= 0.5f);
            EXPECT_EQ(on, c.effects) << c.amount << " seed " << seed;
        }
    }
    // One weight only: the second round finds nothing left and stops.
    Fixture f(5);
    // An amount of 0.9 asks for two effects, but only the middle weight, which is the delay, is
    // above zero. Once it is taken no weight remains, and space has to stop instead of picking an
    // effect of weight 0.
    space(f.s, 0.9f, 0, 1, 0);
    EXPECT_EQ(f.s.get(ix::DELAY_ON), 1.0f);
    EXPECT_EQ(f.s.get(ix::REVERB_ON), 0.0f);
    EXPECT_EQ(f.s.get(ix::PHASER_ON), 0.0f);
}

// Row-adding steps draw everything they need even when no row is free, so what follows stays
// in step with the same patch built with free rows.
TEST(RandomSound, FullMatrixKeepsTheGeneratorInStep) {
    const std::pair<const char*, std::function<void(Sound&)>> ops[]{
        {"stack", [](Sound& s) { stack(s, 4, 9.0f, 0.5f); }},
        {"low_pass", [](Sound& s) { low_pass(s, 0.5f, 500, 5000, 0.4f); }},
        {"playable", [](Sound& s) { playable(s, 0.5f, 0.9f); }},
        {"slow_shimmer", [](Sound& s) { slow_shimmer(s, 0.3f); }},
        {"env_brightens", [](Sound& s) { env_brightens(s, 0.3f, 10, 20); }},
    };
    for (const auto& [what, op] : ops) {
        SCOPED_TRACE(what);
        for (std::uint32_t seed = 0; seed < 40; ++seed) {
            // The two fixtures share seed and algorithm, so the only difference that matters is
            // whether rows are free. Algorithm 5 is used because it has feeders; without them
            // slow_shimmer and env_brightens return without drawing, and the comparison would show
            // nothing.
            Fixture free_rows(seed, 5), full(seed, 5);
            // Both get a vibrato, so that playable has one to work with and takes its path that
            // adds a row.
            vibrato(free_rows.s, false, 0.2f, 5.0f, 0, 0);
            vibrato(full.s, false, 0.2f, 5.0f, 0, 0);
            for (std::uint32_t r = 2; r < 16; ++r)
                full.s.slot(r, src::KEY, dst::op_pan(1), src::NONE, curve::LIN, 0.5f);
            // The counter decides whether the matrix is full. At 16 there is no row left to hand
            // out, even though row 1 is off.
            full.s.next_row = 16;
            const std::vector<float> rows_before = full.s.values;
            op(free_rows.s);
            op(full.s);
            // If a step skipped its draws for want of a row, the states would differ here and the
            // rest of the patch would come out differently.
            EXPECT_EQ(free_rows.rng.state(), full.rng.state());
            EXPECT_EQ(full.s.next_row, 16u);
            for (std::uint32_t r = 0; r < 16; ++r) {
                // A step without a free row must not fall back on an occupied one, so the depth
                // and destination of all 16 rows are compared with the snapshot.
                EXPECT_EQ(full.s.get(row_depth(r)), rows_before[row_depth(r)]) << r;
                EXPECT_EQ(full.s.get(row_field(r, MatrixField::Dest)),
                          rows_before[row_field(r, MatrixField::Dest)]);
            }
        }
    }
}

TEST(RandomSound, VoiceLevels) {
    // A table with one entry leaves the weighted choice no alternative, which fixes the algorithm.
    // The arrays are static because the recipe holds only spans that point to them.
    static constexpr zorta::Weighted<std::uint8_t> ALG31[]{{31, 1}};
    static constexpr zorta::Weighted<std::uint8_t> ALG1[]{{1, 1}};
    static constexpr zorta::Weighted<std::uint8_t> ALG16[]{{16, 1}};
    struct Case {
        std::span<const zorta::Weighted<std::uint8_t>> algorithms;
        float offset;
        float target;  // L' of the carriers
    };
    // The target starts from a base that falls as carriers are added: 99 for one, 95 for two and
    // 90 for five. The offset is then added and the sum is capped at 99. So algorithm 31 with 12
    // gives 102, cut to 99, and algorithm 1 with -3 gives 92.
    const Case cases[]{{ALG31, 0, 90}, {ALG31, 6, 96},  {ALG31, 12, 99},
                       {ALG16, 8, 99}, {ALG16, -4, 95}, {ALG1, -3, 92}};
    for (const Case& c : cases) {
        // Works on a copy of the Keys recipe, so the changes made for one case do not carry over
        // to the next.
        VoiceRecipe recipe = voice_recipe(Flavour::Keys);
        recipe.algorithms = c.algorithms;
        recipe.carrier_level_offset = c.offset;
        recipe.modulator_level = {60, 70};
        for (std::uint32_t seed = 0; seed < 30; ++seed) {
            Fixture f(seed);
            voice(f.s, recipe, 0.5f, 0.5f);
            for (std::uint32_t k : f.s.carriers()) {
                // Carriers may fall up to 3 below the target but not rise above it.
                EXPECT_GE(f.s.op(k, OpField::Level), c.target - 3) << k;
                EXPECT_LE(f.s.op(k, OpField::Level), c.target) << k;
            }
            const OpList feeders = f.s.direct_feeders();
            for (std::uint32_t k : f.s.modulators()) {
                const bool direct = std::find(feeders.begin(), feeders.end(), k) != feeders.end();
                // Modulators that do not feed a carrier directly are set 8 lower, so the range of
                // 60 to 70 becomes 52 to 62 for them.
                const float lo = direct ? 60 : 52, hi = direct ? 70 : 62;
                EXPECT_GE(f.s.op(k, OpField::Level), lo) << k;
                EXPECT_LE(f.s.op(k, OpField::Level), hi) << k;
                EXPECT_EQ(f.s.op(k, OpField::KsLDepth),
                          PARAMS[zorta::op_param(k, OpField::KsLDepth)].default_value);
            }
            // The first carrier keeps its detune; later ones spread within the recipe's cents.
            const OpList c0 = f.s.carriers();
            EXPECT_EQ(f.s.op(c0[0], OpField::Detune),
                      PARAMS[zorta::op_param(c0[0], OpField::Detune)].default_value);
            // Detune is stored with 100 as its centre, so 100 is subtracted before the size is
            // compared. The loop starts at 1 because the first carrier is the pitch reference, and
            // it does not run for algorithm 16, which has one carrier.
            for (std::size_t i = 1; i < c0.size(); ++i)
                EXPECT_LE(std::fabs(f.s.op(c0[i], OpField::Detune) - 100.0f), recipe.carrier_detune);
        }
    }
}
