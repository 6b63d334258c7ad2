#pragma once
// The faceplate's preset control: a rounded box with a step chevron at each end and, between
// them, the current preset's name (or the flash while one shows) with a "*" once the sound was
// changed since it was loaded or saved. Clicks belong to the control's binding, which steps in
// the two end zones and opens the browser in between; the chevrons sit in those zones.
//
// Main thread only.
#include <optional>
#include <string>

#include "tessaplate/editor_widget.hpp"
#include "tessaplate/lettering.hpp"

namespace tessaplate {

class PresetField final : public EditorWidget {
  public:
    // The widget's copy of the session's name and flash.
    struct FieldText {
        std::optional<std::string> name{};
        std::optional<std::string> flash{};
        friend bool operator==(const FieldText&, const FieldText&) = default;
    };

    PresetField() : lettering_(Lettering::shared()) {}

    bool update(const EditorState& state) override;
    void draw(const tessaplate_core::PixmapMut& pixmap, const tessaplate_core::Rect& rect,
              const tessaplate_core::Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    const FieldText& text() const { return text_; }
    bool modified() const { return modified_; }

    // The end zones' width for a control w wide.
    static float zone(float w) { return std::min(0.25f * w, 16.0f); }
    // One chevron centred at (x, y), pointing right for direction 1 and left for -1.
    static void arrow(const tessaplate_core::PixmapMut& pixmap, tessaplate_core::Rgba colour,
                      const tessaplate_core::Transform& transform, float x, float y, float direction);

  private:
    FieldText text_{};
    bool modified_ = false;
    Lettering lettering_;
};

}  // namespace tessaplate
