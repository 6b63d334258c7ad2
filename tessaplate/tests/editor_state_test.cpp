/*
 * Checks the editor state as the hub between the parameter model, the host and the engine link.
 * Editor changes enter the model's log and are flushed to the link as events; host values come in
 * through pump() and must not go back out. The log is shared by readers with their own cursors,
 * and entries are dropped once those have passed. The tests call sent() to drain earlier events
 * before they compare exact lists, so the place of that call matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor_state_fixture.hpp"

using namespace editor_fixture;

namespace {

// These three build the expected events. A complete editor gesture reads begin, set, end for one
// parameter.
EngineEvent set(std::uint32_t i, float v) {
    return EngineEvent::set_param(i, v);
}
EngineEvent begin(std::uint32_t i) {
    return EngineEvent::gesture_begin(i);
}
EngineEvent end(std::uint32_t i) {
    return EngineEvent::gesture_end(i);
}

TEST(EditorState, ConstructionShowsPageZeroOfEveryGroupAndIndexesControls) {
    Rig rig;
    EXPECT_EQ(rig.sent(), (std::vector<EngineEvent>{EngineEvent::show_page(OP_GROUP, 0),
                                                    EngineEvent::show_page(FX_GROUP, 0)}));
    EXPECT_EQ(rig.state.shown_pages().size(), 2u);
    // The engine's cursor starts at the end of the log: the initial values are not waiting to be
    // sent as changes.
    EXPECT_EQ(rig.state.engine_cursor(), rig.state.model().log().end());
    const auto level = rig.state.param_controls(LEVEL);
    // A control can serve several parameters: MODE_RADIO is listed under both LEVEL and MODE. A
    // parameter without controls, such as PAN, gives an empty list and no error.
    EXPECT_EQ(std::vector<ControlId>(level.begin(), level.end()),
              (std::vector<ControlId>{LEVEL_KNOB, MODE_RADIO}));
    const auto mode = rig.state.param_controls(MODE);
    EXPECT_EQ(std::vector<ControlId>(mode.begin(), mode.end()),
              (std::vector<ControlId>{MODE_RADIO, MODE_KNOB}));
    EXPECT_TRUE(rig.state.param_controls(PAN).empty());
    EXPECT_FALSE(rig.state.engine_changed());
    EXPECT_FALSE(rig.state.pages_changed());
}

TEST(EditorState, SvgIdNamesRadiosByGroupAndPosition) {
    EXPECT_EQ(svg_id(layout().controls[LEVEL_KNOB]), "knob.level");
    EXPECT_EQ(svg_id(layout().controls[OP_TAB]), "tab.op_2");
    EXPECT_EQ(svg_id(layout().controls[MODE_RADIO]), "radio.mode.2");
}

// The tables are checked while the state is being constructed, and a mismatch ends the process.
// Each case breaks one rule: the number of bindings, the range of a parameter index, and the kind
// of binding a meter may have.
TEST(EditorStateDeathTest, BuiltInTableMismatchesStop) {
    auto few = bindings();
    few.pop_back();
    EXPECT_DEATH(Rig{std::move(few)}, "one binding per control is required");
    auto unknown = bindings();
    unknown[LEVEL_KNOB] = std::make_unique<tessaplate_model::ParamKnob>(9, 200.0f, 0.1f, 0.01f);
    EXPECT_DEATH(Rig{std::move(unknown)},
                 "control \"knob.level\" is bound to param 9 but the param table has only 3 entries");
    auto wrong = bindings();
    wrong[METER] = std::make_unique<tessaplate_model::ParamKnob>(LEVEL, 200.0f, 0.1f, 0.01f);
    EXPECT_DEATH(Rig{std::move(wrong)}, "control \"meter.out\" is a meter but is bound with ParamKnob");
}

TEST(EditorState, EditorGesturesReachTheEngineInLogOrder) {
    Rig rig;
    rig.sent();
    // Twenty pixels upwards add 0.1, so the level goes from 0.5 to 0.6.
    rig.drag_level(-20.0f);
    EXPECT_EQ(rig.sent(), (std::vector<EngineEvent>{begin(LEVEL), set(LEVEL, 0.6f), end(LEVEL)}));
    // Taking the flag also clears it, so one change is reported once.
    EXPECT_TRUE(rig.state.take_engine_changed());
    EXPECT_FALSE(rig.state.engine_changed());
    EXPECT_TRUE(rig.state.preset_session().modified);
    EXPECT_TRUE(rig.state.model().log().empty());  // both readers have passed it
}

TEST(EditorState, PumpedHostValuesReachTheModelButAreNotEchoed) {
    Rig rig;
    rig.sent();
    rig.end.publish_host(PAN, -0.5f);
    rig.end.publish_host(LEVEL, 0.25f);
    // The count is of host values applied in this pump. They skip the undo stack and the modified
    // flag, since the user did not make them in the editor.
    EXPECT_EQ(rig.state.pump(), 2u);
    EXPECT_FLOAT_EQ(rig.state.model().value(PAN), -0.5f);
    EXPECT_FLOAT_EQ(rig.state.model().value(LEVEL), 0.25f);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.state.engine_changed());
    EXPECT_FALSE(rig.state.preset_session().modified);
    EXPECT_EQ(rig.state.model().undo_stack().undo_size(), 0u);

    // A pump with nothing pending still flushes what the editor did meanwhile.
    rig.state.model().edit(EditOrigin::Editor).set(MODE, 2.0f);
    EXPECT_EQ(rig.state.pump(), 0u);
    EXPECT_EQ(rig.sent(), (std::vector<EngineEvent>{set(MODE, 2.0f)}));
}

TEST(EditorState, PresetLoadingEditsDoNotMarkTheSessionModified) {
    Rig rig;
    rig.state.preset_session().loading = true;
    // The value changes, but while `loading` is set it does not count as the user's. Clearing the
    // flag afterwards must not count it late, which the next check shows.
    rig.state.edit([](Edit& e) { e.set(LEVEL, 0.9f); });
    EXPECT_FALSE(rig.state.preset_session().modified);
    rig.state.preset_session().loading = false;
    rig.state.edit([](Edit& e) {
        e.begin(PAN);
        e.end(PAN);
    });  // no value sent
    EXPECT_FALSE(rig.state.preset_session().modified);
    rig.state.edit([](Edit& e) { e.set(LEVEL, 0.8f); });
    EXPECT_TRUE(rig.state.preset_session().modified);
}

TEST(EditorState, UndoAndRedoAreFlushedAndMarkTheSessionModified) {
    Rig rig;
    rig.drag_level(-20.0f);
    rig.sent();
    // The drag has already set the flag, so it is cleared here to show that undo sets it by
    // itself.
    rig.state.preset_session().modified = false;
    EXPECT_TRUE(rig.state.undo());
    // An undo goes out as a whole gesture too, carrying the old value 0.5.
    EXPECT_EQ(rig.sent(), (std::vector<EngineEvent>{begin(LEVEL), set(LEVEL, 0.5f), end(LEVEL)}));
    EXPECT_TRUE(rig.state.preset_session().modified);
    EXPECT_TRUE(rig.state.redo());
    EXPECT_EQ(rig.sent(), (std::vector<EngineEvent>{begin(LEVEL), set(LEVEL, 0.6f), end(LEVEL)}));
    EXPECT_FALSE(rig.state.redo());
    EXPECT_TRUE(rig.sent().empty());
}

TEST(EditorState, WholeLoadHandsTheModelValuesToTheLinkAndClearsHistory) {
    Rig rig;
    rig.drag_level(-20.0f);
    rig.state.edit([](Edit& e) { e.set(PAN, 0.75f); });
    rig.sent();
    rig.state.take_engine_changed();
    // The list is partial and has two unusable entries. MODE takes 1. LEVEL's NaN is replaced by
    // the default 0.5, not by the 0.6 from the drag. PAN is not listed and falls back from 0.75 to
    // 0. Index 7 lies beyond the table and is dropped.
    rig.state.handle_host(HostLoadValues{{{MODE, 1.0f}, {LEVEL, NAN}, {7, 1.0f}}});
    EXPECT_TRUE(rig.state.engine_changed());
    EXPECT_FALSE(rig.state.undo());
    EXPECT_FALSE(rig.state.redo());
    EXPECT_TRUE(rig.sent().empty());  // values go as one patch, not as messages
    const float expected[PARAM_COUNT] = {0.5f, 1.0f, 0.0f};
    for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) {
        EXPECT_EQ(rig.state.model().value(i), expected[i]) << i;
        // The seed is read while the load is still pending, so it has to be checked before
        // take_load() consumes it.
        EXPECT_EQ(rig.end.seed(i), expected[i]) << i;  // the pending load
    }
    EXPECT_TRUE(rig.end.take_load());
}

TEST(EditorState, ShowingAPageTellsTheEngineOnlyWhenItChanges) {
    Rig rig;
    rig.sent();
    rig.state.show_page(OP_GROUP, 0);
    EXPECT_FALSE(rig.state.pages_changed());
    EXPECT_TRUE(rig.sent().empty());
    // The flag stays up after the event has been sent, until clear_pages_changed() is called.
    rig.state.show_page(OP_GROUP, 3);
    EXPECT_TRUE(rig.state.pages_changed());
    EXPECT_EQ(rig.state.shown_pages()[OP_GROUP], 3);
    EXPECT_EQ(rig.sent(), (std::vector<EngineEvent>{EngineEvent::show_page(OP_GROUP, 3)}));
    rig.state.clear_pages_changed();
    EXPECT_FALSE(rig.state.pages_changed());
}

TEST(EditorStateDeathTest, ShowingAMissingPageStops) {
    Rig rig;
    // The caller must pass a page that exists; a wrong one stops the process and is not clamped.
    EXPECT_DEATH(rig.state.show_page(FX_GROUP, 2), "page group fx has no page 2");
}

TEST(EditorState, DescribeFallsBackToTheCommentThenTheFirstParameter) {
    Rig rig;
    // The preset field has no parameter, so without a comment there is nothing to describe.
    EXPECT_FALSE(rig.state.describe(PRESET_FIELD));
    rig.state.preset_session().comment = "Warm pad";
    EXPECT_EQ(rig.state.describe(PRESET_FIELD), "Warm pad");
    EXPECT_EQ(rig.state.describe(LEVEL_KNOB), "Level  0.50");
    // Choices count from zero, so the value 2 shows the third name.
    rig.state.edit([](Edit& e) { e.set(MODE, 2.0f); });
    EXPECT_EQ(rig.state.describe(MODE_KNOB), "Mode  Three");
    EXPECT_FALSE(rig.state.describe(METER));
    EXPECT_FALSE(rig.state.describe(OP_TAB));
}

TEST(EditorState, TheLogStaysSmallWhileNoViewIsOpen) {
    Rig rig;
    for (int k = 0; k < 2000; ++k) {
        // Consecutive values differ, so every round is a real change that would add to the log if
        // pump() did not trim it.
        rig.end.publish_host(LEVEL, static_cast<float>(k % 100) / 100.0f);
        rig.state.pump();
    }
    EXPECT_TRUE(rig.state.model().log().empty());

    // An attached view keeps what it has not read, and reads from the moment it attached.
    std::shared_ptr<const void> view = rig.state.attach_view();
    rig.end.publish_host(LEVEL, 0.125f);
    rig.state.pump();
    EXPECT_EQ(rig.state.model().log().size(), 1u);
    // Reading moves the view's cursor past the entry, and that is what allows compact_log() to
    // drop it.
    EXPECT_EQ(rig.state.model().log().read(rig.state.view_cursor()).size(), 1u);
    rig.state.compact_log();
    EXPECT_TRUE(rig.state.model().log().empty());
    // The handle is still held here, so it is the detaching alone that frees the log.
    rig.state.detach_view();
    rig.end.publish_host(LEVEL, 0.25f);
    rig.state.pump();
    EXPECT_TRUE(rig.state.model().log().empty());

    // A view that goes without detaching (its state was busy then) lets go all the same.
    view = rig.state.attach_view();
    view.reset();
    rig.end.publish_host(LEVEL, 0.5f);
    rig.state.pump();
    EXPECT_TRUE(rig.state.model().log().empty());
}

}  // namespace
