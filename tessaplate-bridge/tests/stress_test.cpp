// Two threads at once over the ring, the value words with their dirty bits, and the telemetry.
// Run under ThreadSanitizer by the test script; kept short.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "support.hpp"
#include "tessaplate-bridge/link.hpp"
#include "tessaplate-bridge/ring.hpp"
#include "tessaplate-bridge/telemetry.hpp"

using namespace bridge_test;

namespace {

constexpr std::size_t N = 335;

struct ValueEngine {
    std::array<float, N> value{};
    void process(engine::Channels) {}
    void note(const note::NoteEvent&) {}
    void set_param(std::uint32_t i, float v) { value[i] = v; }
    void transport(const engine::TransportInfo&) {}
    void reset() {}
    void values(engine::ValueWriter) {}
    void meters(engine::MeterWriter write) { write(0, meter, -meter); }
    void begin_patch_change() {}
    float meter = 0.0f;
};

struct CountingSink final : HostSink {
    std::size_t values = 0, begins = 0, ends = 0;
    void param_value(std::uint32_t, float) override { ++values; }
    void gesture_begin(std::uint32_t) override { ++begins; }
    void gesture_end(std::uint32_t) override { ++ends; }
};

}  // namespace

TEST(RingStress, EveryItemArrivesOnceInOrder) {
    constexpr std::uint32_t COUNT = 200000;
    SpscRing<EngineEvent> ring(64);
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < COUNT;) {
            if (ring.try_push(EngineEvent::set_param(i, static_cast<float>(i))))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    std::uint32_t expected = 0;
    while (expected < COUNT) {
        if (const auto e = ring.try_pop()) {
            ASSERT_EQ(e->index, expected);
            ASSERT_EQ(e->value, static_cast<float>(expected));
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_FALSE(ring.try_pop().has_value());
}

TEST(BridgeStress, EditorValuesSurviveOverflowAndHostValuesArriveNewestLast) {
    // A small queue so that overflow and resync happen constantly.
    auto [ui_end, engine_end] = bridge_with_frame(std::vector<float>(N, 0.0f), N, 16, 0);
    UiLink ui = std::move(ui_end);
    Link link(std::move(engine_end));
    ValueEngine engine;
    std::atomic<bool> editor_done{false};
    constexpr int EDITS = 100000;
    int host_rounds = 0;  // read after the join

    std::thread audio([&] {
        CountingSink sink;
        while (!editor_done.load()) {
            link.ui_to_host(sink, engine);
            // Host automation on the odd indices, increasing per index.
            ++host_rounds;
            for (std::uint32_t i = 1; i < N; i += 2)
                link.engine_end().publish_host(i, static_cast<float>(host_rounds));
        }
        link.ui_to_host(sink, engine);  // after the editor stopped: takes the last messages
    });

    // Editor: edits on the even indices with gestures around them, and host polling.
    std::array<float, N> last_host{};
    std::array<float, N> last_sent{};
    for (int k = 1; k <= EDITS; ++k) {
        const auto index = static_cast<std::uint32_t>((k * 2) % N) & ~1u;
        if (k % 50 == 0)
            ui.send(EngineEvent::gesture_begin(index));
        ui.send(EngineEvent::set_param(index, static_cast<float>(k)));
        last_sent[index] = static_cast<float>(k);
        if (k % 50 == 0)
            ui.send(EngineEvent::gesture_end(index));
        if (k % 100 == 0)
            ui.poll_host([&](std::uint32_t i, float v) {
                ASSERT_EQ(i % 2, 1u);
                // Never older than what an earlier take saw (a bit may bring a value seen before).
                ASSERT_GE(v, last_host[i]);
                last_host[i] = v;
            });
    }
    editor_done.store(true);
    audio.join();

    ui.poll_host([&](std::uint32_t i, float v) { last_host[i] = v; });
    for (std::uint32_t i = 0; i < N; ++i) {
        if (i % 2 == 0) {
            ASSERT_EQ(engine.value[i], last_sent[i]) << i;
            ASSERT_EQ(link.engine_end().values()[i], last_sent[i]) << i;
        } else {
            ASSERT_EQ(last_host[i], static_cast<float>(host_rounds)) << i;
            // No resync in between reverted the host's values to the editor's.
            ASSERT_EQ(link.engine_end().values()[i], static_cast<float>(host_rounds)) << i;
        }
    }
    EXPECT_GT(ui.dropped(), 0u);
    for (std::uint32_t i = 0; i < N; ++i)
        EXPECT_FALSE(link.gesture_open(i)) << i;
}

TEST(TelemetryStress, NoPeakIsLostBetweenMergeAndTake) {
    auto t = tessaplate_bridge::telemetry::telemetry_with_frame(0);
    constexpr int BLOCKS = 20000;
    std::atomic<bool> done{false};

    std::thread audio([&] {
        ValueEngine engine;
        std::array<float, 32> left{}, right{};
        for (int b = 1; b <= BLOCKS; ++b) {
            // Peaks rise and fall so that a lost merge or take shows in the maximum.
            const float level = static_cast<float>(b % 1000) / 1000.0f;
            left.fill(level);
            right.fill(-level);
            engine.meter = level;
            const std::span<const float> chans[] = {left, right};
            t.tap.write_block(engine, std::span<const std::span<const float>>(chans));
        }
        done.store(true);
    });

    float max_left = 0.0f, max_right = 0.0f, max_meter = 0.0f;
    std::array<float, tessaplate_bridge::telemetry::SCOPE_LEN> scope{};
    auto take = [&] {
        const auto p = t.reader.take_peaks();
        if (p.left > max_left)
            max_left = p.left;
        if (p.right > max_right)
            max_right = p.right;
        const auto m = t.reader.take_engine_peaks(0);
        if (m.first > max_meter)
            max_meter = m.first;
    };
    while (!done.load()) {
        take();
        t.reader.scope(scope);
        for (float s : scope)
            ASSERT_EQ(s, 0.0f);  // left and right always cancel in the mean
    }
    audio.join();
    take();
    EXPECT_EQ(max_left, 0.999f);
    EXPECT_EQ(max_right, 0.999f);
    EXPECT_EQ(max_meter, 0.999f);
}
