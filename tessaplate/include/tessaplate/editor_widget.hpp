#pragma once
// Editor widgets: custom-drawn faceplate controls that refresh themselves from the editor state
// (live meters and scope, LCD displays, the preset field). The editor view asks each one on
// every sync whether it changed and redraws its control when it did.
//
// Main thread only.
#include <memory>
#include <utility>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/widget.hpp"
#include "tessaplate-core/widget_state.hpp"
#include "tessaplate/shared_cell.hpp"

namespace tessaplate {

class EditorState;

class EditorWidget {
  public:
    virtual ~EditorWidget() = default;

    // Compares what the widget shows with the state and takes the new data; true when it
    // changed and the control must be redrawn.
    virtual bool update(const EditorState& state) = 0;
    // As `Widget::draw`: the control's logical rect, logical to device transform, its state.
    virtual void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
                      const tessaplate_core::Transform& transform,
                      const tessaplate_core::WidgetState& state) = 0;
};

using EditorWidgetCell = SharedCell<EditorWidget>;

namespace widget {

// An editor widget as the compositor's widget of its control. The compositor dims it itself.
class Drawn final : public tessaplate_core::Widget {
  public:
    explicit Drawn(std::shared_ptr<EditorWidgetCell> widget) : widget_(std::move(widget)) {}

    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    const std::shared_ptr<EditorWidgetCell>& cell() const { return widget_; }

  private:
    std::shared_ptr<EditorWidgetCell> widget_;
};

}  // namespace widget

}  // namespace tessaplate
