/*
 * Builds a random synthesizer preset from one random stream. random_sound() draws a flavour, then
 * build() lays down a neutral base, runs the flavour's recipe, lets feature_stage() add up to two
 * filter or modulation features and has safe() correct the finished values; a name and a comment
 * complete the preset. The steps share a Sound with the parameter values, matrix rows and
 * generator, so later ones can see what is already in use. Draw order is part of the result:
 * adding, removing or moving a draw changes what follows it for the same starting state.
 */
#include "zorta/random.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "zorta-engine/algorithms.hpp"
#include "zorta-engine/coherence.hpp"
#include "tessaplate/random_names.hpp"

namespace zorta::random {

namespace names = tessaplate::random::names;

namespace {

// Gives a constant by its exact bit pattern; swapping one for a rounded decimal can change
// generated values in the last bit.
constexpr float bits(std::uint32_t b) {
    return std::bit_cast<float>(b);
}

// Feature weights by flavour, codes 0..5.
constexpr float FEATURE_WEIGHTS[FLAVOUR_COUNT][FEATURE_COUNT]{
    {3, 1, 1, 0.5f, 1, 0},           // Bass
    {1, 1, 1, 1, 0.3f, 0},           // Keys
    {0.3f, 1, 1, 2, 0.3f, 0.3f},     // Bell
    {0.5f, 0.5f, 1, 1, 0.3f, 0},     // Mallet
    {0.3f, 1, 0.5f, 1, 0, 0.5f},     // Organ
    {2, 0.5f, 1, 0.5f, 0, 0},        // Brass
    {2, 1, 1, 1, 1, 0.3f},           // Pluck
    {2, 1.5f, 1.5f, 1, 1, 0.3f},     // Lead
    {1, 2, 1.5f, 2, 0.5f, 1},        // Pad
    {0.5f, 1.5f, 1, 1.5f, 0, 0.5f},  // Ensemble
    {1, 2, 1.5f, 2, 1, 1},           // Texture
    {1, 1, 1, 1, 1.5f, 1},           // FX
};

bool slow_flavour(Flavour f) {
    return f == Flavour::Pad || f == Flavour::Ensemble || f == Flavour::Texture;
}

// Cutoff for `base` Hz at the key-tracking pivot, with the stored KeyTrk.
void cutoff_at_pivot(Sound& s, float base) {
    // Reads KeyTrk back from the sound, so callers must set it first. With KeyTrk 0.5 the divisor
    // is 2^2 = 4, and a base of 500 Hz is written as 125.
    s.set(ix::FILTER_CUTOFF, base / std::pow(2.0f, 4.0f * s.get(ix::FILTER_KEYTRK)));
}

void enveloped_filter(Sound& s, Flavour flavour) {
    const auto mode = s.rng.pick<std::uint8_t>({{0, 4}, {2, 1}});
    resonant(s, mode, 0.3f, 0.65f);
    s.set(ix::FILTER_KEYTRK, s.u() * bits(0x3ECCCCCC) + 0.3f);
    const float t = s.position();
    cutoff_at_pivot(s,
                    mode == 0 ? 250.0f * std::pow(2.0f, 2.0f * t) : 300.0f * std::pow(bits(0x40155555), t));
    // An envelope that is already a modulation source keeps its times, so this feature does not
    // reshape a sound that relies on them.
    if (!s.uses(src::MOD_ENV)) {
        // For draws of 0.5, slow flavours get attack 850 and decay 1900, the others 7.5 and 660.
        const bool slow = slow_flavour(flavour);
        s.set(ix::MOD_ENV_A, slow ? s.u() * 1300.0f + 200.0f : 15.0f * s.u());
        s.set(ix::MOD_ENV_D, slow ? s.u() * 2200.0f + 800.0f : s.u() * 1080.0f + 120.0f);
        s.set(ix::MOD_ENV_S, 0.4f * s.u());
        s.set(ix::MOD_ENV_SHAPE, 1.0f);
    }
    // Serves as both the minimum depth and the width of the range: a draw of 0.5 gives 0.6 in mode
    // 0 and 0.3 in mode 2.
    const float d = mode == 0 ? 0.4f : 0.2f;
    s.add_row(src::MOD_ENV, dst::CUTOFF, src::NONE, curve::LIN, s.u() * d + d);
    if (s.u() < 0.5f)
        s.add_row(src::VELOCITY, dst::CUTOFF, src::NONE, curve::LIN, s.u() * 0.15f + 0.1f);
}

void swept_filter(Sound& s) {
    const auto mode = s.rng.pick<std::uint8_t>({{0, 3}, {2, 2}});
    resonant(s, mode, 0.3f, 0.65f);
    s.set(ix::FILTER_KEYTRK, s.u() * bits(0x3ECCCCCE) + 0.2f);
    const float t = s.position();
    cutoff_at_pivot(s, mode == 0 ? 500.0f * std::pow(5.0f, t) : 500.0f * std::pow(2.8f, t));
    // feature_stage() allows this feature while LFO 1 is busy, so the sweep then follows the shape
    // and rate already set instead of replacing them.
    if (!s.uses(src::LFO1)) {
        s.set(ix::LFO1_SHAPE, s.rng.pick<std::uint8_t>({{0, 3}, {1, 2}, {5, 1}}));
        if (s.u() < 0.5f) {
            const auto sub = s.rng.pick<std::uint8_t>({{3, 1}, {6, 2}, {9, 2}, {12, 1}});
            s.set(ix::LFO1_SYNC, 1.0f);
            s.set(ix::LFO1_RATE, synced(ix::LFO1_RATE, sub));
        } else {
            s.set(ix::LFO1_SYNC, 0.0f);
            // Exponential spread of free rates: position 0 gives 0.08 and position 1 gives 0.08 *
            // 37.5 = 3.
            s.set(ix::LFO1_RATE, 0.08f * std::pow(37.5f, s.position()));
        }
    }
    const float depth = mode == 0 ? s.u() * bits(0x3E4CCCCC) + 0.3f : s.u() * bits(0x3E199999) + 0.2f;
    s.add_row(src::LFO1, dst::CUTOFF, src::NONE, curve::LIN, depth);
}

void tuned_peak(Sound& s) {
    const auto mode = s.rng.pick<std::uint8_t>({{0, 3}, {2, 2}});
    resonant(s, mode, 0.5f, 0.7f);
    static constexpr Weighted<float> NOTES[]{{12, 1},    {19, 2}, {24, 2}, {28, 2},
                                             {31, 1.5f}, {34, 1}, {36, 1}};
    // Mode 2 may use just the first three entries (12, 19 and 24), so the order of NOTES matters
    // when it is edited.
    const std::span<const Weighted<float>> notes(NOTES, mode == 0 ? std::size(NOTES) : 3);
    const float note = s.rng.pick(notes);
    s.set(ix::CUTOFF_TUNED, 1.0f);
    s.set(ix::FILTER_CUTOFF, 16.3516f * std::pow(2.0f, note / 12.0f));
    s.set(ix::FILTER_KEYTRK, 1.0f);
    if (s.u() < 0.4f)
        s.add_row(src::MOD_WHEEL, dst::CUTOFF, src::NONE, curve::LIN, s.u() * 0.2f + 0.2f);
}

void phase_drift(Sound& s) {
    // Prefers a free LFO 2, then a free LFO 1. If both are taken, LFO 1 is shared with its
    // settings untouched.
    std::uint8_t source = src::LFO1;
    if (!s.uses(src::LFO2)) {
        const float t = s.position();
        s.set(ix::LFO2_RATE, 0.05f * std::pow(12.0f, t));
        s.set(ix::LFO2_SHAPE, 3.0f * s.u() < 2.0f ? 0.0f : 1.0f);
        s.set(ix::LFO2_DELAY, 0.0f);
        s.set(ix::LFO2_FADE, 0.0f);
        source = src::LFO2;
    } else if (!s.uses(src::LFO1)) {
        const float t = s.position();
        s.set(ix::LFO1_RATE, 0.05f * std::pow(12.0f, t));
        s.set(ix::LFO1_SHAPE, 0.0f);
        // The neutral base in build() clears LFO 2's sync but not LFO 1's, so a free-running rate
        // needs it cleared here.
        s.set(ix::LFO1_SYNC, 0.0f);
    }
    OpList targets = s.carriers();
    if (s.u() < 0.6f) {
        OpList f = s.direct_feeders();
        // An algorithm may offer no direct feeders; the carriers then stay as targets, because
        // below() and the indexing need a non-empty list.
        if (!f.empty())
            targets = std::move(f);
    }
    // The size test comes first, so a single target uses up no draw here.
    const bool two = targets.size() >= 2 && s.u() < 0.4f;
    const std::size_t i = static_cast<std::size_t>(s.rng.below(targets.size()));
    s.add_row(source, dst::op_phase(targets[i]), src::NONE, curve::LIN, s.u() * 0.45f + 0.25f);
    if (two) {
        // Wraps to the next list entry: with three targets, i = 2 leads to entry 0. Having at
        // least two entries keeps it from being the same one.
        const std::uint32_t next = targets[(i + 1) % targets.size()];
        // The negative depth moves the second operator's phase against the first.
        s.add_row(source, dst::op_phase(next), src::NONE, curve::LIN, -(s.u() * 0.45f + 0.25f));
    }
}

void octave_steps(Sound& s, Flavour flavour) {
    // Overwrites LFO 1 without asking whether it is in use; feature_stage() keeps this feature out
    // of the draw when it is.
    s.set(ix::LFO1_SHAPE, 4.0f);
    const auto sub = s.rng.pick<std::uint8_t>({{6, 1}, {9, 3}, {10, 1}, {12, 2}});
    s.set(ix::LFO1_SYNC, 1.0f);
    s.set(ix::LFO1_RATE, synced(ix::LFO1_RATE, sub));
    const float interval = s.rng.pick<float>({{12, 4}, {7, 1}, {24, 1.5f}});
    const float depth = pitch_depth(interval);
    const OpList c = s.carriers();
    // Bass moves the whole sound's pitch, as does a sound with a single carrier. Otherwise an even
    // draw decides whether one carrier steps while the rest hold their pitch.
    const bool per_carrier = flavour != Flavour::Bass && c.size() >= 2 && !(s.u() < 0.5f);
    if (per_carrier) {
        const std::uint32_t k = c[static_cast<std::size_t>(s.rng.below(c.size()))];
        s.add_row(src::LFO1, dst::op_pitch(k), src::NONE, curve::UNIPOLAR, depth);
    } else {
        s.add_row(src::LFO1, dst::GLOBAL_PITCH, src::NONE, curve::UNIPOLAR, depth);
    }
}

void gate(Sound& s) {
    s.set(ix::LFO1_SHAPE, 4.0f);
    const auto sub = s.rng.pick<std::uint8_t>({{9, 2}, {11, 1}, {12, 3}, {14, 1}});
    s.set(ix::LFO1_SYNC, 1.0f);
    s.set(ix::LFO1_RATE, synced(ix::LFO1_RATE, sub));
    // A draw of 0.5 gives 0.875, applied below as a negative depth so that the LFO pulls the level
    // down.
    const float g = s.u() * 0.25f + 0.75f;
    const OpList c = s.carriers();
    // Each gated carrier costs a matrix row, so at most four are gated; further carriers keep
    // sounding steadily.
    for (std::size_t i = 0; i < c.size() && i < 4; ++i)
        s.add_row(src::LFO1, dst::op_level(c[i]), src::NONE, curve::UNIPOLAR, -g);
}

void run_feature(Sound& s, SoundFeature f, Flavour flavour) {
    switch (f) {
    case SoundFeature::EnvelopedFilter:
        return enveloped_filter(s, flavour);
    case SoundFeature::SweptFilter:
        return swept_filter(s);
    case SoundFeature::TunedPeak:
        return tuned_peak(s);
    case SoundFeature::PhaseDrift:
        return phase_drift(s);
    case SoundFeature::OctaveSteps:
        return octave_steps(s, flavour);
    case SoundFeature::Gate:
        return gate(s);
    }
}

std::vector<SoundFeature> feature_stage(Sound& s, Flavour flavour) {
    std::vector<SoundFeature> chosen;
    // The weights add up to 1: 40% of sounds get no feature, 45% one and 15% two.
    const auto count = s.rng.pick<std::uint8_t>({{0, 0.4f}, {1, 0.45f}, {2, 0.15f}});
    const float* weights = FEATURE_WEIGHTS[static_cast<std::size_t>(flavour)];
    while (chosen.size() < count) {
        // Rebuilt each round, because the feature just run may have enabled the filter or taken
        // LFO 1.
        std::array<Weighted<std::uint8_t>, FEATURE_COUNT> list{};
        const bool filter_on = s.get(ix::FILTER_ENABLE) >= 0.5f;
        const bool lfo1_busy = s.uses(src::LFO1);
        bool any = false;
        for (std::uint8_t code = 0; code < FEATURE_COUNT; ++code) {
            float w = weights[code];
            if (std::find(chosen.begin(), chosen.end(), static_cast<SoundFeature>(code)) != chosen.end())
                w = 0.0f;
            // There is one filter, so once it is on, a further filter feature would overwrite its
            // settings.
            if (code <= 2 && filter_on)
                w = 0.0f;
            // These two take LFO 1 over completely. The swept filter can share a busy LFO 1 and
            // stays in the draw.
            if ((code == 4 || code == 5) && lfo1_busy)
                w = 0.0f;
            list[code] = {code, w};
            any = any || w > 0.0f;
        }
        // Fewer features than drawn can result: with the filter on, LFO 1 busy and code 3 already
        // chosen, every weight is 0 and there is nothing to pick.
        if (!any)
            break;
        const auto code =
            static_cast<SoundFeature>(s.rng.pick(std::span<const Weighted<std::uint8_t>>(list)));
        run_feature(s, code, flavour);
        chosen.push_back(code);
    }
    return chosen;
}

// The float's bits as a key in IEEE total order.
std::int32_t total_order_key(float x) {
    // Non-negative floats keep their bits. For negative ones the lower 31 bits are flipped, so
    // larger magnitudes sort lower: -0.0 becomes -1, just under +0.0 at 0.
    const auto b = std::bit_cast<std::int32_t>(x);
    return b ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(b >> 31) >> 1);
}

// Turns a stored matrix value into a code from 1 to hi, with 0 for everything else, including NaN
// and negatives. With hi = 11, 11.9 gives 11 and 12 gives 0.
std::uint8_t code_of(float v, std::uint8_t hi) {
    if (!(v >= 0.0f))
        return 0;
    // Capped before the cast, since converting a float beyond the range of uint8_t is undefined.
    const float t = std::trunc(std::min(v, 255.0f));
    const auto c = static_cast<std::uint8_t>(t);
    return c >= 1 && c <= hi ? c : 0;
}

}  // namespace

// Repeats the first draw of random_sound(), so it tells the flavour without building the sound.
// Both must keep taking the same draw modulo FLAVOUR_COUNT.
std::uint64_t flavour_of(Seed seed) {
    Rng rng = seed.rng();
    return rng.next() % FLAVOUR_COUNT;
}

std::vector<float> default_values() {
    std::vector<float> out(PARAM_COUNT);
    for (std::size_t i = 0; i < PARAM_COUNT; ++i)
        out[i] = PARAMS[i].default_value;
    return out;
}

void resonant(Sound& s, std::uint8_t mode, float reso_lo, float reso_hi) {
    s.set(ix::FILTER_ENABLE, 1.0f);
    s.set(ix::FILTER_MODE, mode);
    s.set(ix::FILTER_SLOPE, s.u() < 0.5f ? 1.0f : 0.0f);
    // The upper bound is held to the same 0.7 that safe() enforces. For 0.3 to 0.65, a draw of 0.5
    // gives 0.475.
    s.set(ix::FILTER_RESO, s.u() * (std::min(reso_hi, 0.7f) - reso_lo) + reso_lo);
    if (s.u() < 0.4f)
        s.set(ix::FILTER_DRIVE, s.u() * 14.0f + 2.0f);
}

Built build(Flavour flavour, Rng& rng, std::span<const float> current, std::span<const float> defaults) {
    Sound s(std::vector<float>(defaults.begin(), defaults.end()), rng);
    // Pads short defaults with zeros and cuts long ones, so the direct indexing below and in
    // safe() stays in range.
    s.values.resize(PARAM_COUNT);
    // The neutral base every recipe starts from.
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k) {
        // Stored values are offset: Num and Denom sit one below their meaning, Fine and Detune 100
        // above. This base is therefore ratio 1/1 with no fine or detune shift.
        constexpr std::pair<OpField, float> BASE[]{
            {OpField::Num, 0},      {OpField::Denom, 0},   {OpField::Fine, 100},   {OpField::Detune, 100},
            {OpField::Level, 0},    {OpField::VelSens, 0}, {OpField::EgR1, 99},    {OpField::EgR2, 99},
            {OpField::EgR3, 99},    {OpField::EgR4, 60},   {OpField::EgL1, 99},    {OpField::EgL2, 99},
            {OpField::EgL3, 99},    {OpField::EgL4, 0},    {OpField::KsBreak, 60}, {OpField::KsLDepth, 0},
            {OpField::KsRDepth, 0}, {OpField::KsRate, 0},  {OpField::Pan, 0},      {OpField::RatioMode, 0},
            {OpField::Phase, 0},
        };
        for (auto [field, value] : BASE)
            s.set_op(k, field, value);
        s.values[op_ks_left_curve(k)] = 0.0f;
        s.values[op_ks_right_curve(k)] = 2.0f;
        s.values[op_eg_curve(k)] = 0.0f;
    }
    constexpr std::pair<std::uint32_t, float> GLOBALS[]{
        {ix::FEEDBACK, 0},      {ix::PEG_R1, 99},         {ix::PEG_R1 + 1, 99},    {ix::PEG_R1 + 2, 99},
        {ix::PEG_R1 + 3, 99},   {ix::PEG_L1, 99},         {ix::PEG_L1 + 1, 99},    {ix::PEG_L1 + 2, 99},
        {ix::PEG_L1 + 3, 99},   {ix::PEG_DEPTH, 12},      {ix::LFO2_SHAPE, 0},     {ix::LFO2_RATE, 5.5f},
        {ix::LFO2_DELAY, 0},    {ix::LFO2_FADE, 0},       {ix::LFO2_SYNC, 0},      {ix::STACK_DENSITY, 0},
        {ix::STACK_DETUNE, 8},  {ix::STACK_SPREAD, 0.6f}, {ix::STACK_PHASE, 0.5f}, {ix::STACK_DISTRIB, 0},
        {ix::DELAY_ON, 0},      {ix::REVERB_ON, 0},       {ix::PHASER_ON, 0},      {ix::DYN_ON, 0},
        {ix::FILTER_ENABLE, 0},
    };
    for (auto [index, value] : GLOBALS)
        s.set(index, value);
    // Wipes rows that came in with the defaults, so old routings cannot mix with the new sound.
    for (std::uint32_t r = 0; r < MATRIX_SLOTS; ++r) {
        for (std::uint32_t f = 0; f < MATRIX_FIELDS; ++f)
            s.values[row_field(r, static_cast<MatrixField>(f))] = 0.0f;
        s.values[row_depth(r)] = 0.0f;
    }
    s.slot(0, src::LFO2, dst::GLOBAL_PITCH, src::NONE, curve::LIN,
           0.0f);  // vibrato, silent until given depth
    s.slot(1, src::VOICE_RAND, dst::LFO2_PHASE, src::NONE, curve::LIN,
           1.0f);  // each voice its own LFO 2 phase
    // Rows 0 and 1 are taken by the fixed routings above; added rows start after them.
    s.next_row = 2;
    // Tuning, volume and quality carry over from the current sound. An index beyond the end of
    // current keeps its default.
    for (std::uint32_t index : {ix::MASTER_TUNE, ix::MASTER_VOL, QUALITY})
        if (index < current.size())
            s.values[index] = current[index];

    // The order matters: features look at what the recipe already uses, and safe() must see the
    // final values of both.
    run_recipe(s, flavour);
    Built out;
    out.features = feature_stage(s, flavour);
    safe(s.values, flavour == Flavour::FX);
    out.values = std::move(s.values);
    return out;
}

void safe(std::vector<float>& v, bool is_fx) {
    v[ix::LIMITER] = 1.0f;

    const float alg_step = v[ix::ALGORITHM];
    // The stored algorithm counts from 0 and algo_shape() from 1, so 0 becomes 1 and 31 or more
    // becomes 32.
    const auto alg = static_cast<std::uint8_t>(std::clamp(alg_step, 0.0f, 31.0f) + 1.0f);
    const zorta_engine::AlgoShape& shape = zorta_engine::algo_shape(alg);
    std::uint32_t loudest = 0;
    std::int32_t best = 0;
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k) {
        if (!shape.is_carrier(k))
            continue;
        const std::int32_t key = total_order_key(v[op_param(k, OpField::Level)]);
        // Equal levels go to the higher operator number. The integer keys give a definite order
        // even for NaN or signed zeros.
        if (loudest == 0 || key >= best) {
            loudest = k;
            best = key;
        }
    }
    // Needs an algorithm with at least one carrier; loudest would otherwise still be 0, while
    // operators count from 1.
    float& level = v[op_param(loudest, OpField::Level)];
    level = std::max(level, 80.0f);
    // A loud carrier stays faint if its envelope never rises. Levels L1 = 40 and L3 = 55 peak at
    // 55, so L1 becomes 99.
    if (std::max(v[op_param(loudest, OpField::EgL1)], v[op_param(loudest, OpField::EgL3)]) < 60.0f)
        v[op_param(loudest, OpField::EgL1)] = 99.0f;

    if (!is_fx)
        v[ix::FEEDBACK] = std::min(v[ix::FEEDBACK], 6.0f);
    if (v[ix::FILTER_MODE] == 0.0f)
        v[ix::FILTER_CUTOFF] = std::max(v[ix::FILTER_CUTOFF], 150.0f);
    // Must come before the gain below, which is computed from the capped resonance.
    v[ix::FILTER_RESO] = std::min(v[ix::FILTER_RESO], 0.7f);
    v[ix::HP_CUTOFF] = std::min(v[ix::HP_CUTOFF], 300.0f);

    // Makeup grows with resonance: at 0.7 it is 20 * log10(3.52), about 10.93 dB, stored as 10.9.
    // Either branch replaces any dynamics switch the recipe made.
    const float g = 20.0f * std::log10(3.6f * v[ix::FILTER_RESO] + 1.0f);
    if (g >= 0.5f && v[ix::FILTER_ENABLE] >= 0.5f) {
        v[ix::DYN_ON] = 1.0f;
        v[ix::DYN_THRESH] = 0.0f;
        v[ix::DYN_RATIO] = 1.0f;
        v[ix::DYN_DRIVE] = 0.0f;
        v[ix::DYN_MIX] = 1.0f;
        v[ix::DYN_MAKEUP] = round_half(10.0f * g) / 10.0f;
    } else {
        v[ix::DYN_ON] = 0.0f;
    }

    for (std::uint32_t r = 0; r < MATRIX_SLOTS; ++r) {
        const std::uint8_t source = code_of(v[row_field(r, MatrixField::Source)], 11);
        const std::uint8_t dest = code_of(v[row_field(r, MatrixField::Dest)], 51);
        const std::uint8_t scale = code_of(v[row_field(r, MatrixField::ScaleBy)], 11);
        // A row is switched off if its source or its scaler does not suit the destination; its
        // other fields stay as they were.
        if (zorta_engine::coherence(source, dest) != 0 || zorta_engine::coherence(scale, dest) != 0)
            v[row_field(r, MatrixField::On)] = 0.0f;
    }
}

std::string comment(Flavour flavour, std::span<const SoundFeature> features) {
    std::string out = "Random ";
    out += FLAVOUR_WORDS[static_cast<std::size_t>(flavour)];
    // No features leaves just the flavour; the first is joined by "with", later ones by "and".
    for (std::size_t i = 0; i < features.size(); ++i) {
        out += i == 0 ? " with " : " and ";
        out += FEATURE_PHRASES[static_cast<std::size_t>(features[i])];
    }
    return out;
}

RandomPreset random_sound(Rng& rng, std::span<const float> current, std::span<const float> defaults) {
    const auto flavour = static_cast<Flavour>(rng.next() % FLAVOUR_COUNT);
    Built built = build(flavour, rng, current, defaults);
    RandomPreset out;
    // Drawn after the build, so the name also depends on how many draws the sound took.
    out.name = names::name(rng);
    out.flavour_word = std::string(FLAVOUR_WORDS[static_cast<std::size_t>(flavour)]);
    out.comment = comment(flavour, built.features);
    out.values = std::move(built.values);
    return out;
}

RandomPreset random_sound(std::uint64_t& state, std::span<const float> current,
                          std::span<const float> defaults) {
    Rng rng(state);
    RandomPreset out = random_sound(rng, current, defaults);
    // Writes the advanced state back, so the caller's next sound continues the sequence instead of
    // repeating this one.
    state = rng.state();
    return out;
}

}  // namespace zorta::random
