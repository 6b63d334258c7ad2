// The matrix cooking passes over work whose inputs have not moved since the last
// run. Whatever input moves, by whichever path, a run must then give exactly what a
// cook that kept nothing gives: two engines are driven alike, one of them forgetting
// everything its cooking kept before every run, and every run's sound and cooked
// values are compared bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "engine_fixture.hpp"
#include "zorta-engine/params.hpp"

using namespace engine_fixture;
using namespace zorta_engine;
namespace dst = matrix::dst;
namespace src = matrix::src;
using tessaplate_bridge::engine::TransportInfo;

namespace {

constexpr float RATE = 48000.0f;

struct Host {
    std::array<float, 335> v = init_host_values();
    Host& plain(std::size_t id, float value) {
        const ParamDesc& d = ENGINE_PARAMS[id];
        v[id] = d.kind == ParamKind::Int ? value - d.min : value;
        return *this;
    }
    Host& slot(uint32_t s, uint8_t source, uint8_t dest, float depth) {
        const uint32_t b = host_id::MATRIX_FIRST + 6 * s;
        v[b + 0] = 1.0f;
        v[b + 1] = source;
        v[b + 2] = dest;
        v[b + 3] = v[b + 4] = v[b + 5] = 0.0f;
        if (s < 8)
            plain(pid::MTX1_DEPTH + s, depth);
        else
            v[host_id::SLOT_DEPTH_FIRST + s - 8] = depth;
        return *this;
    }
};

// Every kind of destination the cooking treats on its own, from sources that hold
// still while nothing is played (so the cooking has something to keep) and move
// when the controls do.
Host patch() {
    Host h;
    for (uint32_t s = 0; s < MATRIX_SLOTS; ++s)
        h.v[host_id::MATRIX_FIRST + 6 * s] = 0.0f;
    h.plain(pid::STACK_DENSITY, 3).plain(pid::STACK_DETUNE, 12.0f).plain(pid::STACK_SPREAD, 0.7f);
    h.plain(pid::ALGO, 3).plain(pid::LFO2_DELAY, 0.0f);
    h.slot(0, src::VOICE_RAND, dst::op_pan(1), 0.8f);
    h.slot(1, src::MOD_WHEEL, dst::op_level(2), 0.5f);
    h.slot(2, src::AFTERTOUCH, dst::LFO2_PHASE, 0.7f);
    h.slot(3, src::KEY, dst::op_level(5), 0.4f);
    h.slot(4, src::MOD_WHEEL, dst::FEEDBACK, 0.6f);
    h.slot(5, src::AFTERTOUCH, dst::LFO2_RATE, 0.5f);
    h.slot(6, src::VELOCITY, dst::op_level(6), 0.5f);
    h.slot(7, src::AFTERTOUCH, dst::OP1_STACK_PITCH + 1, 0.3f);
    h.slot(8, src::VOICE_SPREAD, dst::STACK_SPREAD, 0.5f);
    h.slot(9, src::MOD_WHEEL, dst::DELAY_MIX, 0.4f);
    h.slot(10, src::AFTERTOUCH, dst::op_pitch(4), 0.2f);
    h.slot(11, src::MOD_WHEEL, dst::LFO1_RATE, 0.3f);
    return h;
}

struct Pair {
    std::unique_ptr<ZortaEngine> kept, fresh;
};

Pair build(const Host& h) {
    Pair p{std::make_unique<ZortaEngine>(RATE), std::make_unique<ZortaEngine>(RATE)};
    seed(*p.kept, h.v);
    seed(*p.fresh, h.v);
    return p;
}

void forget_kept(engine::Engine& e) {
    e.cook_plan.forget();
    for (matrix::VoiceMatrix& m : e.voice_matrix)
        m.forget_kept();
    // The packs too take every figure afresh, so one the cooking rewrote unmarked is heard.
    e.alloc.flush_packed();
}

bool same(const void* a, const void* b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// The cooked values of every voice the two engines hold, compared field by field.
void expect_same_cooking(const engine::Engine& a, const engine::Engine& b, const std::string& at) {
    for (std::size_t v = 0; v < STACK_COUNT; ++v) {
        const Stack& s = a.alloc.stacks[v];
        const Stack& t = b.alloc.stacks[v];
        const matrix::VoiceMatrix& m = a.voice_matrix[v];
        const matrix::VoiceMatrix& n = b.voice_matrix[v];
        const std::string where = at + ", voice " + std::to_string(v);
        ASSERT_EQ(s.state, t.state) << where;
        EXPECT_TRUE(same(&s.op_pitch, &t.op_pitch, sizeof(s.op_pitch))) << where;
        EXPECT_TRUE(same(&s.op_pan, &t.op_pan, sizeof(s.op_pan))) << where;
        EXPECT_TRUE(same(s.lane_pitch_mod, t.lane_pitch_mod, sizeof(s.lane_pitch_mod))) << where;
        EXPECT_TRUE(same(s.lane_pitch_offset, t.lane_pitch_offset, sizeof(s.lane_pitch_offset))) << where;
        EXPECT_TRUE(same(&s.amp_offset, &t.amp_offset, sizeof(s.amp_offset))) << where;
        EXPECT_TRUE(same(&s.alias_gain, &t.alias_gain, sizeof(s.alias_gain))) << where;
        EXPECT_TRUE(same(&s.phase_offset, &t.phase_offset, sizeof(s.phase_offset))) << where;
        EXPECT_TRUE(same(&s.pan_left, &t.pan_left, sizeof(s.pan_left))) << where;
        EXPECT_TRUE(same(&s.pan_right, &t.pan_right, sizeof(s.pan_right))) << where;
        EXPECT_TRUE(same(s.lfo2_phase, t.lfo2_phase, sizeof(s.lfo2_phase))) << where;
        EXPECT_TRUE(same(s.lfo2_env, t.lfo2_env, sizeof(s.lfo2_env))) << where;
        for (std::size_t i = 0; i < OPS; ++i) {
            EXPECT_TRUE(same(s.ops[i].inc, t.ops[i].inc, sizeof(s.ops[i].inc))) << where << ", op " << i;
            EXPECT_TRUE(same(s.ops[i].fb_gain, t.ops[i].fb_gain, sizeof(s.ops[i].fb_gain)))
                << where << ", op " << i;
        }
        EXPECT_TRUE(same(&m.acc, &n.acc, sizeof(m.acc))) << where;
        EXPECT_TRUE(same(m.cascade.stage1, n.cascade.stage1, sizeof(m.cascade.stage1))) << where;
        EXPECT_TRUE(same(m.cascade.stage2, n.cascade.stage2, sizeof(m.cascade.stage2))) << where;
        EXPECT_TRUE(same(m.op_phase, n.op_phase, sizeof(m.op_phase))) << where;
        EXPECT_TRUE(same(m.last_lfo2_phase, n.last_lfo2_phase, sizeof(m.last_lfo2_phase))) << where;
        EXPECT_TRUE(same(&m.stack_detune, &n.stack_detune, sizeof(float))) << where;
        EXPECT_TRUE(same(&m.stack_spread, &n.stack_spread, sizeof(float))) << where;
        EXPECT_TRUE(same(m.ramps.amp, n.ramps.amp, sizeof(m.ramps.amp))) << where;
        EXPECT_TRUE(same(m.ramps.pan_left, n.ramps.pan_left, sizeof(m.ramps.pan_left))) << where;
        EXPECT_TRUE(same(m.ramps.pan_right, n.ramps.pan_right, sizeof(m.ramps.pan_right))) << where;
        EXPECT_TRUE(same(m.ramps.phase, n.ramps.phase, sizeof(m.ramps.phase))) << where;
        EXPECT_TRUE(same(m.ramps.prev_env, n.ramps.prev_env, sizeof(m.ramps.prev_env))) << where;
        EXPECT_EQ(m.ramps.levels, n.ramps.levels) << where;
        EXPECT_EQ(m.ramps.pans, n.ramps.pans) << where;
        EXPECT_EQ(m.ramps.phases, n.ramps.phases) << where;
        EXPECT_EQ(a.voice_modulated[v], b.voice_modulated[v]) << where;
        EXPECT_EQ(a.cascade_moving[v], b.cascade_moving[v]) << where;
    }
    EXPECT_TRUE(same(&a.lfo1_rate_mod, &b.lfo1_rate_mod, sizeof(float))) << at;
}

// Runs of uneven lengths, so the run length moves as well (each a grid a host
// cutting its blocks at events would give).
constexpr std::size_t RUNS[] = {32, 32, 7, 25, 32, 1, 31, 32, 16, 16};

// One run of both engines, the fresh one forgetting what its cooking kept; the
// queued events and values take effect first, as at the start of a host's block.
void run_both(Pair& p, std::size_t n, bool events, const std::string& at) {
    std::array<std::array<float, 32>, 2> out[2];
    ZortaEngine* engines[2] = {p.kept.get(), p.fresh.get()};
    for (int j = 0; j < 2; ++j) {
        ZortaEngine& e = *engines[j];
        if (events) {
            e.apply_queued();
            e.core().snapshot_params(e.shared());
        }
        if (j == 1)
            forget_kept(e.core());
        e.core().process_block(out[j][0].data(), n, out[j][1].data(), n);
    }
    ASSERT_TRUE(same(out[0][0].data(), out[1][0].data(), n * sizeof(float))) << at;
    ASSERT_TRUE(same(out[0][1].data(), out[1][1].data(), n * sizeof(float))) << at;
    expect_same_cooking(p.kept->core(), p.fresh->core(), at);
}

struct Change {
    const char* what;
    std::function<void(ZortaEngine&)> apply;
    std::function<void(Host&)> setup = [](Host&) {};                     // the patch, before the notes
    std::function<void(ZortaEngine&)> more_notes = [](ZortaEngine&) {};  // held beside the two
};

void cc(ZortaEngine& e, uint8_t status, uint8_t d1, uint8_t d2) {
    e.note(NoteEvent::raw_midi(status, d1, d2));
}
void param(ZortaEngine& e, std::size_t id, float plain) {
    const ParamDesc& d = ENGINE_PARAMS[id];
    e.set_param(static_cast<uint32_t>(id), d.kind == ParamKind::Int ? plain - d.min : plain);
}
// Slot 12 (its depth a host value of its own) switched on.
void slot12(ZortaEngine& e, uint8_t source, uint8_t dest) {
    const uint32_t b = host_id::MATRIX_FIRST + 6 * 12;
    e.set_param(b + 1, source);
    e.set_param(b + 2, dest);
    e.set_param(host_id::SLOT_DEPTH_FIRST + 4, 0.45f);
    e.set_param(b + 0, 1.0f);
}

// A pitch envelope still moving while the notes are compared.
void moving_pitch_envelope(Host& h) {
    h.plain(pid::PEG_R1, 30).plain(pid::PEG_L1, 40).plain(pid::PEG_L1 + 1, 40).plain(pid::PEG_L1 + 2, 40);
}

// Envelopes in their sustain within the first runs: the level offsets settle.
void sustained(Host& h) {
    for (std::size_t i = 0; i < OPS; ++i) {
        const std::size_t b = OP_BLOCK_SIZE * i;
        h.plain(b + op_pos::EG_R1, 99).plain(b + op_pos::EG_R1 + 1, 99).plain(b + op_pos::EG_R1 + 2, 99);
        h.plain(b + op_pos::EG_L1, 99).plain(b + op_pos::EG_L1 + 1, 90).plain(b + op_pos::EG_L1 + 2, 80);
    }
}

// One lane a voice: lanes 1-3 of its width are unheard.
void density1(Host& h) {
    h.plain(pid::STACK_DENSITY, 1);
}

// Operator 1 sustained at silence and taken below it by two routes, so its offsets
// aim at -0 on every lane.
void silent_level_below_silence(Host& h) {
    sustained(h);
    h.plain(op_pos::EG_L1 + 2, 0);
    h.slot(3, src::VELOCITY, dst::op_level(1), -1.0f).slot(6, src::VELOCITY, dst::op_level(1), -1.0f);
}

// Pans that differ per key, with Stack Phase on.
void placed_by_key(Host& h) {
    h.plain(pid::STACK_PHASE, 0.8f);
    h.slot(12, src::KEY, dst::op_pan(1), 0.6f);
}

// With the two notes, every voice the polyphony allows.
void fourteen_more(ZortaEngine& e) {
    for (uint8_t k = 0; k < 14; ++k)
        e.note(NoteEvent::note_on(0, static_cast<uint8_t>(62 + 2 * k), 0.4f + 0.03f * k));
}

void solo_legato(Host& h) {
    h.plain(pid::ASSIGN_MODE, 1).plain(pid::LEGATO, 1);
}

const Change CHANGES[] = {
    {"nothing", [](ZortaEngine&) {}},
    {"mod wheel", [](ZortaEngine& e) { cc(e, 0xB0, 1, 90); }},
    {"aftertouch", [](ZortaEngine& e) { cc(e, 0xD0, 100, 0); }},
    {"pitch bend", [](ZortaEngine& e) { e.note(NoteEvent::pitch_bend(0, 0x3000, 0.5f)); }},
    {"a slot's depth", [](ZortaEngine& e) { param(e, pid::MTX1_DEPTH, 0.3f); }},
    {"a slot's destination",
     [](ZortaEngine& e) { e.set_param(host_id::MATRIX_FIRST + 6 * 0 + 2, dst::op_pan(3)); }},
    {"a slot onto an operator's phase", [](ZortaEngine& e) { slot12(e, src::KEY, dst::OP1_PHASE + 2); }},
    {"a slot from LFO 2", [](ZortaEngine& e) { slot12(e, src::LFO2, dst::op_level(6)); }},
    {"the pitch envelope moving", [](ZortaEngine&) {}, moving_pitch_envelope},
    {"a slot from the pitch envelope", [](ZortaEngine& e) { slot12(e, src::PITCH_EG, dst::op_pan(2)); },
     moving_pitch_envelope},
    {"a slot onto Stack Detune", [](ZortaEngine& e) { slot12(e, src::VELOCITY, dst::STACK_DETUNE); }},
    {"a slot from LFO 1", [](ZortaEngine& e) { slot12(e, src::LFO1, dst::op_pan(4)); }},
    {"a slot from the mod envelope", [](ZortaEngine& e) { slot12(e, src::MOD_ENV, dst::op_level(1)); }},
    {"a slot switched off", [](ZortaEngine& e) { e.set_param(host_id::MATRIX_FIRST + 6 * 3, 0.0f); }},
    {"an operator's phase", [](ZortaEngine& e) { param(e, OP_BLOCK_SIZE * 1 + op_pos::PHASE, 0.25f); }},
    {"the algorithm (other pitch links)", [](ZortaEngine& e) { param(e, pid::ALGO, 32); }},
    // Algorithms 3 and 19 link the same operators' pitches but not the same carriers:
    // 19 adds operator 5, here high enough on the high note to fade toward fold-over.
    {"the algorithm (the same pitch links)", [](ZortaEngine& e) { param(e, pid::ALGO, 19); },
     [](Host& h) { h.plain(OP_BLOCK_SIZE * 4 + op_pos::NUM, 14); }},
    {"the feedback", [](ZortaEngine& e) { param(e, pid::FEEDBACK, 2); }},
    {"a value sent again unchanged", [](ZortaEngine& e) { param(e, pid::STACK_SPREAD, 0.7f); }},
    {"LFO 2 rate (the same division)", [](ZortaEngine& e) { param(e, pid::LFO2_RATE, 5.8f); }},
    {"LFO 2 rate (another division)", [](ZortaEngine& e) { param(e, pid::LFO2_RATE, 11.0f); }},
    {"LFO 2 synced", [](ZortaEngine& e) { param(e, pid::LFO2_SYNC, 1); }},
    {"the tempo, LFO 2 synced",
     [](ZortaEngine& e) {
         TransportInfo t;
         t.tempo = 93.0;
         e.transport(t);
     },
     [](Host& h) { h.plain(pid::LFO2_SYNC, 1); }},
    {"quality (another oversampling)", [](ZortaEngine& e) { e.set_param(host_id::QUALITY, 1.0f); }},
    {"a note released", [](ZortaEngine& e) { e.note(NoteEvent::note_off(0, 60, 0.0f)); }},
    {"another note", [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 72, 0.3f)); }},
    {"the same key again", [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 60, 0.9f)); }},
    // The same voice takes the key or the velocity, with no new note.
    {"mod wheel, the envelopes sustained", [](ZortaEngine& e) { cc(e, 0xB0, 1, 90); }, sustained},
    {"a slot onto a level, the envelopes sustained",
     [](ZortaEngine& e) { slot12(e, src::VELOCITY, dst::op_level(3)); }, sustained},
    {"another note, the envelopes sustained", [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 72, 0.3f)); },
     sustained},
    // Two routes take operator 1, sustained at silence, below it: its offsets aim at
    // -0, which the ramps of a new note packed beside it must not move.
    {"another note, a silent level taken below silence, the envelopes sustained",
     [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 72, 0.3f)); }, silent_level_below_silence},
    {"mod wheel, density 1", [](ZortaEngine& e) { cc(e, 0xB0, 1, 90); }, density1},
    {"another note, density 1", [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 72, 0.3f)); }, density1},
    // The wheel takes operator 2's level below silence: the unheard lanes' targets
    // turn from +0 to -0.
    {"mod wheel taking a level below silence, density 1", [](ZortaEngine& e) { cc(e, 0xB0, 1, 90); },
     [](Host& h) {
         density1(h);
         h.slot(1, src::MOD_WHEEL, dst::op_level(2), -1.0f).slot(13, src::MOD_WHEEL, dst::op_level(2), -1.0f);
     }},
    // Filtered voices render one by one, every lane of their width: a ramp of +0 there
    // turns an offset of -0 into +0.
    {"a silent level taken below silence, density 1, filtered", [](ZortaEngine& e) { cc(e, 0xB0, 1, 90); },
     [](Host& h) {
         silent_level_below_silence(h);
         density1(h);
         h.plain(pid::FILTER_ENABLE, 1);
     }},
    // Five held notes are released and five new ones played: four take the free
    // stacks while four of the released voices fade, and the fifth finds none and
    // takes over the last released voice, still sounding and kept in its pack, with
    // another key's pans.
    {"past full polyphony, a sounding voice taken over",
     [](ZortaEngine& e) {
         for (uint8_t k = 0; k < 5; ++k)
             e.note(NoteEvent::note_off(0, static_cast<uint8_t>(62 + 2 * k), 0.0f));
         for (uint8_t k = 0; k < 5; ++k)
             e.note(NoteEvent::note_on(0, static_cast<uint8_t>(49 + 2 * k), 0.95f - 0.1f * k));
     },
     placed_by_key, fourteen_more},
    {"a note released, the envelopes sustained",
     [](ZortaEngine& e) { e.note(NoteEvent::note_off(0, 60, 0.0f)); }, sustained},
    {"solo legato to another key", [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 67, 0.5f)); },
     solo_legato},
    {"solo legato gliding to another key", [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 71, 0.5f)); },
     [](Host& h) {
         solo_legato(h);
         h.plain(pid::GLIDE_TIME, 60.0f);
     }},
    {"solo legato, the key at another velocity",
     [](ZortaEngine& e) { e.note(NoteEvent::note_on(0, 100, 0.9f)); }, solo_legato},
};

}  // namespace

TEST(KeptCooking, EveryChangeReachesTheCookedValuesAsAFreshCookWould) {
    DenormalsOff guard;
    for (const Change& c : CHANGES) {
        Host h = patch();
        c.setup(h);
        Pair p = build(h);
        for (ZortaEngine* e : {p.kept.get(), p.fresh.get()}) {
            cc(*e, 0xD0, 40, 0);
            e->note(NoteEvent::note_on(0, 60, 0.7f));
            // High enough for an operator of ratio 14 to near the fold-over: the
            // carriers' fades then depend on the algorithm.
            e->note(NoteEvent::note_on(0, 100, 0.5f));
            c.more_notes(*e);
        }
        std::size_t k = 0;
        // The change comes with a run as long as the one before, so the run length
        // alone does not make anything afresh.
        for (; k < 41; ++k)
            run_both(p, RUNS[k % std::size(RUNS)], k == 0,
                     std::string(c.what) + ", before, run " + std::to_string(k));
        // The kept engine is passing over work by now: what is compared after the
        // change is what it kept, not a cook it did afresh anyway.
        const engine::Engine& kept = p.kept->core();
        std::size_t sounding = 0, keeping = 0;
        for (std::size_t v = 0; v < STACK_COUNT; ++v) {
            const matrix::VoiceMatrix& m = kept.voice_matrix[v];
            if (!kept.alloc.stacks[v].is_sounding())
                continue;
            ++sounding;
            if (m.kept && m.routes_gen == kept.cook_plan.routes_gen &&
                m.phases_gen == kept.cook_plan.phases_gen && m.cascade_still && m.lfo2_phase_still)
                ++keeping;
        }
        ASSERT_GT(sounding, 0u) << c.what;
        ASSERT_EQ(keeping, sounding) << c.what;
        c.apply(*p.kept);
        c.apply(*p.fresh);
        for (const std::size_t end = k + 60; k < end; ++k) {
            run_both(p, RUNS[k % std::size(RUNS)], k == 41,
                     std::string(c.what) + ", after, run " + std::to_string(k));
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(KeptCooking, AnOperatorPhaseStalledByShortRunsIsNotTakenForSettled) {
    // Near the end of its smoothing a phase moves by less than its rounding in a run
    // of one sample, as if it had arrived, while a longer run still moves it (coming
    // down to 0.25, where a float's step is twice what it is just below).
    DenormalsOff guard;
    Host h = patch();
    h.plain(OP_BLOCK_SIZE * 1 + op_pos::PHASE, 0.4f).plain(pid::STACK_DENSITY, 4);
    Pair p = build(h);
    for (ZortaEngine* e : {p.kept.get(), p.fresh.get()})
        e->note(NoteEvent::note_on(0, 60, 0.7f));
    const engine::Engine& kept = p.kept->core();
    auto voice = [&] {
        for (std::size_t v = 0; v < STACK_COUNT; ++v)
            if (kept.alloc.stacks[v].is_sounding())
                return v;
        return STACK_COUNT;
    };
    std::size_t k = 0;
    auto run = [&](std::size_t n) {
        run_both(p, n, k <= 1, "run " + std::to_string(k));
        ++k;
    };
    run(32);
    for (ZortaEngine* e : {p.kept.get(), p.fresh.get()})
        param(*e, OP_BLOCK_SIZE * 1 + op_pos::PHASE, 0.25f);
    const std::size_t v = voice();
    ASSERT_LT(v, STACK_COUNT);
    while (k < 2000 && std::fabs(kept.voice_matrix[v].op_phase[1] - 0.25f) >= 1.3e-5f)
        run(32);
    ASSERT_LT(k, 2000u) << "the phase should near its target";
    for (int j = 0; j < 12 && !testing::Test::HasFailure(); ++j)
        run(1);
    for (int j = 0; j < 40 && !testing::Test::HasFailure(); ++j)
        run(32);
    EXPECT_EQ(kept.voice_matrix[v].op_phase[1], 0.25f) << "the smoothing should have ended";
}

TEST(KeptCooking, AnOperatorPhaseChangeSettlesOnVoicesOfEveryDensity) {
    // Lanes above the density are never heard, and a packed voice's pack never renders
    // them: once the heard lanes' phases arrive the voice's phases must stop moving.
    DenormalsOff guard;
    for (const int density : {1, 3, 4, 6}) {
        Host h = patch();
        h.plain(pid::STACK_DENSITY, static_cast<float>(density));
        Pair p = build(h);
        for (ZortaEngine* e : {p.kept.get(), p.fresh.get()}) {
            e->note(NoteEvent::note_on(0, 60, 0.7f));
            e->note(NoteEvent::note_on(0, 64, 0.6f));
        }
        const std::string at = "density " + std::to_string(density);
        std::size_t k = 0;
        for (; k < 4; ++k)
            run_both(p, 32, k == 0, at + ", run " + std::to_string(k));
        for (ZortaEngine* e : {p.kept.get(), p.fresh.get()})
            param(*e, OP_BLOCK_SIZE * 2 + op_pos::PHASE, 0.6f);
        const engine::Engine& kept = p.kept->core();
        auto arrived = [&] {
            for (std::size_t v = 0; v < STACK_COUNT; ++v) {
                if (kept.alloc.stacks[v].is_sounding() && kept.voice_matrix[v].op_phase[2] != 0.6f)
                    return false;
            }
            return true;
        };
        for (; k < 3000 && !arrived(); ++k)
            run_both(p, RUNS[k % std::size(RUNS)], k == 4, at + ", run " + std::to_string(k));
        ASSERT_LT(k, 3000u) << at << ": the phase should reach its target";
        // A run for the last step to land, then the phases hold still.
        for (const std::size_t end = k + 3; k < end; ++k)
            run_both(p, 32, false, at + ", run " + std::to_string(k));
        for (std::size_t v = 0; v < STACK_COUNT; ++v) {
            if (kept.alloc.stacks[v].is_sounding()) {
                EXPECT_FALSE(kept.voice_matrix[v].ramps.phases) << at << ", voice " << v;
            }
        }
    }
}
