// The AVX2 kernels: eight lanes in one register. Only reached when the processor
// reports AVX2 (see tick.cpp). This file alone is built with AVX2 (see the
// engine's CMakeLists); the kernels stay inside its anonymous namespace and the
// lane vectors in their own (see orvane-dsp/simd.hpp), so nothing built here
// stands in for a baseline function at link time.
#include <bit>
#include <utility>

#include "orvane-dsp/simd.hpp"
#include "tick_kernels.hpp"
#include "zorta-engine/sine.hpp"

namespace zorta_engine::tick {
namespace {
#include "tick_kernel.inl"

// Four lanes here bring the rounding instruction the wider instruction set includes.
using orvane_dsp::simd::F32x4;
using orvane_dsp::simd::F32x8;
}  // namespace

const RenderTables AVX2_TABLES = {render_table<F32x4, 4>(std::make_index_sequence<ALGORITHM_COUNT>{}),
                                  render_table<F32x8, 8>(std::make_index_sequence<ALGORITHM_COUNT>{})};

}  // namespace zorta_engine::tick
