#pragma once
// One input event addressed to one control, as the gesture recognizer derives it from raw
// input and bindings read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate-core/geometry.hpp"

namespace tessaplate_core {

// The four modifier flags in their fixed order: shift, alt (option), control, meta (command).
struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;  // control
    bool cmd = false;   // meta: the command key

    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

enum class ControlEventKind : std::uint8_t {
    DropPaths = 0,
    DropItems = 1,
    Press = 2,
    Release = 3,
    Click = 4,
    DragStart = 5,
    Drag = 6,
    DragEnd = 7,
    Wheel = 8,
    HoverStart = 9,
    Move = 10,
    HoverEnd = 11,
    HoverHold = 12,
    Key = 13,
};

// Primary is the left button, Secondary the right. Other carries a code beside it: 3 back,
// 4 forward, otherwise the platform's own button number.
enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Other = 3 };

// Back and forward buttons as `Other` codes.
inline constexpr std::uint8_t BUTTON_BACK = 3;
inline constexpr std::uint8_t BUTTON_FORWARD = 4;

// One event addressed to one control. A gesture arrives as Press, then either Release and
// Click (with the running click count), or DragStart, at once a first Drag (the movement
// since the press), further Drags, then Release and DragEnd. Fields an event kind does not
// carry stay zero.
struct ControlEvent {
    ControlEventKind kind = ControlEventKind::HoverStart;
    Modifiers modifiers{};
    float x = 0.0f;  // logical position: Press, Release, Drag, Move; the press point for DragStart
    float y = 0.0f;
    float dx = 0.0f;  // Drag: movement since the previous drag event; Wheel: the delta
    float dy = 0.0f;  // positive downwards for Drag; positive raises a value for Wheel
    PointerButton button = PointerButton::Primary;  // Press, Release
    std::uint8_t button_code = 0;                   // Press, Release of an Other button
    std::uint8_t count = 0;                         // Click: 1 single, 2 double, ...
    std::optional<ControlId> target{};              // DragEnd: none when the drag was cancelled
    std::uint32_t key = 0;                          // Key: a `Key` value (input.hpp)
    bool key_pressed = false;                       // Key
    std::vector<std::string> paths{};               // DropPaths: file paths as text
    std::vector<std::uint32_t> items{};             // DropItems
    // Modifiers ride on Press, Release, Click, DragStart, Drag, DragEnd, Wheel and Key.

    static ControlEvent press(float x, float y, PointerButton button = PointerButton::Primary,
                              Modifiers modifiers = {});
    static ControlEvent release(float x, float y, PointerButton button = PointerButton::Primary);
    static ControlEvent click(std::uint8_t count = 1, Modifiers modifiers = {});
    static ControlEvent drag_start(float x = 0.0f, float y = 0.0f, Modifiers modifiers = {});
    static ControlEvent drag(float dy, Modifiers modifiers = {}, float dx = 0.0f);
    static ControlEvent drag_end(std::optional<ControlId> target = std::nullopt);
    static ControlEvent wheel(float dy, Modifiers modifiers = {});
    static ControlEvent of(ControlEventKind kind);

    friend bool operator==(const ControlEvent&, const ControlEvent&) = default;
};

}  // namespace tessaplate_core
