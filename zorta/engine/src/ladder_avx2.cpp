// The ladder's AVX2 kernels: eight lanes in one register. Only reached when the
// processor reports AVX2 (see ladder.cpp); everything compiled with the wider
// instruction set stays inside this file's anonymous namespace.
#include <immintrin.h>

#include "ladder_kernels.hpp"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace zorta_engine::ladder::kernels {
namespace {

struct LV8 {
  using f = __m256;
  static constexpr std::size_t N = 8;
  static f load(const float* p) noexcept { return _mm256_load_ps(p); }
  static f loadu(const float* p) noexcept { return _mm256_loadu_ps(p); }
  static f loadmask(const uint32_t* p) noexcept {
    return _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static void store(float* p, f v) noexcept { _mm256_store_ps(p, v); }
  static void storeu(float* p, f v) noexcept { _mm256_storeu_ps(p, v); }
  // r[i][j] becomes r[j][i].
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
  static f set1(float v) noexcept { return _mm256_set1_ps(v); }
  static f zero() noexcept { return _mm256_setzero_ps(); }
  static f add(f a, f b) noexcept { return _mm256_add_ps(a, b); }
  static f sub(f a, f b) noexcept { return _mm256_sub_ps(a, b); }
  static f mul(f a, f b) noexcept { return _mm256_mul_ps(a, b); }
  static f div(f a, f b) noexcept { return _mm256_div_ps(a, b); }
  // a > b ? a : b, so a NaN gain falls back on the floor as the scalar form does.
  static f max(f a, f b) noexcept { return _mm256_max_ps(a, b); }
  static f band(f a, f b) noexcept { return _mm256_and_ps(a, b); }
  static f abs(f a) noexcept { return _mm256_and_ps(a, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff))); }
  static f lt(f a, f b) noexcept { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
  // The mask is a comparison's all-ones or zero, so the blend's sign-bit test is all
  // it needs; hiding its origin keeps the compiler from re-deriving the sign bits with
  // an extra compare ahead of every blend.
  static f select(f mask, f a, f b) noexcept {
    asm("" : "+x"(mask));
    return _mm256_blendv_ps(b, a, mask);
  }
};

#include "ladder_kernel.inl"

}  // namespace

const KernelTable AVX2_KERNELS = kernel_table<LV8>();

}  // namespace zorta_engine::ladder::kernels

#pragma GCC pop_options
