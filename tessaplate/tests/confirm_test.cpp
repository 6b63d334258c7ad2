/*
 * Feeds raw events to a confirmation dialog and checks its replies, its hover repaints and how
 * often its callback runs. Counted builds the dialogs and counts the runs, so a test can tell a
 * plain close from a confirmed one. The last two tests need no dialog: they call the placement and
 * outline helpers with plain rectangles and compare the result or the drawn pixels.
 */
#include <gtest/gtest.h>

#include "panels_fixture.hpp"
#include "tessaplate/confirm.hpp"
#include "tessaplate/theme.hpp"

using namespace panels_fixture;

namespace {

// The first case of CentredOverKeepsTwoPixelsInside gives this same box: 300 + 520/2 - 260/2 = 430
// and 113 + 320/2 - 74/2 = 236.
constexpr Rect BOX{430, 236, 260, 74};

// The callback captures `this`, so a Counted must outlive the dialog it made and must not move.
// The tests declare it before the dialog for that reason.
struct Counted {
    int runs = 0;
    Confirm make() {
        return Confirm(BOX, "Delete the preset “Warm Pad”?", "Delete", [this](EditorState&) {
            ++runs;
            return Reply::close();
        });
    }
};

TEST(Confirm, ButtonRowAndTheDefaultButton) {
    Rig rig;
    Counted c;
    Confirm dialog = c.make();
    EXPECT_EQ(dialog.button_rect(0), (Rect{430 + 100, 236 + 42, 72, 22}));
    EXPECT_EQ(dialog.button_rect(1), (Rect{430 + 178, 236 + 42, 72, 22}));
    // The opaque part is the box inset by 3 on each side: 430 + 3, 236 + 3, 260 - 6 and 74 - 6.
    EXPECT_EQ(dialog.opaque(), (std::optional<Rect>{Rect{433, 239, 254, 68}}));
    struct Step {
        RawEvent event;
        const char* reply;
        int runs;
    };
    // The steps share one dialog and `runs` is a running total, so their order matters. "Close" is
    // just a reply: the dialog itself goes on taking input after it. The confirming button ends at
    // 236 + 42 + 22 = 300, so 63.9 hits its last fraction of a pixel.
    const Step steps[] = {
        {down(430 + 100 + 5, 236 + 50), "Close", 0},  // Cancel: closes without running
        {down(430 + 175, 236 + 50), "Redraw", 0},     // between the buttons (x + w - 88 .. x + w - 82)
        {down(430 + 130, 236 + 20), "Redraw", 0},     // the message
        {down(430 + 200, 236 + 63.9f), "Close", 1},   // the confirming button runs the callback once
        {key(Key::ENTER), "Close", 2},                // so does Enter
        {release(Key::ENTER), "Ignored", 2},
        {key(Key::ESCAPE), "Ignored", 2},  // the view closes on Escape
        {up(430 + 200, 236 + 50), "Ignored", 2},
        {wheel(430 + 200, 236 + 50, 1), "Ignored", 2},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(kind(dialog.input(s.event, rig.state)), s.reply);
        EXPECT_EQ(c.runs, s.runs);
    }
    EXPECT_EQ(dialog.cursor(430 + 200, 236 + 50), CursorKind::PointingHand);
    EXPECT_EQ(dialog.cursor(430 + 175, 236 + 50), CursorKind::Arrow);
}

TEST(Confirm, HoverRepaintsOnlyTheButtons) {
    Rig rig;
    Counted c;
    Confirm dialog = c.make();
    const Rect cancel = dialog.button_rect(0), ok = dialog.button_rect(1);
    // Entering a button repaints that button, moving within it repaints nothing, crossing over
    // repaints the old one and then the new one, and leaving repaints the one left.
    EXPECT_EQ(dialog.input(move(cancel.x + 5, cancel.y + 5), rig.state).rect_list(),
              (std::vector<Rect>{cancel}));
    EXPECT_EQ(kind(dialog.input(move(cancel.x + 30, cancel.y + 8), rig.state)), "Ignored");
    EXPECT_EQ(dialog.input(move(ok.x + 5, ok.y + 5), rig.state).rect_list(), (std::vector<Rect>{cancel, ok}));
    EXPECT_EQ(dialog.input(move(0, 0), rig.state).rect_list(), (std::vector<Rect>{ok}));
}

TEST(Dialog, CentredOverKeepsTwoPixelsInside) {
    struct Case {
        Rect anchor;
        float area_w, area_h;
        Rect expected;
    };
    // The far limit is area - size - 2, so 1120 - 260 - 2 = 858. In the 200 x 60 area that limit
    // is negative, and the near limit of 2 has to win.
    const Case cases[] = {
        {{300, 113, 520, 320}, 1120, 546, {430, 236, 260, 74}},
        {{0, 200, 40, 40}, 1120, 546, {2, 183, 260, 74}},           // near the left edge
        {{1100, 500, 40, 40}, 1120, 546, {858, 470, 260, 74}},      // near the far corner
        {{0, 0, 100, 100}, 200, 60, {2, 2, 260, 74}},               // too small an area: at 2, running past
        {{10.5f, 10.25f, 300, 100}, 1120, 546, {31, 23, 260, 74}},  // 30.5 rounds away from zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialog::centred_over(260, 74, c.anchor, c.area_w, c.area_h), c.expected);
}

// The hairline of a 72 x 22 button lies wholly inside it, one device pixel wide, at every zoom.
TEST(Dialog, OutlineInStaysInsideTheButton) {
    for (const float zoom : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(zoom);
        Pixmap pm(static_cast<std::uint32_t>(100 * zoom), static_cast<std::uint32_t>(40 * zoom));
        const Rect b{10, 8, 72, 22};
        dialog::outline_in(pm.view(), b, Rgba{255, 255, 255, 255}, 1.0f / zoom,
                           Transform::scale_translate(zoom, 0, 0));
        // Row 19 is halfway down the button (8 to 30), clear of the top and bottom lines, so it
        // crosses just the two side lines. At zoom 1.5 those are pixels 15 and 122.
        const auto y = static_cast<std::uint32_t>(19 * zoom);
        const auto left = static_cast<std::uint32_t>(std::floor(10 * zoom));
        const auto right = static_cast<std::uint32_t>(std::ceil(82 * zoom));
        EXPECT_EQ(pm.pixel(left - 1, y).a, 0);
        EXPECT_GT(pm.pixel(left, y).a, 200);
        EXPECT_EQ(pm.pixel(left + 1, y).a, 0);
        EXPECT_GT(pm.pixel(right - 1, y).a, 200);
        EXPECT_EQ(pm.pixel(right, y).a, 0);
    }
}

}  // namespace
