// The ladder's AVX2 kernels: eight lanes in one register. Only reached when the
// processor reports AVX2 (see ladder.cpp). Only this file is built with AVX2 (see
// the engine's CMakeLists); the kernels stay inside its anonymous namespace.
#include "ladder_kernels.hpp"
#include "orvane-dsp/simd.hpp"

namespace zorta_engine::ladder::kernels {
namespace {

#include "ladder_kernel.inl"

using orvane_dsp::simd::F32x8;
}  // namespace

const KernelTable AVX2_KERNELS = kernel_table<F32x8>();

}  // namespace zorta_engine::ladder::kernels
