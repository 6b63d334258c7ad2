#pragma once
// The editor's yes-or-no dialog: a question, Cancel, and a confirming button on the right whose
// text the caller picks ("Delete", "Replace"). Confirming, by the button or Enter, runs the
// callback once and answers its reply; Cancel closes without running it.
//
// Editor thread only.
#include <functional>
#include <optional>
#include <string>

#include "tessaplate/dialog.hpp"
#include "tessaplate/panel.hpp"

namespace tessaplate {

class Confirm : public Panel {
  public:
    using Action = std::function<Reply(EditorState&)>;

    // Its builders make it 260 x 74 with `dialog::centred_over`.
    Confirm(Rect rect, std::string message, std::string confirm_label, Action on_confirm);

    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override;
    CursorKind cursor(float px, float py) const override;
    Reply input(const RawEvent& event, EditorState& state) override;
    std::optional<Rect> opaque() const override;

    // 0 Cancel, 1 the confirming button.
    Rect button_rect(int index) const;
    std::optional<int> hover() const { return hover_; }
    const std::string& message() const { return message_; }
    const std::string& confirm_label() const { return confirm_label_; }

  private:
    std::optional<int> button_at(float px, float py) const;

    std::optional<int> hover_{};
    std::string message_;
    std::string confirm_label_;
    Action on_confirm_;
    Lettering lettering_;
    Rect rect_;
};

}  // namespace tessaplate
