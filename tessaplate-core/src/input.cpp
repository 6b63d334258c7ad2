/*
 * Turns key names into key values and builds the raw events that the gesture recogniser consumes.
 * The event factories set a kind, a time and the fields that go with the kind, leaving the others
 * at their defaults.
 */
#include "tessaplate-core/input.hpp"

#include <array>
#include <utility>

namespace tessaplate_core {

namespace {

// Decodes `text` as exactly one UTF-8 character; anything else (several characters, broken or
// overlong sequences, surrogates) gives nothing.
bool single_scalar(std::string_view text, std::uint32_t& out) {
    // The text must not be empty; from_name returns early in that case.
    const auto b0 = static_cast<unsigned char>(text[0]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
        len = 1;
        cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return false;
    }
    // The lead byte fixes the length and the text must match it exactly, which is how "ab" is
    // refused: its first byte announces one byte, but there are two.
    if (text.size() != len)
        return false;
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    constexpr std::uint32_t MIN_FOR_LEN[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length and holds the smallest value that needs that many bytes. C0
    // 80 decodes to 0, below 0x80, and is refused as overlong.
    if (cp < MIN_FOR_LEN[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return false;
    out = cp;
    return true;
}

}  // namespace

Key Key::from_name(std::string_view text) {
    if (text.empty())
        return {UNIDENTIFIED};
    // The modifier names share one value, so a Key cannot tell Shift from Control; the Modifiers
    // of the event carry that state.
    static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 20> NAMES{{
        {"Enter", ENTER},
        {"Escape", ESCAPE},
        {"Backspace", BACKSPACE},
        {"Delete", DELETE},
        {"Tab", TAB},
        {"ArrowUp", ARROW_UP},
        {"ArrowDown", ARROW_DOWN},
        {"ArrowLeft", ARROW_LEFT},
        {"ArrowRight", ARROW_RIGHT},
        {"Home", HOME},
        {"End", END},
        {"PageUp", PAGE_UP},
        {"PageDown", PAGE_DOWN},
        {"Fn", MODIFIER},
        {"Alt", MODIFIER},
        {"Meta", MODIFIER},
        {"Shift", MODIFIER},
        {"Control", MODIFIER},
        {"AltGraph", MODIFIER},
        {"CapsLock", MODIFIER},
    }};
    // Names must match exactly, including case: "enter" is not in the table and, having several
    // characters, ends up UNIDENTIFIED.
    for (const auto& [name, value] : NAMES) {
        if (name == text)
            return {value};
    }
    std::uint32_t cp = 0;
    // A single character stands for itself by code point, so "a" gives 97 and "A" gives 65.
    if (single_scalar(text, cp))
        return {cp};
    return {UNIDENTIFIED};
}

RawEvent RawEvent::down(float x, float y, Button button, Modifiers m, double at) {
    RawEvent e;
    e.kind = RawKind::Down;
    e.x = x;
    e.y = y;
    e.button = button;
    e.modifiers = m;
    e.at = at;
    return e;
}

RawEvent RawEvent::up(float x, float y, Button button, Modifiers m, double at) {
    RawEvent e = down(x, y, button, m, at);
    e.kind = RawKind::Up;
    return e;
}

RawEvent RawEvent::move(float x, float y, Modifiers m, double at) {
    RawEvent e;
    e.kind = RawKind::Move;
    e.x = x;
    e.y = y;
    e.modifiers = m;
    e.at = at;
    return e;
}

// No position is stored, and the recogniser does no hit test for this kind.
RawEvent RawEvent::leave(double at) {
    RawEvent e;
    e.kind = RawKind::Leave;
    e.at = at;
    return e;
}

RawEvent RawEvent::wheel(float x, float y, float dx, float dy, Modifiers m, double at) {
    RawEvent e = move(x, y, m, at);
    e.kind = RawKind::Wheel;
    e.dx = dx;
    e.dy = dy;
    return e;
}

RawEvent RawEvent::key_event(Key key, bool pressed, Modifiers m, double at) {
    RawEvent e;
    e.kind = RawKind::Key;
    e.key = key;
    e.pressed = pressed;
    e.modifiers = m;
    e.at = at;
    return e;
}

RawEvent RawEvent::focus_lost(double at) {
    RawEvent e;
    e.kind = RawKind::FocusLost;
    e.at = at;
    return e;
}

RawEvent RawEvent::drop_paths(std::vector<std::string> paths, float x, float y, double at) {
    RawEvent e;
    e.kind = RawKind::DropPaths;
    // Must agree with the event kind, because the recogniser picks the outgoing event from the
    // payload's kind.
    e.drop.kind = DropPayload::Kind::Paths;
    e.drop.paths = std::move(paths);
    e.x = x;
    e.y = y;
    e.at = at;
    return e;
}

}  // namespace tessaplate_core
