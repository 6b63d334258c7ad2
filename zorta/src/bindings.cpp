/*
 * Decides what every control on the faceplate does. controls_for() builds one binding per control
 * in the order of the layout table, mostly by wrapping stock knobs, faders, keys and radios in
 * Shown so that they describe their parameter. Custom bindings cover what the stock ones cannot: a
 * cutoff knob that can snap to notes, keys that step or flip a value, and keys that follow the
 * operator on show. The scale and operator cells passed in are shared with those bindings and are
 * read at event time.
 */
#include "zorta/bindings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zorta/algo.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/graphs.hpp"
#include "zorta/matrix.hpp"
#include "zorta/params.hpp"

namespace zorta {

using tessaplate_model::Binding;
using tessaplate_model::ControlEvent;
using tessaplate_model::ControlEventKind;
using tessaplate_model::Edit;
using tessaplate_model::Model;
using tessaplate_model::WidgetState;

namespace {

// fmin and fmax prefer the number over a NaN, so a NaN comes out as 1, not as NaN.
float clamp01(float v) {
    return std::fmax(0.0f, std::fmin(1.0f, v));
}

// Begin and end must enclose the set, so a one-shot change forms a complete gesture as a drag
// does.
void gesture(Edit& edit, std::uint32_t param, float value) {
    edit.begin(param);
    edit.set(param, value);
    edit.end(param);
}

}  // namespace

// ---- Shown

std::optional<std::string> Shown::describe(const Model& model) const {
    return std::string(model.specs()[param_].name) + "  " + display_text(model.values(), param_);
}

// ---- CutoffKnob

CutoffKnob::CutoffKnob() : knob_(CUTOFF, DRAG_PX, FINE, WHEEL_STEP) {}

// Maps notes 12 to 60 onto 0 to 1. 110 Hz is note 45, so (45 - 12) / 48 = 0.6875; 440 Hz is note
// 69 and is held at 1. The small floor keeps zero and negative frequencies out of the logarithm.
float CutoffKnob::position_of(float hz) {
    const float note = 12.0f * std::log2(std::fmax(hz, 1e-6f) / 440.0f) + 69.0f;
    return clamp01((note - 12.0f) / 48.0f);
}

float CutoffKnob::frequency_at(float position) {
    const float note = std::round(48.0f * position + 12.0f);
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

// Hands events to the plain knob or treats them as note steps, depending on the tuned switch. Each
// path has its own drag flag, and a drag stays on the path where it began.
void CutoffKnob::on_event(const ControlEvent& event, Edit& edit) {
    const bool tuned = edit.model().value(TUNED) >= 0.5f;
    // A plain drag that was under way when tuning switched on is finished by the plain knob, so
    // its gesture is closed; a tuned one likewise by the tuned path.
    if (knob_.dragging() || (!tuned && !tuned_dragging_)) {
        knob_.on_event(event, edit);
        return;
    }
    switch (event.kind) {
    // A double click or a click with the command modifier resets; a plain single click does
    // nothing.
    case ControlEventKind::Click:
        if (event.count > 1 || event.modifiers.cmd)
            edit.reset(CUTOFF);
        break;
    case ControlEventKind::DragStart:
        edit.begin(CUTOFF);
        // Seeds the drag from the current cutoff. The running position is kept unrounded, since
        // rereading the snapped frequency on each move would lose motions smaller than half a
        // note.
        tuned_drag_ = position_of(edit.model().value(CUTOFF));
        tuned_dragging_ = true;
        break;
    case ControlEventKind::Drag:
        // A NaN movement would pass through clamp01() as 1 and throw the cutoff to the top, so it
        // is dropped.
        if (!tuned_dragging_ || !std::isfinite(event.dy))
            break;
        // Moving up has a negative dy and raises the value. One note takes DRAG_PX / 48 of travel,
        // with shift scaling the movement by FINE.
        tuned_drag_ = clamp01(tuned_drag_ - event.dy / DRAG_PX * (event.modifiers.shift ? FINE : 1.0f));
        edit.set(CUTOFF, frequency_at(tuned_drag_));
        break;
    case ControlEventKind::DragEnd:
        // Reads and clears the flag together, so end() is sent only for a drag that sent begin().
        if (!std::exchange(tuned_dragging_, false))
            break;
        edit.end(CUTOFF);
        break;
    case ControlEventKind::Wheel: {
        if (event.dy == 0.0f || !std::isfinite(event.dy))
            break;
        // Only the direction counts: one wheel event moves one note however large its dy. From 110
        // Hz upward, note 45 becomes 46. A cutoff above note 60 counts as 60, so 1000 Hz turned
        // down goes to note 59.
        const float step = event.dy > 0.0f ? 1.0f : -1.0f;
        const float q = clamp01(position_of(edit.model().value(CUTOFF)) + step / 48.0f);
        gesture(edit, CUTOFF, frequency_at(q));
        break;
    }
    default:
        break;
    }
}

WidgetState CutoffKnob::display(const Model& model) const {
    if (model.value(TUNED) < 0.5f)
        return knob_.display(model);
    WidgetState state;
    // While tuned, the pointer uses the note scale, so it agrees with how a tuned drag reads the
    // cutoff.
    state.value = position_of(model.value(CUTOFF));
    return state;
}

// ---- controls_for

namespace {

using Bindings = std::vector<std::unique_ptr<Binding>>;

std::unique_ptr<Binding> shown(std::uint32_t param, std::unique_ptr<Binding> inner) {
    return std::make_unique<Shown>(param, std::move(inner));
}

std::unique_ptr<Binding> knob(std::uint32_t param) {
    return shown(param, std::make_unique<tessaplate_model::ParamKnob>(param, DRAG_PX, FINE, WHEEL_STEP));
}

std::unique_ptr<Binding> fader(std::uint32_t param) {
    return shown(param, std::make_unique<tessaplate_model::ParamFader>(param, FINE, WHEEL_STEP));
}

std::unique_ptr<Binding> toggle(std::uint32_t param) {
    return shown(param, std::make_unique<tessaplate_model::ParamToggle>(param));
}

std::unique_ptr<Binding> radio(std::uint32_t param) {
    return shown(param, std::make_unique<tessaplate_model::ParamRadio>(param));
}

std::unique_ptr<Binding> tab() {
    return std::make_unique<tessaplate_model::TabButton>();
}

std::unique_ptr<Binding> unbound() {
    return std::make_unique<tessaplate_model::Unbound>();
}

std::unique_ptr<Binding> command(tessaplate_model::PresetCommandKind kind) {
    return std::make_unique<tessaplate_model::PresetCommand>(kind);
}

// Knobs of an operator's ratio, dimmed while the operator runs at a fixed frequency, and the
// reverse for its Fixed Hz knob.
std::unique_ptr<Binding> ratio_knob(std::uint32_t op, OpField field, bool fixed_only) {
    const std::uint32_t mode = op_param(op, OpField::RatioMode);
    return tessaplate_model::dimmed_when(knob(op_param(op, field)), {mode},
                                         [mode, fixed_only](const Model& m) {
                                             const bool fixed = m.value(mode) >= 0.5f;
                                             // At a fixed frequency Num, Denom, Fine and Detune
                                             // are dimmed; in ratio mode FixedHz is.
                                             return fixed_only ? !fixed : fixed;
                                         });
}

// A modulator's pan is not heard: its knob is dimmed.
std::unique_ptr<Binding> pan_knob(std::uint32_t op) {
    return tessaplate_model::dimmed_when(knob(op_param(op, OpField::Pan)), {ALGORITHM}, [op](const Model& m) {
        return !algo::entry(algo::number(m.values())).is_carrier(op);
    });
}

// Stops at the ends instead of wrapping: from step 31, +1 writes 31 again.
std::unique_ptr<Binding> algo_step(int step) {
    return tessaplate_model::from_fn(
        {ALGORITHM},
        [step](const ControlEvent& e, Edit& edit) {
            if (e.kind != ControlEventKind::Click)
                return;
            const float v = std::clamp(edit.model().value(ALGORITHM) + static_cast<float>(step), 0.0f, 31.0f);
            gesture(edit, ALGORITHM, v);
        },
        nullptr);
}

// Describes a two-state key, where 0 is off and 1 is lit.
WidgetState lit(float value) {
    WidgetState s;
    s.value = value;
    s.steps = 2;
    return s;
}

std::unique_ptr<Binding> env_exp() {
    constexpr std::uint32_t SHAPE = 152;
    return tessaplate_model::from_fn(
        {SHAPE},
        [](const ControlEvent& e, Edit& edit) {
            // Flips between 0 and 1 by subtraction, so the parameter must hold just those two
            // values.
            if (e.kind == ControlEventKind::Click)
                gesture(edit, SHAPE, 1.0f - edit.model().value(SHAPE));
        },
        [](const Model& m) { return lit(m.value(SHAPE)); });
}

// The clamp keeps a stray operator number from addressing another parameter; 0 is taken as
// operator 1.
std::uint32_t current_op(const OperatorCell& cell) {
    return std::clamp<std::uint32_t>(cell->op, 1, OP_COUNT);
}

std::unique_ptr<Binding> eg_curve(OperatorCell cell) {
    // All operators' parameters are listed, because the operator on show can change after the
    // binding is made.
    std::vector<std::uint32_t> params;
    for (std::uint32_t op = 1; op <= OP_COUNT; ++op)
        params.push_back(op_eg_curve(op));
    return tessaplate_model::from_fn(
        std::move(params),
        [cell](const ControlEvent& e, Edit& edit) {
            if (e.kind != ControlEventKind::Click)
                return;
            // Looked up at the click, not at construction, so the key edits the operator on show
            // at that moment.
            const std::uint32_t p = op_eg_curve(current_op(cell));
            gesture(edit, p, 1.0f - edit.model().value(p));
        },
        [cell](const Model& m) { return lit(1.0f - m.value(op_eg_curve(current_op(cell)))); });
}

// Swaps Lin and Exp of one side's key-scaling curve of the shown operator; its sign stays.
std::unique_ptr<Binding> ks_exp(OperatorCell cell, bool right) {
    // Picks the side once. The helper holds right by value, so both lambdas below can carry their
    // own copy.
    auto param_of = [right](std::uint32_t op) {
        return right ? op_ks_right_curve(op) : op_ks_left_curve(op);
    };
    std::vector<std::uint32_t> params;
    for (std::uint32_t op = 1; op <= OP_COUNT; ++op)
        params.push_back(param_of(op));
    return tessaplate_model::from_fn(
        std::move(params),
        [cell, param_of](const ControlEvent& e, Edit& edit) {
            if (e.kind != ControlEventKind::Click)
                return;
            const std::uint32_t p = param_of(current_op(cell));
            const float v = edit.model().value(p);
            // Negative values and NaN become 0 before the cast, which would be undefined for them.
            // The XOR then swaps 0 with 2 and 1 with 3, leaving the low bit alone; values of 2 and
            // up light the key.
            const auto bits = v > 0.0f ? static_cast<std::uint32_t>(v) : 0u;
            gesture(edit, p, static_cast<float>(bits ^ 2u));
        },
        [cell, param_of](const Model& m) {
            return lit(m.value(param_of(current_op(cell))) >= 2.0f ? 1.0f : 0.0f);
        });
}

}  // namespace

// The n-th push_back serves the control whose index is n in CONTROLS. Adding, dropping or moving
// one line shifts every later control onto the wrong parameter, so both tables must change
// together.
Controls controls_for(ScaleCell scale, OperatorCell op_state) {
    using tessaplate_model::PresetCommandKind;
    Bindings b;
    b.reserve(CONTROL_COUNT);

    b.push_back(std::make_unique<tessaplate_model::PresetButton>());  // 0 program
    b.push_back(command(PresetCommandKind::Browse));                  // 1 browse
    b.push_back(command(PresetCommandKind::Save));                    // 2 save
    b.push_back(command(PresetCommandKind::SaveAsNew));               // 3 save_as
    b.push_back(std::make_unique<tessaplate_model::Described>(        // 4 random
        [](const Model&) {
            return std::optional<std::string>("Random: a new sound from one of twelve flavours");
        },
        command(PresetCommandKind::Random)));
    b.push_back(std::make_unique<tessaplate_model::Described>(  // 5 matrix
        [](const Model& m) { return std::optional<std::string>(matrix::describe(m.values())); },
        std::make_unique<tessaplate_model::PanelButton>(
            std::vector<std::uint32_t>(matrix::WATCHED.begin(), matrix::WATCHED.end()),
            [](const Model& m) { return matrix::active_routes(m.values()) > 0; })));
    b.push_back(std::make_unique<algo::AlgoBinding>(scale));  // 6 algo
    b.push_back(algo_step(-1));                               // 7 algo_prev
    b.push_back(algo_step(+1));                               // 8 algo_next
    // The algo_pick key. It watches no parameters and has no lit condition, unlike the matrix
    // button above.
    b.push_back(std::make_unique<tessaplate_model::PanelButton>(std::vector<std::uint32_t>{}, nullptr));  // 9
    b.push_back(knob(133));  // 10 feedback

    // Five bindings per operator, so operator k starts at 11 + 5 * (k - 1): operator 6 takes 36 to
    // 40.
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k) {  // 11..40: the operator row
        b.push_back(tab());
        b.push_back(knob(op_param(k, OpField::Level)));
        b.push_back(pan_knob(k));
        b.push_back(knob(op_param(k, OpField::Phase)));
        b.push_back(unbound());  // the role tag is a live widget
    }

    b.push_back(tab());                                                             // 41 show_0
    b.push_back(tab());                                                             // 42 show_1
    b.push_back(std::make_unique<GraphBinding>(pitch_envelope(), PEG_LCD, scale));  // 43 peg
    b.push_back(knob(147));                                                         // 44 peg_depth
    // Follows the faders from left to right, not the parameter numbers. The u suffixes give the
    // list a single element type.
    for (std::uint32_t p : {MOD_ENV_DELAY, 148u, MOD_ENV_HOLD, 149u, 150u, 151u})
        b.push_back(fader(p));  // 45..50
    b.push_back(env_exp());     // 51 mod_env_shape
    // Both keys share one parameter; the position in CONTROLS, 0 or 1, tells them apart.
    b.push_back(radio(153));    // 52 assign_mode_0
    b.push_back(radio(153));    // 53 assign_mode_1
    b.push_back(toggle(154));   // 54 legato
    for (std::uint32_t p : {155u, 156u, 157u, 158u, 159u})
        b.push_back(knob(p));  // 55..59
    for (int i = 0; i < 3; ++i)
        b.push_back(radio(160));  // 60..62 stack_distrib
    // LFO 1's two parameters come first although they are numbered after those of LFO 2.
    for (std::uint32_t p : {169u, 170u, 134u, 135u, 136u, 137u})
        b.push_back(knob(p));                                                // 63..68
    b.push_back(toggle(171));                                                // 69 lfo1_sync
    b.push_back(toggle(138));                                                // 70 lfo2_sync
    b.push_back(knob(194));                                                  // 71 hp_cutoff
    b.push_back(toggle(185));                                                // 72 filter_enable
    // The outer Shown supplies the description and CutoffKnob the behaviour, so both need the same
    // parameter.
    b.push_back(shown(CutoffKnob::CUTOFF, std::make_unique<CutoffKnob>()));  // 73 filter_cutoff
    for (std::uint32_t p : {187u, 190u, 191u})
        b.push_back(knob(p));  // 74..76
    b.push_back(toggle(192));  // 77 filter_cutoff_tuned
    for (int i = 0; i < 4; ++i)
        b.push_back(radio(188));  // 78..81 filter_mode
    for (int i = 0; i < 2; ++i)
        b.push_back(radio(189));  // 82, 83 filter_slope
    for (int i = 0; i < 4; ++i)
        b.push_back(tab());    // 84..87 fx tabs
    b.push_back(unbound());    // 88 scope
    b.push_back(knob(184));    // 89 master_volume
    b.push_back(knob(183));    // 90 master_tune
    b.push_back(toggle(193));  // 91 limiter_on
    // Built directly, not through radio(), so these two lack the Shown wrapper of the other
    // radios.
    for (int i = 0; i < 2; ++i)
        b.push_back(std::make_unique<tessaplate_model::ParamRadio>(QUALITY));  // 92, 93
    b.push_back(unbound());                                                    // 94 output
    b.push_back(unbound());                                                    // 95 gain_reduction

    // Drive, parameter 207, is third because its knob sits in the top row, before attack, release
    // and makeup.
    for (std::uint32_t p : {202u, 203u, 207u, 204u, 205u, 206u})
        b.push_back(knob(p));  // 96..101 dynamics
    b.push_back(toggle(201));  // 102 dyn_on
    b.push_back(knob(208));    // 103 dyn_mix
    for (std::uint32_t p : {196u, 197u, 198u, 200u})
        b.push_back(knob(p));  // 104..107 phaser
    b.push_back(toggle(195));  // 108 phaser_on
    b.push_back(knob(199));    // 109 phaser_mix
    for (std::uint32_t p : {173u, 175u, DELAY_COLOUR})
        b.push_back(knob(p));  // 110..112 delay
    for (std::uint32_t p : {174u, 177u, 172u})
        b.push_back(toggle(p));  // 113..115
    b.push_back(knob(176));      // 116 delay_mix
    for (std::uint32_t p : {179u, 180u, 181u})
        b.push_back(knob(p));  // 117..119 reverb
    b.push_back(toggle(178));  // 120 reverb_on
    b.push_back(knob(182));    // 121 reverb_mix

    // Eleven bindings per operator, so operator k starts at 122 + 11 * (k - 1): operator 6 takes
    // 177 to 187.
    for (std::uint32_t k = 1; k <= OP_COUNT; ++k) {  // 122..187: the operator pages
        b.push_back(std::make_unique<OpLcdBinding>(k, scale, op_state));
        b.push_back(unbound());  // the readout is a live widget
        // Two radios on one parameter, the ratio key at position 0 and the fixed key at position
        // 1; ratio_knob() tests the same parameter for its dimming.
        b.push_back(radio(op_param(k, OpField::RatioMode)));
        b.push_back(radio(op_param(k, OpField::RatioMode)));
        for (OpField f : {OpField::Num, OpField::Denom, OpField::Fine, OpField::Detune}) {
            b.push_back(ratio_knob(k, f, false));
        }
        b.push_back(ratio_knob(k, OpField::FixedHz, true));
        b.push_back(knob(op_param(k, OpField::VelSens)));
        b.push_back(knob(op_param(k, OpField::KsRate)));
    }

    // These three keys appear once, not per operator, and find their target through op_state.
    b.push_back(eg_curve(op_state));       // 188 curve_eg
    b.push_back(ks_exp(op_state, false));  // 189 curve_left
    b.push_back(ks_exp(op_state, true));   // 190 curve_right
    return Controls{std::move(b)};
}

}  // namespace zorta
