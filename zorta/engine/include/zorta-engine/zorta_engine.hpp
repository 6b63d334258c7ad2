#pragma once
// The synthesis engine as the framework sees it: host ids into the shared block, the
// four values the adapter applies itself, notes into the voice allocator, the
// transport, and host blocks cut into runs of at most 32 frames. Construction (on the
// main thread, at activation) allocates everything; every other call runs on the
// audio thread and neither allocates, locks nor fails.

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
  static constexpr std::size_t SCRATCH_FRAMES = 4096;

  explicit ZortaEngine(float sample_rate);

  void process(tessaplate_bridge::engine::Channels channels) noexcept;
  void note(const tessaplate_bridge::engine::NoteEvent& event) noexcept;
  void set_param(uint32_t index, float value) noexcept;
  void transport(const tessaplate_bridge::engine::TransportInfo& info) noexcept;
  void reset() noexcept;
  void values(tessaplate_bridge::engine::ValueWriter writer) noexcept;
  void meters(tessaplate_bridge::engine::MeterWriter writer) noexcept;
  void begin_patch_change() noexcept;

  // Read access for tests and tools.
  const engine::Engine& core() const noexcept { return *engine_; }
  engine::Engine& core() noexcept { return *engine_; }
  const SharedParams& shared() const noexcept { return *shared_; }

 private:
  struct Parked {
    uint32_t present = 0;  // 1 = a value waits
    float value = 0.0f;
  };

  void pre_step() noexcept;
  void apply_direct(uint32_t id, float value) noexcept;
  void apply_parked() noexcept;

  std::array<Parked, 4> parked_{};  // host ids 331..334
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<SharedParams> shared_;
  std::unique_ptr<float[]> scratch_;
  bool params_dirty_ = false;
  bool was_playing_ = false;
};

static_assert(tessaplate_bridge::engine::Engine<ZortaEngine>);

namespace bridge {
using ::zorta_engine::ZortaEngine;
}

}  // namespace zorta_engine
