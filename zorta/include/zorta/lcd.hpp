#pragma once
// The instrument's LCD displays of its graphs: the operator pages' envelope and key-scaling
// display and the pitch-envelope display, drawn as dot-matrix bitmaps in the LCD look all the
// faceplate's displays share.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "tessaplate-core/lcd.hpp"
#include "tessaplate/editor_widget.hpp"
#include "zorta/display_text.hpp"
#include "zorta/graphs.hpp"

namespace zorta {

// Draws a graph for the current values into a cleared bitmap.
void draw_graph(tessaplate_core::LcdBitmap& bitmap, const Graph& graph, const tessaplate_model::Model& model);

// One graph, redrawn only when one of its parameters changed.
class GraphLcd final : public tessaplate::EditorWidget {
  public:
    GraphLcd(Graph graph, LcdSize size, ScaleCell scale);

    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    // `update` over a model: redraws the bitmap when the values changed since the last time.
    bool refresh(const tessaplate_model::Model& model);
    const tessaplate_core::LcdBitmap& bitmap() const { return bitmap_; }

  private:
    Graph graph_;
    std::vector<std::uint32_t> params_;
    tessaplate_core::LcdBitmap bitmap_;
    std::vector<float> drawn_;
    ScaleCell scale_;
};

// An operator page's display: its envelope, or its key scaling while the "show" group's second
// page is selected. The shown operator page keeps the operator cell up to date.
class OpLcd final : public tessaplate::EditorWidget {
  public:
    OpLcd(std::uint32_t op, ScaleCell scale, OperatorCell state);

    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    // `update` over a model and the shown pages of the page groups.
    bool refresh(const tessaplate_model::Model& model, std::span<const std::uint16_t> pages);
    const GraphLcd& shown() const { return key_scaling_shown_ ? key_scaling_ : envelope_; }

  private:
    std::uint32_t op_;
    GraphLcd envelope_;
    GraphLcd key_scaling_;
    OperatorCell state_;
    bool key_scaling_shown_ = false;
};

}  // namespace zorta
