/*
 * Sizes and places a tooltip once, in the constructor, from its text and anchor; draw then only
 * paints the stored box and baseline.
 */
#include "tessaplate/tooltip.hpp"

#include <cmath>

namespace tessaplate {

Tip::Tip(std::string text, const Rect& anchor, Lettering lettering, float area_w, float area_h, float scale)
    : text_(std::move(text)), lettering_(std::move(lettering)) {
    const float tw = dialog::text_width(lettering_, text_, scale);
    const auto m = dialog::metrics(lettering_);
    const float th = m.ascent - m.descent + 6.0f;
    const float w = tw + 12.0f;

    const float below = anchor.y + anchor.h + 4.0f;
    // Below is preferred if 2 px stay free under the box. With an area height of 100, an anchor
    // from 80 to 90 and a box 20 high, 94 does not fit, so the box goes above at 56.
    const float y = below + th <= area_h - 2.0f ? below : std::fmax(anchor.y - 4.0f - th, 2.0f);
    // fmin first: a NaN centre takes the right-hand limit, then the left one.
    const float x = std::fmax(std::fmin(anchor.x + anchor.w / 2.0f - w / 2.0f, area_w - 2.0f - w), 2.0f);

    rect_ = Rect{x, y, w, th};
    text_x_ = x + 6.0f;
    baseline_ = y + 3.0f + m.ascent;
}

void Tip::draw(const PixmapMut& pixmap, const Transform& transform) {
    dialog::panel_box(pixmap, rect_, true, transform);
    dialog::panel_box(pixmap, rect_, false, transform);
    dialog::draw_text(lettering_, pixmap, text_, dialog::slot(2), transform, text_x_, baseline_);
}

}  // namespace tessaplate
