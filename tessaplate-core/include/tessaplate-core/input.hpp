#pragma once
// The editor's platform-neutral raw input: what the native window's translator makes of the
// window system's events, stamped with editor time, before the gesture recognizer addresses
// it to a control.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessaplate-core/control_event.hpp"

namespace tessaplate_core {

// A key: a Unicode scalar value for a character key; the named keys sit above the Unicode range.
struct Key {
    std::uint32_t value = 0;

    static constexpr std::uint32_t ENTER = 0x110000;
    static constexpr std::uint32_t ESCAPE = 0x110001;
    static constexpr std::uint32_t BACKSPACE = 0x110002;
    static constexpr std::uint32_t DELETE = 0x110003;
    static constexpr std::uint32_t TAB = 0x110004;
    static constexpr std::uint32_t ARROW_UP = 0x110005;
    static constexpr std::uint32_t ARROW_DOWN = 0x110006;
    static constexpr std::uint32_t ARROW_LEFT = 0x110007;
    static constexpr std::uint32_t ARROW_RIGHT = 0x110008;
    static constexpr std::uint32_t HOME = 0x110009;
    static constexpr std::uint32_t END = 0x11000A;
    static constexpr std::uint32_t PAGE_UP = 0x11000B;
    static constexpr std::uint32_t PAGE_DOWN = 0x11000C;
    static constexpr std::uint32_t UNIDENTIFIED = 0x11000D;
    static constexpr std::uint32_t MODIFIER = 0x11000E;  // never delivered as an event

    // A key name as the UI Events key values write it ("Enter", "ArrowLeft", "Shift" ...) or
    // the text of one character (UTF-8). Empty or unknown texts give UNIDENTIFIED.
    static Key from_name(std::string_view text);

    bool is_character() const { return value < 0x110000; }
    friend bool operator==(const Key&, const Key&) = default;
};

// A pointer button; `code` matters only for Other (3 back, 4 forward, else the platform's number).
struct Button {
    PointerButton kind = PointerButton::Primary;
    std::uint8_t code = 0;

    static constexpr Button left() { return {PointerButton::Primary, 0}; }
    static constexpr Button right() { return {PointerButton::Secondary, 0}; }
    static constexpr Button middle() { return {PointerButton::Middle, 0}; }
    static constexpr Button other(std::uint8_t code) { return {PointerButton::Other, code}; }
    friend bool operator==(const Button&, const Button&) = default;
};

// What a drop carries: file paths, or opaque items (nothing here produces those).
struct DropPayload {
    enum class Kind : std::uint8_t { Paths = 0, Items = 1 };
    Kind kind = Kind::Paths;
    std::vector<std::string> paths{};
    std::vector<std::uint32_t> items{};

    friend bool operator==(const DropPayload&, const DropPayload&) = default;
};

enum class RawKind : std::uint8_t {
    DropPaths = 0,
    DropItems = 1,
    Down = 2,
    Up = 3,
    Move = 4,
    Leave = 5,
    Wheel = 6,
    Key = 7,
    FocusLost = 8,
};

// One raw input event. Positions are logical faceplate coordinates; `at` is editor time in ms.
// Fields a kind does not carry stay at their defaults.
struct RawEvent {
    RawKind kind = RawKind::Leave;
    double at = 0.0;
    Modifiers modifiers{};  // Down, Up, Move, Wheel, Key
    float x = 0.0f;         // Drop, Down, Up, Move, Wheel
    float y = 0.0f;
    Button button{};  // Down, Up
    float dx = 0.0f;  // Wheel: lines
    float dy = 0.0f;
    Key key{};             // Key
    bool pressed = false;  // Key: the key went down
    DropPayload drop{};    // Drop

    static RawEvent down(float x, float y, Button button = Button::left(), Modifiers m = {}, double at = 0);
    static RawEvent up(float x, float y, Button button = Button::left(), Modifiers m = {}, double at = 0);
    static RawEvent move(float x, float y, Modifiers m = {}, double at = 0);
    static RawEvent leave(double at = 0);
    static RawEvent wheel(float x, float y, float dx, float dy, Modifiers m = {}, double at = 0);
    static RawEvent key_event(Key key, bool pressed, Modifiers m = {}, double at = 0);
    static RawEvent focus_lost(double at = 0);
    static RawEvent drop_paths(std::vector<std::string> paths, float x, float y, double at = 0);

    friend bool operator==(const RawEvent&, const RawEvent&) = default;
};

}  // namespace tessaplate_core
