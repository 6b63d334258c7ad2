#include "zorta-engine/envelope.hpp"

#include "orvane-dsp/exp2.hpp"
#include "orvane-dsp/fp_guard.hpp"

#include <cmath>
#include <limits>

namespace zorta_engine {
namespace {

constexpr float LOG_FLOOR = -15.0f;            // log2 units: silence
constexpr float ATTACK_FLOOR = -7.297f;        // absolute log2 gain an attack starts from at least
constexpr float ATTACK_RATE_CAP = 5032.4136f;  // log2 units per second
constexpr float INF = std::numeric_limits<float>::infinity();

// Moves cur toward target by step; true when the target is reached (or was already).
inline bool move_toward(float& cur, float target, float step) noexcept {
    if (cur < target) {
        cur += step;
        if (cur >= target) {
            cur = target;
            return true;
        }
        return false;
    }
    if (cur > target) {
        cur -= step;
        if (cur <= target) {
            cur = target;
            return true;
        }
        return false;
    }
    return true;
}

inline float seconds(float ms) noexcept {
    return ms > 0.0f ? ms * 0.001f : 0.0f;
}  // NaN -> 0

// What EgState::cook works out of each setting 0..99 before the operator's amplitude
// and rate scaling come in: the same operations, once at load instead of at every note.
struct CookTable {
    float level_log[100];    // log2 units, LOG_FLOOR at most
    float level_exp[100];    // exp2 of level_log
    float level_sq[100];     // (setting / 99)^2, the linear curve's
    float attack_rate[100];  // linear rate of the first segment
    float lin_rate[100];     // linear rate of the others
    float log_rate[100];
};

CookTable make_cook_table() noexcept {
    // Made while the library loads, on whatever thread and floating-point state the host has
    // then: the table must hold the bits the process state gives, as at a note.
    const orvane_dsp::FpGuard process_state;
    CookTable t{};
    for (uint32_t setting = 0; setting < 100; ++setting) {
        const float y = static_cast<float>(effective_level(setting));
        const float lg = (y - 127.0f) / 8.0f;
        t.level_log[setting] = lg < LOG_FLOOR ? LOG_FLOOR : lg;
        t.level_exp[setting] = std::exp2(t.level_log[setting]);
        const float v = static_cast<float>(setting) / 99.0f;
        t.level_sq[setting] = v * v;
        t.attack_rate[setting] = std::exp2(0.131f * static_cast<float>(setting)) * 0.02f;
        t.lin_rate[setting] = std::exp2(0.125f * static_cast<float>(setting)) * 0.05f;
        const uint32_t q = (41 * setting) >> 6;
        t.log_rate[setting] = std::exp2(static_cast<float>(q) / 4.0f) * 0.2819f *
                              (1.0f + static_cast<float>(q % 4) / 4.0f) / 6.0206f;
    }
    return t;
}

const CookTable COOK_TABLE = make_cook_table();

}  // namespace

int32_t ks_level_offset(uint8_t key, uint8_t break_point, uint8_t left_depth, uint8_t left_curve,
                        uint8_t right_depth, uint8_t right_curve) noexcept {
    const int32_t k = key > 127 ? 127 : key;
    const int32_t b = break_point > 127 ? 127 : break_point;
    const int32_t d = k - b;
    int32_t groups;
    int32_t depth;
    uint8_t curve;
    if (d < -4) {
        groups = (-3 - d) / 3;
        depth = left_depth > 99 ? 99 : left_depth;
        curve = left_curve;
    } else {
        groups = (d + 5) / 3;
        depth = right_depth > 99 ? 99 : right_depth;
        curve = right_curve;
    }
    int32_t offset;
    if (curve == 0 || curve == 1) {
        offset = (groups * depth * 329) >> 12;
    } else {
        offset = (depth * KS_EXP_CURVE[groups > 32 ? 32 : groups] * 329) >> 15;
    }
    return (curve == 0 || curve == 2) ? -offset : offset;
}

// ---- operator envelope ----------------------------------------------------

void EgState::cook(const std::array<uint8_t, 4>& rates, const std::array<uint8_t, 4>& levels,
                   bool linear_curve, float a, float r) noexcept {
    linear = linear_curve;
    amp = a;
    log_amp = a > 0.0f ? std::log2(a) : LOG_FLOOR;
    const CookTable& t = COOK_TABLE;
    for (int k = 0; k < 4; ++k) {
        const uint32_t setting = levels[k] > 99 ? 99 : levels[k];
        if (setting == 0) {
            level_log[k] = LOG_FLOOR;
            level_gain[k] = 0.0f;
        } else {
            level_log[k] = t.level_log[setting];
            level_gain[k] = (linear ? t.level_sq[setting] : t.level_exp[setting]) * a;
        }
        const uint32_t rate = rates[k] > 99 ? 99 : rates[k];
        lin_rate[k] = (k == 0 ? t.attack_rate[rate] : t.lin_rate[rate]) * r;
        log_rate[k] = t.log_rate[rate] * r;
    }
}

void EgState::restart_attack() noexcept {
    declick = false;
    const float c = (gain > 0.0f && amp > 0.0f) ? std::fmax(std::log2(gain / amp), LOG_FLOOR) : LOG_FLOOR;
    // log_amp rather than log2(amp): for a silent operator (amp 0) log2 would give
    // -inf here, a +inf level and a NaN gain on the next decay tick.
    const float start = ATTACK_FLOOR - log_amp;
    log_level = c > start ? c : start;
    segment = ATTACK;
}

void EgState::release() noexcept {
    if (segment == IDLE)
        return;
    declick = false;
    log_level = (gain > 0.0f && amp > 0.0f) ? std::fmax(std::log2(gain / amp), LOG_FLOOR) : LOG_FLOOR;
    segment = RELEASE;
}

void EgState::start_declick() noexcept {
    if (!(gain > 0.0f)) {
        // Idle holds the release target: a lane stolen before its first tick would
        // otherwise jump to its L4 level on the next tick and blip.
        level_gain[3] = 0.0f;
        segment = IDLE;
        return;
    }
    declick = true;
    level_gain[3] = 0.0f;
    lin_rate[3] = gain / 0.005f;
    segment = RELEASE;
}

namespace {

// Where the gain of a lane on the exponential curve comes from its log level, a tick
// returns true and leaves gain to the caller: exp2(log_level) * amp, which tick_rows
// defers so that many run side by side. The log level is above LOG_FLOOR then; at or
// below it the gain is 0, set here.
inline bool exp_gain(EgState& e) noexcept {
    if (e.log_level <= LOG_FLOOR) {
        e.gain = 0.0f;
        return false;
    }
    return true;
}

// The body of EgState::tick but for that exponential.
inline bool eg_step(EgState& e, float t) noexcept {
    using enum EgState::Segment;
    float& gain = e.gain;
    float& log_level = e.log_level;
    uint8_t& segment = e.segment;
    const auto& level_gain = e.level_gain;
    const auto& level_log = e.level_log;
    const auto& lin_rate = e.lin_rate;
    const auto& log_rate = e.log_rate;
    const bool linear = e.linear;
    const float log_amp = e.log_amp;
    switch (segment) {
    case IDLE:
        gain = level_gain[3];
        break;
    case ATTACK:
        if (linear) {
            if (move_toward(gain, level_gain[0], t * lin_rate[0])) {
                gain = level_gain[0];
                segment = DECAY1;
            }
        } else if (log_level >= level_log[0]) {
            // An exponential attack never moves down: it ends at once. The log level
            // snaps too, or the decay would start from the old, higher level.
            log_level = level_log[0];
            gain = level_gain[0];
            segment = DECAY1;
        } else {
            float m = 3.0f - std::floor(log_amp + log_level);
            m = m < 1.0f ? 1.0f : (m > 11.0f ? 11.0f : m);
            const float rate = m * log_rate[0];
            log_level += t * (rate < ATTACK_RATE_CAP ? rate : ATTACK_RATE_CAP);
            if (log_level >= level_log[0]) {
                log_level = level_log[0];
                gain = level_gain[0];
                segment = DECAY1;
            } else {
                return exp_gain(e);
            }
        }
        break;
    case DECAY1:
    case DECAY2:
    case RELEASE: {
        const int k = segment == RELEASE ? 3 : segment - 1;
        if (linear || (segment == RELEASE && e.declick)) {
            if (!move_toward(gain, level_gain[k], t * lin_rate[k]))
                break;
        } else if (!move_toward(log_level, level_log[k], t * log_rate[k])) {
            return exp_gain(e);
        }
        gain = level_gain[k];
        segment = segment == RELEASE ? static_cast<uint8_t>(IDLE) : static_cast<uint8_t>(segment + 1);
        break;
    }
    default:  // sustain: held until note off
        break;
    }
    return false;
}

// Most ticks find the lane falling on the exponential curve (a decay or a release) and
// still above its target after the step: that tick, without the switch, and true when it
// was one. Otherwise nothing is written, and eg_step takes the lane as it was.
inline bool eg_fall(EgState& e, float t) noexcept {
    const uint8_t segment = e.segment;
    // DECAY1, DECAY2 or RELEASE, and neither the linear curve nor a declick.
    if (!((1u << segment) & ((1u << EgState::DECAY1) | (1u << EgState::DECAY2) | (1u << EgState::RELEASE))) ||
        e.linear || e.declick)
        return false;
    const std::size_t k = segment == EgState::RELEASE ? 3 : segment - 1u;
    const float target = e.level_log[k];
    const float cur = e.log_level;
    if (!(cur > target))
        return false;
    const float next = cur - t * e.log_rate[k];
    if (!(next > target))
        return false;
    e.log_level = next;
    return true;
}

}  // namespace

float EgState::tick(float t) noexcept {
    if (eg_step(*this, t))
        gain = std::exp2(log_level) * amp;
    return gain;
}

bool EgState::tick_rows(EgState* const* rows, std::size_t row_count, std::size_t n, float t,
                        float* const* gains) noexcept {
    bool sustained = true;
    for (std::size_t r = 0; r < row_count; ++r) {
        EgState* lanes = rows[r];
        float* g = gains[r];
        for (std::size_t l = 0; l < n; ++l) {
            g[l] = lanes[l].tick(t);
            sustained = sustained && lanes[l].segment == SUSTAIN;
        }
    }
    return sustained;
}

bool EgState::tick_rows(EgState* const* rows, std::size_t row_count, std::size_t n, float t,
                        float* const* gains, EgGainRun& later) noexcept {
    // The count in a local: the envelopes' byte stores would otherwise make the compiler
    // reload it from later at every lane.
    std::size_t count = later.count;
    bool sustained = true;
    for (std::size_t r = 0; r < row_count; ++r) {
        EgState* lanes = rows[r];
        float* g = gains[r];
        for (std::size_t l = 0; l < n; ++l) {
            EgState& e = lanes[l];
            if (eg_fall(e, t)) {
                sustained = false;
                if (!exp_gain(e)) {
                    g[l] = 0.0f;
                    continue;
                }
            } else if (!eg_step(e, t)) {
                g[l] = e.gain;
                sustained = sustained && e.segment == SUSTAIN;
                continue;
            } else {
                sustained = false;  // a lane whose gain comes from its level is not sustained
            }
            if (count == EgGainRun::CAPACITY) [[unlikely]] {
                later.count = count;
                later.flush();
                count = later.count;
            }
            later.level[count] = e.log_level;
            later.lane[count] = &e;
            later.out[count] = &g[l];
            ++count;
        }
    }
    later.count = count;
    return sustained;
}

void EgGainRun::run() noexcept {
    orvane_dsp::exp2_floats(level, level, count);  // in place: level becomes exp2(level)
    for (std::size_t j = 0; j < count; ++j) {
        const float gain = level[j] * lane[j]->amp;
        lane[j]->gain = gain;
        *out[j] = gain;
    }
    count = 0;
}

// ---- pitch envelope -------------------------------------------------------

void PitchEgState::setup(const std::array<uint8_t, 4>& rate_settings,
                         const std::array<int8_t, 4>& level_settings, float depth) noexcept {
    for (int k = 0; k < 4; ++k) {
        const int32_t l = level_settings[k] < -99 ? -99 : (level_settings[k] > 99 ? 99 : level_settings[k]);
        levels[k] = static_cast<float>(l) / 99.0f * depth;
        rates[k] =
            static_cast<float>(PEG_RATES[rate_settings[k] > 99 ? 99 : rate_settings[k]]) * PEG_RATE_SCALE;
    }
    segment = 1;
}

void PitchEgState::release() noexcept {
    if (segment != IDLE)
        segment = RELEASE;
}

float PitchEgState::tick(float t) noexcept {
    if (segment >= 1 && segment <= 3) {
        const int k = segment - 1;
        if (move_toward(value, levels[k], t * rates[k]))
            segment = static_cast<uint8_t>(segment + 1);
    } else if (segment == RELEASE) {
        if (move_toward(value, levels[3], t * rates[3]))
            segment = IDLE;
    } else if (segment == IDLE) {
        value = levels[3];
    }
    return value;
}

// ---- modulation envelope --------------------------------------------------

void ModEnvState::setup(float delay_ms, float attack_ms, float hold_ms, float decay_ms, float sustain_level,
                        float release_ms, bool exponential_shape) noexcept {
    delay = seconds(delay_ms);
    hold = seconds(hold_ms);
    const float a = seconds(attack_ms);
    const float d = seconds(decay_ms);
    const float r = seconds(release_ms);
    sustain = sustain_level > 0.0f ? (sustain_level < 1.0f ? sustain_level : 1.0f) : 0.0f;
    exponential = exponential_shape;
    if (exponential) {
        attack = std::fmax(a / 4.6f, 0.000001f);
        decay = std::fmax(d / 4.6f, 0.000001f);
        release = std::fmax(r / 4.6f, 0.000001f);
    } else {
        auto per_second = [](float s) { return s <= 0.000001f ? INF : 1.0f / s; };
        // The decay covers 1 - sustain and the release covers sustain in their set times.
        // A span of 0 would multiply an instant rate by 0 (NaN) or give a release that
        // never moves (a note released before reaching a zero sustain would hang), so a
        // zero span falls back to the full-scale rate.
        const float decay_span = 1.0f - sustain;
        attack = per_second(a);
        decay = decay_span > 0.0f ? per_second(d) * decay_span : per_second(d);
        release = sustain > 0.0f ? per_second(r) * sustain : per_second(r);
    }
    value = 0.0f;
    if (delay > 0.0f) {
        segment = DELAY;
        timer = delay;
    } else {
        segment = ATTACK;
    }
}

void ModEnvState::release_note() noexcept {
    if (segment != IDLE)
        segment = RELEASE;
}

float ModEnvState::tick(float t) noexcept {
    switch (segment) {
    case IDLE:
        value = 0.0f;
        break;
    case DELAY:
        timer -= t;
        if (timer <= 0.0f)
            segment = ATTACK;
        break;
    case ATTACK: {
        bool done;
        if (exponential) {
            const float e = std::exp(-t / attack);
            value = (1.0f - value) * (1.0f - e) + value;
            done = std::fabs(value - 1.0f) < 0.0001f;
        } else if (attack == INF) {
            value = 1.0f;
            done = true;
        } else {
            done = move_toward(value, 1.0f, t * attack);
        }
        if (done) {
            if (hold > 0.0f) {
                segment = HOLD;
                timer = hold;
            } else {
                segment = DECAY;
            }
        }
        break;
    }
    case HOLD:
        timer -= t;
        if (timer <= 0.0f)
            segment = DECAY;
        break;
    case DECAY: {
        bool done;
        if (exponential) {
            const float e = std::exp(-t / decay);
            value = (sustain - value) * (1.0f - e) + value;
            done = std::fabs(value - sustain) < 0.0001f;
        } else if (decay == INF) {
            value = sustain;
            done = true;
        } else {
            done = move_toward(value, sustain, t * decay);
        }
        if (done)
            segment = SUSTAIN;
        break;
    }
    case RELEASE:
        if (exponential) {
            const float e = std::exp(-t / release);
            value = (0.0f - value) * (1.0f - e) + value;
            if (std::fabs(value) < 0.0001f)
                segment = IDLE;
        } else if (release == INF || value == 0.0f || move_toward(value, 0.0f, t * release)) {
            value = 0.0f;
            segment = IDLE;
        }
        break;
    default:  // sustain
        break;
    }
    return value;
}

}  // namespace zorta_engine
