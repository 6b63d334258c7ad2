#pragma once
// The editor's copy of the engine's telemetry: the last triggered scope window, the state of
// every live meter, the engine values and the last custom frame, each with a generation counter
// so the widgets that show them redraw only when their data changed. The editor view's tick
// fills it; the live meter and scope widgets and the instrument's readouts read it.
//
// Main thread only; the telemetry reader is the only contact with the audio thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "tessaplate-bridge/telemetry.hpp"
#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/meter.hpp"
#include "tessaplate-core/scope.hpp"
#include "tessaplate/editor_widget.hpp"

namespace tessaplate {

using tessaplate_core::ControlId;

// Look of the scope widgets and how the scope is captured.
struct ScopeStyle {
    std::optional<tessaplate_core::ScopeLine> centre{};
    tessaplate_core::ColourF trace{226.0f / 255.0f, 38.0f / 255.0f, 46.0f / 255.0f, 1.0f};
    double interval = 0.0;        // ms between two scope reads at least; 0 reads on every tick
    float range = 1.0f;           // as ScopeLook::range
    float trigger_level = 0.01f;  // the dip the trigger looks for before a rising zero crossing
    float trace_width = 1.0f;

    tessaplate_core::ScopeLook look() const { return {centre, trace, range, trace_width}; }
};

// What a live meter shows: the output peaks, or one of the engine's meter pairs (0 to 3 exist).
struct MeterSource {
    enum class Kind : std::uint8_t { OutputPeaks = 0, EnginePair = 1 };
    Kind kind = Kind::OutputPeaks;
    std::uint64_t pair = 0;

    static MeterSource output_peaks() { return {}; }
    static MeterSource engine_pair(std::uint64_t n) { return {Kind::EnginePair, n}; }
    friend bool operator==(const MeterSource&, const MeterSource&) = default;
};

struct LiveMeterSlot {
    MeterSource source{};
    tessaplate_core::Ballistics ballistics{};
    tessaplate_core::MeterLevels shown{};  // the ballistics' display after its last change
    std::uint64_t generation = 0;          // bumped whenever `shown` changes
    ControlId control = 0;
};

struct Live {
    static constexpr std::size_t SCOPE_WINDOW = 1024;

    // One meter slot per meter control of the layout, in layout order.
    explicit Live(const tessaplate_core::Layout& layout);

    // One tick's telemetry: scope capture, engine values, a custom frame, then the meter
    // ballistics over the peaks taken once for the tick.
    void step(tessaplate_bridge::telemetry::TelemetryReader& reader, double now);

    std::optional<double> scope_read{};  // ms of the last scope read that brought new frames
    std::vector<float> capture{};        // the last triggered window: 1024 samples once captured
    std::vector<LiveMeterSlot> meters{};
    std::vector<float> frame{};
    ScopeStyle scope_style{};
    std::vector<float> scratch;  // the whole scope ring as last read, oldest first
    tessaplate_core::MeterStyle meter_style = tessaplate_core::standard_meter_style();
    std::uint64_t scope_generation = 0;
    std::uint64_t scope_reads = 0;
    std::array<std::array<float, 2>, tessaplate_bridge::telemetry::METER_PAIRS> engine_peaks{};
    std::array<float, tessaplate_bridge::telemetry::ENGINE_VALUES> engine_values{};
    std::uint64_t values_generation = 0;
    std::uint64_t frame_generation = 0;
};

// A meter control's widget: copies its slot's levels whenever the slot's generation moved.
class LiveMeter final : public EditorWidget {
  public:
    LiveMeter(ControlId control, const tessaplate_core::MeterStyle& style);

    bool update(const EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    const tessaplate_core::MeterLevels& levels() const { return *levels_; }

  private:
    std::optional<std::uint64_t> seen_;
    std::shared_ptr<tessaplate_core::MeterLevels> levels_;
    tessaplate_core::Meter meter_;
    ControlId control_;
};

// A scope control's widget: copies the capture whenever the scope generation moved.
class LiveScope final : public EditorWidget {
  public:
    explicit LiveScope(const ScopeStyle& style);

    bool update(const EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    const std::vector<float>& samples() const { return *samples_; }

  private:
    std::optional<std::uint64_t> seen_;
    std::shared_ptr<std::vector<float>> samples_;
    tessaplate_core::Scope scope_;
};

}  // namespace tessaplate
