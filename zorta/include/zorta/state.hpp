#pragma once
// The instrument's editor state: built once per plug-in instance, on the editor end of the
// engine link, and kept for the instance's whole life whether or not a window ever opens.
//
// Main thread only.

#include <memory>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-core/geometry.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/store.hpp"

namespace zorta {

inline constexpr const char* PRODUCT_NAME = "zor-ta";
inline constexpr const char* PRODUCT_VERSION = "0.1.7";
inline constexpr const char* VENDOR_NAME = "Orvane Labs";

// The editor state over `PARAMS`: its model, its controls' bindings, the page groups and the
// product's name and version. Never fails.
std::unique_ptr<tessaplate::EditorState> state(std::unique_ptr<tessaplate_bridge::EngineLink> link);

// What the editor state is built over. The faceplate's bindings are not part of the state yet,
// so it holds the faceplate's size and page groups with no controls: values, presets and the
// saved pages work the same, and the faceplate's `LAYOUT` with one binding per control takes
// its place here when the bindings exist.
const tessaplate_core::Layout& state_layout();

// The user's preset folder for this vendor and product, or an in-memory store when no home
// directory is known.
std::unique_ptr<tessaplate::PresetStore> preset_store();

}  // namespace zorta
