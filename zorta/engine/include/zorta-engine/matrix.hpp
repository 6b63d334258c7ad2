#pragma once
// The modulation matrix at run time: slots compiled from the snapshot, the route list
// evaluated once per run for every sounding voice, the two-stage cascade that smooths
// pitch and LFO 2 phase amounts, and the per-voice ramp record the renderer adds per
// sample. Fixed arrays only; nothing here allocates.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zorta-engine/engine_params.hpp"
#include "zorta-engine/lanes.hpp"
#include "zorta-engine/matrix_defs.hpp"

namespace zorta_engine::matrix {

// One matrix row as the block loop and the cooking read it; out-of-range numbers are
// already none or 0.
struct CompiledSlot {
    float depth = 0.0f;
    uint8_t dest = 0;
    uint8_t source = 0;
    uint8_t scale_by = 0;
    uint8_t curve_polarity = 0;
    uint8_t scale_polarity = 0;
    uint8_t curve_shape = 0;
    uint8_t scale_shape = 0;
    uint8_t on = 0;

    // On, with a source, a destination and a depth that is not 0 (NaN counts as not 0).
    bool routes() const noexcept { return on != 0 && source != 0 && dest != 0 && !(depth == 0.0f); }
};

// `depth` is the slot's depth as the snapshot holds it (mtxN-depth for rows 1..8).
CompiledSlot compile_slot(const MatrixRow& row, float depth) noexcept;
// All 16 slots of a snapshot.
std::array<CompiledSlot, MATRIX_SLOTS> compile_slots(const EngineParams& params) noexcept;

// Depth as the destination uses it: cubed x 24 semitones for pitch, x 4 for rates,
// cutoff and drive, x 7 for feedback.
float scaled_depth(uint8_t dest, float depth) noexcept;

struct Route {
    float depth = 0.0f;  // scaled
    uint8_t source_index = 0;
    uint8_t dest_index = 0;
    uint8_t curve_polarity = 0;
    uint8_t scale_mode = 0;
    uint8_t curve_shape = 0;
    uint8_t scale_shape = 0;
    bool has_scale = false;
    uint8_t scale_index = 0;
};

struct RouteList {
    std::array<Route, MATRIX_SLOTS> routes{};
    std::size_t count = 0;

    static RouteList from_slots(const CompiledSlot* slots, std::size_t n) noexcept;
};

// Destinations smoothed by the cascade: Op 1..6 Pitch, Global Pitch, LFO 2 Phase.
constexpr std::size_t CASCADE_DESTS = 8;
constexpr std::size_t ACC_DESTS = DEST_COUNT;  // accumulator rows, dest 1..51 at 0..50

using Accumulator = std::array<std::array<float, LANES>, ACC_DESTS>;

// Accumulator row of cascade destination r (0..5 Op Pitch, 6 Global Pitch, 7 LFO 2 Phase).
constexpr std::size_t cascade_dest_row(std::size_t r) noexcept {
    return r < 6 ? static_cast<std::size_t>(dst::op_pitch(static_cast<unsigned>(r + 1)) - 1)
                 : (r == 6 ? dst::GLOBAL_PITCH - 1 : dst::LFO2_PHASE - 1);
}

struct CascadeBank {
    float stage1[CASCADE_DESTS][LANES] = {};
    float stage2[CASCADE_DESTS][LANES] = {};
    float coefficient = 0.0f;
    // Rows (bit r) where either stage may hold something other than +0; kept by
    // tick_rows, snap and clear (stages written otherwise must keep it in step).
    uint8_t live = 0;

    // One step of both stages toward the accumulator's amounts.
    void tick_rows(const Accumulator& acc) noexcept;
    // Both stages take the amounts at once (note start).
    void snap(const Accumulator& acc) noexcept;
    // The same, for a caller that knows every row outside `rows` has targets of +0:
    // such a row that is not live holds +0 in both stages already.
    void snap(const Accumulator& acc, uint8_t rows) noexcept;
    // Either stage differs from its target by more than 1e-4 somewhere.
    bool moving(const Accumulator& acc) const noexcept;
    // The same, looking only at the rows in `rows` and the live ones: for a caller
    // that knows every other row's targets are +0 (a row whose stages and targets
    // are all +0 cannot be moving).
    bool moving(const Accumulator& acc, uint8_t rows) const noexcept;
    void clear() noexcept;
    // The second stage's Op 1-6 Pitch rows into `op` and its Global Pitch row into `lane`.
    void copy_pitch(OpLanes& op, float (&lane)[LANES]) const noexcept {
        std::memcpy(op.op, stage2, sizeof(op.op));
        std::memcpy(lane, stage2[6], sizeof(lane));
    }
};

// Per-sample increments of one voice, with the previous run's envelope gains.
struct VoiceRamps {
    float amp[OPS][LANES] = {};
    float pan_left[OPS][LANES] = {};
    float pan_right[OPS][LANES] = {};
    int32_t phase[OPS][LANES] = {};
    float prev_env[OPS][LANES] = {};
    bool levels = false;
    bool pans = false;
    bool phases = false;
};

// The scalar sources' values (bits) as a voice's routes last summed them.
struct SeenSources {
    uint32_t lfo1 = 0, pitch_eg = 0, mod_env = 0, wheel = 0, aftertouch = 0, velocity = 0, key = 0;
    uint32_t stack_spread = 0;  // the smoothed amount Voice Spread reads
};

// Everything the matrix keeps per voice. What a run reads of a voice whose inputs
// have not moved comes first, in one cache line.
struct alignas(64) VoiceMatrix {
    uint64_t last_stamp = UINT64_MAX;  // none
    // What lets a run pass over work whose inputs have not moved since the last one
    // (the results it would compute are those it left), all of it valid only while
    // `kept` is set. A kept voice is cooked every run, so it holds a generation of
    // the last run or 0, which no generation takes.
    uint32_t routes_gen = 0;  // the plan's routes the accumulator was last summed for
    // The plan's phase generation in which every operator phase was found at the
    // patch's, kept from the phase alone and with no increment.
    uint32_t phases_gen = 0;
    SeenSources seen;
    float stack_detune = 0.0f;  // smoothed amount
    float stack_spread = 0.0f;  // smoothed amount, read by Voice Spread
    bool kept = false;
    // The last run found the smoothing at rest, so nothing has ticked it since.
    bool cascade_still = false;
    bool lfo2_phase_still = false;    // the last LFO 2 Phase turn moved no lane
    uint8_t pan_algorithm = 0;        // the algorithm of the last pan refresh (0: none)
    bool feedback_modulated = false;  // the feedback gains hold a modulated level
    // The last run found every pan gain at its target (gains = targets, ramps 0).
    bool pans_settled = false;
    // The last run found every rendered level offset at its target (ramps +0), none
    // of them -0.
    bool levels_settled = false;
    // The last run left the level offsets of the lanes at or above the density at
    // their targets with no increment (as it always does), none of them at -0.
    bool unheard_levels_kept = false;
    // Operators (bit i) whose offsets the last run found at the target kept from
    // their phase alone, with no increment.
    uint8_t phases_settled = 0;
    bool prev_env_clear = true;  // ramps.prev_env is all +0

    float op_phase[OPS] = {};  // smoothed operator phases, cycles 0..1
    // The last unmodulated phase (bits; a not-a-number pattern at first) and its offset.
    uint32_t phase_memo_in[OPS] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                   0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t phase_memo_out[OPS] = {};
    float last_lfo2_phase[LANES] = {};  // last LFO 2 Phase amounts applied, cycles
    // The pitch inputs whose writers leave the increments to the cooking, as its last
    // call of apply_pitch_mult saw them (bits; the pitch envelope on the density's lanes).
    float pitch_peg[LANES] = {};
    uint32_t pitch_bend = 0;
    uint32_t pitch_glide = 0;
    uint8_t pitch_algorithm = 0;
    CascadeBank cascade;
    Accumulator acc{};
    uint64_t acc_rows = 0;                    // accumulator rows that may be non-zero (bit = row)
    float sources[SOURCE_COUNT][LANES] = {};  // the rows the routes read, as last summed
    VoiceRamps ramps;

    // Zeroed, coefficient kept.
    void clear() noexcept;
    // Keeps nothing of what lets a run pass over work: the next run computes
    // everything afresh.
    void forget_kept() noexcept { kept = false; }
};

// What every voice's cooking in a run shares, kept from run to run and worked out
// again only when what it is made from moves: the routes with the rows they write
// and the sources they read, the run's length as the ramps and smoothing take it,
// and LFO 2's rate.
struct CookPlan {
    RouteList routes;
    // Routes reading the same source through the same curve, scale and depth add the
    // same amounts: each takes them from the first such route (its own index if none).
    std::array<uint8_t, MATRIX_SLOTS> same_amount{};
    // Every row a voice's routes leave unwritten is 0, and every source they leave
    // unread goes unfilled.
    uint64_t rows_written = 0;
    uint32_t sources_read = 0;
    uint8_t cascade_written = 0;  // cascade rows among rows_written; the others' targets are 0
    bool lfo2_read = false;
    bool eg_rate_route = false;
    bool stack_pitch = false;
    // Moved on whenever the routes move; the phase generation also when the patch's
    // operator phases do. A voice's kept results name the generation they hold for.
    uint32_t routes_gen = 0;
    uint32_t phases_gen = 0;

    float run_s = 0.0f;
    float n_f = 1.0f;  // oversampled samples in the run
    int32_t n_i = 1;
    double phase_k = 0.0;  // the operator phases' smoothing step over the run
    float lfo2_base_hz = 0.0f;
    uint32_t lfo2_base_inc = 0;  // the phase step of every voice whose LFO 2 runs at the set rate

    // What the parts above were made from.
    std::array<CompiledSlot, MATRIX_SLOTS> seen_slots{};
    std::array<uint8_t, OPS> seen_links{};
    uint32_t seen_phases[OPS] = {};  // bits
    uint32_t seen_run_s = 0;         // bits
    uint32_t seen_lfo2_rate = 0;     // bits
    uint32_t seen_tempo = 0;         // bits
    uint64_t seen_division = 0;
    std::size_t seen_n = 0;
    bool seen_sync = false;
    bool valid = false;  // false: every part is made afresh at the next run
    // Voices (bit v) that forgot their modulation and have not been cooked since:
    // forgetting again would change nothing.
    uint32_t forgotten = 0;

    void forget() noexcept {
        valid = false;
        forgotten = 0;
    }
};

// Lane 0 of the level offsets and their ramps of a stack's six operators, in rows of
// OpLanes' shape (row i holds operator i's lanes; only lane 0 is read or written):
// offset + envelope stays continuous from the envelopes in `prev` to those in `env`,
// moving over the run's n samples toward env x (1 + amount) clamped to the gain's
// ceiling (`amounts`: eight, the operators' then two +0, or null for none), an
// increment below 1e-9 taking its target at once. `prev` takes env. Returns true when
// some operator moves; `settled`: none moves and no offset is -0. wide: all six at
// once (AVX2, where wide_cooking() tells the processor has it) rather than four and
// two, the same bits either way.
bool lane0_level_ramps(const float (*env)[LANES], float (*offset)[LANES], float (*prev)[LANES],
                       float (*inc)[LANES], const float* amounts, float n, bool& settled, bool wide) noexcept;
// The phase words of eight lanes, trunc_u32(wrap01(phase + amount[l]) x 2^32), when every
// phase + amount is below 2^31 in magnitude; false, writing nothing, when one is not
// (or is not a number). wide: four lanes at a time (AVX2) rather than two, the same
// bits either way.
bool phase_offsets8(double phase, const float* amount, uint32_t* out, bool wide) noexcept;
// The level offsets and their ramps of all eight lanes of a stack's six operators, as
// lane0_level_ramps works out lane 0 (the amounts: each operator's Op Level row of `acc`
// where `rows_written` has its bit, none elsewhere), except that a lane at or above `heard` takes its target
// at once. Returns bit 0 when some lane moves, bit 1 when some offset is -0, bit 2 when some lane at or above
// `heard` has an offset of -0. wide: eight lanes at once (AVX2) rather than four.
unsigned level_row_ramps(float (*offset)[LANES], float (*prev)[LANES], float (*inc)[LANES],
                         const float (*env)[LANES], const Accumulator& acc, uint64_t rows_written,
                         std::size_t heard, float n, bool wide) noexcept;
bool wide_cooking() noexcept;

// LFO shapes 0..5 of a phase x in [0, 1); S&H returns `held`.
inline float lfo_shape_value(uint8_t shape, double x_in, float held) noexcept {
    const float x = static_cast<float>(x_in);
    switch (shape) {
    case 0: {
        const float t = x - 0.5f;
        const float b = 16.0f * t * (std::fabs(t) - 0.5f);
        return b + 0.225f * b * (std::fabs(b) - 1.0f);
    }
    case 1:
        return 1.0f - 4.0f * std::fabs(x - 0.5f);
    case 2:
        return 2.0f * x - 1.0f;
    case 3:
        return 1.0f - 2.0f * x;
    case 4:
        return x < 0.5f ? 1.0f : -1.0f;
    default:
        return held;
    }
}

}  // namespace zorta_engine::matrix
