#pragma once
// Internal: the ladder's vector kernels per instruction set and response.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "zorta-engine/ladder.hpp"

namespace zorta_engine::ladder::kernels {

inline constexpr float CLIP = 4.3731f;  // |z| from which a stage is saturated

enum Response : int { LP2, LP4, HP2, HP4, BP2, BP4, NOTCH, RESPONSES };

// Everything one pass over the chunks of a run needs, laid out for vector loads.
// Lanes beyond a chunk's used count rest (see OtaLadderLanes::rest) and have their
// input masked to zero and a gain of 1.
struct LadderJob {
    std::size_t chunks = 0;
    std::size_t len = 0;
    std::array<OtaLadderLanes*, CHUNKS> lanes{};
    std::array<const float*, CHUNKS> in{};   // len x LANES values each, sample-major
    std::array<std::size_t, CHUNKS> used{};  // used lanes, 2 x slot count
    alignas(64) std::array<float, CHUNKS * LANES> gain{};
    alignas(64) std::array<float, CHUNKS * LANES> gain_inc{};
    alignas(64) std::array<float, CHUNKS * LANES> gain_target{};
    alignas(64) std::array<uint32_t, CHUNKS * LANES> in_mask{};  // all ones on used lanes
    float* mix_l = nullptr;
    float* mix_r = nullptr;
};

using KernelFn = void (*)(LadderJob& job) noexcept;

// One kernel per instruction set and response, each built in a file of its own
// (ladder_part.cpp.in); a table points at them.
extern const KernelFn SSE2_LP2, SSE2_LP4, SSE2_HP2, SSE2_HP4, SSE2_BP2, SSE2_BP4, SSE2_NOTCH;
extern const KernelFn AVX2_LP2, AVX2_LP4, AVX2_HP2, AVX2_HP4, AVX2_BP2, AVX2_BP4, AVX2_NOTCH;
using KernelTable = std::array<const KernelFn*, RESPONSES>;

extern const KernelTable SSE2_KERNELS;
extern const KernelTable AVX2_KERNELS;

}  // namespace zorta_engine::ladder::kernels
