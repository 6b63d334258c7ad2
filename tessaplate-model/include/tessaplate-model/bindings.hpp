#pragma once
// The framework's ready-made bindings: four that edit one parameter (knob, fader, toggle,
// radio button), four that only make requests to the editor shell (tab, panel button, preset
// field, preset command), and two small helpers for instrument bindings (dimming, bindings
// made of functions). Each checks itself against its control and the table in `attach`;
// the error texts name the problem and the fix, and the editor state prefixes the control.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate-model/binding.hpp"

namespace tessaplate_model {

using tessaplate_core::FaderTrack;

// Rotary control of one continuous or stepped parameter: vertical drags (drag_px pixels for
// the whole travel, times `fine` with shift), the wheel (wheel_step of travel per unit, or one
// step per notch for a stepped parameter), double click or cmd-click back to the default.
class ParamKnob final : public Binding {
  public:
    ParamKnob(std::uint32_t param, float drag_px, float fine, float wheel_step)
        : param_(param), drag_px_(drag_px), fine_(fine), wheel_step_(wheel_step) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param_}; }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

    std::uint16_t steps() const { return steps_; }
    bool dragging() const { return drag_.has_value(); }

  private:
    std::optional<float> drag_;  // normalised value while a drag is in progress
    std::uint32_t param_;
    float drag_px_;            // pixels of vertical drag for the full travel
    float fine_;               // factor applied while shift is held
    float wheel_step_;         // travel per unit of wheel delta
    std::uint16_t steps_ = 0;  // 0 continuous, else the parameter's label count
};

// Vertical slider: the cap follows the pointer one to one; a primary press off the cap arms a
// jump that the following single click applies.
class ParamFader final : public Binding {
  public:
    ParamFader(std::uint32_t param, float fine, float wheel_step)
        : param_(param), fine_(fine), wheel_step_(wheel_step) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param_}; }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

    const std::optional<FaderTrack>& track() const { return track_; }

  private:
    std::optional<FaderTrack> track_;  // set by a successful attach
    std::optional<float> drag_;
    std::optional<float> jump_;  // the value the next click jumps to
    std::uint32_t param_;
    float fine_;
    float wheel_step_;
    std::uint16_t steps_ = 0;
};

// Two-position switch or button of a toggle parameter: every click flips it.
class ParamToggle final : public Binding {
  public:
    explicit ParamToggle(std::uint32_t param) : param_(param) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param_}; }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

  private:
    std::uint32_t param_;
};

// One button of a radio group; a click selects the step equal to the button's position.
class ParamRadio final : public Binding {
  public:
    explicit ParamRadio(std::uint32_t param) : param_(param) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<std::uint32_t> params() const override { return {param_}; }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

  private:
    std::uint32_t param_;
    std::uint16_t position_ = 0;  // set by attach
};

// A tab of a page group: a press asks the shell to show its page. Lit while its optional
// parameter is at least 0.5.
class TabButton final : public Binding {
  public:
    explicit TabButton(std::optional<std::uint32_t> param = std::nullopt) : param_(param) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<std::uint32_t> params() const override;
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

  private:
    std::optional<std::uint32_t> param_;
    std::optional<ControlId> control_;
};

// A button or action that opens the panel the instrument registered for it; lit while `lit`
// holds, redrawn when a watched parameter changes.
class PanelButton final : public Binding {
  public:
    using LitFn = std::function<bool(const Model&)>;

    PanelButton(std::vector<std::uint32_t> watched, LitFn lit)
        : watched_(std::move(watched)), lit_(std::move(lit)) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model& model) const override;
    std::vector<std::uint32_t> params() const override { return watched_; }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

  private:
    std::vector<std::uint32_t> watched_;
    LitFn lit_;
    std::optional<ControlId> control_;
};

// The preset name field: clicks near its left or right end step to the previous or next
// preset, clicks in between open the browser. The zone is taken at the press.
class PresetButton final : public Binding {
  public:
    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {}; }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

  private:
    std::optional<ControlId> control_;
    float x_ = 0.0f;
    float w_ = 0.0f;
    std::int8_t zone_ = 0;  // -1 left end, 0 middle, +1 right end
};

enum class PresetCommandKind : std::uint8_t {
    Save = 0,
    SaveAsNew = 1,
    Init = 2,
    Random = 3,
    Previous = 4,
    Next = 5,
    Browse = 6,
};

// An action that makes one preset request on click.
class PresetCommand final : public Binding {
  public:
    explicit PresetCommand(PresetCommandKind command) : command_(command) {}

    void on_event(const ControlEvent& event, Edit& edit) override;
    WidgetState display(const Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {}; }
    std::optional<std::string> describe(const Model& model) const override;
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;

  private:
    std::optional<ControlId> control_;
    PresetCommandKind command_;
};

// Draws the inner binding dimmed while `when` holds; its extra parameters (those the inner
// binding does not list already) make the control redraw when they change.
class Dimmed final : public Binding {
  public:
    using WhenFn = std::function<bool(const Model&)>;

    Dimmed(std::unique_ptr<Binding> inner, std::vector<std::uint32_t> extra, WhenFn when);

    void on_event(const ControlEvent& event, Edit& edit) override { inner_->on_event(event, edit); }
    WidgetState display(const Model& model) const override;
    std::vector<std::uint32_t> params() const override;
    std::optional<std::string> describe(const Model& model) const override { return inner_->describe(model); }
    std::optional<CursorKind> cursor() const override { return inner_->cursor(); }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override {
        return inner_->attach(control, specs, layout);
    }

  private:
    std::unique_ptr<Binding> inner_;
    std::vector<std::uint32_t> extra_;
    WhenFn when_;
};

std::unique_ptr<Binding> dimmed_when(std::unique_ptr<Binding> inner, std::vector<std::uint32_t> extra,
                                     Dimmed::WhenFn when);

// A binding made of two functions, for instrument controls that need no state of their own.
class FnBinding final : public Binding {
  public:
    using EventFn = std::function<void(const ControlEvent&, Edit&)>;
    using DisplayFn = std::function<WidgetState(const Model&)>;

    FnBinding(std::vector<std::uint32_t> params, EventFn on_event, DisplayFn display)
        : params_(std::move(params)), on_event_(std::move(on_event)), display_(std::move(display)) {}

    void on_event(const ControlEvent& event, Edit& edit) override {
        if (on_event_)
            on_event_(event, edit);
    }
    WidgetState display(const Model& model) const override {
        return display_ ? display_(model) : WidgetState{};
    }
    std::vector<std::uint32_t> params() const override { return params_; }

  private:
    std::vector<std::uint32_t> params_;
    EventFn on_event_;
    DisplayFn display_;
};

std::unique_ptr<Binding> from_fn(std::vector<std::uint32_t> params, FnBinding::EventFn on_event,
                                 FnBinding::DisplayFn display);

}  // namespace tessaplate_model
