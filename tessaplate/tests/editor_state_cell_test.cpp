/*
 * Checks the borrowing rule of the editor cell: one exclusive borrow, or several shared ones, at a
 * time. A borrow lasts as long as its handle, and a refused one comes back at once as a handle
 * that tests false.
 */
#include <gtest/gtest.h>

#include "editor_state_fixture.hpp"
#include "tessaplate/editor_state_cell.hpp"

using namespace editor_fixture;

namespace {

// The engine end is a local that dies on return, so these tests look at the editor's model alone.
SharedEditor make_cell() {
    auto [ui, end] = tessaplate_bridge::bridge_with_frame(defaults(), PARAM_COUNT, 1024, 0, defaults());
    return std::make_shared<EditorCell>(std::make_unique<EditorState>(
        layout(), specs(), bindings(), std::make_unique<tessaplate_bridge::UiLink>(std::move(ui))));
}

TEST(EditorStateCell, AChangeInProgressMakesEveryOtherCallBusy) {
    const SharedEditor cell = make_cell();
    {
        EditorCell::Exclusive changing = cell->try_borrow_mut();
        ASSERT_TRUE(changing);
        changing->edit([](Edit& e) { e.set(LEVEL, 0.75f); });
        EXPECT_TRUE(cell->changing());
        EXPECT_FALSE(cell->try_borrow_mut());
        EXPECT_FALSE(cell->try_borrow());
    }
    EXPECT_FALSE(cell->in_use());
    const EditorCell::Shared reading = cell->try_borrow();
    ASSERT_TRUE(reading);
    EXPECT_FLOAT_EQ(reading->model().value(LEVEL), 0.75f);
}

TEST(EditorStateCell, ReadersShareButKeepChangesOut) {
    const SharedEditor cell = make_cell();
    EditorCell::Shared first = cell->try_borrow();
    EditorCell::Shared second = cell->try_borrow();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(cell->try_borrow_mut());
    EXPECT_FALSE(cell->changing());
    // Moving a handle passes its borrow on and leaves the source empty, so the cell stays in use
    // until `moved` is cleared too.
    EditorCell::Shared moved = std::move(first);
    EXPECT_FALSE(first);
    second = EditorCell::Shared{};
    EXPECT_FALSE(cell->try_borrow_mut());  // `moved` still reads
    moved = EditorCell::Shared{};
    EXPECT_TRUE(cell->try_borrow_mut());
}

}  // namespace
