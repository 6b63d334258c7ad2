#pragma once
// The modulation matrix page: a table of the 16 slots with their switches, sources,
// destinations, depths and curves, a note on routes the engine handles in a reduced way, and a
// button that clears a slot.
//
// Main thread only.

#include <memory>
#include <vector>

#include "tessaplate/table.hpp"

namespace zorta::matrix {

// One curve's icon: points in percent of the icon's width and height, and the band of the
// input range it covers.
struct CurveIcon {
    std::vector<std::pair<float, float>> points;
    float band_start = 0.0f;  // percent of the width
    float band_width = 100.0f;
};

// The 12 curve icons from the engine's glyph texts; pieces that are not "x,y" are skipped.
std::vector<CurveIcon> curve_icons();

// Paints icon `index` of `icons` into a glyph box: the band faintly, then the curve.
void paint_curve(const std::vector<CurveIcon>& icons, const tessaplate_core::PixmapMut& pixmap,
                 const tessaplate_core::Rect& box, std::size_t index, tessaplate_core::Rgba colour,
                 const tessaplate_core::Transform& transform);

// The page, centred in the faceplate, with its close box.
std::unique_ptr<tessaplate::Table> panel(tessaplate::EditorState& state);

}  // namespace zorta::matrix
