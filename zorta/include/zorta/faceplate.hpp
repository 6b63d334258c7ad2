#pragma once

// The instrument's faceplate: 191 controls, 3 page groups, the base art, 17 sprite skins and
// the 5 x 7 LCD dot font. Constant tables, read on the editor thread.

#include <array>
#include <cstddef>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/lcd_font.hpp"

namespace zorta {

inline constexpr std::size_t CONTROL_COUNT = 191;
inline constexpr std::size_t PAGE_GROUP_COUNT = 3;
inline constexpr float FACEPLATE_WIDTH = 1120.0f;  // logical pixels
inline constexpr float FACEPLATE_HEIGHT = 546.0f;

// Page group numbers, as controls, tabs and the engine's page message use them.
inline constexpr std::uint16_t PAGE_FX = 0;
inline constexpr std::uint16_t PAGE_OP = 1;
inline constexpr std::uint16_t PAGE_SHOW = 2;

extern const std::array<tessaplate_core::Control, CONTROL_COUNT> CONTROLS;  // in ControlId order
extern const std::array<tessaplate_core::PageGroup, PAGE_GROUP_COUNT> PAGES;
extern const tessaplate_core::Layout LAYOUT;
extern const tessaplate_core::Image FACEPLATE;

namespace skins {
extern const tessaplate_core::Skin KEY_140X15;
extern const tessaplate_core::Skin FADER_18X68;  // frames: track, track again, the cap
extern const tessaplate_core::Skin KNOB_24;
extern const tessaplate_core::Skin KNOB_30;
extern const tessaplate_core::Skin KEY_18X12;
extern const tessaplate_core::Skin KEY_44X17;
extern const tessaplate_core::Skin KEY_46X17;
extern const tessaplate_core::Skin KEY_50X17;
extern const tessaplate_core::Skin KEY_50X22;
extern const tessaplate_core::Skin KEY_52X14;
extern const tessaplate_core::Skin KEY_54X19;
extern const tessaplate_core::Skin KEY_56X17;
extern const tessaplate_core::Skin KEY_76X19;
extern const tessaplate_core::Skin KEY_76X22;
extern const tessaplate_core::Skin KEY_90X15;
extern const tessaplate_core::Skin KEY_94X15;
extern const tessaplate_core::Skin KEY_96X17;

// All 17, in the order above.
extern const std::array<const tessaplate_core::Skin*, 17> ALL;
}  // namespace skins

namespace lcd_font {
// 5 x 7 cells, advance 6: printable ASCII 0x20..0x7E in code order, then the degree sign.
extern const tessaplate_core::LcdFont FONT;
}  // namespace lcd_font

}  // namespace zorta
