/*
 * Turns the flat array of float parameter values in SharedParams into grouped, typed engine
 * settings. from_shared builds a new EngineParams, while snapshot_from refills an existing one,
 * and both take the same path. Numeric choices and stepped settings are rounded or truncated, then
 * bounded, before being narrowed to small integers or bools. Continuous values are copied as they
 * stand, apart from feedback, key tracking and phaser spread. Keyboard scaling curves, envelope
 * linearity and matrix rows come through SharedParams accessors instead of the array.
 */
#include "zorta-engine/engine_params.hpp"

#include "zorta-engine/num.hpp"

namespace zorta_engine {

namespace {

using num::clamp_i;
using num::nearest_i32;
using num::trunc_i32;

// Clamps while still 32 bits wide, so 300 with hi 99 gives 99; narrowing first would wrap it to
// 44. The bounds themselves must fit in uint8_t.
uint8_t nearest_u8(float v, int32_t lo, int32_t hi) noexcept {
    return static_cast<uint8_t>(clamp_i(nearest_i32(v), lo, hi));
}
int8_t nearest_s8(float v, int32_t lo, int32_t hi) noexcept {
    return static_cast<int8_t>(clamp_i(nearest_i32(v), lo, hi));
}
// NaN fails the comparison and so reads as off.
bool flag(float v) noexcept {
    return v >= 0.5f;
}

// LFO shapes: truncated; anything outside 0..5 reads as sample and hold.
uint8_t shape_of(float v) noexcept {
    const int32_t s = trunc_i32(v);
    return static_cast<uint8_t>(s < 0 || s > 5 ? 5 : s);
}

// row is both the index into values and the parameter identity handed to sync_index_for, so it
// must be below ENGINE_PARAM_COUNT.
uint64_t division_of(const std::array<float, ENGINE_PARAM_COUNT>& values, std::size_t row) noexcept {
    return sync_index_for(static_cast<uint32_t>(row), values[row]);
}

}  // namespace

EngineParams EngineParams::from_shared(const SharedParams& shared) noexcept {
    EngineParams p;
    p.snapshot_from(shared);
    return p;
}

void EngineParams::snapshot_from(const SharedParams& s) noexcept {
    const auto& v = s.values;

    // Relies on the eight depth ids being consecutive from MTX1_DEPTH.
    for (std::size_t i = 0; i < 8; ++i)
        mtx_depths[i] = v[pid::MTX1_DEPTH + i];

    stack.detune = v[pid::STACK_DETUNE];
    stack.spread = v[pid::STACK_SPREAD];
    stack.phase = v[pid::STACK_PHASE];
    // Truncated, not rounded: 3.9 gives 3, and anything below 1 gives 1.
    stack.density = static_cast<uint8_t>(clamp_i(trunc_i32(v[pid::STACK_DENSITY]), 1, 8));
    {
        const int32_t d = nearest_i32(v[pid::STACK_DISTRIB]);
        // Whatever is neither 0 nor 1 becomes 2, negative values included.
        stack.distrib = static_cast<uint8_t>(d == 0 ? 0 : (d == 1 ? 1 : 2));
    }

    for (std::size_t i = 0; i < 4; ++i) {
        peg.rates[i] = nearest_u8(v[pid::PEG_R1 + i], 0, 99);
        peg.levels[i] = nearest_s8(v[pid::PEG_L1 + i], -99, 99);
    }

    // Worked out from the same value as rate and whatever sync says, so both forms are always
    // filled in.
    lfo2.division = division_of(v, pid::LFO2_RATE);
    lfo2.rate = v[pid::LFO2_RATE];
    lfo2.delay = v[pid::LFO2_DELAY];
    lfo2.fade = v[pid::LFO2_FADE];
    lfo2.shape = shape_of(v[pid::LFO2_SHAPE]);
    lfo2.sync = flag(v[pid::LFO2_SYNC]);

    voice.feedback = num::clamp_f(v[pid::FEEDBACK], 0.0f, 7.0f);
    voice.master_tune = v[pid::MASTER_TUNE];
    voice.peg_depth = v[pid::PEG_DEPTH];
    voice.algorithm = static_cast<uint8_t>(clamp_i(trunc_i32(v[pid::ALGO]), 1, 32));

    for (uint32_t o = 0; o < 6; ++o) {
        // Operator blocks lie back to back from index 0, and op_pos values are offsets within one
        // block.
        const std::size_t b = OP_BLOCK_SIZE * o;
        OpParams& op = ops[o];
        for (std::size_t i = 0; i < 4; ++i) {
            op.eg_rates[i] = nearest_u8(v[b + op_pos::EG_R1 + i], 0, 99);
            op.eg_levels[i] = nearest_u8(v[b + op_pos::EG_L1 + i], 0, 99);
        }
        op.fixed_hz = v[b + op_pos::FIXED_HZ];
        op.pan = v[b + op_pos::PAN];
        op.phase = v[b + op_pos::PHASE];
        op.ratio_num = nearest_u8(v[b + op_pos::NUM], 1, 32);
        // The lower bound of 1 keeps the ratio's denominator from being 0.
        op.ratio_den = nearest_u8(v[b + op_pos::DENOM], 1, 8);
        op.fine = nearest_s8(v[b + op_pos::FINE], -100, 100);
        op.detune = nearest_s8(v[b + op_pos::DETUNE], -100, 100);
        op.level = nearest_u8(v[b + op_pos::LEVEL], 0, 99);
        op.vel_sens = nearest_u8(v[b + op_pos::VEL_SENS], 0, 7);
        op.ks_break = nearest_u8(v[b + op_pos::KS_BREAK_PT], 0, 127);
        op.ks_l_depth = nearest_u8(v[b + op_pos::KS_L_DEPTH], 0, 99);
        op.ks_r_depth = nearest_u8(v[b + op_pos::KS_R_DEPTH], 0, 99);
        op.ks_rate = nearest_u8(v[b + op_pos::KS_RATE], 0, 7);
        op.ks_l_curve = s.ks_curve(o, 0);
        op.ks_r_curve = s.ks_curve(o, 1);
        op.eg_linear = s.eg_curve_linear(o);
        // Only a value that rounds to 1 selects fixed mode; 2 does not, unlike with flag.
        op.fixed_mode = nearest_i32(v[b + op_pos::RATIO_MODE]) == 1;
    }

    // With zero delay and hold, ModEnvState::setup starts in the attack, and its tick goes from
    // there straight to the decay.
    mod_env.delay = 0.0f;
    mod_env.attack = v[pid::MOD_ENV_A];
    mod_env.hold = 0.0f;
    mod_env.decay = v[pid::MOD_ENV_D];
    mod_env.sustain = v[pid::MOD_ENV_S];
    mod_env.release = v[pid::MOD_ENV_R];
    mod_env.exponential = nearest_i32(v[pid::MOD_ENV_SHAPE]) != 0;

    lfo1.division = division_of(v, pid::LFO1_RATE);
    lfo1.rate = v[pid::LFO1_RATE];
    lfo1.shape = shape_of(v[pid::LFO1_SHAPE]);
    lfo1.sync = flag(v[pid::LFO1_SYNC]);

    delay.division = division_of(v, pid::DELAY_TIME);
    delay.time = v[pid::DELAY_TIME];
    delay.feedback = v[pid::DELAY_FEEDBACK];
    // Set to a constant so that refilling an existing object leaves no earlier value behind.
    delay.extra = 0.0f;
    delay.mix = v[pid::DELAY_MIX];
    delay.colour = 0.0f;
    delay.on = flag(v[pid::DELAY_ON]);
    delay.sync = flag(v[pid::DELAY_SYNC]);
    delay.pingpong = flag(v[pid::DELAY_PINGPONG]);

    low_cut_hz = v[pid::HP_CUTOFF];

    for (uint32_t i = 0; i < MATRIX_SLOTS; ++i)
        matrix[i] = s.matrix_row(i);

    reverb.size = v[pid::REVERB_SIZE];
    reverb.decay = v[pid::REVERB_DECAY];
    reverb.damp = v[pid::REVERB_DAMP];
    reverb.mix = v[pid::REVERB_MIX];
    reverb.on = flag(v[pid::REVERB_ON]);

    phaser.rate = v[pid::PHASER_RATE];
    phaser.depth = v[pid::PHASER_DEPTH];
    phaser.feedback = v[pid::PHASER_FEEDBACK];
    phaser.mix = v[pid::PHASER_MIX];
    // Scales 180 to 1, so 90 becomes 0.5; the result is not clamped.
    phaser.spread = v[pid::PHASER_SPREAD] / 180.0f;
    phaser.on = flag(v[pid::PHASER_ON]);

    dynamics.threshold = v[pid::DYN_THRESHOLD];
    dynamics.ratio = v[pid::DYN_RATIO];
    dynamics.attack = v[pid::DYN_ATTACK];
    dynamics.release = v[pid::DYN_RELEASE];
    dynamics.makeup = v[pid::DYN_MAKEUP];
    dynamics.drive = v[pid::DYN_DRIVE];
    dynamics.mix = v[pid::DYN_MIX];
    dynamics.on = flag(v[pid::DYN_ON]);

    // The same parameter also fills voice.master_tune, so the two copies agree within a snapshot.
    output.master_tune = v[pid::MASTER_TUNE];
    output.master_volume = v[pid::MASTER_VOLUME];
    output.limiter_on = flag(v[pid::LIMITER_ON]);

    assign.glide_time = v[pid::GLIDE_TIME];
    assign.solo = nearest_i32(v[pid::ASSIGN_MODE]) != 0;
    assign.legato = flag(v[pid::LEGATO]);

    filter.cutoff = v[pid::FILTER_CUTOFF];
    filter.resonance = v[pid::FILTER_RESONANCE];
    filter.drive = v[pid::FILTER_DRIVE];
    filter.keytrack = num::clamp_f(v[pid::FILTER_KEYTRACK], 0.0f, 1.0f);
    {
        const int32_t m = nearest_i32(v[pid::FILTER_MODE]);
        // An out-of-range mode falls back to 0 instead of the nearest end: 4 gives 0, not 3.
        filter.mode = static_cast<uint8_t>(m >= 0 && m <= 3 ? m : 0);
    }
    filter.enabled = flag(v[pid::FILTER_ENABLE]);
    filter.four_pole = nearest_i32(v[pid::FILTER_SLOPE]) != 0;
}

}  // namespace zorta_engine
