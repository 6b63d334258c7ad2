// Notes as a host hears them: notes, bends and the pedal sent through the built plug-in, the
// tone measured from the rendered output; the latency the plug-in reports against where its
// sound lands.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "clap_plugin.hpp"
#include "test-support/signal.hpp"

namespace {

using namespace zorta_clap_test;
namespace abi = tessaplate_clap::abi;

struct Events : EventList {
    void param(abi::clap_id id, double value, std::uint32_t time = 0) {
        abi::clap_event_param_value_t ev{};
        ev.header = {sizeof ev, time, 0, abi::CLAP_EVENT_PARAM_VALUE, 0};
        ev.param_id = id;
        ev.note_id = ev.port_index = ev.channel = ev.key = -1;
        ev.value = value;
        add(ev);
    }
    void midi(std::uint8_t status, std::uint8_t a, std::uint8_t b) {
        abi::clap_event_midi_t ev{};
        ev.header = {sizeof ev, 0, 0, abi::CLAP_EVENT_MIDI, 0};
        ev.data[0] = status;
        ev.data[1] = a;
        ev.data[2] = b;
        add(ev);
    }
    void note(std::uint16_t type, std::int16_t key, double velocity) {
        abi::clap_event_note_t ev{};
        ev.header = {sizeof ev, 0, 0, type, 0};
        ev.note_id = -1;
        ev.key = key;
        ev.velocity = velocity;
        add(ev);
    }
};

using test_support::measure_hz;

class ClapPitch : public PluginTest {
  protected:
    static constexpr double RATE = 48000.0;

    // The default patch reduced to operator 1 alone as a plain sine held at full level.
    void sine_patch(Events& ev) {
        ev.param(132, 31);  // algorithm 32: six carriers side by side
        ev.param(133, 0);   // no feedback
        for (abi::clap_id op = 0; op < 6; ++op) {
            const abi::clap_id b = 22 * op;
            ev.param(b + 4, 100);  // detune 0
            ev.param(b + 5, op == 0 ? 99 : 0);
            ev.param(b + 14, 0);
            ev.param(b + 17, 0);  // no key scaling
        }
        for (abi::clap_id id : {11u, 12u, 13u})
            ev.param(id, 99);  // operator 1 sustains at full level
    }

    // Renders `frames` frames with `events` in the first block; returns the left channel.
    std::vector<float> play(const Events& events, std::size_t frames) {
        std::vector<float> out;
        host.audio([&] {
            Block b(512);
            for (bool first = true; out.size() < frames; first = false) {
                EXPECT_EQ(host.process(b, first ? &events : nullptr), abi::CLAP_PROCESS_CONTINUE);
                out.insert(out.end(), b.channel(0).begin(), b.channel(0).end());
            }
        });
        return out;
    }
};

float peak(const std::vector<float>& x) {
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

TEST_F(ClapPitch, Key69At440HzAndBendMovesTwoSemitones) {
    struct Case {
        const char* what;
        std::uint8_t lsb, msb;  // MIDI pitch bend before the note
        double semitones;
    };
    const Case cases[] = {
        {"no bend", 0x00, 0x40, 0.0},
        {"bend +1", 0x7F, 0x7F, 2.0},
        {"bend -1", 0x00, 0x00, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(RATE, 512);
        Events ev;
        sine_patch(ev);
        ev.midi(0xE0, c.lsb, c.msb);
        ev.note(abi::CLAP_EVENT_NOTE_ON, 69, 1.0);
        const std::vector<float> out = play(ev, 48000 + 4800);
        const double hz = measure_hz(out, 4800, RATE);
        EXPECT_NEAR(1200.0 * std::log2(hz / 440.0), 100.0 * c.semitones, 0.1) << hz;
        stop();
    }
}

// The pedal arrives as a MIDI controller: a note released under it keeps sounding until the
// pedal goes up.
TEST_F(ClapPitch, SustainPedalHoldsAReleasedNoteUntilLifted) {
    auto released_after = [&](bool pedal) {
        start(RATE, 512);
        Events ev;
        sine_patch(ev);
        if (pedal)
            ev.midi(0xB0, 64, 127);
        ev.note(abi::CLAP_EVENT_NOTE_ON, 60, 1.0);
        ev.note(abi::CLAP_EVENT_NOTE_OFF, 60, 0.0);
        play(ev, 9600);
        const float level = peak(play(Events{}, 4800));
        float lifted = 0.0f;
        if (pedal) {
            Events up;
            up.midi(0xB0, 64, 0);
            play(up, 48000 * 2);
            lifted = peak(play(Events{}, 4800));
        }
        stop();
        return std::pair{level, lifted};
    };
    const auto [held, lifted] = released_after(true);
    const auto [free, unused] = released_after(false);
    EXPECT_GT(held, 0.01f);
    EXPECT_LT(free, 0.5f * held);
    EXPECT_LT(lifted, 1e-5f);
}

std::size_t first_sound(const std::vector<float>& x) {
    std::size_t i = 0;
    while (i < x.size() && x[i] == 0.0f)
        ++i;
    return i;
}

// The latency is the output stage's 6 frames, the 31 of the control grid and the limiter's
// 2 ms look-ahead, on or off; a note's first sound lands right behind it (a sine's first
// sample is 0), so a host that compensates hears it on time.
TEST_F(ClapPitch, LatencyIsWhereTheSoundLandsWithTheLimiterOnOrOff) {
    const auto* latency = ext<abi::clap_plugin_latency_t>(abi::CLAP_EXT_LATENCY);
    ASSERT_NE(latency, nullptr);
    int changes = 0;
    for (double rate : {48000.0, 96000.0}) {
        const std::uint32_t want = 6 + 31 + static_cast<std::uint32_t>(0.002 * rate);
        ++changes;  // told once per new rate, during the activation that changes it
        for (double limiter : {0.0, 1.0}) {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, limiter " << limiter);
            ASSERT_TRUE(host.activate(rate, 1, 512));
            EXPECT_EQ(latency->get(plugin), want);
            EXPECT_EQ(host.latency_changes, changes);
            bool started = false;
            host.audio([&] { started = host.start_processing(); });
            ASSERT_TRUE(started);
            Events ev;
            sine_patch(ev);
            ev.param(193, limiter);
            ev.note(abi::CLAP_EVENT_NOTE_ON, 69, 1.0);
            EXPECT_EQ(first_sound(play(ev, 1024)), want + 1);
            stop();
        }
    }
}

// Switching the limiter while a tone below its ceiling is held changes nothing at all: the
// limited and the unlimited signal are the same, equally late.
TEST_F(ClapPitch, LimiterSwitchOnAHeldToneLeavesItUntouched) {
    auto hold = [&](bool switching) {
        start(RATE, 512);
        Events ev;
        sine_patch(ev);
        ev.param(193, 0.0);
        ev.note(abi::CLAP_EVENT_NOTE_ON, 69, 1.0);
        std::vector<float> out = play(ev, 4096);
        for (int k = 0; k < 8; ++k) {
            Events flip;
            if (switching)
                flip.param(193, k % 2 == 0 ? 1.0 : 0.0, 300);
            const std::vector<float> more = play(flip, 2048);
            out.insert(out.end(), more.begin(), more.end());
        }
        stop();
        return out;
    };
    const std::vector<float> plain = hold(false), switched = hold(true);
    ASSERT_EQ(plain.size(), switched.size());
    EXPECT_GT(peak(plain), 0.01f);
    float worst = 0.0f;
    for (std::size_t i = 0; i < plain.size(); ++i)
        worst = std::max(worst, std::fabs(plain[i] - switched[i]));
    EXPECT_LT(worst, 1e-6f);
}

}  // namespace
