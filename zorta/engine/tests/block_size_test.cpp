// The host's block size must not reach the sound: the same events at the same frames
// give the same output, bit for bit, whatever the blocks are cut to.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "engine_fixture.hpp"
#include "zorta-engine/matrix_defs.hpp"
#include "zorta-engine/params.hpp"

using namespace engine_fixture;
using namespace zorta_engine;

namespace {

constexpr float RATE = 48000.0f;
constexpr std::size_t FRAMES = 19200;

using tessaplate_bridge::engine::TransportInfo;

struct Event {
    std::size_t at;
    enum { On, Off, Param, Bend, Transport } kind;
    uint32_t a;
    float b;
};

void set_plain(std::array<float, 335>& v, uint32_t id, float plain) {
    const ParamDesc& d = ENGINE_PARAMS[id];
    v[id] = d.kind == ParamKind::Int ? plain - d.min : plain;
}

// A patch whose sound moves at the control rate: a filter swept by LFO 1 and the
// modulation envelope, a detuned stack, a glide, effects and the limiter.
std::array<float, 335> moving_patch() {
    auto v = init_host_values();
    set_plain(v, pid::STACK_DENSITY, 3);
    set_plain(v, pid::STACK_DETUNE, 12.0f);
    set_plain(v, pid::FILTER_ENABLE, 1);
    set_plain(v, pid::FILTER_CUTOFF, 1800.0f);
    set_plain(v, pid::FILTER_RESONANCE, 0.4f);
    set_plain(v, pid::DELAY_ON, 1);
    set_plain(v, pid::LIMITER_ON, 1);
    set_plain(v, pid::MASTER_VOLUME, 0.0f);
    const std::size_t b = 209;  // slot 1: LFO 1 onto the cutoff
    v[b + 0] = 1;
    v[b + 1] = matrix::src::LFO1;
    v[b + 2] = matrix::dst::CUTOFF;
    v[161] = 0.6f;
    return v;
}

// Runs the script in host blocks of `block` frames; as the processor does, every
// block starts with the transport and an event inside a block splits the call there.
std::vector<float> play(std::size_t block, const std::vector<Event>& script) {
    DenormalsOff ftz;
    ZortaEngine e(RATE);
    seed(e, moving_patch());
    std::vector<float> out(2 * FRAMES);
    std::vector<float> l(FRAMES), r(FRAMES);
    std::size_t next = 0;
    TransportInfo transport;
    for (std::size_t at = 0; at < FRAMES; at += block) {
        const std::size_t end = std::min(at + block, FRAMES);
        std::size_t pos = at;
        e.transport(transport);
        while (pos < end) {
            while (next < script.size() && script[next].at == pos) {
                const Event& ev = script[next++];
                switch (ev.kind) {
                case Event::On:
                    e.note(NoteEvent::note_on(0, static_cast<uint8_t>(ev.a), ev.b));
                    break;
                case Event::Off:
                    e.note(NoteEvent::note_off(0, static_cast<uint8_t>(ev.a), 0.0f));
                    break;
                case Event::Param:
                    e.set_param(ev.a, ev.b);
                    break;
                case Event::Bend:
                    e.note(NoteEvent::pitch_bend(0, 0, ev.b));
                    break;
                case Event::Transport:
                    transport.tempo = ev.b;
                    e.transport(transport);
                    break;
                }
            }
            const std::size_t until = next < script.size() && script[next].at < end ? script[next].at : end;
            std::span<float> ch[2] = {std::span<float>(l).subspan(pos, until - pos),
                                      std::span<float>(r).subspan(pos, until - pos)};
            e.process(ch);
            pos = until;
        }
    }
    for (std::size_t i = 0; i < FRAMES; ++i) {
        out[2 * i] = l[i];
        out[2 * i + 1] = r[i];
    }
    return out;
}

std::size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<uint32_t>(a[i]) != std::bit_cast<uint32_t>(b[i]))
            return i / 2;
    return a.size();
}

TEST(BlockSize, AnyBlockGivesTheSameOutput) {
    const std::vector<Event> at_starts = {
        {0, Event::On, 48, 1.0f},    {0, Event::On, 55, 0.7f},
        {4096, Event::On, 67, 0.9f}, {8192, Event::Off, 48, 0},
        {12288, Event::Off, 55, 0},  {12288, Event::Param, pid::FILTER_CUTOFF, 600.0f}};
    // Events at frames no block size of the table lands on, several in one stretch of
    // the grid, a parameter moved while notes sound and a transport mid-block.
    const std::vector<Event> inside = {{0, Event::On, 48, 1.0f},
                                       {5, Event::On, 60, 0.6f},
                                       {1001, Event::On, 64, 0.8f},
                                       {1013, Event::Param, pid::FILTER_CUTOFF, 900.0f},
                                       {1013, Event::Bend, 0, 0.25f},
                                       {1019, Event::Off, 60, 0},
                                       {3333, Event::Param, pid::MASTER_VOLUME, -6.0f},
                                       {3334, Event::Param, pid::MASTER_VOLUME, -3.0f},
                                       {5000, Event::Transport, 0, 96.0f},
                                       {7777, Event::On, 72, 1.0f},
                                       {7790, Event::Param, pid::LIMITER_ON, 0.0f},
                                       {9001, Event::Off, 48, 0},
                                       {11111, Event::Param, pid::FILTER_ENABLE, 0.0f},
                                       {14003, Event::Off, 64, 0},
                                       {14004, Event::Off, 72, 0}};
    for (const auto* script : {&at_starts, &inside}) {
        const std::vector<float> want = play(32, *script);
        float loudest = 0.0f;
        for (float x : want)
            loudest = std::max(loudest, std::fabs(x));
        ASSERT_GT(loudest, 0.01f);
        for (std::size_t block : {1, 7, 16, 17, 31, 33, 64, 256, 4096}) {
            const std::vector<float> got = play(block, *script);
            EXPECT_EQ(first_difference(got, want), want.size())
                << "blocks of " << block << (script == &inside ? ", events inside blocks" : "");
        }
    }
}

}  // namespace

namespace {

// More events at one frame than the queue holds: the stretch renders up to that frame
// early and the events still land in order, so the sound is that of their last values.
TEST(BlockSize, AFloodOfEventsActsAsItsLastValues) {
    DenormalsOff ftz;
    auto play_flood = [](std::size_t flood) {
        ZortaEngine e(RATE);
        seed(e, moving_patch());
        e.note(NoteEvent::note_on(0, 57, 1.0f));
        std::vector<float> l(4096), r(4096);
        std::span<float> head[2] = {std::span<float>(l).subspan(0, 40), std::span<float>(r).subspan(0, 40)};
        e.process(head);
        for (std::size_t k = 0; k < flood; ++k)
            e.set_param(pid::FILTER_CUTOFF, 300.0f + static_cast<float>(k % 97));
        e.set_param(pid::FILTER_CUTOFF, 700.0f);
        std::span<float> rest[2] = {std::span<float>(l).subspan(40), std::span<float>(r).subspan(40)};
        e.process(rest);
        return l;
    };
    const std::vector<float> once = play_flood(0), flooded = play_flood(3 * ZortaEngine::QUEUE_CAPACITY);
    float loudest = 0.0f;
    for (float x : once)
        loudest = std::max(loudest, std::fabs(x));
    ASSERT_GT(loudest, 0.01f);
    for (std::size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(std::bit_cast<uint32_t>(flooded[i]), std::bit_cast<uint32_t>(once[i])) << i;
}

}  // namespace
