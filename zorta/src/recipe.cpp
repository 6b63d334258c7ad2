/*
 * Builds a random synthesizer sound in a Sound object, with one recipe function per flavour and
 * run_recipe choosing among them. Most recipes draw a few macro values, pass two of them to voice
 * for operators and envelopes, then layer modulation rows, unison lanes, player controls and
 * effects through shared helpers. The organ and FX recipes set their operators themselves. Adding,
 * removing or reordering a random draw changes everything drawn after it for the same seed. The
 * helpers share the LFOs, the modulation envelope and matrix row 0, so a later call can overwrite
 * an earlier one, and vibrato must come before playable, which looks for it in row 0.
 */
#include "zorta/recipe.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "zorta-engine/coherence.hpp"

namespace zorta::random {

namespace {

// Constants that are not the nearest float of their decimal are given by their bits.
constexpr float bits(std::uint32_t b) {
    return std::bit_cast<float>(b);
}

using W8 = Weighted<std::uint8_t>;
using WR = Weighted<PackedRatio>;
using WF = Weighted<float>;

constexpr PackedRatio R(std::uint8_t n, std::uint8_t d, std::int8_t fine = 0) {
    return {n, d, fine};
}

// Lowers the level as carriers are added, so that their summed power stays roughly constant: the
// decibel gain of n equal carriers is divided by 0.75 and taken off 99. One carrier gives 99, two
// give about 95 and four about 91. A count of zero is treated as one, which keeps the logarithm
// finite.
float level_target(std::size_t carriers) {
    const float n = static_cast<float>(std::max<std::size_t>(carriers, 1));
    return round_half(99.0f - 10.0f * std::log10(n) / 0.75f);
}

// The list must not be empty, because then no index is valid. Callers test for that before they
// call, and each pick costs one draw.
std::uint32_t pick_of(std::span<const std::uint32_t> list, Rng& rng) {
    return list[static_cast<std::size_t>(rng.below(list.size()))];
}

// ---- operator tables -------------------------------------------------------------------------

constexpr W8 BASS_ALGS[]{{1, 2}, {3, 2}, {5, 1}, {7, 1}, {16, 1}, {17, 1}};
// The second number of each pair is a relative weight, not a percentage. Here 1:1 has weight 3
// against 1 for 1:2, so it should come up about three times in four.
constexpr WR BASS_CAR[]{{R(1, 1), 3}, {R(1, 2), 1}};
constexpr WR BASS_MOD[]{{R(1, 1), 5}, {R(2, 1), 2}, {R(1, 2), 1}, {R(3, 1), 1}};

constexpr W8 KEYS_ALGS[]{{5, 4}, {1, 1}, {3, 1}, {14, 1}, {6, 1}};
constexpr WR KEYS_CAR[]{{R(1, 1), 1}};
constexpr WR KEYS_MOD[]{{R(1, 1), 4}, {R(2, 1), 1}, {R(3, 1), 1}};

constexpr W8 BELL_ALGS[]{{5, 3}, {1, 1}, {28, 1}, {29, 2}, {30, 1}, {22, 1}};
constexpr WR BELL_CAR[]{{R(1, 1), 3}, {R(2, 1), 1}, {R(1, 2), 1}};
constexpr WR BELL_MOD[]{{R(3, 1, 50), 2}, {R(1, 1, 41), 2}, {R(2, 1, 76), 1}, {R(4, 1, 24), 1},
                        {R(5, 1, 40), 1}, {R(7, 2), 1},     {R(9, 4), 1},     {R(11, 1), 1}};

constexpr W8 MALLET_ALGS[]{{5, 3}, {1, 1}, {28, 1}, {29, 1}};
constexpr WR MALLET_CAR[]{{R(1, 1), 4}, {R(2, 1), 1}};
constexpr WR MALLET_MOD[]{{R(3, 1), 1}, {R(4, 1), 2},  {R(5, 1), 1},
                          {R(7, 1), 1}, {R(10, 1), 1}, {R(3, 1, 50), 1}};

constexpr W8 PLUCK_ALGS[]{{5, 2}, {1, 2}, {3, 1}, {7, 1}, {16, 1}};
constexpr WR PLUCK_CAR[]{{R(1, 1), 4}, {R(2, 1), 1}};
constexpr WR PLUCK_MOD[]{{R(1, 1), 3}, {R(2, 1), 2}, {R(3, 1), 2}, {R(5, 1), 1}, {R(1, 2), 1}};

constexpr W8 BRASS_ALGS[]{{22, 2}, {18, 2}, {16, 2}, {1, 1}, {2, 1}, {3, 1}, {5, 1}};
constexpr WR BRASS_CAR[]{{R(1, 1), 1}};
constexpr WR BRASS_MOD[]{{R(1, 1), 6}, {R(2, 1), 1}, {R(1, 2), 1}};

constexpr W8 LEAD_ALGS[]{{1, 2}, {2, 1}, {3, 2}, {4, 1}, {7, 1}, {16, 1}, {18, 1}};
constexpr WR LEAD_CAR[]{{R(1, 1), 4}, {R(2, 1), 1}};
constexpr WR LEAD_MOD[]{{R(1, 1), 4}, {R(2, 1), 2}, {R(3, 1), 1}};

constexpr W8 PAD_ALGS[]{{5, 3}, {1, 1}, {2, 1}, {3, 1}, {22, 1}, {29, 1}, {31, 1}, {25, 1}};
constexpr WR PAD_CAR[]{{R(1, 1), 4}, {R(1, 2), 1}, {R(2, 1), 1}};
constexpr WR PAD_MOD[]{{R(1, 1), 4}, {R(2, 1), 2}, {R(3, 1), 1}, {R(1, 1, 50), 0.5f}};

constexpr W8 ENSEMBLE_ALGS[]{{1, 2}, {2, 1}, {5, 2}, {14, 1}, {15, 1}, {3, 1}};
constexpr WR ENSEMBLE_CAR[]{{R(1, 1), 4}, {R(1, 2), 1}, {R(2, 1), 1}};
constexpr WR ENSEMBLE_MOD[]{{R(1, 1), 4}, {R(2, 1), 2}, {R(3, 1), 0.5f}};

constexpr W8 TEXTURE_ALGS[]{{1, 1},  {3, 1},  {5, 1},  {7, 1},  {11, 1},
                            {14, 1}, {16, 1}, {19, 1}, {21, 1}, {22, 1}};
constexpr WR TEXTURE_CAR[]{{R(1, 1), 3}, {R(1, 2), 1}, {R(2, 1), 1}, {R(3, 2), 0.5f}};
constexpr WR TEXTURE_MOD[]{{R(1, 1), 1}, {R(2, 1), 1}, {R(1, 1, 50), 1}, {R(2, 1, 33), 1},
                           {R(3, 2), 1}, {R(5, 4), 1}, {R(7, 1), 0.5f}};

// Envelope ranges: R1, R2, R3, R4, L1, L2, L3, L4.
using Eg = std::array<Range, 8>;
// A range whose two ends are equal pins a value: eg computes jit * (v - v) + v, which is v
// whatever the jitter. The jitter call still happens, so replacing a pinned value with a real
// range does not shift later draws.
constexpr Range F(float v) {
    return {v, v};
}

// Flavours that use `voice`, by flavour index; Organ and FX have no entry of their own.
const VoiceRecipe RECIPES[FLAVOUR_COUNT]{
    // Bass
    {BASS_ALGS,
     BASS_CAR,
     BASS_MOD,
     Eg{F(99), Range{40, 60}, Range{25, 35}, Range{55, 70}, F(99), Range{95, 85}, Range{90, 70}, F(0)},
     Eg{F(99), Range{45, 75}, Range{30, 45}, Range{55, 70}, F(99), Range{80, 55}, Range{70, 35}, F(0)},
     {64, 86},
     {2, 6},
     {5, 30},
     4,
     8,
     {1, 3},
     {3, 6},
     {1, 3}},
    // Keys
    {KEYS_ALGS,
     KEYS_CAR,
     KEYS_MOD,
     Eg{F(99), Range{25, 45}, Range{20, 35}, Range{50, 65}, F(99), Range{85, 65}, F(0), F(0)},
     Eg{F(99), Range{35, 60}, Range{25, 40}, Range{50, 65}, F(99), Range{70, 40}, F(0), F(0)},
     {55, 82},
     {0, 4},
     {10, 40},
     6,
     -4,
     {1, 3},
     {5, 7},
     {2, 4}},
    // Bell
    {BELL_ALGS,
     BELL_CAR,
     BELL_MOD,
     Eg{F(99), Range{18, 32}, Range{18, 30}, Range{28, 45}, F(99), Range{80, 55}, F(0), F(0)},
     Eg{F(99), Range{25, 45}, Range{20, 35}, Range{30, 45}, F(99), Range{60, 30}, F(0), F(0)},
     {55, 80},
     {0, 3},
     {0, 25},
     5,
     -3,
     {1, 3},
     {3, 6},
     {2, 4}},
    // Mallet
    {MALLET_ALGS,
     MALLET_CAR,
     MALLET_MOD,
     Eg{F(99), Range{30, 50}, Range{30, 45}, Range{45, 60}, F(99), Range{60, 30}, F(0), F(0)},
     Eg{F(99), Range{60, 80}, Range{50, 60}, Range{50, 65}, F(99), Range{20, 0}, F(0), F(0)},
     {60, 85},
     {0, 2},
     {10, 35},
     3,
     -2,
     {2, 4},
     {5, 7},
     {3, 5}},
    // Organ: built by its own recipe
    {},
    // Brass
    {BRASS_ALGS,
     BRASS_CAR,
     BRASS_MOD,
     Eg{Range{55, 75}, Range{40, 55}, Range{30, 40}, Range{45, 60}, F(99), Range{95, 92}, Range{90, 85},
        F(0)},
     Eg{Range{45, 70}, Range{35, 55}, Range{30, 40}, Range{45, 60}, F(99), Range{88, 80}, Range{82, 72},
        F(0)},
     {68, 86},
     {3, 6},
     {5, 25},
     7,
     0,
     {0, 2},
     {2, 5},
     {1, 3}},
    // Pluck
    {PLUCK_ALGS,
     PLUCK_CAR,
     PLUCK_MOD,
     Eg{F(99), Range{25, 50}, Range{25, 40}, Range{45, 65}, F(99), Range{75, 50}, F(0), F(0)},
     Eg{F(99), Range{45, 75}, Range{35, 50}, Range{45, 65}, F(99), Range{40, 10}, F(0), F(0)},
     {60, 84},
     {0, 5},
     {5, 30},
     5,
     -2,
     {1, 3},
     {4, 7},
     {3, 5}},
    // Lead
    {LEAD_ALGS,
     LEAD_CAR,
     LEAD_MOD,
     Eg{Range{85, 99}, Range{40, 60}, Range{30, 40}, Range{50, 65}, F(99), Range{97, 92}, Range{95, 88},
        F(0)},
     Eg{Range{80, 99}, Range{40, 65}, Range{30, 40}, Range{50, 65}, F(99), Range{90, 75}, Range{85, 65},
        F(0)},
     {68, 88},
     {3, 6},
     {5, 25},
     8,
     6,
     {0, 2},
     {2, 5},
     {1, 3}},
    // Pad
    {PAD_ALGS,
     PAD_CAR,
     PAD_MOD,
     Eg{Range{25, 50}, Range{35, 50}, Range{25, 35}, Range{22, 35}, F(99), Range{97, 93}, Range{93, 88},
        F(0)},
     Eg{Range{20, 45}, Range{30, 45}, Range{20, 35}, Range{22, 35}, Range{95, 99}, Range{90, 82},
        Range{85, 75}, F(0)},
     {50, 76},
     {0, 4},
     {0, 20},
     8,
     0,
     {0, 2},
     {1, 3},
     {0, 2}},
    // Ensemble
    {ENSEMBLE_ALGS,
     ENSEMBLE_CAR,
     ENSEMBLE_MOD,
     Eg{Range{45, 68}, Range{40, 55}, Range{30, 40}, Range{35, 50}, F(99), Range{97, 94}, Range{94, 90},
        F(0)},
     Eg{Range{40, 65}, Range{40, 55}, Range{30, 40}, Range{35, 50}, F(99), Range{92, 85}, Range{88, 80},
        F(0)},
     {58, 80},
     {2, 5},
     {5, 25},
     7,
     -5,
     {0, 2},
     {1, 4},
     {0, 2}},
    // Texture
    {TEXTURE_ALGS,
     TEXTURE_CAR,
     TEXTURE_MOD,
     Eg{Range{25, 60}, Range{30, 45}, Range{20, 35}, Range{22, 40}, F(99), Range{95, 85}, Range{90, 75},
        F(0)},
     Eg{Range{20, 55}, Range{20, 40}, Range{15, 30}, Range{22, 40}, F(99), Range{80, 60}, Range{70, 50},
        F(0)},
     {55, 82},
     {0, 5},
     {0, 20},
     12,
     2,
     {0, 2},
     {1, 4},
     {0, 2}},
    // FX: free-form
    {},
};

// The 1:1 entry has weight zero because organ gives that ratio to the first carrier directly. The
// other eight entries are what the later carriers choose from.
constexpr WR DRAWBARS[]{{R(1, 2), 2},    {R(1, 1), 0},    {R(3, 2), 1.5f}, {R(2, 1), 2}, {R(3, 1), 1.5f},
                        {R(4, 1), 1.5f}, {R(5, 1), 0.7f}, {R(6, 1), 0.7f}, {R(8, 1), 1}};
// The first three levels stay at 99, so a held note does not decay, and only the attack rate and
// the release rate vary.
constexpr Eg ORGAN_CARRIER_EG{Range{95, 99}, F(99), F(99), Range{70, 85}, F(99), F(99), F(99), F(0)};

// Alternates the direction of per-carrier pan rows. It has three entries, so loops that index it
// must stop at three carriers.
constexpr float SIGNS[3]{1.0f, -1.0f, 1.0f};

// ---- recipes ---------------------------------------------------------------------------------

void bass(Sound& s) {
    // The declarators are evaluated left to right, so the order of these draws is fixed. u1 sets
    // brightness (modulator level, feedback and filter cutoff), u2 the envelopes, u3 the envelope
    // movement and u4 the effects.
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[0], u1, u2);
    if (s.u() < 0.6f)
        solo(s, 0.5f, 0.35f);
    const auto lanes = s.rng.pick<std::uint8_t>({{1, 4}, {2, 1}});
    stack(s, lanes, s.u() * 6.0f + 3.0f, 0.3f);
    // A quarter of basses get a filter sweep. With the sustain at zero, the envelope closes the
    // filter again after a decay of 120 to 600.
    if (s.u() < 0.25f) {
        s.set(ix::MOD_ENV_D, s.u() * 480.0f + 120.0f);
        s.set(ix::MOD_ENV_S, 0.0f);
        low_pass(s, u1, 700.0f, 3500.0f, 0.6f);
    }
    // The chance grows with u3, so 0.8 gives 40 percent. If this runs after the filter sweep
    // above, it rewrites the same modulation envelope, and the cutoff row then follows the new
    // times.
    if (s.u() < u3 / 2.0f)
        env_brightens(s, u3, 2.0f, 200.0f);
    playable(s, 0.7f, 0.2f);
    // Scaling by 0.6 keeps the amount below the 0.7 that space needs for a second effect, so a
    // bass gets at most one. Below a u4 of about 0.42 the amount is under 0.25 and the sound stays
    // dry.
    space(s, 0.6f * u4, 1.0f, 1.0f, 0.5f);
}

void keys(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[1], u1, u2);
    const OpList f = s.direct_feeders();
    // Turns one operator that feeds a carrier directly into a short, high, velocity-sensitive
    // attack partial. Without a direct feeder there is nothing to convert, and the chance is not
    // even drawn.
    if (!f.empty() && s.u() < 0.7f) {
        const std::uint32_t m = pick_of(f, s.rng);
        const auto n = s.rng.pick<std::uint8_t>({{14, 3}, {7, 1}, {11, 1}, {19, 1}, {15, 1}});
        s.ratio(m, R(n, 1));
        // Starts at 45 and rises with u1, so 0.5 from the jitter gives about 56 and 1 gives 66.
        // Bright voices therefore get a stronger attack partial.
        s.set_op(m, OpField::Level, round_half(s.jit(u1) * 21.0f + 45.0f));
        s.set_op(m, OpField::EgR2, round_half(s.u() * 20.0f + 55.0f));
        // The envelope falls to zero in its second stage. The keys table already pins the third
        // level to zero, so the partial does not come back while the key is held.
        s.set_op(m, OpField::EgL2, 0.0f);
        s.set_op(m, OpField::VelSens, 7.0f);
    }
    const auto lanes = s.rng.pick<std::uint8_t>({{1, 3}, {2, 2}, {3, 1}});
    stack(s, lanes, s.jit(u3) * 8.0f + 4.0f, u3);
    if (s.u() < 0.3f)
        slow_shimmer(s, 0.4f);
    playable(s, 0.5f, 0.2f);
    space(s, u4, 2.0f, 1.0f, 2.0f);
}

void bell(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[2], u1, u2);
    const OpList c = s.carriers();
    // With two or more carriers, the last one may become a higher partial that dies away on its
    // own. The size test leaves at least one carrier with the ratio and decay that voice gave it.
    if (c.size() >= 2 && s.u() < 0.4f) {
        const std::uint32_t last = c.back();
        const auto n = s.rng.pick<std::uint8_t>({{2, 1}, {3, 1}, {4, 1}});
        s.ratio(last, R(n, 1));
        s.set_op(last, OpField::EgR2, round_half(s.u() * 20.0f + 40.0f));
        // The third level is already pinned to zero in the bell table, so the partial stays silent
        // once it has decayed.
        s.set_op(last, OpField::EgL2, 0.0f);
    }
    if (s.u() < 0.6f * u3)
        slow_shimmer(s, u3);
    const auto lanes = s.rng.pick<std::uint8_t>({{1, 3}, {2, 1}});
    stack(s, lanes, 5.0f, 0.6f);
    playable(s, 0.6f, 0.2f);
    space(s, u4 * 0.7f + 0.3f, 4.0f, 1.0f, 0.5f);
}

void mallet(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[3], u1, u2);
    // Tremolo that the mod wheel brings in, with a chance from 35 to 65 percent depending on u3.
    if (s.u() < u3 * 0.3f + 0.35f) {
        s.set(ix::LFO1_SHAPE, 0.0f);
        s.set(ix::LFO1_RATE, s.u() * 3.5f + 3.5f);
        // Drawn once, outside the loop, so that the carriers rise and fall by the same amount. The
        // limit of three keeps matrix rows free for the calls that follow.
        const float g = s.jit(u3) * 0.3f + 0.2f;
        const OpList c = s.carriers();
        for (std::size_t i = 0; i < c.size() && i < 3; ++i)
            s.add_row(src::LFO1, dst::op_level(c[i]), src::MOD_WHEEL, curve::LIN, -g);
    }
    // Writes what stack would store for a single lane, without calling it and without using its
    // draws.
    s.set(ix::STACK_DENSITY, 0.0f);
    playable(s, 0.6f, 0.1f);
    space(s, u4 * 0.8f + 0.2f, 3.0f, 1.0f, 0.5f);
}

void pluck(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[6], u1, u2);
    const auto lanes = s.rng.pick<std::uint8_t>({{1, 3}, {2, 2}});
    stack(s, lanes, s.jit(u3) * 7.0f + 3.0f, u3);
    playable(s, 0.6f, 0.1f);
    space(s, u4, 2.0f, 2.0f, 0.5f);
}

// Works without voice because the organ entry in the recipe table is blank. Each carrier acts as a
// drawbar with its own ratio, and the envelope holds instead of decaying.
void organ(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u();
    s.use_algorithm(s.rng.pick<std::uint8_t>({{32, 3}, {31, 1}, {25, 1}}));
    const OpList c = s.carriers();
    // Two steps louder than the plain target, but capped at 99. Four carriers give 93, while a
    // single carrier would give 101 and is held at 99.
    const float level = std::min(level_target(c.size()) + 2.0f, 99.0f);

    // A local copy, because the weights are changed during the loop and the shared table must stay
    // as it is for the next sound.
    std::array<WR, std::size(DRAWBARS)> bars{};
    std::copy(std::begin(DRAWBARS), std::end(DRAWBARS), bars.begin());
    // Sets the weight of a used ratio to zero so that later carriers do not double it. Retiring
    // the first carrier's 1:1 changes nothing, since its weight is zero already.
    auto retire = [&](PackedRatio r) {
        for (WR& b : bars)
            if (b.item == r)
                b.weight = 0.0f;
    };
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::uint32_t k = c[i];
        PackedRatio r = R(1, 1);
        if (i > 0)
            r = s.rng.pick(std::span<const WR>(bars));
        retire(r);
        s.ratio(k, r);
        // The first carrier takes the full level as the foundation. The others lie up to 18 below
        // it, and a higher u1 brings them closer.
        s.set_op(k, OpField::Level, i == 0 ? level : round_half(s.jit(u1) * 18.0f + (level - 18.0f)));
        eg(s, k, ORGAN_CARRIER_EG, 0.5f);
        // Detune is stored around 100, so an offset from -3 to 3 becomes a value from 97 to 103.
        s.set_op(k, OpField::Detune, round_half(s.u() * 6.0f + -3.0f) + 100.0f);
    }
    for (std::uint32_t m : s.modulators()) {
        s.ratio(m, s.rng.pick<PackedRatio>({{R(1, 1), 2}, {R(2, 1), 1}, {R(3, 1), 1}}));
        s.set_op(m, OpField::Level, round_half(s.jit(u1) * 30.0f + 40.0f));
        s.set_op(m, OpField::EgR1, 99.0f);
    }
    s.set(ix::FEEDBACK, 3.0f * s.jit(u1));
    // Makes the last carrier a decaying click or chime. Both middle levels have to go to zero
    // here, because the organ envelope put them at 99 and a third level left there would bring the
    // partial back.
    if (s.u() < 0.4f) {  // percussion
        const std::uint32_t last = c.back();
        s.set_op(last, OpField::EgR2, round_half(s.u() * 15.0f + 55.0f));
        s.set_op(last, OpField::EgL2, 0.0f);
        s.set_op(last, OpField::EgL3, 0.0f);
        s.set_op(last, OpField::VelSens, 2.0f);
    }
    // Kept in a variable because it is used twice: below 0.5 it turns vibrato on, and in the last
    // line it lowers the phaser weight from 3 to 1, so the two movements seldom pile up.
    const float u = s.u();
    if (u < 0.5f) {
        // The random arguments are drawn into variables first because C++ leaves the evaluation
        // order of arguments open. Drawing inside the call could give different sounds for one
        // seed on different compilers.
        const float depth = s.u() * 0.1f + 0.1f;
        const float rate = s.u() * bits(0x3F999998) + 5.8f;
        vibrato(s, false, depth, rate, 0.0f, 0.0f);
    }
    // Pans up to three carriers with one LFO, in alternating directions, so they swing against
    // each other and do not move as a block.
    if (s.u() < u2 * 0.4f + 0.3f) {  // rotary
        s.set(ix::LFO1_RATE, s.u() * 5.8f + 0.7f);
        const float depth = s.jit(u2) * 0.5f + 0.3f;
        for (std::size_t i = 0; i < c.size() && i < 3; ++i)
            s.add_row(src::LFO1, dst::op_pan(c[i]), src::NONE, curve::LIN, SIGNS[i] * depth);
    }
    s.set(ix::STACK_DENSITY, 0.0f);
    playable(s, 0.3f, 0.1f);
    space(s, u3, 2.0f, 0.3f, u < 0.5f ? 1.0f : 3.0f);
}

void brass(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[5], u1, u2);
    // The note starts flat and slides up to pitch. Pitch envelope levels are stored around 99, so
    // the first level lands between 90 and 96.
    if (s.u() < 0.6f) {  // pitch scoop
        s.set(ix::PEG_DEPTH, 12.0f);
        s.set(ix::PEG_L1, round_half(s.u() * 6.0f + -9.0f) + 99.0f);
        s.set(ix::PEG_R1, s.u() * 20.0f + 70.0f);
        s.set(ix::PEG_R1 + 1, s.u() * 15.0f + 70.0f);
        // The remaining levels sit at the centre, so after the scoop the note holds its true
        // pitch, and it does not bend on release.
        for (std::uint32_t i = 1; i < 4; ++i)
            s.set(ix::PEG_L1 + i, 99.0f);
    }
    if (s.u() < 0.2f)
        solo(s, 0.5f, 0.3f);
    const float depth = s.u() * 0.18f + 0.12f;
    const float rate = s.u() * bits(0x3F999998) + 4.8f;
    const float delay = s.u() * 450.0f + 250.0f;
    const float fade = s.u() * 600.0f + 300.0f;
    vibrato(s, false, depth, rate, delay, fade);
    if (s.u() < 0.6f * u3)
        env_brightens(s, u3, 60.0f, 500.0f);
    const auto lanes = s.rng.pick<std::uint8_t>({{1, 2}, {2, 2}, {3, 1}});
    stack(s, lanes, s.u() * 7.0f + 5.0f, 0.5f);
    playable(s, 0.5f, 0.8f);
    space(s, u4, 3.0f, 1.0f, 0.3f);
}

void lead(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[7], u1, u2);
    // Three leads in four are monophonic, against three in five basses and one in five brass
    // sounds.
    if (s.u() < 0.75f)
        solo(s, 0.6f, 0.5f);
    const float depth = s.u() * bits(0x3E4CCCCC) + 0.15f;
    const float rate = s.u() * bits(0x3FCCCCCC) + 4.8f;
    const float delay = s.u() * 450.0f + 150.0f;
    const float fade = s.u() * 500.0f + 200.0f;
    vibrato(s, false, depth, rate, delay, fade);
    const auto lanes = s.rng.pick<std::uint8_t>({{1, 3}, {2, 2}, {3, 1}, {4, 1}});
    stack(s, lanes, s.jit(u3) * 11.0f + 5.0f, u3);
    // Sets the envelope times before low_pass adds the row that uses them, since low_pass itself
    // does not touch the modulation envelope.
    if (s.u() < 0.2f) {
        s.set(ix::MOD_ENV_D, s.u() * 700.0f + 200.0f);
        s.set(ix::MOD_ENV_S, s.u() * bits(0x3ECCCCCE) + 0.2f);
        low_pass(s, u1, 900.0f, 6000.0f, 0.4f);
    }
    playable(s, 0.5f, 0.8f);
    space(s, u4, 1.0f, 3.0f, 0.5f);
}

void pad(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u(), u5 = s.u();
    voice(s, RECIPES[8], u1, u2);
    // One value links two chances. With u3 at 0.8, h is 0.4, so the shimmer has a 70 percent
    // chance and the envelope brightening 40.
    const float h = 0.5f * u3;
    if (s.u() < 0.3f + h)
        slow_shimmer(s, u3);
    if (s.u() < h) {
        const float attack = s.u() * 1600.0f + 400.0f;
        const float decay = s.u() * 2200.0f + 800.0f;
        env_brightens(s, u3, attack, decay);
    }
    const float depth = s.u() * bits(0x3DCCCCCE) + 0.05f;
    const float rate = s.u() * 2.0f + 3.5f;
    vibrato(s, false, depth, rate, 600.0f, 1500.0f);
    const auto lanes = s.rng.pick<std::uint8_t>({{2, 1}, {3, 2}, {4, 2}, {6, 1}});
    stack(s, lanes, s.jit(u4) * 12.0f + 6.0f, u4);
    // If the brightening above also ran, these slower times replace its own, and both rows then
    // follow this envelope.
    if (s.u() < 0.25f) {
        s.set(ix::MOD_ENV_A, s.u() * 1700.0f + 300.0f);
        s.set(ix::MOD_ENV_D, s.u() * 2000.0f + 1000.0f);
        s.set(ix::MOD_ENV_S, s.u() * 0.5f + 0.3f);
        low_pass(s, u1, 500.0f, 5000.0f, 0.4f);
    }
    playable(s, 0.6f, 0.3f);
    // The amount is at least 0.35, so a pad always passes the 0.25 limit in space and gets an
    // effect. A u5 of about 0.54 or more is enough for a second one.
    space(s, u5 * 0.65f + 0.35f, 4.0f, 2.0f, 1.0f);
}

void ensemble(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    voice(s, RECIPES[9], u1, u2);
    const float depth = s.u() * bits(0x3DF5C290) + 0.08f;
    const float rate = s.u() * 1.5f + 4.5f;
    const float delay = s.u() * 400.0f + 200.0f;
    vibrato(s, false, depth, rate, delay, 800.0f);
    // Starts at three lanes, so stack always goes on to set its detune, spread and pan rows for
    // this flavour.
    const auto lanes = s.rng.pick<std::uint8_t>({{3, 2}, {4, 2}, {5, 1}, {6, 1}});
    stack(s, lanes, s.jit(u3) * 10.0f + 8.0f, u3);
    playable(s, 0.5f, 0.5f);
    space(s, u4 * 0.7f + 0.3f, 4.0f, 1.0f, 1.0f);
}

void texture(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u(), u5 = s.u();
    voice(s, RECIPES[10], u1, u2);
    const OpList m = s.modulators();
    // Gives one modulator a fixed frequency, so its ratio to the note changes across the keyboard.
    if (!m.empty() && s.u() < 0.4f) {  // fixed partial
        const std::uint32_t k = pick_of(m, s.rng);
        s.set_op(k, OpField::RatioMode, 1.0f);
        // Spaced by equal ratios, not equal steps, so low and high frequencies are equally likely
        // per octave. Positions 0, 0.5 and 1 give 40, about 346 and 3000.
        s.set_op(k, OpField::FixedHz, 40.0f * std::pow(75.0f, s.position()));
    }
    slow_shimmer(s, u3);
    s.set(ix::LFO2_RATE, 0.05f * std::pow(30.0f, s.jit(u3)));
    s.set(ix::LFO2_SHAPE, s.rng.pick<std::uint8_t>({{0, 2}, {1, 1}, {5, 1}, {3, 0.5f}}));
    if (!m.empty()) {
        const std::uint32_t k = pick_of(m, s.rng);
        // Both values are drawn before the branch, so pitch and level routes cost the same number
        // of draws.
        const float a = s.u();
        const float t = s.jit(u3);
        if (a < 0.5f)
            s.add_row(src::LFO2, dst::op_pitch(k), src::NONE, curve::LIN, pitch_depth(t * 0.9f + 0.1f));
        else
            s.add_row(src::LFO2, dst::op_level(k), src::NONE, curve::LIN, t * bits(0x3ECCCCCE) + 0.2f);
    }
    // Feedback grows slowly through the modulation envelope, so the tone roughens after the note
    // starts.
    if (s.u() < 0.5f) {  // swell
        s.set(ix::MOD_ENV_A, s.u() * 2500.0f + 500.0f);
        s.set(ix::MOD_ENV_D, s.u() * 3000.0f + 1000.0f);
        s.set(ix::MOD_ENV_S, s.u() * 0.5f + 0.2f);
        s.add_row(src::MOD_ENV, dst::FEEDBACK, src::NONE, curve::LIN, s.u() * 0.25f + 0.15f);
    }
    const auto lanes = s.rng.pick<std::uint8_t>({{1, 1}, {2, 2}, {3, 2}, {4, 1}});
    stack(s, lanes, s.jit(u4) * 20.0f + 5.0f, u4);
    if (s.u() < 0.3f) {  // filter drift
        // Replaces the rate that slow_shimmer may have set. The shimmer row and the cutoff row
        // then run from the same slow LFO.
        s.set(ix::LFO1_RATE, s.u() * 0.35f + 0.05f);
        s.set(ix::FILTER_ENABLE, 1.0f);
        const auto mode = s.rng.pick<std::uint8_t>({{0, 2}, {2, 1}});
        s.set(ix::FILTER_MODE, mode);
        const float j = s.jit(u1);
        // Each mode has its own span: mode 0 goes from 600 to about 5000, the other from 400 to
        // 1500, both in equal ratios.
        s.set(ix::FILTER_CUTOFF, mode == 0 ? 600.0f * std::pow(8.333333f, j) : 400.0f * std::pow(3.75f, j));
        s.set(ix::FILTER_RESO, s.u() * 0.25f + 0.1f);
        s.add_row(src::LFO1, dst::CUTOFF, src::NONE, curve::LIN, s.u() * 0.2f + 0.2f);
    }
    playable(s, 0.5f, 0.3f);
    space(s, u5 * 0.6f + 0.4f, 3.0f, 3.0f, 1.5f);
}

// Draws nearly every setting on its own instead of from a recipe table. It does not call playable,
// so the mod wheel and aftertouch get no row of their own here.
void fx(Sound& s) {
    const float u1 = s.u(), u2 = s.u(), u3 = s.u(), u4 = s.u();
    s.use_algorithm(static_cast<std::uint32_t>(s.rng.below(32)) + 1);
    const float level = std::min(level_target(s.carriers().size()) + 3.0f, 99.0f);
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k) {
        const bool carrier = s.shape.is_carrier(k);
        const auto num = s.rng.pick<std::uint8_t>(
            {{1, 4}, {2, 2}, {3, 2}, {5, 1}, {7, 1}, {11, 1}, {16, 0.5f}, {24, 0.5f}});
        const auto den = s.rng.pick<std::uint8_t>({{1, 4}, {2, 1}, {3, 0.5f}, {4, 0.5f}});
        // Draws the fine part in four cases of ten, from 0 to 99, which still fits the signed
        // byte.
        const auto fine = s.u() < 0.4f ? static_cast<std::int8_t>(s.rng.below(100)) : std::int8_t{0};
        s.ratio(k, R(num, den, fine));
        if (s.u() < 0.2f) {
            // Carriers start at 100 and modulators at 20, and both reach 4000. At position 0.5 a
            // carrier gets about 632 and a modulator about 283.
            const float b = carrier ? 100.0f : 20.0f;
            s.set_op(k, OpField::RatioMode, 1.0f);
            s.set_op(k, OpField::FixedHz, b * std::pow(4000.0f / b, s.position()));
        }
        s.set_op(k, OpField::EgR1, 30.0f + static_cast<float>(s.rng.below(70)));
        s.set_op(k, OpField::EgR2, 15.0f + static_cast<float>(s.rng.below(66)));
        s.set_op(k, OpField::EgR3, 10.0f + static_cast<float>(s.rng.below(61)));
        s.set_op(k, OpField::EgR4, 20.0f + static_cast<float>(s.rng.below(51)));
        s.set_op(k, OpField::EgL2, 30.0f + static_cast<float>(s.rng.below(70)));
        s.set_op(k, OpField::EgL3, static_cast<float>(s.rng.below(100)));
        // The first and last levels are pinned, so however wild the rest is, each operator reaches
        // full level at the start and falls to zero on release.
        s.set_op(k, OpField::EgL1, 99.0f);
        s.set_op(k, OpField::EgL4, 0.0f);
        // Carriers stay within six steps of the target so the loudness is kept in hand. Modulators
        // range more widely, and together, because they share u1.
        if (carrier)
            s.set_op(k, OpField::Level, round_half(s.u() * 6.0f + (level - 6.0f)));
        else
            s.set_op(k, OpField::Level, round_half(s.jit(u1) * 45.0f + 50.0f));
        s.set_op(k, OpField::VelSens, static_cast<float>(s.rng.below(8)));
    }
    s.set(ix::FEEDBACK, static_cast<float>(s.rng.below(8)));
    if (s.u() < 0.5f) {  // pitch envelope
        s.set(ix::PEG_DEPTH, s.u() * 36.0f + 12.0f);
        // Levels from 0 to 198 span the whole scale around the centre of 99. The fourth is then
        // set to 99, so the pitch returns to normal at the end.
        for (std::uint32_t i = 0; i < 3; ++i)
            s.set(ix::PEG_L1 + i, static_cast<float>(s.rng.below(199)));
        s.set(ix::PEG_L1 + 3, 99.0f);
        for (std::uint32_t i = 0; i < 4; ++i)
            s.set(ix::PEG_R1 + i, round_half(s.jit(u2) * 60.0f + 20.0f));
    }
    s.set(ix::LFO1_SHAPE, static_cast<float>(s.rng.below(6)));
    s.set(ix::LFO1_RATE, 0.1f * std::pow(200.0f, s.position()));
    s.set(ix::LFO2_SHAPE, static_cast<float>(s.rng.below(6)));
    s.set(ix::LFO2_RATE, 0.1f * std::pow(200.0f, s.position()));
    s.set(ix::MOD_ENV_A, 2000.0f * s.u());
    s.set(ix::MOD_ENV_D, s.u() * 2950.0f + 50.0f);
    s.set(ix::MOD_ENV_S, s.u());
    // Truncation gives whole counts from 0 to 4, so a u3 of 0.5 asks for two routes.
    const auto routes = static_cast<std::uint32_t>(5.0f * u3);
    for (std::uint32_t r = 0; r < routes; ++r) {
        // Redraws a pair that coherence rejects, up to eight times. If all eight are rejected the
        // route is dropped, so the sound may end up with fewer rows than requested.
        for (int attempt = 0; attempt < 8; ++attempt) {
            const auto source = static_cast<std::uint8_t>(1 + s.rng.below(11));
            const auto dest = static_cast<std::uint8_t>(1 + s.rng.below(51));
            if (zorta_engine::coherence(source, dest) != 0)
                continue;
            s.add_row(source, dest, src::NONE, curve::LIN, s.u() * 2.0f + -1.0f);
            break;
        }
    }
    if (s.u() < 0.5f)
        solo(s, 0.5f, 0.4f);
    const auto lanes = static_cast<std::uint32_t>(1 + s.rng.below(4));
    stack(s, lanes, s.u() * 35.0f + 5.0f, 0.8f);
    if (s.u() < 0.4f) {
        s.set(ix::FILTER_ENABLE, 1.0f);
        const auto mode = static_cast<std::uint32_t>(s.rng.below(4));
        s.set(ix::FILTER_MODE, static_cast<float>(mode));
        // Modes 0 and 3 may open up to about 8000 (300 times 26.67), the others up to 1500.
        const float base = (mode == 0 || mode == 3) ? 26.666666f : 5.0f;
        s.set(ix::FILTER_CUTOFF, 300.0f * std::pow(base, s.position()));
        s.set(ix::FILTER_RESO, 0.7f * s.u());
        if (s.u() < 0.5f) {
            // Overwrites the shape chosen earlier, so random routes that use this LFO change with
            // it.
            s.set(ix::LFO1_SHAPE, s.rng.pick<std::uint8_t>({{5, 2}, {4, 1}, {0, 1}}));
            s.add_row(src::LFO1, dst::CUTOFF, src::NONE, curve::LIN, s.u() * bits(0x3ECCCCCE) + 0.2f);
        }
    }
    space(s, u4, 2.0f, 2.0f, 1.0f);
}

}  // namespace

// The flavour is used directly as an index, so the enum order and the table order must stay the
// same, as must the fixed indices in the recipe functions. Organ and FX return blank entries,
// which must not be passed to voice because they hold nothing to pick from.
const VoiceRecipe& voice_recipe(Flavour flavour) {
    return RECIPES[static_cast<std::size_t>(flavour)];
}

// Fills in all operators from a recipe. x_level steers modulator levels and feedback together, so
// a bright voice is bright in both, and x_eg steers the envelopes. The algorithm has to be chosen
// first, because it decides which operators are carriers and which are modulators.
void voice(Sound& s, const VoiceRecipe& recipe, float x_level, float x_eg) {
    s.use_algorithm(s.rng.pick(recipe.algorithms));
    const OpList c = s.carriers(), m = s.modulators(), f = s.direct_feeders();
    const float target = std::min(level_target(c.size()) + recipe.carrier_level_offset, 99.0f);
    const PackedRatio r0 = s.rng.pick(recipe.carrier_ratios);
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::uint32_t k = c[i];
        PackedRatio r = r0;
        // Later carriers keep the first ratio six times in ten. Otherwise they pick again and may
        // still land on the same one, so most voices keep a clear pitch.
        if (i > 0 && !(s.u() < 0.6f))
            r = s.rng.pick(recipe.carrier_ratios);
        s.ratio(k, r);
        s.set_op(k, OpField::Level, round_half(s.u() * 3.0f + (target - 3.0f)));
        eg(s, k, recipe.carrier_eg, x_eg);
        s.set_op(k, OpField::VelSens, s.byte_range(recipe.carrier_vel.first, recipe.carrier_vel.second));
        const float d = recipe.carrier_detune;
        // The first carrier is left in tune as the reference. With d at 4, the others are stored
        // between 96 and 104, around the centre of 100.
        if (i > 0 && d > 0.0f)
            s.set_op(k, OpField::Detune, round_half(s.u() * (2.0f * d) + -d) + 100.0f);
    }
    for (std::uint32_t k : m) {
        s.ratio(k, s.rng.pick(recipe.modulator_ratios));
        const bool feeds_carrier = std::find(f.begin(), f.end(), k) != f.end();
        const auto [lo, hi] = recipe.modulator_level;
        // Operators deeper in the chain are set 8 lower, since they modulate another modulator.
        // With a range of 64 to 86 and jitter 0.5, a direct feeder gets 75 and a deeper one 67.
        const float o = feeds_carrier ? 0.0f : 8.0f;
        s.set_op(k, OpField::Level, round_half(s.jit(x_level) * (hi - lo) + (lo - o)));
        eg(s, k, recipe.modulator_eg, x_eg);
        s.set_op(k, OpField::VelSens, s.byte_range(recipe.modulator_vel.first, recipe.modulator_vel.second));
        const auto [klo, khi] = recipe.modulator_ks_r;
        s.set_op(k, OpField::KsRDepth, round_half(s.u() * (khi - klo) + klo));
    }
    // Runs over all operators, carriers and modulators alike, so it stands outside the two loops.
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k)
        s.set_op(k, OpField::KsRate, s.byte_range(recipe.ks_rate.first, recipe.ks_rate.second));
    const auto [flo, fhi] = recipe.feedback;
    s.set(ix::FEEDBACK, round_half(s.jit(x_level) * (fhi - flo) + flo));
}

// Fills the four rates and four levels of one operator. A range may run downwards: 95 to 85 with
// jitter 0.5 gives 90, so x moves from the first value to the second and not from low to high.
void eg(Sound& s, std::uint32_t k, const std::array<Range, 8>& ranges, float x) {
    for (std::uint32_t i = 0; i < 8; ++i) {
        const auto [from, to] = ranges[i];
        // Relies on the eight envelope fields being consecutive in OpField, in the same order as
        // the ranges. Reordering the enum would write values into the wrong stages.
        const auto field = static_cast<OpField>(static_cast<std::uint32_t>(OpField::EgR1) + i);
        s.set_op(k, field, round_half(s.jit(x) * (to - from) + from));
    }
}

void solo(Sound& s, float legato_p, float glide_p) {
    s.set(ix::ASSIGN, 1.0f);
    s.set(ix::LEGATO, s.u() < legato_p ? 1.0f : 0.0f);
    // Glide is written only when it is wanted, with a time between 30 and 220. Otherwise the
    // existing setting stays.
    if (s.u() < glide_p)
        s.set(ix::GLIDE, s.u() * 190.0f + 30.0f);
}

// lanes counts the voices including the main one and must be at least 1, since the stored density
// is one less. A single lane stores 0 and returns before using any draws or matrix rows.
void stack(Sound& s, std::uint32_t lanes, float detune, float x) {
    s.set(ix::STACK_DENSITY, static_cast<float>(lanes) - 1.0f);
    if (lanes <= 1)
        return;
    s.set(ix::STACK_DETUNE, detune);
    s.set(ix::STACK_DISTRIB, s.rng.pick<std::uint8_t>({{0, 3}, {1, 1}, {2, 1}}));
    s.set(ix::STACK_SPREAD, s.jit(x) * 0.7f + 0.3f);
    s.set(ix::STACK_PHASE, s.u() * 0.6f + 0.2f);
    const OpList c = s.carriers();
    for (std::size_t i = 0; i < c.size() && i < 3; ++i) {
        // At least 0.4 deep, with alternating signs, so neighbouring carriers spread the lanes in
        // opposite directions.
        const float depth = SIGNS[i] * (s.jit(x) * 0.6f + 0.4f);
        s.add_row(src::VOICE_SPREAD, dst::op_pan(c[i]), src::NONE, curve::LIN, depth);
    }
}

// Uses the fixed row 0, so a second call replaces the first vibrato instead of adding to it. With
// by_wheel set, the mod wheel scales the depth.
void vibrato(Sound& s, bool by_wheel, float depth, float rate, float delay, float fade) {
    s.set(ix::LFO2_RATE, rate);
    s.set(ix::LFO2_DELAY, delay);
    s.set(ix::LFO2_FADE, fade);
    s.slot(0, src::LFO2, dst::GLOBAL_PITCH, by_wheel ? src::MOD_WHEEL : src::NONE, curve::LIN,
           std::cbrt(depth / 24.0f));
}

// Expects the caller to set the modulation envelope, because this adds the row from it but not its
// times. x moves the cutoff from lo to hi.
void low_pass(Sound& s, float x, float lo, float hi, float env) {
    s.set(ix::FILTER_ENABLE, 1.0f);
    s.set(ix::FILTER_MODE, 0.0f);
    s.set(ix::FILTER_SLOPE, 3.0f * s.u() < 2.0f ? 1.0f : 0.0f);
    s.set(ix::FILTER_KEYTRK, s.u() * 0.5f + 0.2f);
    const float keytrk = s.get(ix::FILTER_KEYTRK);
    const float j = s.jit(x);
    // Moves between lo and hi in equal ratios, then lowers the result to make up for key tracking.
    // A tracking of 0.25 halves the cutoff and 0.5 divides it by four.
    s.set(ix::FILTER_CUTOFF, lo * std::pow(hi / lo, j) / std::pow(2.0f, 4.0f * keytrk));
    s.set(ix::FILTER_RESO, 0.25f * s.u());
    if (s.u() < 0.4f)
        s.set(ix::FILTER_DRIVE, s.u() * 7.0f + 1.0f);
    // With env at zero or below, no row is added and no number is drawn.
    if (env > 0.0f)
        s.add_row(src::MOD_ENV, dst::CUTOFF, src::NONE, curve::LIN, env * (s.u() * 0.4f + 0.6f));
    if (s.u() < 0.5f)
        s.add_row(src::VELOCITY, dst::CUTOFF, src::NONE, curve::LIN, s.u() * bits(0x3E4CCCCE) + 0.1f);
}

// Gives the mod wheel a job in every case, and aftertouch one with the chance at_p. Call it after
// any vibrato, because the depth of row 0 decides which wheel routes are possible.
void playable(Sound& s, float wheel_p, float at_p) {
    const OpList f = s.direct_feeders();
    const bool has_vibrato = s.get(row_depth(0)) != 0.0f;
    // The wheel may control brightness only if vibrato already exists and some operator feeds a
    // carrier directly. The conditions are tested in order, so the number is drawn only when both
    // hold.
    const bool brightness = has_vibrato && !f.empty() && s.u() < wheel_p;
    if (brightness) {
        const std::uint32_t m = pick_of(f, s.rng);
        s.add_row(src::MOD_WHEEL, dst::op_level(m), src::NONE, curve::LIN, s.u() * bits(0x3ECCCCCC) + 0.3f);
    } else {
        const float v = s.u();
        // Without vibrato, the wheel fades one in through row 0. With vibrato, a second row from
        // the same LFO deepens it as the wheel rises, and the basic depth stays.
        if (!has_vibrato) {
            const float depth = s.u() * bits(0x3E4CCCCC) + 0.15f;
            vibrato(s, true, depth, v * bits(0x3FB33330) + 4.8f, 0.0f, 0.0f);
        } else {
            s.add_row(src::LFO2, dst::GLOBAL_PITCH, src::MOD_WHEEL, curve::LIN, v * bits(0x3DCCCCCE) + 0.2f);
        }
    }
    if (s.u() < at_p) {
        // Splits aftertouch between brightness and extra vibrato. Without a direct feeder it
        // always goes to vibrato, which uses LFO 2 and so depends on the vibrato set up before.
        if (!f.empty() && s.u() < 0.5f) {
            const std::uint32_t m = pick_of(f, s.rng);
            s.add_row(src::AFTERTOUCH, dst::op_level(m), src::NONE, curve::LIN, s.u() * 0.25f + 0.25f);
        } else {
            s.add_row(src::LFO2, dst::GLOBAL_PITCH, src::AFTERTOUCH, curve::LIN, s.u() * 0.15f + 0.15f);
        }
    }
}

// Lets LFO 1 slowly vary the level of one operator that feeds a carrier, which changes the
// brightness. With no such operator it returns early and leaves the LFO untouched.
void slow_shimmer(Sound& s, float x) {
    const OpList f = s.direct_feeders();
    if (f.empty())
        return;
    const std::uint32_t m = pick_of(f, s.rng);
    s.set(ix::LFO1_RATE, s.u() * bits(0x3F051EB9) + 0.08f);
    // Three times in four this picks shape 0, otherwise shape 1.
    s.set(ix::LFO1_SHAPE, 4.0f * s.u() < 3.0f ? 0.0f : 1.0f);
    s.add_row(src::LFO1, dst::op_level(m), src::NONE, curve::LIN, s.jit(x) * bits(0x3E999999) + 0.15f);
}

// Sets the shared modulation envelope as well as adding the row, so a later change to its times
// also affects this one. Without a direct feeder, nothing is changed.
void env_brightens(Sound& s, float x, float attack, float decay) {
    const OpList f = s.direct_feeders();
    if (f.empty())
        return;
    const std::uint32_t m = pick_of(f, s.rng);
    s.set(ix::MOD_ENV_A, attack);
    s.set(ix::MOD_ENV_D, decay);
    s.set(ix::MOD_ENV_S, 0.5f * s.u());
    s.add_row(src::MOD_ENV, dst::op_level(m), src::NONE, curve::LIN, s.jit(x) * 0.5f + 0.2f);
}

// amount decides how many effects are added: none below 0.25, one up to 0.7 and two from there on.
// The three weights set how likely each effect is.
void space(Sound& s, float amount, float reverb_w, float delay_w, float phaser_w) {
    if (amount < 0.25f)
        return;
    // The position in the array equals the effect number, which lets the pick serve as an index
    // when its weight is cleared below.
    std::array<Weighted<std::uint8_t>, 3> effects{{{0, reverb_w}, {1, delay_w}, {2, phaser_w}}};
    for (int round = 0; round < 2; ++round) {
        if (round == 1 && !(amount >= 0.7f))
            break;
        // Stops before a pick with no positive weight, as would happen in the second round if two
        // of the three weights were zero from the start.
        if (std::none_of(effects.begin(), effects.end(), [](const auto& e) { return e.weight > 0.0f; }))
            break;
        const std::uint8_t effect = s.rng.pick(std::span<const Weighted<std::uint8_t>>(effects));
        // Clearing the weight keeps the second round from choosing the same effect again.
        effects[effect].weight = 0.0f;
        switch (effect) {
        case 0:
            s.set(ix::REVERB_ON, 1.0f);
            s.set(ix::REVERB_SIZE, s.jit(amount) * bits(0x3F0CCCCC) + 0.35f);
            // Goes from 1.2 to about 7 in equal ratios. Every jit call makes its own variation
            // around amount, so size, decay and mix are linked but not identical.
            s.set(ix::REVERB_DECAY, 1.2f * std::pow(5.833333f, s.jit(amount)));
            s.set(ix::REVERB_DAMP, s.u() * bits(0x3ECCCCCC) + 0.3f);
            s.set(ix::REVERB_MIX, s.jit(amount) * bits(0x3E6B851E) + 0.12f);
            break;
        case 1:
            s.set(ix::DELAY_ON, 1.0f);
            // Four delays in five are synced to the tempo, and the rest get a free time from 180
            // to 600. The sync flag is set in both cases because it decides how the time is read.
            if (s.u() < 0.8f) {
                s.set(ix::DELAY_SYNC, 1.0f);
                const auto sub =
                    s.rng.pick<std::uint8_t>({{6, 2}, {7, 2}, {9, 3}, {10, 3}, {11, 1}, {12, 1}});
                s.set(ix::DELAY_TIME, synced(ix::DELAY_TIME, sub));
            } else {
                s.set(ix::DELAY_SYNC, 0.0f);
                s.set(ix::DELAY_TIME, s.u() * 420.0f + 180.0f);
            }
            s.set(ix::DELAY_FB, s.jit(amount) * 0.3f + 0.2f);
            s.set(ix::DELAY_MIX, s.jit(amount) * 0.18f + 0.1f);
            s.set(ix::PING_PONG, s.u() < 0.4f ? 1.0f : 0.0f);
            break;
        default:
            s.set(ix::PHASER_ON, 1.0f);
            s.set(ix::PHASER_RATE, 0.1f * std::pow(12.0f, s.position()));
            s.set(ix::PHASER_DEPTH, s.u() * 0.4f + 0.4f);
            // Feedback runs from -0.5 to 0.6, so it can be negative as well as positive.
            s.set(ix::PHASER_FB, s.u() * 1.1f + -0.5f);
            s.set(ix::PHASER_MIX, s.u() * bits(0x3E4CCCCC) + 0.3f);
            break;
        }
    }
}

// Maps each flavour to its recipe. There is no default case, so a value outside the enum leaves
// the sound unchanged.
void run_recipe(Sound& s, Flavour flavour) {
    switch (flavour) {
    case Flavour::Bass:
        return bass(s);
    case Flavour::Keys:
        return keys(s);
    case Flavour::Bell:
        return bell(s);
    case Flavour::Mallet:
        return mallet(s);
    case Flavour::Organ:
        return organ(s);
    case Flavour::Brass:
        return brass(s);
    case Flavour::Pluck:
        return pluck(s);
    case Flavour::Lead:
        return lead(s);
    case Flavour::Pad:
        return pad(s);
    case Flavour::Ensemble:
        return ensemble(s);
    case Flavour::Texture:
        return texture(s);
    case Flavour::FX:
        return fx(s);
    }
}

}  // namespace zorta::random
