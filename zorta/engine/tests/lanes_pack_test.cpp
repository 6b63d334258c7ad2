// Packs that keep their stacks from run to run: over many runs, with stacks
// joining, leaving and starting new notes in between, every sample and, once
// flushed, every ring slot is what rendering each stack on its own gives.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "zorta-engine/lanes_pack.hpp"
#include "zorta-engine/stack.hpp"

using namespace zorta_engine;

namespace {

// A mid-note stack with random outputs in every ring slot, pans on carriers only.
void randomise(Stack& s, std::mt19937& rng, uint8_t algorithm, uint8_t density, uint64_t os) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> word;
    s.density = density;
    s.set_algorithm(algorithm);
    s.os_factor = os;
    s.sub_tick = 0;
    s.history_pos = word(rng) % HISTORY_SLOTS;
    for (auto& slot : s.history) {
        for (auto& op : slot.op) {
            for (float& v : op)
                v = 2.0f * unit(rng) - 1.0f;
        }
    }
    s.last_out = s.history[(s.history_pos - 1) & (HISTORY_SLOTS - 1)];
    const AlgoShape& sh = s.shape();
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l) {
            s.ops[i].phase[l] = word(rng);
            s.ops[i].inc[l] = word(rng) >> 5;
            s.ops[i].fb_gain[l] = i + 1u == sh.feedback_source ? 0.5f : 0.0f;
            s.env_gain.op[i][l] = i + 1u == sh.feedback_source ? 1.6f : 1.5f * unit(rng);
            s.amp_offset.op[i][l] = 0.0f;
            s.alias_gain.op[i][l] = sh.is_carrier(i + 1) ? unit(rng) : 1.0f;
            s.phase_offset.op[i][l] = word(rng);
            const bool heard = sh.is_carrier(i + 1) && l < density;
            s.pan_left.op[i][l] = heard ? unit(rng) : 0.0f;
            s.pan_right.op[i][l] = heard ? unit(rng) : 0.0f;
        }
    }
}

// A new algorithm while the note sounds, as a patch change gives every stack: the
// routing, the feedback source, and the fades and pans of what are now modulators.
void reroute(Stack& s, uint8_t algorithm) {
    s.set_algorithm(algorithm);
    s.set_feedback(5.0f);
    const AlgoShape& sh = s.shape();
    for (std::size_t i = 0; i < OPS; ++i) {
        if (sh.is_carrier(i + 1))
            continue;
        for (std::size_t l = 0; l < LANES; ++l) {
            s.alias_gain.op[i][l] = 1.0f;
            s.pan_left.op[i][l] = s.pan_right.op[i][l] = 0.0f;
        }
    }
    ++s.pitch_writes;
    ++s.place_writes;
}

struct Voice {
    std::unique_ptr<Stack> alone = std::make_unique<Stack>();   // rendered on its own
    std::unique_ptr<Stack> packed = std::make_unique<Stack>();  // through the packer
};

void expect_same_state(const Stack& a, const Stack& b, const char* what, std::size_t voice) {
    ASSERT_EQ(a.history_pos, b.history_pos) << what << " voice " << voice;
    ASSERT_EQ(a.sub_tick, b.sub_tick) << what << " voice " << voice;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < a.density; ++l) {
            ASSERT_EQ(a.ops[i].phase[l], b.ops[i].phase[l]) << what << " voice " << voice;
            ASSERT_EQ(std::bit_cast<uint32_t>(a.last_out.op[i][l]),
                      std::bit_cast<uint32_t>(b.last_out.op[i][l]))
                << what << " voice " << voice;
            for (std::size_t slot = 0; slot < HISTORY_SLOTS; ++slot) {
                ASSERT_EQ(std::bit_cast<uint32_t>(a.history[slot].op[i][l]),
                          std::bit_cast<uint32_t>(b.history[slot].op[i][l]))
                    << what << " voice " << voice << " slot " << slot;
            }
        }
    }
}

// The packed render against the stacks rendered alone, run by run.
void expect_same_sound(const std::vector<float>& got_l, const std::vector<float>& want_l,
                       const std::vector<float>& got_r, const std::vector<float>& want_r, std::size_t n,
                       const char* what, int run) {
    for (std::size_t j = 0; j < n; ++j) {
        ASSERT_NEAR(got_l[j], want_l[j], 2e-6 * std::fmax(1.0, std::fabs(want_l[j])))
            << what << " run " << run;
        ASSERT_NEAR(got_r[j], want_r[j], 2e-6 * std::fmax(1.0, std::fabs(want_r[j])))
            << what << " run " << run;
    }
}

TEST(LanePackerKept, RunsWithStacksComingAndGoingMatchStacksRenderedAlone) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, uint8_t>> voices;  // (algorithm, density)
        uint64_t os;
        std::size_t n;  // oversampled samples per run
    };
    const Case cases[] = {
        {"sixteen single lanes at 1x", std::vector<std::pair<uint8_t, uint8_t>>(16, {5, 1}), 1, 32},
        {"mixed widths at 2x, short runs", {{1, 1}, {1, 3}, {1, 4}, {1, 2}, {1, 4}, {1, 3}, {1, 1}}, 2, 6},
        {"hot feedback at 4x", {{18, 4}, {18, 3}, {18, 2}, {18, 1}, {18, 4}}, 4, 128},
        // Eleven packs in three groups: more than are kept, so none is.
        {"more packs than are kept",
         [] {
             std::vector<std::pair<uint8_t, uint8_t>> v;
             for (int k = 0; k < 20; ++k)
                 v.push_back({static_cast<uint8_t>(k % 3 == 0 ? 4 : k % 3 == 1 ? 7 : 9), 4});
             return v;
         }(),
         1, 32},
    };
    for (const Case& c : cases) {
        std::mt19937 rng(77);
        std::vector<Voice> voices(c.voices.size());
        for (std::size_t k = 0; k < voices.size(); ++k) {
            randomise(*voices[k].alone, rng, c.voices[k].first, c.voices[k].second, c.os);
            *voices[k].packed = *voices[k].alone;
        }
        LanePacker packer;
        std::vector<float> want_l(c.n), want_r(c.n), got_l(c.n), got_r(c.n);
        for (int run = 0; run < 12; ++run) {
            // Who plays this run: everyone, but voice 1 rests on runs 3-5 and the voices
            // after the first half sit out runs 2 and 6.
            std::vector<std::size_t> playing;
            for (std::size_t k = 0; k < voices.size(); ++k) {
                if (k == 1 && run >= 3 && run <= 5)
                    continue;
                if (k >= voices.size() / 2 && run % 4 == 2 && run < 9)
                    continue;
                playing.push_back(k);
            }
            // A new note on voice 0 before run 7: the ring and phases are rewritten.
            if (run == 7) {
                randomise(*voices[0].alone, rng, c.voices[0].first, c.voices[0].second, c.os);
                voices[0].alone->history_pos = voices[0].packed->history_pos;
                packer.forget(voices[0].packed.get());
                const Stack fresh = *voices[0].alone;
                *voices[0].packed = fresh;
            }
            // The same stacks play runs 8-11, but voice 0 starts a note of another width
            // and algorithm before run 9, and every other voice changes algorithm before
            // run 10: the lanes must be grouped and placed again.
            if (run == 9) {
                const uint8_t density = static_cast<uint8_t>(c.voices[0].second % 4 + 1);
                const uint8_t algorithm = static_cast<uint8_t>(c.voices[0].first % 32 + 1);
                const uint64_t pos = voices[0].packed->history_pos;
                randomise(*voices[0].alone, rng, algorithm, density, c.os);
                voices[0].alone->history_pos = pos;
                packer.forget(voices[0].packed.get());
                const Stack fresh = *voices[0].alone;
                *voices[0].packed = fresh;
            }
            if (run == 10) {
                for (std::size_t k = 0; k < voices.size(); k += 2) {
                    const uint8_t algorithm = static_cast<uint8_t>((c.voices[k].first + 12) % 32 + 1);
                    reroute(*voices[k].alone, algorithm);
                    reroute(*voices[k].packed, algorithm);
                }
            }
            std::fill(want_l.begin(), want_l.end(), 0.0f);
            std::fill(want_r.begin(), want_r.end(), 0.0f);
            std::fill(got_l.begin(), got_l.end(), 0.0f);
            std::fill(got_r.begin(), got_r.end(), 0.0f);
            std::vector<Stack*> ptrs;
            for (std::size_t k : playing) {
                voices[k].alone->render(want_l.data(), want_r.data(), c.n);
                ptrs.push_back(voices[k].packed.get());
            }
            packer.render_kept(ptrs.data(), nullptr, ptrs.size(), got_l.data(), got_r.data(), c.n);
            expect_same_sound(got_l, want_l, got_r, want_r, c.n, c.what, run);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        packer.flush();
        for (std::size_t k = 0; k < voices.size(); ++k)
            expect_same_state(*voices[k].alone, *voices[k].packed, c.what, k);
    }
}

// Between runs the cooking rewrites some of a stack's figures in place, marking
// those that a pack takes again only when marked. Whatever it rewrites must be heard
// from the next run on, though the stack's lanes keep their places in the packs.
TEST(LanePackerKept, FiguresRewrittenBetweenRunsAreHeard) {
    enum Figures { INCREMENTS, PLACES, LEVELS };
    const struct Case {
        const char* what;
        Figures figures;
    } cases[] = {
        {"increments and fades", INCREMENTS},
        {"pans and phase offsets", PLACES},
        {"envelope gains, level offsets and feedback", LEVELS},
    };
    // Two packs, a stack of density 3 across their boundary.
    const std::pair<uint8_t, uint8_t> shapes[] = {{5, 1}, {5, 2}, {5, 1}, {5, 3}, {5, 1},
                                                  {5, 3}, {5, 1}, {5, 2}, {5, 1}};
    constexpr std::size_t n = 24;
    for (const Case& c : cases) {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::uniform_int_distribution<uint32_t> word;
        std::vector<Voice> voices(std::size(shapes));
        for (std::size_t k = 0; k < voices.size(); ++k) {
            randomise(*voices[k].alone, rng, shapes[k].first, shapes[k].second, 2);
            *voices[k].packed = *voices[k].alone;
        }
        // Rewrites one stack's figures (the same in both copies) as the cooking would.
        auto rewrite = [&](Voice& voice) {
            Stack& a = *voice.alone;
            const AlgoShape& sh = a.shape();
            for (std::size_t i = 0; i < OPS; ++i) {
                for (std::size_t l = 0; l < a.density; ++l) {
                    switch (c.figures) {
                    case INCREMENTS:
                        a.ops[i].inc[l] = word(rng) >> 5;
                        a.alias_gain.op[i][l] = sh.is_carrier(i + 1) ? unit(rng) : 1.0f;
                        break;
                    case PLACES:
                        a.phase_offset.op[i][l] = word(rng);
                        a.pan_left.op[i][l] = sh.is_carrier(i + 1) ? unit(rng) : 0.0f;
                        a.pan_right.op[i][l] = sh.is_carrier(i + 1) ? unit(rng) : 0.0f;
                        break;
                    case LEVELS:
                        a.env_gain.op[i][l] = 1.5f * unit(rng);
                        a.amp_offset.op[i][l] = 0.25f * unit(rng);
                        a.ops[i].fb_gain[l] = i + 1u == sh.feedback_source ? unit(rng) : 0.0f;
                        break;
                    }
                }
            }
            a.pitch_writes += c.figures == INCREMENTS ? 1 : 0;
            a.place_writes += c.figures == PLACES ? 1 : 0;
            // Only what the cooking writes goes across: the packed copy's phases and
            // ring are still in the packs.
            Stack& b = *voice.packed;
            for (std::size_t i = 0; i < OPS; ++i) {
                std::memcpy(b.ops[i].inc, a.ops[i].inc, sizeof(a.ops[i].inc));
                std::memcpy(b.ops[i].fb_gain, a.ops[i].fb_gain, sizeof(a.ops[i].fb_gain));
            }
            b.alias_gain = a.alias_gain;
            b.phase_offset = a.phase_offset;
            b.pan_left = a.pan_left;
            b.pan_right = a.pan_right;
            b.env_gain = a.env_gain;
            b.amp_offset = a.amp_offset;
            b.pitch_writes = a.pitch_writes;
            b.place_writes = a.place_writes;
        };
        LanePacker packer;
        std::vector<float> want_l(n), want_r(n), got_l(n), got_r(n);
        for (int run = 0; run < 8; ++run) {
            // One stack on its own before run 2, every stack before run 5, and the wide
            // one across the packs before run 6.
            if (run == 2)
                rewrite(voices[4]);
            if (run == 5)
                for (Voice& voice : voices)
                    rewrite(voice);
            if (run == 6)
                rewrite(voices[3]);
            std::fill(want_l.begin(), want_l.end(), 0.0f);
            std::fill(want_r.begin(), want_r.end(), 0.0f);
            std::fill(got_l.begin(), got_l.end(), 0.0f);
            std::fill(got_r.begin(), got_r.end(), 0.0f);
            std::vector<Stack*> ptrs;
            for (Voice& voice : voices) {
                voice.alone->render(want_l.data(), want_r.data(), n);
                ptrs.push_back(voice.packed.get());
            }
            packer.render_kept(ptrs.data(), nullptr, ptrs.size(), got_l.data(), got_r.data(), n);
            expect_same_sound(got_l, want_l, got_r, want_r, n, c.what, run);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        packer.flush();
        for (std::size_t k = 0; k < voices.size(); ++k)
            expect_same_state(*voices[k].alone, *voices[k].packed, c.what, k);
    }
}

}  // namespace
