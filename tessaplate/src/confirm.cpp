/*
 * Runs a modal-style question with two buttons, where index 0 cancels and index 1 runs the stored
 * action. Geometry and painting come from the dialog helpers, so what is drawn and what is hit
 * share the same rectangles. Pointer moves update hover_, which draw later reads to highlight a
 * button.
 */
#include "tessaplate/confirm.hpp"

namespace tessaplate {

using tessaplate_core::Key;
using tessaplate_core::RawKind;

Confirm::Confirm(Rect rect, std::string message, std::string confirm_label, Action on_confirm)
    : message_(std::move(message)), confirm_label_(std::move(confirm_label)),
      on_confirm_(std::move(on_confirm)), lettering_(Lettering::shared()), rect_(rect) {}

Rect Confirm::button_rect(int index) const {
    return dialog::button_rect(rect_, index);
}

std::optional<int> Confirm::button_at(float px, float py) const {
    return dialog::button_at(rect_, px, py);
}

CursorKind Confirm::cursor(float px, float py) const {
    // Tests whether an index is present, not its value, so button 0 still gives the hand.
    return button_at(px, py) ? CursorKind::PointingHand : CursorKind::Arrow;
}

std::optional<Rect> Confirm::opaque() const {
    return dialog::opaque_inside(rect_);
}

void Confirm::draw(const PixmapMut& pixmap, const Transform& transform) {
    const float s = dialog::scale_of(transform);
    dialog::fill_rounded(pixmap, rect_, dialog::slot(0), transform);
    // Dividing by the scale keeps the outline one device pixel wide: at scale 2 it is 0.5 units.
    dialog::outline_in(pixmap, rect_, dialog::slot(1), 1.0f / s, transform);
    dialog::label(lettering_, pixmap, message_,
                  Rect{rect_.x + 10.0f, rect_.y + 10.0f, rect_.w - 20.0f, 18.0f}, rect_.x + 10.0f,
                  dialog::slot(2), transform);
    dialog::button(lettering_, pixmap, "Cancel", button_rect(0), hover_ == 0, false, transform);
    dialog::button(lettering_, pixmap, confirm_label_, button_rect(1), hover_ == 1, true, transform);
}

Reply Confirm::input(const RawEvent& event, EditorState& state) {
    switch (event.kind) {
    case RawKind::Down: {
        // Repeats the vertical span of button_rect: with y 0 and height 100, both cover 68 up to
        // 90. Change them together.
        const float row_top = rect_.y + rect_.h - 32.0f;
        if (row_top <= event.y && event.y < rect_.y + rect_.h - 10.0f) {
            const auto b = button_at(event.x, event.y);
            if (b == 0)
                return Reply::close();
            if (b == 1)
                return on_confirm_(state);
        }
        // A press that hits neither button leaves the dialog open.
        return Reply::redraw();
    }
    case RawKind::Move: {
        const auto now = button_at(event.x, event.y);
        if (now == hover_)
            return Reply::ignored();
        // Only the button losing the hover and the one gaining it need repainting. Going from 0 to
        // 1 yields both; moving off yields just the old one, read before hover_ is overwritten.
        std::vector<Rect> rects;
        if (hover_)
            rects.push_back(button_rect(*hover_));
        if (now)
            rects.push_back(button_rect(*now));
        hover_ = now;
        return Reply::rects(std::move(rects));
    }
    case RawKind::Key:
        // Enter confirms whichever button is hovered.
        if (event.pressed && event.key.value == Key::ENTER)
            return on_confirm_(state);
        return Reply::ignored();
    default:
        return Reply::ignored();
    }
}

}  // namespace tessaplate
