/*
 * Renders one stack of six sine operators over several lanes, one tick at a time, and steps the
 * envelopes that shape it. Each tick reads earlier operator outputs from the history ring, routes
 * them as phase modulation, adds feedback, then stores the new outputs for later ticks. The
 * control-rate methods move the gains in env_gain, which the tick multiplies into every output.
 * The note methods change envelope segments and clear the flags that let settled envelopes be
 * skipped, while update_finished turns an ended stack idle.
 */
#include "zorta-engine/stack.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "zorta-engine/num.hpp"
#include "zorta-engine/sine.hpp"
#include "zorta-engine/tick_math.hpp"

namespace zorta_engine {

Stack::Stack() noexcept {
    // Not-a-number angles: the first pan of every lane is computed.
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l) {
            pan_memo.theta[i][l] = std::numeric_limits<float>::quiet_NaN();
            pan_memo.cos[i][l] = pan_memo.sin[i][l] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    for (auto& op : alias_gain.op) {
        for (float& g : op)
            g = 1.0f;
    }
    lfo2_env[0] = std::numeric_limits<float>::infinity();
    lfo2_env[1] = 1.0f;
    route = LANE_ROUTE_GROUP_FNS[0];
    // Multiplying by an odd constant modulo 2^64 keeps the seeds distinct, and l + 1 keeps lane 0
    // from starting at zero.
    for (std::size_t l = 0; l < LANES; ++l)
        lane_rng[l] = (l + 1) * 0x9E3779B97F4A7C15ull;
}

// The route is picked for the density held at this moment, so a density changed afterwards needs a
// fresh selection.
void Stack::set_algorithm(uint8_t a) noexcept {
    algorithm = a;
    route = select_route(a, density);
}

// Linear below 1 and doubling per unit above it. The pieces meet at 1, where both give 1/128; an
// amount of 0.5 gives 1/256 and 7 gives 2^-1 = 0.5.
float feedback_gain(float amount) noexcept {
    const float k = num::clamp_f(amount, 0.0f, 7.0f);
    if (!(k > 0.0f))
        return 0.0f;  // NaN feeds nothing back
    if (k < 1.0f)
        return k / 128.0f;
    return std::exp2(k - 8.0f);
}

void Stack::set_feedback(float amount) noexcept {
    const float g = feedback_gain(amount);
    // Shapes number operators from 1, arrays from 0. All other operators get zero, so if the
    // shape's source moves, the tick finds no gain there until this runs again.
    const std::size_t s = shape().feedback_source - 1u;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < LANES; ++l)
            ops[i].fb_gain[l] = i == s ? g : 0.0f;
    }
}

StereoSample Stack::tick_stereo_ref() noexcept {
    const std::size_t W = width();
    const uint64_t w = history_pos;
    const uint64_t N = os_factor;
    const uint64_t k = sub_tick;
    // The subtraction may wrap below zero; the mask still lands in the ring as long as
    // HISTORY_SLOTS is a power of two. The deepest read below is 2N + k, at most 3N - 1 ticks
    // back, which the ring has to cover.
    auto slot = [&](uint64_t back) -> const OpLanes& { return history[(w - back) & (HISTORY_SLOTS - 1)]; };

    // Modulation inputs from the outputs one base sample ago.
    OpLanes m;
    route(slot(N), m);

    // Feedback: the mean of the source's outputs one and two base samples ago, moved
    // when oversampled toward values interpolated between them as the source's drive
    // rises.
    const AlgoShape& sh = shape();
    const std::size_t s = sh.feedback_source - 1u;
    const std::size_t t = sh.feedback_target - 1u;
    float base[LANES];
    for (std::size_t l = 0; l < W; ++l)
        base[l] = 0.5f * (slot(N).op[s][l] + slot(2 * N).op[s][l]);
    if (N >= 2) {
        // The blend is worked out once per base sample and held for its remaining sub-ticks.
        // Sub-tick 0 needs no interpolation: with r = 0 the formula below reduces to the plain
        // mean already in base.
        if (k == 0) {
            bool on = false;
            for (std::size_t l = 0; l < W; ++l) {
                const float drive =
                    alias_gain.op[s][l] * (amp_offset.op[s][l] + env_gain.op[s][l]) * ops[s].fb_gain[l];
                // A drive up to 0.6 leaves the mean alone, 0.625 blends half way and 0.65 or more
                // uses the interpolated value entirely.
                fb_blend[l] = num::clamp_f((drive - 0.6f) * 20.0f, 0.0f, 1.0f);
                on = on || fb_blend[l] > 0.0f;
            }
            fb_blend_on = on;
        } else if (fb_blend_on) {
            const float r = static_cast<float>(k) / static_cast<float>(N);
            for (std::size_t l = 0; l < W; ++l) {
                // Going back k, N + k and 2N + k ticks reaches sub-tick 0 of this base sample and
                // of the two before it. With N = 2 and k = 1 that is slots 1, 3 and 5 back,
                // weighted 0.25, 0.5 and 0.25.
                const float interp = 0.5f * (r * slot(k).op[s][l] + slot(N + k).op[s][l] +
                                             (1.0f - r) * slot(2 * N + k).op[s][l]);
                base[l] = base[l] + (interp - base[l]) * fb_blend[l];
            }
        }
    }
    for (std::size_t l = 0; l < W; ++l)
        m.op[t][l] += base[l] * ops[s].fb_gain[l];

    // Phases, sine, output.
    OpLanes out;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < W; ++l) {
            const uint32_t p = ops[i].phase[l];
            ops[i].phase[l] = p + ops[i].inc[l];
            // Phase arithmetic wraps modulo 2^32, so a negative offset reinterpreted as unsigned
            // steps backwards: -1 becomes 0xFFFFFFFF. The modulation shifts only this reading and
            // never accumulates in the stored phase.
            const uint32_t q = p + phase_offset.op[i][l] + std::bit_cast<uint32_t>(mod_to_offset(m.op[i][l]));
            out.op[i][l] = phase_sine(q) * alias_gain.op[i][l] * (amp_offset.op[i][l] + env_gain.op[i][l]);
        }
    }

    // Written only after all reads, since slot w still holds the oldest outputs until now.
    history[w] = out;
    history_pos = (w + 1) & (HISTORY_SLOTS - 1);
    sub_tick = k + 1 == N ? 0 : k + 1;

    // Stereo from the previous tick's outputs, in operator then lane order.
    StereoSample o;
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < W; ++l) {
            o.left += last_out.op[i][l] * pan_left.op[i][l];
            o.right += last_out.op[i][l] * pan_right.op[i][l];
        }
    }
    last_out = out;
    return o;
}

// Adds one step of each active ramp to the running values, so the arrays hold increments, not
// targets. Groups whose flag is off are left untouched.
void Stack::apply_ramps(const StackRamps& r) noexcept {
    const std::size_t W = width();
    for (std::size_t i = 0; i < OPS; ++i) {
        for (std::size_t l = 0; l < W; ++l) {
            if (r.levels)
                amp_offset.op[i][l] += r.amp[i][l];
            if (r.pans) {
                pan_left.op[i][l] += r.pan_left[i][l];
                pan_right.op[i][l] += r.pan_right[i][l];
            }
            if (r.phases)
                phase_offset.op[i][l] += std::bit_cast<uint32_t>(r.phase[i][l]);
        }
    }
}

// ---- control rate ----------------------------------------------------------

void Stack::tick_envelopes(float seconds) noexcept {
    tick_envelope_levels(seconds);
    apply_pitch_mult();
}

// Once sustained is set, the operator envelopes are skipped until note_off, start_declick or
// restart_attacks clears it. A caller passing its own run must flush it, as only the local one is
// flushed here.
void Stack::tick_envelope_levels(float seconds, EgGainRun* later) noexcept {
    // Only lanes below the density tick, so only their gains can have moved: the
    // others still hold the gains note_on copied (nothing else writes env_gain or
    // ticks those lanes until the next note_on copies them again).
    const std::size_t d = density < LANES ? density : LANES;
    if (!sustained) {
        if (later != nullptr) {
            sustained = EgRow::tick_rows(eg.data(), d, seconds, env_gain.op, *later);
        } else {
            EgGainRun now;
            sustained = EgRow::tick_rows(eg.data(), d, seconds, env_gain.op, now);
            now.flush();
        }
    }
    if (!peg_held) {
        bool held = true;
        for (std::size_t l = 0; l < d; ++l) {
            peg[l].tick(seconds);
            // One lane outside HOLD keeps all of them ticking.
            held = held && peg[l].segment == PitchEgState::HOLD;
        }
        peg_held = held;
    }
    // A sustain tick changes nothing.
    if (mod_env.segment != ModEnvState::SUSTAIN)
        mod_env.tick(seconds);
}

bool Stack::envelopes_ended() const noexcept {
    // A lane's six segments in one word, idle being 0.
    static_assert(EgState::IDLE == 0 && OPS == 6);
    for (std::size_t l = 0; l < density && l < LANES; ++l) {
        uint64_t segments;
        // Copies eight bytes; the mask then drops the top two, leaving the six operator segments
        // on a little-endian processor.
        std::memcpy(&segments, eg[l].segment, sizeof segments);
        if ((segments & 0xFFFF'FFFF'FFFFull) != 0)
            return false;
    }
    return true;
}

bool Stack::envelopes_idle() const noexcept {
    if (mod_env.segment != ModEnvState::IDLE)
        return false;
    const std::size_t d = density < LANES ? density : LANES;
    for (std::size_t l = 0; l < d; ++l) {
        if (peg[l].segment != PitchEgState::IDLE)
            return false;
    }
    return envelopes_ended();
}

// Needs two successive calls that find the envelopes ended: the first only sets finished, the
// second goes idle and returns true. Later calls return false because the state is IDLE, so the
// end is reported once.
bool Stack::update_finished() noexcept {
    if (state == IDLE)
        return false;
    if (!envelopes_ended()) {
        finished = false;
        return false;
    }
    if (!finished) {
        finished = true;
        return false;
    }
    finished = false;
    state = IDLE;
    gate = false;
    return true;
}

// ---- note life -------------------------------------------------------------

// Only the envelope lanes below the density move on to another segment: the others
// are never ticked, and the note that next hears one sets it up afresh.

void Stack::note_off() noexcept {
    state = RELEASED;
    gate = false;
    // Left set, these flags would make tick_envelope_levels skip the released envelopes, and the
    // note would never fade.
    sustained = false;
    peg_held = false;
    const std::size_t d = density < LANES ? density : LANES;
    for (std::size_t l = 0; l < d; ++l) {
        for (std::size_t i = 0; i < OPS; ++i)
            eg[l].release(i);
    }
    for (std::size_t l = 0; l < d; ++l)
        peg[l].release();
    mod_env.release_note();
}

// Only the operator envelopes change course here; the pitch and modulation envelopes carry on as
// they were.
void Stack::start_declick() noexcept {
    state = DECLICK;
    gate = false;
    at_rest = false;
    sustained = false;
    const std::size_t d = density < LANES ? density : LANES;
    for (std::size_t l = 0; l < d; ++l) {
        for (std::size_t i = 0; i < OPS; ++i)
            eg[l].start_declick(i);
    }
}

// State and gate stay as they are; only sustained has to be cleared so that the restarted attacks
// get ticked.
void Stack::restart_attacks() noexcept {
    sustained = false;
    const std::size_t d = density < LANES ? density : LANES;
    for (std::size_t l = 0; l < d; ++l) {
        for (std::size_t i = 0; i < OPS; ++i)
            eg[l].restart_attack(i);
    }
}

}  // namespace zorta_engine
