/*
 * Drives a UiLink and an EngineEnd built as a pair, both from one thread, so the outcome of each
 * step is fixed. Edits travel through the queue, host values come back through the dirty bits, and
 * a load or a queue overflow makes the engine end read the UI words again. The tests check which
 * of these sources wins when they meet, and what becomes of values that are not finite. The
 * fixture's queue holds 1024 events, so the 1025th send without a drain overflows it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support.hpp"
#include "tessaplate-bridge/bridge.hpp"

using namespace bridge_test;

namespace {

// 335 is 5 * 64 + 15, so the dirty bits end in a partly used word; the last parameter, 334, is bit
// 14 of word 5.
constexpr std::size_t N = 335;
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Each index gets a value of its own, so a mix-up of parameters shows. Multiples of 0.25 are exact
// in a float, which allows comparison with EXPECT_EQ.
std::vector<float> defaults() {
    std::vector<float> v(N);
    for (std::size_t i = 0; i < N; ++i)
        v[i] = 0.25f * static_cast<float>(i);
    return v;
}

// Member order matters: initial must exist before the bridge is built from it, and ui and end
// refer into ends. No defaults are passed, so the initial values also serve as the defaults.
struct BridgeTest : testing::Test {
    std::vector<float> initial = defaults();
    std::pair<UiLink, EngineEnd> ends = bridge_with_frame(initial, N, 1024, 0);
    UiLink& ui = ends.first;
    EngineEnd& end = ends.second;

    std::vector<EngineEvent> drain_all(bool* resynced = nullptr) {
        std::vector<EngineEvent> out;
        const bool r = end.drain([&](const EngineEvent& e) { out.push_back(e); });
        if (resynced)
            *resynced = r;
        return out;
    }
    std::vector<std::pair<std::uint32_t, float>> poll() {
        std::vector<std::pair<std::uint32_t, float>> out;
        ui.poll_host([&](std::uint32_t i, float v) { out.emplace_back(i, v); });
        return out;
    }
};

}  // namespace

TEST_F(BridgeTest, StartsFromTheInitialValuesEverywhere) {
    for (std::uint32_t i = 0; i < N; ++i) {
        EXPECT_EQ(end.seed(i), initial[i]);
        EXPECT_EQ(end.values()[i], initial[i]);
    }
    // Building the bridge fills the words without marking anything as changed, so neither side has
    // news to collect.
    EXPECT_TRUE(poll().empty());
    EXPECT_TRUE(drain_all().empty());
    EXPECT_FALSE(end.take_load());
}

TEST_F(BridgeTest, DrainHandsOnEventsInQueueOrderAndTracksValues) {
    const EngineEvent sent[] = {
        EngineEvent::gesture_begin(7),   EngineEvent::set_param(7, 1.5f), EngineEvent::show_page(2, 3),
        EngineEvent::set_param(7, 2.5f), EngineEvent::reset_voices(),     EngineEvent::gesture_end(7),
    };
    for (const auto& e : sent)
        ui.send(e);
    // Starts as true so that the check below proves that the drain itself answered false.
    bool resynced = true;
    const auto got = drain_all(&resynced);
    EXPECT_FALSE(resynced);
    ASSERT_EQ(got.size(), std::size(sent));
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], sent[i]) << i;
    EXPECT_EQ(got[2].group, 2);
    EXPECT_EQ(got[2].page(), 3);
    EXPECT_EQ(end.values()[7], 2.5f);
    EXPECT_EQ(end.seed(7), 2.5f);
    EXPECT_EQ(ui.dropped(), 0u);
}

TEST_F(BridgeTest, LoadMarkerEndsADrainAndIsNotHandedOn) {
    ui.send(EngineEvent::set_param(1, 10.0f));
    ui.send(EngineEvent::load_marker());
    ui.send(EngineEvent::set_param(2, 20.0f));
    auto got = drain_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], EngineEvent::set_param(1, 10.0f));
    // The marker ended the first drain with the later edit still queued; it comes out now.
    got = drain_all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], EngineEvent::set_param(2, 20.0f));
}

TEST_F(BridgeTest, OverflowDiscardsTheQueueAndReappliesEveryUiWord) {
    // 1024 fit; the 1025th is dropped but its value is already in the UI word.
    for (std::uint32_t k = 0; k < 1024; ++k)
        ui.send(EngineEvent::set_param(k % 300, 1000.0f + k));
    EXPECT_EQ(ui.dropped(), 0u);
    ui.send(EngineEvent::set_param(334, -5.0f));
    EXPECT_EQ(ui.dropped(), 1u);
    ui.send(EngineEvent::gesture_begin(3));  // also dropped: gestures are not restored
    EXPECT_EQ(ui.dropped(), 2u);

    bool resynced = false;
    const auto got = drain_all(&resynced);
    EXPECT_TRUE(resynced);
    // None of the 1024 queued events is handed on. The drain gives one SetParam for each parameter
    // instead, in index order and with the value of its UI word.
    ASSERT_EQ(got.size(), N);
    for (std::uint32_t i = 0; i < N; ++i) {
        EXPECT_EQ(got[i].tag, EventTag::SetParam);
        EXPECT_EQ(got[i].index, i);
    }
    // Index 0 was last set by event 900 (900 % 300 == 0); 299 by event 899; 300..333 untouched.
    EXPECT_EQ(got[0].value, 1900.0f);
    EXPECT_EQ(got[299].value, 1899.0f);
    EXPECT_EQ(got[300].value, initial[300]);
    EXPECT_EQ(got[334].value, -5.0f);
    EXPECT_EQ(end.values()[334], -5.0f);

    // The resync is taken once; the next drain is ordinary, and the counter is never reset.
    ui.send(EngineEvent::set_param(5, 1.0f));
    const auto next = drain_all(&resynced);
    EXPECT_FALSE(resynced);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(ui.dropped(), 2u);
}

// The editor takes host values without sending them back, so its own UI word would still hold
// the value it set before the host's change.
TEST_F(BridgeTest, ResyncAndLoadKeepWhatTheHostSetAfterTheEditor) {
    ui.send(EngineEvent::set_param(6, 1.0f));
    drain_all();
    end.publish_host(6, 8.0f);
    end.publish_host(7, 9.0f);
    // Page events write no UI word, so overflowing the queue with them forces a resync that shows
    // just what publish_host left in the words.
    for (int k = 0; k < 1025; ++k)
        ui.send(EngineEvent::show_page(0, 1));
    const auto got = drain_all();
    ASSERT_EQ(got.size(), N);
    EXPECT_EQ(got[6].value, 8.0f);
    EXPECT_EQ(got[7].value, 9.0f);
    EXPECT_EQ(end.values()[6], 8.0f);

    // A load with the host's change after it: the change is newer and the editor will poll it.
    std::vector<float> patch(N, 2.0f);
    ui.load(patch);
    // This overwrites the patch's 2 in the UI word, so both the seed and the load that follow read
    // 4.
    end.publish_host(7, 4.0f);
    EXPECT_EQ(end.seed(7), 4.0f);
    RecordingEngine engine;
    ASSERT_TRUE(end.take_load(engine));
    // The host's 8 for parameter 6 came before the load, so here the patch wins.
    EXPECT_EQ(end.values()[6], 2.0f);
    EXPECT_EQ(end.values()[7], 4.0f);
}

TEST_F(BridgeTest, OverflowHandsOnEventsQueuedAfterTheDiscard) {
    for (int k = 0; k < 1025; ++k)
        ui.send(EngineEvent::gesture_begin(1));
    // The consumer sees the queue's state at each pop: these arrive after the resync values.
    std::vector<EngineEvent> got;
    bool first = true;
    end.drain([&](const EngineEvent& e) {
        if (first) {  // the discard is over once the first resync value arrives
            ui.send(EngineEvent::set_param(9, 42.0f));
            ui.send(EngineEvent::gesture_end(9));
            first = false;
        }
        got.push_back(e);
    });
    ASSERT_EQ(got.size(), N + 2);
    // The value 42 arrives twice: the edit is sent while the resync is at index 0, so the word is
    // read at index 9 and the queued event still follows after the N values.
    EXPECT_EQ(got[9].value, 42.0f);  // the UI word was already written when it was read
    EXPECT_EQ(got[N], EngineEvent::set_param(9, 42.0f));
    EXPECT_EQ(got[N + 1], EngineEvent::gesture_end(9));
}

TEST_F(BridgeTest, TakeLoadDiscardsQueuedEditsAndSetsAllValuesAfterOnePatchChange) {
    std::vector<float> patch(N);
    // The patch runs from -1 to -335 while the initial values are 0 or above, so a parameter
    // missed by the load would stand out.
    for (std::size_t i = 0; i < N; ++i)
        patch[i] = -1.0f - static_cast<float>(i);
    ui.load(patch);
    ui.send(EngineEvent::set_param(4, 77.0f));  // after the load: value already in the word
    ui.send(EngineEvent::gesture_begin(4));

    EXPECT_EQ(end.seed(4), 77.0f);  // a pending load seeds from the UI words

    RecordingEngine engine;
    ASSERT_TRUE(end.take_load(engine));
    // One patch change comes first, then one SetParam for each parameter.
    ASSERT_EQ(engine.log.count, N + 1);
    EXPECT_EQ(engine.log[0].op, Op::PatchChange);
    for (std::uint32_t i = 0; i < N; ++i) {
        const float want = i == 4 ? 77.0f : patch[i];
        EXPECT_EQ(engine.log[i + 1], (Call{Op::SetParam, i, want})) << i;
        EXPECT_EQ(end.values()[i], want);
    }
    // The edit and the gesture sent after the load were discarded with the queue; the edit
    // survived through its UI word alone.
    EXPECT_TRUE(drain_all().empty());
    EXPECT_FALSE(end.take_load(engine));
    EXPECT_EQ(end.seed(0), patch[0]);
}

TEST_F(BridgeTest, ShortLoadChangesOnlyItsWordsAndNonFiniteBecomeDefaults) {
    ui.send(EngineEvent::set_param(3, 9.0f));
    drain_all();
    ui.load(std::vector<float>{5.0f, NaN, -Inf});
    ASSERT_TRUE(end.take_load());
    EXPECT_EQ(end.values()[0], 5.0f);
    EXPECT_EQ(end.values()[1], initial[1]);
    EXPECT_EQ(end.values()[2], initial[2]);
    // The load wrote three words only. Taking it reads all of them, so parameter 3 keeps the edit
    // made earlier and 334 its initial value.
    EXPECT_EQ(end.values()[3], 9.0f);
    EXPECT_EQ(end.values()[334], initial[334]);
}

TEST_F(BridgeTest, NonFiniteEditorValueReachesTheEngineAsTheDefault) {
    ui.send(EngineEvent::set_param(10, 3.0f));
    ui.send(EngineEvent::set_param(10, NaN));
    ui.send(EngineEvent::set_param(11, Inf));
    const auto got = drain_all();
    ASSERT_EQ(got.size(), 3u);
    // The sender replaces the value before it stores the word and queues the event, so both carry
    // the default, here 10 * 0.25 = 2.5.
    EXPECT_EQ(got[1].value, initial[10]);
    EXPECT_EQ(got[2].value, initial[11]);
    EXPECT_EQ(end.values()[10], initial[10]);
}

TEST(Bridge, NonFiniteInitialValuesUseTheGivenDefaults) {
    const std::vector<float> init{NaN, 2.0f, Inf};
    const std::vector<float> defs{7.0f, 8.0f, NaN};
    // There are four parameters but three entries in each list. The finite defaults become 7, 8,
    // 0, 0, and these stand in wherever the initial value is missing or not finite.
    auto [ui, end] = bridge_with_frame(init, 4, 16, 0, defs);
    EXPECT_EQ(end.seed(0), 7.0f);
    EXPECT_EQ(end.seed(1), 2.0f);
    EXPECT_EQ(end.seed(2), 0.0f);  // no finite default either
    EXPECT_EQ(end.seed(3), 0.0f);  // past the initial list
    ui.send(EngineEvent::set_param(0, -NaN));
    end.drain([](const EngineEvent& e) { EXPECT_EQ(e.value, 7.0f); });
}

TEST_F(BridgeTest, PollReportsEachChangedParameterOnceAscendingWithTheNewestValue) {
    end.publish_host(70, 1.0f);
    end.publish_host(3, 2.0f);
    end.publish_host(70, 3.0f);
    end.publish_host(334, 4.0f);  // last bit of the last, partial dirty word
    end.publish_host(63, 5.0f);   // word boundary
    end.publish_host(64, 6.0f);
    using P = std::pair<std::uint32_t, float>;
    // Polling scans the dirty words upwards and takes the lowest set bit first, so publishing
    // order is lost. Parameter 70 is bit 6 of word 1; its second change sets the same bit again,
    // so it is reported once, with 3.
    EXPECT_EQ(poll(), (std::vector<P>{{3, 2.0f}, {63, 5.0f}, {64, 6.0f}, {70, 3.0f}, {334, 4.0f}}));
    EXPECT_TRUE(poll().empty());
    EXPECT_EQ(end.values()[70], 3.0f);
}

TEST_F(BridgeTest, NonFiniteHostValueIsRefused) {
    end.publish_host(12, 1.0f);
    // Clears the mark left by the accepted value, so that a later report could come only from the
    // refused ones.
    poll();
    end.publish_host(12, NaN);
    end.publish_host(13, -Inf);
    EXPECT_TRUE(poll().empty());
    EXPECT_EQ(end.values()[12], 1.0f);
    EXPECT_EQ(end.seed(13), initial[13]);
}

TEST_F(BridgeTest, SeedIncludesHostChangesWhileNoLoadIsPending) {
    end.publish_host(20, 123.0f);
    EXPECT_EQ(end.seed(20), 123.0f);
    std::vector<float> patch(N, 0.5f);
    ui.load(patch);
    // With a load pending, the seed comes from the UI word, which the patch has overwritten, and
    // not from the engine end's own value, still 123.
    EXPECT_EQ(end.seed(20), 0.5f);
    RecordingEngine engine;
    EXPECT_TRUE(end.take_load(engine));  // seeding left the flag for the first block
}

// Each death check runs its statement in a child process, so the test itself goes on to the next
// one. Index 4 is the first outside a table of four.
TEST(BridgeDeath, IndexOutsideTheTableStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto [ui, end] = bridge_with_frame(std::vector<float>(4, 0.0f), 4, 8, 0);
    EXPECT_DEATH(ui.send(EngineEvent::set_param(4, 1.0f)), "outside the table");
    EXPECT_DEATH(end.publish_host(4, 1.0f), "outside the table");
    EXPECT_DEATH((void)end.seed(99), "outside the table");
}
