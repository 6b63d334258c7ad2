/*
 * Checks the telemetry path from the audio side to the reader through one shared array of 32-bit
 * words. The tap's write_block mixes samples into a scope ring, merges peaks and asks the engine
 * for its values and meters. The reader then copies the scope, takes peaks or polls for a frame.
 * Taking peaks and reading the scope change state, so the order of reads in a test matters.
 * Several tests store words directly to set up layouts and wraparounds that would be slow to reach
 * otherwise.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "support.hpp"
#include "tessaplate-bridge/telemetry.hpp"

using namespace bridge_test;
using namespace tessaplate_bridge::telemetry;

namespace {

struct TelemetryTest : testing::Test {
    Telemetry t = telemetry_with_frame(0);
    RecordingEngine engine;

    // The spans point into channels, which is held by value and so outlives the call.
    void write(std::vector<std::vector<float>> channels) {
        std::vector<std::span<const float>> spans(channels.begin(), channels.end());
        t.tap.write_block(engine, std::span<const std::span<const float>>(spans));
    }
    // Starts from zeros and passes on whether anything was written since the last read. Each call
    // uses up that freshness, which scope_fresh does not.
    std::array<float, SCOPE_LEN> scope(bool* fresh = nullptr) {
        std::array<float, SCOPE_LEN> out{};
        const bool f = t.reader.scope(out);
        if (fresh)
            *fresh = f;
        return out;
    }
};

}  // namespace

TEST_F(TelemetryTest, LayoutAtCreation) {
    EXPECT_EQ(t.words->len(), FIXED_WORDS);
    EXPECT_EQ(t.words->load(WORD_FRAME_SIZE), 0u);
    EXPECT_EQ(t.reader.frame_capacity(), 0u);
    // A frame of 10 adds 20 words because there are two slots. Their length words already belong
    // to the fixed part.
    EXPECT_EQ(telemetry_with_frame(10).words->len(), FIXED_WORDS + 20);
    EXPECT_EQ(telemetry_with_frame(10).reader.frame_capacity(), 10u);
}

TEST_F(TelemetryTest, MonoBlockFillsRingAndOnePeak) {
    std::vector<float> mono(100);
    for (int i = 0; i < 100; ++i)
        mono[i] = std::sin(0.1f * static_cast<float>(i)) * 0.8f;
    // The sine stays within 0.8, so this sample alone sets the peak, and its sign shows that peaks
    // are absolute values.
    mono[37] = -0.9f;
    write({mono});
    EXPECT_EQ(t.words->load(WORD_CHANNELS), 1u);
    EXPECT_EQ(t.words->load(WORD_TOTAL), 100u);
    const auto s = scope();
    // Samples are aligned to the end of the scope, so 100 frames fill its last 100 places.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(s[SCOPE_LEN - 100 + i], mono[i]);
    const Peaks p = t.reader.take_peaks();
    EXPECT_EQ(p.channels, 1u);
    EXPECT_EQ(p.left, 0.9f);
    EXPECT_EQ(p.right, 0.0f);
}

TEST_F(TelemetryTest, StereoAveragesIntoTheRingAndPeaksAreTakenOnce) {
    write({std::vector<float>(8, 1.0f), std::vector<float>(8, -1.0f)});
    // The ring holds the mean of both channels, here (1 - 1) / 2 = 0, while the peaks are kept per
    // channel.
    EXPECT_EQ(scope()[SCOPE_LEN - 1], 0.0f);
    Peaks p = t.reader.take_peaks();
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.left, 1.0f);
    EXPECT_EQ(p.right, 1.0f);
    // Taking clears the peaks but leaves the channel count.
    p = t.reader.take_peaks();
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.left, 0.0f);
    EXPECT_EQ(p.right, 0.0f);
}

TEST_F(TelemetryTest, PeaksMergeAcrossBlocksUntilTakenAndSkipNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Left keeps 0.3 from the first block over 0.1 from the second. Right rises from 0.1 to 0.5.
    // The NaN samples count for neither.
    write({{0.3f, nan, -0.2f}, {nan, nan, 0.1f}});
    write({{0.1f}, {-0.5f}});
    const Peaks p = t.reader.take_peaks();
    EXPECT_EQ(p.left, 0.3f);
    EXPECT_EQ(p.right, 0.5f);
}

TEST_F(TelemetryTest, ChannelsOfDifferentLengthsUseTheShorter) {
    // Only the first three frames count, so the 0.9 in the fourth must not appear in the peak.
    write({{0.5f, 0.5f, 0.5f, 0.9f}, {0.1f, 0.1f, 0.1f}});
    EXPECT_EQ(t.words->load(WORD_TOTAL), 3u);
    EXPECT_EQ(t.reader.take_peaks().left, 0.5f);
}

// A block without audio must still pass on the engine's values.
TEST_F(TelemetryTest, NoChannelsStillReportsTheEngine) {
    engine.values_out[0] = -3.5f;
    write({});
    EXPECT_EQ(t.words->load(WORD_TOTAL), 0u);
    EXPECT_EQ(t.reader.take_peaks().channels, 0u);
    EXPECT_EQ(t.reader.engine_values()[0], -3.5f);
}

TEST_F(TelemetryTest, EmptyBlockSetsChannelCountWithoutPeaks) {
    write({{}, {}});
    EXPECT_EQ(t.words->load(WORD_CHANNELS), 2u);
    EXPECT_EQ(t.words->load(WORD_TOTAL), 0u);
    const Peaks p = t.reader.take_peaks();
    EXPECT_EQ(p.channels, 2u);
    EXPECT_EQ(p.left, 0.0f);
}

TEST_F(TelemetryTest, ScopeGivesTheLastSamplesNewestLastAndReportsFreshness) {
    // 5000 frames in blocks that straddle the ring's wrap point.
    float next = 0.0f;
    // The counter runs on across blocks, so a sample lost, repeated or misplaced at a block edge
    // or at the wrap breaks the sequence. The values stay below 5000, where a float holds every
    // whole number exactly.
    for (int block = 0; block < 10; ++block) {
        std::vector<float> mono(500);
        for (auto& x : mono)
            x = next++;
        write({mono});
    }
    bool fresh = false;
    EXPECT_TRUE(t.reader.scope_fresh());
    const auto s = scope(&fresh);
    EXPECT_TRUE(fresh);
    // The last place holds 4999, the newest sample.
    for (std::size_t k = 0; k < SCOPE_LEN; ++k)
        ASSERT_EQ(s[k], 5000.0f - SCOPE_LEN + k) << k;
    EXPECT_FALSE(t.reader.scope_fresh());
    scope(&fresh);
    EXPECT_FALSE(fresh);
    write({{1.0f}});
    EXPECT_TRUE(t.reader.scope_fresh());
    EXPECT_TRUE(t.reader.scope_fresh());  // asking takes nothing
}

TEST_F(TelemetryTest, EngineValuesAndMetersThroughTheWriters) {
    for (std::size_t i = 0; i < 16; ++i)
        engine.values_out[i] = static_cast<float>(i) - 0.5f;
    engine.meter_out = {-0.75f, 0.25f};
    engine.meter_pairs = 4;
    // The engine double also writes 99 to slot 16 here, which must leave slots 0 to 15 as they
    // are.
    write({{0.0f}});
    const auto v = t.reader.engine_values();
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(v[i], static_cast<float>(i) - 0.5f);
    for (std::uint32_t m = 0; m < 4; ++m)
        EXPECT_EQ(t.reader.take_engine_peaks(m), (std::pair{0.75f, 0.25f}));
    // Pair 0 was taken in the loop above, so it reads zero until the next write.
    EXPECT_EQ(t.reader.take_engine_peaks(0), (std::pair{0.0f, 0.0f}));

    // Pairs past 3 are ignored by the writer and give nothing to the reader.
    t.tap.write_meter(4, 1.0f, 1.0f);
    // A NaN is skipped for its own side only, and the other side is still merged.
    t.tap.write_meter(0, std::numeric_limits<float>::quiet_NaN(), 0.5f);
    EXPECT_EQ(t.reader.take_engine_peaks(4), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(t.reader.take_engine_peaks(0), (std::pair{0.0f, 0.5f}));
}

TEST_F(TelemetryTest, FrameTotalWrapsAndTheTapResumesFromWordZero) {
    // Two frames short of the 32-bit limit, so four more frames carry the total past zero to 2.
    t.words->store(WORD_TOTAL, 0xFFFFFFFEu);
    // A new tap is needed because it picks up its position from the stored total when it is built.
    TelemetryTap tap(t.words, 0, 0);
    const std::vector<float> block{1.0f, 2.0f, 3.0f, 4.0f};
    const std::span<const float> one[] = {block};
    tap.write_block(engine, std::span<const std::span<const float>>(one));
    EXPECT_EQ(t.words->load(WORD_TOTAL), 2u);
    const auto s = scope();
    // The four samples lie on both sides of the wrap and must still read as one run.
    EXPECT_EQ(s[SCOPE_LEN - 1], 4.0f);
    EXPECT_EQ(s[SCOPE_LEN - 4], 1.0f);
}

TEST_F(TelemetryTest, PollFrameWithoutFramesIsFalse) {
    EXPECT_FALSE(t.reader.poll_frame());
    t.words->store(WORD_SEQUENCE, 1);  // a sequence with frame size 0 gives an empty frame
    EXPECT_TRUE(t.reader.poll_frame());
    EXPECT_TRUE(t.reader.frame().empty());
    // The sequence has not changed since the last poll, so there is nothing new.
    EXPECT_FALSE(t.reader.poll_frame());
}

TEST(Telemetry, PollFrameReadsTheSlotOfTheSequence) {
    Telemetry t = telemetry_with_frame(3);
    // Slot 1 (odd sequence) starts after slot 0's length word and 3 data words.
    const std::size_t slot1 = WORD_SLOTS + 4;
    // A slot starts with the number of words in use, here 2 of 3, followed by the floats as bit
    // patterns. The sequence is stored last, as it is what announces the frame.
    t.words->store(slot1, 2);
    t.words->store(slot1 + 1, std::bit_cast<std::uint32_t>(1.5f));
    t.words->store(slot1 + 2, std::bit_cast<std::uint32_t>(-2.0f));
    t.words->store(WORD_SEQUENCE, 3);
    ASSERT_TRUE(t.reader.poll_frame());
    ASSERT_EQ(t.reader.frame().size(), 2u);
    EXPECT_EQ(t.reader.frame()[0], 1.5f);
    EXPECT_EQ(t.reader.frame()[1], -2.0f);

    // Sequence 4 is even, so it selects slot 0. Without the limit, a length of 99 would reach past
    // the slot's 3 words.
    t.words->store(WORD_SLOTS, 99);  // a length past the capacity is limited to it
    t.words->store(WORD_SEQUENCE, 4);
    ASSERT_TRUE(t.reader.poll_frame());
    EXPECT_EQ(t.reader.frame().size(), 3u);
}

TEST(Telemetry, ReaderOverAShortArrayHasNoFrameRoom) {
    auto words = std::make_shared<tessaplate_bridge::WordArray>(FIXED_WORDS - 1);
    auto reader = TelemetryReader::over(words, 0);
    EXPECT_EQ(reader.frame_capacity(), 0u);
    // Behind the offset of 10 and the fixed words there are 10 words left, shared by two slots, so
    // the capacity is 5 and not the declared 8.
    auto offset = std::make_shared<tessaplate_bridge::WordArray>(FIXED_WORDS + 10 + 2 * 5);
    offset->store(10 + WORD_FRAME_SIZE, 8);  // declares more than there is room for
    EXPECT_EQ(TelemetryReader::over(offset, 10).frame_capacity(), 5u);
}

TEST(SharedWords, OperationsOfTheWordStore) {
    tessaplate_bridge::WordArray w(4);
    EXPECT_FALSE(w.is_empty());
    EXPECT_TRUE(tessaplate_bridge::BorrowedWords().is_empty());
    w.store(0, 5);
    EXPECT_EQ(w.swap(0, 9), 5u);
    // Each of these calls returns the value from before the change. Word 1 goes from 0 to 5 and
    // then to 7, and word 2 rises to 10 and stays there when offered 3.
    EXPECT_EQ(w.fetch_or(1, 0b101), 0u);
    EXPECT_EQ(w.fetch_add(1, 2), 0b101u);
    EXPECT_EQ(w.load(1), 7u);
    EXPECT_EQ(w.fetch_max(2, 10), 0u);
    EXPECT_EQ(w.fetch_max(2, 3), 10u);
    EXPECT_EQ(w.load(2), 10u);
    // Word 3 holds 0, not the expected 1, so nothing is stored and the value found is returned.
    const auto failed = w.compare_exchange(3, 1, 2);
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.previous, 0u);
    EXPECT_TRUE(w.compare_exchange(3, 0, 2).success);
    std::array<std::uint32_t, 4> all{};
    w.load_range(0, all);
    EXPECT_EQ(all, (std::array<std::uint32_t, 4>{9, 7, 10, 2}));
    // This style runs the dying statement in a freshly started copy of the test program instead of
    // only a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)w.load(4), "out of range");
    // The start is in range, but four words from index 2 would end at 6 in an array of 4.
    EXPECT_DEATH(w.load_range(2, all), "out of range");
}

// An oversized frame ends the process with a message instead of returning an error, so callers
// must keep to the limit of 65536 words.
TEST(TelemetryDeath, FrameOverMaxStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(telemetry_with_frame(MAX_FRAME + 1), "a frame of 65537 words is over MAX_FRAME");
}
