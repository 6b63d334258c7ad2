#pragma once
// The engine core: all synthesis state of one instance, rendered in runs of at most
// 32 host frames. Built once at activation (every buffer it will ever use is inline
// in this record, which lives on the heap); after that nothing allocates, locks or
// does I/O. Audio thread only, apart from construction.

#include <xmmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "orvane-fx/chain.hpp"
#include "zorta-engine/engine_params.hpp"
#include "zorta-engine/ladder.hpp"
#include "zorta-engine/matrix.hpp"
#include "zorta-engine/output.hpp"
#include "zorta-engine/poly_alloc.hpp"
#include "zorta-engine/shared_params.hpp"

namespace zorta_engine::engine {

enum class PatchState : uint8_t { None = 0, Fading = 1, Muted = 2 };
enum class XfadeState : uint8_t { TowardDirect = 0, TowardFiltered = 1, Settled = 2 };

constexpr std::size_t MAX_BLOCK = 32;
constexpr std::size_t MAX_OS = 4;
constexpr std::size_t MAX_OS_BLOCK = MAX_BLOCK * MAX_OS;

// Asks for the cache lines of [p, p + bytes). The per-voice records are far apart
// and cold after a run of audio: the next voice's are fetched while one is worked on.
inline void prefetch_bytes(const void* p, std::size_t bytes) noexcept {
    const char* c = static_cast<const char*>(p);
    for (std::size_t o = 0; o < bytes; o += 64)
        _mm_prefetch(c + o, _MM_HINT_T0);
    if (bytes != 0)
        _mm_prefetch(c + bytes - 1, _MM_HINT_T0);
}

// What the matrix cooking sums over the voices it evaluated (lane 0 amounts).
struct CookSums {
    float delay_mix = 0.0f;
    float reverb_mix = 0.0f;
    float lfo1_rate = 0.0f;
    uint32_t count = 0;
};

// Which global destinations a run's compiled slots use.
struct DestsInUse {
    bool lfo1_rate = false;
    bool lfo2_rate = false;
    bool stack_detune = false;
    bool stack_spread = false;
    bool stack_pitch = false;
};

class Engine {
  public:
    Engine(std::size_t max_block, float sample_rate);

    // Silences voices and effects and re-applies the snapshot.
    void reset() noexcept;
    // Brings the snapshot up to date, honouring the patch-change state.
    void snapshot_params(const SharedParams& shared) noexcept;
    // Renders one run of 1..32 frames into left and right, overwriting them.
    void process_block(float* left, std::size_t left_len, float* right, std::size_t right_len) noexcept;
    // A run of n frames (1..32) that finds the voices, the output stage and the effects
    // at rest and leaves them so, its frames +0 and left unwritten: true when the run was
    // taken this way, false (nothing moved) when it needs process_block. (Inline as far
    // as the voices: a sounding engine asks before every run.)
    bool rest_run(std::size_t n) noexcept { return voices_rest && rest_run_resting(n); }
    // Turns the snapshot into working state (effects, matrix slots, voice mode,
    // algorithm and feedback, pitch links).
    void apply_block_params() noexcept;
    // The matrix's per-run work for every sounding voice.
    CookSums cook_stacks_block(std::size_t n_os, bool filter_enable, const DestsInUse& used, float lfo1_value,
                               float wheel, float aftertouch, float run_seconds) noexcept;
    // A voice that stopped sounding: its modulation state goes back to none.
    void forget_voice_modulation(std::size_t v) noexcept;

    // Starts a patch change: a 6 ms fade when audio has been rendered since the last
    // reset, else silent at once. Nothing when one is under way.
    void begin_patch_change() noexcept;

    // The effects chain's settings from the snapshot.
    orvane_fx::FxParams fx_params() const noexcept;
    orvane_fx::DelaySettings delay_settings(float mix) const noexcept;
    orvane_fx::ReverbSettings reverb_settings(float mix) const noexcept;

    // ---- state ----
    PolyAlloc alloc;
    PatchState patch_state = PatchState::None;
    uint64_t fade_remaining = 0;  // host samples of the patch fade still to play
    orvane_fx::TailFx effects;
    std::array<matrix::VoiceMatrix, STACK_COUNT> voice_matrix{};
    ladder::LadderPath ladder_path;  // per-voice filter records, the lane buffer, the ladder lanes
    output::OutputStage output;
    alignas(32) std::array<float, MAX_OS_BLOCK> mix_l{}, mix_r{};
    alignas(32) std::array<float, MAX_OS_BLOCK> dry_l{}, dry_r{};
    alignas(32) std::array<float, MAX_BLOCK> out_l{}, out_r{};
    std::array<matrix::CompiledSlot, MATRIX_SLOTS> slots{};
    DestsInUse slots_used;       // what the slots route to, found when they are compiled
    matrix::CookPlan cook_plan;  // the matrix cooking's routes and run length, kept from run to run
    EngineParams snapshot;
    uint64_t lfo1_rng = 0xDEADBEEFDEADBEEFull;
    uint32_t lfo1_phase = 0;  // 2^32 per cycle
    float lfo1_held = 0.0f;
    float lfo1_rate_mult = 1.0f;
    // The phase step of the last run's length and rate (a not-a-number rate is never
    // equal, so it is always worked out afresh).
    std::size_t lfo1_step_frames = 0;
    float lfo1_step_hz = 0.0f;
    uint32_t lfo1_step = 0;
    uint64_t xfade_remaining = 0;  // host samples
    XfadeState xfade_state = XfadeState::Settled;
    uint64_t max_block = MAX_BLOCK;
    std::array<bool, STACK_COUNT> voice_modulated{};
    // What the cooking found of the voice's smoothing (moving or not), kept for the
    // voice's next smoothing step, which takes it instead of asking again.
    std::array<bool, STACK_COUNT> cascade_moving{};
    std::array<bool, STACK_COUNT> cascade_known{};
    float base_rate = 48000.0f;
    float max_block_s = 0.0f;
    float tempo = 120.0f;        // beats per minute
    float mod_wheel = 0.0f;      // 0..1
    float pressure = 0.0f;       // 0..1
    float lfo1_rate_mod = 0.0f;  // octaves, from the previous run
    float os_rate = 48000.0f;
    float mod_env_delay = 0.0f;  // ms, host id 332
    float mod_env_hold = 0.0f;   // ms, host id 333
    float delay_colour = 0.0f;   // -1..1, host id 334
    uint64_t xfade_len = 0;      // 8 ms of host samples
    uint64_t fade_len = 0;       // 6 ms of host samples
    uint64_t os_factor = 1;
    std::array<uint8_t, OPS> pitch_links{};
    uint8_t last_algorithm = 0;
    uint8_t last_link_algorithm = 0xFF;
    uint8_t last_link_fixed = 0xFF;
    bool any_voice_modulated = false;
    bool delay_mix_moved = false;   // a Delay Mix average holds the delay's mix off the snapshot's
    bool reverb_mix_moved = false;  // the same for the reverb
    bool high_quality = false;
    bool filter_primed = false;
    bool filter_path_on = false;
    bool has_rendered = false;
    // The last run found every voice idle and at rest with its modulation forgotten, on
    // the settled direct path: while the allocator stays quiet, runs skip the voices.
    bool voices_rest = false;

  private:
    friend struct LadderVoices;
    void apply_direct_copies() noexcept;
    DestsInUse dests_in_use() const noexcept;
    float tick_lfo1(std::size_t n) noexcept;
    // LFO 1's phase (and its held random value) alone.
    void advance_lfo1(std::size_t n) noexcept;

    // The steps of one run.
    // Picks the run's oversampling factor and moves the stacks to it; returns it.
    uint64_t select_os_factor() noexcept;
    // Ticks the envelopes of every stack not at rest and retires stacks that ended.
    void tick_envelopes(float block_s) noexcept;
    // Takes what the cooking summed: LFO 1's rate modulation and the effect mixes.
    void take_cook_sums(const DestsInUse& used, const CookSums& sums) noexcept;
    // The voices' part of a run, from the bookkeeping to the voice sum in mix L/R;
    // true when the run was silent.
    bool render_voices(float block_s, std::size_t n, std::size_t n_os) noexcept;
    // The same for voices at rest: only LFO 1 moves. Always silent.
    bool rest_voices(std::size_t n, std::size_t n_os) noexcept;
    // Voices that rested through the last run (voices_rest) stay at rest for the next
    // while this holds: nothing woke them, and the direct path stays on and settled. Both
    // ways of taking a run at rest ask it, so that they cannot come to differ.
    bool rest_holds() const noexcept {
        return alloc.quiet() && xfade_state == XfadeState::Settled && !snapshot.filter.enabled &&
               !filter_path_on;
    }
    // rest_run past the voices' own flag.
    bool rest_run_resting(std::size_t n) noexcept;
    // Back to the host rate, through the effects and the limiter into the host's runs.
    void send_out(float* left, float* right, std::size_t n, bool silent) noexcept;
    // Starts a crossfade when Filter Enable changed.
    void follow_filter_enable() noexcept;
    // Renders the voices unfiltered into mix L/R; true when none was sounding.
    bool render_direct(std::size_t n_os) noexcept;
    // Renders the voices through their filters into mix L/R (and, while the crossfade
    // runs, unfiltered into dry L/R, blended in); true when the run was silent.
    bool render_filtered(std::size_t n, std::size_t n_os) noexcept;
    void blend_crossfade(std::size_t n_os) noexcept;
    void count_down_crossfade(std::size_t n) noexcept;
    // Scales the host runs by the patch-change fade, or silences them once it ended.
    void apply_patch_fade(float* left, float* right, std::size_t n) noexcept;
    // Renders voice v for n_os samples into l/r (adding), with cascade ticks every 16 x F
    // samples and the voice's ramps after each tick.
    void render_voice(std::size_t v, std::size_t n_os, float* l, float* r) noexcept;
    // Advances the voice's smoothing when it moves; true when it did.
    bool cascade_step(std::size_t v) noexcept;
    // Voice v's ramps into `out`, which it returns.
    const StackRamps& ramps_of(std::size_t v, StackRamps& out) const noexcept;
};

// Pitch-link masks of an algorithm: bit i of mask k names operator i + 1, following
// operator k + 1's stack pitch; Fixed operators (bit k of `fixed_mask`) get none.
std::array<uint8_t, OPS> pitch_link_masks(uint8_t algorithm, uint8_t fixed_mask) noexcept;

}  // namespace zorta_engine::engine
