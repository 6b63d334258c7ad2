#pragma once
// Lane vectors: a few names over the x86-64 vector instructions, so a kernel is
// written once as a template over the vector type and instantiated per width.
//
//   F32x4   four floats (SSE2, the x86-64 baseline; round_even where SSE4.1 is on)
//   F32x8   eight floats (AVX2), only in files built with -mavx2
//   F64x2   two doubles (SSE2), for the few exact conversions through double
//
// Everything sits in an inline namespace named after the instruction set the file
// is built for. A file built with -mavx2 and one built without both use F32x4, and
// the functions are inline: under one name, the linker would keep one copy of each
// for the whole program, possibly the AVX2-encoded one, and the baseline kernels
// would run AVX2 instructions on a processor without them. Under distinct names
// each file keeps its own.
//
// Masks are the all-ones or all-zeros lanes a comparison gives. Every operation is
// the single instruction (or the fixed sequence) named in its comment, so a kernel
// gives the same bits at any width.

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>
#define ORVANE_SIMD_ISA avx2
#elif defined(__SSE4_1__)
#include <smmintrin.h>
#define ORVANE_SIMD_ISA sse41
#else
#include <emmintrin.h>
#define ORVANE_SIMD_ISA sse2
#endif

namespace orvane_dsp::simd {
inline namespace ORVANE_SIMD_ISA {

struct F32x4 {
    using f = __m128;
    using i = __m128i;
    static constexpr std::size_t N = 4;

    static f load(const float* p) noexcept { return _mm_load_ps(p); }
    static f loadu(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void store(float* p, f v) noexcept { _mm_store_ps(p, v); }
    static void storeu(float* p, f v) noexcept { _mm_storeu_ps(p, v); }
    static i loadi(const uint32_t* p) noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static i loadi(const int32_t* p) noexcept { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
    static i loadi(const void* p) noexcept { return _mm_load_si128(static_cast<const __m128i*>(p)); }
    static i loadui(const uint32_t* p) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static i loadui(const int32_t* p) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void storei(uint32_t* p, i v) noexcept { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    static void storei(int32_t* p, i v) noexcept { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
    // A mask stored as words (all ones or zero per lane).
    static f loadmask(const uint32_t* p) noexcept { return asf(loadi(p)); }
    // Lanes 0 and 1 from two floats at p (any alignment), lanes 2 and 3 zero.
    static f load2(const float* p) noexcept {
        double pair;
        std::memcpy(&pair, p, sizeof pair);
        return _mm_castpd_ps(_mm_set_sd(pair));
    }
    // The two low words of v to p[0] and p[1].
    static void store2i(uint32_t* p, i v) noexcept { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

    static f set1(float v) noexcept { return _mm_set1_ps(v); }
    static i set1i(int32_t v) noexcept { return _mm_set1_epi32(v); }
    static f zero() noexcept { return _mm_setzero_ps(); }
    static i zeroi() noexcept { return _mm_setzero_si128(); }

    static f add(f a, f b) noexcept { return _mm_add_ps(a, b); }
    static f sub(f a, f b) noexcept { return _mm_sub_ps(a, b); }
    static f mul(f a, f b) noexcept { return _mm_mul_ps(a, b); }
    static f div(f a, f b) noexcept { return _mm_div_ps(a, b); }
    static f sqrt(f a) noexcept { return _mm_sqrt_ps(a); }
    // a < b ? a : b and a > b ? a : b: b where either is NaN.
    static f min(f a, f b) noexcept { return _mm_min_ps(a, b); }
    static f max(f a, f b) noexcept { return _mm_max_ps(a, b); }

    static f band(f a, f b) noexcept { return _mm_and_ps(a, b); }
    static f bor(f a, f b) noexcept { return _mm_or_ps(a, b); }
    static f bxor(f a, f b) noexcept { return _mm_xor_ps(a, b); }
    // ~a & b
    static f andnot(f a, f b) noexcept { return _mm_andnot_ps(a, b); }
    static f abs(f a) noexcept { return band(a, asf(set1i(0x7FFFFFFF))); }
    // v with the sign bit flipped in the lanes marked 1, as a product with -1 would.
    template <int S0, int S1, int S2, int S3>
    static f flip_signs(f v) noexcept {
        constexpr int32_t M = INT32_MIN;
        return bxor(v, asf(_mm_set_epi32(S3 ? M : 0, S2 ? M : 0, S1 ? M : 0, S0 ? M : 0)));
    }
    // Lanes (v[L0], v[L1], v[L2], v[L3]).
    template <int L0, int L1, int L2, int L3>
    static f permute(f v) noexcept {
        return _mm_shuffle_ps(v, v, _MM_SHUFFLE(L3, L2, L1, L0));
    }
    // Lanes (a[0], a[1], b[0], b[1]) and (a[2], a[3], a[2], a[3]).
    static f join_low(f a, f b) noexcept { return _mm_movelh_ps(a, b); }
    static f high_half(f a) noexcept { return _mm_movehl_ps(a, a); }

    static f lt(f a, f b) noexcept { return _mm_cmplt_ps(a, b); }
    static f le(f a, f b) noexcept { return _mm_cmple_ps(a, b); }
    static f gt(f a, f b) noexcept { return _mm_cmpgt_ps(a, b); }
    static f ge(f a, f b) noexcept { return _mm_cmpge_ps(a, b); }
    static f eq(f a, f b) noexcept { return _mm_cmpeq_ps(a, b); }
    static f neq(f a, f b) noexcept { return _mm_cmpneq_ps(a, b); }
    // !(a >= b): also set where either is NaN.
    static f nge(f a, f b) noexcept { return _mm_cmpnge_ps(a, b); }
    static bool any(f mask) noexcept { return _mm_movemask_ps(mask) != 0; }
    static bool all(f mask) noexcept { return _mm_movemask_ps(mask) == 0xF; }
    // yes where mask is set, no where it is clear.
    static f select(f mask, f yes, f no) noexcept { return bor(band(mask, yes), andnot(mask, no)); }

    static i addi(i a, i b) noexcept { return _mm_add_epi32(a, b); }
    static i subi(i a, i b) noexcept { return _mm_sub_epi32(a, b); }
    static i andi(i a, i b) noexcept { return _mm_and_si128(a, b); }
    static i ori(i a, i b) noexcept { return _mm_or_si128(a, b); }
    static i xori(i a, i b) noexcept { return _mm_xor_si128(a, b); }
    static i andnoti(i a, i b) noexcept { return _mm_andnot_si128(a, b); }
    template <int S>
    static i srli(i a) noexcept {
        return _mm_srli_epi32(a, S);
    }
    // Words (a[0], a[1], b[0], b[1]) and (a[2], a[3], ...).
    static i join_lowi(i a, i b) noexcept { return _mm_unpacklo_epi64(a, b); }
    static i high_halfi(i a) noexcept { return _mm_shuffle_epi32(a, 0x0E); }
    static i eqi(i a, i b) noexcept { return _mm_cmpeq_epi32(a, b); }
    // Some bit of v is set; every bit of v is set.
    static bool nonzero(i v) noexcept {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
    }
    static bool all_set(i v) noexcept { return _mm_movemask_epi8(v) == 0xFFFF; }
    static i selecti(i mask, i yes, i no) noexcept { return ori(andi(mask, yes), andnoti(mask, no)); }

    // Truncating float to int32 (0x80000000 where out of range or NaN), and back.
    static i cvtt(f a) noexcept { return _mm_cvttps_epi32(a); }
    static f cvt(i a) noexcept { return _mm_cvtepi32_ps(a); }
    static f asf(i a) noexcept { return _mm_castsi128_ps(a); }
    static i asi(f a) noexcept { return _mm_castps_si128(a); }
#if defined(__SSE4_1__)
    // Nearest whole number, ties to even. Only where the instruction exists: kernels ask
    // for it with a requires-expression and otherwise round another way.
    static f round_even(f a) noexcept {
        return _mm_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }
#endif

    // r[j][k] becomes r[k][j].
    static void transpose(f* r) noexcept {
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
    }
    // v[0] + v[1] + v[2] + v[3] as (v0 + v2) + (v1 + v3).
    static float hsum(f v) noexcept {
        const __m128 hi = _mm_movehl_ps(v, v);
        const __m128 s = _mm_add_ps(v, hi);
        return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1)));
    }
    // out[k] += hsum(v[k]) for k < 4, each sum formed in hsum's order, four at once.
    static void hsum_n_add(const f* v, float* out) noexcept {
        const __m128 s01 = _mm_add_ps(_mm_shuffle_ps(v[0], v[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                      _mm_shuffle_ps(v[0], v[1], _MM_SHUFFLE(3, 2, 3, 2)));
        const __m128 s23 = _mm_add_ps(_mm_shuffle_ps(v[2], v[3], _MM_SHUFFLE(1, 0, 1, 0)),
                                      _mm_shuffle_ps(v[2], v[3], _MM_SHUFFLE(3, 2, 3, 2)));
        const __m128 r = _mm_add_ps(_mm_shuffle_ps(s01, s23, _MM_SHUFFLE(2, 0, 2, 0)),
                                    _mm_shuffle_ps(s01, s23, _MM_SHUFFLE(3, 1, 3, 1)));
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), r));
    }
};

struct F64x2 {
    using d = __m128d;

    static d set1(double v) noexcept { return _mm_set1_pd(v); }
    static d zero() noexcept { return _mm_setzero_pd(); }
    static d add(d a, d b) noexcept { return _mm_add_pd(a, b); }
    static d sub(d a, d b) noexcept { return _mm_sub_pd(a, b); }
    static d mul(d a, d b) noexcept { return _mm_mul_pd(a, b); }
    static d band(d a, d b) noexcept { return _mm_and_pd(a, b); }
    static d bor(d a, d b) noexcept { return _mm_or_pd(a, b); }
    static d abs(d a) noexcept { return band(a, _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll))); }
    static d lt(d a, d b) noexcept { return _mm_cmplt_pd(a, b); }
    static d gt(d a, d b) noexcept { return _mm_cmpgt_pd(a, b); }
    static d ge(d a, d b) noexcept { return _mm_cmpge_pd(a, b); }
    static d unord(d a, d b) noexcept { return _mm_cmpunord_pd(a, b); }
    static bool all(d mask) noexcept { return _mm_movemask_pd(mask) == 3; }
    static d all_ones() noexcept { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }

    // Between the two lanes of a double vector and the two low words or floats of a
    // four-lane one: exact conversions, except to_f32's and cvtt's own rounding.
    static d from_i32(F32x4::i a) noexcept { return _mm_cvtepi32_pd(a); }
    static d from_f32(F32x4::f a) noexcept { return _mm_cvtps_pd(a); }
    static F32x4::f to_f32(d a) noexcept { return _mm_cvtpd_ps(a); }
    static F32x4::i cvtt(d a) noexcept { return _mm_cvttpd_epi32(a); }
    // A two-lane mask as the two low words of a four-lane one.
    static F32x4::i narrow_mask(d mask) noexcept { return _mm_shuffle_epi32(_mm_castpd_si128(mask), 0x08); }
};

#if defined(__AVX2__)
struct F32x8 {
    using f = __m256;
    using i = __m256i;
    static constexpr std::size_t N = 8;

    static f load(const float* p) noexcept { return _mm256_load_ps(p); }
    static f loadu(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static void store(float* p, f v) noexcept { _mm256_store_ps(p, v); }
    static void storeu(float* p, f v) noexcept { _mm256_storeu_ps(p, v); }
    static i loadi(const uint32_t* p) noexcept {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    static i loadi(const int32_t* p) noexcept {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
    }
    static i loadui(const uint32_t* p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static i loadui(const int32_t* p) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static void storei(uint32_t* p, i v) noexcept { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static void storei(int32_t* p, i v) noexcept { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static f loadmask(const uint32_t* p) noexcept { return asf(loadi(p)); }

    static f set1(float v) noexcept { return _mm256_set1_ps(v); }
    static i set1i(int32_t v) noexcept { return _mm256_set1_epi32(v); }
    static f zero() noexcept { return _mm256_setzero_ps(); }
    static i zeroi() noexcept { return _mm256_setzero_si256(); }

    static f add(f a, f b) noexcept { return _mm256_add_ps(a, b); }
    static f sub(f a, f b) noexcept { return _mm256_sub_ps(a, b); }
    static f mul(f a, f b) noexcept { return _mm256_mul_ps(a, b); }
    static f div(f a, f b) noexcept { return _mm256_div_ps(a, b); }
    static f sqrt(f a) noexcept { return _mm256_sqrt_ps(a); }
    static f min(f a, f b) noexcept { return _mm256_min_ps(a, b); }
    static f max(f a, f b) noexcept { return _mm256_max_ps(a, b); }

    static f band(f a, f b) noexcept { return _mm256_and_ps(a, b); }
    static f bor(f a, f b) noexcept { return _mm256_or_ps(a, b); }
    static f bxor(f a, f b) noexcept { return _mm256_xor_ps(a, b); }
    static f andnot(f a, f b) noexcept { return _mm256_andnot_ps(a, b); }
    static f abs(f a) noexcept { return band(a, asf(set1i(0x7FFFFFFF))); }

    static f lt(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static f le(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
    static f gt(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
    static f ge(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
    static f eq(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
    static f neq(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_NEQ_UQ); }
    static f nge(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_NGE_UQ); }
    static bool any(f mask) noexcept { return _mm256_movemask_ps(mask) != 0; }
    static bool all(f mask) noexcept { return _mm256_movemask_ps(mask) == 0xFF; }
    // The blend reads only the mask's sign bits, which a comparison's mask has; hiding
    // the mask's origin keeps the compiler from deriving the sign bits again with an
    // extra compare ahead of every blend.
    static f select(f mask, f yes, f no) noexcept {
        asm("" : "+x"(mask));
        return _mm256_blendv_ps(no, yes, mask);
    }

    static i addi(i a, i b) noexcept { return _mm256_add_epi32(a, b); }
    static i subi(i a, i b) noexcept { return _mm256_sub_epi32(a, b); }
    static i andi(i a, i b) noexcept { return _mm256_and_si256(a, b); }
    static i ori(i a, i b) noexcept { return _mm256_or_si256(a, b); }
    static i xori(i a, i b) noexcept { return _mm256_xor_si256(a, b); }
    static i andnoti(i a, i b) noexcept { return _mm256_andnot_si256(a, b); }
    template <int S>
    static i srli(i a) noexcept {
        return _mm256_srli_epi32(a, S);
    }
    static i eqi(i a, i b) noexcept { return _mm256_cmpeq_epi32(a, b); }
    static bool nonzero(i v) noexcept { return !_mm256_testz_si256(v, v); }
    static bool all_set(i v) noexcept { return _mm256_movemask_epi8(v) == -1; }
    static i selecti(i mask, i yes, i no) noexcept { return _mm256_blendv_epi8(no, yes, mask); }

    static i cvtt(f a) noexcept { return _mm256_cvttps_epi32(a); }
    static f cvt(i a) noexcept { return _mm256_cvtepi32_ps(a); }
    static f asf(i a) noexcept { return _mm256_castsi256_ps(a); }
    static i asi(f a) noexcept { return _mm256_castps_si256(a); }
    static f round_even(f a) noexcept {
        return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    }

    // r[j][k] becomes r[k][j].
    static void transpose(f* r) noexcept {
        const f t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const f t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const f t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const f t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const f u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
        const f u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
        const f u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
        const f u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
        r[0] = _mm256_permute2f128_ps(u0, u4, 0x20), r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps(u2, u6, 0x20), r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps(u0, u4, 0x31), r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps(u2, u6, 0x31), r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
    }
    // The sum of the eight lanes: the two halves first, then as F32x4::hsum.
    static float hsum(f v) noexcept {
        const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
        const __m128 hi = _mm_movehl_ps(s, s);
        const __m128 t = _mm_add_ps(s, hi);
        return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
    }
    // out[k] += hsum(v[k]) for k < 8, each sum formed in hsum's order (halves, then
    // lanes two apart, then neighbours), eight at once.
    static void hsum_n_add(const f* v, float* out) noexcept {
        __m256 s[4];
        for (int k = 0; k < 4; ++k) {
            s[k] = _mm256_add_ps(_mm256_permute2f128_ps(v[2 * k], v[2 * k + 1], 0x20),
                                 _mm256_permute2f128_ps(v[2 * k], v[2 * k + 1], 0x31));
        }
        const __m256 t0 = _mm256_add_ps(_mm256_shuffle_ps(s[0], s[1], _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm256_shuffle_ps(s[0], s[1], _MM_SHUFFLE(3, 2, 3, 2)));
        const __m256 t1 = _mm256_add_ps(_mm256_shuffle_ps(s[2], s[3], _MM_SHUFFLE(1, 0, 1, 0)),
                                        _mm256_shuffle_ps(s[2], s[3], _MM_SHUFFLE(3, 2, 3, 2)));
        // Sums 0, 2, 4, 6 in the low half and 1, 3, 5, 7 in the high half.
        const __m256 r = _mm256_add_ps(_mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(2, 0, 2, 0)),
                                       _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m256 ordered = _mm256_permutevar8x32_ps(r, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_ps(out, _mm256_add_ps(_mm256_loadu_ps(out), ordered));
    }
};
#endif

}  // namespace ORVANE_SIMD_ISA
}  // namespace orvane_dsp::simd

#undef ORVANE_SIMD_ISA
