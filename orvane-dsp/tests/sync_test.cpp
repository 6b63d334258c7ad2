/*
 * Checks the tempo division table first, then the lookups that index it: a 0..1 position to an
 * index, and an index with a tempo to hertz or seconds.
 */
#include "orvane-dsp/sync.hpp"

#include <gtest/gtest.h>

using namespace orvane_dsp;

TEST(Subdivisions, DottedAndTripletFollowThePlainOne) {
    const char* labels[18] = {"1/1", "1/1.", "1/1T", "1/2",  "1/2.",  "1/2T",  "1/4",  "1/4.",  "1/4T",
                              "1/8", "1/8.", "1/8T", "1/16", "1/16.", "1/16T", "1/32", "1/32.", "1/32T"};
    float plain = 4.0f;
    // Each pass takes one plain, dotted and triplet trio, so the count must be a multiple of three
    // and at most 18.
    for (std::size_t i = 0; i < SUBDIVISION_COUNT; i += 3) {
        EXPECT_EQ(SUBDIVISIONS[i].label, labels[i]);
        EXPECT_EQ(SUBDIVISIONS[i + 1].label, labels[i + 1]);
        EXPECT_EQ(SUBDIVISIONS[i + 2].label, labels[i + 2]);
        EXPECT_FLOAT_EQ(SUBDIVISIONS[i].quarters, plain);
        EXPECT_FLOAT_EQ(SUBDIVISIONS[i + 1].quarters, plain * 1.5f);
        EXPECT_FLOAT_EQ(SUBDIVISIONS[i + 2].quarters, plain * 2.0f / 3.0f);
        plain /= 2.0f;
    }
    // Exact equality here, where the loop allows a few ulps.
    EXPECT_EQ(SUBDIVISIONS[17].quarters, 0.083333336f);
    EXPECT_EQ(SUBDIVISIONS[2].quarters, 2.6666667f);
}

// Expected indices follow n * 17 rounded to nearest: 0.0294 gives 0.4998, so 0; 0.03 gives 0.51,
// so 1. Positions outside 0..1 clamp; NaN gives 0.
TEST(Subdivisions, IndexFromPosition) {
    struct Case {
        float n;
        uint64_t want;
    } cases[] = {{0.f, 0},     {0.5f, 9}, {1.f, 17}, {2.f, 17}, {-1.f, 0}, {__builtin_nanf(""), 0},
                 {0.0294f, 0}, {0.03f, 1}};
    for (auto c : cases)
        EXPECT_EQ(sync_index_from_normalised(c.n), c.want) << c.n;
}

TEST(Subdivisions, FrequencyAndTimeAtTempo) {
    // Half a quarter at two quarters per second lasts 0.25 s, hence 4 Hz.
    EXPECT_FLOAT_EQ(division_hz(9, 120), 4.0f);   // 1/8 at 120 BPM
    EXPECT_FLOAT_EQ(division_hz(11, 120), 6.0f);  // 1/8T
    EXPECT_FLOAT_EQ(division_seconds(12, 120), 0.125f);
    EXPECT_FLOAT_EQ(division_seconds(0, 120), 2.0f);
    EXPECT_FLOAT_EQ(division_seconds(10, 120), 0.375f);                     // 1/8.
    EXPECT_FLOAT_EQ(division_seconds(40, 120), division_seconds(17, 120));  // past the table: the last
}
