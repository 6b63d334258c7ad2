// An engine whose delay and reverb stay switched on rests once every voice has ended and
// their tails have died away to silence in their lines, as it rests with them off: an
// idle instance on a musician's track then costs next to nothing. A note wakes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine_fixture.hpp"
#include "zorta-engine/params.hpp"

using namespace engine_fixture;
using namespace zorta_engine;

namespace {

constexpr float RATE = 48000.0f;
constexpr std::size_t RUN = 32;

bool engine_rests(ZortaEngine& e) {
    engine::Engine& core = e.core();
    return core.voices_rest && core.output.skips_silence() &&
           core.effects.rests_in_silence(core.snapshot.output.limiter_on);
}

float peak(const Stereo& s) {
    float p = 0.0f;
    for (std::size_t i = 0; i < s.l.size(); ++i)
        p = std::max({p, std::fabs(s.l[i]), std::fabs(s.r[i])});
    return p;
}

}  // namespace

TEST(RestingEngine, DelayAndReverbLeftOnRestOnceTheirTailsEnd) {
    DenormalsOff ftz;
    auto v = init_host_values();
    v[pid::DELAY_ON] = v[pid::REVERB_ON] = 1;
    v[pid::DELAY_SYNC] = 0;
    v[pid::DELAY_TIME] = 30;
    v[pid::DELAY_FEEDBACK] = 0.3f;
    v[pid::REVERB_SIZE] = 0.2f;
    v[pid::REVERB_DECAY] = 0.3f;
    ZortaEngine e(RATE);
    seed(e, v);
    for (int round = 0; round < 2; ++round) {
        e.note(NoteEvent::note_on(0, 60, 0.8f));
        EXPECT_GT(peak(render(e, 4800, RUN)), 0.01f) << round;
        e.note(NoteEvent::note_off(0, 60, 0.0f));
        // The voice ends within a second; the echoes and the reverb carry on after it.
        render(e, 48000, RUN);
        EXPECT_FALSE(engine_rests(e)) << round;
        int blocks = 0;
        while (blocks < 15000 && !engine_rests(e)) {
            render(e, RUN, RUN);
            ++blocks;
        }
        EXPECT_LT(blocks, 15000) << "no rest within 10 s of the note's end, round " << round;
        EXPECT_GT(blocks, 100) << "the tails were cut short, round " << round;
        // Resting, it stays so, and it is silent.
        EXPECT_EQ(peak(render(e, 4800, RUN)), 0.0f) << round;
        EXPECT_TRUE(engine_rests(e)) << round;
    }
}
