#pragma once
// Internal: the vector render kernels per instruction set, width and algorithm.

#include <array>
#include <cstddef>

#include "zorta-engine/stack.hpp"

namespace zorta_engine::tick {

using RenderFn = void (*)(Stack& st, float* left, float* right, std::size_t n,
                          const StackRamps* ramps) noexcept;

// The kernels of one instruction set and width come in parts of ALGOS_PER_PART
// algorithms, each part built in a file of its own (tick_part.cpp.in).
inline constexpr std::size_t ALGOS_PER_PART = 8;
inline constexpr std::size_t RENDER_PARTS = 4;
static_assert(ALGOS_PER_PART * RENDER_PARTS == ALGORITHM_COUNT);
using RenderPart = std::array<RenderFn, ALGOS_PER_PART>;

extern const RenderPart SSE2_W4_0, SSE2_W4_1, SSE2_W4_2, SSE2_W4_3;
extern const RenderPart SSE2_W8_0, SSE2_W8_1, SSE2_W8_2, SSE2_W8_3;
extern const RenderPart AVX2_W4_0, AVX2_W4_1, AVX2_W4_2, AVX2_W4_3;
extern const RenderPart AVX2_W8_0, AVX2_W8_1, AVX2_W8_2, AVX2_W8_3;

struct RenderTables {
    std::array<const RenderPart*, RENDER_PARTS> w4;
    std::array<const RenderPart*, RENDER_PARTS> w8;

    // The kernel of algorithm index a for four or eight lanes.
    RenderFn kernel4(std::size_t a) const noexcept { return (*w4[a / ALGOS_PER_PART])[a % ALGOS_PER_PART]; }
    RenderFn kernel8(std::size_t a) const noexcept { return (*w8[a / ALGOS_PER_PART])[a % ALGOS_PER_PART]; }
};

extern const RenderTables SSE2_TABLES;
extern const RenderTables AVX2_TABLES;

// The AVX2 kernels when the processor has them, else the SSE2 ones; chosen once.
const RenderTables& chosen_tables() noexcept;

}  // namespace zorta_engine::tick
