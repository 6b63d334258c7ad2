/*
 * Guards the ENGINE_PARAMS table and the functions that read it: position, display text,
 * descriptor lookup and tempo sync. A row's index is part of the contract, since operator rows are
 * found by arithmetic and engine_param_desc takes the same number as an id. The conversion tests
 * look rows up by their text id instead, then feed them values inside, outside and at the ends of
 * the range, and NaN.
 */
#include "zorta-engine/params.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using namespace zorta_engine;

TEST(EngineParams_Table, IdsUniqueOrderedAndNamed) {
    // The order matters: entry p names row 22 * op + p, so moving a suffix shifts the expected
    // index in all six operator blocks.
    const char* suffixes[22] = {"num",      "denom", "fixed-hz",   "fine",        "detune",     "level",
                                "vel-sens", "eg-r1", "eg-r2",      "eg-r3",       "eg-r4",      "eg-l1",
                                "eg-l2",    "eg-l3", "eg-l4",      "ks-break-pt", "ks-l-depth", "ks-r-depth",
                                "ks-rate",  "pan",   "ratio-mode", "phase"};
    // A set drops duplicates, so its size equals the row count only if no id occurs twice.
    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i)
        ids.insert(ENGINE_PARAMS[i].id);
    EXPECT_EQ(ids.size(), ENGINE_PARAM_COUNT);
    for (int op = 0; op < 6; ++op) {
        for (int p = 0; p < 22; ++p) {
            std::string want = "op" + std::to_string(op + 1) + "-" + suffixes[p];
            EXPECT_EQ(ENGINE_PARAMS[22 * op + p].id, want);
            // Compares just the five-character prefix, such as "Op 1 ", which works while operator
            // numbers have one digit.
            EXPECT_EQ(ENGINE_PARAMS[22 * op + p].name.substr(0, 5), "Op " + std::to_string(op + 1) + " ");
        }
    }
    // Fixed points that catch an inserted or moved row. Index 125 is 22 * 5 + 15, the sixth
    // operator's break point, and 132 = 6 * 22 is the first row after the operator blocks.
    struct Spot {
        std::size_t index;
        const char* id;
        const char* name;
    } spots[] = {{27, "op2-level", "Op 2 Level"},
                 {125, "op6-ks-break-pt", "Op 6 KS Break"},
                 {132, "algo", "Algorithm"},
                 {156, "stack-density", "Stack Density"},
                 {168, "mtx8-depth", "Mtx 8 Depth"},
                 {177, "delay-pingpong", "Ping-Pong"},
                 {192, "filter-cutoff-tuned", "Cutoff Tuned"},
                 {200, "phaser-spread", "Phaser Stereo"},
                 {208, "dyn-mix", "Dyn Mix"}};
    for (auto s : spots) {
        EXPECT_EQ(ENGINE_PARAMS[s.index].id, s.id);
        EXPECT_EQ(ENGINE_PARAMS[s.index].name, s.name);
    }
}

TEST(EngineParams_Table, DefaultsInRangeAndKindsWhole) {
    for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i) {
        const ParamDesc& d = ENGINE_PARAMS[i];
        SCOPED_TRACE(std::string(d.id));
        EXPECT_LE(d.min, d.max);
        EXPECT_GE(d.def, d.min);
        EXPECT_LE(d.def, d.max);
        // These kinds stand for whole steps, so a fractional default or limit would name a value
        // the parameter can't take.
        if (d.kind == ParamKind::Int || d.kind == ParamKind::Toggle || d.kind == ParamKind::Choice) {
            EXPECT_EQ(d.def, std::round(d.def));
            EXPECT_EQ(d.min, std::round(d.min));
            EXPECT_EQ(d.max, std::round(d.max));
        }
        if (d.kind == ParamKind::Toggle) {
            EXPECT_EQ(d.min, 0.f);
            EXPECT_EQ(d.max, 1.f);
        }
        if (d.kind == ParamKind::Choice) {
            EXPECT_EQ(d.min, 0.f);
            // The value is an index into the labels, so three labels need a maximum of 2. Adding a
            // label without raising max fails here.
            EXPECT_EQ(d.max + 1, static_cast<float>(d.labels.size()));
            EXPECT_TRUE(d.unit.empty());
        } else {
            EXPECT_TRUE(d.labels.empty());
        }
        // The centre has a meaning for skewed rows alone; elsewhere it must stay 0.
        if (d.kind != ParamKind::Skew) {
            EXPECT_EQ(d.skew_centre, 0.f);
        }
    }
}

// The sign of min sorts the skewed rows: above zero goes to the first set, zero or below to the
// second. Changing a minimum to or from zero therefore moves a row and breaks one of the lists.
TEST(EngineParams_Table, SkewRowsSplitIntoTheTwoCurves) {
    std::set<std::string_view> two_log, single_exp;
    for (const ParamDesc& d : ENGINE_PARAMS) {
        if (d.kind != ParamKind::Skew)
            continue;
        (d.min > 0 ? two_log : single_exp).insert(d.id);
    }
    std::set<std::string_view> want_two_log = {
        "op1-fixed-hz", "op2-fixed-hz", "op3-fixed-hz", "op4-fixed-hz", "op5-fixed-hz",  "op6-fixed-hz",
        "lfo2-rate",    "lfo1-rate",    "delay-time",   "reverb-decay", "filter-cutoff", "filter-drive",
        "hp-cutoff",    "phaser-rate",  "dyn-attack",   "dyn-release"};
    std::set<std::string_view> want_single = {"lfo2-delay", "lfo2-fade",  "mod-env-a",   "mod-env-d",
                                              "mod-env-r",  "glide-time", "stack-detune"};
    EXPECT_EQ(two_log, want_two_log);
    EXPECT_EQ(single_exp, want_single);
}

TEST(EngineParams_Table, ToNormalised) {
    // The lookup result is dereferenced directly, so the id has to exist in the table.
    auto row = [](const char* id) -> const ParamDesc& { return ENGINE_PARAMS[*find_engine_param(id)]; };
    // Skewed rows reach 0.5 at their centre, not halfway through the range: glide-time runs from 0
    // to 2000 yet 100 sits in the middle. Values beyond either end clamp to 0 or 1.
    struct Case {
        const char* id;
        float value;
        float want;
    } cases[] = {
        {"filter-cutoff", 1000, 0.5f},
        {"filter-cutoff", 20000, 1.f},
        {"filter-cutoff", 16.3516f, 0.f},
        {"filter-cutoff", 1e9f, 1.f},
        {"glide-time", 100, 0.5f},
        {"glide-time", 0, 0.f},
        {"glide-time", 2000, 1.f},
        {"glide-time", -5, 0.f},
        {"master-volume", -60, 0.f},
        {"master-volume", 6, 1.f},
        {"algo", 1, 0.f},
        {"algo", 32, 1.f},
        {"lfo1-rate", 2, 0.5f},
        {"filter-mode", 9, 1.f},
    };
    for (auto c : cases)
        EXPECT_NEAR(row(c.id).to_normalised(c.value), c.want, 1e-6f) << c.id << " " << c.value;
    // Every row keeps 0..1 and answers NaN with a finite position.
    for (const ParamDesc& d : ENGINE_PARAMS) {
        for (float v : {d.min, d.def, d.max, -1e30f, 1e30f, std::nanf("")}) {
            float n = d.to_normalised(v);
            // Both comparisons are false for NaN, so a NaN result fails here as well.
            EXPECT_TRUE(n >= 0.f && n <= 1.f) << d.id << " " << v << " -> " << n;
        }
    }
}

TEST(EngineParams_Table, Display) {
    auto row = [](const char* id) -> const ParamDesc& { return ENGINE_PARAMS[*find_engine_param(id)]; };
    // Whole-number rows round halves away from zero and saturate at the largest 64-bit integer, as
    // 1e30 shows. Choices round to the nearest label, so 1.6 picks index 2, and clamp at the ends,
    // so -3 shows the first one.
    struct Case {
        const char* id;
        float value;
        const char* want;
    } cases[] = {
        {"lfo1-rate", 2.4f, "2.40 Hz"},
        {"mod-env-s", 0.6f, "0.600"},
        {"op1-detune", -5, "-5 ct"},
        {"delay-on", 1, "On"},
        {"delay-on", 0.49f, "Off"},
        {"delay-on", std::nanf(""), "Off"},
        {"stack-distrib", 1.6f, "Random"},
        {"filter-mode", 7, "Notch"},
        {"filter-mode", -3, "LP"},
        {"op1-fixed-hz", 440, "440.00 Hz"},
        {"master-volume", -20, "-20.00 dB"},
        {"op1-level", 2.5f, "3"},
        {"op1-level", -2.5f, "-3"},
        {"op1-level", std::nanf(""), "0"},
        {"op1-level", 1e30f, "9223372036854775807"},
        {"phaser-spread", 180, "180.00 \u00B0"},
    };
    for (auto c : cases)
        EXPECT_EQ(row(c.id).display(c.value), c.want) << c.id;
}

TEST(EngineParams_Table, AdapterDescriptors) {
    // Stops the test on null, because the next lines dereference the result.
    ASSERT_NE(engine_param_desc(332), nullptr);
    EXPECT_EQ(engine_param_desc(332)->name, "Mod Env Delay");
    EXPECT_EQ(engine_param_desc(333)->name, "Mod Env Hold");
    EXPECT_EQ(engine_param_desc(333)->unit, "ms");
    EXPECT_EQ(engine_param_desc(333)->kind, ParamKind::Skew);
    EXPECT_EQ(engine_param_desc(333)->skew_centre, 100.f);
    EXPECT_EQ(engine_param_desc(334)->min, -1.f);
    EXPECT_EQ(engine_param_desc(334)->kind, ParamKind::Linear);
    EXPECT_EQ(engine_param_desc(334)->display(0.25f), "0.250");
    // Ids between the table and the adapter's own range have no descriptor; callers must expect
    // null.
    EXPECT_EQ(engine_param_desc(331), nullptr);
    EXPECT_EQ(engine_param_desc(300), nullptr);
    // Compares addresses: for a table id the caller gets the row itself, not a copy.
    EXPECT_EQ(engine_param_desc(208), &ENGINE_PARAMS[208]);
}

TEST(TempoSync, IndexForRateValues) {
    // Values snap to a division, so 2.0 and 2.4 both give 9. Anything off the scale clamps to
    // index 0 or 17, and NaN or an id that is not a synced rate, such as 250, gives 0.
    struct Case {
        uint32_t id;
        float value;
        uint64_t want;
    } cases[] = {{170, 2.4f, 9},         {170, 2.0f, 9}, {170, 0.01f, 0}, {170, 50, 17},
                 {135, 5.1f, 11},        {135, 2.0f, 9}, {173, 375, 12},  {173, 1, 0},
                 {173, 4000, 17},        {250, 375, 0},  {173, 1e9f, 17}, {173, -1e9f, 0},
                 {173, std::nanf(""), 0}};
    for (auto c : cases)
        EXPECT_EQ(sync_index_for(c.id, c.value), c.want) << c.id << " " << c.value;
}

// The mapping runs one way, from a rate or time to its partner: 170 leads to 171, but 171 leads
// nowhere.
TEST(TempoSync, Partners) {
    EXPECT_EQ(sync_partner_clap_id(170), std::optional<uint64_t>(171));
    EXPECT_EQ(sync_partner_clap_id(173), std::optional<uint64_t>(174));
    EXPECT_EQ(sync_partner_clap_id(135), std::optional<uint64_t>(138));
    EXPECT_EQ(sync_partner_clap_id(171), std::nullopt);
    EXPECT_EQ(sync_partner_clap_id(0), std::nullopt);
    // Checked with ASSERT so that the indexing below can't run on an empty list.
    ASSERT_EQ(sync_pairs().size(), 3u);
    EXPECT_EQ(sync_pairs()[0].rate_id, 170u);
}
