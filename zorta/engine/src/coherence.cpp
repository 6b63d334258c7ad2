/*
 * Grades a modulation route by comparing how finely its source and destination vary, after
 * singling out empty routes and a few special pairs.
 */
#include "zorta-engine/coherence.hpp"

#include "zorta-engine/matrix_defs.hpp"

namespace zorta_engine {

namespace {

// Granularity: 0 shared by all voices, 1 one value per voice, 2 one value per lane.
uint8_t source_class(uint8_t s) noexcept {
    using namespace matrix::src;
    switch (s) {
    case LFO1:
    case MOD_WHEEL:
    case AFTERTOUCH:
        return 0;
    case PITCH_EG:
    case MOD_ENV:
    case VELOCITY:
    case KEY:
        return 1;
    default:
        return 2;
    }
}

// An unlisted destination counts as per lane, so no source can be finer than it.
uint8_t dest_class(uint8_t d) noexcept {
    using namespace matrix::dst;
    switch (d) {
    case LFO1_RATE:
    case DELAY_MIX:
    case REVERB_MIX:
        return 0;
    case LFO2_RATE:
    case STACK_DETUNE:
    case STACK_SPREAD:
    case CUTOFF:
    case RESONANCE:
    case FILTER_DRIVE:
    case MOD_ENV_RATE:
        return 1;
    default:
        return 2;
    }
}

}  // namespace

uint8_t coherence(uint8_t source, uint8_t dest) noexcept {
    using namespace matrix;
    if (dest == dst::NONE || source == src::NONE)
        return 0;
    // Tested before the classes, which would give these pairs 1: VOICE_IDX falls to the default 2.
    if (source == src::VOICE_IDX &&
        (dest == dst::DELAY_MIX || dest == dst::REVERB_MIX || dest == dst::CUTOFF || dest == dst::RESONANCE ||
         dest == dst::FILTER_DRIVE)) {
        return 3;
    }
    // By class alone the LFO1 pair would give 0 and the LFO2 pair 1.
    if ((source == src::LFO1 && dest == dst::LFO1_RATE) || (source == src::LFO2 && dest == dst::LFO2_RATE))
        return 2;
    // KEY (1) into DELAY_MIX (0) gives 1, into CUTOFF (1) gives 0.
    return source_class(source) > dest_class(dest) ? 1 : 0;
}

}  // namespace zorta_engine
