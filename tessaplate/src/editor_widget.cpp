/*
 * Passes a draw call straight to the wrapped widget, with the mutable borrow held until that call
 * returns.
 */
#include "tessaplate/editor_widget.hpp"

namespace tessaplate::widget {

void Drawn::draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                 const tessaplate_core::Transform& transform, const tessaplate_core::WidgetState& state) {
    widget_->borrow_mut()->draw(pixmap, rect, transform, state);
}

}  // namespace tessaplate::widget
