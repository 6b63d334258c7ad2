// Starting a note on a stack. A sounding stack is never reset to silence here:
// its envelopes restart their attacks from where they are, so retriggers and
// steals do not click.
#include <cmath>
#include <cstring>

#include "zorta-engine/cook.hpp"
#include "zorta-engine/num.hpp"
#include "zorta-engine/rng.hpp"
#include "zorta-engine/stack.hpp"

namespace zorta_engine {
namespace {

constexpr uint64_t ZERO_SEED = 0xDEADBEEFDEADBEEFull;

inline float unit_draw(uint64_t state) noexcept {
    return static_cast<float>(rng_draw(state) * RNG_UNIT);
}

}  // namespace

void Stack::note_on(const StackParams& unison, const EngineParams& params, uint8_t note_key,
                    uint8_t note_velocity, uint64_t stamp, float rate) noexcept {
    key = note_key;
    velocity = note_velocity;
    density = unison.density < 1 ? 1 : (unison.density > 8 ? 8 : unison.density);
    lane_gain = 1.0f / std::sqrt(static_cast<float>(density));
    algorithm = params.voice.algorithm;
    state = ON;
    gate = true;
    finished = false;
    at_rest = false;
    sustained = false;
    peg_held = false;
    route = select_route(algorithm, density);

    // Lane randoms: the same key, velocity and stamp always give the same lanes.
    uint64_t s = static_cast<uint64_t>(note_key) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(note_velocity) * 0xBB67AE8584CAA73Bull ^ stamp * 0xC2B2AE3D27D4EB4Full;
    if (s == 0)
        s = ZERO_SEED;
    uint64_t states[LANES];
    for (std::size_t l = 0; l < LANES; ++l) {
        s = rng_step(s);
        states[l] = s;
    }
    const std::size_t n = density;
    for (std::size_t l = 0; l < LANES; ++l) {
        lane_index[l] = static_cast<uint8_t>(l < n ? l : 0);
        lane_rand[l] = unit_draw(states[l]);
    }

    for (std::size_t l = 0; l < LANES; ++l) {
        float p = 0.0f;
        if (l < n && unison.distrib <= 1 && n >= 2) {
            p = 2.0f * static_cast<float>(l) / static_cast<float>(n - 1) - 1.0f;
            if (unison.distrib == 1)
                p = p < 0.0f ? -std::sqrt(-p) : std::sqrt(p);
        } else if (l < n && unison.distrib > 1) {
            s = rng_step(s);
            p = 2.0f * unit_draw(s) - 1.0f;
        }
        lane_pos[l] = p;
    }
    for (std::size_t l = 0; l < LANES; ++l)
        lane_rng[l] = states[l] == 0 ? ZERO_SEED : states[l];

    const uint32_t lfo_start = LFO2_START_PHASES[params.lfo2.shape < 6 ? params.lfo2.shape : 5];
    for (uint32_t& p : lfo2_phase)
        p = lfo_start;
    lfo2_env[0] = 0.0f;
    lfo2_env[1] = 1.0f;

    const float tune = std::exp2(params.voice.master_tune / 1200.0f);
    double lane_factor[LANES];
    lane_spreads(unison.detune, lane_factor);
    // Only the lanes below the density restart: the others are never ticked, and
    // the note that next hears one restarts it from its gain, which nothing moves
    // meanwhile.
    for (std::size_t i = 0; i < OPS; ++i) {
        cook_op(i, params.ops[i], key, velocity, rate, tune, lane_factor);
        for (std::size_t l = 0; l < n; ++l)
            eg[l].restart_attack(i);
    }
    set_feedback(params.voice.feedback);
    // Every lane's pitch envelope takes the same settings; each keeps its own value.
    peg[0].setup(params.peg.rates, params.peg.levels, params.voice.peg_depth);
    for (std::size_t l = 1; l < LANES; ++l)
        peg[l].take_setup(peg[0]);
    const ModEnvParams& me = params.mod_env;
    mod_env.setup(me.delay, me.attack, me.hold, me.decay, me.sustain, me.release, me.exponential);
    glide = 0.0f;

    // Start phases: every operator of a lane starts as if the note had already run
    // for the same time, t periods of the key's frequency. A lane at t = 0 starts every
    // operator at phase 0 whatever its frequency (a product with 0 that is not a number
    // converts to 0 too), so with no Stack Phase no frequency is needed. Lanes above
    // the width are never rendered: they start at 0.
    float lane_t[LANES];
    bool any_t = false;
    for (std::size_t l = 0; l < LANES; ++l) {
        lane_t[l] = num::clamp_f(lane_rand[l] * unison.phase, 0.0f, 1.0f);
        any_t = any_t || lane_t[l] != 0.0f;
    }
    const double f_key = any_t ? 440.0 * std::exp2((static_cast<double>(key) - 69.0) / 12.0) : 0.0;
    for (std::size_t i = 0; i < OPS; ++i) {
        if (!any_t) {
            for (uint32_t& p : ops[i].phase)
                p = 0;
            continue;
        }
        const OpParams& op = params.ops[i];
        double f;
        if (op.fixed_mode) {
            f = op.fixed_hz;
        } else {
            const double den = op.ratio_den == 0 ? 1.0 : op.ratio_den;
            f = (op.ratio_num + op.fine * 0.01) / den * 440.0 *
                std::exp2((static_cast<double>(key) + op.detune / 100.0 - 69.0) / 12.0);
        }
        start_phase_words(f / f_key, lane_t, n, ops[i].phase);
    }

    // All +0: the bits of a cleared ring, in one pass.
    std::memset(static_cast<void*>(history), 0, sizeof(history));
    spread = unison.spread;
    detune = unison.detune;
    for (float& v : lane_pitch_offset)
        v = 0.0f;
    for (std::size_t i = 0; i < OPS; ++i)
        op_pan_base[i] = params.ops[i].pan;
    last_out = OpLanes{};

    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l)
            env_gain.op[i][l] = eg[l].gain[i];
    }
    op_pitch = OpLanes{};
    op_pan = OpLanes{};
    for (float& v : lane_pitch_mod)
        v = 0.0f;
    amp_offset = OpLanes{};
    phase_offset = OpLanesU32{};
    // The increments, once the previous note's pitch offsets are cleared, so the first
    // run starts in tune (nothing above reads them).
    apply_pitch_mult();

    pan_targets(pan_left, pan_right);
}

}  // namespace zorta_engine
