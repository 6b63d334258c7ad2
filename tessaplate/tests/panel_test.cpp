/*
 * Checks the rules panels share, using a stub panel that does almost nothing. Replies from two
 * handlers are merged in order, a bare panel's defaults are read through an editor state, and a
 * panel in a shared cell is drawn through its overlay wrapper. The last test covers the borrowing
 * rule: a panel can't be drawn while someone holds it for changing.
 */
#include <gtest/gtest.h>

#include "editor_state_fixture.hpp"
#include "tessaplate/editor_widget.hpp"
#include "tessaplate/panel.hpp"

using namespace tessaplate;

namespace {

// A panel that keeps every default; `opaque_rect` stands for a panel that covers its area.
class Plain final : public Panel {
  public:
    explicit Plain(Rect r, std::optional<Rect> opaque_rect = std::nullopt) : rect_(r), opaque_(opaque_rect) {}
    Rect rect() const override { return rect_; }
    // Counts calls and touches neither argument, so a test can draw with an empty pixmap and still
    // see that the call arrived.
    void draw(const PixmapMut&, const Transform&) override { ++draws; }
    CursorKind cursor(float, float) const override { return CursorKind::Arrow; }
    Reply input(const RawEvent&, EditorState&) override { return Reply::ignored(); }
    std::optional<Rect> opaque() const override { return opaque_; }

    int draws = 0;

  private:
    Rect rect_;
    std::optional<Rect> opaque_;
};

using K = Reply::Kind;

// Only the Rects kind uses `rects`. Open and Replace carry panels with different rectangles, so a
// test can tell which one survived.
Reply make(K kind, std::vector<Rect> rects = {}) {
    switch (kind) {
    case K::Ignored:
        return Reply::ignored();
    case K::Redraw:
        return Reply::redraw();
    case K::Rects:
        return Reply::rects(std::move(rects));
    case K::Close:
        return Reply::close();
    case K::Open:
        return Reply::open(std::make_unique<Plain>(Rect{1, 1, 1, 1}));
    case K::Replace:
        return Reply::replace(std::make_unique<Plain>(Rect{2, 2, 2, 2}));
    }
    // Every kind listed above has already returned; this gives the function a result for any other
    // value.
    return Reply::ignored();
}

TEST(Reply, MergeKeepsTheFirstEndingReplyThenJoinsRepaints) {
    const Rect r1{0, 0, 10, 10}, r2{5, 5, 10, 10};
    struct Case {
        K a, b, want;
        std::vector<Rect> rects;  // Rects result
    };
    // Ignored gives way to the other reply. Two Rects replies join their lists in order without
    // uniting the overlapping areas, and a full Redraw swallows rectangles on either side. Open,
    // Close and Replace end the merge: the first of them wins, and rectangles collected before it
    // are dropped.
    const Case cases[] = {
        {K::Ignored, K::Rects, K::Rects, {r2}},   {K::Rects, K::Rects, K::Rects, {r1, r2}},
        {K::Redraw, K::Rects, K::Redraw, {}},     {K::Rects, K::Redraw, K::Redraw, {}},
        {K::Redraw, K::Redraw, K::Redraw, {}},    {K::Rects, K::Close, K::Close, {}},
        {K::Open, K::Close, K::Open, {}},         {K::Close, K::Open, K::Close, {}},
        {K::Ignored, K::Replace, K::Replace, {}}, {K::Rects, K::Ignored, K::Rects, {r1}},
        {K::Ignored, K::Ignored, K::Ignored, {}}, {K::Redraw, K::Ignored, K::Redraw, {}},
    };
    for (const Case& c : cases) {
        Reply merged = make(c.a, {r1}).and_(make(c.b, {r2}));
        EXPECT_EQ(merged.kind(), c.want) << int(c.a) << " and " << int(c.b);
        EXPECT_EQ(merged.rect_list(), c.rects) << int(c.a) << " and " << int(c.b);
    }
    // The panel that survives is the first reply's.
    Reply open = Reply::open(std::make_unique<Plain>(Rect{7, 7, 7, 7}));
    Reply kept = std::move(open).and_(make(K::Replace));
    // Stops before the dereference below if the merge lost the panel.
    ASSERT_NE(kept.panel(), nullptr);
    EXPECT_EQ(kept.panel()->rect(), (Rect{7, 7, 7, 7}));
}

TEST(Panel, DefaultsNeverTakeTextPollIntoActionOrRepaint) {
    Plain p({0, 0, 10, 10});
    EXPECT_FALSE(p.takes_text());
    editor_fixture::Rig rig;
    EXPECT_EQ(p.poll(rig.state).kind(), K::Ignored);
    EXPECT_EQ(p.update(rig.state).kind(), Repaint::Kind::None);
}

TEST(PanelOverlay, OpacityPassesOnlyUnderAnOpaqueTheme) {
    // Smaller than the panel's rectangle, so returning the whole rectangle by mistake would fail.
    const Rect cover{3, 3, 4, 4};
    auto cell = std::make_shared<PanelCell>(std::make_unique<Plain>(Rect{0, 0, 10, 10}, cover));
    EXPECT_EQ(panel::Drawn(cell, true).opaque(), cover);
    // The panel still claims its cover, but the flag overrides it, since a see-through theme lets
    // the background show.
    EXPECT_EQ(panel::Drawn(cell, false).opaque(), std::nullopt);
    panel::Drawn drawn(cell, false);
    EXPECT_EQ(drawn.rect(), (Rect{0, 0, 10, 10}));
    drawn.draw({}, Transform{});
    // The cell is known to hold a Plain, so the cast is valid and gives access to its counter.
    EXPECT_EQ(static_cast<const Plain&>(*cell->borrow()).draws, 1);
}

TEST(PanelOverlayDeathTest, DrawingAPanelThatIsBeingChangedStops) {
    auto cell = std::make_shared<PanelCell>(std::make_unique<Plain>(Rect{0, 0, 10, 10}));
    panel::Drawn drawn(cell, true);
    EXPECT_DEATH(
        {
            auto changing = cell->borrow_mut();
            drawn.draw({}, Transform{});
        },
        "being changed|while it is borrowed");
}

}  // namespace
