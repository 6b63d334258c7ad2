#pragma once
// The cooked per-run parameter snapshot that voice, matrix and effect code reads:
// whole-number values made whole and clamped into small integers, switches as flags,
// tempo-sync divisions worked out, matrix slots unpacked. Refreshed in place from the
// shared block (no allocation) at the start of a run in which a value changed.

#include <array>
#include <cstdint>

#include "zorta-engine/shared_params.hpp"

namespace zorta_engine {

struct OpParams {
    std::array<uint8_t, 4> eg_rates{};   // R1..R4, 0..99
    std::array<uint8_t, 4> eg_levels{};  // L1..L4, 0..99
    float fixed_hz = 440.0f;             // Hz, used in fixed-frequency mode
    float pan = 0.0f;                    // -1..1
    float phase = 0.0f;                  // start phase, cycles 0..1
    uint8_t ratio_num = 1;               // 1..32
    uint8_t ratio_den = 1;               // 1..8
    int8_t fine = 0;                     // -100..100, hundredths of the ratio
    int8_t detune = 0;                   // cents, -100..100
    uint8_t level = 99;                  // output level 0..99
    uint8_t vel_sens = 3;                // 0..7
    uint8_t ks_break = 60;               // key 0..127
    uint8_t ks_l_depth = 0;              // 0..99
    uint8_t ks_r_depth = 30;             // 0..99
    uint8_t ks_rate = 2;                 // 0..7
    uint8_t ks_l_curve = 0;              // 0 "-Lin", 1 "+Lin", 2 "-Exp", 3 "+Exp"
    uint8_t ks_r_curve = 2;
    bool eg_linear = false;   // envelope curve "Lin" (else "Exp")
    bool fixed_mode = false;  // fixed frequency instead of ratio
};

struct StackParams {
    float detune = 0.0f;  // cents
    float spread = 0.0f;  // 0..1
    float phase = 0.0f;   // 0..1
    uint8_t density = 1;  // lanes 1..8
    uint8_t distrib = 0;  // 0 Linear, 1 Geometric, 2 Random
};

struct PitchEgParams {
    std::array<uint8_t, 4> rates{};  // 0..99
    std::array<int8_t, 4> levels{};  // -99..99
};

struct Lfo2Params {
    uint64_t division = 0;  // 0..17 into SUBDIVISIONS
    float rate = 0.0f;      // Hz
    float delay = 0.0f;     // ms
    float fade = 0.0f;      // ms
    uint8_t shape = 0;      // 0 Sine, 1 Tri, 2 Saw+, 3 Saw-, 4 Pulse, 5 S&H
    bool sync = false;
};

struct VoiceParams {
    float feedback = 0.0f;     // 0..7
    float master_tune = 0.0f;  // cents
    float peg_depth = 0.0f;    // semitones
    uint8_t algorithm = 1;     // 1..32
};

struct ModEnvParams {
    float delay = 0.0f;    // ms; the engine's own copy of host id 332
    float attack = 0.0f;   // ms
    float hold = 0.0f;     // ms; the engine's own copy of host id 333
    float decay = 0.0f;    // ms
    float sustain = 0.0f;  // 0..1
    float release = 0.0f;  // ms
    bool exponential = false;
};

struct Lfo1Params {
    uint64_t division = 0;
    float rate = 0.0f;  // Hz
    uint8_t shape = 0;
    bool sync = false;
};

struct DelayParams {
    uint64_t division = 0;
    float time = 0.0f;      // ms
    float feedback = 0.0f;  // 0..0.95
    float extra = 0.0f;     // always 0
    float mix = 0.0f;       // 0..1
    float colour = 0.0f;    // -1..1; the engine's own copy of host id 334
    bool on = false;
    bool sync = false;
    bool pingpong = false;
};

struct ReverbParams {
    float size = 0.0f;
    float decay = 0.0f;  // seconds
    float damp = 0.0f;
    float mix = 0.0f;
    bool on = false;
};

struct PhaserParams {
    float rate = 0.0f;  // Hz
    float depth = 0.0f;
    float feedback = 0.0f;
    float mix = 0.0f;
    float spread = 0.0f;  // 0..1 (the stereo angle / 180)
    bool on = false;
};

struct DynamicsParams {
    float threshold = 0.0f;  // dB
    float ratio = 1.0f;
    float attack = 0.0f;   // ms
    float release = 0.0f;  // ms
    float makeup = 0.0f;   // dB
    float drive = 0.0f;    // dB
    float mix = 0.0f;
    bool on = false;
};

struct OutputParams {
    float master_tune = 0.0f;    // cents
    float master_volume = 0.0f;  // dB
    bool limiter_on = false;
};

struct AssignParams {
    float glide_time = 0.0f;  // ms
    bool solo = false;
    bool legato = false;
};

struct FilterParams {
    float cutoff = 20000.0f;  // Hz
    float resonance = 0.0f;   // 0..1
    float drive = 1.0f;
    float keytrack = 0.0f;  // 0..1
    uint8_t mode = 0;       // 0 LP, 1 HP, 2 BP, 3 Notch
    bool enabled = false;
    bool four_pole = true;
};

struct EngineParams {
    std::array<float, 8> mtx_depths{};  // slots 1..8
    StackParams stack;
    PitchEgParams peg;
    Lfo2Params lfo2;
    VoiceParams voice;
    std::array<OpParams, 6> ops{};
    ModEnvParams mod_env;
    Lfo1Params lfo1;
    DelayParams delay;
    float low_cut_hz = 20.0f;
    std::array<MatrixRow, MATRIX_SLOTS> matrix{};
    ReverbParams reverb;
    PhaserParams phaser;
    DynamicsParams dynamics;
    OutputParams output;
    AssignParams assign;
    FilterParams filter;

    static EngineParams from_shared(const SharedParams& shared) noexcept;

    // Re-reads every field from the block; tests nothing for change. The three values the
    // shared block does not hold (mod-env delay and hold, delay colour) are set to 0 here;
    // the engine puts its own copies back right after.
    void snapshot_from(const SharedParams& shared) noexcept;
};

}  // namespace zorta_engine
