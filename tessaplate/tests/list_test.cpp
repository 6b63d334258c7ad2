#include <gtest/gtest.h>

#include "panels_fixture.hpp"
#include "tessaplate/list.hpp"
#include "tessaplate/theme.hpp"

using namespace panels_fixture;

namespace {

std::vector<std::string> items(std::size_t n) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back("Item " + std::to_string(i));
    return v;
}

// A list at (10, 20) that records its picks.
struct Picks {
    std::vector<std::size_t> picked;
    List make(std::size_t n, float h = 96.0f, float w = 120.0f) {
        return List(Rect{10, 20, w, h}, items(n), [this](std::size_t i, EditorState&) {
            picked.push_back(i);
            return Reply::close();
        });
    }
};

TEST(List, GeometryWithAndWithoutTheScrollBar) {
    Picks p;
    // Five rows fill the 90-pixel inner height exactly: no bar, rows pick up to x + w - 1.
    List five = p.make(5);
    EXPECT_EQ(five.visible_height(), 90.0f);
    EXPECT_EQ(five.overflow(), 0.0f);
    EXPECT_FALSE(five.bar_shown());
    EXPECT_EQ(five.row_box(0), (Rect{11, 23, 118, 18}));
    EXPECT_EQ(five.row_box(4), (Rect{11, 95, 118, 18}));
    EXPECT_EQ(five.row_at(128.5f, 24), std::optional<std::size_t>(0));
    EXPECT_EQ(five.row_at(129, 24), std::nullopt);  // x + w - 1 is outside
    EXPECT_EQ(five.row_at(20, 112.9f), std::optional<std::size_t>(4));
    EXPECT_EQ(five.row_at(20, 113), std::nullopt);  // y + h - 3 is outside

    // Six rows overflow by one row: the bar column takes the right 9 pixels from the rows.
    List six = p.make(6);
    EXPECT_EQ(six.overflow(), 18.0f);
    EXPECT_TRUE(six.bar_shown());
    EXPECT_EQ(six.track(), (Rect{122, 25, 5, 86}));
    const float th = 90.0f * 86.0f / (18.0f * 6.0f);
    EXPECT_FLOAT_EQ(six.thumb().h, std::round(25.0f + th) - 25.0f);
    EXPECT_EQ(six.thumb().y, 25.0f);
    EXPECT_EQ(six.row_at(120.9f, 24), std::optional<std::size_t>(0));
    EXPECT_EQ(six.row_at(121, 24), std::nullopt);  // x + w - 9
    six.scroll = 18;
    EXPECT_EQ(six.thumb().y + six.thumb().h, std::round(25.0f + 86.0f));  // at the bottom of the track

    // The thumb never shrinks below 16 pixels nor outgrows the track.
    EXPECT_EQ(p.make(1000).thumb().h, 16.0f);
    EXPECT_EQ(p.make(1000, 20.0f).thumb().h, 10.0f);
}

TEST(List, BarColumnPagesInsteadOfPicking) {
    Rig rig;
    Picks p;
    List six = p.make(6);
    // Below the thumb, a press at x + w - 9 pages down by v - 18 = 72, stopping at the overflow.
    const float below = six.thumb().y + six.thumb().h + 1;
    EXPECT_EQ(kind(six.input(down(10 + 120 - 9, below), rig.state)), "Redraw");
    EXPECT_EQ(six.scroll, 18.0f);
    EXPECT_EQ(kind(six.input(up(10 + 120 - 9, below), rig.state)), "Ignored");
    EXPECT_TRUE(p.picked.empty());
    // Above the thumb it pages back up.
    EXPECT_EQ(kind(six.input(down(125, 26), rig.state)), "Redraw");
    EXPECT_EQ(six.scroll, 0.0f);
}

TEST(List, ThumbDragScrollsInProportion) {
    Rig rig;
    Picks p;
    List list = p.make(20);  // o = 360 - 90 = 270
    const Rect th = list.thumb();
    EXPECT_EQ(kind(list.input(down(124, th.y + 2), rig.state)), "Redraw");
    EXPECT_TRUE(list.dragging());
    const float travel = 86.0f - th.h;
    EXPECT_EQ(kind(list.input(move(124, th.y + 2 + travel / 2), rig.state)), "Redraw");
    EXPECT_NEAR(list.scroll, 135.0f, 0.01f);
    list.input(move(124, th.y + 500), rig.state);
    EXPECT_EQ(list.scroll, 270.0f);
    list.input(move(124, -500), rig.state);
    EXPECT_EQ(list.scroll, 0.0f);
    EXPECT_EQ(kind(list.input(up(124, 0), rig.state)), "Redraw");
    EXPECT_FALSE(list.dragging());
    EXPECT_TRUE(p.picked.empty());
}

TEST(List, PressAndReleaseOnOneRowPicks) {
    Rig rig;
    Picks p;
    List list = p.make(5);
    const float row2 = 23 + 2 * 18 + 5, row3 = row2 + 18;
    // Released on another row: nothing picked, but the pressed row stays selected.
    EXPECT_EQ(kind(list.input(down(40, row2), rig.state)), "Redraw");
    EXPECT_EQ(kind(list.input(up(40, row3), rig.state)), "Ignored");
    EXPECT_TRUE(p.picked.empty());
    EXPECT_EQ(list.selected, std::optional<std::size_t>(2));
    // A release with no press before it picks nothing either.
    EXPECT_EQ(kind(list.input(up(40, row3), rig.state)), "Ignored");
    // Pressed and released on row 3: the pick action's reply is the list's answer.
    list.input(down(40, row3), rig.state);
    EXPECT_EQ(kind(list.input(up(40, row3), rig.state)), "Close");
    EXPECT_EQ(p.picked, (std::vector<std::size_t>{3}));
    // A press below the last row, or outside, clears the press.
    Picks q;
    List short_list = q.make(2);
    EXPECT_EQ(kind(short_list.input(down(40, 23 + 18 * 3), rig.state)), "Ignored");
    EXPECT_EQ(kind(short_list.input(up(40, 24), rig.state)), "Ignored");
}

TEST(List, KeysMoveTheSelectionAndScrollItIntoView) {
    Rig rig;
    Picks p;
    List list = p.make(20);  // five rows visible, page = 5, overflow 270
    struct Step {
        std::uint32_t key;
        std::optional<std::size_t> selected;
        float scroll;
        const char* reply;
    };
    const Step steps[] = {
        {Key::ENTER, std::nullopt, 0, "Ignored"},  // nothing selected: nothing to pick
        {Key::ARROW_UP, 0, 0, "Redraw"},           // from nothing: row 0
        {Key::ARROW_UP, 0, 0, "Redraw"},           // not below 0
        {Key::ARROW_DOWN, 1, 0, "Redraw"},
        {Key::PAGE_DOWN, 6, 36, "Redraw"},  // 6 x 18 + 18 - 90
        {Key::END, 19, 270, "Redraw"},
        {Key::ARROW_DOWN, 19, 270, "Redraw"},  // not past the end
        {Key::PAGE_UP, 14, 252, "Redraw"},     // row 14 top 252 < scroll 270
        {Key::HOME, 0, 0, "Redraw"},
        {Key::TAB, 0, 0, "Ignored"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_EQ(kind(list.input(key(s.key), rig.state)), s.reply);
        EXPECT_EQ(list.selected, s.selected);
        EXPECT_EQ(list.scroll, s.scroll);
    }
    EXPECT_EQ(kind(list.input(release(Key::ARROW_DOWN), rig.state)), "Ignored");
    EXPECT_EQ(kind(list.input(key(Key::ENTER), rig.state)), "Close");
    EXPECT_EQ(p.picked, (std::vector<std::size_t>{0}));

    // A list lower than one row still pages by one row; an empty list ignores keys.
    Picks q;
    List tiny = q.make(4, 16.0f);
    tiny.input(key(Key::ARROW_DOWN), rig.state);
    tiny.input(key(Key::PAGE_DOWN), rig.state);
    EXPECT_EQ(tiny.selected, std::optional<std::size_t>(1));
    List none = q.make(0);
    EXPECT_EQ(kind(none.input(key(Key::ARROW_DOWN), rig.state)), "Ignored");
    EXPECT_EQ(none.selected, std::nullopt);
}

TEST(List, WheelScrollsWithinRange) {
    Rig rig;
    Picks p;
    List list = p.make(20);
    EXPECT_EQ(kind(list.input(wheel(40, 40, 1), rig.state)), "Ignored");  // already at the first row
    EXPECT_EQ(kind(list.input(wheel(40, 40, -2), rig.state)), "Redraw");
    EXPECT_EQ(list.scroll, 36.0f);
    list.input(wheel(40, 40, -100), rig.state);
    EXPECT_EQ(list.scroll, 270.0f);
    EXPECT_EQ(kind(list.input(wheel(40, 40, -1), rig.state)), "Ignored");
}

TEST(List, HoverRepaintsOnlyTheTwoRows) {
    Rig rig;
    Picks p;
    List list = p.make(5);
    const Reply first = list.input(move(40, 25), rig.state);
    ASSERT_EQ(kind(first), "Rects");
    EXPECT_EQ(first.rect_list(), (std::vector<Rect>{list.row_box(0)}));
    EXPECT_EQ(kind(list.input(move(50, 30), rig.state)), "Ignored");
    const Reply second = list.input(move(40, 45), rig.state);
    EXPECT_EQ(second.rect_list(), (std::vector<Rect>{list.row_box(0), list.row_box(1)}));
    const Reply out = list.input(move(400, 45), rig.state);
    EXPECT_EQ(out.rect_list(), (std::vector<Rect>{list.row_box(1)}));
    EXPECT_EQ(list.hover(), std::nullopt);
    EXPECT_EQ(list.cursor(40, 45), CursorKind::PointingHand);
    EXPECT_EQ(list.cursor(400, 45), CursorKind::Arrow);
}

TEST(List, DrawsRowsInTheirColoursAtEveryZoom) {
    const Theme theme;
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Picks p;
        List list = p.make(5);
        list.selected = 1;
        list.dim = {0, 0, 1};
        std::vector<Rgba> icon_colours;
        list.icon =
            std::make_shared<const GlyphPainter>([&](const PixmapMut&, const Rect&, std::size_t, Rgba c,
                                                     const Transform&) { icon_colours.push_back(c); });
        Pixmap pm = backdrop(140, 130, zoom);
        list.draw(pm.view(), Transform::scale_translate(zoom, 0, 0));
        // The selected row is the accent over the background; the gap left of the text is plain.
        const auto at = [&](float x, float y) {
            return pm.pixel(static_cast<std::uint32_t>(x * zoom), static_cast<std::uint32_t>(y * zoom));
        };
        const tessaplate_core::Pixel background = at(14, 25);
        EXPECT_EQ(background.r, 24);
        EXPECT_EQ(background.a, 255);
        const tessaplate_core::Pixel selected = at(14, 23 + 18 + 9);
        EXPECT_GT(selected.r, 100);
        EXPECT_LT(selected.g, 60);
        // The icon of the dim row is painted in the dim text colour.
        ASSERT_EQ(icon_colours.size(), 5u);
        EXPECT_EQ(icon_colours[2], theme.colours[3]);
        EXPECT_EQ(icon_colours[0], theme.colours[2]);
        keep_png(pm, "list-" + std::to_string(static_cast<int>(zoom)) + "x");
    }
}

}  // namespace
