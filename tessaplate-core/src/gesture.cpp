/*
 * Turns raw pointer, wheel, key and drop input into events addressed to controls, using a small
 * press state machine. A button press leaves the idle state, moves may turn it into a drag, and
 * the matching release or a cancel returns to idle. Hover is followed only while idle, and its
 * hold timer fires from tick, which must therefore be called regularly. Hit tests look at the
 * pages last given to set_shown_pages, and control ids index the control list passed in with each
 * call.
 */
#include "tessaplate-core/gesture.hpp"

#include <cmath>

namespace tessaplate_core {

namespace {

bool on_shown_page(const Control& c, std::span<const std::uint16_t> pages) {
    return control_shown(c, pages);
}

ControlEvent pointer_event(ControlEventKind kind, const RawEvent& e) {
    ControlEvent out;
    out.kind = kind;
    out.modifiers = e.modifiers;
    out.x = e.x;
    out.y = e.y;
    out.button = e.button.kind;
    // The code has meaning only for PointerButton::Other; for the named buttons it is zeroed so
    // that receivers see one form of each.
    out.button_code = e.button.kind == PointerButton::Other ? e.button.code : 0;
    return out;
}

}  // namespace

std::optional<ControlId> GestureRecognizer::hit_test(std::span<const Control> controls, float x,
                                                     float y) const {
    // A temporary Layout is wrapped around the caller's controls just to reuse its page-aware hit
    // test.
    return Layout{controls, {}, 0.0f, 0.0f}.hit_test_shown(shown_, x, y);
}

void GestureRecognizer::set_hover(std::optional<ControlId> found, double time, ControlEvents& out) {
    // Staying on the same control leaves the timer alone; on_move restarts it itself.
    if (found && hovered_ == found)
        return;
    // The old control is told first, so two controls are not hovered at once in the event stream.
    if (hovered_)
        emit(out, *hovered_, ControlEvent::of(ControlEventKind::HoverEnd));
    if (found) {
        emit(out, *found, ControlEvent::of(ControlEventKind::HoverStart));
        hovered_ = found;
        timer_armed_ = true;
    } else {
        hovered_.reset();
        timer_armed_ = false;
    }
    timer_start_ = time;
}

void GestureRecognizer::handle(std::span<const Control> controls, const RawEvent& e, ControlEvents& out) {
    const double t = e.at;
    switch (e.kind) {
    case RawKind::Down: {
        // While one button is held, further presses are ignored and produce no event.
        if (state_ != PressState::Idle)
            return;
        timer_armed_ = false;
        const std::optional<ControlId> hit = hit_test(controls, e.x, e.y);
        // Keyboard input follows the last accepted press, with whichever button: a control that is
        // hit receives later keys, and a press on empty space leaves keys without a target.
        if (hit) {
            key_target_ = hit;
            emit(out, *hit, pointer_event(ControlEventKind::Press, e));
            // Only a left press on a control can become a click or a drag. Other buttons, and a
            // left press on empty space, go to OtherPress, which ends in at most a Release.
            if (e.button == Button::left()) {
                state_ = PressState::Pressed;
                control_ = *hit;
                px_ = e.x;
                py_ = e.y;
                press_at_ = t;
                return;
            }
        } else {
            key_target_.reset();
        }
        state_ = PressState::OtherPress;
        // Brought to the same form as in on_up, so that the comparison there looks at the code
        // only for PointerButton::Other.
        button_ = e.button.kind == PointerButton::Other ? e.button : Button{e.button.kind, 0};
        other_control_ = hit;
        return;
    }
    case RawKind::Up:
        on_up(controls, e, out);
        return;
    case RawKind::Move:
        on_move(controls, e, out);
        return;
    case RawKind::Leave:
        // During a press or drag the pointer may leave without ending anything; on_up brings the
        // hover up to date later.
        if (state_ == PressState::Idle && hovered_) {
            emit(out, *hovered_, ControlEvent::of(ControlEventKind::HoverEnd));
            hovered_.reset();
            timer_armed_ = false;
            timer_start_ = t;
        }
        return;
    case RawKind::Wheel:
        if (const auto hit = hit_test(controls, e.x, e.y)) {
            ControlEvent w = ControlEvent::of(ControlEventKind::Wheel);
            w.modifiers = e.modifiers;
            w.dx = e.dx;
            w.dy = e.dy;
            emit(out, *hit, std::move(w));
        }
        return;
    case RawKind::Key:
        // Keys go to the control pressed last, wherever the pointer is now.
        if (key_target_) {
            ControlEvent k = ControlEvent::of(ControlEventKind::Key);
            k.key = e.key.value;
            k.modifiers = e.modifiers;
            k.key_pressed = e.pressed;
            emit(out, *key_target_, std::move(k));
        }
        return;
    case RawKind::FocusLost:
        key_target_.reset();
        cancel(out);
        return;
    case RawKind::DropPaths:
    case RawKind::DropItems:
        if (const auto hit = hit_test(controls, e.x, e.y)) {
            ControlEvent d;
            // The payload's own kind decides the event, so whoever fills in the raw event must
            // keep the two in step.
            d.kind = e.drop.kind == DropPayload::Kind::Paths ? ControlEventKind::DropPaths
                                                             : ControlEventKind::DropItems;
            d.paths = e.drop.paths;
            d.items = e.drop.items;
            emit(out, *hit, std::move(d));
        }
        return;
    }
}

void GestureRecognizer::on_up(std::span<const Control> controls, const RawEvent& e, ControlEvents& out) {
    const double t = e.at;
    switch (state_) {
    case PressState::Idle:
        return;
    case PressState::OtherPress: {
        const Button held = button_;
        const Button up = e.button.kind == PointerButton::Other ? e.button : Button{e.button.kind, 0};
        // Releasing a button other than the held one changes nothing, and the press goes on.
        if (up != held)
            return;
        if (other_control_)
            emit(out, *other_control_, pointer_event(ControlEventKind::Release, e));
        break;
    }
    case PressState::Pressed: {
        if (e.button.kind != PointerButton::Primary)
            return;
        // Release comes before Click, and both go to the control that was pressed, without a hit
        // test at the release point. A move past DRAG_THRESHOLD would have switched to Dragging,
        // which gives no click.
        emit(out, control_, pointer_event(ControlEventKind::Release, e));
        unsigned count = 1;
        // The gap runs from the previous release to this press, so holding the button down does
        // not break a series. Quick clicks on one control count 1, 2, 3 and so on, and the count
        // stops at 255 to fit its byte.
        if (last_click_ && last_click_->control == control_ &&
            press_at_ - last_click_->at <= DOUBLE_CLICK_MS) {
            count = last_click_->count < 255 ? last_click_->count + 1u : 255u;
        }
        last_click_ = LastClick{t, control_, static_cast<std::uint8_t>(count)};
        emit(out, control_, ControlEvent::click(static_cast<std::uint8_t>(count), e.modifiers));
        break;
    }
    case PressState::Dragging: {
        if (e.button.kind != PointerButton::Primary)
            return;
        emit(out, control_, pointer_event(ControlEventKind::Release, e));
        // The target is whatever lies under the release point, possibly the dragged control itself
        // or nothing, while the event still goes to the control where the drag began.
        ControlEvent end = ControlEvent::drag_end(hit_test(controls, e.x, e.y));
        end.modifiers = e.modifiers;
        emit(out, control_, std::move(end));
        // A drag breaks the series, so the next click counts as 1.
        last_click_.reset();
        break;
    }
    }
    state_ = PressState::Idle;
    other_control_.reset();
    // Hover was frozen during the press. If the pointer is still over the same control, nothing is
    // emitted and the hold timer stays off until the next move.
    set_hover(hit_test(controls, e.x, e.y), t, out);
}

void GestureRecognizer::on_move(std::span<const Control> controls, const RawEvent& e, ControlEvents& out) {
    const double t = e.at;
    switch (state_) {
    case PressState::Idle:
        set_hover(hit_test(controls, e.x, e.y), t, out);
        if (hovered_) {
            ControlEvent m = ControlEvent::of(ControlEventKind::Move);
            m.x = e.x;
            m.y = e.y;
            emit(out, *hovered_, std::move(m));
            // Each move restarts the wait, so HoverHold needs a pointer that rests for
            // HOVER_HOLD_MS.
            timer_armed_ = true;
            timer_start_ = t;
        }
        return;
    case PressState::Pressed: {
        const float d = std::hypot(e.x - px_, e.y - py_);
        // Written as a negation so that a NaN distance does not start a drag.
        if (!(d > DRAG_THRESHOLD))
            return;
        // The drag starts at the press point and the first step covers the whole way from there,
        // so the steps add up to the full movement. A press at x = 10 that first passes the
        // threshold at x = 20 gives dx 10; moving on to 23 gives dx 3.
        emit(out, control_, ControlEvent::drag_start(px_, py_, e.modifiers));
        ControlEvent first = ControlEvent::drag(e.y - py_, e.modifiers, e.x - px_);
        first.x = e.x;
        first.y = e.y;
        emit(out, control_, std::move(first));
        state_ = PressState::Dragging;
        // From here on px_ and py_ hold the last drag position instead of the press point.
        px_ = e.x;
        py_ = e.y;
        return;
    }
    case PressState::Dragging: {
        ControlEvent next = ControlEvent::drag(e.y - py_, e.modifiers, e.x - px_);
        next.x = e.x;
        next.y = e.y;
        emit(out, control_, std::move(next));
        px_ = e.x;
        py_ = e.y;
        return;
    }
    case PressState::OtherPress:
        return;
    }
}

void GestureRecognizer::tick(double now_ms, ControlEvents& out) {
    if (timer_armed_ && hovered_ && state_ == PressState::Idle && now_ms - timer_start_ >= HOVER_HOLD_MS) {
        emit(out, *hovered_, ControlEvent::of(ControlEventKind::HoverHold));
        // One HoverHold per rest; the next move arms the timer again.
        timer_armed_ = false;
    }
}

void GestureRecognizer::cancel(ControlEvents& out) {
    // A drag gets an end without a target. A plain press is dropped silently, with neither Release
    // nor Click.
    if (state_ == PressState::Dragging)
        emit(out, control_, ControlEvent::drag_end(std::nullopt));
    state_ = PressState::Idle;
    other_control_.reset();
}

void GestureRecognizer::set_shown_pages(std::span<const Control> controls,
                                        std::span<const std::uint16_t> pages) {
    shown_.assign(pages.begin(), pages.end());
    const auto hidden = [&](std::optional<ControlId> id) {
        // The range check comes before the lookup, since a remembered id may not fit the list
        // passed in; such an id counts as not hidden.
        return id && *id < controls.size() && !on_shown_page(controls[*id], shown_);
    };
    if (hidden(hovered_)) {
        // There is no event list here, so the control gets no HoverEnd.
        hovered_.reset();
        timer_armed_ = false;
    }
    if (hidden(key_target_))
        key_target_.reset();
}

}  // namespace tessaplate_core
