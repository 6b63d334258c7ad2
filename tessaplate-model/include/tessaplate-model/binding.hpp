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

#include "tessaplate-core/control_event.hpp"
#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/widget_state.hpp"
#include "tessaplate-model/model.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate-model/preset_result.hpp"

namespace tessaplate_model {

using tessaplate_core::Control;
using tessaplate_core::ControlKind;
using tessaplate_core::Layout;

using tessaplate_core::ControlEvent;
using tessaplate_core::ControlEventKind;
using tessaplate_core::CursorKind;
using tessaplate_core::Modifiers;
using tessaplate_core::PointerButton;
using tessaplate_core::WidgetState;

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
