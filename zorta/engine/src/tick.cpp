// The SSE2 kernels (the x86-64 baseline) and the choice between them and the AVX2
// ones, made once from what the processor offers.
#include <bit>
#include <utility>

#include "orvane-dsp/simd.hpp"
#include "tick_kernels.hpp"
#include "zorta-engine/sine.hpp"

namespace zorta_engine::tick {
namespace {
#include "tick_kernel.inl"

using orvane_dsp::simd::F32x4;
}  // namespace

const RenderTables SSE2_TABLES = {render_table<F32x4, 4>(std::make_index_sequence<ALGORITHM_COUNT>{}),
                                  render_table<F32x4, 8>(std::make_index_sequence<ALGORITHM_COUNT>{})};

namespace {
const RenderTables* pick_tables() noexcept {
  __builtin_cpu_init();  // may run before the runtime's own CPU probe
  return __builtin_cpu_supports("avx2") ? &AVX2_TABLES : &SSE2_TABLES;
}
// Chosen when the library is loaded, so the first render on the audio thread
// never waits on a guarded initialisation.
const RenderTables* const CHOSEN = pick_tables();
}  // namespace

const RenderTables& chosen_tables() noexcept { return CHOSEN != nullptr ? *CHOSEN : SSE2_TABLES; }

}  // namespace zorta_engine::tick

namespace zorta_engine {

void Stack::render(float* left, float* right, std::size_t n, const StackRamps* ramps) noexcept {
  const tick::RenderTables& t = tick::chosen_tables();
  const std::size_t a = algo_index(algorithm);
  (density <= 4 ? t.w4[a] : t.w8[a])(*this, left, right, n, ramps);
}

StereoSample Stack::tick_stereo() noexcept {
  float l = 0.0f;
  float r = 0.0f;
  render(&l, &r, 1, nullptr);
  return {l, r};
}

}  // namespace zorta_engine
