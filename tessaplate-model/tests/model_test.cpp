/*
 * Follows writes from an Edit into the Model: a value is limited to its range, rounded if
 * discrete, compared with the stored bits, and logged with the edit's origin only if it differs.
 * begin and end bracket such writes into a gesture, and an editor gesture that changed the value
 * becomes one undo step. The tests watch both results, the log and the undo stack, because a call
 * may affect one and not the other. Requests travel in a separate queue that touches neither.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model_fixture.hpp"

using namespace model_fixture;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

TEST(Model, FreshModelHoldsClampedDefaultsAndAnEmptyLog) {
    Model model(table());
    EXPECT_EQ(model.count(), PARAM_COUNT);
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);
    EXPECT_EQ(model.value(STEPS), 5.0f);  // default 7 limited to 0..5
    EXPECT_FLOAT_EQ(model.value(WIDE), 2.4f);
    EXPECT_TRUE(model.log().empty());
    EXPECT_EQ(model.log().base(), 0u);
    EXPECT_FALSE(model.any_gesture_open());
    EXPECT_TRUE(model.requests().empty());
    // PAN runs from -1 to 1 along a bipolar curve, so its default of 0 sits at half travel.
    EXPECT_FLOAT_EQ(model.get_normalized(PAN), 0.5f);
}

TEST(Model, SetClampsBeforeRoundingDiscreteValues) {
    struct Case {
        std::uint32_t param;
        float in;
        float stored;
    };
    const Case cases[] = {
        {STEPS, 2.5f, 3.0f},  {STEPS, -0.5f, 0.0f},  {STEPS, 4.6f, 5.0f}, {STEPS, 99.0f, 5.0f},
        {SWITCH, 0.5f, 1.0f}, {SWITCH, 0.49f, 0.0f}, {LEVEL, 1.5f, 1.0f}, {PAN, -3.0f, -1.0f},
    };
    // A fresh model per case keeps one result from becoming the next starting value. Comparing
    // bits also rejects a negative zero where STEPS set to -0.5 must store plain 0.
    for (const Case& c : cases) {
        Model model(table());
        model.edit(EditOrigin::Editor).set(c.param, c.in);
        EXPECT_EQ(bits(model.value(c.param)), bits(c.stored)) << "param " << c.param << " set to " << c.in;
    }
}

TEST(Model, OnlyAChangedBitPatternIsLogged) {
    Model model(table());
    Edit edit = model.edit(EditOrigin::Host);
    edit.set(PAN, 0.0f);  // already stored
    EXPECT_TRUE(model.log().empty());
    edit.set(PAN, -0.0f);  // equal as a number, different bits
    ASSERT_EQ(model.log().size(), 1u);
    // A plain float comparison would accept 0.0 here, since the two zeros compare equal; only the
    // bits show that the new sign was stored.
    EXPECT_EQ(bits(model.value(PAN)), bits(-0.0f));
    edit.set(STEPS, 5.2f);  // rounds to the stored 5
    edit.set(LEVEL, 0.25f);
    EXPECT_EQ(all_entries(model), (std::vector<ModelEvent>{set_ev(EditOrigin::Host, PAN, -0.0f),
                                                           set_ev(EditOrigin::Host, LEVEL, 0.25f)}));
}

TEST(Model, NonFiniteValuesAndTravelAreRefused) {
    for (float bad : {NaN, INF, -INF}) {
        Model model(table());
        Edit edit = model.edit(EditOrigin::Editor);
        edit.set(LEVEL, bad);
        edit.set_normalized(PAN, bad);
        // Refusing a value does not cancel the gesture around it. Begin and End are still logged
        // with no Set between them, and since the stored bits are unchanged no undo step is made.
        edit.begin(WIDE);
        edit.set(WIDE, bad);
        edit.end(WIDE);
        EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);
        EXPECT_EQ(bits(model.value(PAN)), bits(0.0f));
        EXPECT_FLOAT_EQ(model.value(WIDE), 2.4f);
        EXPECT_EQ(all_entries(model), (std::vector<ModelEvent>{begin_ev(EditOrigin::Editor, WIDE),
                                                               end_ev(EditOrigin::Editor, WIDE)}))
            << bad;
        EXPECT_EQ(model.undo_stack().undo_size(), 0u);
    }
}

TEST(Model, SetNormalizedGoesThroughTheCurve) {
    Model model(table());
    Edit edit = model.edit(EditOrigin::Editor);
    // Three quarters of the travel from -1 to 1 gives -1 + 0.75 * 2 = 0.5.
    edit.set_normalized(PAN, 0.75f);
    EXPECT_FLOAT_EQ(model.value(PAN), 0.5f);
    edit.set_normalized(STEPS, 0.5f);  // 2.5 rounds away from zero
    EXPECT_EQ(model.value(STEPS), 3.0f);
    edit.set_normalized(WIDE, 2.0f);  // travel limited to 0..1
    EXPECT_EQ(model.value(WIDE), 100.0f);
}

TEST(Model, GesturesDoNotNestAndEndOnlyClosesAnOpenOne) {
    Model model(table());
    Edit edit = model.edit(EditOrigin::Editor);
    // Five calls give only two entries: an end while idle and a second begin are dropped silently.
    // There is no nesting count, so the first end closes the gesture however many begins came
    // before it.
    edit.end(LEVEL);  // idle: nothing
    edit.begin(LEVEL);
    edit.begin(LEVEL);
    EXPECT_FALSE(model.gesture(LEVEL).idle());
    edit.end(LEVEL);
    EXPECT_TRUE(model.gesture(LEVEL).idle());
    edit.end(LEVEL);
    EXPECT_EQ(all_entries(model), (std::vector<ModelEvent>{begin_ev(EditOrigin::Editor, LEVEL),
                                                           end_ev(EditOrigin::Editor, LEVEL)}));
}

TEST(Model, TheFirstOpenerKeepsTheSlot) {
    Model model(table());
    // The Edit is a temporary that is gone after this statement, yet the gesture stays open,
    // because the slot belongs to the model and not to the handle.
    model.edit(EditOrigin::Host).begin(LEVEL);
    Edit editor = model.edit(EditOrigin::Editor);
    editor.begin(LEVEL);  // refused: the host holds the slot
    editor.set(LEVEL, 0.9f);
    editor.end(LEVEL);
    // The End carries the ending edit's origin, but a host-opened gesture leaves no history.
    EXPECT_EQ(all_entries(model).back(), end_ev(EditOrigin::Editor, LEVEL));
    EXPECT_EQ(model.undo_stack().undo_size(), 0u);
}

TEST(Model, EditorGestureBecomesUndoHistoryOnlyWhenItsBitsChanged) {
    Model model(table());
    Edit edit = model.edit(EditOrigin::Editor);
    edit.begin(LEVEL);  // drag out and back
    edit.set(LEVEL, 0.8f);
    // Returning to 0.5 restores the starting bits. The log keeps all four entries of the drag, but
    // history compares only the start and the end, so nothing is there to undo.
    edit.set(LEVEL, 0.5f);
    edit.end(LEVEL);
    EXPECT_EQ(all_entries(model), (std::vector<ModelEvent>{begin_ev(EditOrigin::Editor, LEVEL),
                                                           set_ev(EditOrigin::Editor, LEVEL, 0.8f),
                                                           set_ev(EditOrigin::Editor, LEVEL, 0.5f),
                                                           end_ev(EditOrigin::Editor, LEVEL)}));
    EXPECT_EQ(model.undo_stack().undo_size(), 0u);

    gesture(model, LEVEL, 0.7f);
    ASSERT_EQ(model.undo_stack().undo_size(), 1u);
    EXPECT_EQ(model.undo_stack().undo_steps().back(), (UndoStep{{LEVEL, 0.5f, 0.7f}}));

    // Outside a gesture a change is not undoable by itself.
    edit.set(WIDE, 50.0f);
    EXPECT_EQ(model.undo_stack().undo_size(), 1u);
}

TEST(Model, ResetIsOneGestureToTheDefault) {
    Model model(table());
    Edit edit = model.edit(EditOrigin::Editor);
    // A reset is logged as a gesture even when the value is already the default; just the Set is
    // left out.
    edit.reset(LEVEL);  // already at the default
    EXPECT_EQ(all_entries(model), (std::vector<ModelEvent>{begin_ev(EditOrigin::Editor, LEVEL),
                                                           end_ev(EditOrigin::Editor, LEVEL)}));
    EXPECT_EQ(model.undo_stack().undo_size(), 0u);

    // A reset inside an open editor gesture ends it: one record from the gesture's start.
    edit.set(LEVEL, 0.1f);
    edit.begin(LEVEL);
    edit.set(LEVEL, 0.9f);
    edit.reset(LEVEL);
    EXPECT_TRUE(model.gesture(LEVEL).idle());
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);
    EXPECT_EQ(model.undo_stack().undo_steps().back(), (UndoStep{{LEVEL, 0.1f, 0.5f}}));
}

TEST(Model, RequestsKeepTheirOrderAndAreTakenWhole) {
    Model model(table());
    Edit edit = model.edit(EditOrigin::Editor);
    edit.request(Request::show_tab(4));
    edit.request(Request::step_preset(true));
    edit.request(Request::plain(RequestTag::SavePreset));
    // Taking the requests empties the queue in the same call, so each one is handed out once.
    const std::vector<Request> taken = model.take_requests();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0], Request::show_tab(4));
    EXPECT_EQ(taken[1].tag, RequestTag::StepPreset);
    EXPECT_EQ(taken[1].next, 1);
    EXPECT_EQ(taken[2].tag, RequestTag::SavePreset);
    EXPECT_TRUE(model.requests().empty());
    EXPECT_TRUE(model.log().empty());  // requests are not logged
}

TEST(ModelDeathTest, AnIndexOutOfRangeStops) {
    Model model(table());
    // PARAM_COUNT is the first index past the table. The statement runs in a child process, and
    // the text must match what that process prints as it dies.
    EXPECT_DEATH(model.edit(EditOrigin::Editor).set(PARAM_COUNT, 0.0f), "out of range");
}

}  // namespace
