#pragma once
// What draws one control, and what draws a modal or floating surface above the faceplate.
// Widgets hold only their look; what they show arrives in the control's WidgetState.
#include <optional>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/widget_state.hpp"

namespace tessaplate_core {

class Widget {
  public:
    virtual ~Widget() = default;
    // `pixmap` is the compositor's scratch area (not the whole frame), `rect` the control's
    // logical rect, `transform` logical to device pixels of that pixmap. A widget may draw
    // outside its rect; the pixmap's bounds clip it.
    virtual void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                      const WidgetState& state) = 0;
    // True when the widget shows the dimmed look itself, so the compositor must not fade it.
    virtual bool draws_dimmed() const { return false; }
};

class Overlay {
  public:
    virtual ~Overlay() = default;
    // Logical rect: damaged when the overlay comes or goes; drawn only in damage that meets it.
    virtual Rect rect() const = 0;
    virtual void draw(const PixmapMut& pixmap, const Transform& transform) = 0;
    // A logical rect covered completely with opaque pixels, if any.
    virtual std::optional<Rect> opaque() const { return std::nullopt; }
};

}  // namespace tessaplate_core
