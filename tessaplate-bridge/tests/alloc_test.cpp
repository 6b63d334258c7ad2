// The engine-side paths must not allocate once the bridge is built: a counting operator new
// watches them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "support.hpp"
#include "test-support/alloc_counter.hpp"
#include "tessaplate-bridge/link.hpp"

using test_support::CountAllocations;

using namespace bridge_test;

TEST(NoAllocation, EngineSidePathsAllocateNothing) {
    constexpr std::size_t N = 335;
    auto [ui, end] = bridge_with_frame(std::vector<float>(N, 0.0f), N, 1024, 0);
    Link link(std::move(end));
    auto engine = std::make_unique<RecordingEngine>();
    auto host = std::make_unique<RecordingSink>();
    std::vector<float> left(256, 0.5f), right(256, -0.25f);
    const std::vector<float> patch(N, 1.0f);

    CountAllocations scope;
    // Ordinary messages, an overflow with its resync, and a load; both owners of the link.
    for (std::uint32_t k = 0; k < 1100; ++k)
        ui.send(EngineEvent::set_param(k % N, 2.0f));
    ui.send(EngineEvent::gesture_begin(1));
    link.ui_to_host(*host, *engine);
    ui.send(EngineEvent::gesture_begin(2));
    ui.send(EngineEvent::reset_voices());
    link.ui_to_host(*host, *engine);
    ui.load(patch);
    link.ui_to_host(*host, *engine);
    ui.load(patch);
    ui.send(EngineEvent::gesture_begin(3));
    link.ui_to_host(*host);
    link.engine_end().publish_host(7, 3.0f);
    (void)link.engine_end().seed(7);

    std::span<float> chans[] = {left, right};
    link.engine_end().telemetry().write_block(*engine, engine::Channels(chans));
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(host->log.count, N);  // the paths really ran
}
