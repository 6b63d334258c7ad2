// Operator cooking: the numbers the tick reads (increments, alias fades, pan
// gains) and the envelope targets, from the patch, the note and the pitch offsets.
#include "zorta-engine/cook.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "orvane-dsp/exp2.hpp"
#include "orvane-dsp/simd.hpp"
#include "zorta-engine/num.hpp"
#include "zorta-engine/stack.hpp"

namespace zorta_engine {

namespace {
using V = orvane_dsp::simd::F32x4;
using D = orvane_dsp::simd::F64x2;

// num::trunc_u32 of two doubles, in the two low words: 0 below 1 (and for
// not-a-number), all ones from 2^32, the whole part between.
inline V::i trunc_u32_2(D::d p) noexcept {
    const D::d two31 = D::set1(2147483648.0);
    const D::d high = D::ge(p, two31);
    V::i w = D::cvtt(D::sub(p, D::band(high, two31)));
    w = V::xori(w, V::andi(D::narrow_mask(high), V::set1i(INT32_MIN)));
    const D::d zero = D::bor(D::unord(p, p), D::lt(p, D::set1(1.0)));
    w = V::andnoti(D::narrow_mask(zero), w);
    return V::ori(w, D::narrow_mask(D::ge(p, D::set1(4294967296.0))));
}

// The low words of four 64-bit lane masks.
__attribute__((target("avx2"))) inline __m128i narrow_mask4(__m256d mask) noexcept {
    return _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(_mm256_castpd_si256(mask), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// num::trunc_u32(base x power) of four lanes, base unsigned, as two trunc_u32_2 give it but
// in four doubles at once: the same conversions, product and comparisons.
__attribute__((target("avx2"))) V::i scaled_incs_avx2(V::i base, V::f power) noexcept {
    const __m256d two31 = _mm256_set1_pd(2147483648.0);
    const __m256d b =
        _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(base, _mm_set1_epi32(INT32_MIN))), two31);
    const __m256d p = _mm256_mul_pd(b, _mm256_cvtps_pd(power));
    const __m256d high = _mm256_cmp_pd(p, two31, _CMP_GE_OS);
    __m128i w = _mm256_cvttpd_epi32(_mm256_sub_pd(p, _mm256_and_pd(high, two31)));
    w = _mm_xor_si128(w, _mm_and_si128(narrow_mask4(high), _mm_set1_epi32(INT32_MIN)));
    const __m256d zero =
        _mm256_or_pd(_mm256_cmp_pd(p, p, _CMP_UNORD_Q), _mm256_cmp_pd(p, _mm256_set1_pd(1.0), _CMP_LT_OS));
    w = _mm_andnot_si128(narrow_mask4(zero), w);
    return _mm_or_si128(w, narrow_mask4(_mm256_cmp_pd(p, _mm256_set1_pd(4294967296.0), _CMP_GE_OS)));
}

inline V::i scaled_incs(V::i base, V::f power) noexcept {
    const D::d two31 = D::set1(2147483648.0);
    const V::i bs = V::xori(base, V::set1i(INT32_MIN));
    const D::d b_lo = D::add(D::from_i32(bs), two31);
    const D::d b_hi = D::add(D::from_i32(V::high_halfi(bs)), two31);
    const V::i lo = trunc_u32_2(D::mul(b_lo, D::from_f32(power)));
    const V::i hi = trunc_u32_2(D::mul(b_hi, D::from_f32(V::high_half(power))));
    return V::join_lowi(lo, hi);
}
}  // namespace

void trunc_u32_lanes(const double (&x)[LANES], uint32_t (&out)[LANES]) noexcept {
    for (std::size_t l = 0; l < LANES; l += 4) {
        const V::i lo = trunc_u32_2(_mm_loadu_pd(x + l));
        const V::i hi = trunc_u32_2(_mm_loadu_pd(x + l + 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + l), V::join_lowi(lo, hi));
    }
}

void start_phase_words(double ratio, const float (&t)[LANES], std::size_t heard,
                       uint32_t (&out)[LANES]) noexcept {
    // Whole groups of four lanes, up to the group of the last heard one.
    const std::size_t lanes = heard <= 4 ? 4 : LANES;
    double v[LANES];
    bool inside = true;
    for (std::size_t l = 0; l < lanes; ++l) {
        v[l] = ratio * static_cast<double>(t[l]);
        inside = inside && std::fabs(v[l]) < 2147483648.0;
    }
    for (std::size_t l = lanes; l < LANES; ++l)
        out[l] = 0;
    if (!inside) {
        for (std::size_t l = 0; l < lanes; ++l)
            out[l] = num::to_phase_inc((v[l] - std::trunc(v[l])) * num::PHASE_CYCLE);
        return;
    }
    // Below 2^31 in magnitude the truncating conversion is trunc (+0 where trunc
    // gives -0, which leaves a fraction of the same value: its sign only shows on a
    // zero, which converts to 0 either way).
    for (std::size_t l = 0; l < lanes; l += 4) {
        V::i w[2];
        for (std::size_t k = 0; k < 2; ++k) {
            const D::d x = _mm_loadu_pd(v + l + 2 * k);
            const D::d whole = D::from_i32(D::cvtt(x));
            w[k] = trunc_u32_2(D::mul(D::sub(x, whole), D::set1(num::PHASE_CYCLE)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + l), V::join_lowi(w[0], w[1]));
    }
}

float op_amplitude(uint8_t level, int32_t q, int32_t v, bool linear) noexcept {
    if (level == 0)
        return 0.0f;
    const uint32_t l = level > 99 ? 99 : level;
    if (linear) {
        const float t = static_cast<float>(l) / 99.0f;
        const float a = std::exp2(static_cast<float>(q) / 8.0f) * (t * t);
        return (a < 1.0f ? a : 1.0f) * std::exp2(static_cast<float>(v) / 256.0f);
    }
    const int32_t y = static_cast<int32_t>(effective_level(l));
    const int32_t yq = y + q < 127 ? y + q : 127;
    const int32_t z = 32 * yq + v;
    return std::exp2(static_cast<float>((z > 0 ? z : 0) - 4064) / 256.0f);
}

float rate_scale(uint8_t key, uint8_t ks_rate) noexcept {
    const float k = static_cast<float>(key > 127 ? 127 : key);
    const float r = static_cast<float>(ks_rate > 7 ? 7 : ks_rate);
    return std::exp2(r / 7.0f * ((k - 57.0f) / 12.0f) * 0.5f);
}

void Stack::lane_spreads(float detune_cents, double (&factor)[LANES]) const noexcept {
    for (std::size_t l = 0; l < LANES; ++l) {
        factor[l] = std::exp2(static_cast<double>(lane_pos[l]) * static_cast<double>(detune_cents) / 1200.0);
    }
}

void Stack::cook_op(std::size_t i, const OpParams& op, uint8_t note_key, uint8_t note_velocity, float rate,
                    float tune_ratio, float detune_cents) noexcept {
    double lane_factor[LANES];
    lane_spreads(detune_cents, lane_factor);
    cook_op(i, op, note_key, note_velocity, rate, tune_ratio, lane_factor);
}

void Stack::cook_op(std::size_t i, const OpParams& op, uint8_t note_key, uint8_t note_velocity, float rate,
                    float tune_ratio, const double (&lane_factor)[LANES]) noexcept {
    float f;
    if (op.fixed_mode) {
        f = op.fixed_hz;
    } else {
        const float den = op.ratio_den == 0 ? 1.0f : static_cast<float>(op.ratio_den);
        const float semis = static_cast<float>(note_key) + static_cast<float>(op.detune) / 100.0f - 69.0f;
        f = (static_cast<float>(op.ratio_num) + static_cast<float>(op.fine) * 0.01f) / den * 440.0f *
            std::exp2(semis / 12.0f);
    }
    const double g = static_cast<double>(tune_ratio * f / rate * 4294967296.0f);
    StackOp& o = ops[i];
    double base[LANES];
    for (std::size_t l = 0; l < LANES; ++l)
        base[l] = g * lane_factor[l];
    trunc_u32_lanes(base, o.base_inc);

    const int32_t q =
        ks_level_offset(note_key, op.ks_break, op.ks_l_depth, op.ks_l_curve, op.ks_r_depth, op.ks_r_curve);
    const int32_t v = velocity_term(note_velocity, op.vel_sens);
    const float a = op_amplitude(op.level, q, v, op.eg_linear);
    const float r = rate_scale(note_key, op.ks_rate);
    // Every lane cooks from the same settings: one cooks, the others take its figures.
    // A lane at or above the density is never ticked, so nothing reads its figures;
    // the next note that hears it has them cooked, and restarts its attack from its
    // gain, which nothing moves while the lane goes unheard.
    eg[0].cook(i, op.eg_rates, op.eg_levels, op.eg_linear, a, r);
    const std::size_t heard = lanes_heard();
    for (std::size_t l = 1; l < heard; ++l)
        eg[l].take_cooked(eg[0], i);
}

void Stack::apply_pitch_mult() noexcept {
    // Only the lanes below the density are ever heard (the others have zero pan
    // gains, and a lane's modulation comes only from its own lane), so the lanes
    // above it keep whatever they had.
    const std::size_t d = lanes_heard();
    const float bg = bend + glide;
    const AlgoShape& sh = shape();
    alignas(16) float xs[LANES] = {};
    for (std::size_t l = 0; l < d; ++l)
        xs[l] = peg[l].value + bg + lane_pitch_mod[l];

    // Called every run for every stack, nearly always with the inputs of the last
    // call: then the increments and fades it left are still the answer. Failing that,
    // often only some operators' pitch offsets moved (a modulation route per
    // operator): the other operators' increments and fades depend on nothing that
    // moved. The comparison covers whole groups of four lanes (lanes at or above the
    // density can only make it miss).
    PitchMemo& pm = pitch_memo;
    const std::size_t groups = (d + 3) / 4;
    unsigned rows = (1u << OPS) - 1;  // the operators worked out again
    if (pm.density == d && pm.carriers == sh.carriers) {
        auto differ = [groups](const void* a, const void* b) {
            V::i diff = V::zeroi();
            for (std::size_t o = 0; o < 4 * groups; o += 4) {
                const V::i x = V::loadi(static_cast<const float*>(a) + o);
                const V::i y = V::loadi(static_cast<const float*>(b) + o);
                diff = V::ori(diff, V::xori(x, y));
            }
            return diff;
        };
        if (!V::nonzero(V::ori(differ(xs, pm.pitch), differ(lane_pitch_offset, pm.offset)))) {
            rows = 0;
            for (std::size_t i = 0; i < OPS; ++i) {
                if (V::nonzero(V::ori(differ(op_pitch.op[i], pm.op[i]), differ(ops[i].base_inc, pm.base[i]))))
                    rows |= 1u << i;
            }
            if (rows == 0)
                return;
        }
    }
    ++pitch_writes;
    // Whole rows, of a length known when compiling: moves in line, where a copy of the
    // groups compared above would be a library call per row. The lanes from the density
    // on are kept too but never compared.
    std::memcpy(pm.pitch, xs, sizeof(pm.pitch));
    std::memcpy(pm.offset, lane_pitch_offset, sizeof(pm.offset));
    for (std::size_t i = 0; i < OPS; ++i) {
        std::memcpy(pm.op[i], op_pitch.op[i], sizeof(pm.op[i]));
        std::memcpy(pm.base[i], ops[i].base_inc, sizeof(pm.base[i]));
    }
    pm.density = static_cast<uint8_t>(d);
    pm.carriers = sh.carriers;

    // The powers of two, (x + op + offset) / 12, of the operators worked out again go
    // through one batch: per group of four lanes, one shared power (no operator offset)
    // for the operators with no offset set on a heard lane of the group, and the
    // group's own powers for each of the others. Most of the time no operator offset is
    // set and the shared powers are all there is. A lane without an offset of its own
    // may take either: x + 0 + offset and x + op + offset then differ at most in the sign
    // of a zero, which exp2 does not see. Unheard lanes take 2^0 and are never stored.
    alignas(16) float pow2[(OPS + 1) * LANES];
    uint8_t slot[OPS][LANES / 4];
    std::size_t used = 0;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t o = 4 * g;
        const V::f heard = V::asf(V::loadi(&LANES_BELOW[d][o]));
        const V::f x = V::load(&xs[o]);
        const V::f offset = V::load(&lane_pitch_offset[o]);
        const V::f twelve = V::set1(12.0f);
        std::size_t shared = SIZE_MAX;
        for (std::size_t i = 0; i < OPS; ++i) {
            if ((rows >> i & 1u) == 0)
                continue;
            const V::f op = V::band(heard, V::load(&op_pitch.op[i][o]));
            std::size_t at;
            if (V::any(V::neq(op, V::zero()))) {
                at = used++;
                V::store(&pow2[4 * at], V::band(heard, V::div(V::add(V::add(x, op), offset), twelve)));
            } else {
                if (shared == SIZE_MAX) {
                    shared = used++;
                    V::store(&pow2[4 * shared],
                             V::band(heard, V::div(V::add(V::add(x, V::zero()), offset), twelve)));
                }
                at = shared;
            }
            slot[i][g] = static_cast<uint8_t>(at);
        }
    }
    orvane_dsp::exp2_floats(pow2, pow2, 4 * used);
    // The increments to_phase_inc(base x power) and the carriers' fades, four lanes at
    // a time in the same double and float operations; only lanes below the density
    // are stored.
    const bool wide = eg_detail::WIDE_TICKS;  // the processor has AVX2
    for (std::size_t i = 0; i < OPS; ++i) {
        if ((rows >> i & 1u) == 0)
            continue;
        const bool carrier = sh.is_carrier(static_cast<unsigned>(i + 1));
        for (std::size_t o = 0; o < d; o += 4) {
            const V::i b = V::loadi(&ops[i].base_inc[o]);
            const V::f m4 = V::load(&pow2[4 * slot[i][o / 4]]);
            const V::i inc = wide ? scaled_incs_avx2(b, m4) : scaled_incs(b, m4);
            V::f fade = V::zero();
            if (carrier) {
                // float(inc): the two exact halves summed, rounded once as the conversion is.
                const V::f f = V::add(V::mul(V::cvt(V::srli<16>(inc)), V::set1(65536.0f)),
                                      V::cvt(V::andi(inc, V::set1i(0xFFFF))));
                const V::f cycles = V::mul(f, V::set1(2.3283064365386963e-10f));  // 2^-32
                V::f x = V::div(V::sub(cycles, V::set1(0.45f)), V::set1(0.04000002f));
                // clamp_f(x, 0, 1): x < 0 ? 0 : (x > 1 ? 1 : x)
                const V::f above = V::gt(x, V::set1(1.0f));
                x = V::bor(V::band(above, V::set1(1.0f)), V::andnot(above, x));
                x = V::andnot(V::lt(x, V::zero()), x);
                fade = V::sub(V::set1(1.0f),
                              V::mul(V::sub(V::set1(3.0f), V::mul(V::set1(2.0f), x)), V::mul(x, x)));
            }
            if (o + 4 <= d) {
                V::storei(&ops[i].inc[o], inc);
                if (carrier)
                    V::store(&alias_gain.op[i][o], fade);
            } else {
                // The lanes from the density on keep what they hold: blended back in.
                const V::i below = V::loadi(LANES_BELOW[d - o]);
                V::storei(&ops[i].inc[o], V::selecti(below, inc, V::loadi(&ops[i].inc[o])));
                if (carrier) {
                    const V::f kept = V::load(&alias_gain.op[i][o]);
                    V::store(&alias_gain.op[i][o], V::select(V::asf(below), fade, kept));
                }
            }
        }
        if (!carrier) {
            for (float& g : alias_gain.op[i])
                g = 1.0f;
        }
    }
}

void Stack::pan_targets(OpLanes& left, OpLanes& right) const noexcept {
    const AlgoShape& sh = shape();
    int n = 0;  // carriers (a loop: without the popcnt instruction std::popcount is a call)
    for (unsigned b = sh.carriers & 0x3Fu; b != 0; b &= b - 1)
        ++n;
    const float scale = lane_gain / std::sqrt(static_cast<float>(n > 0 ? n : 1));
    left = OpLanes{};
    right = OpLanes{};
    // Four lanes at a time; only the lanes whose angle moved since the last call take
    // cos and sin again, and the lanes from the density on keep zero gains.
    const std::size_t heard = density < LANES ? density : LANES;
    for (std::size_t i = 0; i < OPS; ++i) {
        if (!sh.is_carrier(static_cast<unsigned>(i + 1)))
            continue;
        for (std::size_t o = 0; o < heard; o += 4) {
            const V::f below = V::asf(V::loadi(&LANES_BELOW[heard][o]));
            // num::clamp_f(v, -1, 1): v < -1 ? -1 : (v > 1 ? 1 : v), not-a-number kept
            const V::f v = V::add(V::set1(op_pan_base[i]), V::load(&op_pan.op[i][o]));
            const V::f p = V::select(V::lt(v, V::set1(-1.0f)), V::set1(-1.0f),
                                     V::select(V::gt(v, V::set1(1.0f)), V::set1(1.0f), v));
            const V::f theta = V::mul(V::add(p, V::set1(1.0f)), V::set1(0.7853982f));
            const V::i same = V::eqi(V::asi(V::loadu(&pan_memo.theta[i][o])), V::asi(theta));
            int redo = _mm_movemask_ps(V::andnot(V::asf(same), below));
            if (redo != 0) {
                alignas(16) float t[4];
                V::store(t, theta);
                for (; redo != 0; redo &= redo - 1) {
                    const std::size_t l =
                        o + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(redo)));
                    const float th = t[l - o];
                    pan_memo.theta[i][l] = th;
                    pan_memo.cos[i][l] = std::cos(th);
                    pan_memo.sin[i][l] = std::sin(th);
                }
            }
            V::store(&left.op[i][o], V::band(below, V::mul(V::loadu(&pan_memo.cos[i][o]), V::set1(scale))));
            V::store(&right.op[i][o], V::band(below, V::mul(V::loadu(&pan_memo.sin[i][o]), V::set1(scale))));
        }
    }
}

bool Stack::refresh_pan_targets() noexcept {
    PanCache& c = pan_cache;
    const uint8_t carriers = shape().carriers;
    if (c.valid && c.carriers == carriers && c.density == density &&
        std::bit_cast<uint32_t>(c.gain) == std::bit_cast<uint32_t>(lane_gain)) {
        // pan_targets reads the lanes below the density: whole groups of four of them.
        const std::size_t lanes = density > 4 ? LANES : 4;
        V::i differ = V::zeroi();
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < lanes; l += 4) {
                const V::i x = V::loadi(&op_pan.op[i][l]);
                const V::i y = V::loadi(&c.pan.op[i][l]);
                differ = V::ori(differ, V::xori(x, y));
            }
        }
        uint32_t base_differ = 0;
        for (std::size_t i = 0; i < OPS; ++i)
            base_differ |= std::bit_cast<uint32_t>(op_pan_base[i]) ^ std::bit_cast<uint32_t>(c.base[i]);
        if (base_differ == 0 && !V::nonzero(differ))
            return false;
    }
    pan_targets(c.left, c.right);
    c.pan = op_pan;
    std::memcpy(c.base, op_pan_base, sizeof(c.base));
    c.gain = lane_gain;
    c.carriers = carriers;
    c.density = density;
    c.valid = true;
    return true;
}

void Stack::rescale_rate(uint32_t old_factor, uint32_t new_factor) noexcept {
    if (new_factor == 0)
        return;
    for (auto& op : ops) {
        for (uint32_t& b : op.base_inc) {
            const uint64_t v = static_cast<uint64_t>(old_factor) * b / new_factor;
            b = v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
        }
    }
    apply_pitch_mult();

    // Re-count the ring's ages in new ticks; ages below one old tick are extrapolated
    // from the two newest old slots.
    OpLanes old[HISTORY_SLOTS];
    std::memcpy(old, history, sizeof(old));
    const uint64_t c = history_pos;
    constexpr uint64_t MASK = HISTORY_SLOTS - 1;
    for (uint64_t e = 1; e <= HISTORY_SLOTS; ++e) {
        float m = static_cast<float>(e) * static_cast<float>(old_factor) / static_cast<float>(new_factor);
        m = m < 16.0f ? m : 16.0f;
        uint64_t t = static_cast<uint64_t>(m);
        if (t == 0)
            t = 1;
        if (t > 15)
            t = 15;
        const float frac = m - static_cast<float>(t);
        const OpLanes& a = old[(c - t) & MASK];
        const OpLanes& b = old[(c - t - 1) & MASK];
        OpLanes& dst = history[(c - e) & MASK];
        for (std::size_t i = 0; i < OPS; ++i) {
            for (std::size_t l = 0; l < LANES; ++l)
                dst.op[i][l] = a.op[i][l] + (b.op[i][l] - a.op[i][l]) * frac;
        }
    }
    os_factor = new_factor;
    sub_tick = 0;
}

void Stack::retarget_pitch(const StackParams& unison, const EngineParams& params, uint8_t note_key,
                           uint8_t note_velocity, float rate) noexcept {
    key = note_key;
    velocity = note_velocity;
    state = ON;
    gate = true;
    finished = false;
    at_rest = false;
    sustained = false;
    detune = unison.detune;
    const float tune = std::exp2(params.voice.master_tune / 1200.0f);
    double lane_factor[LANES];
    lane_spreads(detune, lane_factor);
    for (std::size_t i = 0; i < OPS; ++i)
        cook_op(i, params.ops[i], key, velocity, rate, tune, lane_factor);
    apply_pitch_mult();
}

}  // namespace zorta_engine
