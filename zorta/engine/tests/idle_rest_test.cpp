// Envelope ticks a stack skips: those of an idle stack whose envelopes all rest, and
// the operator ticks of a stack whose lanes all sit in their sustain. Skipped or not,
// every envelope must move exactly as if it were ticked every run.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <memory>

#include "engine_fixture.hpp"
#include "zorta-engine/params.hpp"
#include "zorta-engine/shared_params.hpp"

using namespace engine_fixture;
using namespace zorta_engine;

namespace {

constexpr float RATE = 48000.0f;
constexpr std::size_t RUN = 32;  // one engine run per host block

// An Int parameter is stored as its offset from the descriptor's minimum, so with a minimum of 1 a
// plain 5 goes in as 4. Other kinds are stored unchanged.
void set_plain(std::array<float, 335>& v, uint32_t id, float plain) {
    const ParamDesc& d = ENGINE_PARAMS[id];
    v[id] = d.kind == ParamKind::Int ? plain - d.min : plain;
}

// Comparing bit patterns is stricter than comparing floats: 0.0 and -0.0 differ here, and a
// difference in the last bit shows.
uint32_t bits(float x) {
    return std::bit_cast<uint32_t>(x);
}

}  // namespace

TEST(IdleStack, KeepsTickingUntilEveryEnvelopeRests) {
    DenormalsOff ftz;
    auto v = init_host_values();
    // Operators: full sustain, the quickest release. Pitch envelope: up to 99 and a
    // slow release back to 0. Modulation envelope: a long release.
    for (uint32_t o = 0; o < OPS; ++o) {
        // Each operator owns a block of OP_BLOCK_SIZE ids. Within it, EG_L1 + 2 is the third
        // level, the one held as sustain, and EG_R1 + 3 is the fourth rate, the release.
        const uint32_t b = static_cast<uint32_t>(OP_BLOCK_SIZE * o);
        set_plain(v, b + op_pos::EG_L1 + 2, 99);
        set_plain(v, b + op_pos::EG_R1 + 3, 99);
    }
    for (uint32_t k = 0; k < 3; ++k) {
        set_plain(v, pid::PEG_R1 + k, 99);
        set_plain(v, pid::PEG_L1 + k, 99);
    }
    set_plain(v, pid::PEG_R1 + 3, 20);
    set_plain(v, pid::PEG_L1 + 3, 0);
    set_plain(v, pid::MOD_ENV_R, 2000.0f);

    ZortaEngine e(RATE);
    seed(e, v);
    e.note(NoteEvent::note_on(0, 60, 0.8f));
    render(e, 4800, RUN);
    const auto& stacks = e.core().alloc.stacks;
    std::size_t j = 0;
    while (j < stacks.size() && !stacks[j].is_sounding())
        ++j;
    ASSERT_LT(j, stacks.size());
    const Stack& s = stacks[j];

    e.note(NoteEvent::note_off(0, 60, 0.0f));
    // Allows 2000 runs, about 1.3 s, for the operators to fall silent. The segment assertions
    // below then prove that the idle stack still has envelopes to move; otherwise the comparison
    // would test nothing.
    for (int runs = 0; runs < 2000 && s.is_sounding(); ++runs)
        render(e, RUN, RUN);
    ASSERT_FALSE(s.is_sounding());
    ASSERT_NE(s.peg[0].segment, PitchEgState::IDLE) << "the pitch envelope should outlast the operators";
    ASSERT_NE(s.mod_env.segment, ModEnvState::IDLE) << "the modulation envelope should outlast the operators";

    // Copies taken between two runs become the reference. They are ticked by hand with the time of
    // one run, 32 / 48000 s, while render moves the originals, so s has to stay a reference to the
    // live stack.
    PitchEgState peg = s.peg[0];
    ModEnvState mod = s.mod_env;
    const float t = static_cast<float>(RUN) / RATE;
    int rest_runs = 0;
    for (int runs = 0; runs < 20000 && rest_runs < 3; ++runs) {
        // Read before the ticks: the run in which the last envelope reaches IDLE still ticks, so
        // at_rest is expected only from the run after it.
        const bool resting = peg.segment == PitchEgState::IDLE && mod.segment == ModEnvState::IDLE;
        peg.tick(t);
        mod.tick(t);
        render(e, RUN, RUN);
        ASSERT_EQ(bits(s.peg[0].value), bits(peg.value)) << "run " << runs;
        ASSERT_EQ(bits(s.mod_env.value), bits(mod.value)) << "run " << runs;
        EXPECT_EQ(s.at_rest, resting) << "run " << runs;
        if (resting)
            ++rest_runs;
    }
    // A lower count means that the envelopes had not settled within 20000 runs, about 13 s.
    EXPECT_EQ(rest_runs, 3);
    EXPECT_EQ(s.peg[0].value, 0.0f);
    EXPECT_EQ(s.mod_env.value, 0.0f);

    // A new note takes its stack out of rest (every idle stack rests by now).
    e.note(NoteEvent::note_on(0, 64, 0.8f));
    // Applies the waiting note without rendering, so the flag is checked before a run could change
    // it.
    e.apply_queued();
    std::size_t k = 0;
    while (k < stacks.size() && !stacks[k].is_sounding())
        ++k;
    ASSERT_LT(k, stacks.size());
    EXPECT_FALSE(stacks[k].at_rest);
}

TEST(SustainedStack, EveryMoveOutOfTheSustainTicksAgain) {
    EngineParams p = EngineParams::from_shared(SharedParams::make());
    for (OpParams& op : p.ops) {
        // Rate 99 brings the operators to their sustain quickly, while the slower release of 60
        // leaves many ticks to compare after a note off.
        op.eg_rates = {99, 99, 99, 60};
        op.eg_levels = {99, 99, 99, 0};
    }
    p.peg.rates = {99, 99, 99, 50};
    p.peg.levels = {50, 20, 10, 0};
    p.voice.peg_depth = 12.0f;
    StackParams unison;
    unison.density = 4;
    const float t = static_cast<float>(RUN) / RATE;
    struct Case {
        const char* what;
        void (*act)(Stack&, const EngineParams&, const StackParams&);
    };
    const Case cases[] = {
        {"note off", [](Stack& s, const EngineParams&, const StackParams&) { s.note_off(); }},
        {"declick", [](Stack& s, const EngineParams&, const StackParams&) { s.start_declick(); }},
        {"retrigger", [](Stack& s, const EngineParams&, const StackParams&) { s.restart_attacks(); }},
        {"new note",
         [](Stack& s, const EngineParams& q, const StackParams& u) { s.note_on(u, q, 64, 90, 1, RATE); }},
        {"retarget",
         [](Stack& s, const EngineParams& q, const StackParams& u) {
             s.retarget_pitch(u, q, 67, 90, RATE);
             s.restart_attacks();
         }},
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<Stack>();
        s->note_on(unison, p, 60, 100, 0, RATE);
        // Both flags must be up before the action, or the case would not start from a stack that
        // skips its ticks. The limit is 400 ticks, about 0.27 s.
        for (int k = 0; k < 400 && !(s->sustained && s->peg_held); ++k)
            s->tick_envelope_levels(t);
        ASSERT_TRUE(s->sustained) << c.what;
        ASSERT_TRUE(s->peg_held) << c.what;
        // The action comes before the copies are taken, so stack and reference start from the same
        // state and can only part through a tick that was wrongly skipped.
        c.act(*s, p, unison);
        // From here every lane ticked one by one, as a stack that never skips would.
        std::array<std::array<EgState, LANES>, OPS> ref;
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < LANES; ++l)
                ref[i][l] = s->eg[l].get(i);
        }
        std::array<PitchEgState, LANES> ref_peg = s->peg;
        for (int k = 0; k < 400; ++k) {
            s->tick_envelope_levels(t);
            for (std::size_t i = 0; i < OPS; ++i) {
                for (std::size_t l = 0; l < unison.density; ++l) {
                    const float g = ref[i][l].tick(t);
                    ASSERT_EQ(bits(s->env_gain.op[i][l]), bits(g))
                        << c.what << ", tick " << k << ", op " << i << ", lane " << l;
                    // The segment is compared as well, since a gain can agree while the envelope
                    // sits in the wrong stage.
                    ASSERT_EQ(s->eg[l].segment[i], ref[i][l].segment) << c.what << ", tick " << k;
                }
            }
            for (std::size_t l = 0; l < unison.density; ++l) {
                const float v = ref_peg[l].tick(t);
                ASSERT_EQ(bits(s->peg[l].value), bits(v)) << c.what << ", tick " << k << ", pitch lane " << l;
            }
        }
    }
}
