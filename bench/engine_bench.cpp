// The whole engine, driven as the host drives it: built for the sample rate with
// denormals flushed, seeded with all 335 values, reset, pre-rolled, then timed over
// host blocks. Each case reports its real-time factor, the operator-lane samples it
// renders per second and that rate as a fraction of the bare oscillator kernel,
// and checks inside the loop that the sound is real.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <ctime>
#include <vector>

#include "bench_common.hpp"
#include "zorta-engine/params.hpp"
#include "zorta-engine/shared_params.hpp"
#include "zorta-engine/zorta_engine.hpp"

using namespace zorta_engine;
namespace be = tessaplate_bridge::engine;

namespace {

constexpr std::size_t BLOCK = 256;  // host frames per process call
constexpr uint32_t HOST_IDS = 335;

// Host values of the init patch (stepped rows as 0-based steps, as a host sends them).
std::array<float, HOST_IDS> init_host_values() {
    const SharedParams p = SharedParams::make();
    std::array<float, HOST_IDS> v{};
    for (uint32_t id = 0; id < ENGINE_PARAM_COUNT; ++id) {
        const ParamDesc& d = ENGINE_PARAMS[id];
        v[id] = d.kind == ParamKind::Int ? p.values[id] - d.min : p.values[id];
    }
    for (uint32_t s = 0; s < MATRIX_SLOTS; ++s) {
        const MatrixRow r = p.matrix_row(s);
        const uint32_t b = host_id::MATRIX_FIRST + 6 * s;
        v[b + 0] = r.on ? 1.0f : 0.0f;
        v[b + 1] = r.source;
        v[b + 2] = r.dest;
        v[b + 3] = r.curve;
        v[b + 4] = r.scale_by;
        v[b + 5] = r.scale_curve;
        if (s >= 8)
            v[host_id::SLOT_DEPTH_FIRST + s - 8] = r.depth;
    }
    for (uint32_t o = 0; o < 6; ++o) {
        v[host_id::KS_CURVE_FIRST + 2 * o] = p.ks_curve(o, 0);
        v[host_id::KS_CURVE_FIRST + 2 * o + 1] = p.ks_curve(o, 1);
        v[host_id::EG_CURVE_FIRST + o] = p.eg_curve_linear(o) ? 1.0f : 0.0f;
    }
    return v;
}

// A patch as host values, edited in plain units.
struct Patch {
    std::array<float, HOST_IDS> v = init_host_values();
    Patch& plain(uint32_t id, float value) {
        const ParamDesc& d = ENGINE_PARAMS[id];
        v[id] = d.kind == ParamKind::Int ? value - d.min : value;
        return *this;
    }
    Patch& op(uint32_t o, std::size_t pos, float value) {
        return plain(static_cast<uint32_t>(OP_BLOCK_SIZE * o + pos), value);
    }
    Patch& raw(uint32_t id, float value) {
        v[id] = value;
        return *this;
    }
    Patch& slot(uint32_t s, uint8_t source, uint8_t dest, float depth) {
        const uint32_t b = host_id::MATRIX_FIRST + 6 * s;
        raw(b + 0, 1.0f).raw(b + 1, source).raw(b + 2, dest).raw(b + 3, 0).raw(b + 4, 0).raw(b + 5, 0);
        if (s < 8) {
            plain(static_cast<uint32_t>(pid::MTX1_DEPTH + s), depth);
        } else {
            raw(host_id::SLOT_DEPTH_FIRST + s - 8, depth);
        }
        return *this;
    }
    Patch& all_effects() {
        return plain(pid::DELAY_ON, 1)
            .plain(pid::REVERB_ON, 1)
            .plain(pid::PHASER_ON, 1)
            .plain(pid::DYN_ON, 1)
            .plain(pid::DYN_DRIVE, 12.0f)
            .plain(pid::LIMITER_ON, 1);
    }
};

Patch pad_patch() {
    Patch p;
    p.plain(pid::STACK_DENSITY, 4).plain(pid::STACK_DETUNE, 15.0f).plain(pid::STACK_SPREAD, 0.8f);
    p.plain(pid::FILTER_ENABLE, 1).plain(pid::FILTER_CUTOFF, 2500.0f).plain(pid::FILTER_RESONANCE, 0.3f);
    p.plain(pid::DELAY_ON, 1).plain(pid::REVERB_ON, 1);
    p.slot(0, 2, 19, 0.2f)
        .slot(1, 1, 28, 0.3f)
        .slot(2, 4, 2, 0.5f);  // LFO 2 pitch, LFO 1 cutoff, mod env op 1 level
    for (uint32_t o = 0; o < 6; ++o) {
        p.op(o, op_pos::EG_R1, 60).op(o, op_pos::EG_L1 + 2, 90).op(o, op_pos::EG_L1 + 3, 0);
    }
    return p;
}

Patch worst_patch(uint8_t algorithm) {
    Patch p;
    p.raw(host_id::QUALITY, 1.0f);
    p.plain(pid::ALGO, algorithm).plain(pid::FEEDBACK, 7.0f).plain(pid::STACK_DENSITY, 8);
    p.plain(pid::STACK_DETUNE, 25.0f).plain(pid::STACK_SPREAD, 1.0f).plain(pid::STACK_PHASE, 1.0f);
    p.plain(pid::FILTER_ENABLE, 1).plain(pid::FILTER_RESONANCE, 0.95f).plain(pid::FILTER_SLOPE, 1);
    p.all_effects();
    p.plain(pid::LFO2_RATE, 5.0f);
    for (uint32_t o = 0; o < 6; ++o) {
        p.op(o, op_pos::LEVEL, 99)
            .op(o, op_pos::EG_R1, 99)
            .op(o, op_pos::EG_L1, 99)
            .op(o, op_pos::EG_L1 + 1, 99);
        p.op(o, op_pos::EG_L1 + 2, 99).op(o, op_pos::EG_L1 + 3, 0);
    }
    // All 16 slots from LFO 2, onto the pitch, level, pan and phase of operators 1-4.
    for (uint32_t s = 0; s < 16; ++s) {
        const uint32_t op = s / 4 + 1;
        const uint8_t dests[4] = {static_cast<uint8_t>(3 * op - 2), static_cast<uint8_t>(3 * op - 1),
                                  static_cast<uint8_t>(3 * op), static_cast<uint8_t>(35 + op)};
        p.slot(s, 2, dests[s % 4], 0.3f);
    }
    return p;
}

Patch silence_patch() {
    Patch p;
    p.all_effects();
    return p;
}

Patch no_effects_patch() {
    Patch p;
    return p.plain(pid::DELAY_ON, 0)
        .plain(pid::REVERB_ON, 0)
        .plain(pid::PHASER_ON, 0)
        .plain(pid::DYN_ON, 0)
        .plain(pid::LIMITER_ON, 0);
}

// The delay and the reverb on, every other effect off.
Patch tails_patch() {
    return no_effects_patch().plain(pid::DELAY_ON, 1).plain(pid::REVERB_ON, 1);
}

// Shifting: HeldWithNewNotes while the stack density moves every few blocks and the
// sustain pedal goes down and up, keys retriggered under it: voices whose lanes above
// one note's density were heard by an earlier note and will be by a later one.
// Scramble: a few events of every kind before each host call, drawn from a fixed
// sequence: notes, the pedal, controllers, and the settings that change how voices
// and effects are rendered (density, algorithm, filter, quality, solo and legato,
// each effect on and off).
// Rests: short chords, each followed by silence long enough for the voices, the
// output stage and the effects to come to rest, so each chord wakes an engine that
// rested.
enum class Play { None, Held, HeldWithNewNotes, Storm, Shifting, Scramble, Rests };

struct Case {
    Patch patch;
    float rate;
    Play play;
    std::size_t held;           // notes held through the run
    uint64_t expect_os;         // oversampling factor the case must run at
    std::size_t min_stacks;     // stacks that must be sounding after every host call while timed
    std::size_t block = BLOCK;  // frames of one timed block
    // Host calls a timed block is cut into, the case's note traffic before each. The
    // engine takes an event at the frame of the call it arrives with, so traffic inside
    // a block is what a host sends as calls cut at its events.
    std::size_t calls = 1;
    // Rests: Master Volume glides from the patch's to -3 dB with the first chord.
    bool volume_moves = false;
    // Rests: host calls from one chord to the next.
    std::size_t rest_period = 150;
    // Timed blocks the scenario hashes cover.
    std::size_t hashed_blocks = 150;
};

// The worst case as the engine allows it: 16 held notes, the oldest replaced at five
// points of each 256-frame block (every 51 or 52 frames). A 5 ms declick lasts 240
// frames at 48 kHz, so at least four stolen voices are always fading out on the
// spare stacks and all 20 stacks sound throughout.
Case worst_case(uint8_t algorithm, float rate) {
    Case c{worst_patch(algorithm), rate, Play::HeldWithNewNotes, 16, 4, STACK_COUNT};
    c.calls = 5;
    return c;
}

// Frames the engine delays its sound by beyond the output stage's own.
std::size_t engine_delay(const ZortaEngine& e) {
    return e.latency();
}

struct Rig {
    std::unique_ptr<ZortaEngine> engine;
    std::vector<float> left = std::vector<float>(BLOCK), right = std::vector<float>(BLOCK);
    uint8_t next_key = 0;
    std::array<uint8_t, 16> held{};
    std::size_t held_pos = 0;
    std::size_t step = 0;                    // host calls with traffic so far
    uint64_t draws = 0x9E3779B97F4A7C15ull;  // Scramble's sequence
    // 0 .. m - 1 from the sequence (xorshift).
    uint32_t draw(uint32_t m) {
        draws ^= draws << 13;
        draws ^= draws >> 7;
        draws ^= draws << 17;
        return static_cast<uint32_t>((draws >> 11) % m);
    }

    void note_on(uint8_t key, float vel = 0.8f) { engine->note(be::NoteEvent::note_on(0, key, vel)); }
    void note_off(uint8_t key) { engine->note(be::NoteEvent::note_off(0, key, 0.0f)); }
    // One host call of `frames` frames, written at `at` in the block's buffers.
    void call(std::size_t at, std::size_t frames) {
        std::array<std::span<float>, 2> c{std::span<float>(left).subspan(at, frames),
                                          std::span<float>(right).subspan(at, frames)};
        engine->transport(be::TransportInfo{});
        engine->process(be::Channels(c.data(), c.size()));
    }
    void block() { call(0, BLOCK); }
};

// What one timed block sounded: the stacks that sounded at the end of any of its
// host calls, the fewest sounding at the end of one, and the operator-lane samples
// they rendered (each call's sounding stacks over its frames).
struct BlockSound {
    std::size_t stacks = 0;
    std::size_t fewest = STACK_COUNT;
    double op_lanes = 0.0;
    double stack_frames = 0.0;  // sounding stacks times frames
};

BlockSound timed_block(Rig& r, const Case& c);

Rig build(const Case& c) {
    Rig r;
    r.engine = std::make_unique<ZortaEngine>(c.rate);
    for (uint32_t id = 0; id < HOST_IDS; ++id)
        r.engine->set_param(id, c.patch.v[id]);
    r.engine->reset();
    for (std::size_t k = 0; k < c.held; ++k) {
        r.held[k] = static_cast<uint8_t>(36 + 3 * k);
        r.note_on(r.held[k]);
    }
    r.next_key = 90;
    const std::size_t preroll = static_cast<std::size_t>(0.5f * c.rate) / BLOCK;
    for (std::size_t b = 0; b < preroll; ++b)
        r.block();
    // Replacing notes from the first timed block on would leave its first calls short of
    // the stolen voices' tails: the traffic starts untimed.
    if (c.play == Play::HeldWithNewNotes || c.play == Play::Shifting || c.play == Play::Scramble) {
        for (int b = 0; b < 2; ++b)
            timed_block(r, c);
    }
    return r;
}

// One of Scramble's events.
void scramble_event(Rig& r) {
    auto set = [&r](uint32_t id, float plain) {
        const ParamDesc& d = ENGINE_PARAMS[id];
        r.engine->set_param(id, d.kind == ParamKind::Int ? plain - d.min : plain);
    };
    auto unit = [&r] { return static_cast<float>(r.draw(101)) / 100.0f; };
    auto midi = [&r](uint8_t status, uint8_t d1, uint8_t d2) {
        r.engine->note(be::NoteEvent::raw_midi(status, d1, d2));
    };
    static constexpr uint32_t SWITCHES[] = {pid::DELAY_ON,   pid::REVERB_ON,      pid::PHASER_ON, pid::DYN_ON,
                                            pid::LIMITER_ON, pid::DELAY_PINGPONG, pid::DELAY_SYNC};
    const uint32_t k = r.draw(100);
    if (k < 30) {
        r.note_on(static_cast<uint8_t>(36 + r.draw(60)), 0.1f + 0.9f * unit());
    } else if (k < 52) {
        r.note_off(static_cast<uint8_t>(36 + r.draw(60)));
    } else if (k < 56) {
        // More notes at once than the polyphony: voices stolen while they sound.
        for (int q = 0; q < 20; ++q)
            r.note_on(static_cast<uint8_t>(30 + r.draw(80)), 0.5f);
    } else if (k < 62) {
        midi(0xB0, 64, r.draw(2) != 0 ? 127 : 0);
    } else if (k < 68) {
        set(pid::STACK_DENSITY, static_cast<float>(1 + r.draw(8)));
    } else if (k < 71) {
        midi(0xB0, 1, static_cast<uint8_t>(r.draw(128)));
    } else if (k < 73) {
        midi(0xD0, static_cast<uint8_t>(r.draw(128)), 0);
    } else if (k < 75) {
        r.engine->note(be::NoteEvent::pitch_bend(0, static_cast<uint16_t>(r.draw(16384)), 0.0f));
    } else if (k < 77) {
        set(pid::FILTER_ENABLE, static_cast<float>(r.draw(2)));
    } else if (k < 79) {
        set(pid::ALGO, static_cast<float>(1 + r.draw(32)));
    } else if (k < 81) {
        set(static_cast<uint32_t>(OP_BLOCK_SIZE * r.draw(6) + op_pos::PHASE), unit());
    } else if (k < 83) {
        set(static_cast<uint32_t>(OP_BLOCK_SIZE * r.draw(6) + op_pos::LEVEL),
            static_cast<float>(r.draw(100)));
    } else if (k < 84) {
        r.engine->set_param(host_id::QUALITY, static_cast<float>(r.draw(3)));
    } else if (k < 86) {
        set(pid::ASSIGN_MODE, static_cast<float>(r.draw(2)));
        set(pid::LEGATO, static_cast<float>(r.draw(2)));
    } else if (k < 88) {
        set(pid::STACK_SPREAD, unit());
    } else if (k < 90) {
        set(pid::FEEDBACK, static_cast<float>(r.draw(8)));
    } else if (k < 91) {
        set(pid::GLIDE_TIME, static_cast<float>(r.draw(3) * 50));
    } else if (k < 94) {
        set(SWITCHES[r.draw(7)], static_cast<float>(r.draw(2)));
    } else if (k < 95) {
        set(pid::DELAY_TIME, 1.0f + static_cast<float>(r.draw(1000)));
    } else if (k < 96) {
        set(pid::DELAY_MIX, unit());
    } else if (k < 97) {
        set(pid::DELAY_FEEDBACK, unit());
    } else if (k < 98) {
        r.engine->set_param(host_id::DELAY_COLOUR, 2.0f * unit() - 1.0f);
    } else if (k < 99) {
        set(pid::MASTER_VOLUME, static_cast<float>(r.draw(66)) - 60.0f);
    } else {
        set(pid::REVERB_MIX, unit());
    }
}

// Rests' traffic before host call k: a chord every `period` calls (at least 150), held
// for 6. In some cycles the limiter is on through the chord and off after it, or the
// quality moves while everything rests, so the next chord starts at another
// oversampling factor.
void rests_traffic(Rig& r, std::size_t k, std::size_t period, bool volume_moves) {
    const std::size_t cycle = k / period, at = k % period;
    if (k == 0 && volume_moves) {
        const ParamDesc& d = ENGINE_PARAMS[pid::MASTER_VOLUME];
        r.engine->set_param(pid::MASTER_VOLUME, d.kind == ParamKind::Int ? -3.0f - d.min : -3.0f);
    }
    const uint8_t root = static_cast<uint8_t>(48 + 5 * (cycle % 7));
    const bool limited = cycle % 4 == 1;
    if (at == 0) {
        if (limited)
            r.engine->set_param(pid::LIMITER_ON, 1.0f);
        for (uint8_t d : {0, 4, 7})
            r.note_on(static_cast<uint8_t>(root + d), 0.5f + 0.05f * d);
    } else if (at == 6) {
        for (uint8_t d : {0, 4, 7})
            r.note_off(static_cast<uint8_t>(root + d));
    } else if (at == 10 && limited) {
        r.engine->set_param(pid::LIMITER_ON, 0.0f);
    } else if (at == 100) {
        // Events that move no voice while everything rests.
        r.engine->note(be::NoteEvent::pitch_bend(0, static_cast<uint16_t>(4096 + 1024 * (cycle % 8)), 0.0f));
        r.engine->note(be::NoteEvent::raw_midi(0xB0, 1, static_cast<uint8_t>(16 * (cycle % 8))));
    } else if (at == 120 && cycle % 4 >= 2) {
        r.engine->set_param(host_id::QUALITY, cycle % 4 == 2 ? 1.0f : 0.0f);
    }
}

// Between blocks: the case's note traffic.
void traffic(Rig& r, const Case& c) {
    if (c.play == Play::Rests) {
        rests_traffic(r, r.step++, c.rest_period, c.volume_moves);
        return;
    }
    if (c.play == Play::Scramble) {
        for (uint32_t e = r.draw(4); e > 0; --e)
            scramble_event(r);
        return;
    }
    if (c.play == Play::Shifting) {
        static constexpr float DENSITIES[] = {8, 1, 5, 2, 7, 3, 6, 4};
        const std::size_t k = r.step++;
        if (k % 6 == 0) {
            const ParamDesc& d = ENGINE_PARAMS[pid::STACK_DENSITY];
            r.engine->set_param(pid::STACK_DENSITY, DENSITIES[(k / 6) % 8] - d.min);
        }
        if (k % 10 == 0)
            r.engine->note(be::NoteEvent::raw_midi(0xB0, 64, (k / 10) % 2 == 1 ? 127 : 0));
        if (k % 3 == 1) {
            // A held key played again: under the pedal its voice is retriggered.
            const uint8_t again = r.held[(r.held_pos + 5) % c.held];
            r.note_off(again);
            r.note_on(again, 0.5f);
        }
    }
    if (c.play == Play::HeldWithNewNotes || c.play == Play::Shifting) {
        // Replace the oldest held note: 16 stay held, and the stolen voices' declick
        // tails keep the spare stacks busy.
        const uint8_t old = r.held[r.held_pos];
        r.note_off(old);
        r.held[r.held_pos] = r.next_key;
        r.note_on(r.next_key);
        r.held_pos = (r.held_pos + 1) % c.held;
        r.next_key = static_cast<uint8_t>(r.next_key >= 126 ? 90 : r.next_key + 1);
    } else if (c.play == Play::Storm) {
        for (int k = 0; k < 16; ++k) {
            r.note_on(static_cast<uint8_t>(30 + (r.next_key + 5 * k) % 80), 0.3f + 0.04f * k);
            r.note_off(static_cast<uint8_t>(30 + (r.next_key + 5 * k + 40) % 80));
        }
        r.next_key = static_cast<uint8_t>(r.next_key + 1);
    }
}

// One timed block: the case's host calls with their traffic.
BlockSound timed_block(Rig& r, const Case& c) {
    BlockSound b;
    uint32_t sounded = 0;  // bit j: stack j sounded
    std::size_t from = 0;
    for (std::size_t k = 0; k < c.calls; ++k) {
        const std::size_t to = k + 1 == c.calls ? c.block : c.block * (k + 1) / c.calls;
        traffic(r, c);
        r.call(from, to - from);
        const engine::Engine& core = r.engine->core();
        std::size_t now = 0;
        // An allocator that found every stack idle and has had no note since has none
        // sounding; the cheapest cases are timed with this check, so it is skipped then.
        if (!core.alloc.quiet()) {
            for (std::size_t j = 0; j < STACK_COUNT; ++j) {
                const Stack& s = core.alloc.stacks[j];
                if (!s.is_sounding())
                    continue;
                sounded |= 1u << j;
                ++now;
                b.op_lanes +=
                    static_cast<double>(OPS) * s.density * core.os_factor * static_cast<double>(to - from);
            }
        }
        b.fewest = std::min(b.fewest, now);
        b.stack_frames += static_cast<double>(now) * static_cast<double>(to - from);
        from = to;
    }
    b.stacks = sounded == 0 ? 0 : static_cast<std::size_t>(std::popcount(sounded));
    return b;
}

// The honesty checks of one block's output.
void check_output(const Rig& r, const Case& c) {
    // Four frames at a time and branch-free, so the check stays small beside the cheapest
    // cases it is timed with: a not-a-number or an infinity fails `<= FLT_MAX`.
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 top = _mm_set1_ps(FLT_MAX);
    __m128 peak4 = _mm_setzero_ps();
    __m128 finite4 = _mm_castsi128_ps(_mm_set1_epi32(-1));
    std::size_t i = 0;
    for (; i + 4 <= c.block; i += 4) {
        const __m128 a = _mm_and_ps(_mm_loadu_ps(r.left.data() + i), abs_mask);
        const __m128 b = _mm_and_ps(_mm_loadu_ps(r.right.data() + i), abs_mask);
        finite4 = _mm_and_ps(finite4, _mm_and_ps(_mm_cmple_ps(a, top), _mm_cmple_ps(b, top)));
        peak4 = _mm_max_ps(peak4, _mm_max_ps(a, b));
    }
    bool finite = _mm_movemask_ps(finite4) == 0xF;
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, peak4);
    float peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < c.block; ++i) {
        const float a = std::fabs(r.left[i]), b = std::fabs(r.right[i]);
        finite = finite & (a <= FLT_MAX) & (b <= FLT_MAX);
        peak = a > peak ? a : peak;
        peak = b > peak ? b : peak;
    }
    bench::require(finite, "engine output is not finite");
    if (c.play != Play::None)
        bench::require(peak > 1e-6f, "engine output is silent");
}

void run_case(benchmark::State& state, const Case& c) {
    Rig r = build(c);
    double op_lanes = 0.0;
    std::size_t min_sounding = STACK_COUNT, fewest = STACK_COUNT;
    double stack_frames = 0.0;
    uint64_t os_seen = 0;
    // The default patch has no sustain: held long enough, its notes fade out and the
    // case would time a quieter and quieter engine. Every 2 s of audio the rig is
    // built afresh (untimed), so each case times the same stretch of its notes.
    const std::size_t period = static_cast<std::size_t>(2.0f * c.rate) / c.block;
    std::size_t blocks = 0;
    // The ceiling is measured in slices between timed blocks (a pass of the kernel
    // every 16 blocks, outside the timing), so a machine whose load drifts moves both
    // figures alike.
    bench::BareMeter bare;
    std::size_t since_slice = 0;
    for (auto _ : state) {
        if (++blocks > period) {
            state.PauseTiming();
            r = build(c);
            blocks = 1;
            state.ResumeTiming();
        }
        if (++since_slice == 16) {
            state.PauseTiming();
            bare.slice(1);
            since_slice = 0;
            state.ResumeTiming();
        }
        const BlockSound b = timed_block(r, c);
        min_sounding = std::min(min_sounding, b.stacks);
        fewest = std::min(fewest, b.fewest);
        stack_frames += b.stack_frames;
        os_seen = r.engine->core().os_factor;
        op_lanes += b.op_lanes;
        check_output(r, c);
    }
    bench::require(os_seen == c.expect_os, "the case did not run at its oversampling factor");
    bench::require(min_sounding >= c.min_stacks, "fewer stacks sounding than the case needs");
    const double audio_s = static_cast<double>(state.iterations()) * c.block / c.rate;
    state.counters["realtime"] = benchmark::Counter(audio_s, benchmark::Counter::kIsRate);
    state.counters["op_lane_samples/s"] = benchmark::Counter(op_lanes, benchmark::Counter::kIsRate);
    // kIsRate divides by the run's CPU time, so op_lanes / bare kernel rate gives the
    // fraction of its time the bare kernel would need.
    if (since_slice != 0 || bare.rate() == 0.0)
        bare.slice(1);
    const double bare_rate = bare.rate();
    state.counters["of_bare_kernel"] = benchmark::Counter(op_lanes / bare_rate, benchmark::Counter::kIsRate);
    // The ceiling itself, so a slow figure on a busy machine shows as one.
    state.counters["bare_kernel_op_lanes/s"] = bare_rate;
    state.counters["os"] = static_cast<double>(os_seen);
    // Stacks that sounded in every timed block, and the fewest sounding at the end of
    // any host call (a spare stack waits idle between its declick's end and the next
    // steal).
    state.counters["min_stacks"] = static_cast<double>(min_sounding);
    state.counters["fewest_at_call"] = static_cast<double>(fewest);
    state.counters["mean_stacks"] = stack_frames / (static_cast<double>(state.iterations()) * c.block);
}

struct Named {
    const char* name;
    Case c;
};

// A case on 64-frame host blocks (the unit the per-block figures use).
Case block64(Case c) {
    c.block = 64;
    return c;
}

// Every case by name: the hashes, the paired runs and the registered benchmarks use
// the same list.
const std::vector<Named>& named_cases() {
    static const std::vector<Named> cases = {
        {"silence_all_fx_48k", {silence_patch(), 48000.0f, Play::None, 0, 1, 0}},
        {"default_notes8_48k", {Patch{}, 48000.0f, Play::Held, 8, 1, 8}},
        {"default_notes16_48k", {Patch{}, 48000.0f, Play::Held, 16, 1, 16}},
        {"pad_48k", {pad_patch(), 48000.0f, Play::Held, 8, 2, 8}},
        {"worst_algo32_48k", worst_case(32, 48000.0f)},
        {"worst_algo18_48k", worst_case(18, 48000.0f)},
        {"worst_algo32_96k", worst_case(32, 96000.0f)},
        {"worst_algo18_96k", worst_case(18, 96000.0f)},
        {"note_storm_48k", {Patch{}, 48000.0f, Play::Storm, 0, 1, 4}},
        // Per 64-frame block: nothing playing with every effect off, one voice, 16
        // voices, and 16 voices with the oldest note replaced every block.
        {"empty_b64_48k", block64({no_effects_patch(), 48000.0f, Play::None, 0, 1, 0})},
        // The same with the delay and the reverb switched on: an idle instance of a
        // patch that has them.
        {"idle_tails_b64_48k", block64({tails_patch(), 48000.0f, Play::None, 0, 1, 0})},
        {"default_notes1_b64_48k", block64({Patch{}, 48000.0f, Play::Held, 1, 1, 1})},
        {"default_notes16_b64_48k", block64({Patch{}, 48000.0f, Play::Held, 16, 1, 16})},
        {"default_replace16_b64_48k", block64({Patch{}, 48000.0f, Play::HeldWithNewNotes, 16, 1, 16})},
    };
    return cases;
}

// Cases heard only by the hashes: thin and odd stack densities, through the filter and
// past it, with operator levels routed below silence (an LFO swinging two levels down,
// the modulation envelope pulling a third), Stack Phase on and notes replaced every
// block, so voices are stolen, declicked and started over on stacks of every width.
const std::vector<Named>& hash_only_cases() {
    static const std::vector<Named> cases = [] {
        static const char* const names[] = {"cover_d1_filter", "cover_d1_direct", "cover_d2_filter",
                                            "cover_d2_direct", "cover_d3_filter", "cover_d3_direct",
                                            "cover_d5_filter", "cover_d5_direct"};
        const float densities[] = {1, 2, 3, 5};
        std::vector<Named> v;
        for (std::size_t k = 0; k < 8; ++k) {
            Patch p;
            p.plain(pid::STACK_DENSITY, densities[k / 2]).plain(pid::STACK_PHASE, 1.0f);
            p.plain(pid::STACK_DETUNE, 12.0f).plain(pid::STACK_SPREAD, 0.6f);
            p.plain(pid::FILTER_ENABLE, k % 2 == 0 ? 1.0f : 0.0f).plain(pid::FILTER_CUTOFF, 1800.0f);
            p.plain(pid::LFO2_RATE, 7.0f);
            p.slot(0, 2, 2, -1.0f).slot(1, 2, 5, -1.0f).slot(2, 4, 8, -1.0f);
            v.push_back({names[k], block64({p, 48000.0f, Play::HeldWithNewNotes, 16, 1, 0})});
        }
        // The density moving under held, stolen and pedal-retriggered voices, Stack Phase
        // and Spread on, through the filter and past it.
        for (const bool filter : {true, false}) {
            Patch p;
            p.plain(pid::STACK_PHASE, 1.0f).plain(pid::STACK_DETUNE, 12.0f).plain(pid::STACK_SPREAD, 0.6f);
            p.plain(pid::FILTER_ENABLE, filter ? 1.0f : 0.0f).plain(pid::FILTER_CUTOFF, 1800.0f);
            p.slot(0, 2, 2, -1.0f).slot(1, 2, 5, -1.0f);
            Case c = block64({p, 48000.0f, Play::Shifting, 16, 1, 0});
            c.calls = 3;
            v.push_back({filter ? "shifting_filter" : "shifting_direct", c});
        }
        // Events of every kind in a fixed random order, one case without effects to
        // start from and one with all of them.
        for (const bool fx : {false, true}) {
            Patch p;
            p.plain(pid::STACK_PHASE, 0.7f).plain(pid::STACK_DETUNE, 9.0f).plain(pid::STACK_SPREAD, 0.5f);
            p.slot(0, 2, 2, -1.0f).slot(1, 4, 8, 0.6f);
            if (fx)
                p.all_effects();
            Case c{p, 48000.0f, Play::Scramble, 8, 1, 0};
            c.calls = 5;
            v.push_back({fx ? "scramble_effects" : "scramble", c});
        }
        // Chords after silences in which everything came to rest, the limiter's tail
        // among them; LFO 1 sample and hold onto operator 1's pitch, so a phase or a
        // held value that did not move through a rest detunes the next chord.
        {
            Patch p = no_effects_patch();
            for (uint32_t o = 0; o < 6; ++o)
                p.op(o, op_pos::EG_R1 + 3, 99);
            p.raw(pid::LFO1_SHAPE, 5).raw(pid::LFO1_RATE, 7.3f);
            p.slot(0, 1, 1, 0.5f);  // LFO 1 onto operator 1's pitch
            Case c{p, 48000.0f, Play::Rests, 0, 1, 0};
            c.calls = 5;
            v.push_back({"rests", c});
            // The same with envelopes short enough for the voices to rest between the
            // chords too, after a move of the output gain (which glides to within a few
            // steps of its target and stays there).
            for (uint32_t k = 0; k < 4; ++k)
                p.plain(pid::PEG_R1 + k, 99);
            p.plain(pid::MOD_ENV_R, 5.0f);
            Case deep{p, 48000.0f, Play::Rests, 0, 1, 0};
            deep.calls = 5;
            deep.volume_moves = true;
            v.push_back({"rests_deep", deep});
        }
        // Chords through the delay and the reverb with short tails, 10.7 s apart: each
        // tail dies out to silence in the lines before the next chord, whose repeats and
        // reverb (its line lengths move with a slow modulation all the while) must sound
        // as if the effects had run on the silence.
        {
            Patch p = tails_patch();
            p.plain(pid::DELAY_SYNC, 0).plain(pid::DELAY_TIME, 30.0f).plain(pid::DELAY_FEEDBACK, 0.3f);
            p.plain(pid::DELAY_MIX, 0.5f).plain(pid::DELAY_PINGPONG, 1);
            p.plain(pid::REVERB_SIZE, 0.2f).plain(pid::REVERB_DECAY, 0.3f).plain(pid::REVERB_MIX, 0.4f);
            Case c{p, 48000.0f, Play::Rests, 0, 1, 0};
            c.calls = 2;
            c.rest_period = 4000;
            c.hashed_blocks = 4300;
            v.push_back({"tails_rests", c});
        }
        return v;
    }();
    return cases;
}

const Case* find_case(std::string_view name) {
    for (const Named& n : named_cases()) {
        if (name == n.name)
            return &n.c;
    }
    return nullptr;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// One side of a paired run: a case (or the bare kernel when `c` is null) that runs
// a fixed number of its units and reports their CPU time.
struct Side {
    std::string name;
    const Case* c = nullptr;
    Rig rig;
    std::size_t since_build = 0;
    std::unique_ptr<bench::BareMeter> bare;
    std::size_t units = 1;  // blocks (or bare passes) per round
    double op_lanes = 0.0;  // operator-lane samples of the last round

    // CPU seconds of `units` blocks; rebuilds of the rig are left out of the time.
    double run() {
        op_lanes = 0.0;
        if (c == nullptr) {
            bare->restart();
            bare->slice(static_cast<int>(units));
            return bare->seconds();
        }
        const std::size_t period = static_cast<std::size_t>(2.0f * c->rate) / c->block;
        double t = 0.0;
        std::size_t fewest = STACK_COUNT;
        double t0 = thread_seconds();
        for (std::size_t b = 0; b < units; ++b) {
            if (++since_build > period) {
                t += thread_seconds() - t0;
                rig = build(*c);
                since_build = 1;
                t0 = thread_seconds();
            }
            const BlockSound s = timed_block(rig, *c);
            fewest = std::min(fewest, s.stacks);
            op_lanes += s.op_lanes;
            check_output(rig, *c);
        }
        t += thread_seconds() - t0;
        bench::require(rig.engine->core().os_factor == c->expect_os,
                       "the case did not run at its oversampling factor");
        bench::require(fewest >= c->min_stacks, "fewer stacks sounding than the case needs");
        return t;
    }
    double unit_us(double seconds) const { return 1e6 * seconds / static_cast<double>(units); }
};

bool make_side(Side& s, std::string_view name) {
    s.name = std::string(name);
    if (name == "bare") {
        s.bare = std::make_unique<bench::BareMeter>();
        return true;
    }
    s.c = find_case(name);
    if (s.c == nullptr)
        return false;
    s.rig = build(*s.c);
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

namespace bench {

// A fingerprint of each case's sound: the case is built as for timing and its first
// timed blocks after the pre-roll (150, or the case's own count) are hashed (FNV-1a
// over the float bits of both channels). The engine's own delay beyond the output
// stage's is skipped, so a change of latency alone leaves the figures as they were and
// any other change of sound shows.
void print_scenario_hashes() {
    auto print_hash = [](const Named& n) {
        Rig r = build(n.c);
        const std::size_t skip = engine_delay(*r.engine);
        const std::size_t frames = n.c.hashed_blocks * n.c.block;
        std::size_t seen = 0;
        uint64_t h = 0xcbf29ce484222325ull;
        auto mix = [&h](float v) {
            uint32_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            for (int k = 0; k < 4; ++k) {
                h ^= (bits >> (8 * k)) & 0xFFu;
                h *= 0x100000001b3ull;
            }
        };
        while (seen < frames + skip) {
            timed_block(r, n.c);
            for (std::size_t i = 0; i < n.c.block; ++i, ++seen) {
                if (seen < skip || seen >= frames + skip)
                    continue;
                mix(r.left[i]);
                mix(r.right[i]);
            }
        }
        std::printf("scenario %-26s %016llx\n", n.name, static_cast<unsigned long long>(h));
    };
    for (const Named& n : named_cases())
        print_hash(n);
    for (const Named& n : hash_only_cases())
        print_hash(n);
    std::fflush(stdout);
}

// Two cases (or a case and "bare", the bare kernel) in turns in one process: each
// round times one side, then the other, over about the same CPU time, and prints
// both per-block times and their ratio. A machine whose load drifts moves both sides
// of a round alike, so the ratios compare across runs where raw times do not.
int run_pair(std::string_view a, std::string_view b, int rounds, double round_s) {
    Side sides[2];
    if (!make_side(sides[0], a) || !make_side(sides[1], b)) {
        std::fprintf(stderr, "unknown case; the cases are: bare");
        for (const Named& n : named_cases())
            std::fprintf(stderr, " %s", n.name);
        std::fprintf(stderr, "\n");
        return 1;
    }
    // Calibration: how many units fill a round's time, from a short run of each.
    for (Side& s : sides) {
        s.units = 16;
        double t = s.run();
        while (t < 0.02) {
            s.units *= 2;
            t = s.run();
        }
        s.units =
            std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(s.units) * round_s / t));
    }
    std::printf("pair %s (%zu units a round) / %s (%zu units a round), %d rounds\n", sides[0].name.c_str(),
                sides[0].units, sides[1].name.c_str(), sides[1].units, rounds);
    std::printf("%5s %14s %14s %10s %14s\n", "round", "a us/unit", "b us/unit", "a/b", "a of b's rate");
    std::vector<double> ta, tb, ratio, share;
    const bool b_bare = sides[1].c == nullptr && sides[0].c != nullptr;
    for (int k = 0; k < rounds; ++k) {
        // Alternate which side goes first, so neither always follows the other's cache.
        const int first = k % 2;
        double t[2];
        t[first] = sides[first].run();
        t[1 - first] = sides[1 - first].run();
        ta.push_back(sides[0].unit_us(t[0]));
        tb.push_back(sides[1].unit_us(t[1]));
        ratio.push_back(ta.back() / tb.back());
        // With the bare kernel as b: the case's operator-lane rate as a fraction of the
        // kernel's rate in the same round.
        if (b_bare)
            share.push_back((sides[0].op_lanes / t[0]) / sides[1].bare->rate());
        std::printf("%5d %14.3f %14.3f %10.4f", k, ta.back(), tb.back(), ratio.back());
        if (b_bare)
            std::printf(" %14.4f", share.back());
        std::printf("\n");
    }
    auto summary = [](const char* what, std::vector<double> v) {
        std::printf("%-14s median %.4f  range %.4f .. %.4f\n", what, median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    summary("a us/unit", ta);
    summary("b us/unit", tb);
    summary("a/b", ratio);
    if (b_bare)
        summary("a of bare", share);
    if (sides[0].c != nullptr) {
        const Case& c = *sides[0].c;
        std::vector<double> rt;
        for (double us : ta)
            rt.push_back(1e6 * static_cast<double>(c.block) / c.rate / us);
        summary("a realtime", rt);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace bench

namespace {

void BM_Silence(benchmark::State& s, float rate) {
    run_case(s, {silence_patch(), rate, Play::None, 0, 1, 0});
}
void BM_Default(benchmark::State& s, float rate, std::size_t notes) {
    run_case(s, {Patch{}, rate, Play::Held, notes, 1, notes});
}
void BM_Pad(benchmark::State& s, float rate) {
    run_case(s, {pad_patch(), rate, Play::Held, 8, 2, 8});
}
void BM_Worst(benchmark::State& s, float rate, uint8_t algorithm) {
    run_case(s, worst_case(algorithm, rate));
}
void BM_NoteStorm(benchmark::State& s, float rate) {
    run_case(s, {Patch{}, rate, Play::Storm, 0, 1, 4});
}
void BM_Named(benchmark::State& s, const char* name) {
    run_case(s, *find_case(name));
}

BENCHMARK_CAPTURE(BM_Silence, all_fx_48k, 48000.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Default, notes8_48k, 48000.0f, 8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Default, notes16_48k, 48000.0f, 16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pad, 48k, 48000.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo32_48k, 48000.0f, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo18_48k, 48000.0f, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo32_96k, 96000.0f, 32)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Worst, algo18_96k, 96000.0f, 18)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_NoteStorm, 48k, 48000.0f)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Named, empty_b64_48k, "empty_b64_48k")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Named, idle_tails_b64_48k, "idle_tails_b64_48k")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Named, notes1_b64_48k, "default_notes1_b64_48k")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Named, notes16_b64_48k, "default_notes16_b64_48k")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Named, replace16_b64_48k, "default_replace16_b64_48k")->Unit(benchmark::kMicrosecond);

}  // namespace
