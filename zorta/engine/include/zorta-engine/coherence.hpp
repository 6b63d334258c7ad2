#pragma once
// Judgements on one matrix route that the editor shows and the randomiser repairs.

#include <cstdint>

namespace zorta_engine {

// 0 coherent (or no source / no destination); 1 the destination is coarser than the
// source, so per-voice or per-lane differences collapse; 2 an LFO modulates its own
// rate; 3 Voice Idx into a destination where it has no effect.
uint8_t coherence(uint8_t source, uint8_t dest) noexcept;

}  // namespace zorta_engine
