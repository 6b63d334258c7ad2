#pragma once
// The working record of one random patch: the values being built, the caller's generator, the
// next free modulation-matrix row and the shape of the current algorithm, with the primitives
// and draw forms every recipe is written in. Editor thread only; nothing here can fail.

#include <cstdint>
#include <vector>

#include "zorta-engine/algorithms.hpp"
#include "zorta/params.hpp"
#include "tessaplate/random.hpp"

namespace zorta {
// Seeds and the generator belong to the editor framework, which also draws seeds for random
// presets; the instrument's patches are built with the same ones.
using tessaplate::random::Rng;
using tessaplate::random::Seed;
using tessaplate::random::Weighted;
}  // namespace zorta

namespace zorta::random {

// Positions in `PARAMS` of the records the randomiser writes by name.
namespace ix {
inline constexpr std::uint32_t ALGORITHM = 132, FEEDBACK = 133;
inline constexpr std::uint32_t LFO2_SHAPE = 134, LFO2_RATE = 135, LFO2_DELAY = 136, LFO2_FADE = 137,
                               LFO2_SYNC = 138;
inline constexpr std::uint32_t PEG_R1 = 139, PEG_L1 = 143, PEG_DEPTH = 147;  // R1..R4, then L1..L4
inline constexpr std::uint32_t MOD_ENV_A = 148, MOD_ENV_D = 149, MOD_ENV_S = 150, MOD_ENV_SHAPE = 152;
inline constexpr std::uint32_t ASSIGN = 153, LEGATO = 154, GLIDE = 155;
inline constexpr std::uint32_t STACK_DENSITY = 156, STACK_DETUNE = 157, STACK_SPREAD = 158, STACK_PHASE = 159,
                               STACK_DISTRIB = 160;
inline constexpr std::uint32_t LFO1_SHAPE = 169, LFO1_RATE = 170, LFO1_SYNC = 171;
inline constexpr std::uint32_t DELAY_ON = 172, DELAY_TIME = 173, DELAY_SYNC = 174, DELAY_FB = 175,
                               DELAY_MIX = 176, PING_PONG = 177;
inline constexpr std::uint32_t REVERB_ON = 178, REVERB_SIZE = 179, REVERB_DECAY = 180, REVERB_DAMP = 181,
                               REVERB_MIX = 182;
inline constexpr std::uint32_t MASTER_TUNE = 183, MASTER_VOL = 184;
inline constexpr std::uint32_t FILTER_ENABLE = 185, FILTER_CUTOFF = 186, FILTER_RESO = 187, FILTER_MODE = 188,
                               FILTER_SLOPE = 189, FILTER_DRIVE = 190, FILTER_KEYTRK = 191,
                               CUTOFF_TUNED = 192;
inline constexpr std::uint32_t LIMITER = 193, HP_CUTOFF = 194;
inline constexpr std::uint32_t PHASER_ON = 195, PHASER_RATE = 196, PHASER_DEPTH = 197, PHASER_FB = 198,
                               PHASER_MIX = 199;
inline constexpr std::uint32_t DYN_ON = 201, DYN_THRESH = 202, DYN_RATIO = 203, DYN_MAKEUP = 206,
                               DYN_DRIVE = 207, DYN_MIX = 208;
}  // namespace ix

// Matrix source codes.
namespace src {
inline constexpr std::uint8_t NONE = 0, LFO1 = 1, LFO2 = 2, PITCH_EG = 3, MOD_ENV = 4, MOD_WHEEL = 5,
                              AFTERTOUCH = 6, VELOCITY = 7, KEY = 8, VOICE_IDX = 9, VOICE_SPREAD = 10,
                              VOICE_RAND = 11;
}
// Matrix destination codes the randomiser uses; operators are 1..6.
namespace dst {
constexpr std::uint8_t op_pitch(std::uint32_t k) {
    return static_cast<std::uint8_t>(3 * k - 2);
}
constexpr std::uint8_t op_level(std::uint32_t k) {
    return static_cast<std::uint8_t>(3 * k - 1);
}
constexpr std::uint8_t op_pan(std::uint32_t k) {
    return static_cast<std::uint8_t>(3 * k);
}
constexpr std::uint8_t op_phase(std::uint32_t k) {
    return static_cast<std::uint8_t>(35 + k);
}
inline constexpr std::uint8_t GLOBAL_PITCH = 19, LFO2_PHASE = 22, FEEDBACK = 27, CUTOFF = 28;
}  // namespace dst
// Matrix curve codes the randomiser uses.
namespace curve {
inline constexpr std::uint8_t LIN = 0, UNIPOLAR = 9;
}

// Row r is 0..15.
constexpr std::uint32_t row_field(std::uint32_t r, MatrixField f) {
    return matrix_param(r + 1, f);
}
constexpr std::uint32_t row_depth(std::uint32_t r) {
    return matrix_depth(r + 1);
}

// A frequency ratio as numerator 1..32, denominator 1..8 and a fine part in hundredths added to
// the numerator (3/1 + 50/100 is 3.5).
struct PackedRatio {
    std::uint8_t num = 1;
    std::uint8_t den = 1;
    std::int8_t fine = 0;
    friend constexpr bool operator==(PackedRatio, PackedRatio) = default;
};

using OpList = std::vector<std::uint32_t>;  // operators 1..6, ascending

struct Sound {
    Sound(std::vector<float> values, Rng& rng);

    std::vector<float> values;  // PARAM_COUNT plain values, stepped records as steps
    Rng& rng;
    std::uint32_t next_row = 2;  // 0..16
    zorta_engine::AlgoShape shape = zorta_engine::ALGORITHMS[0];

    float get(std::uint32_t index) const { return values[index]; }
    // A write through the record's clamp (rounding discrete kinds half away from zero).
    void set(std::uint32_t index, float value);
    float op(std::uint32_t k, OpField f) const { return values[op_param(k, f)]; }
    void set_op(std::uint32_t k, OpField f, float value) { set(op_param(k, f), value); }

    // Makes algorithm `alg` (1..32) current: its shape, and the Algorithm step alg - 1.
    void use_algorithm(std::uint32_t alg);

    // Writes row `row` directly: On, Source, Dest, Curve, Scale By, Scale Curve Lin, depth in -1..1.
    void slot(std::uint32_t row, std::uint8_t source, std::uint8_t dest, std::uint8_t scale_by,
              std::uint8_t curve, float depth);
    // Writes a row at `next_row` and moves it on; with all 16 rows used nothing is written. The
    // caller has made every draw the row needs before calling.
    void add_row(std::uint8_t source, std::uint8_t dest, std::uint8_t scale_by, std::uint8_t curve,
                 float depth);
    // Some switched-on row with a non-zero depth has `source` as Source or Scale By.
    bool uses(std::uint8_t source) const;
    void ratio(std::uint32_t k, PackedRatio r);

    OpList carriers() const;
    OpList modulators() const;
    OpList direct_feeders() const;  // modulators feeding a carrier directly

    // Draw forms.
    float u() { return rng.unit(); }
    // jit(x): clamp(x + 0.2U - 0.1, 0, 1).
    float jit(float x);
    // t = clamp(a + 0.2b - 0.1, 0, 1) from two draws, a first.
    float position();
    // lo + below(hi - lo + 1).
    float byte_range(std::uint8_t lo, std::uint8_t hi);
};

// Half away from zero.
float round_half(float x);
// sign(s) x cbrt(|s| / 24): the matrix depth that moves a pitch destination by s semitones.
float pitch_depth(float semitones);
// The plain value that the engine reads as tempo subdivision i of `index`'s record.
float synced(std::uint32_t index, std::uint32_t subdivision);

}  // namespace zorta::random
