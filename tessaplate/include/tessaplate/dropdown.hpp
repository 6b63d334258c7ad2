#pragma once
// A dropdown control: the field that shows a stepped parameter's current choice with a chevron,
// and the popup list of all its choices that a press on the field opens next to the control.
//
// Editor thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "tessaplate-core/widget.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate/list.hpp"

namespace tessaplate {

// The field of a dropdown control, drawn in the theme's colours with the choice's label.
class DropDownField : public tessaplate_core::Widget {
  public:
    // `labels`: the choices of the first parameter the control shows (static data), or none.
    explicit DropDownField(std::span<const std::string_view> labels);

    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const tessaplate_core::WidgetState& state) override;

    // The choice a widget state shows: round(clamp(value, 0, 1) x (steps - 1)).
    static std::size_t choice_of(const tessaplate_core::WidgetState& state);

  private:
    std::span<const std::string_view> labels_;
    Lettering lettering_;
};

using tessaplate_core::ControlId;

namespace dropdown {

// The labels a choice list of the parameter shows: a stepped parameter's labels, a toggle's pair
// ("Off" and "On" when it has none), none for a continuous one.
std::span<const std::string_view> labels_of(const tessaplate_model::ParamSpec& spec);

// The popup of a dropdown control showing `param`, placed below the control when it fits (else
// above), at most 12 rows, its current choice selected and scrolled to the middle. Picking sets
// the parameter in one undo step and closes the popup. `scale` is the drawing scale the label
// widths are measured at.
std::unique_ptr<List> menu(const EditorState& state, ControlId control, std::uint32_t param, float scale);

}  // namespace dropdown

}  // namespace tessaplate
