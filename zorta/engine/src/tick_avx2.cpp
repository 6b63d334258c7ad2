// The AVX2 kernels: eight lanes in one register. Only reached when the processor
// reports AVX2 (see tick.cpp); everything compiled with the wider instruction set
// stays inside this file's anonymous namespace.
#include <immintrin.h>

#include <bit>
#include <utility>

#include "tick_kernels.hpp"
#include "zorta-engine/sine.hpp"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace zorta_engine::tick {
namespace {
#include "tick_kernel.inl"

struct VT8 {
  using f = __m256;
  using i = __m256i;
  static constexpr std::size_t N = 8;
  static f load(const float* p) noexcept { return _mm256_load_ps(p); }
  static void store(float* p, f v) noexcept { _mm256_store_ps(p, v); }
  static i loadi(const uint32_t* p) noexcept { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static i loadi(const int32_t* p) noexcept { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static f loadu(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static i loadui(const int32_t* p) noexcept { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void storei(uint32_t* p, i v) noexcept { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  static f set1(float v) noexcept { return _mm256_set1_ps(v); }
  static i set1i(int32_t v) noexcept { return _mm256_set1_epi32(v); }
  static f zero() noexcept { return _mm256_setzero_ps(); }
  static f add(f a, f b) noexcept { return _mm256_add_ps(a, b); }
  static f sub(f a, f b) noexcept { return _mm256_sub_ps(a, b); }
  static f mul(f a, f b) noexcept { return _mm256_mul_ps(a, b); }
  static f min(f a, f b) noexcept { return _mm256_min_ps(a, b); }
  static f max(f a, f b) noexcept { return _mm256_max_ps(a, b); }
  static f band(f a, f b) noexcept { return _mm256_and_ps(a, b); }
  static f bor(f a, f b) noexcept { return _mm256_or_ps(a, b); }
  static f lt(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  static f ge(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_GE_OQ); }
  static f gt(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static i addi(i a, i b) noexcept { return _mm256_add_epi32(a, b); }
  static i subi(i a, i b) noexcept { return _mm256_sub_epi32(a, b); }
  static i cvtt(f a) noexcept { return _mm256_cvttps_epi32(a); }
  static f cvt(i a) noexcept { return _mm256_cvtepi32_ps(a); }
  static f asf(i a) noexcept { return _mm256_castsi256_ps(a); }
  static i asi(f a) noexcept { return _mm256_castps_si256(a); }
  static i selecti(i mask, i a, i b) noexcept { return _mm256_blendv_epi8(a, b, mask); }
  static f round_even(f a) noexcept { return _mm256_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
  static f le(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LE_OQ); }
  static f eq(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_EQ_OQ); }
  static bool any(f mask) noexcept { return _mm256_movemask_ps(mask) != 0; }
  static bool all(f mask) noexcept { return _mm256_movemask_ps(mask) == 0xFF; }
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
// Four lanes, with the rounding instruction this file's instruction set brings.
struct VT4R : VT4 {
  static f round_even(f a) noexcept { return _mm_round_ps(a, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
};
}  // namespace

const RenderTables AVX2_TABLES = {render_table<VT4R, 4>(std::make_index_sequence<ALGORITHM_COUNT>{}),
                                  render_table<VT8, 8>(std::make_index_sequence<ALGORITHM_COUNT>{})};

}  // namespace zorta_engine::tick

#pragma GCC pop_options
