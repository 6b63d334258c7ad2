/*
 * Checks how a link carries what the UI queues to the host and the engine, all on one thread so
 * that the order of calls is exact. A test sends events or a load on the UI end, then drains them
 * with ui_to_host, which takes a sink alone while inactive, or a sink and an engine for an audio
 * block. Recording doubles log what comes out. The link remembers open gestures and a pending load
 * between drains, so tests that need such state drain once, clear the logs, and only then run the
 * drain they check.
 */
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "support.hpp"
#include "tessaplate-bridge/link.hpp"

using namespace bridge_test;

namespace {

// Each end of the queue has exactly one owner; the link moves between threads.
static_assert(!std::is_copy_constructible_v<Link> && std::is_nothrow_move_constructible_v<Link>);
static_assert(!std::is_copy_constructible_v<EngineEnd> && !std::is_copy_constructible_v<UiLink>);

// The number of values in each bridge here, so a full pass over them logs 335 calls.
constexpr std::size_t N = 335;

// Members are built in the order written, so ends must stand before ui and link, which are moved
// out of it. The queue takes 1024 events and every value starts at 0.5.
struct LinkTest : testing::Test {
    std::pair<UiLink, EngineEnd> ends = bridge_with_frame(std::vector<float>(N, 0.5f), N, 1024, 0);
    UiLink ui = std::move(ends.first);
    Link link{std::move(ends.second)};
    RecordingEngine engine;
    RecordingSink host;

    void block() { link.ui_to_host(host, engine); }
    void inactive_flush() { link.ui_to_host(host); }
};

}  // namespace

// The page event reaches neither log. The voice reset arrives as begin_patch_change, not as the
// engine's reset, and only the value is echoed, so three events make two engine calls and one host
// call.
TEST_F(LinkTest, SetParamDrivesTheEngineAndEchoesToTheHost) {
    ui.send(EngineEvent::set_param(2, 440.0f));
    ui.send(EngineEvent::show_page(1, 2));
    ui.send(EngineEvent::reset_voices());
    block();
    ASSERT_EQ(engine.log.count, 2u);
    EXPECT_EQ(engine.log[0], (Call{Op::SetParam, 2, 440.0f}));
    EXPECT_EQ(engine.log[1].op, Op::PatchChange);
    ASSERT_EQ(host.log.count, 1u);
    EXPECT_EQ(host.log[0], (Call{Op::ParamValue, 2, 440.0f}));
}

TEST_F(LinkTest, GesturesReachTheHostOncePerOpenGesture) {
    struct Case {
        const char* name;
        std::vector<EngineEvent> sent;
        std::vector<Call> host;
    };
    const Case cases[] = {
        {"double begin", {EngineEvent::gesture_begin(5), EngineEvent::gesture_begin(5)}, {{Op::Begin, 5}}},
        {"end without begin", {EngineEvent::gesture_end(6)}, {}},
        {"begin, set, end",
         {EngineEvent::gesture_begin(7), EngineEvent::set_param(7, 1.0f), EngineEvent::gesture_end(7),
          EngineEvent::gesture_end(7)},
         {{Op::Begin, 7}, {Op::ParamValue, 7, 1.0f}, {Op::End, 7}}},
    };
    // A fresh bridge per case matters because "double begin" leaves gesture 5 open.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [u, e] = bridge_with_frame(std::vector<float>(N, 0.0f), N, 1024, 0);
        Link l(std::move(e));
        RecordingSink sink;
        RecordingEngine eng;
        for (const auto& ev : c.sent)
            u.send(ev);
        l.ui_to_host(sink, eng);
        ASSERT_EQ(sink.log.count, c.host.size());
        for (std::size_t i = 0; i < c.host.size(); ++i)
            EXPECT_EQ(sink.log[i], c.host[i]) << i;
    }
}

// With its end discarded, gesture 40 would stay open in the host for good, so the drain that takes
// the load closes whatever is still open.
TEST_F(LinkTest, LoadEndsAGestureWhoseEndWasDiscarded) {
    ui.send(EngineEvent::gesture_begin(40));
    ui.send(EngineEvent::gesture_begin(3));
    block();
    EXPECT_TRUE(link.gesture_open(40));
    host.log.clear();
    engine.log.clear();

    ui.load(std::vector<float>(N, 2.0f));
    ui.send(EngineEvent::gesture_end(40));  // discarded by the load
    ui.send(EngineEvent::set_param(1, 9.0f));
    block();
    // No value echo for a load (the host rescans); one patch change and every value.
    ASSERT_EQ(engine.log.count, N + 1);
    EXPECT_EQ(engine.log[0].op, Op::PatchChange);
    // Entry 0 is the patch change and entry 1 is index 0, so index 1 sits at entry 2. It already
    // holds 9, not the loaded 2, because the later set is folded into the same pass.
    EXPECT_EQ(engine.log[2], (Call{Op::SetParam, 1, 9.0f}));
    ASSERT_EQ(host.log.count, 2u);
    // Ends come in ascending index order, although 40 was opened first.
    EXPECT_EQ(host.log[0], (Call{Op::End, 3}));
    EXPECT_EQ(host.log[1], (Call{Op::End, 40}));
    EXPECT_FALSE(link.gesture_open(40));
}

// The same overflow seen from either owner of the link: all values ascending, then what was
// queued after the discard, then an end for every open gesture.
TEST_F(LinkTest, OverflowResyncsValuesThenLaterEventsThenEndsOpenGestures) {
    for (const bool active : {false, true}) {
        SCOPED_TRACE(active ? "audio thread" : "main thread");
        auto [u, e] = bridge_with_frame(std::vector<float>(N, 0.0f), N, 1024, 0);
        Link l(std::move(e));
        RecordingSink sink;
        RecordingEngine eng;
        u.send(EngineEvent::gesture_begin(8));
        active ? l.ui_to_host(sink, eng) : l.ui_to_host(sink);
        sink.log.clear();
        eng.log.clear();

        // Fills the queue to its last slot, so the end that follows is lost and the next drain has
        // to resync.
        for (int k = 0; k < 1024; ++k)
            u.send(EngineEvent::set_param(100, static_cast<float>(k)));
        u.send(EngineEvent::gesture_end(8));  // the 1025th: dropped
        ASSERT_EQ(u.dropped(), 1u);

        bool queued_after = false;
        // Plays a UI that keeps sending during the resync. The first value callback queues two
        // more events, which must come out after all the values and not be thrown away with the
        // old queue.
        struct Late final : HostSink {
            RecordingSink& inner;
            UiLink& ui;
            bool& once;
            Late(RecordingSink& s, UiLink& u, bool& o) : inner(s), ui(u), once(o) {}
            void param_value(std::uint32_t i, float v) override {
                if (!once) {
                    once = true;
                    ui.send(EngineEvent::gesture_begin(20));
                    ui.send(EngineEvent::set_param(20, 3.0f));
                }
                inner.param_value(i, v);
            }
            void gesture_begin(std::uint32_t i) override { inner.gesture_begin(i); }
            void gesture_end(std::uint32_t i) override { inner.gesture_end(i); }
        } late(sink, u, queued_after);
        active ? l.ui_to_host(late, eng) : l.ui_to_host(late);

        // 335 values, the late begin and set, and the ends of gestures 8 and 20 make 339 calls.
        ASSERT_EQ(sink.log.count, N + 4);
        for (std::uint32_t i = 0; i < N; ++i) {
            ASSERT_EQ(sink.log[i].op, Op::ParamValue);
            ASSERT_EQ(sink.log[i].index, i);
        }
        EXPECT_EQ(sink.log[100].value, 1023.0f);
        EXPECT_EQ(sink.log[N], (Call{Op::Begin, 20}));
        EXPECT_EQ(sink.log[N + 1], (Call{Op::ParamValue, 20, 3.0f}));
        EXPECT_EQ(sink.log[N + 2], (Call{Op::End, 8}));
        EXPECT_EQ(sink.log[N + 3], (Call{Op::End, 20}));
        // The engine gets the 335 values and the late set of index 20, which leaves no room for a
        // patch change, unlike a load.
        EXPECT_EQ(eng.log.count, active ? N + 1 : 0u);
        EXPECT_EQ(l.engine_end().values()[100], 1023.0f);
    }
}

TEST_F(LinkTest, InactiveFlushTakesALoadIntoTheEngineEndsCopy) {
    ui.send(EngineEvent::gesture_begin(0));
    inactive_flush();
    host.log.clear();
    std::vector<float> patch(N, 7.0f);
    ui.load(patch);
    ui.send(EngineEvent::reset_voices());  // nothing to act on without an engine
    ui.send(EngineEvent::load_marker());
    ui.send(EngineEvent::set_param(9, 1.0f));  // after the marker: handed on
    inactive_flush();
    ASSERT_EQ(host.log.count, 2u);
    EXPECT_EQ(host.log[0], (Call{Op::ParamValue, 9, 1.0f}));
    EXPECT_EQ(host.log[1], (Call{Op::End, 0}));
    // Index 5 shows that the loaded patch was copied, and index 9 that the later set was applied
    // on top of it.
    EXPECT_EQ(link.engine_end().seed(5), 7.0f);
    EXPECT_EQ(link.engine_end().seed(9), 1.0f);

    // Taken: the next activation's first block has no load left to apply.
    block();
    EXPECT_EQ(engine.log.count, 0u);
}

TEST_F(LinkTest, PendingLoadAtActivationIsPerformedByTheFirstBlock) {
    ui.load(std::vector<float>(N, 3.0f));
    // Seeds the engine as an activation would. Reading seeds already gives the loaded values but
    // does not take the load, so the first block still performs it in full.
    for (std::uint32_t i = 0; i < N; ++i)
        engine.set_param(i, link.engine_end().seed(i));
    engine.reset();
    EXPECT_EQ(engine.log[10].value, 3.0f);
    engine.log.clear();
    block();
    EXPECT_EQ(engine.log.count, N + 1);
    EXPECT_EQ(engine.log[0].op, Op::PatchChange);
}
