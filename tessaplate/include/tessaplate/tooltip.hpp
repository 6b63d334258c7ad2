#pragma once
// The small label shown next to a faceplate control after the pointer rested on it: below the
// control when it fits, else above, and always 2 pixels inside the editor. It never changes after
// it is made, and never counts as covering what lies beneath it.
//
// Editor thread only.
#include <string>

#include "tessaplate-core/widget.hpp"
#include "tessaplate/dialog.hpp"

namespace tessaplate {

class Tip : public tessaplate_core::Overlay {
  public:
    // Places the text next to `anchor` (the control's logical rect) within an area of
    // area_w x area_h logical pixels, measured at the drawing scale.
    Tip(std::string text, const Rect& anchor, Lettering lettering, float area_w, float area_h, float scale);

    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override;

    const std::string& text() const { return text_; }
    // Where the text starts: x and the baseline's y.
    float text_x() const { return text_x_; }
    float baseline() const { return baseline_; }

  private:
    std::string text_;
    Lettering lettering_;
    Rect rect_{};
    float text_x_ = 0.0f;
    float baseline_ = 0.0f;
};

}  // namespace tessaplate
