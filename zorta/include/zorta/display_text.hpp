#pragma once
// The one value text of every parameter, as hover texts, LCD graphs and readouts show it, and
// the two small cells the instrument's LCD widgets and bindings share.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zorta {

// The engine's own text of parameter `index` for the patch `values` (one plain value per
// `PARAMS` record), with two rules on top: a tuned filter cutoff reads as a note name and a
// tempo-synced rate or time as its note division. Matrix fields, key-scaling and envelope
// curves (209..331) give an empty text. Never fails; an index past the patch gives "".
std::string display_text(std::span<const float> values, std::uint32_t index);

// "C4" for MIDI note 60; note 0 is "C-1", 127 "G9".
std::string note_name(int note);

// The scale the LCD widgets were last drawn at: the widgets write it when they draw, the graph
// and algorithm bindings read it to find the dot under the pointer.
struct LcdScale {
    float scale = 1.0f;
};

// The operator whose page is shown, and whether that page shows key scaling instead of the
// envelope. The operator graphs keep it up to date; the curve buttons act on that operator.
struct OperatorState {
    std::uint8_t op = 1;           // 1..6
    std::uint8_t key_scaling = 0;  // 0 envelope, 1 key scaling
};

// Single-threaded shared cells: each binding and widget factory keeps a reference.
using ScaleCell = std::shared_ptr<LcdScale>;
using OperatorCell = std::shared_ptr<OperatorState>;

}  // namespace zorta
