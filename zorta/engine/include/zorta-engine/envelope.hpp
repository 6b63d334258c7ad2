#pragma once
// Voice envelopes: the operator envelope (rates and levels on the 0..99 scale, an
// exponential log-domain curve or a linear squared-level curve), the pitch envelope
// and the modulation envelope, plus keyboard level scaling. All of them advance
// once per render run with the run's length in seconds; none allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "zorta-engine/lanes.hpp"

namespace zorta_engine {

// Effective level of output/envelope levels 0..19; levels 20 and above use level + 28.
inline constexpr std::array<uint32_t, 20> LOW_LEVELS = {0,  5,  9,  13, 17, 20, 23, 25, 27, 29,
                                                        31, 33, 35, 37, 39, 41, 42, 43, 45, 46};

// Keyboard scaling depth of the Exp curves by number of 3-key groups (0..32).
inline constexpr std::array<uint8_t, 33> KS_EXP_CURVE = {
    0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   11,  14,  16,  19,  23,  27, 33,
    39, 47, 56, 66, 80, 94, 110, 126, 142, 158, 174, 190, 206, 222, 238, 250};

// Pitch-envelope speed of rate settings 0..99; x PEG_RATE_SCALE gives semitones per second.
inline constexpr std::array<uint8_t, 100> PEG_RATES = {
    1,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   9,   10,  10,  11,  11,
    12,  12,  13,  13,  14,  14,  15,  16,  16,  17,  18,  18,  19,  20,  21,  22,  23,  24,  25,  26,
    27,  28,  30,  31,  33,  34,  36,  37,  38,  39,  41,  42,  44,  46,  47,  49,  51,  53,  54,  56,
    58,  60,  62,  64,  66,  68,  70,  72,  74,  76,  79,  82,  85,  88,  91,  94,  98,  102, 106, 110,
    115, 120, 125, 130, 135, 141, 147, 153, 159, 165, 171, 178, 185, 193, 202, 211, 232, 243, 254, 255};
inline constexpr float PEG_RATE_SCALE = 0.5633803f;

// Effective level y of a level setting (0..99, larger counts as 99).
constexpr uint32_t effective_level(uint32_t level) noexcept {
    const uint32_t l = level > 99 ? 99 : level;
    return l < 20 ? LOW_LEVELS[l] : l + 28;
}

// Keyboard level scaling offset in level steps (1/8 of a doubling each).
// Curves: 0 "-Lin", 1 "+Lin", 2 "-Exp", 3 "+Exp".
int32_t ks_level_offset(uint8_t key, uint8_t break_point, uint8_t left_depth, uint8_t left_curve,
                        uint8_t right_depth, uint8_t right_curve) noexcept;

// Operator envelope of one lane on its own. A stack keeps its envelopes in EgRows, which
// step them the same way, bit for bit.
struct EgState {
    enum Segment : uint8_t { IDLE = 0, ATTACK = 1, DECAY1 = 2, DECAY2 = 3, SUSTAIN = 4, RELEASE = 5 };

    float gain = 0.0f;       // current gain, the output
    float amp = 0.0f;        // full-scale amplitude from operator cooking
    float log_level = 0.0f;  // current level, log2 units relative to amp
    uint8_t segment = IDLE;
    bool linear = false;                // the operator's EG curve is Lin
    bool declick = false;               // a declick runs: the release moves linearly
    float log_amp = 0.0f;               // log2 amp, or -15 when amp is not above 0
    std::array<float, 4> level_log{};   // targets in log2 units relative to amp
    std::array<float, 4> log_rate{};    // exponential curve: log2 units per second
    std::array<float, 4> level_gain{};  // target gain of segments 1..4 (levels L1..L4)
    std::array<float, 4> lin_rate{};    // linear curve: gain per second

    // Sets every field but gain, log_level, segment and declick, so that a legato
    // retarget moves the targets without restarting. rates/levels are 0..99 settings,
    // a the full-scale amplitude, r the keyboard rate scale.
    void cook(const std::array<uint8_t, 4>& rates, const std::array<uint8_t, 4>& levels, bool linear_curve,
              float a, float r) noexcept;
    // Restarts the attack from the present gain (note on, pedal-held retrigger).
    void restart_attack() noexcept;
    // Moves a non-idle lane into its release (note off).
    void release() noexcept;
    // A 5 ms linear fade to zero, or idle at once when silent.
    void start_declick() noexcept;

    // Advances by t seconds and returns the new gain.
    float tick(float t) noexcept;
};

struct EgGainRun;

namespace eg_detail {
// Whether the processor has AVX2, found when the library is loaded (see
// EgRow::wide_ticks); cooking reads it too.
extern const bool WIDE_TICKS;
}  // namespace eg_detail

// The operator envelopes of one unison lane of a stack, field by field across the
// operators (six, then two never ticked), each field EgState's: a tick works out a vector
// of operators at a time, and at a density of 1 a stack's six envelopes are one row.
struct alignas(64) EgRow {
    static constexpr std::size_t WIDTH = 8;
    // What a tick on a falling exponential reads and writes comes first, in six cache
    // lines; the rest only when a segment ends or a note moves.
    uint8_t segment[WIDTH] = {};
    bool linear[WIDTH] = {};
    bool declick[WIDTH] = {};
    alignas(32) float log_level[WIDTH] = {};
    float amp[WIDTH] = {};
    float gain[WIDTH] = {};
    float level_log[4][WIDTH] = {};
    float log_rate[4][WIDTH] = {};
    float log_amp[WIDTH] = {};
    float level_gain[4][WIDTH] = {};
    float lin_rate[4][WIDTH] = {};

    // Operator op's envelope as one EgState, and back.
    EgState get(std::size_t op) const noexcept;
    void put(std::size_t op, const EgState& e) noexcept;

    // EgState's steps on operator op.
    void cook(std::size_t op, const std::array<uint8_t, 4>& rates, const std::array<uint8_t, 4>& levels,
              bool linear_curve, float a, float r) noexcept;
    // What cook() writes for operator op, taken from a row cooked from the same settings;
    // the running state (gain, level, segment, declick) stays this row's own.
    void take_cooked(const EgRow& c, std::size_t op) noexcept;
    void restart_attack(std::size_t op) noexcept;
    void release(std::size_t op) noexcept;
    void start_declick(std::size_t op) noexcept;

    // Ticks operators 0..OPS of rows[0..n) by t seconds, row l's operator i gain into
    // gains[i][l] (an OpLanes' shape); true when every envelope ticked is then in its
    // sustain. Where a gain comes from the exponential curve (exp2(log_level) * amp), it and
    // its place in gains wait in later, to be written by its flush().
    // wide: eight operators at a time (AVX2) rather than four, the same bits either way;
    // wide_ticks() tells whether the processor has it.
    static bool tick_rows(EgRow* rows, std::size_t n, float t, float (*gains)[LANES], EgGainRun& later,
                          bool wide = wide_ticks()) noexcept;
    static bool wide_ticks() noexcept { return eg_detail::WIDE_TICKS; }
};

// Operator envelope gains left by EgRow::tick_rows for one run of exponentials over many
// rows (of many stacks), four at a time where the processor has AVX2: a library call per
// envelope costs several times as much, and a stack at one lane has only six. Until
// flush() those envelopes' gain and the gains written for them are stale, and their amp
// (read by the flush) must stay as it was at the tick.
struct EgGainRun {
    static constexpr std::size_t ROWS = 24;  // a full run flushes before it takes more
    // Log2 units, OPS a row (a row's stores reach two past it, into the next row's or the
    // spare two); +0 where no gain waits.
    float level[ROWS * OPS + 2];
    EgRow* row[ROWS];
    float* out[ROWS];     // operator i's gain goes to out[r][i * LANES] besides the row
    uint8_t waits[ROWS];  // the operators whose gain waits, a bit each
    std::size_t count = 0;

    // exp2(level) * amp into each waiting envelope's gain and out, as EgState::tick
    // computes it; empties the run. Inline for the common empty run of sustained stacks.
    void flush() noexcept {
        if (count != 0)
            run();
    }

  private:
    void run() noexcept;
};

// Pitch envelope of one lane, in semitones.
struct PitchEgState {
    enum Segment : uint8_t { IDLE = 0, HOLD = 4, RELEASE = 5 };

    float value = 0.0f;             // semitones, the output
    std::array<float, 4> levels{};  // semitones
    std::array<float, 4> rates{};   // semitones per second
    uint8_t segment = IDLE;         // 0 idle, 1..3 toward levels 1..3, 4 hold, 5 release

    // Note-on set-up: levels -99..99 scaled by depth (semitones), rates 0..99. The
    // value is kept so a retriggered voice glides on from where it is.
    void setup(const std::array<uint8_t, 4>& rate_settings, const std::array<int8_t, 4>& level_settings,
               float depth) noexcept;
    // What setup() writes, taken from a lane set up from the same settings; the value
    // stays this lane's own.
    void take_setup(const PitchEgState& c) noexcept {
        levels = c.levels;
        rates = c.rates;
        segment = c.segment;
    }
    void release() noexcept;
    float tick(float t) noexcept;
};

// The voice's modulation envelope, a 0..1 matrix source.
struct ModEnvState {
    enum Segment : uint8_t { IDLE = 0, DELAY = 1, ATTACK = 2, HOLD = 3, DECAY = 4, SUSTAIN = 5, RELEASE = 6 };

    float value = 0.0f;    // 0..1, the output
    float sustain = 0.0f;  // 0..1
    float attack = 0.0f;   // linear: per-second rates; exponential: time constants in seconds
    float decay = 0.0f;
    float release = 0.0f;
    float delay = 0.0f;  // seconds
    float hold = 0.0f;   // seconds
    float timer = 0.0f;  // seconds left in the delay or hold segment
    uint8_t segment = IDLE;
    bool exponential = false;

    // Note-on set-up from the patch's times in milliseconds (negative or NaN count as 0).
    void setup(float delay_ms, float attack_ms, float hold_ms, float decay_ms, float sustain_level,
               float release_ms, bool exponential_shape) noexcept;
    void release_note() noexcept;
    float tick(float t) noexcept;
};

}  // namespace zorta_engine
