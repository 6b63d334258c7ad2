/*
 * Drives the parameter model from the host side and the widget side, then checks what changed.
 * Host loads and single host values enter through the static handle_host, which needs no
 * Controller object, while control events go through a Controller that owns a list of bindings and
 * picks one by index. Tests that need a model build their own from the shared table, so log
 * positions and undo history start from zero each time. The remaining tests cover the checks on
 * what a binding may attach to, comparing the error text word for word.
 */
#include <gtest/gtest.h>

#include <limits>

#include "controller_fixture.hpp"
#include "tessaplate-model/bindings.hpp"
#include "tessaplate-model/controller.hpp"

using namespace controller_fixture;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(Controller, WholeLoadTakesDefaultsForMissingBadAndUnknownPairs) {
    Model model(table());
    // These sets move three parameters off their defaults, so a load that merely skipped absent or
    // bad pairs would leave 0.9, 70 or 0.5 behind. Each adds one log entry, which is why the
    // cursor below starts at 3.
    Edit editor = model.edit(EditOrigin::Editor);
    editor.set(LEVEL, 0.9f);
    editor.set(WIDE, 70.0f);
    editor.set(PAN, 0.5f);
    Controller::handle_host(model, HostLoadValues{{
                                       {STEPS, 2.0f},
                                       {STEPS, 4.0f},  // a later pair wins
                                       {PARAM_COUNT, 1.0f},
                                       {LEVEL, NaN},
                                       {WIDE, INF},
                                       {SWITCH, 1.0f},
                                   }});
    // In table order: LEVEL and WIDE fall back because NaN and infinity are refused, PAN because
    // no pair names it. The pair for index 5 is one past the table and has no effect.
    const float expected[PARAM_COUNT] = {0.5f, 4.0f, 1.0f, 0.0f, 2.4f};
    for (std::uint32_t i = 0; i < PARAM_COUNT; ++i)
        EXPECT_EQ(bits(model.value(i)), bits(expected[i])) << i;
    // The load writes host entries, only where the bits changed.
    std::uint64_t cursor = 3;
    // Entries follow the table, not the order of the pairs, and STEPS appears once with 4. The
    // earlier 2 never reaches the log, so repeated pairs are settled before the model is written.
    EXPECT_EQ(
        read_all(model, cursor),
        (std::vector<ModelEvent>{set_ev(EditOrigin::Host, LEVEL, 0.5f), set_ev(EditOrigin::Host, STEPS, 4.0f),
                                 set_ev(EditOrigin::Host, SWITCH, 1.0f), set_ev(EditOrigin::Host, PAN, 0.0f),
                                 set_ev(EditOrigin::Host, WIDE, 2.4f)}));
}

TEST(Controller, WholeLoadClearsUndoAndRedo) {
    Model model(table());
    gesture(model, LEVEL, 0.1f);
    gesture(model, LEVEL, 0.2f);
    // One undo after two gestures leaves a step on each stack, so both checks below can fail if
    // the load clears only one of them. Even a load with no pairs must clear both.
    ASSERT_TRUE(model.undo());
    Controller::handle_host(model, HostLoadValues{});
    EXPECT_FALSE(model.undo());
    EXPECT_FALSE(model.redo());
}

TEST(Controller, ALoadDuringADragRebasesItsGesture) {
    Model model(table());
    Edit editor = model.edit(EditOrigin::Editor);
    editor.begin(LEVEL);
    editor.set(LEVEL, 0.8f);
    // The drag began at 0.5, but the load moves its starting value to 0.3 and leaves the gesture
    // open. The later undo step therefore returns to the loaded 0.3, not to a value from before
    // the load.
    Controller::handle_host(model, HostLoadValues{{{LEVEL, 0.3f}}});
    EXPECT_FALSE(model.gesture(LEVEL).idle());
    editor.set(LEVEL, 0.6f);
    editor.end(LEVEL);
    ASSERT_EQ(model.undo_stack().undo_size(), 1u);
    EXPECT_EQ(model.undo_stack().undo_steps().back(), (UndoStep{{LEVEL, 0.3f, 0.6f}}));
}

TEST(Controller, SingleHostValuesAreLoggedOnlyWhenTheyChangeAndNeverUndoable) {
    Model model(table());
    const Tally same = tally(model, [&] { Controller::handle_host(model, HostSetValue{LEVEL, 0.5f}); });
    EXPECT_TRUE(same.events.empty());
    const Tally bad = tally(model, [&] { Controller::handle_host(model, HostSetValue{LEVEL, NaN}); });
    EXPECT_TRUE(bad.events.empty());
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);
    // The value is rounded before it is compared and logged, so 2.4 appears as 2. It counts as a
    // change because STEPS starts at 5.
    const Tally moved = tally(model, [&] { Controller::handle_host(model, HostSetValue{STEPS, 2.4f}); });
    EXPECT_EQ(moved.events, (std::vector<ModelEvent>{set_ev(EditOrigin::Host, STEPS, 2.0f)}));
    EXPECT_EQ(moved.steps, 0u);
}

TEST(Controller, ControlEventsReachTheirBindingWithAnEditorEdit) {
    std::vector<EditOrigin> seen;
    std::vector<std::unique_ptr<Binding>> bindings;
    bindings.push_back(std::make_unique<Unbound>());
    bindings.push_back(tessaplate_model::from_fn(
        {LEVEL}, [&](const ControlEvent&, Edit& e) { seen.push_back(e.origin()); }, nullptr));
    // The controller takes ownership of the bindings, and the callback keeps a reference to the
    // local vector, so that vector must outlive any event. Index 1 below selects the second
    // binding; the Unbound at 0 only shifts the position.
    Controller controller(std::move(bindings));
    Model model(table());
    controller.handle_control(model, 1, ControlEvent::click());
    EXPECT_EQ(seen, (std::vector<EditOrigin>{EditOrigin::Editor}));
}

TEST(Controller, SpecOfNamesTheIndexAndTheTableLength) {
    EXPECT_TRUE(spec_of(table(), PARAM_COUNT - 1));
    const auto missing = spec_of(table(), PARAM_COUNT);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "is bound to param 5 but the param table has only 5 entries");
}

TEST(Controller, ControlIsChecksKindAndForRadiosAndTabsTheirPlace) {
    const Control knob = control(ControlKind::Knob);
    const Status fader = control_is("ParamFader", knob, ControlKind::Fader);
    ASSERT_FALSE(fader);
    EXPECT_EQ(fader.error(),
              "is a knob but is bound with ParamFader, which drives faders. Use the knob's own binding");
    EXPECT_TRUE(control_is("ParamKnob", knob, ControlKind::Knob));

    const Control radio = control(ControlKind::Radio, {}, 3, "wave", 2);
    EXPECT_TRUE(control_is("R", radio, ControlKind::Radio, 2, "wave"));
    // The kind matches here, but index 1 differs from the radio's 2, so the check still fails. A
    // wrong group fails too, and it is reported with the same wording as a wrong kind.
    EXPECT_FALSE(control_is("R", radio, ControlKind::Radio, 1, "wave"));
    const Status group = control_is("R", radio, ControlKind::Radio, 2, "mode");
    ASSERT_FALSE(group);
    EXPECT_EQ(group.error(),
              "is a radio but is bound with R, which drives radios. Use the radio's own binding");
}

TEST(Controller, UnboundTakesOnlyDisplayControls) {
    Unbound unbound;
    for (ControlKind kind : {ControlKind::Scope, ControlKind::Meter, ControlKind::Canvas}) {
        EXPECT_TRUE(unbound.attach(control(kind), table(), empty_layout()));
    }
    const Status knob = unbound.attach(control(ControlKind::Knob), table(), empty_layout());
    ASSERT_FALSE(knob);
    EXPECT_EQ(knob.error(), "is a knob but is bound with Unbound, which binds only display controls (scope, "
                            "meter, canvas). Use the "
                            "knob's own binding");
    Model model(table());
    // An Unbound contributes nothing to the model side: a default widget state, no parameters, no
    // tooltip and no cursor.
    EXPECT_EQ(unbound.display(model), WidgetState{});
    EXPECT_TRUE(unbound.params().empty());
    EXPECT_FALSE(unbound.describe(model));
    EXPECT_FALSE(unbound.cursor());
}

TEST(Controller, DescribedFallsBackToTheInnerTooltip) {
    Model model(table());
    std::optional<std::string> own;
    Described described(
        [&](const Model&) { return own; },
        std::make_unique<Described>([](const Model&) { return std::optional<std::string>("inner"); },
                                    std::make_unique<Unbound>()));
    // The outer callback returns an empty optional at first, so the inner text is used. It
    // captures the variable by reference, so the assignment below changes the answer without a new
    // object.
    EXPECT_EQ(described.describe(model), "inner");
    own = "outer";
    EXPECT_EQ(described.describe(model), "outer");
    // Attaching passes through both wrappers to the innermost Unbound, whose rule decides: a meter
    // is accepted, a knob refused.
    EXPECT_TRUE(described.attach(control(ControlKind::Meter), table(), empty_layout()));
    EXPECT_FALSE(described.attach(control(ControlKind::Knob), table(), empty_layout()));
}

}  // namespace
