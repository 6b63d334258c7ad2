#pragma once
// Turns raw pointer and key input into events addressed to one faceplate control: hit testing
// over the layout's shown controls, press, click and double-click counting, dragging past a
// threshold, hover with a hold timer, and a keyboard target. Time is always passed in (the
// event's `at`, or `now` for `tick`), so the recognizer has no clock of its own.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tessaplate-core/control_event.hpp"
#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/input.hpp"

namespace tessaplate_core {

using ControlEvents = std::vector<std::pair<ControlId, ControlEvent>>;

class GestureRecognizer {
  public:
    enum class PressState : std::uint8_t {
        Idle,
        OtherPress,  // a press with a non-left button, or any press on no control
        Pressed,     // a left press on a control, not yet a drag
        Dragging,
    };

    static constexpr double DOUBLE_CLICK_MS = 400.0;
    static constexpr double HOVER_HOLD_MS = 500.0;
    static constexpr float DRAG_THRESHOLD = 3.0f;  // logical pixels; the drag starts beyond it

    // Appends the control events `event` gives, in order.
    void handle(std::span<const Control> controls, const RawEvent& event, ControlEvents& out);
    // The hover-hold timer.
    void tick(double now_ms, ControlEvents& out);
    // Ends a drag (DragEnd with no target); a pending press is forgotten without a Release.
    void cancel(ControlEvents& out);
    // One entry per page group: the page shown. Forgets hover and key target on hidden pages
    // without telling them.
    void set_shown_pages(std::span<const Control> controls, std::span<const std::uint16_t> pages);
    void set_hover(std::optional<ControlId> found, double time, ControlEvents& out);

    PressState state() const { return state_; }
    std::optional<ControlId> hovered() const { return hovered_; }
    std::optional<ControlId> key_target() const { return key_target_; }
    // The control of a left press or drag in progress.
    std::optional<ControlId> pressed() const {
        return state_ == PressState::Pressed || state_ == PressState::Dragging ? std::optional(control_)
                                                                               : std::nullopt;
    }
    // The control of a press with another button (or of none), while one is held.
    std::optional<ControlId> other_pressed() const {
        return state_ == PressState::OtherPress ? other_control_ : std::nullopt;
    }
    std::span<const std::uint16_t> shown_pages() const { return shown_; }
    std::optional<ControlId> hit_test(std::span<const Control> controls, float x, float y) const;

  private:
    struct LastClick {
        double at = 0.0;  // time of the release that made it
        ControlId control = 0;
        std::uint8_t count = 0;
    };

    void emit(ControlEvents& out, ControlId c, ControlEvent e) const { out.emplace_back(c, std::move(e)); }
    void on_up(std::span<const Control> controls, const RawEvent& event, ControlEvents& out);
    void on_move(std::span<const Control> controls, const RawEvent& event, ControlEvents& out);

    bool timer_armed_ = false;
    double timer_start_ = 0.0;
    std::optional<LastClick> last_click_{};
    std::vector<std::uint16_t> shown_{};
    PressState state_ = PressState::Idle;
    Button button_{};                           // OtherPress: the button held
    std::optional<ControlId> other_control_{};  // OtherPress: the control pressed, if any
    ControlId control_ = 0;                     // Pressed, Dragging
    float px_ = 0.0f, py_ = 0.0f;               // press position, then the last drag position
    double press_at_ = 0.0;
    std::optional<ControlId> hovered_{};
    std::optional<ControlId> key_target_{};
};

}  // namespace tessaplate_core
