/*
 * Drives the editor view the way a window would, with raw input events, ticks at chosen times in
 * milliseconds, and renders. It then checks what reached the state, the link and the frame. Input
 * and ticks pass through the view's gestures and panels into the model, while changes there come
 * back as damage that a render draws and clears. Time moves only through tick(), so delays and
 * deadlines are exact. Many tests start from a settled rig, because leftover damage or events
 * would blur their checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tessaplate/table.hpp"
#include "view_fixture.hpp"

using namespace view_fixture;
using tessaplate_core::PixelRect;

namespace {

EngineEvent begin(std::uint32_t i) {
    return EngineEvent::gesture_begin(i);
}
EngineEvent end(std::uint32_t i) {
    return EngineEvent::gesture_end(i);
}

// Whether every pixel of `r` lies in one of the rects.
bool covered(const PixelRect& r, std::span<const PixelRect> rects) {
    // The rects count together, so a region split between two of them is still covered. The sums
    // use 64 bits to keep x + w from overflowing at the edge of the coordinate range. An empty `r`
    // has no pixels and counts as covered.
    for (std::int64_t y = r.y; y < r.y + std::int64_t{r.h}; ++y) {
        for (std::int64_t x = r.x; x < r.x + std::int64_t{r.w}; ++x) {
            bool in = false;
            for (const PixelRect& d : rects) {
                in |= x >= d.x && x < d.x + std::int64_t{d.w} && y >= d.y && y < d.y + std::int64_t{d.h};
            }
            if (!in)
                return false;
        }
    }
    return true;
}

// A rig whose first frame is drawn and whose first tick has run: nothing is damaged.
struct Settled : ViewRig {
    // `setup` can change the state before the view is built from it, as a widget factory needs.
    // The bindings can be replaced as a whole.
    explicit Settled(const std::function<void(EditorState&)>& setup = {},
                     std::vector<std::unique_ptr<Binding>> b = bindings())
        : ViewRig(setup, std::move(b)) {
        // The order matters: the tick brings the view up to date, the render uses up the damage,
        // and the last call drains the page messages from construction.
        tick(0.0);
        render();
        sent();
    }
};

TEST(EditorView, AKnobDragIsOneGestureOnTheLinkAndOneUndoStep) {
    Settled rig;
    const auto [x, y] = ViewRig::centre(KNOB);
    rig.input(RawEvent::move(x, y));
    rig.input(RawEvent::down(x, y));
    // The knob covers its range in 200 pixels, so 10 pixels give 0.55 and 30 give 0.65. Each move
    // sends one set, which with begin and end makes four events.
    rig.input(RawEvent::move(x, y - 10));
    rig.input(RawEvent::move(x, y - 30));
    rig.input(RawEvent::up(x, y - 30));
    const std::vector<EngineEvent> sent = rig.sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.front(), begin(LEVEL));
    EXPECT_EQ(sent[1].tag, EventTag::SetParam);
    EXPECT_EQ(sent[2], EngineEvent::set_param(LEVEL, rig.state.model().value(LEVEL)));
    EXPECT_EQ(sent.back(), end(LEVEL));
    EXPECT_NEAR(rig.state.model().value(LEVEL), 0.65f, 1e-6f);
    EXPECT_EQ(rig.state.model().undo_stack().undo_size(), 1u);
    EXPECT_TRUE(rig.state.preset_session().modified);
    // One undo skips the intermediate 0.55 and returns straight to the value from before the
    // press.
    EXPECT_TRUE(rig.state.undo());
    EXPECT_EQ(rig.state.model().value(LEVEL), 0.5f);
}

TEST(EditorView, HostValuesSendNothingBackAndRedrawOnlyTheirControls) {
    Settled rig;
    rig.tick(16.0);
    ASSERT_FALSE(rig.view.has_damage());  // an idle editor draws nothing
    EXPECT_TRUE(rig.render().empty());

    rig.end.publish_host(LEVEL, 0.25f);
    // The model takes this value as well, but a control that is not shown must not cause damage,
    // so one rect is expected below.
    rig.end.publish_host(PAN, 0.5f);  // its knob is on the hidden page
    rig.tick(32.0);
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_FALSE(rig.state.preset_session().modified);
    EXPECT_EQ(rig.state.model().undo_stack().undo_size(), 0u);
    const std::vector<PixelRect> drawn = rig.render();
    EXPECT_EQ(drawn, (std::vector<PixelRect>{rig.physical(KNOB)}));
    EXPECT_FLOAT_EQ(rig.view.states()[KNOB].value, 0.25f);
}

TEST(EditorView, EditsAndUndoMarkTheSoundModifiedButAPresetLoadDoesNot) {
    // A static array can be named in the lambda without a capture, and it outlives the rig that is
    // given it.
    static const FactoryPreset factory[] = {{"Bass", "Round", "name = Round\np0 = 0.75\n"}};
    Settled rig([](EditorState& s) { s.set_presets(std::make_unique<MemoryStore>(), factory); });
    rig.click(PRESET);  // the middle opens the browser
    EXPECT_EQ(rig.view.panel_count(), 1u);
    rig.input(RawEvent::key_event(Key{Key::ESCAPE}, true));
    EXPECT_EQ(rig.view.panel_count(), 0u);
    const Rect& field = layout().controls[PRESET].rect;
    // Four pixels from the right edge lies in the zone that steps to the next preset, while a
    // click in the middle opens the browser.
    rig.input(RawEvent::down(field.x + field.w - 4, field.y + 5));  // the right zone steps on
    rig.input(RawEvent::up(field.x + field.w - 4, field.y + 5));
    EXPECT_EQ(rig.state.preset_session().name, "Round");
    EXPECT_EQ(rig.state.model().value(LEVEL), 0.75f);
    EXPECT_FALSE(rig.state.preset_session().modified);

    const auto [x, y] = ViewRig::centre(KNOB);
    rig.input(RawEvent::move(x, y));
    // One wheel notch is a user edit, so the freshly loaded preset now counts as modified.
    rig.input(RawEvent::wheel(x, y, 0, 1));
    EXPECT_TRUE(rig.state.preset_session().modified);
    // Cleared by hand, so that the check after the undo cannot pass on the flag left by the wheel.
    rig.state.preset_session().modified = false;
    EXPECT_TRUE(rig.state.undo());
    EXPECT_TRUE(rig.state.preset_session().modified);
}

TEST(EditorView, ATooltipFollowsAHalfSecondHoverAndMovingWithdrawsIt) {
    Settled rig;
    const auto [x, y] = ViewRig::centre(KNOB);
    // Sets the clock before the pointer arrives, so the hover starts at 1000 and the tooltip is
    // due at 1500, not a millisecond sooner.
    rig.tick(1000.0);
    rig.input(RawEvent::move(x, y));
    rig.tick(1499.0);
    EXPECT_FALSE(rig.view.tip());
    rig.tick(1500.0);
    ASSERT_TRUE(rig.view.tip());
    EXPECT_EQ(rig.view.tip()->text, "Level  0.50");
    // The tooltip is a layer of its own in the compositor, and withdrawing it has to take that
    // layer away too.
    EXPECT_NE(rig.view.compositor().top(), nullptr);

    rig.input(RawEvent::key_event(Key{'a'}, true));  // keys leave it
    EXPECT_TRUE(rig.view.tip());
    rig.input(RawEvent::move(x + 1, y));  // the pointer moving withdraws it at once
    EXPECT_FALSE(rig.view.tip());
    EXPECT_EQ(rig.view.compositor().top(), nullptr);

    // The move by one pixel restarted the wait at 1500, so by 2001 another half second has passed.
    rig.tick(2001.0);
    ASSERT_TRUE(rig.view.tip());
    rig.input(RawEvent::down(x + 1, y));  // so does a press
    EXPECT_FALSE(rig.view.tip_control());
    EXPECT_FALSE(rig.view.tip());
}

TEST(EditorView, ADraggedKnobsTooltipFollowsItsValue) {
    Settled rig;
    const auto [x, y] = ViewRig::centre(KNOB);
    rig.input(RawEvent::move(x, y));
    rig.input(RawEvent::down(x, y));
    // A drag shows the tooltip without the hover delay: no tick runs in this test. Twenty pixels
    // add 0.1, and forty add 0.2, measured from the press.
    rig.input(RawEvent::move(x, y - 20));
    ASSERT_TRUE(rig.view.tip());
    EXPECT_EQ(rig.view.tip()->text, "Level  0.60");
    rig.input(RawEvent::move(x, y - 40));
    EXPECT_EQ(rig.view.tip()->text, "Level  0.70");
    rig.input(RawEvent::up(x, y - 40));
    EXPECT_FALSE(rig.view.tip());
}

TEST(EditorView, MovesAloneDoNotSync) {
    Settled rig;
    const auto [x, y] = ViewRig::centre(KNOB);
    rig.input(RawEvent::move(x, y));  // hover starts: synced
    EXPECT_TRUE(rig.view.synced());
    // Moves that stay on the same control change nothing to show, so the view puts off syncing
    // until something needs it.
    rig.input(RawEvent::move(x + 1, y));
    rig.input(RawEvent::move(x + 2, y));
    EXPECT_FALSE(rig.view.synced());
    // The pointer stayed on one control, so there is at most that control's rect to draw.
    EXPECT_TRUE(rig.render().size() <= 1u);  // the render catches up
    EXPECT_TRUE(rig.view.synced());
}

TEST(EditorView, TheFlashShowsForItsTimeAndANewOneIsNeverClearedUnseen) {
    auto io = std::make_shared<FakeIo>();
    Settled rig([&](EditorState& s) { s.set_preset_io(io); });
    rig.state.flash_preset("Hello");
    // The time runs from the tick that first shows the message, not from the call to
    // flash_preset(): 100 + 1500 gives 1600.
    rig.tick(100.0);
    EXPECT_EQ(rig.view.toast(), "Hello");
    EXPECT_EQ(rig.view.toast_deadline(), 1600.0);
    rig.tick(1599.0);
    EXPECT_EQ(rig.state.preset_session().flash, "Hello");
    rig.tick(1600.0);
    // The session's flash and the view's toast have to go together, or the old message would be
    // shown again.
    EXPECT_FALSE(rig.state.preset_session().flash);
    EXPECT_FALSE(rig.view.toast());

    // An export result arrives on the very tick the previous message runs out.
    rig.state.flash_preset("Old");
    rig.tick(2000.0);
    io->events.push_back(IoEvent::exported("Pad.preset"));
    // Old was shown at 2000 and runs out at 3500, the tick that also brings the export result. The
    // expiry may clear just the message it was timed for; the new one gets its own 1500 ms, up to
    // 5000.
    rig.tick(3500.0);
    EXPECT_EQ(rig.state.preset_session().flash, "Exported \u201cPad.preset\u201d");
    EXPECT_EQ(rig.view.toast(), rig.state.preset_session().flash);
    EXPECT_EQ(rig.view.toast_deadline(), 5000.0);
    rig.tick(5000.0);
    EXPECT_FALSE(rig.state.preset_session().flash);
}

TEST(EditorView, TelemetryRedrawsTheLiveWidgetsOnlyWhenTheirDataChanged) {
    Settled rig;
    std::vector<float> samples(2048);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
    const std::span<const float> channels[] = {samples, samples};
    // The same sine goes to both channels. It is loud enough to lift the meter, which then has
    // somewhere to fall from on the next tick.
    rig.end.telemetry().write_samples(channels);
    rig.tick(16.0);
    EXPECT_EQ(rig.state.live().scope_generation, 1u);
    EXPECT_EQ(rig.state.live().meters.at(0).generation, 1u);
    // Coverage is tested, not an exact list, since the two areas may be drawn through rects of
    // another shape.
    const std::vector<PixelRect> drawn = rig.render();
    EXPECT_TRUE(covered(rig.physical(SCOPE), drawn));
    EXPECT_TRUE(covered(rig.physical(METER), drawn));

    rig.tick(32.0);  // no new frames; the meter falls, the scope keeps its picture
    EXPECT_EQ(rig.state.live().scope_generation, 1u);
    // The counter shows that the second tick did not even read the scope data again. A falling
    // meter redraws without new samples, so the two widgets must have separate damage.
    EXPECT_EQ(rig.state.live().scope_reads, 1u);
    for (const PixelRect& r : rig.render())
        EXPECT_FALSE(r.meets(rig.physical(SCOPE)));
}

TEST(EditorView, ATabSwitchRedrawsThePageAndTabsAndSwapsTheControls) {
    Settled rig;
    // The knobs of both pages lie at the same place, so this one point serves to show which page
    // receives input.
    const auto [x, y] = ViewRig::centre(PAGE0_KNOB);
    rig.input(RawEvent::move(x, y));
    EXPECT_EQ(rig.view.gestures().hovered(), PAGE0_KNOB);

    rig.click(TAB1);
    EXPECT_EQ(rig.state.shown_pages()[0], 1);
    EXPECT_EQ(rig.sent(), (std::vector<EngineEvent>{EngineEvent::show_page(0, 1)}));
    // The damage is read before rendering, because a render clears it. Both tabs belong to it: one
    // loses its selected look and the other gains it.
    const auto damage = rig.view.compositor().damage_list();
    EXPECT_TRUE(covered(PAGE_REGION.to_physical(1.0f), damage));
    EXPECT_TRUE(covered(rig.physical(TAB0), damage));
    EXPECT_TRUE(covered(rig.physical(TAB1), damage));
    rig.render();
    EXPECT_TRUE(rig.view.states()[TAB1].selected);
    EXPECT_FALSE(rig.view.states()[TAB0].selected);

    // The same spot now belongs to the other page's knob.
    rig.input(RawEvent::move(x, y));
    EXPECT_EQ(rig.view.gestures().hovered(), PAGE1_KNOB);
    rig.input(RawEvent::wheel(x, y, 0, 1));
    // The wheel has to move the parameter of the visible knob, PAN. CUTOFF belongs to the hidden
    // page and keeps its 1000.
    EXPECT_NE(rig.state.model().value(PAN), 0.0f);
    EXPECT_EQ(rig.state.model().value(CUTOFF), 1000.0f);
}

TEST(EditorView, RenderDrawsOnlyDamageAndMatchesAFreshFrame) {
    Settled incremental;
    incremental.end.publish_host(LEVEL, 0.9f);
    incremental.end.publish_host(MODE, 2.0f);
    incremental.tick(16.0);
    const std::vector<PixelRect> drawn = incremental.render();
    // Two changed controls give exactly two rects, so the incremental frame is put together from
    // old pixels and two repaired areas.
    EXPECT_EQ(drawn.size(), 2u);
    EXPECT_TRUE(covered(incremental.physical(KNOB), drawn));
    EXPECT_TRUE(covered(incremental.physical(MENU), drawn));

    // Not settled on purpose: the values are in place before its first render, which therefore
    // draws the whole frame at once. Equal bytes then show that drawing by damage left nothing
    // stale.
    ViewRig fresh;
    fresh.end.publish_host(LEVEL, 0.9f);
    fresh.end.publish_host(MODE, 2.0f);
    fresh.tick(16.0);
    fresh.render();
    EXPECT_EQ(incremental.frame.bytes(), fresh.frame.bytes());
    // Guards the comparison above, which two blank frames would also pass.
    EXPECT_NE(incremental.frame.pixel(30, 30), tessaplate_core::Pixel{});  // something was drawn there
}

// A binding that asks for its panel when clicked and for a tab switch when it loses the hover.
std::vector<std::unique_ptr<Binding>> asking_bindings() {
    auto b = bindings();
    // Opening the panel takes the hover from the button, so the first request leads to the second
    // while the first is still being carried out.
    b[PANEL_BUTTON] = tessaplate_model::from_fn(
        {},
        [](const ControlEvent& e, Edit& edit) {
            if (e.kind == tessaplate_core::ControlEventKind::Click)
                edit.request(Request::open_panel(PANEL_BUTTON));
            if (e.kind == tessaplate_core::ControlEventKind::HoverEnd)
                edit.request(Request::show_tab(TAB1));
        },
        nullptr);
    return b;
}

TEST(EditorView, RequestsMadeWhileOpeningAPanelWaitForTheNextDispatch) {
    Settled rig(
        [](EditorState& s) {
            s.set_panel(PANEL_BUTTON, [](const EditorState&) {
                return std::make_unique<Probe>(Rect{400, 200, 100, 100});
            });
        },
        asking_bindings());
    // The click queues open_panel, and running it ends the hover, which queues show_tab. That
    // second request stays in the queue for the next round and does not run inside the first.
    rig.click(PANEL_BUTTON);
    EXPECT_EQ(rig.view.panel_count(), 1u);
    EXPECT_EQ(rig.state.shown_pages()[0], 0);  // the hover-end's request has not run yet
    EXPECT_EQ(rig.state.model().requests().size(), 1u);
    // A tick dispatches what is queued even without input, so the tab switches here and the queue
    // is empty again.
    rig.tick(16.0);
    EXPECT_EQ(rig.state.shown_pages()[0], 1);
    EXPECT_TRUE(rig.state.model().requests().empty());
}

TEST(EditorView, OpeningAPanelEndsTheFaceplatesDragFirst) {
    Settled rig([](EditorState& s) {
        s.set_panel(PANEL_BUTTON, [](const EditorState&) {
            return std::make_unique<Probe>(Rect{400, 200, 100, 100});
        });
    });
    const auto [x, y] = ViewRig::centre(KNOB);
    rig.input(RawEvent::move(x, y));
    rig.input(RawEvent::down(x, y));
    rig.input(RawEvent::move(x, y - 20));
    // The request is put straight into the model because the pointer is busy with the drag; the
    // next tick carries it out.
    rig.state.model().edit(EditOrigin::Editor).request(Request::open_panel(PANEL_BUTTON));
    rig.tick(16.0);
    EXPECT_EQ(rig.view.panel_count(), 1u);
    // The interrupted drag must still send its end, otherwise the parameter would stay held. The
    // 20 pixels already travelled are kept as one normal undo step.
    EXPECT_FALSE(rig.state.model().any_gesture_open());
    EXPECT_FALSE(rig.view.drag_control());
    EXPECT_EQ(rig.state.model().undo_stack().undo_size(), 1u);
    EXPECT_EQ(rig.view.gestures().hovered(), std::nullopt);
    // A panel opened over a panel leaves the faceplate alone.
    rig.view.open_panel(rig.state, std::make_unique<Probe>(Rect{420, 220, 40, 40}));
    EXPECT_EQ(rig.view.panel_count(), 2u);
}

TEST(EditorView, InputGoesToTheTopPanelAndPressesOutsideOnlyCloseIt) {
    std::vector<RawEvent> lower_seen, upper_seen;
    Settled rig;
    // The second rect lies inside the first, so a point in both shows that the top panel alone
    // gets the event.
    rig.view.open_panel(rig.state, std::make_unique<Probe>(Rect{400, 200, 200, 200}, &lower_seen));
    rig.view.open_panel(rig.state, std::make_unique<Probe>(Rect{450, 250, 50, 50}, &upper_seen));
    // Refers to the panel on top of the stack, so it is read only before the Escape press below
    // closes that panel.
    const auto& upper = static_cast<const Probe&>(*rig.view.top_panel()->borrow());

    rig.input(RawEvent::wheel(10, 10, 0, 1));                 // outside: nothing
    rig.input(RawEvent::wheel(460, 260, 0, 1));               // inside: the top panel
    rig.input(RawEvent::key_event(Key{Key::ESCAPE}, false));  // Escape going up: the panel's
    rig.input(RawEvent::leave());
    // The two are the wheel at (460, 260) and the Escape release. The wheel outside is dropped,
    // and the leave adds no entry.
    EXPECT_EQ(upper_seen.size(), 2u);
    EXPECT_EQ(upper.ended, 0);

    rig.input(RawEvent::key_event(Key{Key::ESCAPE}, true));  // closes the top one only
    EXPECT_EQ(rig.view.panel_count(), 1u);
    EXPECT_TRUE(lower_seen.empty());

    const auto [x, y] = ViewRig::centre(KNOB);
    // The press is used up by closing the panel. The knob beneath must not start a drag or take
    // the keys, and the release that follows finds nothing to end.
    rig.input(RawEvent::down(x, y));  // outside the remaining panel: it closes, nothing else
    rig.input(RawEvent::up(x, y));
    EXPECT_EQ(rig.view.panel_count(), 0u);
    // Equal cursors mean that the log holds no change the view has not read, so the model was not
    // touched.
    EXPECT_EQ(rig.state.model().log().end(), rig.state.view_cursor());
    EXPECT_FALSE(rig.view.gestures().key_target());
    EXPECT_TRUE(lower_seen.empty());
}

TEST(EditorView, ClosingAPanelUnaskedEndsItsGestures) {
    Settled rig;
    auto probe = std::make_unique<Probe>(Rect{400, 200, 200, 200});
    // A bare pointer, valid after the move because the panel object itself stays where it is. It
    // is read once more after the panel has closed, which is why `keep` has to hold on to it.
    const Probe* seen = probe.get();
    rig.view.open_panel(rig.state, std::move(probe));
    auto keep = rig.view.top_panel();  // outlives the stack entry
    // Cancelling ends the panel's gestures but leaves it open, so the Escape below can end them a
    // second time while closing it.
    rig.view.cancel(rig.state);
    EXPECT_EQ(seen->ended, 1);
    rig.input(RawEvent::key_event(Key{Key::ESCAPE}, true));
    EXPECT_EQ(seen->ended, 2);
}

TEST(EditorView, LosingFocusEndsATableBarDragOnce) {
    Settled rig;
    // Gives the faceplate a key target first, so that losing the focus has something to clear
    // besides the drag in the table.
    rig.click(PAGE0_KNOB);
    ASSERT_TRUE(rig.view.gestures().key_target());
    rig.view.open_panel(rig.state, std::make_unique<Table>(
                                       Rect{100, 50, 400, 150},
                                       std::vector<Column>{Column("Name", 100), Column("Value", 150)},
                                       [] {
                                           std::vector<Row> rows(1);
                                           // One cell for each column; the bar edits LEVEL in the
                                           // model just as a knob would.
                                           rows[0].cells = {cell::Caption{"Level"}, cell::Bar{LEVEL}};
                                           return rows;
                                       }(),
                                       rig.state));
    const float x = 276, y = 81;  // the bar of the only row
    rig.input(RawEvent::move(x, y));
    rig.input(RawEvent::down(x, y));
    // The bar spans its range in 300 pixels, so 60 of them add 0.2 to the starting 0.5.
    rig.input(RawEvent::move(x + 60, y));
    ASSERT_TRUE(rig.state.model().any_gesture_open());
    rig.input(RawEvent::focus_lost());
    EXPECT_FALSE(rig.state.model().any_gesture_open());
    EXPECT_EQ(rig.view.panel_count(), 1u);  // the table stays open
    EXPECT_FALSE(rig.view.gestures().key_target());
    // The release that follows, elsewhere or later, ends nothing more.
    rig.input(RawEvent::move(x + 90, y));
    rig.input(RawEvent::up(x + 90, y));
    rig.input(RawEvent::key_event(Key{Key::ESCAPE}, true));
    EXPECT_EQ(rig.view.panel_count(), 0u);
    const std::vector<EngineEvent> sent = rig.sent();
    // Counts the events of LEVEL alone, so anything else in the list, such as from the click on
    // PAGE0_KNOB, does not matter.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), begin(LEVEL)), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), end(LEVEL)), 1);
    EXPECT_NEAR(rig.state.model().value(LEVEL), 0.7f, 1e-6f);  // 60 of the 300-pixel travel
    EXPECT_TRUE(rig.state.undo());
    EXPECT_EQ(rig.state.model().value(LEVEL), 0.5f);
}

TEST(EditorView, CursorsComeFromBindingsKindsAndPanels) {
    Settled rig;
    struct Case {
        ControlId control;
        CursorKind cursor;
    };
    // The pointer visits the controls in turn in one view, so each move must also replace the
    // cursor of the control before it.
    const Case cases[] = {{KNOB, CursorKind::ResizeUpDown},
                          {TAB0, CursorKind::PointingHand},
                          {MENU, CursorKind::PointingHand},
                          {SCOPE, CursorKind::Arrow},  // never hit: nothing under the pointer
                          {PANEL_BUTTON, CursorKind::PointingHand}};
    for (const Case& c : cases) {
        const auto [x, y] = ViewRig::centre(c.control);
        rig.input(RawEvent::move(x, y));
        EXPECT_EQ(rig.view.cursor(rig.state), c.cursor) << c.control;
    }
    // Over an open panel the panel decides, even with a press held on the faceplate before.
    const auto [x, y] = ViewRig::centre(KNOB);
    rig.input(RawEvent::move(x, y));
    rig.input(RawEvent::down(x, y));
    // Opened directly while the button is down. IBeam comes from the panel, and the knob's
    // ResizeUpDown must not show through.
    rig.view.open_panel(rig.state, std::make_unique<Probe>(Rect{0, 0, 100, 100}));
    EXPECT_EQ(rig.view.cursor(rig.state), CursorKind::IBeam);
    // Outside the panel the cursor is the plain arrow, because the faceplate gets no input while a
    // panel is open.
    rig.input(RawEvent::move(300, 300));
    EXPECT_EQ(rig.view.cursor(rig.state), CursorKind::Arrow);
}

TEST(EditorView, AThemeChangeRebuildsThePanelsAndRedrawsEverything) {
    Settled rig;
    rig.view.open_panel(rig.state, std::make_unique<Probe>(Rect{400, 200, 200, 200}));
    rig.render();
    Theme theme = rig.state.theme();
    // One step below opaque is enough: the compositor can no longer leave out what lies beneath
    // the panel.
    theme[Slot::Background].a = 254;  // translucent panels hide nothing from damage
    rig.state.set_theme(theme);
    // No tick comes between the theme change and the render, so the render has to notice the new
    // theme by itself.
    const std::vector<PixelRect> drawn = rig.render();
    EXPECT_TRUE(covered(PixelRect{0, 0, 1120, 546}, drawn));
    // A change under the panel is drawn now that the panel lets it show.
    rig.state.edit([](Edit& e) { e.set(LEVEL, 0.1f); });
    rig.tick(16.0);
    EXPECT_TRUE(covered(rig.physical(KNOB), rig.view.compositor().damage_list()));
}

TEST(EditorView, OverASharedEditorTheWindowsCallsSkipABusyState) {
    auto ends = tessaplate_bridge::bridge_with_frame(defaults(), PARAM_COUNT, 1024, 0, defaults());
    auto editor = std::make_shared<EditorCell>(std::make_unique<EditorState>(
        layout(), specs(), bindings(), std::make_unique<tessaplate_bridge::UiLink>(std::move(ends.first))));
    auto view = std::make_unique<EditorView>(editor, raster());
    // The calls go through the window's interface. The view borrows the shared state for each of
    // them, and when it cannot, it skips the call and does not wait.
    tessaplate_core::WindowView& window = *view;
    EXPECT_EQ(window.frame_size(), (tessaplate_core::FrameSize{1120, 546}));
    Pixmap frame(1120, 546);
    window.tick(0.0);
    EXPECT_FALSE(window.render(frame.view()).empty());
    {
        // A shared borrow is enough to keep the view out, since handling input needs the state for
        // writing. It is released at the end of the block.
        auto busy = editor->try_borrow();
        const auto [x, y] = ViewRig::centre(KNOB);
        window.handle(RawEvent::move(x, y));
        EXPECT_EQ(window.cursor(), CursorKind::Arrow);  // the move was skipped
        EXPECT_TRUE(window.render(frame.view()).empty());
    }
    window.set_scale(2.0f);
    // The scale applies to both sides of the frame: 1120 x 546 becomes 2240 x 1092.
    EXPECT_EQ(window.frame_size(), (tessaplate_core::FrameSize{2240, 1092}));
    // This borrow ends with the statement, which is needed for the exclusive borrow on the next
    // line to succeed.
    EXPECT_TRUE(editor->try_borrow()->view_attached());
    auto busy = editor->try_borrow_mut();  // even a view dropped while the state is busy lets go
    view.reset();
    // Gives up the exclusive borrow, as the check that follows has to borrow the state again. The
    // view is already gone, and so `window` must not be used from here on.
    busy = {};
    EXPECT_FALSE(editor->try_borrow()->view_attached());
}

}  // namespace

namespace {

TEST(EditorView, SaveOpensSaveAsForAFactoryPresetAndWritesAUserPresetInPlace) {
    static const FactoryPreset factory[] = {{"Bass", "Round", "name = Round\np0 = 0.75\n"}};
    Settled rig([](EditorState& s) { s.set_presets(std::make_unique<MemoryStore>(), factory); });
    // Queues a request as a binding would and ticks once, 16 ms on, to have it carried out. Each
    // call is thus finished before the next one starts.
    const auto request = [&](Request r) {
        rig.state.model().edit(EditOrigin::Editor).request(r);
        rig.tick(rig.now + 16.0);
    };
    request(Request::step_preset(true));
    // The current preset is now Round from the factory rows, which cannot be overwritten, so
    // saving turns into asking for a name.
    request(Request::plain(tessaplate_model::RequestTag::SavePreset));
    ASSERT_EQ(rig.view.panel_count(), 1u);  // Save As, centred over the middle of the faceplate
    const Rect dialog = rig.view.top_panel()->borrow()->rect();
    // Half of the 1120 x 546 faceplate, which holds whatever size the dialog has.
    EXPECT_FLOAT_EQ(dialog.x + dialog.w / 2, 560.0f);
    EXPECT_FLOAT_EQ(dialog.y + dialog.h / 2, 273.0f);
    rig.input(RawEvent::key_event(Key{Key::ESCAPE}, true));

    // The session now points at a user preset, so the same request that opened a dialog before
    // writes straight to the store.
    ASSERT_TRUE(rig.state.write_user_preset("Mine", std::nullopt));
    rig.state.edit([](Edit& e) { e.set(LEVEL, 0.125f); });
    request(Request::plain(tessaplate_model::RequestTag::SavePreset));
    EXPECT_EQ(rig.view.panel_count(), 0u);
    EXPECT_EQ(rig.state.preset_session().flash, "Saved \u201cMine\u201d");
    EXPECT_FALSE(rig.state.preset_session().modified);

    Settled bare;  // no store: nothing can be saved, and no dialog can be built
    bare.state.model()
        .edit(EditOrigin::Editor)
        .request(Request::plain(tessaplate_model::RequestTag::SavePresetAs));
    bare.tick(16.0);
    EXPECT_EQ(bare.view.panel_count(), 0u);
    // A failed step has no caller to return its error to when it comes from a request, so the
    // message appears as a flash.
    bare.state.model().edit(EditOrigin::Editor).request(Request::step_preset(false));
    bare.tick(32.0);
    EXPECT_EQ(bare.state.preset_session().flash, "No presets yet");
}

TEST(EditorView, TabRequestsOnlySwitchRealPages) {
    Settled rig;
    // A request naming a control that is not a tab is dropped without a page message, unlike a
    // direct call to show_page() with a missing page, which stops the process.
    rig.state.model().edit(EditOrigin::Editor).request(Request::show_tab(KNOB));  // not a tab
    rig.tick(16.0);
    EXPECT_EQ(rig.state.shown_pages()[0], 0);
    EXPECT_TRUE(rig.sent().empty());
    rig.state.model().edit(EditOrigin::Editor).request(Request::show_tab(TAB1));
    rig.tick(32.0);
    EXPECT_EQ(rig.state.shown_pages()[0], 1);
}

}  // namespace

namespace {

// Counts its builds; draws nothing.
class Counted final : public EditorWidget {
  public:
    explicit Counted(int tag) : tag(tag) {}
    // Reports that nothing changed, so the widget asks for no redraw.
    bool update(const EditorState&) override { return false; }
    void draw(const PixmapMut&, const Rect&, const Transform&, const tessaplate_core::WidgetState&) override {
    }
    int tag;
};

TEST(EditorView, TheLatestWidgetFactoryOfAControlBuildsItsWidget) {
    // The factories capture these by reference, so they are declared before the rig and outlive
    // it.
    int built_first = 0, built_second = 0;
    ViewRig rig([&](EditorState& s) {
        // The comma raises the counter first and then yields the widget, so what is counted is
        // calls of the factory.
        s.set_widget(KNOB, [&](const EditorState&) { return ++built_first, std::make_unique<Counted>(1); });
        s.set_widget(SCOPE, [](const EditorState&) { return std::make_unique<Counted>(3); });
        s.set_widget(KNOB, [&](const EditorState&) { return ++built_second, std::make_unique<Counted>(2); });
    });
    // Setting a factory for the same control again replaces the earlier one, which is never
    // called. The view builds its widgets when it is constructed; no tick or render has run yet.
    EXPECT_EQ(built_first, 0);
    EXPECT_EQ(built_second, 1);
    ASSERT_NE(rig.state.widget_factory(KNOB), nullptr);
    // A control without its own factory gives null, which callers have to expect.
    EXPECT_EQ(rig.state.widget_factory(MENU), nullptr);
}

TEST(EditorViewDeathTest, ACanvasWithoutAWidgetStops) {
    // Built in a lambda so that single fields can be set by name while the array itself stays
    // const.
    static const std::array<Control, 1> controls = [] {
        std::array<Control, 1> c{};
        c[0].rect = {0, 0, 10, 10};
        c[0].id = "graph";
        c[0].kind = ControlKind::Canvas;
        return c;
    }();
    static const Layout canvas_only{controls, {}, 100, 100};
    auto ends = tessaplate_bridge::bridge_with_frame(defaults(), PARAM_COUNT, 1024, 0, defaults());
    std::vector<std::unique_ptr<Binding>> one;
    // The table needs one binding per control, even for a canvas that edits nothing. With it the
    // state constructs normally, and it is the view that stops.
    one.push_back(std::make_unique<tessaplate_model::Unbound>());
    EditorState state(canvas_only, specs(), std::move(one),
                      std::make_unique<tessaplate_bridge::UiLink>(std::move(ends.first)));
    // The message names the control by its kind and id, canvas and graph, so that the wrong table
    // entry can be found.
    EXPECT_DEATH(
        EditorView(state, raster()),
        "control \"canvas.graph\" has nothing to paint it: give it a widget with EditorState::set_widget");
}

}  // namespace
