#pragma once
// One voice: six FM operators, each running 1..8 unison lanes side by side, wired
// by one of the 32 algorithms. Everything slower than the sample rate (pitch,
// levels, envelopes, pans, feedback) is cooked into the record between ticks; the
// tick only reads it. Audio thread only; nothing here allocates.

#include <array>
#include <cstddef>
#include <cstdint>

#include "zorta-engine/algorithms.hpp"
#include "zorta-engine/engine_params.hpp"
#include "zorta-engine/envelope.hpp"
#include "zorta-engine/lanes.hpp"
#include "zorta-engine/routing.hpp"

namespace zorta_engine {

constexpr std::size_t HISTORY_SLOTS = 16;  // two base samples at 4x plus the interpolation reach

// Start phase of every lane of the voice's LFO 2 by shape: Sine, Tri (a quarter
// cycle), Saw+, Saw- (half a cycle), Pulse, S&H.
inline constexpr std::array<uint32_t, 6> LFO2_START_PHASES = {0, 0x40000000u, 0x80000000u, 0x80000000u, 0, 0};

// Per-sample increments the block loop adds after every tick of a modulated voice.
// Each pointer names 6 x 8 values (operator, lane); a group is applied only when its
// flag is set.
struct StackRamps {
    const float (*amp)[LANES] = nullptr;  // amp_offset increments
    const float (*pan_left)[LANES] = nullptr;
    const float (*pan_right)[LANES] = nullptr;
    const int32_t (*phase)[LANES] = nullptr;  // phase_offset increments, wrapping
    bool levels = false;
    bool pans = false;
    bool phases = false;
};

struct StackOp {
    alignas(32) uint32_t phase[LANES] = {};     // 2^32 per cycle
    alignas(32) uint32_t inc[LANES] = {};       // per oversampled sample, after pitch offsets
    alignas(32) uint32_t base_inc[LANES] = {};  // before pitch offsets
    alignas(32) float fb_gain[LANES] = {};      // non-zero only on the feedback source
};

struct Stack {
    enum State : uint8_t { IDLE = 0, ON = 1, RELEASED = 2, DECLICK = 3 };

    OpLanes op_pitch;                                 // semitones, from the modulation layer
    OpLanes op_pan;                                   // added to the operator's pan before clamping
    alignas(32) float lane_pitch_mod[LANES] = {};     // semitones
    alignas(32) float lane_pitch_offset[LANES] = {};  // semitones
    OpLanes history[HISTORY_SLOTS];                   // operator outputs of the last 16 ticks
    OpLanes last_out;                                 // operator outputs of the latest tick
    OpLanes amp_offset;                               // added to env_gain; ramped per sample
    OpLanes alias_gain;                               // near-Nyquist fade of carriers; 1 for modulators
    OpLanesU32 phase_offset;                          // added to the phase when reading the sine
    OpLanes env_gain;                                 // envelope gain, copied after every envelope tick
    OpLanes pan_left;                                 // zero for modulators and lanes >= density
    OpLanes pan_right;
    alignas(32) float fb_blend[LANES] = {};  // weight of the interpolated feedback, 0..1
    uint64_t history_pos = 0;                // slot the next tick writes, 0..15
    uint64_t os_factor = 1;                  // oversampled ticks per base sample: 1, 2 or 4
    uint64_t sub_tick = 0;                   // tick within the current base sample
    std::array<StackOp, OPS> ops{};
    std::array<EgRow, LANES> eg{};  // the operator envelopes, lane by lane
    bool fb_blend_on = false;
    std::array<PitchEgState, LANES> peg{};
    alignas(32) float lane_pos[LANES] = {};   // unison position, -1..1
    alignas(32) float lane_rand[LANES] = {};  // [0, 1), drawn at note on
    uint8_t lane_index[LANES] = {};
    uint64_t lane_rng[LANES] = {};
    alignas(32) uint32_t lfo2_phase[LANES] = {};
    alignas(32) float lfo2_value[LANES] = {};
    float lfo2_env[2] = {};       // delay/fade state of LFO 2: (elapsed, level)
    float op_pan_base[OPS] = {};  // each operator's pan captured at note on
    RouteFn route = nullptr;      // routing of the stack's algorithm and width
    float lane_gain = 1.0f;       // 1 / sqrt(density)
    float bend = 0.0f;            // semitones
    float glide = 0.0f;           // semitones, ramped toward 0 by the block loop
    float spread = 0.0f;
    float detune = 0.0f;  // cents
    ModEnvState mod_env{};
    // The last pan angle of each operator lane and its cosine and sine: pans seldom
    // move, and the angles repeat run after run.
    struct PanMemo {
        float theta[OPS][LANES];
        float cos[OPS][LANES];
        float sin[OPS][LANES];
    };
    mutable PanMemo pan_memo;
    uint8_t key = 0;
    uint8_t velocity = 0;
    uint8_t density = 1;
    uint8_t algorithm = 1;
    uint8_t state = IDLE;
    bool gate = false;
    bool finished = false;
    // Idle, with every envelope lane below the density idle before the last tick:
    // that tick left their resting values, and further ticks change nothing. Cleared
    // by everything that starts or moves a note.
    bool at_rest = false;
    // Every operator envelope lane below the density was in its sustain after the
    // last tick: a sustain tick changes nothing, so the next ones are skipped. Cleared
    // by everything that moves an envelope lane out of its sustain.
    bool sustained = false;
    // Every pitch envelope lane below the density was holding after the last tick
    // (a hold tick changes nothing): skipped the same way until a note on or off.
    bool peg_held = false;
    // The inputs of the last increments apply_pitch_mult computed (bits, the width's
    // lanes): the same inputs give the same increments and fades, so they are kept.
    // A density of 0 means nothing is kept yet.
    struct PitchMemo {
        alignas(16) float pitch[LANES];    // envelope + bend + glide + smoothed amount
        alignas(16) float offset[LANES];   // lane_pitch_offset
        alignas(16) float op[OPS][LANES];  // op_pitch
        alignas(16) uint32_t base[OPS][LANES];
        uint8_t density;
        uint8_t carriers;
    };
    PitchMemo pitch_memo{};
    // The pan gains of the last pan inputs seen (bits), for refresh_pan_targets.
    struct PanCache {
        OpLanes left;
        OpLanes right;
        OpLanes pan;  // op_pan
        float base[OPS];
        float gain;
        uint8_t carriers;
        uint8_t density;
        bool valid;
    };
    PanCache pan_cache{};
    // Bumped by whatever rewrites the increments and fades (pitch_writes) or the pan
    // gains and phase offsets (place_writes) between runs: a pack that holds a lane of
    // the stack from run to run copies those again only when they moved.
    uint32_t pitch_writes = 0;
    uint32_t place_writes = 0;
    // Keeps a stack an odd number of cache lines long: at a whole number of 4 KiB pages
    // the same field of every stack would fall in the same cache sets.
    uint8_t line_skew[64] = {};

    Stack() noexcept;

    bool is_sounding() const noexcept { return state != IDLE; }
    // Width of the tick this stack's density uses: 4 or 8 lanes.
    std::size_t width() const noexcept { return density <= 4 ? 4 : 8; }
    // Lanes the density hears, at least one and at most LANES.
    std::size_t lanes_heard() const noexcept { return density < 1 ? 1 : (density > LANES ? LANES : density); }
    const AlgoShape& shape() const noexcept { return algo_shape(algorithm); }
    // Takes an algorithm (1..32) and its routing for the current density.
    void set_algorithm(uint8_t a) noexcept;

    // ---- per-sample rendering ----
    // The reference tick: one oversampled sample, computed plainly in the order the
    // stereo sum is defined in. Tests and the vector kernels are measured against it.
    StereoSample tick_stereo_ref() noexcept;
    // The same sample through the vector kernel of the stack's width and algorithm.
    StereoSample tick_stereo() noexcept;
    // Renders n oversampled samples and adds them into left[0..n) and right[0..n);
    // after every tick the ramp groups that move are added (ramps may be null).
    // For a sum of many voices PolyAlloc::render_sounding gives the same samples
    // faster when voices are narrower than eight lanes.
    void render(float* left, float* right, std::size_t n, const StackRamps* ramps = nullptr) noexcept;
    // Adds the moving ramp groups once (what render does after each tick).
    void apply_ramps(const StackRamps& ramps) noexcept;

    // ---- cooking ----
    void cook_op(std::size_t i, const OpParams& op, uint8_t note_key, uint8_t note_velocity, float rate,
                 float tune_ratio, float detune_cents) noexcept;
    // The same, with each lane's detune factor (lane_spreads) worked out once for all
    // six operators.
    void cook_op(std::size_t i, const OpParams& op, uint8_t note_key, uint8_t note_velocity, float rate,
                 float tune_ratio, const double (&lane_factor)[LANES]) noexcept;
    void lane_spreads(float detune_cents, double (&factor)[LANES]) const noexcept;
    void apply_pitch_mult() noexcept;
    void pan_targets(OpLanes& left, OpLanes& right) const noexcept;
    // pan_targets into pan_cache.left / right, computed only when op_pan, the
    // operators' pans, the lane gain, the carriers or the density differ bitwise from
    // the last call's. Returns true when they were computed.
    bool refresh_pan_targets() noexcept;
    void rescale_rate(uint32_t old_factor, uint32_t new_factor) noexcept;
    void retarget_pitch(const StackParams& unison, const EngineParams& params, uint8_t note_key,
                        uint8_t note_velocity, float rate) noexcept;
    // Writes the feedback gain of a feedback amount (0..7) into the feedback source's
    // lanes and zero into every other operator.
    void set_feedback(float amount) noexcept;

    // ---- note life ----
    void note_on(const StackParams& unison, const EngineParams& params, uint8_t note_key,
                 uint8_t note_velocity, uint64_t stamp, float rate) noexcept;
    void note_off() noexcept;
    void start_declick() noexcept;
    // Restarts every operator envelope lane's attack from where it is.
    void restart_attacks() noexcept;

    // ---- control rate (once per run) ----
    // Ticks the operator envelopes of the lanes below the density and copies their
    // gains into env_gain (every other lane there keeps the gain note_on copied,
    // which is still its envelope's), ticks the pitch envelopes of those lanes and
    // the modulation envelope, then recomputes the increments.
    void tick_envelopes(float seconds) noexcept;
    // The same without recomputing the increments, for a caller that recomputes them
    // itself before they are next read. With later, the operator gains that come from the
    // exponential curve wait there for its flush (EgRow::tick_rows).
    void tick_envelope_levels(float seconds, EgGainRun* later = nullptr) noexcept;
    // Every operator envelope lane below the density is idle.
    bool envelopes_ended() const noexcept;
    // Those, the pitch envelope lanes below the density and the modulation envelope
    // are all idle.
    bool envelopes_idle() const noexcept;
    // The end-of-run bookkeeping: a stack whose envelopes have ended goes idle on the
    // second run in a row that finds them ended. Returns true when it went idle now.
    bool update_finished() noexcept;
};

// Feedback gain of a feedback amount: 0 at or below 0, K/128 below 1, 2^(K-8) from 1.
float feedback_gain(float amount) noexcept;

}  // namespace zorta_engine
