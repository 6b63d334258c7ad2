#pragma once
// The algorithm display on the faceplate and the algorithm picker panel: both draw the
// diagrams of `algo::positions` as dot-matrix bitmaps.
//
// Main thread only.

#include <optional>

#include "tessaplate-core/lcd.hpp"
#include "tessaplate/editor_widget.hpp"
#include "tessaplate/panel.hpp"
#include "zorta/algo.hpp"

namespace zorta::algo {

struct Geometry {
    int box_w = 0, box_h = 0;
    Area area;
};

inline constexpr Geometry DISPLAY_GEOMETRY{DISPLAY_BOX, DISPLAY_BOX, DISPLAY_AREA};
// The picker's cell i (0..31): eight to a row, 55 x 33 dots each.
Geometry picker_cell(int i);

// Edges, the carriers' output bus, the feedback loop and the six boxes. With labels the boxes
// carry their operator digits and only the highlighted one is filled; without, the carriers
// (and the highlighted one) are filled.
void draw(tessaplate_core::LcdBitmap& bitmap, const Entry& entry, const Geometry& geometry,
          std::optional<int> highlight, bool labels);

// The faceplate's algorithm display: "ALGO 05", the feedback operator, the diagram with the
// shown operator page's box filled.
class AlgoLcd final : public tessaplate::EditorWidget {
  public:
    explicit AlgoLcd(ScaleCell scale);

    bool update(const tessaplate::EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    // `update` over the patch and the shown operator page.
    bool refresh(std::span<const float> values, std::uint16_t op_page);
    const tessaplate_core::LcdBitmap& bitmap() const { return bitmap_; }

  private:
    tessaplate_core::LcdBitmap bitmap_;
    ScaleCell scale_;
    std::optional<std::pair<int, std::uint16_t>> drawn_;
};

// All 32 diagrams over the operator area; one press picks an algorithm and closes the panel.
class AlgoPicker final : public tessaplate::Panel {
  public:
    static constexpr tessaplate_core::Rect RECT{226, 54, 888, 266};

    explicit AlgoPicker(const tessaplate_model::Model& model);

    tessaplate_core::Rect rect() const override { return RECT; }
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Transform& transform) override;
    tessaplate_core::CursorKind cursor(float x, float y) const override;
    tessaplate::Reply input(const tessaplate_core::RawEvent& event, tessaplate::EditorState& state) override;
    std::optional<tessaplate_core::Rect> opaque() const override { return RECT; }

    // The cell (0..31) under a logical point; the one-dot borders between cells belong to none.
    std::optional<int> cell_at(float x, float y) const;
    const tessaplate_core::LcdBitmap& bitmap() const { return bitmap_; }

  private:
    tessaplate_core::LcdBitmap bitmap_;
};

}  // namespace zorta::algo
