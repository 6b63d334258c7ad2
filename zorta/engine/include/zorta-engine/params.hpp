#pragma once
// The engine's own description of its 209 plain-valued parameters (host ids 0..208),
// the three further descriptors of the values the adapter keeps (332..334), and the
// tempo-sync pairing of rate and sync parameters. Constant data, callable from any
// thread (the editor reads it for value texts).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorta_engine {

enum class ParamKind : uint32_t { Linear = 0, Skew = 1, Int = 2, Toggle = 3, Choice = 4 };

struct ParamDesc {
    ParamKind kind;
    float skew_centre;                         // plain value at mid travel for Skew; 0 otherwise
    std::span<const std::string_view> labels;  // Choice: one label per step
    std::string_view unit;                     // empty when the value has none (always for Choice)
    std::string_view id;                       // kebab-case string id, e.g. "op1-eg-r1"
    std::string_view name;                     // display name, e.g. "Op 1 EG R1"
    float min;
    float max;
    float def;  // default in plain units

    // Plain value to the 0..1 knob position.
    float to_normalised(float value) const noexcept;
    // The value text ("440.00 Hz", "0.600", "-5 ct", "On", "Notch").
    std::string display(float value) const;
};

constexpr std::size_t ENGINE_PARAM_COUNT = 209;
constexpr std::size_t OP_BLOCK_SIZE = 22;
constexpr uint32_t HOST_PARAM_COUNT = 335;

extern const std::array<ParamDesc, ENGINE_PARAM_COUNT> ENGINE_PARAMS;

// Descriptors of host ids 332 (Mod Env Delay), 333 (Mod Env Hold) and 334 (Delay Colour),
// which the adapter applies itself and the shared block does not hold.
extern const ParamDesc MOD_ENV_DELAY_DESC;
extern const ParamDesc MOD_ENV_HOLD_DESC;
extern const ParamDesc DELAY_COLOUR_DESC;

// The descriptor of a host id: rows 0..208 and 332..334; null for every other id.
const ParamDesc* engine_param_desc(uint32_t host_id) noexcept;

// Row index of a string id, if the table has it.
std::optional<std::size_t> find_engine_param(std::string_view id) noexcept;

// Positions inside an operator block (row = OP_BLOCK_SIZE * operator + position).
namespace op_pos {
constexpr std::size_t NUM = 0, DENOM = 1, FIXED_HZ = 2, FINE = 3, DETUNE = 4, LEVEL = 5, VEL_SENS = 6,
                      EG_R1 = 7, EG_L1 = 11, KS_BREAK_PT = 15, KS_L_DEPTH = 16, KS_R_DEPTH = 17, KS_RATE = 18,
                      PAN = 19, RATIO_MODE = 20, PHASE = 21;
}

// Row indices after the operator blocks.
namespace pid {
constexpr std::size_t ALGO = 132, FEEDBACK = 133, LFO2_SHAPE = 134, LFO2_RATE = 135, LFO2_DELAY = 136,
                      LFO2_FADE = 137, LFO2_SYNC = 138, PEG_R1 = 139, PEG_L1 = 143, PEG_DEPTH = 147,
                      MOD_ENV_A = 148, MOD_ENV_D = 149, MOD_ENV_S = 150, MOD_ENV_R = 151, MOD_ENV_SHAPE = 152,
                      ASSIGN_MODE = 153, LEGATO = 154, GLIDE_TIME = 155, STACK_DENSITY = 156,
                      STACK_DETUNE = 157, STACK_SPREAD = 158, STACK_PHASE = 159, STACK_DISTRIB = 160,
                      MTX1_DEPTH = 161, LFO1_SHAPE = 169, LFO1_RATE = 170, LFO1_SYNC = 171, DELAY_ON = 172,
                      DELAY_TIME = 173, DELAY_SYNC = 174, DELAY_FEEDBACK = 175, DELAY_MIX = 176,
                      DELAY_PINGPONG = 177, REVERB_ON = 178, REVERB_SIZE = 179, REVERB_DECAY = 180,
                      REVERB_DAMP = 181, REVERB_MIX = 182, MASTER_TUNE = 183, MASTER_VOLUME = 184,
                      FILTER_ENABLE = 185, FILTER_CUTOFF = 186, FILTER_RESONANCE = 187, FILTER_MODE = 188,
                      FILTER_SLOPE = 189, FILTER_DRIVE = 190, FILTER_KEYTRACK = 191,
                      FILTER_CUTOFF_TUNED = 192, LIMITER_ON = 193, HP_CUTOFF = 194, PHASER_ON = 195,
                      PHASER_RATE = 196, PHASER_DEPTH = 197, PHASER_FEEDBACK = 198, PHASER_MIX = 199,
                      PHASER_SPREAD = 200, DYN_ON = 201, DYN_THRESHOLD = 202, DYN_RATIO = 203,
                      DYN_ATTACK = 204, DYN_RELEASE = 205, DYN_MAKEUP = 206, DYN_DRIVE = 207, DYN_MIX = 208;
}

// Host ids past the engine rows.
namespace host_id {
constexpr uint32_t MATRIX_FIRST = 209, MATRIX_LAST = 304, SLOT_DEPTH_FIRST = 305, SLOT_DEPTH_LAST = 312,
                   KS_CURVE_FIRST = 313, KS_CURVE_LAST = 324, EG_CURVE_FIRST = 325, EG_CURVE_LAST = 330,
                   QUALITY = 331, MOD_ENV_DELAY = 332, MOD_ENV_HOLD = 333, DELAY_COLOUR = 334;
}

// ---- tempo sync pairs --------------------------------------------------------

struct SyncPair {
    uint64_t rate_id;
    uint64_t sync_id;
};

// (lfo1-rate, lfo1-sync), (delay-time, delay-sync), (lfo2-rate, lfo2-sync), built once
// from the table on first use.
std::span<const SyncPair> sync_pairs() noexcept;

// Division index 0..17 of a rate or time value of a host id; 0 for ids above 208.
uint64_t sync_index_for(uint32_t host_id, float value) noexcept;

// The sync id paired with a rate id, or none.
std::optional<uint64_t> sync_partner_clap_id(uint64_t host_id) noexcept;

}  // namespace zorta_engine
