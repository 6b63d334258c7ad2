#pragma once
// The oscilloscope trace and the trigger that finds a steady start for its window in a captured
// buffer. Editor thread only.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/widget.hpp"

namespace tessaplate_core {

struct ScopeLine {
    ColourF colour{};
    float width = 1.0f;  // logical pixels
};

struct ScopeLook {
    std::optional<ScopeLine> centre{};  // drawn over the trace when set
    ColourF trace{};
    float range = 1.0f;        // the sample value drawn one trace width inside the top edge; >= 0
    float trace_width = 1.0f;  // logical pixels
};

// The start of a `window`-sample stretch of the first `count` samples: the last rising zero
// crossing that follows a dip below -level and leaves a whole window after it, or count - window
// (the most recent window) when there is none; 0 when the buffer is no longer than the window.
// `samples` is the editor's own copy of the captured ring, so plain reads are safe.
std::size_t trigger(std::span<const float> samples, std::size_t count, std::size_t window, float level);

// One trace through the shared samples across the rect, centred vertically, with the samples
// clamped to +-range; a flat line through the centre while there are none.
class Scope : public Widget {
  public:
    // Stops when the range is not a number >= 0.
    Scope(const ScopeLook& look, std::shared_ptr<std::vector<float>> samples);
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

    const ScopeLook& look() const { return look_; }
    const std::shared_ptr<std::vector<float>>& samples() const { return samples_; }

  private:
    ScopeLook look_;
    std::shared_ptr<std::vector<float>> samples_;
};

}  // namespace tessaplate_core
