/*
 * Checks how the flat table of raw float values in SharedParams becomes the typed fields of
 * EngineParams. from_shared builds a new set and snapshot_from refreshes an existing one from the
 * same table. The first test feeds odd and out-of-range values one at a time, the second pins the
 * default patch, and the third changes the table after conversion to see that a refresh picks it
 * all up.
 */
#include "zorta-engine/engine_params.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace zorta_engine;

TEST(Snapshot, ConversionsOfRawValues) {
    struct Case {
        std::size_t id;
        float raw;
        const char* what;
        // The generic lambdas below are called through this signature, so their auto& binds to a
        // const EngineParams and a check cannot alter what it inspects.
        std::function<bool(const EngineParams&)> check;
    };
    // Rounding differs by row: density 9.7 is truncated before its clamp, while a ratio of 13.5
    // rounds to 14 and a fine of -100.6 rounds to -101 and is then clamped to -100. Choices out of
    // range do not all clamp either: filter mode 4 falls back to 0, and lfo2 shape -1 gives 5.
    // Each operator owns 22 consecutive ids, so 22 * 5 + 20 is the mode switch of operator 6.
    const Case cases[] = {
        {156, 9.7f, "density truncates then clamps to 8", [](auto& p) { return p.stack.density == 8; }},
        {156, 0.2f, "density at least 1", [](auto& p) { return p.stack.density == 1; }},
        {160, 7.f, "distribution 7 is Random", [](auto& p) { return p.stack.distrib == 2; }},
        {160, 1.4f, "distribution 1.4 is Geometric", [](auto& p) { return p.stack.distrib == 1; }},
        {188, 4.f, "filter mode 4 is LP", [](auto& p) { return p.filter.mode == 0; }},
        {188, 2.6f, "filter mode 2.6 is Notch", [](auto& p) { return p.filter.mode == 3; }},
        {134, 5.9f, "lfo2 shape 5.9 is S&H", [](auto& p) { return p.lfo2.shape == 5; }},
        {134, -1.f, "lfo2 shape -1 is S&H", [](auto& p) { return p.lfo2.shape == 5; }},
        {169, 2.9f, "lfo1 shape 2.9 is Saw+", [](auto& p) { return p.lfo1.shape == 2; }},
        {135, 2.f, "lfo2 centre gives division 9", [](auto& p) { return p.lfo2.division == 9; }},
        {135, 0.01f, "lfo2 slowest gives 0", [](auto& p) { return p.lfo2.division == 0; }},
        {135, 50.f, "lfo2 fastest gives 17", [](auto& p) { return p.lfo2.division == 17; }},
        {173, 375.f, "delay 375 ms gives 1/16", [](auto& p) { return p.delay.division == 12; }},
        {132, 40.f, "algorithm clamps to 32", [](auto& p) { return p.voice.algorithm == 32; }},
        {132, 0.f, "algorithm at least 1", [](auto& p) { return p.voice.algorithm == 1; }},
        {133, 9.f, "feedback clamps to 7", [](auto& p) { return p.voice.feedback == 7.f; }},
        {191, 3.f, "keytrack clamps to 1", [](auto& p) { return p.filter.keytrack == 1.f; }},
        {200, 90.f, "phaser spread over 180", [](auto& p) { return p.phaser.spread == 0.5f; }},
        {153, 0.6f, "assign 0.6 is solo", [](auto& p) { return p.assign.solo; }},
        {189, 0.4f, "slope 0.4 is 2-pole", [](auto& p) { return !p.filter.four_pole; }},
        {143, -99.4f, "peg level -99", [](auto& p) { return p.peg.levels[0] == -99; }},
        {139, 2.5f, "peg rate halves away", [](auto& p) { return p.peg.rates[0] == 3; }},
        {0, 13.5f, "op1 num halves away", [](auto& p) { return p.ops[0].ratio_num == 14; }},
        {22 + 3, -100.6f, "op2 fine clamps", [](auto& p) { return p.ops[1].fine == -100; }},
        {22 * 5 + 20, 1.f, "op6 fixed mode", [](auto& p) { return p.ops[5].fixed_mode; }},
        {22 * 5 + 20, 0.49f, "op6 ratio mode", [](auto& p) { return !p.ops[5].fixed_mode; }},
        {183, 12.f, "master tune both copies",
         [](auto& p) { return p.voice.master_tune == 12.f && p.output.master_tune == 12.f; }},
    };
    for (const Case& c : cases) {
        // A fresh table for each case keeps one odd value from affecting the next.
        SharedParams s = SharedParams::make();
        // Later tests write through patch_state::set; here the conversion alone has to bring the
        // value into range.
        s.values[c.id] = c.raw;  // directly, as if from an older block
        EXPECT_TRUE(c.check(EngineParams::from_shared(s))) << c.what;
    }
}

TEST(Snapshot, InitPatch) {
    EngineParams p = EngineParams::from_shared(SharedParams::make());
    EXPECT_EQ(p.voice.algorithm, 5);
    EXPECT_EQ(p.ops[1].ratio_num, 14);
    EXPECT_EQ(p.ops[1].level, 17);
    EXPECT_EQ(p.ops[5].ks_break, 62);
    EXPECT_EQ(p.stack.density, 1);
    EXPECT_EQ(p.lfo2.shape, 0);
    EXPECT_EQ(p.lfo1.division, 9);
    // Left curve 0 is -Lin and right curve 2 is -Exp, for each of the operators.
    for (const OpParams& op : p.ops) {
        EXPECT_EQ(op.ks_l_curve, 0);
        EXPECT_EQ(op.ks_r_curve, 2);
        EXPECT_FALSE(op.eg_linear);
    }
    EXPECT_FALSE(p.delay.on);
    EXPECT_FALSE(p.reverb.on);
    EXPECT_TRUE(p.filter.four_pole);
    EXPECT_EQ(p.matrix[0].source, 2);
    EXPECT_EQ(p.matrix[0].dest, 19);
    EXPECT_EQ(p.matrix[1].depth, 1.f);
    EXPECT_EQ(p.mtx_depths[3], 0.6f);
    EXPECT_EQ(p.mod_env.delay, 0.f);
    EXPECT_EQ(p.mod_env.hold, 0.f);
    EXPECT_EQ(p.delay.colour, 0.f);
}

TEST(Snapshot, RereadsEverythingAndTakesDepthsFromTheirHomes) {
    SharedParams s = SharedParams::make();
    EngineParams p = EngineParams::from_shared(s);
    p.mod_env.delay = 123.f;                  // the engine's own copy; snapshot zeroes it
    // Depths of slots 9 and up sit in a run of their own from id 305, so this one must reach
    // matrix[8].
    patch_state::set(s, 305, -0.5f);          // slot 9 depth
    // This depth has two readers: it must arrive in both matrix[1].depth and mtx_depths[1].
    patch_state::set(s, 162, 0.25f);          // mtx2-depth
    patch_state::set(s, 325 + 3, 1.f);        // op4 envelope Lin
    // Curves are stored in pairs from id 313, left then right. Operator 5 has ids 321 and 322, and
    // only the second is written.
    patch_state::set(s, 313 + 2 * 4 + 1, 1);  // op5 right +Lin
    // p was converted before these writes, so only this call can bring them in.
    p.snapshot_from(s);
    EXPECT_EQ(p.matrix[8].depth, -0.5f);
    EXPECT_EQ(p.matrix[1].depth, 0.25f);
    EXPECT_EQ(p.mtx_depths[1], 0.25f);
    EXPECT_TRUE(p.ops[3].eg_linear);
    // The neighbouring operator and the left curve below must stay as they were, which catches an
    // index that is off by one.
    EXPECT_FALSE(p.ops[2].eg_linear);
    EXPECT_EQ(p.ops[4].ks_r_curve, 1);
    EXPECT_EQ(p.ops[4].ks_l_curve, 0);
    EXPECT_EQ(p.mod_env.delay, 0.f);
}
