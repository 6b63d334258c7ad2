#pragma once
// The built-in widget of a layout control, chosen by its kind and whether it has sprite art.
#include <memory>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/widget.hpp"

namespace tessaplate_core {

// A sprite widget for a skinned knob, fader, selector, toggle, button, radio or tab (its frames
// shared through `skins`); every other control gets `default_widget` of its kind, skin or not.
std::unique_ptr<Widget> widget_for(const Control& control, SkinCache& skins);

// The vector widget of a kind in its fixed palette; the standard meter over a new levels cell
// and the red scope over a new empty sample list for meters and scopes.
std::unique_ptr<Widget> default_widget(ControlKind kind);

}  // namespace tessaplate_core
