/*
 * Checks how edits turn into undo steps and how steps are replayed. Most tests drive a Model: a
 * finished gesture, or a whole group of them, becomes one step; undo moves it to the redo side and
 * redo brings it back, both writing events to the model's log. The last two tests work on a bare
 * UndoStack to pin down its grouping and clearing.
 */
#include <gtest/gtest.h>

#include "model_fixture.hpp"

using namespace model_fixture;

namespace {

TEST(Undo, HistoryKeepsTheNewestHundredSteps) {
    Model model(table());
    // 101 different values from 0.5 to 50.5 make 101 steps, one more than the limit, so the oldest
    // is dropped and undoing everything ends at 0.5, not at the default.
    for (int k = 1; k <= 101; ++k)
        gesture(model, WIDE, 0.5f * static_cast<float>(k));
    EXPECT_EQ(model.undo_stack().undo_size(), UndoStack::LIMIT);
    int undone = 0;
    while (model.undo())
        ++undone;
    EXPECT_EQ(undone, 100);
    // The first gesture (default -> 0.5) can no longer be undone.
    EXPECT_EQ(model.value(WIDE), 0.5f);
    EXPECT_EQ(model.undo_stack().redo_size(), 100u);
    // The limit covers both sides together, as undoing only moves steps across.
    EXPECT_LE(model.undo_stack().undo_size() + model.undo_stack().redo_size(), UndoStack::LIMIT);
}

TEST(Undo, UndoAndRedoReplayWithTheReplayOriginAndAddNoSteps) {
    Model model(table());
    model.edit(EditOrigin::Editor).group([](Edit& e) {
        e.begin(LEVEL);
        e.set(LEVEL, 0.9f);
        e.end(LEVEL);
        e.begin(STEPS);
        e.set(STEPS, 2.0f);
        e.end(STEPS);
    });
    ASSERT_EQ(model.undo_stack().undo_size(), 1u);

    // Starting at the end of the log leaves out the events of the edit itself. The cursor moves on
    // with each read, so the second read sees the redo alone.
    std::uint64_t cursor = model.log().end();
    ASSERT_TRUE(model.undo());
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);
    EXPECT_EQ(model.value(STEPS), 5.0f);
    const EditOrigin R = EditOrigin::Replay;
    EXPECT_EQ(read_all(model, cursor),
              (std::vector<ModelEvent>{begin_ev(R, STEPS), set_ev(R, STEPS, 5.0f), end_ev(R, STEPS),
                                       begin_ev(R, LEVEL), set_ev(R, LEVEL, 0.5f), end_ev(R, LEVEL)}));
    EXPECT_EQ(model.undo_stack().undo_size(), 0u);
    EXPECT_EQ(model.undo_stack().redo_size(), 1u);

    ASSERT_TRUE(model.redo());
    EXPECT_EQ(read_all(model, cursor),
              (std::vector<ModelEvent>{begin_ev(R, LEVEL), set_ev(R, LEVEL, 0.9f), end_ev(R, LEVEL),
                                       begin_ev(R, STEPS), set_ev(R, STEPS, 2.0f), end_ev(R, STEPS)}));
    // Back to one step, not two: a replay moves the existing step and records nothing new.
    EXPECT_EQ(model.undo_stack().undo_size(), 1u);
    EXPECT_EQ(model.undo_stack().redo_size(), 0u);
    EXPECT_FALSE(model.redo());
}

// The step holds 0.5 to 0.6 and 0.6 to 0.7. Undoing these oldest first would end at 0.6.
TEST(Undo, AStepChangingOneParameterTwiceReplaysBoth) {
    Model model(table());
    model.edit(EditOrigin::Editor).group([](Edit& e) {
        e.begin(LEVEL);
        e.set(LEVEL, 0.6f);
        e.end(LEVEL);
        e.begin(LEVEL);
        e.set(LEVEL, 0.7f);
        e.end(LEVEL);
    });
    ASSERT_TRUE(model.undo());
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.5f);  // newest first: 0.6, then 0.5
    ASSERT_TRUE(model.redo());
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.7f);
}

TEST(Undo, ANewGestureClearsRedoButAnEmptyGroupDoesNot) {
    Model model(table());
    gesture(model, LEVEL, 0.1f);
    gesture(model, LEVEL, 0.2f);
    ASSERT_TRUE(model.undo());
    model.edit(EditOrigin::Editor).group([](Edit&) {});
    EXPECT_EQ(model.undo_stack().redo_size(), 1u);
    gesture(model, WIDE, 3.0f);
    EXPECT_EQ(model.undo_stack().redo_size(), 0u);
    EXPECT_FALSE(model.redo());
}

TEST(Undo, RefusedWhileAGestureIsOpen) {
    Model model(table());
    gesture(model, LEVEL, 0.1f);
    Edit edit = model.edit(EditOrigin::Editor);
    edit.begin(WIDE);  // a drag in progress
    edit.set(WIDE, 40.0f);
    const std::size_t logged = model.log().size();
    EXPECT_FALSE(model.undo());
    EXPECT_FALSE(model.redo());
    // A refusal must leave no event behind for readers of the log.
    EXPECT_EQ(model.log().size(), logged);
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.1f);
    edit.end(WIDE);
    ASSERT_TRUE(model.undo());  // the drag itself goes first
    EXPECT_FLOAT_EQ(model.value(WIDE), 2.4f);
    EXPECT_FLOAT_EQ(model.value(LEVEL), 0.1f);
    // A host gesture left open blocks undo as well.
    model.edit(EditOrigin::Host).begin(PAN);
    // The Edit that began this gesture was a temporary and is gone, so the model itself keeps the
    // gesture open. The LEVEL step is still there to undo, so the refusal isn't due to an empty
    // history.
    EXPECT_FALSE(model.undo());
}

TEST(Undo, GroupedPresetLoadIsOneStep) {
    Model model(table());
    const float preset[PARAM_COUNT] = {0.5f, 1.0f, 1.0f, -0.25f, 2.4f};
    model.edit(EditOrigin::Editor).group([&](Edit& e) {
        for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) {
            if (bits(preset[i]) == bits(e.model().value(i)))
                continue;
            e.begin(i);
            e.set(i, preset[i]);
            e.end(i);
        }
    });
    ASSERT_EQ(model.undo_stack().undo_size(), 1u);
    EXPECT_EQ(model.undo_stack().undo_steps().back().size(), 3u);  // untouched parameters are left out
    ASSERT_TRUE(model.undo());
    for (std::uint32_t i = 0; i < PARAM_COUNT; ++i) {
        EXPECT_EQ(bits(model.value(i)), bits(table()[i].clamp(table()[i].default_value))) << i;
    }
}

// A second begin_group doesn't need a second end_group: the first end closes the group as one
// step, and records 1 and 2 then become steps of their own, three in all.
TEST(Undo, GroupsDoNotNest) {
    UndoStack stack;
    stack.begin_group();
    stack.begin_group();
    stack.record({0, 0.0f, 1.0f});
    stack.end_group();
    EXPECT_FALSE(stack.group_open());
    stack.record({1, 0.0f, 1.0f});
    stack.record({2, 0.0f, 1.0f});
    EXPECT_EQ(stack.undo_size(), 3u);
    stack.end_group();  // nothing open: nothing happens
    EXPECT_EQ(stack.undo_size(), 3u);
}

TEST(Undo, ClearingHistoryKeepsAnOpenGroup) {
    UndoStack stack;
    stack.push({{0, 0.0f, 1.0f}});
    stack.push({{0, 1.0f, 2.0f}});
    // Undoing one of the two steps leaves one on each side, so the clear has something to remove
    // from both.
    ASSERT_TRUE(stack.take_undo());
    stack.begin_group();
    stack.record({1, 0.0f, 1.0f});
    stack.clear_history();
    EXPECT_EQ(stack.undo_size(), 0u);
    EXPECT_EQ(stack.redo_size(), 0u);
    ASSERT_TRUE(stack.group_open());
    stack.end_group();
    EXPECT_EQ(stack.undo_size(), 1u);
}

}  // namespace
