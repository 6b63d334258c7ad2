#include "zorta-engine/envelope.hpp"

#include "orvane-dsp/exp2.hpp"
#include "orvane-dsp/fp_guard.hpp"

#include <immintrin.h>

#include <bit>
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

namespace {

// One envelope's fields wherever they are kept: an EgState's own, or one operator's in
// an EgRow. The steps below are written once over either.
struct OneLane {
    EgState& e;
    float& gain() const noexcept { return e.gain; }
    float& amp() const noexcept { return e.amp; }
    float& log_level() const noexcept { return e.log_level; }
    uint8_t& segment() const noexcept { return e.segment; }
    bool& linear() const noexcept { return e.linear; }
    bool& declick() const noexcept { return e.declick; }
    float& log_amp() const noexcept { return e.log_amp; }
    float& level_log(std::size_t k) const noexcept { return e.level_log[k]; }
    float& log_rate(std::size_t k) const noexcept { return e.log_rate[k]; }
    float& level_gain(std::size_t k) const noexcept { return e.level_gain[k]; }
    float& lin_rate(std::size_t k) const noexcept { return e.lin_rate[k]; }
};

struct RowLane {
    EgRow& r;
    std::size_t i;
    float& gain() const noexcept { return r.gain[i]; }
    float& amp() const noexcept { return r.amp[i]; }
    float& log_level() const noexcept { return r.log_level[i]; }
    uint8_t& segment() const noexcept { return r.segment[i]; }
    bool& linear() const noexcept { return r.linear[i]; }
    bool& declick() const noexcept { return r.declick[i]; }
    float& log_amp() const noexcept { return r.log_amp[i]; }
    float& level_log(std::size_t k) const noexcept { return r.level_log[k][i]; }
    float& log_rate(std::size_t k) const noexcept { return r.log_rate[k][i]; }
    float& level_gain(std::size_t k) const noexcept { return r.level_gain[k][i]; }
    float& lin_rate(std::size_t k) const noexcept { return r.lin_rate[k][i]; }
};

template <class E>
void eg_cook(E e, const std::array<uint8_t, 4>& rates, const std::array<uint8_t, 4>& levels,
             bool linear_curve, float a, float r) noexcept {
    e.linear() = linear_curve;
    e.amp() = a;
    e.log_amp() = a > 0.0f ? std::log2(a) : LOG_FLOOR;
    const CookTable& t = COOK_TABLE;
    for (std::size_t k = 0; k < 4; ++k) {
        const uint32_t setting = levels[k] > 99 ? 99 : levels[k];
        if (setting == 0) {
            e.level_log(k) = LOG_FLOOR;
            e.level_gain(k) = 0.0f;
        } else {
            e.level_log(k) = t.level_log[setting];
            e.level_gain(k) = (linear_curve ? t.level_sq[setting] : t.level_exp[setting]) * a;
        }
        const uint32_t rate = rates[k] > 99 ? 99 : rates[k];
        e.lin_rate(k) = (k == 0 ? t.attack_rate[rate] : t.lin_rate[rate]) * r;
        e.log_rate(k) = t.log_rate[rate] * r;
    }
}

template <class E>
void eg_restart_attack(E e) noexcept {
    e.declick() = false;
    const float gain = e.gain();
    const float amp = e.amp();
    const float c = (gain > 0.0f && amp > 0.0f) ? std::fmax(std::log2(gain / amp), LOG_FLOOR) : LOG_FLOOR;
    // log_amp rather than log2(amp): for a silent operator (amp 0) log2 would give
    // -inf here, a +inf level and a NaN gain on the next decay tick.
    const float start = ATTACK_FLOOR - e.log_amp();
    e.log_level() = c > start ? c : start;
    e.segment() = EgState::ATTACK;
}

template <class E>
void eg_release(E e) noexcept {
    if (e.segment() == EgState::IDLE)
        return;
    e.declick() = false;
    const float gain = e.gain();
    const float amp = e.amp();
    e.log_level() = (gain > 0.0f && amp > 0.0f) ? std::fmax(std::log2(gain / amp), LOG_FLOOR) : LOG_FLOOR;
    e.segment() = EgState::RELEASE;
}

template <class E>
void eg_start_declick(E e) noexcept {
    if (!(e.gain() > 0.0f)) {
        // Idle holds the release target: a lane stolen before its first tick would
        // otherwise jump to its L4 level on the next tick and blip.
        e.level_gain(3) = 0.0f;
        e.segment() = EgState::IDLE;
        return;
    }
    e.declick() = true;
    e.level_gain(3) = 0.0f;
    e.lin_rate(3) = e.gain() / 0.005f;
    e.segment() = EgState::RELEASE;
}

// Where the gain of a lane on the exponential curve comes from its log level, a tick
// returns true and leaves gain to the caller: exp2(log_level) * amp, which tick_rows
// defers so that many run side by side. The log level is above LOG_FLOOR then; at or
// below it the gain is 0, set here.
template <class E>
inline bool exp_gain(E e) noexcept {
    if (e.log_level() <= LOG_FLOOR) {
        e.gain() = 0.0f;
        return false;
    }
    return true;
}

// The body of EgState::tick but for that exponential.
template <class E>
inline bool eg_step(E e, float t) noexcept {
    using enum EgState::Segment;
    float& gain = e.gain();
    float& log_level = e.log_level();
    uint8_t& segment = e.segment();
    const bool linear = e.linear();
    switch (segment) {
    case IDLE:
        gain = e.level_gain(3);
        break;
    case ATTACK:
        if (linear) {
            if (move_toward(gain, e.level_gain(0), t * e.lin_rate(0))) {
                gain = e.level_gain(0);
                segment = DECAY1;
            }
        } else if (log_level >= e.level_log(0)) {
            // An exponential attack never moves down: it ends at once. The log level
            // snaps too, or the decay would start from the old, higher level.
            log_level = e.level_log(0);
            gain = e.level_gain(0);
            segment = DECAY1;
        } else {
            float m = 3.0f - std::floor(e.log_amp() + log_level);
            m = m < 1.0f ? 1.0f : (m > 11.0f ? 11.0f : m);
            const float rate = m * e.log_rate(0);
            log_level += t * (rate < ATTACK_RATE_CAP ? rate : ATTACK_RATE_CAP);
            if (log_level >= e.level_log(0)) {
                log_level = e.level_log(0);
                gain = e.level_gain(0);
                segment = DECAY1;
            } else {
                return exp_gain(e);
            }
        }
        break;
    case DECAY1:
    case DECAY2:
    case RELEASE: {
        const std::size_t k = segment == RELEASE ? 3 : segment - 1u;
        if (linear || (segment == RELEASE && e.declick())) {
            if (!move_toward(gain, e.level_gain(k), t * e.lin_rate(k)))
                break;
        } else if (!move_toward(log_level, e.level_log(k), t * e.log_rate(k))) {
            return exp_gain(e);
        }
        gain = e.level_gain(k);
        segment = segment == RELEASE ? static_cast<uint8_t>(IDLE) : static_cast<uint8_t>(segment + 1);
        break;
    }
    default:  // sustain: held until note off
        break;
    }
    return false;
}

inline __m128 blend(__m128 mask, __m128 a, __m128 b) noexcept {
    return _mm_or_ps(_mm_and_ps(mask, b), _mm_andnot_ps(mask, a));
}

}  // namespace

void EgState::cook(const std::array<uint8_t, 4>& rates, const std::array<uint8_t, 4>& levels,
                   bool linear_curve, float a, float r) noexcept {
    eg_cook(OneLane{*this}, rates, levels, linear_curve, a, r);
}

void EgState::restart_attack() noexcept {
    eg_restart_attack(OneLane{*this});
}

void EgState::release() noexcept {
    eg_release(OneLane{*this});
}

void EgState::start_declick() noexcept {
    eg_start_declick(OneLane{*this});
}

float EgState::tick(float t) noexcept {
    if (eg_step(OneLane{*this}, t))
        gain = std::exp2(log_level) * amp;
    return gain;
}

EgState EgRow::get(std::size_t op) const noexcept {
    EgState e;
    e.gain = gain[op];
    e.amp = amp[op];
    e.log_level = log_level[op];
    e.segment = segment[op];
    e.linear = linear[op];
    e.declick = declick[op];
    e.log_amp = log_amp[op];
    for (std::size_t k = 0; k < 4; ++k) {
        e.level_log[k] = level_log[k][op];
        e.log_rate[k] = log_rate[k][op];
        e.level_gain[k] = level_gain[k][op];
        e.lin_rate[k] = lin_rate[k][op];
    }
    return e;
}

void EgRow::put(std::size_t op, const EgState& e) noexcept {
    gain[op] = e.gain;
    amp[op] = e.amp;
    log_level[op] = e.log_level;
    segment[op] = e.segment;
    linear[op] = e.linear;
    declick[op] = e.declick;
    log_amp[op] = e.log_amp;
    for (std::size_t k = 0; k < 4; ++k) {
        level_log[k][op] = e.level_log[k];
        log_rate[k][op] = e.log_rate[k];
        level_gain[k][op] = e.level_gain[k];
        lin_rate[k][op] = e.lin_rate[k];
    }
}

void EgRow::cook(std::size_t op, const std::array<uint8_t, 4>& rates, const std::array<uint8_t, 4>& levels,
                 bool linear_curve, float a, float r) noexcept {
    eg_cook(RowLane{*this, op}, rates, levels, linear_curve, a, r);
}

void EgRow::take_cooked(const EgRow& c, std::size_t op) noexcept {
    for (std::size_t k = 0; k < 4; ++k) {
        level_gain[k][op] = c.level_gain[k][op];
        lin_rate[k][op] = c.lin_rate[k][op];
        level_log[k][op] = c.level_log[k][op];
        log_rate[k][op] = c.log_rate[k][op];
    }
    amp[op] = c.amp[op];
    log_amp[op] = c.log_amp[op];
    linear[op] = c.linear[op];
}

void EgRow::restart_attack(std::size_t op) noexcept {
    eg_restart_attack(RowLane{*this, op});
}

void EgRow::release(std::size_t op) noexcept {
    eg_release(RowLane{*this, op});
}

void EgRow::start_declick(std::size_t op) noexcept {
    eg_start_declick(RowLane{*this, op});
}

namespace {

// The operators of a row falling on the exponential curve (a decay or a release, neither
// linear nor a declick) that are still above their target after the step, side by side:
// their log levels move, and the bits of those that fell (low byte) and of those whose
// gain then waits for the exponential (next byte; at or below the floor it is 0) come back.
// level[0..OPS) takes the waiting log levels and +0 elsewhere (and level[OPS..8) is
// written over). Four operators at a time, or eight where the processor has AVX2; the
// same operations either way.
inline unsigned row_falls_sse2(EgRow& r, float t, float* level) noexcept {
    const __m128 t4 = _mm_set1_ps(t);
    const __m128 floor4 = _mm_set1_ps(LOG_FLOOR);
    const __m128i seg = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.segment));
    const __m128i plain =
        _mm_cmpeq_epi8(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.linear)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.declick))),
                       _mm_setzero_si128());
    const __m128i d2 = _mm_cmpeq_epi8(seg, _mm_set1_epi8(EgState::DECAY2));
    const __m128i rel = _mm_cmpeq_epi8(seg, _mm_set1_epi8(EgState::RELEASE));
    const __m128i falling = _mm_and_si128(
        plain, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(seg, _mm_set1_epi8(EgState::DECAY1)), d2), rel));
    // Byte masks to the 32-bit lanes of operators 0-3 and 4-7.
    const __m128i falling16 = _mm_unpacklo_epi8(falling, falling);
    const __m128i d2_16 = _mm_unpacklo_epi8(d2, d2);
    const __m128i rel16 = _mm_unpacklo_epi8(rel, rel);
    unsigned fell = 0, waits = 0;
    for (std::size_t h = 0; h < 2; ++h) {
        const std::size_t o = 4 * h;
        auto widen = [h](__m128i m) {
            return _mm_castsi128_ps(h == 0 ? _mm_unpacklo_epi16(m, m) : _mm_unpackhi_epi16(m, m));
        };
        const __m128 on = widen(falling16);
        const __m128 second = widen(d2_16);
        const __m128 last = widen(rel16);
        // The segment's field: k = 1 in DECAY1, 2 in DECAY2, 3 in the release.
        auto pick = [&](const float(*f)[EgRow::WIDTH]) {
            return blend(last, blend(second, _mm_load_ps(f[1] + o), _mm_load_ps(f[2] + o)),
                         _mm_load_ps(f[3] + o));
        };
        const __m128 target = pick(r.level_log);
        const __m128 cur = _mm_load_ps(r.log_level + o);
        const __m128 next = _mm_sub_ps(cur, _mm_mul_ps(t4, pick(r.log_rate)));
        const __m128 fall = _mm_and_ps(on, _mm_and_ps(_mm_cmpgt_ps(cur, target), _mm_cmpgt_ps(next, target)));
        _mm_store_ps(r.log_level + o, blend(fall, cur, next));
        const __m128 wait = _mm_and_ps(fall, _mm_cmpgt_ps(next, floor4));
        _mm_storeu_ps(level + o, _mm_and_ps(wait, next));
        fell |= static_cast<unsigned>(_mm_movemask_ps(fall)) << o;
        waits |= static_cast<unsigned>(_mm_movemask_ps(wait)) << o;
    }
    return fell | waits << 8;
}

__attribute__((target("avx2"))) unsigned row_falls_avx2(EgRow& r, float t, float* level) noexcept {
    const __m256i seg = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.segment)));
    const __m256i quiet =
        _mm256_cvtepu8_epi32(_mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.linear)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r.declick))));
    const __m256i d2 = _mm256_cmpeq_epi32(seg, _mm256_set1_epi32(EgState::DECAY2));
    const __m256i rel = _mm256_cmpeq_epi32(seg, _mm256_set1_epi32(EgState::RELEASE));
    const __m256i on = _mm256_and_si256(
        _mm256_cmpeq_epi32(quiet, _mm256_setzero_si256()),
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(seg, _mm256_set1_epi32(EgState::DECAY1)), d2),
                        rel));
    // The segment's field: k = 1 in DECAY1, 2 in DECAY2, 3 in the release.
    const __m256 second = _mm256_castsi256_ps(d2);
    const __m256 last = _mm256_castsi256_ps(rel);
    const __m256 target = _mm256_blendv_ps(
        _mm256_blendv_ps(_mm256_load_ps(r.level_log[1]), _mm256_load_ps(r.level_log[2]), second),
        _mm256_load_ps(r.level_log[3]), last);
    const __m256 rate = _mm256_blendv_ps(
        _mm256_blendv_ps(_mm256_load_ps(r.log_rate[1]), _mm256_load_ps(r.log_rate[2]), second),
        _mm256_load_ps(r.log_rate[3]), last);
    const __m256 cur = _mm256_load_ps(r.log_level);
    const __m256 next = _mm256_sub_ps(cur, _mm256_mul_ps(_mm256_set1_ps(t), rate));
    const __m256 fall =
        _mm256_and_ps(_mm256_castsi256_ps(on), _mm256_and_ps(_mm256_cmp_ps(cur, target, _CMP_GT_OQ),
                                                             _mm256_cmp_ps(next, target, _CMP_GT_OQ)));
    _mm256_store_ps(r.log_level, _mm256_blendv_ps(cur, next, fall));
    const __m256 wait = _mm256_and_ps(fall, _mm256_cmp_ps(next, _mm256_set1_ps(LOG_FLOOR), _CMP_GT_OQ));
    _mm256_storeu_ps(level, _mm256_and_ps(wait, next));
    return static_cast<unsigned>(_mm256_movemask_ps(fall)) | static_cast<unsigned>(_mm256_movemask_ps(wait))
                                                                 << 8;
}

}  // namespace

namespace {
bool find_wide_ticks() noexcept {
    __builtin_cpu_init();  // may run before the runtime's own CPU probe
    return __builtin_cpu_supports("avx2");
}
}  // namespace

// Chosen when the library is loaded, so the first tick on the audio thread never waits on
// a guarded initialisation (before then it reads false: four at a time).
const bool eg_detail::WIDE_TICKS = find_wide_ticks();

namespace {

// EgRow::tick_rows with one form of row_falls, inlined into each form's own loop: the
// AVX2 form is then one call for all the rows rather than one a row.
template <bool WIDE>
[[gnu::always_inline]] inline bool tick_rows_as(EgRow* rows, std::size_t n, float t, float (*gains)[LANES],
                                                EgGainRun& later) noexcept {
    static_assert(OPS <= EgRow::WIDTH && EgRow::WIDTH == 8);
    constexpr unsigned TICKED = (1u << OPS) - 1u;
    bool sustained = true;
    for (std::size_t l = 0; l < n; ++l) {
        EgRow& r = rows[l];
        if (later.count == EgGainRun::ROWS) [[unlikely]]
            later.flush();
        float* level = later.level + OPS * later.count;
        // Most ticks find an operator falling on the exponential curve and still above
        // its target after the step: those are worked out side by side, the others one by
        // one below.
        const unsigned falls = WIDE ? row_falls_avx2(r, t, level) : row_falls_sse2(r, t, level);
        unsigned fell = falls & 0xFFu;
        unsigned waits = falls >> 8;
        fell &= TICKED;
        waits &= TICKED;
        if (fell != 0)
            sustained = false;
        for (unsigned b = fell & ~waits; b != 0; b &= b - 1) {
            const std::size_t i = static_cast<std::size_t>(std::countr_zero(b));
            r.gain[i] = 0.0f;
            gains[i][l] = 0.0f;
        }
        for (unsigned b = TICKED & ~fell; b != 0; b &= b - 1) {
            const std::size_t i = static_cast<std::size_t>(std::countr_zero(b));
            if (eg_step(RowLane{r, i}, t)) {
                sustained = false;  // a lane whose gain comes from its level is not sustained
                level[i] = r.log_level[i];
                waits |= 1u << i;
            } else {
                gains[i][l] = r.gain[i];
                sustained = sustained && r.segment[i] == EgState::SUSTAIN;
            }
        }
        if (waits != 0) {
            const std::size_t c = later.count;
            later.row[c] = &r;
            later.out[c] = &gains[0][l];
            later.waits[c] = static_cast<uint8_t>(waits);
            later.count = c + 1;
        }
    }
    return sustained;
}

__attribute__((target("avx2"))) bool tick_rows_avx2(EgRow* rows, std::size_t n, float t,
                                                    float (*gains)[LANES], EgGainRun& later) noexcept {
    return tick_rows_as<true>(rows, n, t, gains, later);
}

// Kept out of line, so that choosing a form costs the caller no more than a jump.
[[gnu::noinline]] bool tick_rows_sse2(EgRow* rows, std::size_t n, float t, float (*gains)[LANES],
                                      EgGainRun& later) noexcept {
    return tick_rows_as<false>(rows, n, t, gains, later);
}

}  // namespace

bool EgRow::tick_rows(EgRow* rows, std::size_t n, float t, float (*gains)[LANES], EgGainRun& later,
                      bool wide) noexcept {
    return wide ? tick_rows_avx2(rows, n, t, gains, later) : tick_rows_sse2(rows, n, t, gains, later);
}

void EgGainRun::run() noexcept {
    // In place: level becomes exp2(level), 1 where nothing waits.
    orvane_dsp::exp2_floats(level, level, count * OPS);
    constexpr unsigned TICKED = (1u << OPS) - 1u;
    for (std::size_t c = 0; c < count; ++c) {
        EgRow& r = *row[c];
        float* o = out[c];
        const float* e = level + OPS * c;
        if (waits[c] == TICKED) {
            // Every operator of the row waits (the common case of a lane falling on all six):
            // the products side by side, and only the column of gains one by one.
            const __m128 lo = _mm_mul_ps(_mm_loadu_ps(e), _mm_load_ps(r.amp));
            const __m128 hi = _mm_mul_ps(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(e + 4))),
                                         _mm_load_ps(r.amp + 4));
            _mm_store_ps(r.gain, lo);
            _mm_storel_pi(reinterpret_cast<__m64*>(r.gain + 4), hi);
            alignas(16) float g[EgRow::WIDTH];
            _mm_store_ps(g, lo);
            _mm_store_ps(g + 4, hi);
            for (std::size_t i = 0; i < OPS; ++i)
                o[i * LANES] = g[i];
            continue;
        }
        for (unsigned b = waits[c]; b != 0; b &= b - 1) {
            const std::size_t i = static_cast<std::size_t>(std::countr_zero(b));
            const float gain = e[i] * r.amp[i];
            r.gain[i] = gain;
            o[i * LANES] = gain;
        }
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
