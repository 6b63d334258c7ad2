/*
 * Draws the preset field: a box with an arrow at each end and the preset's name, or a flash
 * message, between them. It keeps its own copy of the session's name, flash and modified flag.
 * update refreshes that copy and reports whether it changed, and draw reads only the copy, so a
 * change in the session shows after the next update.
 */
#include "tessaplate/preset_field.hpp"

#include <algorithm>

#include "tessaplate-core/rounded.hpp"
#include "tessaplate/dialog.hpp"
#include "tessaplate/editor_state.hpp"

namespace tessaplate {

using tessaplate_core::Canvas;

bool PresetField::update(const EditorState& state) {
    const PresetSession& s = state.preset_session();
    if (s.modified == modified_ && s.name == text_.name && s.flash == text_.flash)
        return false;
    modified_ = s.modified;
    text_ = {s.name, s.flash};
    return true;
}

// x and y are the arrow's middle, and the sign of direction picks the side it points to. With -1,
// d is -1.5, so the stroke starts at x + 1.5 and its tip lies at x - 1.5.
void PresetField::arrow(const tessaplate_core::PixmapMut& pixmap, tessaplate_core::Rgba colour,
                        const tessaplate_core::Transform& transform, float x, float y, float direction) {
    const float d = 1.5f * direction;
    const Canvas canvas(pixmap, transform);
    cairo_t* cr = canvas.cr();
    cairo_move_to(cr, x - d, y - 3);
    cairo_line_to(cr, x + d, y);
    cairo_line_to(cr, x - d, y + 3);
    cairo_set_line_width(cr, 1.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4.0);
    canvas.set_colour(colour);
    cairo_stroke(cr);
}

void PresetField::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                       const tessaplate_core::Transform& transform,
                       const tessaplate_core::WidgetState& state) {
    const float x = rect.x, y = rect.y, w = rect.w, h = rect.h;
    dialog::fill_rounded(pixmap, rect, dialog::slot(0), transform);
    if (state.hover)
        dialog::fill_rounded(pixmap, rect, dialog::slot(5), transform);
    if (const auto path = tessaplate_core::rounded_rect(rect, 3.0f)) {
        const Canvas canvas(pixmap, transform);
        cairo_t* cr = canvas.cr();
        path->trace(cr);
        // Dividing by the scale keeps the outline one device pixel wide at any zoom.
        cairo_set_line_width(cr, 1.0 / dialog::scale_of(transform));
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        cairo_set_miter_limit(cr, 4.0);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        canvas.set_colour(dialog::slot(1));
        cairo_stroke(cr);
    }

    const float z = zone(w);
    const float c = y + 0.5f * h;
    arrow(pixmap, dialog::slot(2), transform, x + z / 2, c, -1.0f);
    arrow(pixmap, dialog::slot(2), transform, x + w - z / 2, c, 1.0f);

    // A flash hides the name while it lasts, and a session without a name shows as Init.
    const std::string& shown = text_.flash ? *text_.flash : text_.name ? *text_.name : std::string("Init");
    const auto m = dialog::metrics(lettering_);
    const float baseline = c + (m.ascent + m.descent) / 2;
    float right = x + w - z;
    // The star belongs to the preset's name, so it is left out while a flash is shown.
    if (!text_.flash && modified_) {
        dialog::draw_text(lettering_, pixmap, "*", dialog::slot(2), transform, right - 7, baseline,
                          tessaplate_text::Clip{right - 8, y, right, y + h});
        // Ends the name's clip where the star's begins, so a long name can't run under it. With
        // right at 100, the star is clipped to 92 to 100 and the name stops at 92.
        right -= 8;
    }
    dialog::draw_text(lettering_, pixmap, shown, dialog::slot(2), transform, x + z + 2, baseline,
                      tessaplate_text::Clip{x + z, y, right, y + h});
}

}  // namespace tessaplate
