#pragma once
// Small helpers for driving the engine as the framework does.

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "orvane-dsp/fp_guard.hpp"
#include "test-support/signal.hpp"
#include "zorta-engine/default_patch.hpp"
#include "zorta-engine/zorta_engine.hpp"

namespace engine_fixture {

using tessaplate_bridge::note::NoteEvent;
using zorta_engine::ZortaEngine;

// The processor's floating-point register (denormals flushed), for the life of the object.
using DenormalsOff = orvane_dsp::FpGuard;

// The 335 host values of the init patch (whole-number rows as 0-based steps).
inline std::array<float, 335> init_host_values() {
    using namespace zorta_engine;
    std::array<float, 335> v{};
    for (std::size_t i = 0; i < ENGINE_PARAM_COUNT; ++i) {
        const float plain = default_param_values()[i];
        v[i] = ENGINE_PARAMS[i].kind == ParamKind::Int ? plain - ENGINE_PARAMS[i].min : plain;
    }
    for (std::size_t s = 0; s < MATRIX_SLOTS; ++s) {
        const MatrixRow& r = default_matrix()[s];
        const std::size_t b = 209 + 6 * s;
        v[b + 0] = r.on ? 1.f : 0.f;
        v[b + 1] = r.source;
        v[b + 2] = r.dest;
        v[b + 3] = r.curve;
        v[b + 4] = r.scale_by;
        v[b + 5] = r.scale_curve;
        if (s >= 8)
            v[305 + (s - 8)] = r.depth;
    }
    for (std::size_t o = 0; o < 6; ++o) {
        v[313 + 2 * o] = 0.f;      // "-Lin"
        v[313 + 2 * o + 1] = 2.f;  // "-Exp"
    }
    return v;
}

// Activation as the framework does it: every value once in order, then reset.
inline void seed(ZortaEngine& e, const std::array<float, 335>& values) {
    for (uint32_t i = 0; i < 335; ++i)
        e.set_param(i, values[i]);
    e.reset();
}

struct Stereo {
    std::vector<float> l, r;
};

// Renders `frames` in host blocks of `block` frames.
inline Stereo render(ZortaEngine& e, std::size_t frames, std::size_t block = 256) {
    Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t at = 0; at < frames; at += block) {
        const std::size_t n = std::min(block, frames - at);
        std::span<float> ch[2] = {std::span<float>(out.l).subspan(at, n),
                                  std::span<float>(out.r).subspan(at, n)};
        e.process(ch);
    }
    return out;
}

// A patch of one pure sine: algorithm 32 with operator 1 alone at full level.
inline std::array<float, 335> sine_patch() {
    auto v = init_host_values();
    v[132] = 31;  // algorithm 32 (0-based step)
    v[133] = 0;   // feedback
    for (int op = 0; op < 6; ++op) {
        const int b = 22 * op;
        v[b + 4] = 100;               // detune 0 (step 100 of -100..100)
        v[b + 5] = op == 0 ? 99 : 0;  // level
        v[b + 17] = 0;                // no key scaling
        v[b + 14] = 0;
    }
    v[11] = v[12] = v[13] = 99;  // op1 EG L1..L3: sustain at full level
    return v;
}

using test_support::measure_hz;

inline double cents(double hz, double ref) {
    return 1200.0 * std::log2(hz / ref);
}

}  // namespace engine_fixture
