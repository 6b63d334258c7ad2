/*
 * Renders sprite-backed knobs, switches, tabs and faders onto small pixmaps and reads single
 * pixels back. The frames are mostly flat, distinct colours, so the colour at a probe tells which
 * frame was drawn there. A TestSkin encodes pixmaps as PNGs and wires them into a Skin, a
 * SkinCache turns that Skin into a raster shared by the widgets built on it, and the widgets draw
 * from the raster. Frame-choice rules are also checked directly through static functions, without
 * drawing. The last test covers how a control's kind and skin select its widget class. A TestSkin
 * has to outlive the widgets drawing from it, because its images are views into its own storage.
 */
#include "tessaplate-core/sprite_widgets.hpp"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <vector>

#include "tessaplate-core/meter.hpp"
#include "tessaplate-core/scope.hpp"
#include "tessaplate-core/widget_select.hpp"
#include "widget_test_support.hpp"

using namespace tessaplate_core;

namespace {

// The colours are opaque and differ pairwise in at least one channel by 200, so a probe cannot
// mistake one frame for another.
constexpr std::array<Rgba, 6> SOLID{{{200, 0, 0, 255},
                                     {0, 200, 0, 255},
                                     {0, 0, 200, 255},
                                     {200, 200, 0, 255},
                                     {0, 200, 200, 255},
                                     {200, 0, 200, 255}}};
constexpr Rgba WHITE{255, 255, 255, 255};

// Channels are copied unchanged into a Pixel, which holds premultiplied values, so this suits
// opaque colours only.
Pixmap solid(std::uint32_t w, std::uint32_t h, Rgba c) {
    Pixmap pm(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            pm.set_pixel(x, y, Pixel{c.r, c.g, c.b, c.a});
    return pm;
}

// A pointer mark: a white block at the top centre of a transparent 20 x 20 frame.
Pixmap pointer() {
    // The block covers x 8..11 and y 0..5, so it lies 4 to 10 pixels from the centre (10, 10). The
    // centre pixel therefore stays clear at any angle and shows the frame underneath.
    Pixmap pm(20, 20);
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 8; x < 12; ++x)
            pm.set_pixel(x, y, Pixel{255, 255, 255, 255});
    return pm;
}

// A skin whose frames are the given pixmaps, each a single scale-1 variant of its own size
// (heights may be given fractional, as the fader cap's 10.8).
struct TestSkin {
    // Deques, because push_back leaves existing elements where they are: the variants view the PNG
    // bytes and the images view the variants, and a growing vector would move the variant arrays
    // away from under those views.
    std::deque<std::vector<std::uint8_t>> png;
    std::deque<std::array<ImageVariant, 1>> variants;
    std::vector<Image> images;
    Skin skin;

    TestSkin(std::vector<Pixmap> frames, float period, std::vector<float> heights = {}) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // The order matters: the bytes must be in their final place before the variant views
            // them, and the variant before the image does.
            png.push_back(encode_png(frames[i]));
            variants.push_back({ImageVariant{1.0f, png.back()}});
            // Frames without an entry in heights use their pixmap's own height. An 11-row pixmap
            // given as 10.8 still matches at scale 1, since 10.8 rounds to 11 physical rows, and
            // so needs no resampling.
            const float h = i < heights.size() ? heights[i] : static_cast<float>(frames[i].height());
            images.push_back(
                Image{Image::PNG_BYTES, variants.back(), static_cast<float>(frames[i].width()), h});
        }
        // Built after the loop, when the images vector has stopped growing and its elements no
        // longer move.
        skin = Skin{"test", images, 270.0f, period};
    }
};

// Frame 0 is the turning pointer and frame k shows SOLID[k - 1]. SOLID has six entries, so n may
// be at most 7.
std::vector<Pixmap> knob_frames(std::size_t n) {
    std::vector<Pixmap> f{pointer()};
    for (std::size_t i = 1; i < n; ++i)
        f.push_back(solid(20, 20, SOLID[i - 1]));
    return f;
}

}  // namespace

TEST(SpriteKnob, UprightFrameByAngle) {
    // The expected index is the angle (value - 0.5) x sweep, wrapped into one period, scaled to
    // the number of upright frames, rounded, wrapped again, plus 1 to skip the pointer. The second
    // wrap matters with two frames: value 0 gives 225 / 360 x 1 = 0.625, which rounds to 1 and
    // must return to the only upright frame.
    struct Case {
        std::size_t frames;
        float value;
        std::size_t upright;
    } cases[] = {
        {2, 0.0f, 1},  {2, 0.5f, 1},
        {2, 1.0f, 1},                                  // two frames: always frame 1
        {5, 0.5f, 1},                                  // 0 deg
        {5, 1.0f, 3},                                  // 135 / 360 x 4 = 1.5 rounds to 2
        {5, 0.0f, 4},                                  // -135 + 360 = 225: 2.5 rounds to 3
        {5, 2.0f, 3},                                  // values clamp
        {5, -1.0f, 4}, {5, 0.5f + 90.0f / 270.0f, 2},  // 90 deg: exactly one quarter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpriteKnob::upright_frame(c.value, c.frames, 270.0f, 360.0f), c.upright)
            << c.frames << " frames @" << c.value;
    }
}

// Frame 0 turns about the control's centre, clockwise with the value; the upright frame under it
// never turns.
TEST(SpriteKnob, RotatingFrameAndFilm) {
    TestSkin two(knob_frames(2), 360.0f);
    SkinCache cache;
    SpriteKnob knob(cache.get(two.skin), 270.0f, 360.0f);
    const Rect r{0, 0, 20, 20};
    // The marks sit on the pointer's axis, about 7.5 pixels from the centre. At value 1 the angle
    // is 135 degrees, down and to the right, so the centre of pixel (15, 15) is offset by (5.5,
    // 5.5); value 0 mirrors it to (4, 15).
    struct Case {
        float value;
        std::uint32_t mark_x, mark_y;
    } marks[] = {{0.5f, 10, 2}, {0.0f, 4, 15}, {1.0f, 15, 15}};
    for (const auto& c : marks) {
        const Pixmap pm = render(knob, r, {.value = c.value}, 1, 20, 20);
        EXPECT_TRUE(is_colour(pm.pixel(c.mark_x, c.mark_y), WHITE, 8)) << c.value;
        EXPECT_TRUE(is_colour(pm.pixel(10, 10), SOLID[0])) << c.value;
        EXPECT_TRUE(is_colour(pm.pixel(10, 18), SOLID[0])) << c.value;
    }

    // Five frames by angle: the upright frame shows at the centre.
    TestSkin five(knob_frames(5), 360.0f);
    // The colour index is one below the frame number, because SOLID starts at frame 1 here.
    SpriteKnob k5(cache.get(five.skin), 270.0f, 360.0f);
    EXPECT_TRUE(is_colour(render(k5, r, {.value = 1.0f}, 1, 20, 20).pixel(10, 10), SOLID[2]));  // frame 3
    EXPECT_TRUE(is_colour(render(k5, r, {.value = 0.0f}, 1, 20, 20).pixel(10, 10), SOLID[3]));  // frame 4

    // Six frames, no period: a film of positions, nothing turning.
    std::vector<Pixmap> film;
    for (const Rgba& c : SOLID)
        film.push_back(solid(20, 20, c));
    TestSkin six(std::move(film), 0.0f);
    SpriteKnob k6(cache.get(six.skin), 270.0f, 0.0f);
    // The index is the clamped value x 5, rounded: 0.5 gives 2.5 and so 3, 0.29 gives 1.45 and so
    // 1, 0.31 gives 1.55 and so 2, and 7 clamps to the last frame.
    struct Film {
        float value;
        std::size_t frame;
    } films[] = {{0.0f, 0}, {1.0f, 5}, {0.5f, 3}, {0.29f, 1}, {0.31f, 2}, {7.0f, 5}};
    for (const auto& c : films) {
        const Pixmap pm = render(k6, r, {.value = c.value}, 1, 20, 20);
        EXPECT_TRUE(is_colour(pm.pixel(10, 10), SOLID[c.frame])) << c.value;
        EXPECT_TRUE(is_colour(pm.pixel(10, 2), SOLID[c.frame])) << c.value;
    }

    // Two frames, no period: frame 0 fixed, frame 1 turning over it.
    TestSkin base_and_pointer({solid(20, 20, SOLID[4]), pointer()}, 0.0f);
    SpriteKnob k2(cache.get(base_and_pointer.skin), 270.0f, 0.0f);
    // At value 1 the mark has turned to 135 degrees, so (15, 15) is white while its unturned
    // position (10, 2) shows the base again.
    const Pixmap pm = render(k2, r, {.value = 1.0f}, 1, 20, 20);
    EXPECT_TRUE(is_colour(pm.pixel(15, 15), WHITE, 8));
    EXPECT_TRUE(is_colour(pm.pixel(10, 2), SOLID[4]));
}

// Every control with the skin shares its frames: a change of scale decodes each frame once more,
// however many controls draw.
TEST(SpriteKnob, ControlsShareFramesAcrossAZoomChange) {
    TestSkin skin(knob_frames(2), 360.0f);
    SkinCache cache;
    // Both controls ask for the same Skin object, which is what the cache goes by; an equal copy
    // of the skin would get a raster of its own.
    SpriteKnob a(cache.get(skin.skin), 270.0f, 360.0f), b(cache.get(skin.skin), 270.0f, 360.0f);
    ASSERT_EQ(a.skin(), b.skin());
    for (float scale : {1.0f, 2.0f}) {
        // Wide enough for the second control at scale 2, which spans x 50 to 90.
        Pixmap pm(100, 50);
        for (SpriteKnob* k : {&a, &b}) {
            k->draw(pm.view(), {k == &a ? 0.0f : 25.0f, 0, 20, 20}, Transform::scale_translate(scale, 0, 0),
                    {});
        }
        EXPECT_EQ(a.skin()->prepared_scale(), scale);
        // The frame is drawn at its own size: at scale 2 it covers 40 device pixels, not 20.
        EXPECT_TRUE(is_colour(pm.pixel(static_cast<std::uint32_t>(18 * scale), 10), SOLID[0]));
    }
    // One decode per scale, 1 and 2. Were the frames not shared, two controls at two scales would
    // need four.
    EXPECT_EQ(a.skin()->frame(0).decodes(), 2u);
    EXPECT_EQ(a.skin()->frame(1).decodes(), 2u);
}

TEST(SpriteKnobDeathTest, NeedsTwoFrames) {
    TestSkin one({solid(20, 20, SOLID[0])}, 360.0f);
    SkinCache cache;
    // Building the knob with too few frames succeeds; it is drawing that asks for the upright
    // frame 1 and stops, so only the render is inside the death check.
    SpriteKnob knob(cache.get(one.skin), 270.0f, 360.0f);
    EXPECT_DEATH(render(knob, {0, 0, 20, 20}, {}, 1, 20, 20), "index 1 out of range for 1");
}

TEST(SpriteSwitchAndTab, FrameChoice) {
    // The index is the clamped value x (frames - 1), rounded with halves up. With three frames
    // 0.74 gives 1.48 and so 1, while 0.75 gives 1.5 and so 2.
    struct SwitchCase {
        std::size_t frames;
        float value;
        std::size_t frame;
    } switches[] = {
        {2, 0.0f, 0},  {2, 0.49f, 0}, {2, 0.5f, 1}, {2, 1.0f, 1},
        {3, 0.2f, 0},  {3, 0.25f, 1},  // 0.5 rounds up
        {3, 0.74f, 1}, {3, 0.75f, 2}, {3, 1.5f, 2}, {5, 0.5f, 2},
    };
    for (const auto& c : switches)
        EXPECT_EQ(SpriteSwitch::frame_for(c.value, c.frames), c.frame) << c.frames << " @" << c.value;

    // With two or three frames only the selection counts, giving 0 or 1. With four, selection adds
    // 2 and a value of 0.5 or more adds 1, so a selected tab at value 1 takes frame 3.
    struct TabCase {
        std::size_t frames;
        WidgetState state;
        std::size_t frame;
    } tabs[] = {
        {2, {.value = 0.0f}, 0},
        {2, {.value = 1.0f}, 0},
        {2, {.value = 0.0f, .selected = true}, 1},  // selected, whatever the value
        {2, {.value = 1.0f, .selected = true}, 1},
        {3, {.value = 1.0f, .selected = true}, 1},
        {4, {.value = 0.0f}, 0},
        {4, {.value = 0.5f}, 1},
        {4, {.value = 0.0f, .selected = true}, 2},
        {4, {.value = 1.0f, .selected = true}, 3},
    };
    for (const auto& c : tabs)
        EXPECT_EQ(SpriteTab::frame_for(c.state, c.frames), c.frame) << c.frames << " @" << c.state.value;

    // And as drawn.
    TestSkin keys(
        {solid(30, 12, SOLID[0]), solid(30, 12, SOLID[1]), solid(30, 12, SOLID[2]), solid(30, 12, SOLID[3])},
        0.0f);
    SkinCache cache;
    SpriteSwitch sw(cache.get(keys.skin));
    SpriteTab tab(cache.get(keys.skin));
    // The offset corner makes placement visible: the rect covers x 2..31 and y 3..14, so (15, 8)
    // is inside and x = 1 just outside. The switch's 0.4 x 3 = 1.2 picks frame 1.
    const Rect r{2, 3, 30, 12};
    EXPECT_TRUE(is_colour(render(sw, r, {.value = 0.4f}, 1, 40, 20).pixel(15, 8), SOLID[1]));
    EXPECT_TRUE(
        is_colour(render(tab, r, {.value = 1.0f, .selected = true}, 1, 40, 20).pixel(15, 8), SOLID[3]));
    EXPECT_TRUE(transparent(render(tab, r, {}, 1, 40, 20).pixel(1, 8)));  // placed at the rect's corner
}

// 18 x 68: cap 10.8 high, travel 57.2. Track, lit track and cap are solid colours.
TEST(SpriteFader, TrackLitPartAndCap) {
    const Rgba track = SOLID[0], lit = SOLID[1], cap = SOLID[2], dim_cap = SOLID[3];
    TestSkin three({solid(18, 68, track), solid(18, 68, lit), solid(18, 11, cap)}, 0.0f, {68, 68, 10.8f});
    SkinCache cache;
    SpriteFader fader(cache.get(three.skin), SelectorPalette{}, false);
    const Rect r{0, 0, 18, 68};
    // The cap's top is at (1 - value) x 57.2, so at 0.5 it covers 28.6 to 39.4: y 20 lies above
    // it, 33 on it and 50 below, where the track is lit. At 0 it covers 57.2 to 68.
    struct Probe {
        float value;
        std::uint32_t y;
        Rgba colour;
    } probes[] = {
        {1.0f, 3, cap},    {1.0f, 14, lit}, {1.0f, 66, lit},  // lit from under the cap at the top
        {0.0f, 30, track}, {0.0f, 65, cap},                   // the bottom half-cap hides under the cap
        {0.5f, 20, track}, {0.5f, 33, cap}, {0.5f, 50, lit},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(is_colour(render(fader, r, {.value = p.value}, 1, 18, 68).pixel(9, p.y), p.colour))
            << p.value << " y " << p.y;
    EXPECT_FALSE(fader.draws_dimmed());

    // Four frames: the last is the dimmed cap; dimmed, no lit part is drawn and the widget fades
    // itself.
    TestSkin four({solid(18, 68, track), solid(18, 68, lit), solid(18, 11, cap), solid(18, 11, dim_cap)},
                  0.0f, {68, 68, 10.8f, 10.8f});
    SpriteFader f4(cache.get(four.skin), SelectorPalette{}, false);
    // This takes both the fourth frame and a plain fader: three frames, or the same four used as a
    // selector, report false.
    EXPECT_TRUE(f4.draws_dimmed());
    EXPECT_FALSE(SpriteFader(cache.get(four.skin), SelectorPalette{}, true).draws_dimmed());
    const Pixmap bright = render(f4, r, {.value = 0.5f}, 1, 18, 68);
    EXPECT_TRUE(is_colour(bright.pixel(9, 33), cap));
    EXPECT_TRUE(is_colour(bright.pixel(9, 50), lit));
    // The same two probes as in the bright render, so both the swapped cap and the missing lit
    // part show.
    const Pixmap dim = render(f4, r, {.value = 0.5f, .dimmed = true}, 1, 18, 68);
    EXPECT_TRUE(is_colour(dim.pixel(9, 33), dim_cap));
    EXPECT_TRUE(is_colour(dim.pixel(9, 50), track));

    // Two frames: track and cap, nothing lit.
    TestSkin two({solid(18, 68, track), solid(18, 11, cap)}, 0.0f, {68, 10.8f});
    // With two frames the second is the cap, not a lit track, so below the cap the plain track
    // must show.
    SpriteFader f2(cache.get(two.skin), SelectorPalette{}, false);
    const Pixmap plain = render(f2, r, {.value = 0.5f}, 1, 18, 68);
    EXPECT_TRUE(is_colour(plain.pixel(9, 50), track));
    EXPECT_TRUE(is_colour(plain.pixel(9, 33), cap));
}

TEST(SpriteFader, CapOnlySkinDrawsAVectorSlot) {
    const SelectorPalette P{};
    // The single frame is taken as the cap, and the slot around it is drawn in the palette's
    // colours.
    TestSkin one({solid(40, 24, SOLID[5])}, 0.0f);
    SkinCache cache;
    const Rect r{0, 0, 40, 200};  // cap 24 high; at value 0.5 its top is at 88
    SpriteFader fader(cache.get(one.skin), P, false);
    const Pixmap pm = render(fader, r, {.value = 0.5f}, 1, 40, 200);
    EXPECT_TRUE(is_colour(pm.pixel(20, 40), P.slot));
    EXPECT_TRUE(is_colour(pm.pixel(20, 150), P.accent));
    EXPECT_TRUE(is_colour(pm.pixel(20, 100), SOLID[5]));

    SpriteFader selector(cache.get(one.skin), P, true);
    const Pixmap sel = render(selector, r, {.value = 0.5f, .steps = 3}, 1, 40, 200);
    EXPECT_TRUE(is_colour(sel.pixel(20, 150), P.slot));  // no lit part; ticks beside the slot
    // The top tick is level with the cap's centre at value 1, which is 24 / 2 = 12 down. Only its
    // coverage is checked, not its colour.
    EXPECT_GT(sel.pixel(5, 12).a, 0);
    EXPECT_TRUE(is_colour(sel.pixel(20, 100), SOLID[5]));
}

TEST(WidgetFor, KindAndSkinChooseTheWidget) {
    TestSkin art(knob_frames(2), 360.0f);
    // Differs from the 270 that TestSkin sets, so the sweep check below proves the knob reads its
    // skin. It must be set before any widget is made.
    art.skin.sweep = 300.0f;
    SkinCache cache;
    auto make = [&](ControlKind kind, bool skinned) {
        return widget_for(Control{{0, 0, 20, 20}, "c", skinned ? &art.skin : nullptr, kind}, cache);
    };
    // Plain function pointers suffice because the type checks capture nothing. A kind with the
    // same check in both columns keeps its widget class whatever its skin.
    struct Case {
        ControlKind kind;
        bool (*with_skin)(const Widget*);
        bool (*without)(const Widget*);
    };
#define KIND(T) [](const Widget* w) { return dynamic_cast<const T*>(w) != nullptr; }
    const Case cases[] = {
        {ControlKind::Knob, KIND(SpriteKnob), KIND(Knob)},
        {ControlKind::Fader, KIND(SpriteFader), KIND(Fader)},
        {ControlKind::Selector, KIND(SpriteFader), KIND(Selector)},
        {ControlKind::Toggle, KIND(SpriteSwitch), KIND(Bat)},
        {ControlKind::Button, KIND(SpriteSwitch), KIND(Lamp)},
        {ControlKind::Dropdown, KIND(Field), KIND(Field)},
        {ControlKind::Preset, KIND(Field), KIND(Field)},
        {ControlKind::Action, KIND(Push), KIND(Push)},
        {ControlKind::Scope, KIND(Scope), KIND(Scope)},
        {ControlKind::Meter, KIND(Meter), KIND(Meter)},
        {ControlKind::Canvas, KIND(Blank), KIND(Blank)},
        {ControlKind::Radio, KIND(SpriteSwitch), KIND(Lamp)},
        {ControlKind::Tab, KIND(SpriteTab), KIND(Tab)},
    };
#undef KIND
    for (const auto& c : cases) {
        // The widget is a temporary that lives until the end of the statement, long enough for the
        // check on its raw pointer.
        EXPECT_TRUE(c.with_skin(make(c.kind, true).get())) << control_kind_name(c.kind) << " with a skin";
        EXPECT_TRUE(c.without(make(c.kind, false).get())) << control_kind_name(c.kind);
    }

    const auto knob = make(ControlKind::Knob, true);
    const auto& sk = dynamic_cast<const SpriteKnob&>(*knob);
    EXPECT_EQ(sk.sweep(), 300.0f);
    EXPECT_EQ(sk.period(), 360.0f);
    // Fader and Selector share one class when skinned, so only this flag tells them apart.
    EXPECT_TRUE(dynamic_cast<const SpriteFader&>(*make(ControlKind::Selector, true)).selector());
    EXPECT_FALSE(dynamic_cast<const SpriteFader&>(*make(ControlKind::Fader, true)).selector());
    // The controls made so far point at the same Skin or at none, and those without one add no
    // entry.
    EXPECT_EQ(cache.size(), 1u);  // one shared raster for every control with the skin

    // A skinned field never touches its skin.
    SkinCache untouched;
    TestSkin other(knob_frames(2), 0.0f);
    const auto field =
        widget_for(Control{{0, 0, 80, 18}, "f", &other.skin, ControlKind::Dropdown}, untouched);
    // Rendered before the count is read, so a raster fetched only on drawing would be noticed too.
    render(*field, {0, 0, 80, 18}, {}, 1, 80, 18);
    EXPECT_EQ(untouched.size(), 0u);

    // Meters and scopes come with the standard looks over fresh shared cells.
    const auto meter = default_widget(ControlKind::Meter);
    const auto& m = dynamic_cast<const Meter&>(*meter);
    EXPECT_EQ(m.style().segments, 27);
    EXPECT_EQ(m.style().hold, 1500.0);
    EXPECT_EQ(*m.levels(), MeterLevels{});
    // Compares the pointers, not the levels, which start out equal: two default meters must not
    // share a cell, or feeding one would move the other.
    EXPECT_NE(m.levels(), dynamic_cast<const Meter&>(*default_widget(ControlKind::Meter)).levels());
    const auto scope = default_widget(ControlKind::Scope);
    const auto& s = dynamic_cast<const Scope&>(*scope);
    EXPECT_FALSE(s.look().centre.has_value());
    EXPECT_EQ(s.look().range, 1.0f);
    EXPECT_EQ(s.look().trace_width, 1.0f);
    // The pointer is tested first, so a missing buffer fails the check instead of being
    // dereferenced.
    EXPECT_TRUE(s.samples() && s.samples()->empty());
    // A canvas draws nothing.
    EXPECT_EQ(
        render(*default_widget(ControlKind::Canvas), {0, 0, 10, 10}, {.value = 1, .hover = true}, 1, 10, 10)
            .bytes(),
        Pixmap(10, 10).bytes());
}
