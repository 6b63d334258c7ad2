#pragma once
// Level meters: the ballistics that turn per-block peaks into a falling level and a held peak,
// and the two-column segment meter that shows them. Editor thread only.
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/widget.hpp"

namespace tessaplate_core {

inline constexpr float kSilentDb = -std::numeric_limits<float>::infinity();

struct MeterZone {
    float threshold = 0.0f;  // dB
    ColourF colour{};
};

struct MeterStyle {
    ColourF base{};                    // unlit segments blend from this towards their zone colour
    double hold = 0.0;                 // ms a held peak stays before it falls
    float floor = -48.0f;              // dB at the bottom of the scale
    float top = 6.0f;                  // dB at the top
    float gap = 1.0f;                  // logical pixels between segments and between the columns
    std::array<MeterZone, 3> zones{};  // rising thresholds
    float unlit = 0.0f;                // 0..1: how much of its zone colour an unlit segment shows
    float fall = 0.0f;                 // dB per second for the level
    float peak_fall = 0.0f;            // dB per second for the held peak
    std::uint16_t segments = 1;        // 0 counts as 1
};

// The editor's live meter look: 27 segments from -48 to +6 dB, green to amber to red, peaks held
// for 1.5 s, level and peak falling at 24 dB/s.
MeterStyle standard_meter_style();

// What a meter shows.
struct MeterLevels {
    std::uint64_t channels = 0;                        // channels seen, 0..2
    std::array<float, 2> level{kSilentDb, kSilentDb};  // dB
    std::array<float, 2> held{kSilentDb, kSilentDb};   // dB
    friend bool operator==(const MeterLevels&, const MeterLevels&) = default;
};

// Turns the linear peaks of each editor tick into the displayed level and held peak.
class Ballistics {
  public:
    // `channels` above 2 count as 2; the seen count never drops. True when the display must change:
    // a new channel was seen, or a level or held peak moved by 0.05 dB or more.
    bool update(std::size_t channels, std::array<float, 2> peaks, const MeterStyle& style, double now_ms);
    const MeterLevels& levels() const { return levels_; }

  private:
    std::optional<double> last_;  // ms
    MeterLevels levels_;
    std::array<double, 2> held_time_{0.0, 0.0};  // ms when the held peak last rose
};

// Two columns of segments (left and right channel; one channel shows in both), each lit up to
// the level with the held peak as one lit segment.
class Meter : public Widget {
  public:
    Meter(std::shared_ptr<MeterLevels> levels, const MeterStyle& style)
        : levels_(std::move(levels)), style_(style) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

    const std::shared_ptr<MeterLevels>& levels() const { return levels_; }
    const MeterStyle& style() const { return style_; }
    // The colour of a segment centred at `mid` dB, lit or unlit.
    ColourF segment_colour(float mid, bool lit) const;

  private:
    std::shared_ptr<MeterLevels> levels_;
    MeterStyle style_;
};

}  // namespace tessaplate_core
