#pragma once
// Internal: the vector render kernels per instruction set, width and algorithm.

#include <array>
#include <cstddef>

#include "zorta-engine/stack.hpp"

namespace zorta_engine::tick {

using RenderFn = void (*)(Stack& st, float* left, float* right, std::size_t n, const StackRamps* ramps) noexcept;

struct RenderTables {
  std::array<RenderFn, ALGORITHM_COUNT> w4;
  std::array<RenderFn, ALGORITHM_COUNT> w8;
};

extern const RenderTables SSE2_TABLES;
extern const RenderTables AVX2_TABLES;

// The AVX2 kernels when the processor has them, else the SSE2 ones; chosen once.
const RenderTables& chosen_tables() noexcept;

}  // namespace zorta_engine::tick
