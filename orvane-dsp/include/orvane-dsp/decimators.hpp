#pragma once
// Fixed rate-change filters: a 31-tap half-band stage (4x to 2x) and an 85-tap
// low-latency 2:1 decimator with its 1:2 interpolator counterpart. Plain state, no
// allocation; every block behaves the same after clear() as when fresh.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace orvane_dsp {

// ---- half-band 4x -> 2x --------------------------------------------------------

namespace halfband_detail {

#if defined(__SSE2__)
// HalfbandFir::process_block's sums of len >= 8 outputs, eight side by side where the
// processor has AVX2 (built by attribute, no FMA): output j is CENTRE times centre[j],
// then SIDE[m - 1] times (side[j - m] + side[j + m - 1]) for m = 1 .. 8, each lane the
// same steps as the per-pair form. The last vector starts at len - 8 and may write again
// outputs the one before it wrote, with the same values.
__attribute__((target("avx2"))) inline void sums_avx2(float centre_tap, const float* side_taps,
                                                      const float* centre, const float* side, float* y,
                                                      std::size_t len) noexcept {
    for (std::size_t i = 0; i < len; i += 8) {
        const std::size_t j = i + 8 <= len ? i : len - 8;
        __m256 acc = _mm256_mul_ps(_mm256_set1_ps(centre_tap), _mm256_loadu_ps(centre + j));
        for (std::size_t m = 1; m <= 8; ++m) {
            const __m256 pair =
                _mm256_add_ps(_mm256_loadu_ps(side + j - m), _mm256_loadu_ps(side + j + m - 1));
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(side_taps[m - 1]), pair));
        }
        _mm256_storeu_ps(y + j, acc);
    }
}
#endif

// The same sums four side by side (SSE2), the rest one by one.
inline void sums_sse2(float centre_tap, const float* side_taps, const float* centre, const float* side,
                      float* y, std::size_t len) noexcept {
    std::size_t j = 0;
#if defined(__SSE2__)
    for (; j + 4 <= len; j += 4) {
        __m128 acc = _mm_mul_ps(_mm_set1_ps(centre_tap), _mm_loadu_ps(centre + j));
        for (std::size_t m = 1; m <= 8; ++m) {
            const __m128 pair = _mm_add_ps(_mm_loadu_ps(side + j - m), _mm_loadu_ps(side + j + m - 1));
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(side_taps[m - 1]), pair));
        }
        _mm_storeu_ps(y + j, acc);
    }
#endif
    for (; j < len; ++j) {
        float acc = centre_tap * centre[j];
        for (std::size_t m = 1; m <= 8; ++m)
            acc += side_taps[m - 1] * (*(side + j - m) + side[j + m - 1]);
        y[j] = acc;
    }
}

inline void sums(float centre_tap, const float* side_taps, const float* centre, const float* side, float* y,
                 std::size_t len) noexcept {
#if defined(__SSE2__)
    if (len >= 8 && __builtin_cpu_supports("avx2")) {
        sums_avx2(centre_tap, side_taps, centre, side, y, len);
        return;
    }
#endif
    sums_sse2(centre_tap, side_taps, centre, side, y, len);
}

}  // namespace halfband_detail

class HalfbandFir {
  public:
    // h1 (next to the centre) .. h8 (outermost); taps at even distances are zero.
    static constexpr std::array<float, 8> SIDE = {0.31594175f, -0.09801591f, 0.05071856f, -0.02867656f,
                                                  0.01594711f, -0.00824247f, 0.00386248f, -0.00188788f};
    static inline const float CENTRE = std::bit_cast<float>(0x3F002E41u);  // 0.5007058

    // Appends two consecutive higher-rate samples, returns one lower-rate sample.
    float process(float x0, float x1) noexcept {
        make_room(1);
        const std::size_t j = end_;
        even_[j] = x0;
        odd_[j] = x1;
        ++end_;
        // The centre is the input 16 before x0; the pairs around it are odd inputs.
        float acc = CENTRE * even_[j - 8];
        for (std::size_t m = 1; m <= 8; ++m)
            acc += SIDE[m - 1] * (odd_[j - 8 - m] + odd_[j - 8 + m - 1]);
        return acc;
    }

    // The same as n calls of process(x[2j], x[2j + 1]), y[j] the j-th result; the same
    // bits, and the same state afterwards. y must not overlap x.
    void process_block(const float* x, float* y, std::size_t n) noexcept {
        while (n > 0) {
            const std::size_t len = n < SPAN ? n : SPAN;
            make_room(len);
            for (std::size_t k = 0; k < len; ++k) {
                even_[end_ + k] = x[2 * k];
                odd_[end_ + k] = x[2 * k + 1];
            }
            // Output j weighs the even input of pair j - 8 by the centre and the odd
            // inputs of pairs j - 8 - m and j - 8 + m - 1 by SIDE[m - 1], so outputs side
            // by side read consecutive values.
            halfband_detail::sums(CENTRE, SIDE.data(), even_.data() + end_ - 8, odd_.data() + end_ - 8, y,
                                  len);
            end_ += len;
            x += 2 * len;
            y += len;
            n -= len;
        }
    }

    void clear() noexcept {
        even_.fill(0.0f);
        odd_.fill(0.0f);
        end_ = BACK;
    }

  private:
    static constexpr std::size_t BACK = 16;   // pairs of history an output reaches
    static constexpr std::size_t SPAN = 256;  // pairs taken before the history moves back

    // Room for len more pairs after end_: the pairs an output can still reach move to the
    // front once the arrays are full, so every sum reads its inputs in one straight line.
    void make_room(std::size_t len) noexcept {
        if (end_ + len <= BACK + SPAN)
            return;
        for (std::size_t k = 0; k < BACK; ++k) {
            even_[k] = even_[end_ - BACK + k];
            odd_[k] = odd_[end_ - BACK + k];
        }
        end_ = BACK;
    }

    // Pair k of the stream (its even and odd input) at index k; the newest at end_ - 1.
    std::array<float, BACK + SPAN> even_{}, odd_{};
    std::size_t end_ = BACK;
};

// ---- steep 2:1 prototype ---------------------------------------------------------

constexpr std::size_t STEEP_TAPS = 85;

// h[0] weighs the newest input. Not symmetric: the peak at k = 5 keeps the delay short.
inline constexpr std::array<float, STEEP_TAPS> STEEP_H = {
    0.0020858822f,  0.016102066f,    0.062333167f,    0.15652323f,      0.2764768f,      0.34575793f,
    0.2801995f,     0.08125621f,     -0.12398349f,    -0.17792898f,     -0.05381627f,    0.1008816f,
    0.118183374f,   -0.0020334597f,  -0.10037088f,    -0.060650606f,    0.04938639f,     0.08002858f,
    0.0015055215f,  -0.068160675f,   -0.036330514f,   0.04080863f,      0.05127495f,     -0.011010708f,
    -0.049454197f,  -0.012901712f,   0.03693811f,     0.02720266f,      -0.020091303f,   -0.0317491f,
    0.004024989f,   0.028651766f,    0.008071402f,    -0.020996133f,    -0.014950163f,   0.011824909f,
    0.016908381f,   -0.0034849772f,  -0.01519489f,    -0.0026513585f,   0.011409345f,    0.0061542843f,
    -0.007026579f,  -0.007302274f,   0.003112513f,    0.0067656855f,    -0.00023582626f, -0.005315358f,
    -0.0014815285f, 0.0035949114f,   0.0021946607f,   -0.0020537584f,   -0.002216923f,   0.000902024f,
    0.0018695513f,  -0.0001643815f,  -0.0013934793f,  -0.00022994909f,  0.0009361114f,   0.0003830315f,
    -0.0005678617f, -0.00039140892f, 0.00030685664f,  0.00032954584f,   -0.00014183966f, -0.00024635432f,
    4.948046e-05f,  0.00016871108f,  -5.2767664e-06f, -0.000107736254f, -1.090455e-05f,  6.503362e-05f,
    1.3143071e-05f, -3.7633483e-05f, -9.962244e-06f,  2.122328e-05f,    5.7532257e-06f,  -1.18748585e-05f,
    -2.279502e-06f, 6.681264e-06f,   -1.5750265e-07f, -3.7811037e-06f,  2.621577e-06f,   -7.7454075e-07f,
    8.9122025e-08f,
};

namespace steep_detail {

// Inputs the decimator and interpolator take before their history moves back to the
// front of their arrays.
inline constexpr std::size_t SPAN = 256;

// The interpolator's even and odd halves of 2h.
inline constexpr std::array<float, 43> UP_EVEN = [] {
    std::array<float, 43> c{};
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = 2.0f * STEEP_H[2 * k];
    return c;
}();
inline constexpr std::array<float, 42> UP_ODD = [] {
    std::array<float, 42> c{};
    for (std::size_t k = 0; k < c.size(); ++k)
        c[k] = 2.0f * STEEP_H[2 * k + 1];
    return c;
}();

// y[i] = sum over k of c[k] * x[i - k] for i in 0..n, where x may reach back len - 1
// values before its start. Every output adds its products in the same order as the
// per-sample form (k = 0 first, starting from 0), so the block and per-sample results
// are the same bits; only independent outputs run side by side.
// Q vectors of consecutive outputs side by side: eight are enough independent sums to
// keep the adder busy despite its latency, and a run's remainder takes four, two and one.
#if defined(__SSE2__)
template <int Q>
struct AccQ {
    __m128 v[Q];
    AccQ() noexcept {
        for (__m128& a : v)
            a = _mm_setzero_ps();
    }
    void add(float h, const float* p) noexcept {
        const __m128 c = _mm_set1_ps(h);
        for (int q = 0; q < Q; ++q)
            v[q] = _mm_add_ps(v[q], _mm_mul_ps(c, _mm_loadu_ps(p + 4 * q)));
    }
    void store(float* y) const noexcept {
        for (int q = 0; q < Q; ++q)
            _mm_storeu_ps(y + 4 * q, v[q]);
    }
};

template <int Q, std::size_t L>
[[gnu::always_inline]] inline void fir_forward_group(const std::array<float, L>& c, const float* x, float* y,
                                                     std::size_t i) noexcept {
    AccQ<Q> acc;
    for (std::size_t k = 0; k < L; ++k)
        acc.add(c[k], x + i - k);
    acc.store(y + i);
}

template <int Q, std::size_t PAIRS>
[[gnu::always_inline]] inline void fir_pairs_group(const float* older, const float* newer, float* y,
                                                   std::size_t i) noexcept {
    AccQ<Q> acc;
    for (std::size_t m = 0; m < PAIRS; ++m) {
        acc.add(STEEP_H[2 * m], newer + i - m);
        acc.add(STEEP_H[2 * m + 1], older + i - m);
    }
    acc.add(STEEP_H[2 * PAIRS], newer + i - PAIRS);
    acc.store(y + i);
}
#endif

template <std::size_t L>
inline void fir_forward_sse2(const std::array<float, L>& c, const float* x, float* y,
                             std::size_t n) noexcept {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 32 <= n; i += 32)
        fir_forward_group<8>(c, x, y, i);
    for (; i + 16 <= n; i += 16)
        fir_forward_group<4>(c, x, y, i);
    for (; i + 8 <= n; i += 8)
        fir_forward_group<2>(c, x, y, i);
    for (; i + 4 <= n; i += 4)
        fir_forward_group<1>(c, x, y, i);
#endif
    for (; i < n; ++i) {
        const float* p = x + i;
        float acc = 0.0f;
        for (std::size_t k = 0; k < L; ++k)
            acc += c[k] * *(p - k);
        y[i] = acc;
    }
}

// The decimator's sum for outputs i in 0..n: taps alternate between the newer and
// the older input of a pair, k = 0 (newest) first, as in the per-sample form.
inline void fir_pairs_sse2(const float* older, const float* newer, float* y, std::size_t n) noexcept {
    static_assert(STEEP_TAPS % 2 == 1, "the last tap weighs a newer input");
    constexpr std::size_t PAIRS = STEEP_TAPS / 2;
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 32 <= n; i += 32)
        fir_pairs_group<8, PAIRS>(older, newer, y, i);
    for (; i + 16 <= n; i += 16)
        fir_pairs_group<4, PAIRS>(older, newer, y, i);
    for (; i + 8 <= n; i += 8)
        fir_pairs_group<2, PAIRS>(older, newer, y, i);
    for (; i + 4 <= n; i += 4)
        fir_pairs_group<1, PAIRS>(older, newer, y, i);
#endif
    for (; i < n; ++i) {
        float acc = 0.0f;
        for (std::size_t m = 0; m < PAIRS; ++m) {
            acc += STEEP_H[2 * m] * *(newer + i - m);
            acc += STEEP_H[2 * m + 1] * *(older + i - m);
        }
        acc += STEEP_H[2 * PAIRS] * *(newer + i - PAIRS);
        y[i] = acc;
    }
}

#if defined(__SSE2__)
// The AVX2 forms: eight outputs to a vector, each lane adding the same products in the
// same order as above, so the same bits. They are built for AVX2 by attribute, whatever
// the including file's flags (and without FMA, which would fuse the sums differently),
// and taken only when the processor has it.
//
// One pass over the taps computes every output of a run of up to 64 at once, so no
// output is left to a serial remainder: the last vector starts at n - 8 and may cover
// outputs the one before it already wrote, with the same values. So y must not overlap
// the inputs.
inline constexpr std::size_t AVX2_PASS = 64;

template <int Q>
struct Acc8 {
    __m256 v[Q];
    std::size_t off[Q];  // the first output of each vector

    [[gnu::always_inline]] __attribute__((target("avx2"))) Acc8(std::size_t i, std::size_t last) noexcept {
        for (int q = 0; q < Q; ++q) {
            v[q] = _mm256_setzero_ps();
            off[q] = q + 1 < Q ? i + 8 * static_cast<std::size_t>(q) : last;
        }
    }
    // Adds h times p[j] to output j of every vector.
    [[gnu::always_inline]] __attribute__((target("avx2"))) void add(float h, const float* p) noexcept {
        const __m256 c = _mm256_set1_ps(h);
        for (int q = 0; q < Q; ++q)
            v[q] = _mm256_add_ps(v[q], _mm256_mul_ps(c, _mm256_loadu_ps(p + off[q])));
    }
    [[gnu::always_inline]] __attribute__((target("avx2"))) void store(float* y) const noexcept {
        for (int q = 0; q < Q; ++q)
            _mm256_storeu_ps(y + off[q], v[q]);
    }
};

// The outputs 0..n of a run shorter than a vector: the lanes from n on neither read nor
// write anything (their masked loads give 0).
struct Short8 {
    __m256 v;
    __m256i lanes;
    std::size_t n;

    [[gnu::always_inline]] __attribute__((target("avx2"))) explicit Short8(std::size_t count) noexcept
        : v(_mm256_setzero_ps()), lanes(_mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                                                           _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
          n(count) {}
    [[gnu::always_inline]] __attribute__((target("avx2"))) void add(float h, const float* p) noexcept {
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_set1_ps(h), _mm256_maskload_ps(p, lanes)));
    }
    [[gnu::always_inline]] __attribute__((target("avx2"))) void store(float* y) const noexcept {
        alignas(32) float out[8];
        _mm256_store_ps(out, v);
        for (std::size_t j = 0; j < n; ++j)
            y[j] = out[j];
    }
};

template <int Q, std::size_t L>
__attribute__((target("avx2"))) inline void fir_forward_pass(const std::array<float, L>& c, const float* x,
                                                             float* y, std::size_t i,
                                                             std::size_t last) noexcept {
    Acc8<Q> acc(i, last);
    for (std::size_t k = 0; k < L; ++k)
        acc.add(c[k], x - k);
    acc.store(y);
}

template <int Q, std::size_t PAIRS>
__attribute__((target("avx2"))) inline void fir_pairs_pass(const float* older, const float* newer, float* y,
                                                           std::size_t i, std::size_t last) noexcept {
    Acc8<Q> acc(i, last);
    for (std::size_t m = 0; m < PAIRS; ++m) {
        acc.add(STEEP_H[2 * m], newer - m);
        acc.add(STEEP_H[2 * m + 1], older - m);
    }
    acc.add(STEEP_H[2 * PAIRS], newer - PAIRS);
    acc.store(y);
}

// Runs pass<Q>(i, last) over outputs 0..n (n >= 8) in passes of up to AVX2_PASS.
template <class Pass>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void avx2_passes(std::size_t n,
                                                                               Pass pass) noexcept {
    std::size_t i = 0;
    for (; n - i > AVX2_PASS; i += AVX2_PASS)
        pass(std::integral_constant<int, 8>{}, i, i + AVX2_PASS - 8);
    const std::size_t last = n - 8;
    switch ((n - i + 7) / 8) {
    case 1:
        pass(std::integral_constant<int, 1>{}, i, last);
        break;
    case 2:
        pass(std::integral_constant<int, 2>{}, i, last);
        break;
    case 3:
        pass(std::integral_constant<int, 3>{}, i, last);
        break;
    case 4:
        pass(std::integral_constant<int, 4>{}, i, last);
        break;
    case 5:
        pass(std::integral_constant<int, 5>{}, i, last);
        break;
    case 6:
        pass(std::integral_constant<int, 6>{}, i, last);
        break;
    case 7:
        pass(std::integral_constant<int, 7>{}, i, last);
        break;
    default:
        pass(std::integral_constant<int, 8>{}, i, last);
        break;
    }
}

template <std::size_t L>
__attribute__((target("avx2"))) inline void fir_forward_avx2(const std::array<float, L>& c, const float* x,
                                                             float* y, std::size_t n) noexcept {
    if (n < 8) {
        Short8 acc(n);
        for (std::size_t k = 0; k < L; ++k)
            acc.add(c[k], x - k);
        acc.store(y);
        return;
    }
    avx2_passes(
        n, [&](auto q, std::size_t i, std::size_t last)
               __attribute__((target("avx2"))) { fir_forward_pass<decltype(q)::value>(c, x, y, i, last); });
}

__attribute__((target("avx2"))) inline void fir_pairs_avx2(const float* older, const float* newer, float* y,
                                                           std::size_t n) noexcept {
    if (n < 8) {
        constexpr std::size_t PAIRS = STEEP_TAPS / 2;
        Short8 acc(n);
        for (std::size_t m = 0; m < PAIRS; ++m) {
            acc.add(STEEP_H[2 * m], newer - m);
            acc.add(STEEP_H[2 * m + 1], older - m);
        }
        acc.add(STEEP_H[2 * PAIRS], newer - PAIRS);
        acc.store(y);
        return;
    }
    avx2_passes(
        n, [&](auto q, std::size_t i, std::size_t last) __attribute__((target("avx2"))) {
            fir_pairs_pass<decltype(q)::value, STEEP_TAPS / 2>(older, newer, y, i, last);
        });
}
#endif

// Whether the block forms take their AVX2 form (the processor has it).
inline bool avx2_sums() noexcept {
#if defined(__SSE2__)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// y[i] = sum over k of c[k] * x[i - k] for i in 0..n, as described above; y apart from x.
template <std::size_t L>
inline void fir_forward(const std::array<float, L>& c, const float* x, float* y, std::size_t n) noexcept {
#if defined(__SSE2__)
    if (avx2_sums()) {
        fir_forward_avx2(c, x, y, n);
        return;
    }
#endif
    fir_forward_sse2(c, x, y, n);
}

// The decimator's sum, as fir_pairs_sse2; y apart from both inputs.
inline void fir_pairs(const float* older, const float* newer, float* y, std::size_t n) noexcept {
#if defined(__SSE2__)
    if (avx2_sums()) {
        fir_pairs_avx2(older, newer, y, n);
        return;
    }
#endif
    fir_pairs_sse2(older, newer, y, n);
}

}  // namespace steep_detail

// 2:1 decimator. Pairs are kept in a straight line, so that the 85 values a sum reads
// are always contiguous.
class SteepDecimatorF32 {
  public:
    // Two consecutive samples, older first; one sample at half the rate.
    float process(float older, float newer) noexcept {
        make_room(1);
        older_[end_] = older;
        newer_[end_] = newer;
        const float* o = &older_[end_];
        const float* w = &newer_[end_];
        ++end_;
        // Tap k weighs the k-th newest input: the newer and then the older of each pair.
        float acc = 0.0f;
        for (std::size_t m = 0; m < PAIRS; ++m) {
            acc += STEEP_H[2 * m] * *(w - m);
            acc += STEEP_H[2 * m + 1] * *(o - m);
        }
        acc += STEEP_H[2 * PAIRS] * *(w - PAIRS);
        return acc;
    }

    // The same as n calls of process(older[i], newer[i]), out[i] the i-th result; the
    // same bits, and the same state afterwards.
    void process_block(const float* older, const float* newer, float* out, std::size_t n) noexcept {
        while (n > 0) {
            const std::size_t len = n < steep_detail::SPAN ? n : steep_detail::SPAN;
            make_room(len);
            for (std::size_t i = 0; i < len; ++i) {
                older_[end_ + i] = older[i];
                newer_[end_ + i] = newer[i];
            }
            steep_detail::fir_pairs(older_.data() + end_, newer_.data() + end_, out, len);
            end_ += len;
            older += len;
            newer += len;
            out += len;
            n -= len;
        }
    }

    void clear() noexcept {
        older_.fill(0.0f);
        newer_.fill(0.0f);
        end_ = BACK;
    }

  private:
    static constexpr std::size_t PAIRS = STEEP_TAPS / 2;
    static constexpr std::size_t BACK = PAIRS;  // pairs of history a sum reaches
    static_assert(STEEP_TAPS % 2 == 1, "the last tap weighs a newer input");

    // Room for len more pairs after end_: the pairs a sum can still reach move to the
    // front once the arrays are full.
    void make_room(std::size_t len) noexcept {
        if (end_ + len <= BACK + steep_detail::SPAN)
            return;
        for (std::size_t k = 0; k < BACK; ++k) {
            older_[k] = older_[end_ - BACK + k];
            newer_[k] = newer_[end_ - BACK + k];
        }
        end_ = BACK;
    }

    // Pair k (older and newer input) at index k, the newest at end_ - 1.
    std::array<float, BACK + steep_detail::SPAN> older_{}, newer_{};
    std::size_t end_ = BACK;
};

// 1:2 interpolator: a zero stuffed after every input, filtered with 2h, computed as
// its even and odd halves.
class SteepInterpolatorF32 {
  public:
    struct Pair {
        float first;   // earlier
        float second;  // later
    };

    Pair process(float x) noexcept {
        make_room(1);
        hist_[end_] = x;
        const float* v = &hist_[end_];
        ++end_;
        float a = 0.0f, b = 0.0f;
        for (std::size_t k = 0; k <= 42; ++k)
            a += 2.0f * STEEP_H[2 * k] * *(v - k);
        for (std::size_t k = 0; k <= 41; ++k)
            b += 2.0f * STEEP_H[2 * k + 1] * *(v - k);
        return {a, b};
    }

    // The same as n calls of process(x[i]) giving {first[i], second[i]}; the same bits,
    // and the same state afterwards.
    void process_block(const float* x, float* first, float* second, std::size_t n) noexcept {
        while (n > 0) {
            const std::size_t len = n < steep_detail::SPAN ? n : steep_detail::SPAN;
            make_room(len);
            for (std::size_t i = 0; i < len; ++i)
                hist_[end_ + i] = x[i];
            steep_detail::fir_forward(steep_detail::UP_EVEN, hist_.data() + end_, first, len);
            steep_detail::fir_forward(steep_detail::UP_ODD, hist_.data() + end_, second, len);
            end_ += len;
            x += len;
            first += len;
            second += len;
            n -= len;
        }
    }

    void clear() noexcept {
        hist_.fill(0.0f);
        end_ = BACK;
    }

  private:
    static constexpr std::size_t BACK = steep_detail::UP_EVEN.size() - 1;  // history a sum reaches

    // Room for len more inputs after end_: the inputs a sum can still reach move to the
    // front once the array is full.
    void make_room(std::size_t len) noexcept {
        if (end_ + len <= BACK + steep_detail::SPAN)
            return;
        for (std::size_t k = 0; k < BACK; ++k)
            hist_[k] = hist_[end_ - BACK + k];
        end_ = BACK;
    }

    // Input k at index k, the newest at end_ - 1.
    std::array<float, BACK + steep_detail::SPAN> hist_{};
    std::size_t end_ = BACK;
};

}  // namespace orvane_dsp
