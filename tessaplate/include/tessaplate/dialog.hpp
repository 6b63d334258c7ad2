#pragma once
// The drawing the dialogs, lists, tables and the preset browser share: rounded boxes of radius
// 3, hairlines inside their rectangle, 11 px labels, buttons, the row-menu dots, and the rule
// that centres a dialog over its owner. Everything draws in logical coordinates through the
// frame's transform and takes its colours from the current theme.
//
// Editor thread only. Text calls borrow the shared glyph cache for the length of the call.
#include <cstddef>
#include <optional>
#include <string_view>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-text/text.hpp"
#include "tessaplate/lettering.hpp"

namespace tessaplate {

using tessaplate_core::PixmapMut;
using tessaplate_core::Rect;
using tessaplate_core::Rgba;
using tessaplate_core::Transform;

namespace dialog {

// A colour of the current theme by slot (0 .. 9).
Rgba slot(std::size_t index);

// The face's ascent and descent at 11 px (descent negative).
tessaplate_text::LineMetrics metrics(const Lettering& lettering);
// Logical width of a text at 11 px, measured with the glyphs of the given device scale.
float text_width(const Lettering& lettering, std::string_view text, float scale);
// Draws a text at 11 px from x on a baseline, clipped when a clip is given; gives the end x.
float draw_text(const Lettering& lettering, const PixmapMut& pixmap, std::string_view text, Rgba colour,
                const Transform& transform, float x, float baseline,
                std::optional<tessaplate_text::Clip> clip = std::nullopt);

// The horizontal scale of a transform, never zero or NaN (1 then), so hairline widths stay finite.
float scale_of(const Transform& transform);
float vscale_of(const Transform& transform);

// Fills an axis-aligned rectangle, anti-aliased, source-over; a negative or non-finite size
// draws nothing.
void fill_rect(const PixmapMut& pixmap, const Rect& rect, Rgba colour, const Transform& transform);

// Fills a rounded rectangle of corner radius 3 covering the rect.
void fill_rounded(const PixmapMut& pixmap, const Rect& rect, Rgba colour, const Transform& transform);
// Strokes a rounded rectangle of radius 3 inset by half the width, so the stroke lies inside the
// rect; miter joins (limit 4), butt caps. 1 / scale gives a one-device-pixel hairline.
void outline_in(const PixmapMut& pixmap, const Rect& rect, Rgba colour, float width,
                const Transform& transform);
// The box every floating panel draws: the rect inset by half a device pixel, filled with theme
// slot 0 (when `fill`) or stroked one device pixel wide in slot 1 (when not).
void panel_box(const PixmapMut& pixmap, const Rect& rect, bool fill, const Transform& transform);
// What such a box surely covers: the rect less its 3-pixel rounded margin, none when too small.
std::optional<Rect> opaque_inside(const Rect& rect);

// The pair of 72 x 22 buttons along a dialog's bottom edge, 10 above it: 0 Cancel, 1 the
// confirming button to its right.
Rect button_rect(const Rect& dialog, int index);
// Which of those two buttons a point falls in.
std::optional<int> button_at(const Rect& dialog, float px, float py);

// A text at 11 px from x, its line box centred vertically in `box`, clipped to the box.
void label(const Lettering& lettering, const PixmapMut& pixmap, std::string_view text, const Rect& box,
           float x, Rgba colour, const Transform& transform);
// A 72 x 22 style button: the primary fill (slot 6), the hover fill (slot 5) over it, a hairline
// (slot 1) and the centred label (slot 2).
void button(const Lettering& lettering, const PixmapMut& pixmap, std::string_view text, const Rect& rect,
            bool hovered, bool primary, const Transform& transform);
// Three dots of radius 1.2 centred at (cx - 4, cy), (cx, cy) and (cx + 4, cy).
void dots(const PixmapMut& pixmap, Rgba colour, float cx, float cy, const Transform& transform);
// A down chevron polyline stroked with round caps.
void chevron(const PixmapMut& pixmap, float x0, float y0, float xm, float ym, float x1, Rgba colour,
             float width, const Transform& transform);

// A w x h rectangle centred on the anchor's centre, kept 2 pixels inside the area where it fits
// (it starts at 2 and runs past the far edge where it does not) and put on whole logical pixels.
Rect centred_over(float w, float h, const Rect& anchor, float area_w, float area_h);

}  // namespace dialog

}  // namespace tessaplate
