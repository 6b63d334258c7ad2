// An engine with nothing sounding lets its voices rest: a run then only moves LFO 1.
// What it plays afterwards must be what an engine that ran every voice step plays.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>

#include "engine_fixture.hpp"
#include "zorta-engine/matrix_defs.hpp"
#include "zorta-engine/params.hpp"

using namespace engine_fixture;
using namespace zorta_engine;

namespace {

constexpr float RATE = 48000.0f;
constexpr std::size_t RUN = 32;  // one engine run per host block

}  // namespace

TEST(RestingEngine, PlaysAfterSilenceAsIfEveryRunHadRun) {
    DenormalsOff ftz;
    // LFO 1 as sample and hold onto operator 1's pitch: a phase or a held value that
    // did not move through the silence detunes the next note.
    auto base = init_host_values();
    base[pid::LFO1_SHAPE] = 5;  // S&H
    base[pid::LFO1_RATE] = 7.3f;
    const std::size_t slot = 209;
    base[slot + 0] = 1;
    base[slot + 1] = matrix::src::LFO1;
    base[slot + 2] = matrix::dst::op_pitch(1);
    base[slot + 3] = base[slot + 4] = base[slot + 5] = 0;
    base[pid::MTX1_DEPTH] = 0.5f;
    // With tails, the delay, the reverb and the limiter sound through the first note
    // and are switched off after it, and Master Volume moves: once their tails end, the
    // whole engine rests (the output stage and the effects too) until the second note
    // wakes it.
    struct Case {
        const char* what;
        uint32_t id;
        float value;
        bool tails = false;
    };
    const Case cases[] = {
        {"effects off", pid::LIMITER_ON, 0.0f},
        {"reverb on", pid::REVERB_ON, 1.0f},
        {"limiter on", pid::LIMITER_ON, 1.0f},
        {"LFO 1 synced", pid::LFO1_SYNC, 1.0f},
        {"high quality", host_id::QUALITY, 1.0f},
        {"tails", pid::LIMITER_ON, 1.0f, true},
        {"tails, LFO 1 synced", pid::LFO1_SYNC, 1.0f, true},
        {"tails, high quality", host_id::QUALITY, 1.0f, true},
    };
    for (const Case& k : cases) {
        auto v = base;
        v[k.id] = k.value;
        ZortaEngine resting(RATE), busy(RATE);
        seed(resting, v);
        seed(busy, v);
        int rested = 0, all_rested = 0;
        for (int blk = 0; blk < 6000; ++blk) {
            // Two notes, each followed by more silence than its release.
            for (ZortaEngine* e : {&resting, &busy}) {
                if (blk == 0 || blk == 3000)
                    e->note(NoteEvent::note_on(0, blk == 0 ? 60 : 67, 0.8f));
                if (blk == 150 || blk == 3150)
                    e->note(NoteEvent::note_off(0, blk == 150 ? 60 : 67, 0.0f));
                if (k.tails && blk == 200) {
                    for (uint32_t id : {pid::DELAY_ON, pid::REVERB_ON, pid::LIMITER_ON})
                        e->set_param(id, 0.0f);
                    // A glide the output gain never lands from exactly.
                    e->set_param(pid::MASTER_VOLUME, -3.0f);
                }
            }
            busy.core().voices_rest = false;
            engine::Engine& core = resting.core();
            rested += core.voices_rest ? 1 : 0;
            all_rested += core.voices_rest && core.output.skips_silence() &&
                                  core.effects.rests_in_silence(core.snapshot.output.limiter_on)
                              ? 1
                              : 0;
            const Stereo a = render(resting, RUN, RUN);
            const Stereo b = render(busy, RUN, RUN);
            for (std::size_t i = 0; i < RUN; ++i) {
                ASSERT_EQ(std::bit_cast<uint32_t>(a.l[i]), std::bit_cast<uint32_t>(b.l[i]))
                    << k.what << " block " << blk << ":" << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(a.r[i]), std::bit_cast<uint32_t>(b.r[i]))
                    << k.what << " block " << blk << ":" << i;
            }
        }
        EXPECT_GT(rested, 2000) << k.what;
        if (k.tails) {
            EXPECT_GT(all_rested, 2000) << k.what;
        }
    }
}
