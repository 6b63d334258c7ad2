#include <gtest/gtest.h>

#include "panels_fixture.hpp"
#include "tessaplate/table.hpp"

using namespace panels_fixture;
using tessaplate_bridge::EventTag;

namespace {

constexpr Rect TABLE{100, 50, 400, 150};  // body 128 high: six rows and a part

// Columns: name 100, bar 150, choice 100, check 48 (left edges 101, 201, 351, 451).
std::vector<Column> columns() {
    return {Column("Name", 100), Column("Value", 150), Column("Mode", 100), Column("On", 48)};
}

std::vector<Row> rows(std::size_t n, int* actions = nullptr) {
    std::vector<Row> out;
    for (std::size_t i = 0; i < n; ++i) {
        Row row;
        row.cells.push_back(cell::Caption{"Row " + std::to_string(i)});
        row.cells.push_back(cell::Bar{i % 2 == 0 ? LEVEL : PAN});
        if (i == 1) {
            row.cells.push_back(cell::Action{"Run", [actions](EditorState&) {
                                                 if (actions)
                                                     ++*actions;
                                             }});
        } else {
            row.cells.push_back(cell::Choice{i == 2 ? WAVE : MODE});
        }
        row.cells.push_back(i == 3 ? Cell{cell::Empty{}} : Cell{cell::Check{SYNC}});
        out.push_back(std::move(row));
    }
    return out;
}

// The middle of cell (row, column) while the table is not scrolled.
std::pair<float, float> at(std::size_t row, std::size_t column) {
    const float lefts[] = {101, 201, 351, 451}, widths[] = {100, 150, 100, 48};
    return {lefts[column] + widths[column] / 2, 50 + 21 + 20 * static_cast<float>(row) + 10};
}

TEST(Table, GeometryAtZoomOneAndTwo) {
    Rig rig;
    Table table(TABLE, columns(), rows(8), rig.state);
    table.close_box = true;
    EXPECT_EQ(table.column_x(0), 101.0f);
    EXPECT_EQ(table.column_x(3), 451.0f);
    EXPECT_EQ(table.cell_box(2, 1), (Rect{201, 111, 150, 20}));
    EXPECT_EQ(table.close_zone(), (Rect{479, 51, 20, 20}));
    EXPECT_EQ(table.body_height(), 128.0f);
    EXPECT_EQ(table.overflow(), 160.0f - 128.0f);
    EXPECT_EQ(table.track(), (Rect{492, 73, 5, 124}));
    EXPECT_EQ(table.opaque(), (std::optional<Rect>{Rect{103, 53, 394, 144}}));
    // Hit testing: the header, the last body pixel row and past the last column hit nothing.
    EXPECT_EQ(table.cell_at(150, 70.9f), std::nullopt);
    EXPECT_EQ(table.cell_at(150, 71), (std::optional<std::pair<std::size_t, std::size_t>>{{0, 0}}));
    EXPECT_EQ(table.cell_at(498.9f, 80), (std::optional<std::pair<std::size_t, std::size_t>>{{0, 3}}));
    EXPECT_EQ(table.cell_at(499, 80), std::nullopt);   // x + w - 1
    EXPECT_EQ(table.cell_at(150, 199), std::nullopt);  // y + h - 1
    // Cursors by cell kind.
    EXPECT_EQ(table.cursor(480, 55), CursorKind::PointingHand);
    EXPECT_EQ(table.cursor(at(0, 0).first, at(0, 0).second), CursorKind::Arrow);
    EXPECT_EQ(table.cursor(at(0, 1).first, at(0, 1).second), CursorKind::ResizeLeftRight);
    EXPECT_EQ(table.cursor(at(0, 2).first, at(0, 2).second), CursorKind::PointingHand);
    EXPECT_EQ(table.cursor(at(3, 3).first, at(3, 3).second), CursorKind::Arrow);

    // The header rule is one device pixel at the bottom of the header at either zoom.
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Pixmap pm = backdrop(520, 220, zoom);
        table.draw(pm.view(), Transform::scale_translate(zoom, 0, 0));
        const auto px = [&](float x, float y) {
            return pm.pixel(static_cast<std::uint32_t>(x * zoom), static_cast<std::uint32_t>(y * zoom));
        };
        const std::uint32_t rule_y = static_cast<std::uint32_t>(71 * zoom) - 1;
        const auto rule = pm.pixel(static_cast<std::uint32_t>(190 * zoom), rule_y);
        const auto above = pm.pixel(static_cast<std::uint32_t>(190 * zoom), rule_y - 1);
        EXPECT_GT(rule.r, above.r + 40);
        // A bar of a linear parameter at 0.5 fills the first half of its band with the accent.
        const auto filled = px(201 + 6 + 10, 50 + 21 + 14.5f);
        const auto empty = px(201 + 6 + 130, 50 + 21 + 14.5f);
        EXPECT_GT(filled.r, empty.r + 60);
    }
}

// The scroll thumb starts and ends on whole device pixels, so its ends are as solid as its middle.
TEST(Table, ScrollThumbSitsOnWholeDevicePixels) {
    Rig rig;
    Table table(TABLE, columns(), rows(8), rig.state);
    table.input(wheel(150, 100, -1), rig.state);  // thumb top 88.5 logical
    for (const float zoom : {1.5f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Pixmap pm = backdrop(520, 220, zoom);
        table.draw(pm.view(), Transform::scale_translate(zoom, 0, 0));
        const auto x = static_cast<std::uint32_t>(494 * zoom);
        const auto top = static_cast<std::uint32_t>(std::round(88.5f * zoom));
        const auto bottom = static_cast<std::uint32_t>(std::round((top / zoom + 99.2f) * zoom));
        const auto middle = pm.pixel(x, (top + bottom) / 2);
        EXPECT_EQ(pm.pixel(x, top), middle);
        EXPECT_EQ(pm.pixel(x, bottom - 1), middle);
        EXPECT_NE(pm.pixel(x, top - 1), middle);
        EXPECT_NE(pm.pixel(x, bottom), middle);
    }
}

TEST(Table, DragOf300PixelsMovesTheWholeTravel) {
    struct Case {
        Modifiers mods;
        float start, dx, expected;
    };
    const Case cases[] = {
        {{}, 0.0f, 300.0f, 1.0f},                                  // the whole travel
        {shift(), 0.0f, 300.0f, 0.1f},                             // a tenth with shift
        {{}, 0.5f, 75.0f, 0.75f},      {{}, 0.5f, 1000.0f, 1.0f},  // stops at the ends
        {{}, 0.5f, -1000.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        Rig rig;
        rig.set(LEVEL, c.start);
        rig.state.model().undo_stack();
        Table table(TABLE, columns(), rows(2), rig.state);
        const auto [x, y] = at(0, 1);
        EXPECT_EQ(kind(table.input(down(x, y), rig.state)), "Redraw");
        EXPECT_TRUE(table.dragging());
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(kind(table.input(move(x + c.dx * static_cast<float>(i) / 4, y, c.mods), rig.state)),
                      "Ignored");
        EXPECT_NEAR(rig.value(LEVEL), c.expected, 1e-6);
        EXPECT_EQ(kind(table.input(up(x + c.dx, y), rig.state)), "Redraw");
        EXPECT_FALSE(rig.state.model().any_gesture_open());
        const auto events = rig.sent();
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.front(), EngineEvent::gesture_begin(LEVEL));
        EXPECT_EQ(events.back(), EngineEvent::gesture_end(LEVEL));
        // The whole drag is one undo step (the fixture's own set was another).
        EXPECT_TRUE(rig.state.undo());
        EXPECT_EQ(rig.value(LEVEL), c.start);
    }
}

// A drag must never leave its gesture open, however the table's part in it ends.
TEST(Table, EveryWayOutOfADragEndsItsGesture) {
    struct Case {
        const char* how;
        std::function<void(std::unique_ptr<Table>&, EditorState&)> act;
    };
    const auto [bx, by] = at(0, 1);
    const auto [ox, oy] = at(1, 1);
    const Case cases[] = {
        {"the view closes it (escape, press outside)",
         [](std::unique_ptr<Table>& t, EditorState& s) {
             t->end_gestures(s);
             t.reset();
         }},
        {"it is dropped with the window", [](std::unique_ptr<Table>& t, EditorState&) { t.reset(); }},
        {"focus is lost",
         [](std::unique_ptr<Table>& t, EditorState& s) { t->input(RawEvent::focus_lost(), s); }},
        {"another bar is pressed",
         [ox = ox, oy = oy](std::unique_ptr<Table>& t, EditorState& s) {
             t->input(down(ox, oy), s);  // starts a drag of its own on PAN
             t->input(up(ox, oy), s);
         }},
        {"the close box is pressed",
         [](std::unique_ptr<Table>& t, EditorState& s) {
             EXPECT_EQ(kind(t->input(down(480, 55), s)), "Close");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Rig rig;
        auto table = std::make_unique<Table>(TABLE, columns(), rows(2), rig.state);
        table->close_box = true;
        table->input(down(bx, by), rig.state);
        table->input(move(bx + 60, by), rig.state);
        ASSERT_TRUE(rig.state.model().any_gesture_open());
        c.act(table, rig.state);
        EXPECT_FALSE(rig.state.model().any_gesture_open());
        const auto events = rig.sent();
        EXPECT_EQ(std::count(events.begin(), events.end(), EngineEvent::gesture_end(LEVEL)), 1);
        EXPECT_TRUE(rig.state.undo());  // undo is not blocked
        EXPECT_EQ(rig.value(LEVEL), 0.5f);
        rig.sent();
        // Nothing further is ended when the table goes afterwards.
        if (table) {
            table->end_gestures(rig.state);
            table.reset();
        }
        EXPECT_EQ(rig.sent(), std::vector<EngineEvent>{});
    }
}

TEST(Table, WheelStepsResetAndChecks) {
    Rig rig;
    int actions = 0;
    Table table(TABLE, columns(), rows(8, &actions), rig.state);
    const auto [bx, by] = at(0, 1);
    struct Step {
        RawEvent event;
        float level;
    };
    const Step steps[] = {
        {wheel(bx, by, 1), 0.51f},
        {wheel(bx, by, -1, shift()), 0.509f},
        {wheel(bx, by, 0), 0.509f},    // a purely horizontal scroll moves nothing
        {down(bx, by, meta()), 0.5f},  // a meta-press resets and starts no drag
    };
    for (const Step& s : steps) {
        table.input(s.event, rig.state);
        table.update(rig.state);  // as the view's sync after every event
        EXPECT_NEAR(rig.value(LEVEL), s.level, 1e-6);
        EXPECT_FALSE(table.dragging());
        EXPECT_FALSE(rig.state.model().any_gesture_open());
    }
    EXPECT_EQ(rig.undo_steps(), 3u);  // one per wheel event and the reset

    rig.set(LEVEL, 0.995f);
    table.update(rig.state);
    table.input(wheel(bx, by, 3), rig.state);
    EXPECT_EQ(rig.value(LEVEL), 1.0f);

    // A check flips in one gesture; an action cell runs its action.
    const auto [cx, cy] = at(0, 3);
    EXPECT_EQ(kind(table.input(down(cx, cy), rig.state)), "Redraw");
    EXPECT_EQ(rig.value(SYNC), 1.0f);
    table.update(rig.state);
    table.input(down(cx, cy), rig.state);
    EXPECT_EQ(rig.value(SYNC), 0.0f);
    const auto [ax, ay] = at(1, 2);
    EXPECT_EQ(kind(table.input(down(ax, ay), rig.state)), "Redraw");
    EXPECT_EQ(actions, 1);
    // Captions, empty cells and the header ignore presses.
    EXPECT_EQ(kind(table.input(down(at(0, 0).first, at(0, 0).second), rig.state)), "Ignored");
    EXPECT_EQ(kind(table.input(down(at(3, 3).first, at(3, 3).second), rig.state)), "Ignored");
    EXPECT_EQ(kind(table.input(down(150, 60), rig.state)), "Ignored");

    // Elsewhere the wheel scrolls the body, within its overflow of 32.
    EXPECT_EQ(kind(table.input(wheel(150, 100, 1), rig.state)), "Ignored");
    EXPECT_EQ(kind(table.input(wheel(150, 100, -5), rig.state)), "Redraw");
    EXPECT_EQ(table.scroll(), 32.0f);
}

TEST(Table, HalfHiddenCheckStillFlips) {
    Rig rig;
    Table table(TABLE, columns(), rows(8), rig.state);
    table.input(wheel(150, 100, -1), rig.state);  // scroll 20: row 0 is gone, row 6 is cut at 197 - 191 = 6
    ASSERT_EQ(table.scroll(), 20.0f);
    // Row 7's top is 71 + 140 - 20 = 191; the body ends at 199, so its box is not drawn but a press
    // in its visible part flips it.
    EXPECT_EQ(kind(table.input(down(475, 195), rig.state)), "Redraw");
    EXPECT_EQ(rig.value(SYNC), 1.0f);
}

TEST(Table, UpdateRepaintsExactlyTheRowsThatChanged) {
    Rig rig;
    std::vector<Row> r = rows(4);
    int flag_calls = 0;
    std::string flag = "";
    r[3] = std::move(r[3]).flag_when([&](const tessaplate_model::Model&) -> std::optional<std::string> {
        ++flag_calls;
        if (flag.empty())
            return std::nullopt;
        return flag;
    });
    r[2] = std::move(r[2]).dim_when([](const tessaplate_model::Model& m) { return m.value(SYNC) >= 0.5f; });
    Table table(TABLE, columns(), std::move(r), rig.state);
    EXPECT_EQ(std::vector<std::uint32_t>(table.watched().begin(), table.watched().end()),
              (std::vector<std::uint32_t>{LEVEL, MODE, SYNC, PAN, WAVE}));
    EXPECT_EQ(table.update(rig.state).kind(), Repaint::Kind::None);  // new already took every value in

    const auto row_band = [](std::size_t row) {
        return Rect{101, 71 + 20 * static_cast<float>(row), 398, 20};
    };
    rig.set(PAN, 0.25f);  // rows 1 and 3 show PAN
    Repaint p = table.update(rig.state);
    ASSERT_EQ(p.kind(), Repaint::Kind::Rects);
    EXPECT_EQ(p.rect_list(), (std::vector<Rect>{row_band(1), row_band(3)}));
    rig.set(PAN, 0.25f);  // the same bits again
    EXPECT_EQ(table.update(rig.state).kind(), Repaint::Kind::None);
    // SYNC is in every row but row 3; row 2 also turns dim.
    rig.set(SYNC, 1.0f);
    EXPECT_EQ(table.update(rig.state).rect_list(),
              (std::vector<Rect>{row_band(0), row_band(1), row_band(2)}));
    // A flag text that changes repaints its row though none of its parameters moved.
    flag = "!";
    EXPECT_EQ(table.update(rig.state).rect_list(), (std::vector<Rect>{row_band(3)}));
    flag = "?";
    EXPECT_EQ(table.update(rig.state).rect_list(), (std::vector<Rect>{row_band(3)}));
    EXPECT_EQ(table.update(rig.state).kind(), Repaint::Kind::None);
}

TEST(Table, HoverAndCloseBoxRepaintTheirOwnBoxes) {
    Rig rig;
    Table table(TABLE, columns(), rows(4), rig.state);
    table.close_box = true;
    const auto [x, y] = at(0, 1);
    EXPECT_EQ(table.input(move(x, y), rig.state).rect_list(), (std::vector<Rect>{table.cell_box(0, 1)}));
    EXPECT_EQ(kind(table.input(move(x + 5, y), rig.state)), "Ignored");
    EXPECT_EQ(table.input(move(480, 55), rig.state).rect_list(),
              (std::vector<Rect>{table.cell_box(0, 1), table.close_zone()}));
    // The close zone is 20 x 20 although the box drawn is 16 x 16.
    EXPECT_EQ(kind(table.input(down(479, 51), rig.state)), "Close");
    EXPECT_EQ(kind(table.input(down(498.9f, 70.9f), rig.state)), "Close");
}

TEST(Table, ChoicePopupPlacement) {
    Rig rig;
    Table table(TABLE, columns(), rows(4), rig.state);
    struct Case {
        const char* what;
        std::uint32_t param;
        Rect cell;
        bool glyphs;
        Rect expected;
    };
    const Case cases[] = {
        // Three labels below a cell: 3 rows, at least 100 wide.
        {"below", MODE, {351, 71, 100, 20}, false, {351, 92, 100, 60}},
        // A glyph popup is at least 130 wide and kept 2 pixels inside the right edge.
        {"right edge", MODE, {1050, 71, 60, 20}, true, {1120 - 2 - 130, 92, 130, 60}},
        // Not all rows fit below and there is more room above: it ends 1 pixel above the cell.
        {"above", MODE, {351, 490, 100, 20}, false, {351, 490 - 1 - 60, 100, 60}},
        // Twenty labels show ten rows.
        {"ten rows", WAVE, {351, 71, 100, 20}, false, {351, 92, 100, 186}},
        // A continuous parameter gives one empty row.
        {"continuous", LEVEL, {351, 71, 100, 20}, false, {351, 92, 100, 24}},
    };
    const auto glyph = std::make_shared<const GlyphPainter>(
        [](const PixmapMut&, const Rect&, std::size_t, Rgba, const Transform&) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto list = table.menu(c.param, c.cell, AREA_W, AREA_H, nullptr, {}, c.glyphs ? glyph : nullptr);
        EXPECT_EQ(list->rect(), c.expected);
    }
    // With as much room below as above it opens below, however few rows fit.
    EXPECT_EQ(table.menu(WAVE, {351, 40, 100, 20}, AREA_W, 100, nullptr, {}, nullptr)->rect(),
              (Rect{351, 61, 100, 24}));
    // The current choice is selected and scrolled to the middle, or as far as the list goes.
    rig.set(WAVE, 8.0f);
    table.update(rig.state);
    auto list = table.menu(WAVE, {351, 71, 100, 20}, AREA_W, AREA_H, nullptr, {}, nullptr);
    EXPECT_EQ(list->selected, std::optional<std::size_t>(8));
    EXPECT_EQ(list->scroll, 18.0f * 8 - (180.0f - 18.0f) / 2);
    EXPECT_TRUE(list->bar_shown());
    rig.set(WAVE, 18.0f);
    table.update(rig.state);
    EXPECT_EQ(table.menu(WAVE, {351, 71, 100, 20}, AREA_W, AREA_H, nullptr, {}, nullptr)->scroll,
              360.0f - 180.0f);
}

TEST(Table, ChoiceCellOpensAPopupWhosePickIsOneUndoStep) {
    Rig rig;
    std::vector<Row> r = rows(3);
    r[0].dim_choice = [](const tessaplate_model::Model&, std::uint32_t, std::size_t i) { return i == 1; };
    auto applied = std::make_shared<std::vector<std::size_t>>();
    r[2].cells[2] = cell::ChoiceWith{
        std::make_shared<const std::function<void(Edit&, std::size_t)>>([applied](Edit& e, std::size_t i) {
            applied->push_back(i);
            e.begin(MODE);
            e.set(MODE, static_cast<float>(i));
            e.end(MODE);
            e.begin(LEVEL);
            e.set(LEVEL, 0.0f);
            e.end(LEVEL);
        }),
        MODE};
    Table table(TABLE, columns(), std::move(r), rig.state);

    const auto [x, y] = at(0, 2);
    Reply reply = table.input(down(x, y), rig.state);
    ASSERT_EQ(kind(reply), "Open");
    auto popup = reply.take_panel();
    auto* list = dynamic_cast<List*>(popup.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->items(), (std::vector<std::string>{"One", "Two", "Three"}));
    EXPECT_EQ(list->dim, (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(list->selected, std::optional<std::size_t>(0));
    EXPECT_EQ(kind(list->input(key(Key::ARROW_DOWN), rig.state)), "Redraw");
    EXPECT_EQ(kind(list->input(key(Key::ENTER), rig.state)), "Close");
    EXPECT_EQ(rig.value(MODE), 1.0f);

    // The cell's own function runs instead, and all it changes is one step.
    const auto [wx, wy] = at(2, 2);
    auto with = table.input(down(wx, wy), rig.state).take_panel();
    auto* with_list = dynamic_cast<List*>(with.get());
    with_list->input(key(Key::END), rig.state);
    with_list->input(key(Key::ENTER), rig.state);
    EXPECT_EQ(*applied, (std::vector<std::size_t>{2}));
    EXPECT_EQ(rig.value(MODE), 2.0f);
    EXPECT_EQ(rig.value(LEVEL), 0.0f);
    EXPECT_EQ(rig.undo_steps(), 2u);
    EXPECT_EQ(rig.value(MODE), 0.0f);
    EXPECT_EQ(rig.value(LEVEL), 0.5f);
}

}  // namespace
