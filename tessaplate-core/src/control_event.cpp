/*
 * Builds events as plain values for the recogniser and other senders. Each factory starts from a
 * default-constructed event, sets its kind and fills in just the fields it takes as arguments, so
 * the rest keep their defaults and callers may add more before sending.
 */
#include "tessaplate-core/control_event.hpp"

namespace tessaplate_core {

ControlEvent ControlEvent::press(float x, float y, PointerButton button, Modifiers modifiers) {
    ControlEvent e;
    e.kind = ControlEventKind::Press;
    e.x = x;
    e.y = y;
    e.button = button;
    e.modifiers = modifiers;
    return e;
}

ControlEvent ControlEvent::release(float x, float y, PointerButton button) {
    ControlEvent e;
    e.kind = ControlEventKind::Release;
    e.x = x;
    e.y = y;
    e.button = button;
    return e;
}

ControlEvent ControlEvent::click(std::uint8_t count, Modifiers modifiers) {
    ControlEvent e;
    e.kind = ControlEventKind::Click;
    e.count = count;
    e.modifiers = modifiers;
    return e;
}

ControlEvent ControlEvent::drag_start(float x, float y, Modifiers modifiers) {
    ControlEvent e;
    e.kind = ControlEventKind::DragStart;
    e.x = x;
    e.y = y;
    e.modifiers = modifiers;
    return e;
}

// The vertical distance comes first and the horizontal one last, so arguments must not be passed
// in x, y order. The position stays at its default; the gesture recogniser sets x and y
// afterwards.
ControlEvent ControlEvent::drag(float dy, Modifiers modifiers, float dx) {
    ControlEvent e;
    e.kind = ControlEventKind::Drag;
    e.dx = dx;
    e.dy = dy;
    e.modifiers = modifiers;
    return e;
}

ControlEvent ControlEvent::drag_end(std::optional<ControlId> target) {
    ControlEvent e;
    e.kind = ControlEventKind::DragEnd;
    // Empty when the drag ended over no control or was cancelled.
    e.target = target;
    return e;
}

ControlEvent ControlEvent::wheel(float dy, Modifiers modifiers) {
    ControlEvent e;
    e.kind = ControlEventKind::Wheel;
    e.dy = dy;
    e.modifiers = modifiers;
    return e;
}

ControlEvent ControlEvent::of(ControlEventKind kind) {
    ControlEvent e;
    e.kind = kind;
    return e;
}

}  // namespace tessaplate_core
