#pragma once
// The modulation matrix as the editor sees it: which slots are active routes, what the engine
// makes of each route, the summary on the matrix button, and the edits of the matrix page.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessaplate-model/model.hpp"

namespace zorta::matrix {

// The On, Source and Dest fields of all 16 slots: what the matrix button watches.
extern const std::array<std::uint32_t, 48> WATCHED;

// Slot row 0..15 (slot 1..16): On at 0.5 or more, a source and a destination.
bool active(std::span<const float> values, std::uint32_t row);
std::uint32_t active_routes(std::span<const float> values);

// 0 coherent or not routed; 1 one lane; 2 own rate; 3 no effect. The On switch is not looked at.
std::uint8_t verdict(std::span<const float> values, std::uint32_t row);
// The note-column flag of a verdict; none for 0.
std::optional<std::string_view> flag_text(std::uint8_t verdict);

// The matrix button's hover text: "Mod Matrix  6 routes", with ", k incoherent" when some
// active routes are handled in a reduced way.
std::string describe(std::span<const float> values);

// Choosing a source: a slot that had none is switched on when it gets one (its own gesture);
// choosing "—" leaves On as it is.
void pick_source(tessaplate_model::Edit& edit, std::uint32_t row, float label);
// All six fields and the depth back to 0, as one undo step.
void clear_slot(tessaplate_model::Edit& edit, std::uint32_t row);

}  // namespace zorta::matrix
