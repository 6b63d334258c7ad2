#pragma once
// The synthesis engine as the framework sees it: host ids into the shared block, the
// four values the adapter applies itself, notes into the voice allocator, the
// transport, and host blocks cut into runs of at most 32 frames. Construction (on the
// main thread, at activation) allocates everything; every other call runs on the
// audio thread and neither allocates, locks nor fails.
//
// The engine's control rate works in runs on a grid of 32 frames counted from the
// last reset, and a run needs its length before it starts. So that the host's block
// size cannot move that grid, every call is queued with the frame it arrived at and
// each stretch of 32 frames is rendered once all of its events are known, cut into
// runs at the events as a host that always sent blocks of 32 frames would have it.
// The sound leaves GRID_DELAY frames later than it was rendered.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "tessaplate-bridge/engine.hpp"
#include "zorta-engine/engine.hpp"
#include "zorta-engine/shared_params.hpp"

namespace zorta_engine {

class ZortaEngine {
  public:
    static constexpr std::size_t GRID = engine::MAX_BLOCK;
    // Frames between a stretch being complete and the latest frame of a host block.
    static constexpr uint32_t GRID_DELAY = GRID - 1;
    static constexpr std::size_t QUEUE_CAPACITY = 2048;

    explicit ZortaEngine(float sample_rate);

    void process(tessaplate_bridge::engine::Channels channels) noexcept;
    void note(const tessaplate_bridge::engine::NoteEvent& event) noexcept;
    void set_param(uint32_t index, float value) noexcept;
    void transport(const tessaplate_bridge::engine::TransportInfo& info) noexcept;
    void reset() noexcept;
    void values(tessaplate_bridge::engine::ValueWriter writer) noexcept;
    void meters(tessaplate_bridge::engine::MeterWriter writer) noexcept;
    void begin_patch_change() noexcept;

    // Frames the sound is delayed by on top of the output stage's own: the grid's and
    // the limiter's look-ahead, which delays the sound whether the limiter is on or not.
    uint32_t latency() const noexcept {
        return GRID_DELAY + static_cast<uint32_t>(engine_->effects.limiter().delay());
    }

    // For tests and tools that read the core between calls: every queued event takes
    // effect at once, as it does at the next rendered frame when all of them are due.
    void apply_queued() noexcept;

    // Read access for tests and tools.
    const engine::Engine& core() const noexcept { return *engine_; }
    engine::Engine& core() noexcept { return *engine_; }
    const SharedParams& shared() const noexcept { return *shared_; }

  private:
    struct Parked {
        uint32_t present = 0;  // 1 = a value waits
        float value = 0.0f;
    };

    enum class Kind : uint8_t { Param, Note, Transport, PatchChange };
    struct Pending {
        uint64_t at = 0;  // frame since the last reset
        Kind kind = Kind::Param;
        uint32_t index = 0;
        float value = 0.0f;
        tessaplate_bridge::engine::NoteEvent note{};
        tessaplate_bridge::engine::TransportInfo transport{};
    };
    static constexpr std::size_t RING = 128;  // rendered frames kept, a power of two

    void pre_step() noexcept;
    void apply_direct(uint32_t id, float value) noexcept;
    void apply_parked() noexcept;
    void apply_param(uint32_t index, float value) noexcept;
    void apply_note(const tessaplate_bridge::engine::NoteEvent& event) noexcept;
    void apply_transport(const tessaplate_bridge::engine::TransportInfo& info) noexcept;
    void apply(const Pending& p) noexcept;
    void enqueue(const Pending& p) noexcept;
    // Applies the queued events due at or before the rendered position.
    void apply_due() noexcept;
    // Renders up to the frame `end`, applying the queued events where they fall.
    void render_to(uint64_t end) noexcept;
    // Renders the rest of a stretch ending at `end` as one run at rest, when nothing is
    // queued and the engine rests; false, with nothing moved, otherwise.
    bool rest_to(uint64_t end) noexcept;
    // Writes the zeros of the unwritten silence into the ring, before a run that sounds.
    void fill_quiet() noexcept;

    std::array<Parked, 4> parked_{};  // host ids 331..334
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<SharedParams> shared_;
    std::unique_ptr<Pending[]> queue_;
    std::size_t queue_head_ = 0, queue_len_ = 0;
    std::unique_ptr<float[]> ring_l_, ring_r_;
    uint64_t clock_ = 0;     // frames handed to the host since the last reset
    uint64_t rendered_ = 0;  // frames rendered since the last reset
    // Runs at rest leave their silence out of the ring: the frames from here to rendered_
    // are zeros the ring does not hold (NO_QUIET: none).
    static constexpr uint64_t NO_QUIET = UINT64_MAX;
    uint64_t quiet_from_ = NO_QUIET;
    bool params_dirty_ = false;
    bool was_playing_ = false;
    // The transport as the latest queued one leaves it: a host sends one every block, and
    // one that changes nothing must not cut the grid where the host's block begins.
    float queued_tempo_ = 120.0f;
    bool queued_playing_ = false;
};

static_assert(tessaplate_bridge::engine::Engine<ZortaEngine>);

}  // namespace zorta_engine
