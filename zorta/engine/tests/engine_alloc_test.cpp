// After construction the engine allocates nothing: a counting operator new watches a
// long render with notes, controllers, matrix motion, factor switches and patch changes.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>

#include "engine_fixture.hpp"
#include "test-support/alloc_counter.hpp"

using namespace engine_fixture;

TEST(EngineAllocation, NoHeapAllocationAfterConstruction) {
    DenormalsOff ftz;
    auto patch = init_host_values();
    patch[156] = 7;           // 8 lanes
    patch[172] = 1;           // delay on
    patch[178] = 1;           // reverb on
    patch[195] = 1;           // phaser on
    patch[201] = 1;           // dynamics on
    patch[207] = 12;          // dynamics drive: its 2x path
    patch[193] = 1;           // limiter
    patch[161] = 0.5f;        // slot 1: LFO 2 -> Global Pitch
    patch[163] = 0.7f;        // slot 3: Velocity -> Op 2 Level
    ZortaEngine e(48000.0f);  // everything it needs is allocated here

    std::vector<float> l(512), r(512);
    std::span<float> ch[2] = {l, r};
    tessaplate_bridge::engine::TransportInfo tr;
    std::optional<test_support::CountAllocations> counted(std::in_place, test_support::Threads::All);
    for (uint32_t i = 0; i < 335; ++i)
        e.set_param(i, patch[i]);
    e.reset();
    for (int block = 0; block < 400; ++block) {
        tr.playing = block % 150 < 140;
        tr.tempo = 100.0 + block % 40;
        e.transport(tr);
        if (block % 3 == 0)
            e.note(NoteEvent::note_on(0, static_cast<uint8_t>(36 + (block * 7) % 60), 0.8f));
        if (block % 4 == 1)
            e.note(NoteEvent::note_off(0, static_cast<uint8_t>(36 + ((block - 1) * 7) % 60), 0.f));
        e.note(NoteEvent::raw_midi(0xB0, 1, static_cast<uint8_t>(block % 128)));
        e.note(NoteEvent::pitch_bend(0, 8192, static_cast<float>(block % 20) / 10.0f - 1.0f));
        if (block % 50 == 10)
            e.set_param(185, block % 100 < 50 ? 1.f : 0.f);  // filter on / off
        if (block % 80 == 20)
            e.set_param(331, block % 160 < 80 ? 1.f : 0.f);  // quality
        if (block % 60 == 30)
            e.set_param(132, static_cast<float>(block % 32));  // algorithm
        if (block % 70 == 35)
            e.set_param(334, block % 140 < 70 ? 0.8f : -0.5f);  // delay colour
        if (block % 97 == 50)
            e.begin_patch_change();
        e.process(ch);
        e.values([](uint32_t, float) {});
    }
    const std::size_t allocations = counted->count();
    counted.reset();
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(std::isfinite(l[0]));
}
