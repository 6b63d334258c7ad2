#include "tessaplate-core/vector_widgets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "tessaplate-core/rounded.hpp"
#include "widget_test_support.hpp"

using namespace tessaplate_core;

namespace {

const KnobPalette KP{};

// A probe at `angle` degrees (0 up, clockwise) and `distance` from the centre of a 100 x 100
// knob drawn at `scale`.
Pixel knob_probe(const Pixmap& pm, double angle, double distance, float scale) {
    const double a = angle * std::numbers::pi / 180.0;
    const double x = (50 + distance * std::sin(a)) * scale, y = (50 - distance * std::cos(a)) * scale;
    return pm.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
}

}  // namespace

// r = 50: the track and value arcs lie at 44 +- 3, the body reaches 33, the pointer runs from 9
// to 28 and is 4.5 wide; between the body and the track nothing is drawn.
TEST(Knob, PartsAtTheirRadii) {
    Knob knob;
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const auto size = static_cast<std::uint32_t>(100 * scale);
        const Pixmap zero = render(knob, {0, 0, 100, 100}, {.value = 0.0f}, scale, size, size);
        EXPECT_TRUE(is_colour(knob_probe(zero, 0, 44, scale), KP.track));  // top of the track
        EXPECT_TRUE(is_colour(knob_probe(zero, -130, 44, scale), KP.track));
        EXPECT_TRUE(transparent(knob_probe(zero, 180, 44, scale)));  // the gap at the bottom
        EXPECT_TRUE(transparent(knob_probe(zero, 0, 37, scale)));    // between body and track
        EXPECT_TRUE(transparent(knob_probe(zero, 0, 48.5, scale)));  // beyond the track
        EXPECT_TRUE(is_colour(knob_probe(zero, 90, 30, scale), KP.body));
        EXPECT_TRUE(is_colour(knob_probe(zero, -135, 12, scale), KP.pointer));  // pointer at -135
        EXPECT_TRUE(is_colour(knob_probe(zero, -135, 26, scale), KP.pointer));
        EXPECT_TRUE(
            is_colour(knob_probe(zero, -135, 32, scale), KP.body));  // pointer ends at 28 (round cap 2.25)
        EXPECT_TRUE(is_colour(knob_probe(zero, -135, 5, scale), KP.body));  // and starts at 9 (cap 2.25)

        const Pixmap full = render(knob, {0, 0, 100, 100}, {.value = 1.0f}, scale, size, size);
        for (double a : {-120.0, 0.0, 120.0})
            EXPECT_TRUE(is_colour(knob_probe(full, a, 44, scale), KP.accent)) << a;
        EXPECT_TRUE(is_colour(knob_probe(full, 135, 20, scale), KP.pointer));
    }
}

TEST(Knob, ValueArcRunsFromTheOrigin) {
    Knob knob;
    struct Case {
        float value, origin;
        double accent_at, track_at;
    } cases[] = {
        {0.25f, 0.5f, -33.75, 30.0},  // bipolar: -67.5 .. 0
        {0.25f, 0.5f, -33.75, -100.0},
        {0.75f, 0.5f, 33.75, -30.0},  // 0 .. 67.5
        {0.5f, 0.0f, -90.0, 45.0},    // -135 .. 0
    };
    for (const auto& c : cases) {
        const Pixmap pm = render(knob, {0, 0, 100, 100}, {.value = c.value, .origin = c.origin}, 1, 100, 100);
        EXPECT_TRUE(is_colour(knob_probe(pm, c.accent_at, 44, 1), KP.accent)) << c.value << " " << c.origin;
        EXPECT_TRUE(is_colour(knob_probe(pm, c.track_at, 44, 1), KP.track)) << c.value << " " << c.origin;
    }
    // At its origin the knob draws no value arc at all.
    const Pixmap at_origin = render(knob, {0, 0, 100, 100}, {.value = 0.5f, .origin = 0.5f}, 1, 100, 100);
    for (double a = -130; a <= 130; a += 10)
        EXPECT_TRUE(is_colour(knob_probe(at_origin, a, 44, 1), KP.track)) << a;
}

TEST(Knob, HoverPressAndOutOfRangeValues) {
    Knob knob;
    const Rect r{0, 0, 100, 100};
    EXPECT_TRUE(is_colour(knob_probe(render(knob, r, {.hover = true}, 1, 100, 100), 90, 30, 1), KP.body_hot));
    const Pixmap pressed = render(knob, r, {.pressed = true}, 1, 100, 100);
    EXPECT_TRUE(is_colour(knob_probe(pressed, 90, 30, 1), KP.body_hot));
    EXPECT_TRUE(is_colour(knob_probe(pressed, -135, 20, 1), KP.accent));

    EXPECT_EQ(render(knob, r, {.value = -3.0f}, 1, 100, 100).bytes(),
              render(knob, r, {.value = 0}, 1, 100, 100).bytes());
    EXPECT_EQ(render(knob, r, {.value = 7.0f}, 1, 100, 100).bytes(),
              render(knob, r, {.value = 1}, 1, 100, 100).bytes());
}

TEST(Knob, ArcSegmentsAreAboutThreeDevicePixels) {
    struct Case {
        double a0, a1, radius, scale;
        int steps;
    } cases[] = {
        {-135, 135, 44, 1, 70},  // 270 deg x 44 px = 207.3 px of arc
        {-135, 135, 44, 2, 139},
        {0, 0.5, 44, 1, 2},         // never fewer than two
        {-135, 135, 4000, 2, 512},  // nor more than 512
        {0, 90, std::numeric_limits<double>::quiet_NaN(), 1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Knob::arc_steps(c.a0, c.a1, c.radius, c.scale), c.steps) << c.radius;
}

// The cap is min(0.6 w, 0.25 h) high and travels max(h - cap, 1); the fader binding and the
// widgets share these numbers.
TEST(Fader, CapGeometry) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Rect rect;
        float cap, travel;
        float value, cap_top;
    } cases[] = {
        {{0, 0, 18, 68}, 10.8f, 57.2f, 0.0f, 57.2f},
        {{0, 0, 18, 68}, 10.8f, 57.2f, 1.0f, 0.0f},
        {{5, 10, 18, 68}, 10.8f, 57.2f, 0.5f, 10 + 28.6f},
        {{0, 0, 40, 40}, 10.0f, 30.0f, -1.0f, 30.0f},  // 0.25 h is the smaller; values clamp
        {{0, 0, 40, 40}, 10.0f, 30.0f, 2.0f, 0.0f},
        {{0, 0, NaN, 40}, 10.0f, 30.0f, 0.0f, 30.0f},  // a NaN width leaves 0.25 h
        {{0, 0, 2, 1.5f}, 0.375f, 1.125f, 0.0f, 1.125f},
        {{0, 0, 2, 1.2f}, 0.3f, 1.0f, 0.0f, 1.0f},  // travel never below 1
    };
    for (const auto& c : cases) {
        const FaderTrack t = FaderTrack::of(c.rect.x, c.rect.y, c.rect.w, c.rect.h);
        EXPECT_FLOAT_EQ(t.cap, c.cap) << c.rect.w << "x" << c.rect.h;
        EXPECT_FLOAT_EQ(t.travel(), c.travel) << c.rect.w << "x" << c.rect.h;
        EXPECT_NEAR(t.cap_top(c.value), c.cap_top, 1e-4) << c.rect.w << "x" << c.rect.h << " @" << c.value;
    }
    const FaderTrack t = FaderTrack::of(3, 7, 18, 68);
    for (float v = 0.0f; v <= 1.0f; v += 0.125f)
        EXPECT_NEAR(t.value_at(t.cap_top(v) + t.cap / 2), v, 1e-5);
}

TEST(Fader, SlotLitPartCapAndLine) {
    const FaderPalette P{};
    Fader fader;
    // 40 x 200 at value 0.5: cap 24 high at 88..112, slot 7.2 wide at x 16.4..23.6.
    const Rect r{0, 0, 40, 200};
    const Pixmap pm = render(fader, r, {.value = 0.5f}, 1, 40, 200);
    EXPECT_TRUE(is_colour(pm.pixel(20, 40), P.slot));     // above the cap
    EXPECT_TRUE(is_colour(pm.pixel(20, 150), P.accent));  // lit below it
    EXPECT_TRUE(transparent(pm.pixel(5, 40)));            // beside the slot
    EXPECT_TRUE(is_colour(pm.pixel(3, 92), P.cap));
    EXPECT_TRUE(is_colour(pm.pixel(20, 100), P.line));  // the line across the cap centre
    EXPECT_TRUE(is_colour(pm.pixel(3, 100), P.cap));    // starts 0.15 w in

    const Pixmap hot = render(fader, r, {.value = 0.5f, .pressed = true}, 1, 40, 200);
    EXPECT_TRUE(is_colour(hot.pixel(3, 92), P.cap_hot));
    EXPECT_TRUE(is_colour(hot.pixel(20, 100), P.accent));

    // At the top the whole slot is lit; at the bottom nothing is (the lit part would be empty).
    EXPECT_TRUE(is_colour(render(fader, r, {.value = 3.0f}, 1, 40, 200).pixel(20, 150), P.accent));
    const Pixmap bottom = render(fader, r, {.value = -1.0f}, 1, 40, 200);
    EXPECT_TRUE(is_colour(bottom.pixel(20, 150), P.slot));
    EXPECT_TRUE(is_colour(bottom.pixel(3, 180), P.cap));
}

TEST(Selector, OneTickPairPerStep) {
    const SelectorPalette P{};
    struct Case {
        std::uint16_t steps;
        int pairs;
    } cases[] = {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {5, 5}, {12, 12}};
    for (const auto& c : cases) {
        Pixmap pm(40, 400);
        {
            const Canvas canvas(pm.view(), Transform{});
            draw_selector_slot(canvas, {0, 0, 40, 400}, c.steps, P.slot, P.tick);
        }
        // Count the separate ticks down a column left of the slot and one right of it.
        for (std::uint32_t x : {5u, 35u}) {
            int runs = 0;
            bool in = false;
            for (std::uint32_t y = 0; y < 400; ++y) {
                const bool on = pm.pixel(x, y).a > 0;
                runs += on && !in;
                in = on;
            }
            EXPECT_EQ(runs, c.pairs) << "steps " << c.steps << " column " << x;
        }
        EXPECT_TRUE(is_colour(pm.pixel(20, 200), P.slot));
    }
    // The bottom tick sits at value 0's cap centre, the top one at value 1's: 12 + 376 and 12.
    Selector selector;
    const Pixmap pm = render(selector, {0, 0, 40, 400}, {.value = 0.5f, .steps = 2}, 1, 40, 400);
    EXPECT_GT(pm.pixel(5, 12).a, 0);
    EXPECT_TRUE(is_colour(pm.pixel(5, 200), P.cap));  // the cap at the continuous value
    EXPECT_TRUE(transparent(pm.pixel(5, 100)));
}

TEST(Bat, LeverPositions) {
    const BatPalette P{};
    Bat bat;
    // 40 x 40: r = 20, base disc 9, lever 17 long and 4.4 wide, centre dot 3.52.
    const Rect r{0, 0, 40, 40};
    struct Case {
        WidgetState state;
        bool up, down, dot;
        Rgba lever;
    } cases[] = {
        {{.value = 1.0f}, true, false, false, P.lever},
        {{.value = 0.0f}, false, true, false, P.lever},
        {{.value = 0.5f, .steps = 2}, true, false, false, P.lever},
        {{.value = 0.5f, .steps = 3}, false, false, true, P.lever},
        {{.value = 0.5f, .steps = 3, .pressed = true}, false, false, true, P.lever_pressed},
        {{.value = 0.75f, .steps = 3}, true, false, false, P.lever},  // not below 0.75: up
        {{.value = 0.26f, .steps = 3}, false, false, true, P.lever},
        {{.value = 0.25f, .steps = 3}, false, true, false, P.lever},
        {{.value = 1.0f, .pressed = true}, true, false, false, P.lever_pressed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state.value << " steps " << c.state.steps);
        const Pixmap pm = render(bat, r, c.state, 1, 40, 40);
        EXPECT_TRUE(c.up ? is_colour(pm.pixel(20, 6), c.lever) : transparent(pm.pixel(20, 6)));
        EXPECT_TRUE(c.down ? is_colour(pm.pixel(20, 34), c.lever) : transparent(pm.pixel(20, 34)));
        EXPECT_TRUE(is_colour(pm.pixel(20, 20), c.lever));
        EXPECT_TRUE(is_colour(pm.pixel(13, 20), P.base));
        if (c.dot) {
            EXPECT_TRUE(is_colour(pm.pixel(20, 25), P.base));
        }
    }
}

TEST(LampPushTabField, StateColours) {
    const LampPalette L{};
    Lamp lamp;
    const Rect r{0, 0, 50, 20};  // inset 2.4
    struct LampCase {
        WidgetState state;
        Rgba colour;
    } lamps[] = {
        {{.value = 0.5f}, L.lit},  // exactly 0.5 is lit
        {{.value = 0.49f}, L.off},
        {{.value = 0.0f, .hover = true}, L.hot},
        {{.value = 0.0f, .pressed = true}, L.hot},
        {{.value = 1.0f, .hover = true}, L.lit},
    };
    for (const auto& c : lamps) {
        const Pixmap pm = render(lamp, r, c.state, 1, 50, 20);
        EXPECT_TRUE(is_colour(pm.pixel(25, 10), c.colour)) << c.state.value;
        EXPECT_TRUE(is_colour(pm.pixel(4, 4), c.colour)) << c.state.value;
        EXPECT_TRUE(transparent(pm.pixel(1, 10))) << c.state.value;  // inside the inset
    }

    Push push;
    EXPECT_EQ(render(push, r, {.value = 1.0f}, 1, 50, 20).bytes(),
              Pixmap(50, 20).bytes());  // faceplate shows
    EXPECT_EQ(render(push, r, {.hover = true}, 1, 50, 20).pixel(25, 10), (Pixel{22, 22, 22, 22}));
    EXPECT_EQ(render(push, r, {.hover = true, .pressed = true}, 1, 50, 20).pixel(25, 10),
              (Pixel{48, 48, 48, 48}));

    const TabPalette T{};
    Tab tab;
    // 50 x 20: lamp side 6 at x 39.2..45.2, y 7..13.
    const Pixmap idle = render(tab, r, {}, 1, 50, 20);
    EXPECT_TRUE(is_colour(idle.pixel(10, 10), T.body));
    EXPECT_TRUE(is_colour(idle.pixel(42, 10), T.lamp_off));
    const Pixmap shown = render(tab, r, {.value = 1.0f, .selected = true}, 1, 50, 20);
    EXPECT_TRUE(is_colour(shown.pixel(10, 10), T.body_selected));
    EXPECT_TRUE(is_colour(shown.pixel(42, 10), T.lamp_lit));
    EXPECT_TRUE(is_colour(shown.pixel(36, 10), T.body_selected));

    const FieldPalette F{};
    Field field;
    EXPECT_TRUE(is_colour(render(field, {0, 0, 80, 20}, {}, 1, 80, 20).pixel(20, 10), F.fill));
    EXPECT_TRUE(
        is_colour(render(field, {0, 0, 80, 20}, {.hover = true}, 1, 80, 20).pixel(20, 10), F.fill_hot));
}

// The outline is one device pixel at every zoom: a row through the middle changes from
// outline-over-fill to plain fill after exactly one pixel on either side.
TEST(Field, OutlineIsOneDevicePixel) {
    const FieldPalette F{};
    Field field;
    // Half the edge pixel is fill (the box is inset by half a pixel), all of it outline.
    const Pixel edge{85, 85, 86, 173};
    auto near_edge = [&](const Pixel& p) {
        return std::abs(p.r - edge.r) <= 2 && std::abs(p.a - edge.a) <= 2;
    };
    for (float scale : {1.0f, 1.5f, 2.0f, 3.0f}) {
        SCOPED_TRACE(scale);
        const Rect r{2, 2, 60, 20};  // whole device pixels at each of these scales
        const auto w = static_cast<std::uint32_t>(66 * scale), h = static_cast<std::uint32_t>(24 * scale);
        const Pixmap pm = render(field, r, {}, scale, w, h);
        const auto y = static_cast<std::uint32_t>(12 * scale);
        const auto x0 = static_cast<std::uint32_t>(2 * scale),
                   x1 = static_cast<std::uint32_t>(62 * scale) - 1;
        EXPECT_TRUE(transparent(pm.pixel(x0 - 1, y)));
        EXPECT_TRUE(near_edge(pm.pixel(x0, y))) << pm.pixel(x0, y);
        EXPECT_TRUE(is_colour(pm.pixel(x0 + 1, y), F.fill));
        EXPECT_TRUE(is_colour(pm.pixel(x0 + 5, y), F.fill));
        EXPECT_TRUE(near_edge(pm.pixel(x1, y)));
        EXPECT_TRUE(is_colour(pm.pixel(x1 - 1, y), F.fill));
        EXPECT_TRUE(transparent(pm.pixel(x1 + 1, y)));
    }
    // The chevron is centred in the last h of the field, its tip at (72, 11.44).
    const Pixmap pm = render(field, {0, 0, 80, 20}, {}, 2, 160, 40);
    EXPECT_TRUE(is_colour(pm.pixel(144, 22), F.chevron, 3));
    EXPECT_TRUE(is_colour(pm.pixel(144, 17), F.fill));
}

TEST(RoundedRect, RadiusIsFittedToTheRect) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    struct Case {
        Rect rect;
        float radius;
        bool some;
        float fitted;
    } cases[] = {
        {{0, 0, 10, 20}, 3, true, 3},   {{0, 0, 10, 20}, 100, true, 5},  // a stadium
        {{0, 0, 10, 10}, 100, true, 5},                                  // a circle-like square
        {{0, 0, 10, 20}, -2, true, 0},                                   // square corners
        {{0, 0, 10, 20}, NaN, true, 5}, {{0, 0, 30, 20}, NaN, true, 10}, {{0, 0, 0, 20}, 3, false, 0},
        {{0, 0, 10, -1}, 3, false, 0},  {{NaN, 0, 10, 20}, 3, false, 0}, {{0, 0, Inf, 20}, 3, false, 0},
    };
    for (const auto& c : cases) {
        const auto rr = rounded_rect(c.rect, c.radius);
        ASSERT_EQ(rr.has_value(), c.some) << c.rect.w << "x" << c.rect.h << " r " << c.radius;
        if (rr) {
            EXPECT_FLOAT_EQ(rr->radius, c.fitted) << c.rect.w << "x" << c.rect.h << " r " << c.radius;
        }
    }
}

TEST(RoundedRect, PathStartsAtTheTopEdgeAndRunsClockwise) {
    Pixmap pm(40, 40);
    const Canvas canvas(pm.view(), Transform{});
    rounded_rect({4, 6, 30, 20}, 5)->trace(canvas.cr());
    cairo_path_t* path = cairo_copy_path(canvas.cr());
    ASSERT_GE(path->num_data, 4);
    EXPECT_EQ(path->data[0].header.type, CAIRO_PATH_MOVE_TO);
    EXPECT_DOUBLE_EQ(path->data[1].point.x, 9);
    EXPECT_DOUBLE_EQ(path->data[1].point.y, 6);
    EXPECT_EQ(path->data[2].header.type, CAIRO_PATH_LINE_TO);
    EXPECT_DOUBLE_EQ(path->data[3].point.x, 29);  // along the top edge to the right
    EXPECT_DOUBLE_EQ(path->data[3].point.y, 6);
    cairo_path_destroy(path);

    // Filled: the square corners stay empty, the edges' middles are covered.
    fill_rounded_rect(canvas, Rgba{255, 0, 0, 255}, {4, 6, 30, 20}, 5);
    cairo_surface_flush(cairo_get_target(canvas.cr()));
    EXPECT_TRUE(transparent(pm.pixel(4, 6)));
    EXPECT_TRUE(transparent(pm.pixel(33, 25)));
    EXPECT_TRUE(is_colour(pm.pixel(19, 6), Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(is_colour(pm.pixel(4, 16), Rgba{255, 0, 0, 255}));
}
