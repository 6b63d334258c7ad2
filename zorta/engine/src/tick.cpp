// The choice between the SSE2 kernels (the x86-64 baseline) and the AVX2 ones, made
// once from what the processor offers. The kernels themselves are built from
// tick_part.cpp.in, in parts.
#include "tick_kernels.hpp"

namespace zorta_engine::tick {

const RenderTables SSE2_TABLES = {{&SSE2_W4_0, &SSE2_W4_1, &SSE2_W4_2, &SSE2_W4_3},
                                  {&SSE2_W8_0, &SSE2_W8_1, &SSE2_W8_2, &SSE2_W8_3}};
const RenderTables AVX2_TABLES = {{&AVX2_W4_0, &AVX2_W4_1, &AVX2_W4_2, &AVX2_W4_3},
                                  {&AVX2_W8_0, &AVX2_W8_1, &AVX2_W8_2, &AVX2_W8_3}};

namespace {
const RenderTables* pick_tables() noexcept {
    __builtin_cpu_init();  // may run before the runtime's own CPU probe
    return __builtin_cpu_supports("avx2") ? &AVX2_TABLES : &SSE2_TABLES;
}
// Chosen when the library is loaded, so the first render on the audio thread
// never waits on a guarded initialisation.
const RenderTables* const CHOSEN = pick_tables();
}  // namespace

const RenderTables& chosen_tables() noexcept {
    return CHOSEN != nullptr ? *CHOSEN : SSE2_TABLES;
}

}  // namespace zorta_engine::tick

namespace zorta_engine {

void Stack::render(float* left, float* right, std::size_t n, const StackRamps* ramps) noexcept {
    const tick::RenderTables& t = tick::chosen_tables();
    const std::size_t a = algo_index(algorithm);
    (density <= 4 ? t.kernel4(a) : t.kernel8(a))(*this, left, right, n, ramps);
}

StereoSample Stack::tick_stereo() noexcept {
    float l = 0.0f;
    float r = 0.0f;
    render(&l, &r, 1, nullptr);
    return {l, r};
}

}  // namespace zorta_engine
