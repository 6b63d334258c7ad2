#pragma once
// The interface that connects one faceplate control to the model, and the records that cross
// it: the control events bindings read, the display record they return, the pointer shapes
// and the values that come from the host.
//
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-model/model.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate-model/preset_result.hpp"

namespace tessaplate_model {

using tessaplate_core::Control;
using tessaplate_core::ControlKind;
using tessaplate_core::Layout;

// What a control's widget draws. Bindings fill value, origin and steps; the editor view fills
// the pointer flags and only dimming wrappers set `dimmed`.
struct WidgetState {
    float value = 0.0f;       // 0..1: normalised travel, or 1 and 0 for lit and unlit
    float origin = 0.0f;      // where a knob's arc starts, 0..1 (0.5 for bipolar parameters)
    std::uint16_t steps = 0;  // detents: 0 continuous, 2 two-state
    bool hover = false;
    bool pressed = false;
    bool focused = false;   // the control was the last one pressed
    bool selected = false;  // a tab whose page is shown
    bool dimmed = false;

    friend bool operator==(const WidgetState&, const WidgetState&) = default;
};
static_assert(sizeof(WidgetState) == 16);

// Pointer shapes; a binding without a preference answers none and the view uses the control
// kind's default.
enum class CursorKind : std::uint8_t {
    Arrow = 0,
    PointingHand = 1,
    ClosedHand = 2,
    ResizeUpDown = 3,
    ResizeLeftRight = 4,
    ResizeNwSe = 5,
    ResizeNeSw = 6,
    IBeam = 7,
};

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    bool cmd = false;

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

enum class PointerButton : std::uint8_t { Primary = 0, Secondary = 1, Middle = 2, Other = 3 };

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
    std::uint8_t count = 0;                         // Click: 1 single, 2 double, ...
    std::optional<ControlId> target{};              // DragEnd: none when the drag was cancelled
    std::uint32_t key = 0;                          // Key
    bool key_pressed = false;                       // Key
    std::vector<std::string> paths{};               // DropPaths
    std::vector<std::uint32_t> items{};             // DropItems

    static ControlEvent press(float x, float y, PointerButton button = PointerButton::Primary,
                              Modifiers modifiers = {});
    static ControlEvent release(float x, float y, PointerButton button = PointerButton::Primary);
    static ControlEvent click(std::uint8_t count = 1, Modifiers modifiers = {});
    static ControlEvent drag_start(float x = 0.0f, float y = 0.0f, Modifiers modifiers = {});
    static ControlEvent drag(float dy, Modifiers modifiers = {}, float dx = 0.0f);
    static ControlEvent drag_end(std::optional<ControlId> target = std::nullopt);
    static ControlEvent wheel(float dy, Modifiers modifiers = {});
    static ControlEvent of(ControlEventKind kind);
};

struct HostSetValue {
    std::uint32_t index = 0;  // parameter index
    float value = 0.0f;       // plain value
};

// A whole set of values from a state load, in blob order.
struct HostLoadValues {
    std::vector<std::pair<std::uint32_t, float>> pairs;
};

using HostEvent = std::variant<HostSetValue, HostLoadValues>;

// Connects one control to parameters. Every binding implements the first three operations.
class Binding {
public:
    virtual ~Binding() = default;

    // Turns a control event into edits; the edit carries the Editor origin.
    virtual void on_event(const ControlEvent& event, Edit& edit) = 0;
    // What the widget draws; pointer flags left false.
    virtual WidgetState display(const Model& model) const = 0;
    // The parameters the control shows: it is redrawn when one changes, and each is checked
    // against the table before `attach`.
    virtual std::vector<std::uint32_t> params() const = 0;
    // The tooltip.
    virtual std::optional<std::string> describe(const Model& model) const;
    virtual std::optional<CursorKind> cursor() const;
    // Checks the binding against its control and the table, once, before the first event.
    virtual Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout);
};

// The name a control kind has in messages ("knob", "fader", ...).
std::string_view kind_name(ControlKind kind);

// The record of parameter `index`, or the error that names the index and the table length.
Result<const ParamSpec*> spec_of(std::span<const ParamSpec> specs, std::uint32_t index);

// Succeeds when the control is of the expected kind (and, for radio and tab, at the expected
// position of the expected group); otherwise the message that names the binding's own control.
Status control_is(std::string_view binding_name, const Control& control, ControlKind expected,
                  std::uint16_t position = 0, std::string_view group = {});

// The binding of display-only controls (scope, meter, canvas): no parameters, no events.
class Unbound final : public Binding {
public:
    void on_event(const ControlEvent&, Edit&) override {}
    WidgetState display(const Model&) const override { return {}; }
    std::vector<std::uint32_t> params() const override { return {}; }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override;
};

// Gives a framework binding a computed tooltip; everything else is the inner binding's.
class Described final : public Binding {
public:
    using DescribeFn = std::function<std::optional<std::string>(const Model&)>;

    Described(DescribeFn describe, std::unique_ptr<Binding> inner);

    void on_event(const ControlEvent& event, Edit& edit) override { inner_->on_event(event, edit); }
    WidgetState display(const Model& model) const override { return inner_->display(model); }
    std::vector<std::uint32_t> params() const override { return inner_->params(); }
    std::optional<std::string> describe(const Model& model) const override;
    std::optional<CursorKind> cursor() const override { return inner_->cursor(); }
    Status attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) override {
        return inner_->attach(control, specs, layout);
    }

private:
    DescribeFn describe_;
    std::unique_ptr<Binding> inner_;
};

}  // namespace tessaplate_model
