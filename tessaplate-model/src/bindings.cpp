/*
 * Turns pointer events on editor controls into parameter edits or requests, and model values into
 * the state a control draws. `attach` comes first: it refuses a control or parameter that doesn't
 * fit and stores what the later calls need, such as the step count, the fader's track or the
 * control's index. `on_event` then puts each value it sets between `begin` and `end` of the edit,
 * while requests are only handed on. `display` reads the model afresh, so what is drawn follows
 * the parameter and not the last event.
 */
#include "tessaplate-model/bindings.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tessaplate_model {

namespace {

std::string str(std::string_view text) {
    return std::string(text);
}

// NaN comes out as 1, because `fmin` returns its other argument; `drag_by` therefore refuses
// non-finite movement before it gets here.
float clamp01(float v) {
    return std::fmax(0.0f, std::fmin(1.0f, v));
}

// Knob and fader: the record must exist, the control must be of the binding's kind and the
// parameter must not be a toggle; a stepped parameter's label count becomes the step count.
Status attach_travel(std::string_view name, const Control& control, ControlKind kind,
                     std::span<const ParamSpec> specs, std::uint32_t param, std::uint16_t& steps) {
    // The index is checked before anything else, since the record is dereferenced below; an index
    // out of range is thus the error reported even when the control's kind is wrong too.
    Result<const ParamSpec*> spec = spec_of(specs, param);
    if (!spec)
        return Failure{spec.error()};
    if (Status is = control_is(name, control, kind); !is)
        return is;
    const ParamSpec& record = **spec;
    switch (record.kind.tag) {
    case SpecKindTag::Stepped:
        // Capped because `steps` has 16 bits: 65536 labels would otherwise wrap to 0 and be
        // handled as a continuous parameter.
        steps = static_cast<std::uint16_t>(std::min<std::size_t>(record.kind.labels.size(), 65535));
        break;
    case SpecKindTag::Continuous:
        break;
    case SpecKindTag::Toggle:
        return Failure{
            "uses " + str(name) + " on param \"" + str(record.name) + "\", which is discrete (a toggle). " +
            str(name) +
            " needs a continuous param; use a selector, toggle or radio control for discrete ones"};
    }
    return Status::success();
}

// The wheel on a knob or fader: one gesture per event. A stepped parameter moves one step per
// notch; anything else moves by wheel_step of the travel per unit of delta.
void wheel(const ControlEvent& event, Edit& edit, std::uint32_t param, std::uint16_t steps, float fine,
           float wheel_step) {
    // Returns before `begin`, so an event without usable vertical movement opens no gesture.
    if (event.dy == 0.0f || !std::isfinite(event.dy))
        return;
    edit.begin(param);
    // Fewer than two steps means moving by travel. With a `wheel_step` of 0.02 and a delta of 3
    // the travel changes by 0.06, or by 0.006 when shift is held and `fine` is 0.1.
    if (steps < 2) {
        const float factor = event.modifiers.shift ? fine : 1.0f;
        edit.set_normalized(param, edit.model().get_normalized(param) + factor * (event.dy * wheel_step));
    } else {
        // Only the sign of the delta counts, and shift has no effect: deltas of 0.2 and 3 both
        // take the value from 2 to 3.
        edit.set(param, edit.model().value(param) + (event.dy > 0.0f ? 1.0f : -1.0f));
    }
    edit.end(param);
}

// A drag on a knob or fader: moving up by `travel_px` pixels covers the whole travel (shift
// scales it by `fine`); ignored outside a drag gesture.
void drag_by(const ControlEvent& event, Edit& edit, std::uint32_t param, std::optional<float>& drag,
             float travel_px, float fine) {
    if (!drag || !std::isfinite(event.dy))
        return;
    const float factor = event.modifiers.shift ? fine : 1.0f;
    // Downward movement is positive, hence the minus: from 0.5, a `dy` of -20 with `travel_px` 200
    // gives 0.6. The position builds up in `drag` and isn't read back from the model, where a
    // stepped parameter's rounding would swallow small moves. Limiting it at each event means that
    // turning back at an end of the travel takes effect at once.
    drag = clamp01(*drag - event.dy / travel_px * factor);
    edit.set_normalized(param, *drag);
}

// A repeated click, or one with the command modifier, asks for the default value.
bool wants_reset(const ControlEvent& click) {
    return click.count > 1 || click.modifiers.cmd;
}

}  // namespace

// ---- ParamKnob

Status ParamKnob::attach(const Control& control, std::span<const ParamSpec> specs, const Layout&) {
    return attach_travel("ParamKnob", control, ControlKind::Knob, specs, param_, steps_);
}

void ParamKnob::on_event(const ControlEvent& event, Edit& edit) {
    switch (event.kind) {
    case ControlEventKind::Click:
        // `reset` is called without `begin` and `end` around it, unlike the other edits here; a
        // plain single click on a knob does nothing.
        if (wants_reset(event))
            edit.reset(param_);
        break;
    case ControlEventKind::DragStart:
        // The gesture stays open across events until `DragEnd`. `drag_` holds the running travel
        // and also marks that a gesture is open.
        edit.begin(param_);
        drag_ = edit.model().get_normalized(param_);
        break;
    case ControlEventKind::Drag:
        drag_by(event, edit, param_, drag_, drag_px_, fine_);
        break;
    case ControlEventKind::DragEnd:
        // An end without a start is ignored, so `end` is not called for a gesture that this drag
        // never began.
        if (!drag_)
            break;
        drag_.reset();
        edit.end(param_);
        break;
    case ControlEventKind::Wheel:
        wheel(event, edit, param_, steps_, fine_, wheel_step_);
        break;
    default:
        break;
    }
}

WidgetState ParamKnob::display(const Model& model) const {
    WidgetState state;
    state.value = model.get_normalized(param_);
    // A stepped knob reports its step count and leaves `origin` at its initial value. Otherwise
    // the arc starts at the middle of travel for a bipolar curve and at the low end for the rest.
    // `steps_` comes from `attach`, so that must have run.
    if (steps_ > 0) {
        state.steps = steps_;
    } else {
        state.origin = model.specs()[param_].curve.tag == CurveTag::Bipolar ? 0.5f : 0.0f;
    }
    return state;
}

// ---- ParamFader

Status ParamFader::attach(const Control& control, std::span<const ParamSpec> specs, const Layout&) {
    Status status = attach_travel("ParamFader", control, ControlKind::Fader, specs, param_, steps_);
    if (!status)
        return status;
    // Built only once the checks have passed. The track is what press and drag handling work from,
    // so without it a press sets no jump and drags are ignored.
    track_ = FaderTrack::of(control.rect.x, control.rect.y, control.rect.w, control.rect.h);
    return status;
}

void ParamFader::on_event(const ControlEvent& event, Edit& edit) {
    switch (event.kind) {
    case ControlEventKind::Press:
        if (event.button != PointerButton::Primary)
            break;
        // A press beside the cap only notes where to go; the move waits for the click, so a press
        // that turns into a drag doesn't make the value leap first.
        if (track_ && !track_->on_cap(edit.model().get_normalized(param_), event.x, event.y)) {
            jump_ = track_->value_at(event.y);
        } else {
            jump_.reset();
        }
        break;
    case ControlEventKind::Click:
        // Reset is tested before the jump and also discards it, so a command-click on the bare
        // track gives the default, not the clicked position.
        if (wants_reset(event)) {
            jump_.reset();
            edit.reset(param_);
        } else if (jump_) {
            // Copied and cleared before the edit, so one press can cause one jump at most.
            const float to = *jump_;
            jump_.reset();
            edit.begin(param_);
            edit.set_normalized(param_, to);
            edit.end(param_);
        }
        break;
    case ControlEventKind::DragStart:
        // The drag starts from the current value, wherever on the track it was pressed, so a noted
        // jump must be dropped here.
        jump_.reset();
        edit.begin(param_);
        drag_ = edit.model().get_normalized(param_);
        break;
    case ControlEventKind::Drag:
        // The track's own travel serves as the pixel distance, where a knob uses its fixed
        // `drag_px_`.
        if (track_)
            drag_by(event, edit, param_, drag_, track_->travel(), fine_);
        break;
    case ControlEventKind::DragEnd:
        // As for the knob, `end` is called only when a drag start has opened the gesture.
        if (!drag_)
            break;
        drag_.reset();
        edit.end(param_);
        break;
    case ControlEventKind::Wheel:
        wheel(event, edit, param_, steps_, fine_, wheel_step_);
        break;
    default:
        break;
    }
}

// Sets neither `steps` nor `origin`, even for a stepped parameter.
WidgetState ParamFader::display(const Model& model) const {
    WidgetState state;
    state.value = model.get_normalized(param_);
    return state;
}

// ---- ParamToggle

Status ParamToggle::attach(const Control& control, std::span<const ParamSpec> specs, const Layout&) {
    Result<const ParamSpec*> spec = spec_of(specs, param_);
    if (!spec)
        return Failure{spec.error()};
    if (control.kind != ControlKind::Toggle && control.kind != ControlKind::Button) {
        const std::string kind = str(kind_name(control.kind));
        return Failure{"is a " + kind +
                       " but is bound with ParamToggle, which drives toggles and buttons. Use the " + kind +
                       "'s own binding"};
    }
    // A control without a skin passes; a skin must have exactly two frames, one for each state.
    if (control.skin != nullptr && control.skin->frames.size() != 2) {
        const std::string frames = std::to_string(control.skin->frames.size());
        return Failure{"has skin \"" + str(control.skin->name) + "\" of " + frames + " frames, a " + frames +
                       "-way switch, but is bound with ParamToggle, which flips between two. Bind it with "
                       "ParamSelector to a stepped param"};
    }
    if ((*spec)->kind.tag != SpecKindTag::Toggle) {
        return Failure{"uses ParamToggle on param \"" + str((*spec)->name) +
                       "\", which is not a toggle. Make it ParamSpec::toggle(..)"};
    }
    return Status::success();
}

void ParamToggle::on_event(const ControlEvent& event, Edit& edit) {
    if (event.kind != ControlEventKind::Click)
        return;
    const float t = edit.model().get_normalized(param_);
    edit.begin(param_);
    // Rounding first makes the result exactly 0 or 1: a travel of 1 gives 0, and 0 gives 1.
    edit.set_normalized(param_, 1.0f - std::round(t));
    edit.end(param_);
}

WidgetState ParamToggle::display(const Model& model) const {
    WidgetState state;
    state.value = model.get_normalized(param_);
    state.steps = 2;
    return state;
}

// ---- ParamRadio

Status ParamRadio::attach(const Control& control, std::span<const ParamSpec> specs, const Layout& layout) {
    Result<const ParamSpec*> spec = spec_of(specs, param_);
    if (!spec)
        return Failure{spec.error()};
    if (control.kind != ControlKind::Radio) {
        const std::string kind = str(kind_name(control.kind));
        return Failure{
            "is a " + kind +
            " but is bound with ParamRadio, which drives radio buttons (radio.<group>.<position>). Use the " +
            kind + "'s own binding"};
    }
    const ParamSpec& record = **spec;
    const std::string group = str(control.group);
    if (record.kind.tag != SpecKindTag::Stepped) {
        return Failure{
            "uses ParamRadio on param \"" + str(record.name) +
            "\", which is not stepped. Make it ParamSpec::stepped(..) with one label per button of group \"" +
            group + "\""};
    }
    // Labels and buttons must be equal in number, because a button's position is used directly as
    // the parameter value: too few labels would leave buttons without a value, too many would
    // leave values without a button.
    const std::size_t buttons = layout.radio_group(control.group).size();
    if (record.kind.labels.size() != buttons) {
        return Failure{"is in radio group \"" + group + "\", which has " + std::to_string(buttons) +
                       " buttons, but param \"" + str(record.name) + "\" has " +
                       std::to_string(record.kind.labels.size()) +
                       " positions. Give the param one label per button"};
    }
    // Each button of a group has its own binding to the same parameter and differs only in this
    // position.
    position_ = control.position;
    return Status::success();
}

void ParamRadio::on_event(const ControlEvent& event, Edit& edit) {
    if (event.kind != ControlEventKind::Click)
        return;
    const float position = static_cast<float>(position_);
    // A click on the button already chosen returns before `begin`, so it makes no gesture. Exact
    // comparison works because stepped values are whole numbers.
    if (edit.model().value(param_) == position)
        return;
    edit.begin(param_);
    edit.set(param_, position);
    edit.end(param_);
}

WidgetState ParamRadio::display(const Model& model) const {
    WidgetState state;
    // The button at position 2 is lit while the value is 2, so a change made elsewhere moves the
    // light as well.
    state.value = model.value(param_) == static_cast<float>(position_) ? 1.0f : 0.0f;
    state.steps = 2;
    return state;
}

// ---- TabButton

Status TabButton::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    if (control.kind != ControlKind::Tab) {
        const std::string kind = str(kind_name(control.kind));
        return Failure{"is a " + kind + " but is bound with TabButton, which drives tabs. Use the " + kind +
                       "'s own binding"};
    }
    // The index is kept because events don't carry the control; until it is set, a press requests
    // nothing.
    control_ = control.index;
    return Status::success();
}

void TabButton::on_event(const ControlEvent& event, Edit& edit) {
    // Tabs answer the press, not the click.
    if (event.kind == ControlEventKind::Press && control_)
        edit.request(Request::show_tab(*control_));
}

WidgetState TabButton::display(const Model& model) const {
    WidgetState state;
    // The parameter is optional and only lights the tab, from 0.5 upwards; pressing the tab
    // doesn't write to it. Without a parameter the tab stays unlit.
    state.value = param_ && model.value(*param_) >= 0.5f ? 1.0f : 0.0f;
    return state;
}

std::vector<std::uint32_t> TabButton::params() const {
    if (param_)
        return {*param_};
    return {};
}

// ---- PanelButton

Status PanelButton::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    if (control.kind != ControlKind::Button && control.kind != ControlKind::Action) {
        return Failure{"is a " + str(kind_name(control.kind)) +
                       " but is bound with PanelButton, which opens a panel from a button or action. Make it "
                       "button.<name> or action.<name>"};
    }
    control_ = control.index;
    return Status::success();
}

void PanelButton::on_event(const ControlEvent& event, Edit& edit) {
    if (event.kind == ControlEventKind::Click && control_)
        edit.request(Request::open_panel(*control_));
}

WidgetState PanelButton::display(const Model& model) const {
    WidgetState state;
    // Without a `lit_` function the button is never shown lit.
    state.value = lit_ && lit_(model) ? 1.0f : 0.0f;
    return state;
}

// ---- PresetButton

Status PresetButton::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    if (Status is = control_is("PresetButton", control, ControlKind::Preset); !is)
        return is;
    control_ = control.index;
    // Position and width are copied here because `on_event` needs them to find the zone and is not
    // given the control.
    x_ = control.rect.x;
    w_ = control.rect.w;
    return Status::success();
}

void PresetButton::on_event(const ControlEvent& event, Edit& edit) {
    if (event.kind == ControlEventKind::Press) {
        // Each end zone is a quarter of the width but at most 16: a width of 40 gives 10, a width
        // of 200 gives 16. With `x_` at 100 and a width of 200, a press below 116 steps back, one
        // from 284 on steps forward, and the middle opens the browser.
        const float f = std::fmin(0.25f * w_, 16.0f);
        zone_ = event.x < x_ + f ? -1 : event.x >= x_ + w_ - f ? 1 : 0;
    } else if (event.kind == ControlEventKind::Click && control_) {
        // The zone was settled at the press, so where the pointer is at the click makes no
        // difference.
        if (zone_ != 0) {
            edit.request(Request::step_preset(zone_ > 0));
        } else {
            edit.request(Request::open_browser(*control_));
        }
    }
}

// ---- PresetCommand

Status PresetCommand::attach(const Control& control, std::span<const ParamSpec>, const Layout&) {
    if (Status is = control_is("PresetCommand", control, ControlKind::Action); !is)
        return is;
    control_ = control.index;
    return Status::success();
}

void PresetCommand::on_event(const ControlEvent& event, Edit& edit) {
    if (event.kind != ControlEventKind::Click || !control_)
        return;
    // Nothing is carried out here; each command becomes a request. Only `Browse` passes the
    // control's index on, yet every command needs an attached control to get this far.
    switch (command_) {
    case PresetCommandKind::Save:
        edit.request(Request::plain(RequestTag::SavePreset));
        break;
    case PresetCommandKind::SaveAsNew:
        edit.request(Request::plain(RequestTag::SavePresetAs));
        break;
    case PresetCommandKind::Init:
        edit.request(Request::plain(RequestTag::InitPreset));
        break;
    case PresetCommandKind::Random:
        edit.request(Request::plain(RequestTag::RandomisePreset));
        break;
    case PresetCommandKind::Previous:
        edit.request(Request::step_preset(false));
        break;
    case PresetCommandKind::Next:
        edit.request(Request::step_preset(true));
        break;
    case PresetCommandKind::Browse:
        edit.request(Request::open_browser(*control_));
        break;
    }
}

std::optional<std::string> PresetCommand::describe(const Model&) const {
    // The texts depend on the command alone, so they can be asked for before `attach`. A new
    // command needs a case here as well as in `on_event`.
    switch (command_) {
    case PresetCommandKind::Save:
        return std::string("Save preset");
    case PresetCommandKind::SaveAsNew:
        return std::string("Save preset as\u2026");
    case PresetCommandKind::Init:
        return std::string("Init: every control to its default");
    case PresetCommandKind::Random:
        return std::string("Random: a new sound from scratch");
    case PresetCommandKind::Previous:
        return std::string("Previous preset");
    case PresetCommandKind::Next:
        return std::string("Next preset");
    case PresetCommandKind::Browse:
        return std::string("Browse presets");
    }
    return std::nullopt;
}

// ---- Dimmed, FnBinding

Dimmed::Dimmed(std::unique_ptr<Binding> inner, std::vector<std::uint32_t> extra, WhenFn when)
    : inner_(std::move(inner)), extra_(std::move(extra)), when_(std::move(when)) {}

WidgetState Dimmed::display(const Model& model) const {
    WidgetState state = inner_->display(model);
    // Overwrites whatever the inner binding put in `dimmed`, so with nested wrappers the outermost
    // condition decides. Without a condition the control isn't dimmed.
    state.dimmed = when_ && when_(model);
    return state;
}

// Lists the inner binding's parameters first, then the extra ones not yet present: {3, 5} with
// extra {5, 7} gives {3, 5, 7}.
std::vector<std::uint32_t> Dimmed::params() const {
    std::vector<std::uint32_t> all = inner_->params();
    for (std::uint32_t p : extra_) {
        if (std::find(all.begin(), all.end(), p) == all.end())
            all.push_back(p);
    }
    return all;
}

// Takes ownership of `inner`, which must not be null because `display` and `params` call it
// unchecked.
std::unique_ptr<Binding> dimmed_when(std::unique_ptr<Binding> inner, std::vector<std::uint32_t> extra,
                                     Dimmed::WhenFn when) {
    return std::make_unique<Dimmed>(std::move(inner), std::move(extra), std::move(when));
}

std::unique_ptr<Binding> from_fn(std::vector<std::uint32_t> params, FnBinding::EventFn on_event,
                                 FnBinding::DisplayFn display) {
    return std::make_unique<FnBinding>(std::move(params), std::move(on_event), std::move(display));
}

}  // namespace tessaplate_model
