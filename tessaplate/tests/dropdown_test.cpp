/*
 * Checks where the dropdown list and the tooltip land inside the editor, how a choice maps to a
 * row, and what picking a row sends to the engine. The lists come from dropdown::menu, which takes
 * the rig's state, a control and a parameter, and are then driven with events as a view would do.
 * Expected widths are measured with the shared lettering at run time, so they follow the font
 * instead of being fixed numbers. The drawing loops run at zoom 1 and 2 and pass their pictures to
 * keep_png.
 */
#include <gtest/gtest.h>

#include "panels_fixture.hpp"
#include "tessaplate/dropdown.hpp"
#include "tessaplate/tooltip.hpp"

using namespace panels_fixture;

namespace {

// Text width is measured at a given scale, so a caller must pass the same scale as it gives to
// dropdown::menu.
float widest_wave(float scale) {
    const Lettering l = Lettering::shared();
    float w = 0;
    for (const auto label : WAVES)
        w = std::fmax(w, l.width(label, kTextSize, scale));
    return w;
}

TEST(Dropdown, PopupPlacementAtTheEditorsEdges) {
    Rig rig;
    // A list is as wide as its widest label plus 16 and 10, unless its control is wider.
    const float content = 16 + widest_wave(1) + 10;
    struct Case {
        ControlId control;
        std::uint32_t param;
        Rect expected;
    };
    // A list is 18 per row plus 6 high: twelve rows make 222, six make 114, three make 60 and the
    // single empty row 24. For DROP_BOTTOM the list ends 2 above the control's top at 510, so it
    // starts at 510 - 2 - 222 = 286.
    const Case cases[] = {
        // Twenty labels show twelve rows below the control.
        {DROP_TOP, WAVE, {100, 62, std::fmax(80.0f, content), 18 * 12 + 6}},
        // Six rows fit below (at least four): below, although there is more room above.
        {DROP_LOW, WAVE, {100, 422, std::fmax(80.0f, content), 18 * 6 + 6}},
        // Near the bottom too few fit below: above, 2 pixels over the control.
        {DROP_BOTTOM, WAVE, {100, 510 - 2 - (18 * 12 + 6), std::fmax(80.0f, content), 18 * 12 + 6}},
        // At the right edge it is pushed left to end 2 pixels inside the editor, and is never
        // narrower than its control.
        {DROP_RIGHT,
         MODE,
         {1120 - 2 - std::fmax(30.0f, 16 + 10 + Lettering::shared().width("Three", kTextSize, 1)), 122,
          std::fmax(30.0f, 16 + 10 + Lettering::shared().width("Three", kTextSize, 1)), 60}},
        // A continuous parameter has no labels: one empty row, 26 wide at least.
        {DROP_TOP, LEVEL, {100, 62, 80, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const auto list = dropdown::menu(rig.state, c.control, c.param, 1.0f);
        EXPECT_EQ(list->rect(), c.expected);
        EXPECT_GE(list->rect().x, 2.0f);
        EXPECT_LE(list->rect().x + list->rect().w, AREA_W - 2.0f);
    }
}

TEST(Dropdown, CurrentChoiceIsSelectedAndCentred) {
    Rig rig;
    rig.set(WAVE, 10.0f);
    const auto list = dropdown::menu(rig.state, DROP_TOP, WAVE, 2.0f);
    EXPECT_EQ(list->selected, std::optional<std::size_t>(10));
    // Centring row 10 in a 216 high window gives 180 - 99 = 81. For row 1 the same sum is 18 - 99
    // = -81, which is held at 0.
    EXPECT_EQ(list->scroll, 18.0f * 10 - (216.0f - 18.0f) / 2);
    EXPECT_TRUE(list->bar_shown());
    rig.set(WAVE, 1.0f);
    EXPECT_EQ(dropdown::menu(rig.state, DROP_TOP, WAVE, 1.0f)->scroll, 0.0f);
}

TEST(Dropdown, PickIsOneGestureAndOneUndoStep) {
    Rig rig;
    auto list = dropdown::menu(rig.state, DROP_TOP, MODE, 1.0f);
    const Rect row2 = list->row_box(2);
    // The press alone does not pick: the reply to the release on the same row is the one that
    // closes the list.
    list->input(down(row2.x + 10, row2.y + 5), rig.state);
    EXPECT_EQ(kind(list->input(up(row2.x + 10, row2.y + 5), rig.state)), "Close");
    EXPECT_EQ(rig.value(MODE), 2.0f);
    EXPECT_EQ(rig.sent(),
              (std::vector<EngineEvent>{EngineEvent::gesture_begin(MODE), EngineEvent::set_param(MODE, 2),
                                        EngineEvent::gesture_end(MODE)}));
    // Picking the current value again still makes a gesture but no undo step.
    auto again = dropdown::menu(rig.state, DROP_TOP, MODE, 1.0f);
    EXPECT_EQ(again->selected, std::optional<std::size_t>(2));
    EXPECT_EQ(kind(again->input(key(Key::ENTER), rig.state)), "Close");
    // sent() has already emptied the queue of the first pick, so this shows the second pick alone:
    // begin and end with no set_param between them. The undo count below therefore stays at 1.
    EXPECT_EQ(rig.sent(),
              (std::vector<EngineEvent>{EngineEvent::gesture_begin(MODE), EngineEvent::gesture_end(MODE)}));
    EXPECT_EQ(rig.undo_steps(), 1u);
}

TEST(Dropdown, FieldShowsTheChoiceOfItsState) {
    struct Case {
        float value;
        std::uint16_t steps;
        std::size_t choice;
    };
    // The value is a position from 0 to 1 across the steps. Values outside that range stop at the
    // first or last choice (1.5 of 3 steps gives 2, -1 gives 0), and zero steps give choice 0.
    const Case cases[] = {{0.49f, 2, 0}, {0.5f, 2, 1},  {1.0f, 3, 2},
                          {1.5f, 3, 2},  {-1.0f, 3, 0}, {0.7f, 0, 0}};
    for (const Case& c : cases) {
        tessaplate_core::WidgetState s;
        s.value = c.value;
        s.steps = c.steps;
        EXPECT_EQ(DropDownField::choice_of(s), c.choice) << c.value << " of " << c.steps;
    }
    // The label stays left of the chevron square; a choice beyond the labels draws no text.
    DropDownField field(MODES);
    for (const float zoom : {1.0f, 2.0f}) {
        Pixmap pm = backdrop(120, 40, zoom);
        tessaplate_core::WidgetState s{.value = 0.5f, .steps = 3, .hover = true};
        field.draw(pm.view(), Rect{10, 10, 90, 20}, Transform::scale_translate(zoom, 0, 0), s);
        // Samples 2 in from the field's left edge and at half its height, scaled by the zoom,
        // where the fill of a hovered field is expected.
        const auto p = pm.pixel(static_cast<std::uint32_t>(12 * zoom), static_cast<std::uint32_t>(20 * zoom));
        EXPECT_EQ((std::array<int, 3>{p.r, p.g, p.b}), (std::array<int, 3>{40, 40, 43}));  // hot fill
        keep_png(pm, "dropdown-field-" + std::to_string(static_cast<int>(zoom)) + "x");
    }
}

TEST(Tooltip, PlacementBelowElseAboveInsideTheEditor) {
    const Lettering l = Lettering::shared();
    const auto m = l.line_metrics();
    // The tip has 3 of padding above and below the text line and 6 at either side, which the
    // text_x and baseline checks below rely on.
    const float th = m.ascent - m.descent + 6;
    const float tw = l.width("Level  0.50", kTextSize, 1) + 12;
    struct Case {
        const char* what;
        Rect anchor;
        float x, y;
    };
    // The tip is centred on its anchor with a gap of 4: the anchor at 100, 40 wide, has its centre
    // at 120, and below it the tip starts at 100 + 40 + 4 = 144. In the last case neither side has
    // room, since above would be negative, so y is held at 2.
    const Case cases[] = {
        {"below", {100, 100, 40, 40}, 120 - tw / 2, 144},
        {"above near the bottom", {100, 520, 40, 20}, 120 - tw / 2, 520 - 4 - th},
        {"pushed left at the right edge", {1100, 100, 20, 20}, 1120 - 2 - tw, 124},
        {"never left of 2", {0, 100, 4, 20}, 2, 124},
        {"never above 2 in a short area", {100, 0, 40, 540}, 120 - tw / 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Tip tip("Level  0.50", c.anchor, l, AREA_W, AREA_H, 1);
        EXPECT_EQ(tip.rect(), (Rect{c.x, c.y, tw, th}));
        EXPECT_EQ(tip.text_x(), c.x + 6);
        EXPECT_EQ(tip.baseline(), c.y + 3 + m.ascent);
        EXPECT_EQ(tip.opaque(), std::nullopt);
    }
    // An empty text still leaves the side padding, 6 + 6.
    EXPECT_EQ(Tip("", {100, 100, 40, 40}, l, AREA_W, AREA_H, 1).rect().w, 12.0f);

    for (const float zoom : {1.0f, 2.0f}) {
        // The zoom goes in twice: here for measuring the text and in the transform for drawing,
        // and the two must agree.
        Tip tip("Level  0.50", {20, 10, 40, 20}, l, 200, 60, zoom);
        Pixmap pm = backdrop(200, 60, zoom);
        tip.draw(pm.view(), Transform::scale_translate(zoom, 0, 0));
        keep_png(pm, "tooltip-" + std::to_string(static_cast<int>(zoom)) + "x");
    }
}

}  // namespace
