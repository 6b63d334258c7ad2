#pragma once
// The instrument's editor state: built once per plug-in instance, on the editor end of the
// engine link, and kept for the instance's whole life whether or not a window ever opens.
//
// Main thread only.

#include <memory>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/store.hpp"
#include "tessaplate/theme.hpp"

namespace zorta {

inline constexpr const char* PRODUCT_NAME = "zor-ta";
inline constexpr const char* PRODUCT_VERSION = "0.1.7";
inline constexpr const char* VENDOR_NAME = "Orvane Labs";

// The editor state over `LAYOUT` and `PARAMS` with one binding per faceplate control, the
// product's name and version. Never fails: every binding fits its control.
std::unique_ptr<tessaplate::EditorState> state(std::unique_ptr<tessaplate_bridge::EngineLink> link);

// The instrument's theme: every panel, list, table, tooltip and dialog takes the colours of the
// LCD displays.
inline const tessaplate::Theme THEME{{{
    {168, 180, 140, 255},
    {32, 40, 30, 120},
    {32, 40, 30, 255},
    {32, 40, 30, 110},
    {32, 40, 30, 200},
    {32, 40, 30, 24},
    {217, 71, 43, 150},
    {156, 34, 18, 255},
    {32, 40, 30, 20},
    {32, 40, 30, 90},
}}};

// The user's preset folder for this vendor and product, or an in-memory store when no home
// directory is known.
std::unique_ptr<tessaplate::PresetStore> preset_store();

}  // namespace zorta
