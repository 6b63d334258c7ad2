/*
 * Drives the bindings with synthetic control events and checks what reaches the model: parameter
 * values, logged events, undo steps and requests. A test builds a control record, attaches a
 * binding to it, sends events through the shared Editor edit and then reads the model or the
 * binding's display state. Values are set up through separate Host edits, which leave the undo
 * count alone. Attach failures are compared by their full message, so a change of wording in the
 * bindings must be made here too.
 */
#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "tessaplate-model/bindings.hpp"

using namespace controller_fixture;

namespace {

// Used under the names Knob, Fader and Bindings, so the test names group by subject while the
// setup stays the same. GoogleTest builds a new object for each test, so values, undo steps and
// requests do not carry over between tests, though they do between the cases of a loop.
struct Fixture : ::testing::Test {
    // Must stay above `edit`, which is initialised from it; members are built in the order they
    // are declared.
    Model model{table()};
    Edit edit{model, EditOrigin::Editor};

    // Opens a temporary Host edit for one write. The undo counts below rely on such writes adding
    // no step.
    void host(std::uint32_t p, float v) { model.edit(EditOrigin::Host).set(p, v); }
    void send(Binding& b, const ControlEvent& e) { b.on_event(e, edit); }
    // Sends a whole gesture in order: start, the movements, pointer release, end. The values in
    // `dys` are relative pixel movements, and negative ones go up and raise the value.
    void drag(Binding& b, std::initializer_list<float> dys, Modifiers m = {}) {
        send(b, ControlEvent::drag_start());
        for (float dy : dys)
            send(b, ControlEvent::drag(dy, m));
        send(b, ControlEvent::release(0, 0));
        send(b, ControlEvent::drag_end());
    }
    // The numbers are 200 pixels for the full range, a factor of 0.1 while shift is held, and 0.01
    // of the range for a wheel notch. EXPECT is used because ASSERT can return only from a void
    // function.
    ParamKnob attached_knob(std::uint32_t p) {
        ParamKnob knob(p, 200.0f, 0.1f, 0.01f);
        EXPECT_TRUE(knob.attach(control(ControlKind::Knob), table(), empty_layout()));
        return knob;
    }
};

using Knob = Fixture;

// From 0.2, 100 pixels up are half of the 200-pixel travel and give 0.7. Shift divides movement by
// ten, so 500 pixels add 0.25 and 100 pixels add 0.05. In the last case 300 pixels up stop at 1.0,
// and 50 down then give 0.75; were the overshoot remembered, the value would still be at the top.
TEST_F(Knob, DragsCoverTheTravelInTwoHundredPixels) {
    struct Case {
        std::initializer_list<float> dys;
        Modifiers mods;
        float expected;
    };
    const Case cases[] = {
        {{-100.0f}, {}, 0.7f},       {{-40.0f, -60.0f}, {}, 0.7f},  {{-500.0f}, shift(), 0.45f},
        {{-100.0f}, shift(), 0.25f}, {{-300.0f, 50.0f}, {}, 0.75f},  // limited at the top, then back down
                                                                     // from there
    };
    for (const Case& c : cases) {
        host(LEVEL, 0.2f);
        ParamKnob knob = attached_knob(LEVEL);
        drag(knob, c.dys, c.mods);
        EXPECT_NEAR(model.value(LEVEL), c.expected, 1e-6f);
        EXPECT_FALSE(knob.dragging());
        EXPECT_TRUE(model.gesture(LEVEL).idle());
    }
    // One step per drag, even for the cases with two movements.
    EXPECT_EQ(model.undo_stack().undo_size(), std::size(cases));
}

TEST_F(Knob, MovesOnlyWhileDraggingAndIgnoresBadDeltas) {
    ParamKnob knob = attached_knob(LEVEL);
    // Without a drag_start, neither a movement nor an end may log anything, not even an empty
    // gesture.
    const Tally stray = tally(model, [&] {
        send(knob, ControlEvent::drag(-50.0f));
        send(knob, ControlEvent::drag_end());
    });
    EXPECT_TRUE(stray.events.empty());
    // The NaN movement is dropped without spoiling the drag: the 20 pixels after it still add 0.1
    // to the initial 0.5.
    drag(knob, {std::numeric_limits<float>::quiet_NaN(), -20.0f});
    EXPECT_NEAR(model.value(LEVEL), 0.6f, 1e-6f);
}

TEST_F(Knob, WheelMovesOneStepPerNotchOnSteppedParameters) {
    host(STEPS, 3.0f);
    ParamKnob knob = attached_knob(STEPS);
    EXPECT_EQ(knob.steps(), 6);
    // On a stepped parameter the direction counts and the amount does not: 0.3 moves up one whole
    // position, and -2.0 moves down just one.
    send(knob, ControlEvent::wheel(0.3f));
    EXPECT_EQ(model.value(STEPS), 4.0f);
    send(knob, ControlEvent::wheel(-2.0f));
    EXPECT_EQ(model.value(STEPS), 3.0f);
    host(STEPS, 5.0f);
    // At the top position the gesture is still opened and closed, but no value change is logged
    // and no undo step is made.
    const Tally top = tally(model, [&] { send(knob, ControlEvent::wheel(1.0f)); });
    EXPECT_EQ(top.events, (std::vector<ModelEvent>{begin_ev(EditOrigin::Editor, STEPS),
                                                   end_ev(EditOrigin::Editor, STEPS)}));
    EXPECT_EQ(top.steps, 0u);
}

TEST_F(Knob, WheelOnAContinuousParameter) {
    ParamKnob knob = attached_knob(WIDE);  // 0..100 from 2.4
    // A wheel event of zero has no direction and must not even open a gesture.
    const Tally none = tally(model, [&] { send(knob, ControlEvent::wheel(0.0f)); });
    EXPECT_TRUE(none.events.empty());
    // Three notches of 0.01 over a range of 100 add 3, so 2.4 becomes 5.4. With shift, one notch
    // is worth 0.1, which gives 5.3 below.
    send(knob, ControlEvent::wheel(3.0f));
    EXPECT_NEAR(model.value(WIDE), 5.4f, 1e-4f);
    send(knob, ControlEvent::wheel(-1.0f, shift()));
    EXPECT_NEAR(model.value(WIDE), 5.3f, 1e-4f);
    EXPECT_EQ(model.undo_stack().undo_size(), 2u);  // each wheel event is its own step
}

TEST_F(Knob, DoubleClickOrCmdClickResets) {
    ParamKnob knob = attached_knob(LEVEL);
    host(LEVEL, 0.9f);
    // A single plain click must leave the value alone; a click count of 2, or the cmd key with a
    // count of 1, resets it.
    send(knob, ControlEvent::click(1));
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.9f);
    send(knob, ControlEvent::click(2));
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);
    ASSERT_EQ(model.undo_stack().undo_size(), 1u);
    // The step holds the parameter, the value before and the value after, so undoing the reset
    // would return to the host's 0.9.
    EXPECT_EQ(model.undo_stack().undo_steps().back(), (UndoStep{{LEVEL, 0.9f, 0.5f}}));
    host(LEVEL, 0.1f);
    send(knob, ControlEvent::click(1, cmd()));
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);
}

TEST_F(Knob, DisplayAndAttachFollowTheRecord) {
    host(PAN, 0.5f);
    // The first field is the position within the range and the last the number of positions, 0 for
    // a continuous parameter. Position 2 of 0 to 5 shows as 2/5 = 0.4.
    EXPECT_EQ(attached_knob(PAN).display(model), (WidgetState{0.75f, 0.5f, 0}));
    host(STEPS, 2.0f);
    EXPECT_EQ(attached_knob(STEPS).display(model), (WidgetState{0.4f, 0.0f, 6}));

    ParamKnob on_toggle(SWITCH, 200, 0.1f, 0.01f);
    const Status toggle = on_toggle.attach(control(ControlKind::Knob), table(), empty_layout());
    ASSERT_FALSE(toggle);
    EXPECT_EQ(toggle.error(), "uses ParamKnob on param \"Switch\", which is discrete (a toggle). ParamKnob "
                              "needs a continuous param; use "
                              "a selector, toggle or radio control for discrete ones");
    ParamKnob on_fader(LEVEL, 200, 0.1f, 0.01f);
    EXPECT_EQ(on_fader.attach(control(ControlKind::Fader), table(), empty_layout()).error(),
              "is a fader but is bound with ParamKnob, which drives knobs. Use the fader's own binding");
    // PARAM_COUNT is one past the last valid index, the smallest number that attach has to refuse.
    ParamKnob unknown(PARAM_COUNT, 200, 0.1f, 0.01f);
    EXPECT_EQ(unknown.attach(control(ControlKind::Knob), table(), empty_layout()).error(),
              "is bound to param 5 but the param table has only 5 entries");
}

using Fader = Fixture;
using Bindings = Fixture;

TEST_F(Fader, PressOffTheCapThenClickJumpsTheCapCentreUnderThePointer) {
    ParamFader fader(LEVEL, 0.1f, 0.01f);
    ASSERT_TRUE(fader.attach(control(ControlKind::Fader, {100, 50, 20, 200}), table(), empty_layout()));
    ASSERT_TRUE(fader.track());
    EXPECT_FLOAT_EQ(fader.track()->cap, 12.0f);
    EXPECT_FLOAT_EQ(fader.track()->travel(), 188.0f);
    host(LEVEL, 0.25f);
    const float cap_top = 50.0f + 0.75f * 188.0f;

    // y = 195 lies on the cap, which covers 191 to 203. A click there must not jump, or merely
    // touching the cap would change the value.
    send(fader, ControlEvent::press(110, cap_top + 4));  // on the cap
    const Tally on_cap = tally(model, [&] { send(fader, ControlEvent::click()); });
    EXPECT_TRUE(on_cap.events.empty());

    // y = 181 is above the cap and 16 pixels above its centre, so centring the cap there adds
    // 16/188, about 0.085. The click carries no position; the binding has to remember the one from
    // the press.
    send(fader, ControlEvent::press(110, cap_top - 10));
    send(fader, ControlEvent::click());
    EXPECT_NEAR(model.value(LEVEL), 0.25f + 16.0f / 188.0f, 1e-5f);
    EXPECT_EQ(model.undo_stack().undo_size(), 1u);
}

TEST_F(Fader, NoJumpAfterADragOrASecondaryPress) {
    ParamFader fader(LEVEL, 0.1f, 0.01f);
    ASSERT_TRUE(fader.attach(control(ControlKind::Fader, {0, 0, 20, 200}), table(), empty_layout()));
    // At 0.5 the cap's top edge is at 94, so this press is off the cap and would lead to a jump if
    // a click followed directly. The drag in between has to cancel that.
    send(fader, ControlEvent::press(10, 5));
    drag(fader, {-18.8f});  // the cap follows the pointer: 18.8 of 188 pixels
    EXPECT_NEAR(model.value(LEVEL), 0.6f, 1e-5f);
    const Tally after_drag = tally(model, [&] { send(fader, ControlEvent::click()); });
    EXPECT_TRUE(after_drag.events.empty());

    // At 0.6 the cap starts at about 75, so y = 5 is still off it, and what prevents the jump is
    // the secondary button.
    send(fader, ControlEvent::press(10, 5, PointerButton::Secondary));
    const Tally secondary = tally(model, [&] { send(fader, ControlEvent::click()); });
    EXPECT_TRUE(secondary.events.empty());
}

TEST_F(Fader, AttachBuildsTheTrackOnlyOnSuccess) {
    ParamFader on_knob(LEVEL, 0.1f, 0.01f);
    // After a refused attach, track() must stay empty and not describe a control the fader is not
    // bound to.
    EXPECT_FALSE(on_knob.attach(control(ControlKind::Knob), table(), empty_layout()));
    EXPECT_FALSE(on_knob.track());
    ParamFader on_toggle(SWITCH, 0.1f, 0.01f);
    EXPECT_EQ(on_toggle.attach(control(ControlKind::Fader), table(), empty_layout()).error(),
              "uses ParamFader on param \"Switch\", which is discrete (a toggle). ParamFader needs a "
              "continuous param; "
              "use a selector, toggle or radio control for discrete ones");
}

TEST_F(Bindings, ToggleFlipsOnEveryClick) {
    ParamToggle toggle(SWITCH);
    ASSERT_TRUE(toggle.attach(control(ControlKind::Button), table(), empty_layout()));
    send(toggle, ControlEvent::click(1));
    EXPECT_EQ(model.value(SWITCH), 1.0f);
    send(toggle, ControlEvent::click(1));
    EXPECT_EQ(model.value(SWITCH), 0.0f);
    // The second click of a pair has count 2 and must flip as well: 0 goes to 1 and back to 0.
    // Skipping it would leave the switch at 1 and give three undo steps, not four.
    send(toggle, ControlEvent::click(1));
    send(toggle, ControlEvent::click(2));  // a double click arrives as two clicks
    EXPECT_EQ(model.value(SWITCH), 0.0f);
    EXPECT_EQ(model.undo_stack().undo_size(), 4u);
    EXPECT_EQ(toggle.display(model).steps, 2);
}

// The failing cases break several rules at once to fix which message wins. The knob with three
// frames on LEVEL is wrong in kind, skin and parameter, and its kind is reported. With the kind
// right, the skin comes before the parameter; with no skin, the parameter is what remains.
TEST_F(Bindings, ToggleAttachChecksKindSkinAndRecordInOrder) {
    // Empty images are enough, as the checks concern the number of frames. `two` is a view of the
    // first two, so the array has to outlive both skins.
    const tessaplate_core::Image frames[3]{};
    const Skin three{"lever_3", frames, 270.0f, 0.0f};
    const Skin two{"lever_2", std::span(frames, 2), 270.0f, 0.0f};
    struct Case {
        Control control;
        std::uint32_t param;
        const char* error;  // empty: succeeds
    };
    const Case cases[] = {
        {control(ControlKind::Toggle, {}, 0, {}, 0, &two), SWITCH, ""},
        {control(ControlKind::Knob, {}, 0, {}, 0, &three), LEVEL,
         "is a knob but is bound with ParamToggle, which drives toggles and buttons. Use the knob's own "
         "binding"},
        {control(ControlKind::Toggle, {}, 0, {}, 0, &three), LEVEL,
         "has skin \"lever_3\" of 3 frames, a 3-way switch, but is bound with ParamToggle, which flips "
         "between two. "
         "Bind it with ParamSelector to a stepped param"},
        {control(ControlKind::Toggle), LEVEL,
         "uses ParamToggle on param \"Level\", which is not a toggle. Make it ParamSpec::toggle(..)"},
    };
    for (const Case& c : cases) {
        ParamToggle toggle(c.param);
        EXPECT_EQ(toggle.attach(c.control, table(), empty_layout()).error(), c.error);
    }
}

// "shape" has six buttons at positions 0 to 5, matching the six positions of STEPS, while "pair"
// has one. attach needs the layout to count the buttons of a group, which a single control cannot
// tell.
TEST_F(Bindings, RadioSelectsItsPositionAndChecksItsGroup) {
    std::vector<Control> controls;
    for (std::uint16_t k = 0; k < 6; ++k)
        controls.push_back(control(ControlKind::Radio, {}, k, "shape", k));
    controls.push_back(control(ControlKind::Radio, {}, 6, "pair", 0));
    const Layout layout{controls, {}, 100, 100};

    ParamRadio radio(STEPS);
    ASSERT_TRUE(radio.attach(controls[3], table(), layout));
    send(radio, ControlEvent::click());
    EXPECT_EQ(model.value(STEPS), 3.0f);
    // A radio button shows as a two-state light, 1.0 when its own position is selected, and not as
    // a place among the six.
    EXPECT_EQ(radio.display(model), (WidgetState{1.0f, 0.0f, 2}));
    // Clicking the selected button again must log nothing, not even an empty gesture.
    const Tally again = tally(model, [&] { send(radio, ControlEvent::click()); });
    EXPECT_TRUE(again.events.empty());

    ParamRadio wrong_count(STEPS);
    EXPECT_EQ(wrong_count.attach(controls[6], table(), layout).error(),
              "is in radio group \"pair\", which has 1 buttons, but param \"Steps\" has 6 positions. Give "
              "the param one "
              "label per button");
    ParamRadio not_stepped(LEVEL);
    EXPECT_EQ(not_stepped.attach(controls[0], table(), layout).error(),
              "uses ParamRadio on param \"Level\", which is not stepped. Make it ParamSpec::stepped(..) with "
              "one label per "
              "button of group \"shape\"");
    ParamRadio on_knob(STEPS);
    EXPECT_EQ(on_knob.attach(control(ControlKind::Knob), table(), layout).error(),
              "is a knob but is bound with ParamRadio, which drives radio buttons "
              "(radio.<group>.<position>). Use the "
              "knob's own binding");
}

// Before attach these bindings have no control to take an index from, so input must not lead to a
// request. The tab gets a press and the others a click too, matching the events they answer once
// attached.
TEST_F(Bindings, RequestBindingsAskNothingBeforeAttach) {
    TabButton tab;
    PanelButton panel({}, nullptr);
    PresetButton preset;
    PresetCommand command(PresetCommandKind::Browse);
    send(tab, ControlEvent::press(0, 0));
    for (Binding* b : std::initializer_list<Binding*>{&panel, &preset, &command}) {
        send(*b, ControlEvent::press(0, 0));
        send(*b, ControlEvent::click());
    }
    EXPECT_TRUE(model.requests().empty());
}

TEST_F(Bindings, TabsAnswerThePressAndLightFromTheirParameter) {
    TabButton tab(SWITCH);
    ASSERT_TRUE(tab.attach(control(ControlKind::Tab, {}, 7, "op", 1), table(), empty_layout()));
    // Tabs act on the press, so a click alone asks for nothing. The press that follows uses the
    // secondary button, which works too.
    send(tab, ControlEvent::click());
    EXPECT_TRUE(model.requests().empty());
    send(tab, ControlEvent::press(1, 1, PointerButton::Secondary));
    EXPECT_EQ(model.take_requests(), (std::vector<Request>{Request::show_tab(7)}));
    EXPECT_EQ(tab.params(), (std::vector<std::uint32_t>{SWITCH}));
    // The control was made with position 1, so the tab is dark while SWITCH is 0 and lit once it
    // is 1.
    EXPECT_EQ(tab.display(model).value, 0.0f);
    host(SWITCH, 1.0f);
    EXPECT_EQ(tab.display(model).value, 1.0f);
    EXPECT_TRUE(TabButton().params().empty());
    EXPECT_EQ(TabButton().attach(control(ControlKind::Button), table(), empty_layout()).error(),
              "is a button but is bound with TabButton, which drives tabs. Use the button's own binding");
}

TEST_F(Bindings, PanelButtonsOpenTheirPanelAndLightWhileLit) {
    PanelButton panel({WIDE, PAN}, [](const Model& m) { return m.value(WIDE) > 50.0f; });
    ASSERT_TRUE(panel.attach(control(ControlKind::Action, {}, 9), table(), empty_layout()));
    // A click with count 2 must still open the panel, and ask for it once. The request carries the
    // control's index, 9.
    send(panel, ControlEvent::click(2));
    EXPECT_EQ(model.take_requests(), (std::vector<Request>{Request::open_panel(9)}));
    EXPECT_EQ(panel.params(), (std::vector<std::uint32_t>{WIDE, PAN}));
    // WIDE starts at 2.4, below the predicate's 50, so the button is dark until the host raises it
    // to 60.
    EXPECT_EQ(panel.display(model).value, 0.0f);
    host(WIDE, 60.0f);
    EXPECT_EQ(panel.display(model).value, 1.0f);
    EXPECT_EQ(PanelButton({}, nullptr).attach(control(ControlKind::Knob), table(), empty_layout()).error(),
              "is a knob but is bound with PanelButton, which opens a panel from a button or action. Make it "
              "button.<name> or action.<name>");
}

// A 200-pixel button has 16-pixel zones at its ends, and a 40-pixel one has 10-pixel zones, a
// quarter of its width, so that a middle remains. The cases sit on the borders: x = 16 already
// belongs to the middle and x = 184 to the right zone.
TEST_F(Bindings, PresetButtonZonesComeFromThePress) {
    struct Case {
        float width;
        float x;  // offset from the left edge
        Request expected;
    };
    const Case cases[] = {
        {200, 15.9f, Request::step_preset(false)}, {200, 16, Request::open_browser(5)},
        {200, 183.9f, Request::open_browser(5)},   {200, 184, Request::step_preset(true)},
        {40, 9.9f, Request::step_preset(false)},   {40, 10, Request::open_browser(5)},
        {40, 30, Request::step_preset(true)},
    };
    for (const Case& c : cases) {
        PresetButton button;
        ASSERT_TRUE(
            button.attach(control(ControlKind::Preset, {300, 10, c.width, 20}, 5), table(), empty_layout()));
        // The control starts at x = 300, so a binding that took the pointer position without
        // subtracting that edge would fail.
        send(button, ControlEvent::press(300 + c.x, 20));
        send(button, ControlEvent::click());
        // take_requests also empties the list, so each round sees just its own request although
        // the model is shared.
        EXPECT_EQ(model.take_requests(), (std::vector<Request>{c.expected})) << c.width << " " << c.x;
    }
}

// Browse is the one command here whose request carries the control's index, 11; the others depend
// on the kind alone.
TEST_F(Bindings, PresetCommandsMakeTheirRequestAndDescribeThemselves) {
    struct Case {
        PresetCommandKind kind;
        Request request;
        const char* text;
    };
    const Case cases[] = {
        {PresetCommandKind::Save, Request::plain(RequestTag::SavePreset), "Save preset"},
        {PresetCommandKind::SaveAsNew, Request::plain(RequestTag::SavePresetAs), "Save preset as\u2026"},
        {PresetCommandKind::Init, Request::plain(RequestTag::InitPreset),
         "Init: every control to its default"},
        {PresetCommandKind::Random, Request::plain(RequestTag::RandomisePreset),
         "Random: a new sound from scratch"},
        {PresetCommandKind::Previous, Request::step_preset(false), "Previous preset"},
        {PresetCommandKind::Next, Request::step_preset(true), "Next preset"},
        {PresetCommandKind::Browse, Request::open_browser(11), "Browse presets"},
    };
    for (const Case& c : cases) {
        PresetCommand command(c.kind);
        ASSERT_TRUE(command.attach(control(ControlKind::Action, {}, 11), table(), empty_layout()));
        send(command, ControlEvent::click());
        EXPECT_EQ(model.take_requests(), (std::vector<Request>{c.request})) << c.text;
        EXPECT_EQ(command.describe(model), c.text);
    }
}

TEST_F(Bindings, DimmedAddsItsParametersOnceAndSetsTheFlag) {
    auto dimmed = dimmed_when(std::make_unique<ParamToggle>(SWITCH), {PAN, SWITCH, WIDE},
                              [](const Model& m) { return m.value(PAN) < 0.0f; });
    // The wrapped toggle's own parameter comes first, then the added ones in the order given, with
    // the repeated SWITCH left out.
    EXPECT_EQ(dimmed->params(), (std::vector<std::uint32_t>{SWITCH, PAN, WIDE}));
    EXPECT_FALSE(dimmed->display(model).dimmed);
    host(PAN, -0.5f);
    const WidgetState state = dimmed->display(model);
    EXPECT_TRUE(state.dimmed);
    // The rest of the state still comes from the wrapped toggle, which has two positions.
    EXPECT_EQ(state.steps, 2);
    // Dimming changes the look and not the behaviour: the click still reaches the toggle and flips
    // it.
    send(*dimmed, ControlEvent::click());
    EXPECT_EQ(model.value(SWITCH), 1.0f);
}

}  // namespace
