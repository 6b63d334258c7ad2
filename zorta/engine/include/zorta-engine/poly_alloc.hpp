#pragma once
// The voice allocator: owns the 20 voice stacks and decides which stack plays
// which note. Poly mode keeps at most 16 stacks on or released; the 4 spare
// stacks carry the 5 ms declick tails of stolen voices. Solo mode plays one voice
// with last-note priority, optional legato and glide. Audio thread only; nothing
// allocates (the record itself is large and belongs on the heap).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "zorta-engine/engine_params.hpp"
#include "zorta-engine/lanes_pack.hpp"
#include "zorta-engine/stack.hpp"

namespace zorta_engine {

constexpr std::size_t STACK_COUNT = 20;
constexpr std::size_t POLY_VOICES = 16;
constexpr std::size_t MAX_HELD_KEYS = 20;
constexpr uint64_t NO_STAMP = ~uint64_t{0};

struct GlideRecord {
    bool on = false;
    float start = 0.0f;  // semitones, the offset the glide starts from
    float left = 0.0f;   // seconds
    float total = 0.0f;  // seconds
};

struct PolyAlloc {
    std::optional<std::size_t> solo_voice;
    std::array<GlideRecord, STACK_COUNT> glides{};
    std::array<Stack, STACK_COUNT> stacks{};
    std::array<uint64_t, STACK_COUNT> stamps{};
    uint64_t next_stamp = 0;
    uint64_t os_factor = 1;
    uint64_t held_count = 0;
    std::array<bool, STACK_COUNT> used{};
    std::array<bool, STACK_COUNT> pedal_held{};
    float os_rate = 0.0f;  // Hz
    float bend = 0.0f;     // semitones
    std::array<uint8_t, MAX_HELD_KEYS> held_keys{};
    float last_pitch = 0.0f;  // semitones
    bool solo_sounding = false;
    bool last_pitch_known = false;
    bool pedal_down = false;
    bool solo_mode = false;

    explicit PolyAlloc(float oversampled_rate) noexcept;

    void note_on(const AssignParams& mode, const StackParams& unison, const EngineParams& params, uint8_t key,
                 uint8_t velocity) noexcept;
    void note_off(const AssignParams& mode, const StackParams& unison, const EngineParams& params,
                  uint8_t key) noexcept;
    void set_sustain(bool down) noexcept;
    void set_bend(float semitones) noexcept;
    void all_notes_off() noexcept;
    void clear() noexcept;
    void set_mode(bool solo) noexcept;
    std::optional<std::size_t> pick_victim() const noexcept;
    void apply_solo_glide(std::size_t s, uint8_t key, float offset, float glide_ms) noexcept;

    // The block loop's per-run bookkeeping: glides count down by block_s seconds
    // (and re-pitch their stacks); idle stacks lose their stamp, glide and pedal
    // hold, and an idle solo voice is forgotten.
    void bookkeeping(float block_s) noexcept;
    // A new oversampling factor for every stack (rescaling their rates and
    // histories) and the oversampled rate new notes start at.
    void set_os_factor(uint32_t factor, float oversampled_rate) noexcept;

    // The direct path's voice sum: adds n oversampled samples of every sounding
    // stack into left and right, narrow stacks packed together (LanePacker).
    // ramps[j] (or ramps itself) may be null: the per-sample increments of stack j.
    // Between these calls the older slots of a packed stack's history ring may wait
    // in the packer (see LanePacker::render_kept); everything here that rewrites or
    // rescales a ring takes care of them.
    void render_sounding(const StackRamps* const* ramps, float* left, float* right, std::size_t n) noexcept;
    // The same sum for a caller that found the sounding stacks itself: sounding[0..count)
    // in stack order, with their own ramps (or null).
    void render_listed(Stack* const* sounding, const StackRamps* const* ramps, std::size_t count, float* left,
                       float* right, std::size_t n) noexcept {
        packer_.render_kept(sounding, ramps, count, left, right, n);
    }
    // Puts every waiting ring slot back into its stack: before anything else renders
    // the stacks or reads their whole rings.
    void flush_packed() noexcept;

    // The last bookkeeping found every stack idle and nothing has touched the voices
    // since: the next bookkeeping would change nothing.
    bool quiet() const noexcept { return quiet_; }

    // Stacks on or released (what the 16-voice limit counts).
    std::size_t active_count() const noexcept;
    // Stacks not idle (at most 20).
    std::size_t sounding_count() const noexcept;

  private:
    LanePacker packer_;
    bool quiet_ = false;

    std::optional<std::size_t> free_stack(uint8_t key) const noexcept;
    void start_on(std::size_t s, const AssignParams& mode, const StackParams& unison,
                  const EngineParams& params, uint8_t key, uint8_t velocity) noexcept;
    void solo_new_voice(const StackParams& unison, const EngineParams& params, uint8_t key, uint8_t velocity,
                        uint64_t stamp, float offset, float glide_ms) noexcept;
    void set_glide(std::size_t s, float offset, float glide_ms) noexcept;
    void reset_stack(std::size_t s) noexcept;
};

}  // namespace zorta_engine
