/*
 * Checks the Compositor mainly through its damage list and its rendered pixels, using small
 * widgets, overlays and sources whose output can be worked out by hand. A test usually builds a
 * compositor, renders once to use up the full-frame damage of construction, makes a change and
 * then reads the list, after prepare() where overlays or page art play a part. The last test
 * drives random changes and compares incremental frames with fresh ones. Images and skins refer to
 * arrays held by the tests, which have to outlive the compositors that use them.
 */
#include "tessaplate-core/compositor.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

#include "tessaplate-core/dot_text.hpp"
#include "tessaplate-core/lcd.hpp"
#include "tessaplate-core/sprite_widgets.hpp"

using namespace tessaplate_core;

namespace {

// Ends of the 32-bit range, for rects whose far edge may not fit in 32 bits.
constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// Fills its rect (anti-aliased, so fractional edges blend) in a colour that follows the value.
class FillWidget final : public Widget {
  public:
    explicit FillWidget(std::uint8_t alpha = 255, bool self_dims = false)
        : alpha_(alpha), self_dims_(self_dims) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override {
        Canvas canvas(pixmap, transform);
        canvas.set_colour(colour(state));
        cairo_rectangle(canvas.cr(), rect.x, rect.y, rect.w, rect.h);
        cairo_fill(canvas.cr());
    }
    // Makes the compositor skip its fade, although colour() pays no heed to dimmed; that lets a
    // test see the difference as unchanged pixels.
    bool draws_dimmed() const override { return self_dims_; }
    // Hover adds 100 to green and the value scales red, so a change of either shows up: value 1
    // without hover is (255, 60, 200).
    Rgba colour(const WidgetState& s) const {
        return {static_cast<std::uint8_t>(s.value * 255.0f), static_cast<std::uint8_t>(60 + 100 * s.hover),
                200, alpha_};
    }

  private:
    std::uint8_t alpha_;
    bool self_dims_;
};

// A dot-matrix display whose lit dots follow the value.
class LcdWidget final : public Widget {
  public:
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override {
        LcdBitmap dots(9, 5);
        // The far end moves from column 0 at value 0 to column 8 at value 1, the last of the nine,
        // so a new value changes which dots are lit.
        dots.line(0, 4, static_cast<std::int32_t>(state.value * 8.0f), 0, 255);
        dots.set(8, 4, 128);
        const LcdStyle style{
            {0.1f, 0.2f, 0.1f, 1}, {0.2f, 0.3f, 0.2f, 1}, {0.7f, 0.9f, 0.6f, 1}, 1.5f, 0.25f, 0.5f, 0.4f};
        dots.draw(pixmap, rect, transform, style);
    }
};

class NothingWidget final : public Widget {
  public:
    void draw(const PixmapMut&, const Rect&, const Transform&, const WidgetState&) override {}
};

class FillOverlay final : public Overlay {
  public:
    FillOverlay(Rect rect, Rgba colour, bool opaque) : rect_(rect), colour_(colour), opaque_(opaque) {}
    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override {
        Canvas canvas(pixmap, transform);
        canvas.set_colour(colour_);
        cairo_rectangle(canvas.cr(), rect_.x, rect_.y, rect_.w, rect_.h);
        cairo_fill(canvas.cr());
    }
    // The promise is taken from the flag and not checked against the colour, so opaque may be set
    // only with an alpha of 255; otherwise controls that show through would be skipped.
    std::optional<Rect> opaque() const override {
        return opaque_ ? std::optional<Rect>(rect_) : std::nullopt;
    }

  private:
    Rect rect_;
    Rgba colour_;
    bool opaque_;
};

// A faceplate of one solid colour at any scale.
class SolidSource final : public RasterSource {
  public:
    SolidSource(float w, float h, Pixel colour) : w_(w), h_(h), colour_(colour) {}
    LogicalSize size() const override { return {w_, h_}; }
    const Pixmap& faceplate(float scale) override {
        const PhysicalSize s = physical_size(w_, h_, scale);
        pixmap_ = Pixmap(s.width, s.height);
        for (std::uint32_t y = 0; y < s.height; ++y)
            for (std::uint32_t x = 0; x < s.width; ++x)
                pixmap_.set_pixel(x, y, colour_);
        return pixmap_;
    }

  private:
    float w_, h_;
    Pixel colour_;
    Pixmap pixmap_;
};

std::vector<std::unique_ptr<Widget>> fills(std::size_t n) {
    std::vector<std::unique_ptr<Widget>> out;
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(std::make_unique<FillWidget>());
    return out;
}

std::vector<PixelRect> list(const Compositor& c) {
    return {c.damage_list().begin(), c.damage_list().end()};
}

constexpr Pixel PLATE{40, 50, 60, 255};

// 100 x 50 with three controls and one page group of two pages (no art: both fill alike).
constexpr std::array<Image, 2> NO_ART_PAGES{
    {Image{Image::PNG_BYTES, {}, 100, 50}, Image{Image::PNG_BYTES, {}, 100, 50}}};
// Page 0 is shown at first, so control c, on page 1 of this group, starts out hidden.
constexpr std::array<PageGroup, 1> SMALL_GROUPS{{{"fx", NO_ART_PAGES, {50, 10, 40, 30}}}};
constexpr std::array<Control, 3> SMALL_CONTROLS{{
    {{10, 10, 10, 10}, "a", nullptr, ControlKind::Knob, 0, "", 0, std::nullopt},
    {{30, 10, 10, 10}, "b", nullptr, ControlKind::Knob, 0, "", 1, std::nullopt},
    {{60, 20, 10, 10}, "c", nullptr, ControlKind::Knob, 0, "", 2, ControlPage{0, 1}},
}};
constexpr Layout SMALL{SMALL_CONTROLS, SMALL_GROUPS, 100, 50};

struct Rendered {
    Pixmap frame;
    std::vector<PixelRect> drawn;
};

}  // namespace

TEST(Compositor, DamageRules) {
    // Rects are given in device pixels and clipped to 100 x 50. Of the two extreme ones, {I32_MAX,
    // 0, U32_MAX, 10} starts right of the frame and goes, while the one at I32_MIN ends at
    // -2147483648 + 4294967295 = 2147483647 and so covers the frame, leaving {0, 0, 100, 50}.
    struct Case {
        std::vector<PixelRect> add;
        std::vector<PixelRect> expected;
    } cases[] = {
        {{{0, 0, 10, 10}, {2, 2, 3, 3}}, {{0, 0, 10, 10}}},
        {{{2, 2, 3, 3}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {{{2, 2, 3, 3}, {20, 2, 3, 3}, {0, 0, 30, 10}}, {{0, 0, 30, 10}}},       // every contained rect goes
        {{{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 10, 10}, {5, 5, 10, 10}}},    // overlaps stay apart
        {{{100, 0, 5, 5}, {-5, 0, 5, 5}, {3, 3, 0, 4}, {0, 50, 1, 1}}, {}},      // off the frame or empty
        {{{-5, -5, 10, 10}, {95, 45, 10, 10}}, {{0, 0, 5, 5}, {95, 45, 5, 5}}},  // clipped
        // The far edge is x + w beyond the 32-bit range: clipping must not overflow.
        {{{I32_MAX, 0, U32_MAX, 10}, {I32_MIN, I32_MIN, U32_MAX, U32_MAX}}, {{0, 0, 100, 50}}},
        {{{I32_MIN, 0, U32_MAX, 5}}, {{0, 0, 100, 5}}},
        {{{I32_MIN, 0, 10, 5}, {90, I32_MAX, U32_MAX, U32_MAX}}, {}},
    };
    for (const Case& c : cases) {
        auto comp = Compositor::with_widgets(SMALL, fills(3));
        SolidSource src(100, 50, PLATE);
        Pixmap frame(100, 50);
        // Uses up the full-frame damage of construction, which would otherwise contain and swallow
        // the rects of the case.
        comp.render(frame.view(), src, std::vector<WidgetState>(3));
        ASSERT_TRUE(comp.damage_list().empty());
        for (const PixelRect& r : c.add)
            comp.damage(r);
        EXPECT_EQ(list(comp), c.expected) << c.add.size() << " rects from " << c.add[0].x;
    }
}

TEST(Compositor, OverlaysMergeTheDamageUnderThem) {
    auto comp = Compositor::with_widgets(SMALL, fills(3));
    SolidSource src(100, 50, PLATE);
    Pixmap frame(100, 50);
    const std::vector<WidgetState> states(3);
    comp.render(frame.view(), src, states);

    comp.damage({0, 0, 10, 10});
    comp.damage({5, 5, 10, 10});
    comp.prepare();
    EXPECT_EQ(comp.damage_list().size(), 2u);  // no overlay: both stay
    comp.render(frame.view(), src, states);

    comp.push_overlay(std::make_unique<FillOverlay>(Rect{60, 30, 20, 10}, Rgba{9, 9, 9, 255}, false));
    comp.render(frame.view(), src, states);
    // Both this rect and the next reach into the overlay at x 60 to 80, y 30 to 40, without
    // touching each other. Their union runs from (58, 28) to (85, 45), hence {58, 28, 27, 17}.
    comp.damage({58, 28, 4, 4});
    comp.damage({75, 35, 10, 10});
    comp.damage({0, 0, 4, 4});  // away from the overlay: kept as it is
    comp.prepare();
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{0, 0, 4, 4}, {58, 28, 27, 17}}));

    // A merged box swallows rects it now contains, and repeats until nothing merges.
    comp.set_top(std::make_unique<FillOverlay>(Rect{0, 0, 100, 50}, Rgba{1, 2, 3, 40}, false));
    comp.render(frame.view(), src, states);
    comp.damage({1, 1, 2, 2});
    // Clipped to {90, 40, 10, 10} first; joined with {1, 1, 2, 2} it spans (1, 1) to (100, 50).
    comp.damage({90, 40, 20, 20});
    comp.prepare();
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{1, 1, 99, 49}}));
}

TEST(Compositor, OpaqueOverlaysHideControlsWithAPixelToSpare) {
    // The border pixel is given up because it may be covered in part: an opaque rect from 9.5
    // covers half of pixel 9. With {10, 9, 12, 12} the usable part starts at x 11, so column 10 of
    // control a could still show and has to be drawn.
    struct Case {
        Rect opaque;
        bool damaged;
    } cases[] = {
        {{9, 9, 12, 12}, false},     // control a (10,10,10,10) inside the rect shrunk to (10,10,10,10)
        {{9.5f, 9, 12, 12}, false},  // physical (9,9,13,12) shrinks to (10,10,11,10): a still inside
        {{10, 9, 12, 12}, true},     // a touches the opaque rect's border pixel
        {{8, 8, 2, 30}, true},       // unrelated
    };
    for (const Case& c : cases) {
        auto comp = Compositor::with_widgets(SMALL, fills(3));
        SolidSource src(100, 50, PLATE);
        Pixmap frame(100, 50);
        comp.push_overlay(std::make_unique<FillOverlay>(c.opaque, Rgba{0, 0, 0, 255}, true));
        comp.render(frame.view(), src, std::vector<WidgetState>(3));
        comp.damage_control(0);
        EXPECT_EQ(!comp.damage_list().empty(), c.damaged) << c.opaque.x;
    }
    // An opaque rect narrower than 3 pixels is never used, even when it covers the control.
    const std::array<Control, 1> one{
        {{{10, 10, 1, 10}, "thin", nullptr, ControlKind::Knob, 0, "", 0, std::nullopt}}};
    const Layout layout{one, {}, 100, 50};
    auto comp = Compositor::with_widgets(layout, fills(1));
    SolidSource src(100, 50, PLATE);
    Pixmap frame(100, 50);
    // Pixels 9 and 10 cover the control at x 10, but one pixel off both sides leaves no width, so
    // the control is damaged as usual.
    comp.set_top(std::make_unique<FillOverlay>(Rect{9, 9, 2, 12}, Rgba{0, 0, 0, 255}, true));
    comp.render(frame.view(), src, std::vector<WidgetState>(1));
    comp.damage_control(0);
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{10, 10, 1, 10}}));
}

TEST(Compositor, PagesScaleAndBadgeDamage) {
    auto comp = Compositor::with_widgets(SMALL, fills(3));
    SolidSource src(100, 50, PLATE);
    Pixmap frame(100, 50);
    const std::vector<WidgetState> states(3);
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{0, 0, 100, 50}}));  // construction paints all
    EXPECT_FALSE(comp.will_draw(2));                                   // on page 1, page 0 shown
    EXPECT_TRUE(comp.will_draw(0));
    comp.render(frame.view(), src, states);
    EXPECT_TRUE(comp.render(frame.view(), src, states).empty());  // nothing damaged, nothing drawn
    EXPECT_FALSE(comp.will_draw(0));

    comp.show_page(0, 0);
    EXPECT_TRUE(comp.damage_list().empty());
    comp.show_page(0, 1);
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{50, 10, 40, 30}}));
    EXPECT_TRUE(comp.will_draw(2));
    // Crops are made while rendering, not by show_page: the new page's crop is still missing here
    // and counted after the next render.
    EXPECT_EQ(comp.crops_built(), 1u);
    comp.render(frame.view(), src, states);
    EXPECT_EQ(comp.crops_built(), 2u);
    EXPECT_TRUE(comp.has_crop(0, 0) && comp.has_crop(0, 1));
    comp.show_page(0, 0);
    comp.render(frame.view(), src, states);
    EXPECT_EQ(comp.crops_built(), 2u);  // reused

    // Four characters take 4 x 4 - 1 = 15 dots, the last without its gap. The damage rounds
    // outwards: x 4 to 32.5 becomes 29 pixels, y 32.5 to 46 becomes 14.
    comp.set_badge("v1.2");  // 6 + 15 x 1.5 = 28.5 wide, from y 32.5 to 46
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{4, 32, 29, 14}}));
    comp.render(frame.view(), src, states);
    comp.set_badge("v1.2");
    EXPECT_TRUE(comp.damage_list().empty());
    // The damage has to cover the old badge as well as the new one, so it stays 29 wide although
    // the new one is 6.
    comp.set_badge("");  // still a 6-wide background
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{4, 32, 29, 14}}));
    comp.render(frame.view(), src, states);
    comp.set_badge(std::nullopt);
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{4, 32, 6, 14}}));
    // The width is 6 + 1.5 x (4n - 1) for n characters: 22.5 for three and 16.5 for two, where
    // counting the two bytes of é would give 22.5.
    EXPECT_FLOAT_EQ(BadgeGeometry::of("abc", 546).rect.w, 22.5f);
    EXPECT_FLOAT_EQ(BadgeGeometry::of("é1", 546).rect.w, 16.5f);  // characters, not bytes
    EXPECT_FLOAT_EQ(BadgeGeometry::of("", 546).rect.y, 528.5f);

    // A new scale damages the whole frame and drops the crops, which were cut at the old one.
    // Sizes round half up: 50 x 1.25 = 62.5 gives 63.
    comp.set_scale(1.25f);
    EXPECT_EQ(comp.frame_size(), (PhysicalSize{125, 63}));
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{0, 0, 125, 63}}));
    EXPECT_FALSE(comp.has_crop(0, 0));
    const std::array<Control, 0> none{};
    const Layout plate{none, {}, 1120, 546};
    auto big = Compositor::with_widgets(plate, {});
    big.set_scale(1.25f);
    EXPECT_EQ(big.frame_size(), (PhysicalSize{1400, 683}));
    big.set_scale(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(big.frame_size(), (PhysicalSize{1, 1}));
}

// Dimming fades a widget to 102/256 over what lay beneath it, over every byte of its rect; a
// widget that draws its own dimmed look, or draws nothing, is left as it is.
TEST(Compositor, DimmingIsExact) {
    // Widgets are matched to controls by position: opaque, translucent, self-dimming and, further
    // down, one that draws nothing.
    std::vector<std::unique_ptr<Widget>> widgets;
    widgets.push_back(std::make_unique<FillWidget>(255));
    widgets.push_back(std::make_unique<FillWidget>(128));
    widgets.push_back(std::make_unique<FillWidget>(255, true));
    const std::array<Control, 4> controls{{
        {{10, 10, 10, 10}, "a", nullptr, ControlKind::Knob, 0, "", 0, std::nullopt},
        {{30, 10, 10, 10}, "b", nullptr, ControlKind::Knob, 0, "", 1, std::nullopt},
        {{50, 10, 10, 10}, "c", nullptr, ControlKind::Knob, 0, "", 2, std::nullopt},
        {{70, 10, 10, 10}, "d", nullptr, ControlKind::Knob, 0, "", 3, std::nullopt},
    }};
    widgets.push_back(std::make_unique<NothingWidget>());
    const Layout layout{controls, {}, 100, 50};
    WidgetState lit;
    lit.value = 1.0f;
    std::vector<WidgetState> states(4, lit);
    for (auto& s : states)
        s.dimmed = true;

    SolidSource src(100, 50, PLATE);
    Pixmap undimmed(100, 50), dimmed(100, 50);
    {
        auto comp = Compositor::with_widgets(layout, std::move(widgets));
        comp.render(dimmed.view(), src, states);
        std::vector<WidgetState> plain(4, lit);
        // The second target is still blank and the first render used up the damage, so everything
        // has to be drawn again.
        comp.damage_all();
        comp.render(undimmed.view(), src, plain);
    }
    // Expects byte by byte the blend of the undimmed pixel with the plate, the only thing beneath
    // these controls.
    auto expect_faded = [&](std::uint32_t x, std::uint32_t y) {
        const Pixel d = undimmed.pixel(x, y), got = dimmed.pixel(x, y);
        EXPECT_EQ(got, (Pixel{dim_byte(d.r, PLATE.r), dim_byte(d.g, PLATE.g), dim_byte(d.b, PLATE.b),
                              dim_byte(d.a, PLATE.a)}))
            << x << "," << y;
    };
    expect_faded(10, 10);
    expect_faded(19, 19);
    expect_faded(35, 15);
    // Spelled out with numbers so that dim_byte is checked too: red is (26010 + 6160 + 128) >> 8 =
    // 126, green 54 and blue 116. The weights 102 and 154 add up to 256, and the added 128 rounds
    // to nearest.
    EXPECT_EQ(dimmed.pixel(15, 15),
              (Pixel{(255 * 102 + 40 * 154 + 128) >> 8, (60 * 102 + 50 * 154 + 128) >> 8,
                     (200 * 102 + 60 * 154 + 128) >> 8, 255}));
    EXPECT_EQ(dimmed.pixel(55, 15), undimmed.pixel(55, 15));  // draws its own dimmed look
    EXPECT_EQ(dimmed.pixel(55, 15), (Pixel{255, 60, 200, 255}));
    EXPECT_EQ(dimmed.pixel(75, 15), PLATE);  // nothing drawn: unchanged
    EXPECT_EQ(dimmed.pixel(20, 15), PLATE);  // outside every rect
}

TEST(Compositor, BadgeDotsAndBackgroundAreExact) {
    const std::array<Control, 0> none{};
    const Layout layout{none, {}, 100, 50};
    auto comp = Compositor::with_widgets(layout, {});
    comp.set_scale(2.0f);
    comp.set_badge("v1");
    SolidSource src(100, 50, PLATE);
    Pixmap frame(200, 100);
    comp.render(frame.view(), src, {});
    // Background (4, 32.5) 16.5 x 13.5 logical: device x 8..40, y 65..92, all whole pixels.
    auto over = [](std::uint8_t d) { return static_cast<std::uint8_t>((d * 55 + 127) / 255); };
    // over keeps 55/255 of the plate, as black at alpha 200 would, which turns (40, 50, 60) into
    // (9, 11, 13).
    const Pixel bg{over(PLATE.r), over(PLATE.g), over(PLATE.b), 255};
    const Pixel dot{230, 230, 230, 255};
    EXPECT_EQ(frame.pixel(8, 65), bg);
    EXPECT_EQ(frame.pixel(40, 91), bg);
    EXPECT_EQ(frame.pixel(7, 65), PLATE);
    EXPECT_EQ(frame.pixel(41, 70), PLATE);
    EXPECT_EQ(frame.pixel(20, 64), PLATE);
    EXPECT_EQ(frame.pixel(20, 92), PLATE);
    // 'v' rows 5 5 5 5 2 from (7, 35.5): 3-pixel dots from device (14, 71). '1' starts 6 logical on.
    const char* v_rows[] = {"X.X", "X.X", "X.X", "X.X", ".X."};
    const char* one_rows[] = {".X.", "XX.", ".X.", ".X.", "XXX"};
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 3; ++col) {
            // k runs through the nine pixels of one 3 x 3 dot, k % 3 across and k / 3 down. The
            // second character lies four dots, or 12 pixels, to the right.
            for (int k = 0; k < 9; ++k) {
                const std::uint32_t px = 14 + col * 3 + k % 3, py = 71 + row * 3 + k / 3;
                EXPECT_EQ(frame.pixel(px, py), v_rows[row][col] == 'X' ? dot : bg) << "v " << row << col;
                EXPECT_EQ(frame.pixel(px + 12, py), one_rows[row][col] == 'X' ? dot : bg)
                    << "1 " << row << col;
            }
        }
    }
    // Between characters, and the dot column to the right of each glyph, stay background.
    for (std::uint32_t py = 71; py < 86; ++py) {
        // The gap spans x 23 to 25: the glyph of three dots ends at 14 + 9 = 23 and the next
        // starts at 26.
        EXPECT_EQ(frame.pixel(23, py), bg);
        EXPECT_EQ(frame.pixel(25, py), bg);
    }
}

TEST(DotText, GlyphsAndCharacterAdvance) {
    EXPECT_EQ(text::dot_glyph('A'), text::dot_glyph('a'));
    EXPECT_EQ(text::dot_glyph('?'), nullptr);
    EXPECT_EQ(text::dot_glyph('{'), nullptr);
    const std::uint8_t* z = text::dot_glyph('z');
    ASSERT_NE(z, nullptr);
    // A row is three bits with the left dot worth 4: 7, 1, 2, 4, 7 draws the two bars and the
    // slanting stroke of a z.
    EXPECT_EQ((std::vector<int>{z[0], z[1], z[2], z[3], z[4]}), (std::vector<int>{7, 1, 2, 4, 7}));

    // At scale 1 with dot size 1 a "é" (blank, one character of two bytes) still takes an advance.
    Pixmap p(12, 5);
    // The full stop is a single dot in the middle column of the bottom row, at 4 + 1 = 5. Counting
    // bytes would move it to x 9, which the 12-pixel width would still show.
    text::draw(p.view(), "é.", Rgba{255, 255, 255, 255}, 0, 0, 1, Transform{});
    for (std::uint32_t x = 0; x < 12; ++x)
        for (std::uint32_t y = 0; y < 5; ++y)
            EXPECT_EQ(p.pixel(x, y).a, (x == 5 && y == 4) ? 255 : 0) << x << "," << y;
}

// Without art the faceplate and the page crops show the fallback colour; art that arrives in the
// asset store later (a new generation) replaces the shown page's crop and redraws its region.
TEST(Compositor, FallbackFillAndPageArtFromTheStore) {
    // For an ASSET_KEY image the variant's bytes hold this name rather than art. The store is not
    // owned by the test, so the key must not be one that another test puts.
    const std::string_view key = "compositor-test/fx-1";
    const std::array<ImageVariant, 1> keyed{
        {{1.0f, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}}}};
    const std::array<Image, 2> pages{
        {Image{Image::PNG_BYTES, {}, 100, 50}, Image{Image::ASSET_KEY, keyed, 100, 50}}};
    const std::array<PageGroup, 1> groups{{{"fx", pages, {50, 10, 40, 30}}}};
    const std::array<Control, 0> none{};
    const Layout layout{none, groups, 100, 50};
    const Image no_art{Image::PNG_BYTES, {}, 100, 50};
    EmbeddedRaster plate(no_art, FACEPLATE_FALLBACK);
    auto comp = Compositor::with_widgets(layout, {});
    Pixmap frame(100, 50);
    // Goes to the keyed page before the first render, so that its art is looked up and found
    // missing.
    comp.show_page(0, 1);
    comp.render(frame.view(), plate, {});
    const Pixel fallback{32, 32, 36, 255};
    for (std::uint32_t y = 0; y < 50; ++y)
        for (std::uint32_t x = 0; x < 100; ++x)
            ASSERT_EQ(frame.pixel(x, y), fallback) << x << "," << y;
    const auto& wanted = assets::store().wanted();
    EXPECT_NE(std::find(wanted.begin(), wanted.end(), key), wanted.end());

    comp.prepare();
    EXPECT_TRUE(comp.damage_list().empty());  // same generation: the crop stands
    Pixmap red(100, 50);
    for (std::uint32_t y = 0; y < 50; ++y)
        for (std::uint32_t x = 0; x < 100; ++x)
            red.set_pixel(x, y, Pixel{200, 0, 0, 255});
    assets::store().put(std::string(key), std::make_shared<std::vector<std::uint8_t>>(encode_png(red)));
    // prepare() notices the art that has arrived and damages the group's rect, no more; the red
    // crop is then drawn by render.
    comp.prepare();
    EXPECT_EQ(list(comp), (std::vector<PixelRect>{{50, 10, 40, 30}}));
    EXPECT_EQ(comp.render(frame.view(), plate, {}).size(), 1u);
    // First and last pixel of the group's rect, then a neighbour just outside on either side.
    EXPECT_EQ(frame.pixel(50, 10), (Pixel{200, 0, 0, 255}));
    EXPECT_EQ(frame.pixel(89, 39), (Pixel{200, 0, 0, 255}));
    EXPECT_EQ(frame.pixel(49, 10), fallback);
    EXPECT_EQ(frame.pixel(90, 39), fallback);
}

// EXPECT_DEATH runs its statement in a child process, so comp is unharmed and can be used for the
// next one. The expected text is a regular expression matched against stderr, hence the escaped
// brackets.
TEST(CompositorDeathTest, BrokenPreconditionsStop) {
    EXPECT_DEATH(Compositor::with_widgets(SMALL, fills(2)), "one widget per control is required");
    auto comp = Compositor::with_widgets(SMALL, fills(3));
    SolidSource src(100, 50, PLATE);
    Pixmap small(99, 50), frame(100, 50);
    EXPECT_DEATH(comp.render(small.view(), src, std::vector<WidgetState>(3)),
                 "render target must match Compositor::frame_size\\(\\)");
    EXPECT_DEATH(comp.render(frame.view(), src, std::vector<WidgetState>(2)), "one state per control");
    // Pages 0 and 1 exist, group 0 is the sole group and ids end at 2, so these calls go just one
    // past the end.
    EXPECT_DEATH(comp.show_page(0, 2), "page group fx has no page 2");
    EXPECT_DEATH(comp.show_page(1, 0), "out of range");
    EXPECT_DEATH(comp.damage_control(3), "out of range");
}

// ---------------------------------------------------------------------------------------------
// Incremental renders equal a fresh full render after any sequence of changes.

namespace {

// Makes neighbouring pixels differ, so a crop shifted by one pixel or taken from the wrong art
// shows up: with seed 0 the pixel (1, 0) is (5, 0, 3) and (0, 0) is black. Values wrap at 256.
Pixmap gradient(std::uint32_t w, std::uint32_t h, int seed) {
    Pixmap out(w, h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            out.set_pixel(x, y,
                          Pixel{std::uint8_t(x * 5 + seed * 70), std::uint8_t(y * 9 + seed * 30),
                                std::uint8_t((x ^ y) * 3 + seed), 255});
    return out;
}

// Art at 1, 1.5 and 2 for an image of the layout's size.
struct Art {
    // image points at variants, and variants at the png buffers of this same object, so an Art
    // must stay where it was built; a copy would refer to the original's storage.
    std::array<std::vector<std::uint8_t>, 3> png;
    std::array<ImageVariant, 3> variants;
    Image image;
    Art(float w, float h, int seed) {
        const float scales[] = {1.0f, 1.5f, 2.0f};
        for (int i = 0; i < 3; ++i) {
            const PhysicalSize s = physical_size(w, h, scales[i]);
            // The seed differs by scale, so picking the wrong variant changes the picture as well
            // as its sharpness.
            png[i] = encode_png(gradient(s.width, s.height, seed + i));
            variants[i] = {scales[i], png[i]};
        }
        image = Image{Image::PNG_BYTES, variants, w, h};
    }
};

// A sprite frame with detail at every pixel so resampling shows: a disc of texture with a
// half-transparent rim, transparent outside it.
Pixmap sprite_frame(std::uint32_t w, std::uint32_t h, int seed) {
    Pixmap out(w, h);
    const float r = 0.5f * static_cast<float>(std::min(w, h));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - 0.5f * static_cast<float>(w);
            const float dy = static_cast<float>(y) + 0.5f - 0.5f * static_cast<float>(h);
            const float d = std::hypot(dx, dy);
            if (d > r)
                continue;
            const std::uint8_t a = d > 0.8f * r ? 140 : 255;
            // Colours are premultiplied by alpha, the form Cairo's ARGB32 expects: in the rim,
            // where alpha is 140, 200 becomes 109.
            auto ch = [&](std::uint32_t v) { return static_cast<std::uint8_t>((v & 255) * a / 255); };
            out.set_pixel(
                x, y, Pixel{ch(x * 37 + y * 11 + seed * 50), ch(x * 5 + y * 61 + seed), ch((x ^ y) * 29), a});
        }
    }
    return out;
}

// A skin of frames of the given logical sizes, each with art at 1 and 2 (other scales resample).
struct SpriteArt {
    // Deques, because growth at the end leaves existing elements in place, and the images point
    // into them.
    std::deque<std::vector<std::uint8_t>> png;
    std::deque<std::array<ImageVariant, 2>> variants;
    std::vector<Image> images;
    Skin skin;
    std::shared_ptr<SkinRaster> raster;

    SpriteArt(std::vector<std::pair<float, float>> sizes, float period, int seed) {
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const auto [w, h] = sizes[i];
            std::array<ImageVariant, 2> v;
            for (int k = 0; k < 2; ++k) {
                const PhysicalSize s = physical_size(w, h, static_cast<float>(k + 1));
                png.push_back(
                    encode_png(sprite_frame(s.width, s.height, seed + static_cast<int>(i) * 3 + k)));
                v[static_cast<std::size_t>(k)] = {static_cast<float>(k + 1), png.back()};
            }
            variants.push_back(v);
            images.push_back(Image{Image::PNG_BYTES, variants.back(), w, h});
        }
        // Made after the loop, once images is complete and its elements no longer move.
        skin = Skin{"test", images, 270.0f, period};
        raster = std::make_shared<SkinRaster>(skin);
    }
};

constexpr float W = 64.0f, H = 40.0f;

// Members depend on those above them and are initialised in this order: art, then pages, groups,
// controls and the layout over both. As they refer to each other by address, a World has to stay
// where it was built. Many edges are fractional, so that damage rounding and blended borders come
// into play.
struct World {
    Art plate{W, H, 0};
    std::array<Art, 3> pg_art{Art{W, H, 1}, Art{W, H, 2}, Art{W, H, 3}};
    std::array<Art, 2> g2_art{Art{W, H, 4}, Art{W, H, 5}};
    std::array<Image, 3> pg_pages{pg_art[0].image, pg_art[1].image, pg_art[2].image};
    std::array<Image, 2> g2_pages{g2_art[0].image, g2_art[1].image};
    std::array<PageGroup, 2> groups{
        {{"pg", pg_pages, {8.5f, 4, 30, 20.25f}}, {"g2", g2_pages, {40, 20, 20, 16}}}};
    std::array<Control, 13> controls{{
        {{2, 2, 10.5f, 6}, "a", nullptr, ControlKind::Knob, 0, "", 0, std::nullopt},
        {{9.3f, 5.1f, 7.7f, 7.2f}, "b", nullptr, ControlKind::Knob, 0, "", 1, ControlPage{0, 0}},
        {{20, 8, 12.4f, 9.9f}, "c", nullptr, ControlKind::Knob, 0, "", 2, ControlPage{0, 1}},
        {{22.2f, 13.3f, 10, 8}, "d", nullptr, ControlKind::Knob, 0, "", 3, ControlPage{0, 2}},
        {{41.5f, 21.5f, 6, 6}, "e", nullptr, ControlKind::Knob, 0, "", 4, ControlPage{1, 1}},
        {{44, 26.6f, 13.1f, 7}, "f", nullptr, ControlKind::Knob, 0, "", 5, ControlPage{1, 0}},
        {{30, 1, 30, 5.5f}, "g", nullptr, ControlKind::Knob, 0, "", 6, std::nullopt},
        {{1, 26, 20, 12.7f}, "h", nullptr, ControlKind::Knob, 0, "", 7, std::nullopt},
        {{12.25f, 30, 30, 8}, "i", nullptr, ControlKind::Knob, 0, "", 8, std::nullopt},  // overlaps h
        // Sprites: a knob whose frame 0 turns over upright frames chosen by angle, a fixed frame
        // with another turning over it (frames of 11.5 are whole pixels at no scale but 2), a
        // fader with a track, a lit track and a cap.
        {{3.3f, 9.7f, 16, 16}, "j", nullptr, ControlKind::Knob, 0, "", 9, std::nullopt},
        {{46.6f, 22.2f, 11.5f, 11.5f}, "k", nullptr, ControlKind::Knob, 0, "", 10, ControlPage{1, 1}},
        {{34.1f, 20.3f, 8, 16}, "l", nullptr, ControlKind::Fader, 0, "", 11, std::nullopt},
        // A display whose edges fall on half device pixels at 1.25 and 1.5.
        {{18, 19, 14, 8}, "m", nullptr, ControlKind::Knob, 0, "", 12, std::nullopt},
    }};
    Layout layout{controls, groups, W, H};
    // Five frames leave four upright ones for a period of 90 degrees. Value 0.75 turns 0.25 x 270
    // = 67.5, which is 0.75 of the period, so round(0.75 x 4) = 3 picks frame 4.
    SpriteArt turning{{{16, 16}, {16, 16}, {16, 16}, {16, 16}, {16, 16}}, 90.0f, 1};
    // A period of 0 with two frames selects the branch that fixes frame 0 and turns frame 1.
    SpriteArt over{{{11.5f, 11.5f}, {11.5f, 11.5f}}, 0.0f, 2};
    SpriteArt fader{{{8, 16}, {8, 16}, {8, 4}}, 0.0f, 3};

    // Makes new widgets for each compositor, which takes ownership of them, over rasters that are
    // shared. Positions follow controls; the plain fills at 0, 3 and 6 are translucent, so a
    // region painted twice without restoring what lay beneath would come out different.
    std::vector<std::unique_ptr<Widget>> widgets() const {
        std::vector<std::unique_ptr<Widget>> out;
        for (std::size_t i = 0; i < controls.size(); ++i) {
            if (i == 4)
                out.push_back(std::make_unique<NothingWidget>());
            else if (i == 5)
                out.push_back(std::make_unique<FillWidget>(255, true));
            else if (i == 9)
                out.push_back(std::make_unique<SpriteKnob>(turning.raster, 270.0f, 90.0f));
            else if (i == 10)
                out.push_back(std::make_unique<SpriteKnob>(over.raster, 300.0f, 0.0f));
            else if (i == 11)
                out.push_back(std::make_unique<SpriteFader>(fader.raster, SelectorPalette{}, false));
            else if (i == 12)
                out.push_back(std::make_unique<LcdWidget>());
            else
                out.push_back(std::make_unique<FillWidget>(i % 3 == 0 ? 150 : 255));
        }
        return out;
    }
};

// A pixel's components, as a failure message shows them.
std::string rgba(const Pixel& p) {
    return std::to_string(p.r)
        .append(",")
        .append(std::to_string(p.g))
        .append(",")
        .append(std::to_string(p.b))
        .append(",")
        .append(std::to_string(p.a));
}

// How many pixels differ and where the first is, or nothing when the frames are equal.
std::string differences(const Pixmap& a, const Pixmap& b) {
    // Both frames must have the same size, as a's bounds serve for both.
    std::size_t count = 0;
    std::string first;
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        for (std::uint32_t x = 0; x < a.width(); ++x) {
            const Pixel p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q)
                continue;
            if (count++ == 0)
                first = std::string("(")
                            .append(std::to_string(x))
                            .append(", ")
                            .append(std::to_string(y))
                            .append("): ")
                            .append(rgba(p))
                            .append(" against ")
                            .append(rgba(q));
        }
    }
    return count == 0 ? "" : std::to_string(count) + " pixels differ, the first at " + first;
}

// The compositor owns the overlays it is given, so the test keeps their recipes and builds equal
// ones for the fresh compositor.
struct OverlaySpec {
    Rect rect;
    Rgba colour;
    bool opaque;
    std::unique_ptr<Overlay> make() const { return std::make_unique<FillOverlay>(rect, colour, opaque); }
};

}  // namespace

TEST(Compositor, IncrementalRendersEqualAFullRender) {
    World world;
    // A fixed seed and plain remainders repeat the same sequences with any standard library; the
    // library's distributions may differ from one to another.
    std::mt19937 rng(20261227);
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    auto unit = [&]() { return static_cast<float>(rng() % 1001) / 1000.0f; };
    const float scales[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    const std::optional<std::string> badges[] = {std::nullopt, "v0.1.7 b12", "x", ""};
    int compared = 0;

    for (int sequence = 0; sequence < 24; ++sequence) {
        auto comp = Compositor::with_widgets(world.layout, world.widgets());
        comp.set_scale(scales[sequence % 5]);
        EmbeddedRaster source(world.plate.image, FACEPLATE_FALLBACK);
        std::vector<WidgetState> states(world.controls.size());
        std::vector<OverlaySpec> overlays;
        std::optional<OverlaySpec> top;
        Pixmap frame(comp.frame_size().width, comp.frame_size().height);
        comp.render(frame.view(), source, states);

        for (int step = 0; step < 40; ++step) {
            switch (pick(9)) {
            case 0:
            case 1: {
                const ControlId id = static_cast<ControlId>(pick(world.controls.size()));
                states[id].value = unit();
                states[id].hover = pick(2);
                states[id].dimmed = pick(3) == 0;
                // Rendering goes by damage, so a changed state has to be reported to appear in the
                // frame.
                comp.damage_control(id);
                break;
            }
            case 2: {
                const std::uint16_t g = static_cast<std::uint16_t>(pick(2));
                comp.show_page(g, static_cast<std::uint16_t>(pick(world.groups[g].pages.size())));
                break;
            }
            case 3: {
                const auto f = comp.frame_size();
                // Starts up to 5 pixels outside the frame, and sizes may be 0, so clipping and
                // empty rects are covered.
                comp.damage({static_cast<std::int32_t>(pick(f.width + 10)) - 5,
                             static_cast<std::int32_t>(pick(f.height + 10)) - 5, pick(40), pick(30)});
                break;
            }
            case 4: {
                // A brace list is evaluated left to right, so the random numbers are drawn in a
                // fixed order.
                OverlaySpec o{{unit() * 50, unit() * 30, 4 + unit() * 30, 4 + unit() * 20},
                              Rgba{std::uint8_t(pick(256)), 90, 40, std::uint8_t(pick(2) ? 255 : 120)},
                              false};
                o.opaque = o.colour.a == 255;
                overlays.push_back(o);
                comp.push_overlay(o.make());
                break;
            }
            case 5:
                if (!overlays.empty())
                    overlays.pop_back();
                comp.pop_overlay();
                break;
            case 6:
                if (pick(2)) {
                    top = OverlaySpec{{unit() * 50, unit() * 30, 3 + unit() * 12, 3 + unit() * 6},
                                      Rgba{20, 200, 90, 255},
                                      true};
                    comp.set_top(top->make());
                } else {
                    top.reset();
                    comp.set_top(nullptr);
                }
                break;
            case 7:
                comp.set_badge(badges[pick(4)]);
                break;
            case 8:
                if (pick(3) == 0) {
                    comp.set_scale(scales[pick(5)]);
                    // The render target has to match the new frame size. Its pixels start out
                    // blank, so the test relies on set_scale damaging the whole frame, even when
                    // the scale picked is the current one.
                    frame = Pixmap(comp.frame_size().width, comp.frame_size().height);
                }
                break;
            }
            // Two times in three no render follows, so damage from several changes piles up before
            // it is drawn.
            if (pick(3) != 0)
                continue;

            comp.render(frame.view(), source, states);
            // A second compositor, brought to the same scale, pages, overlays, top and badge,
            // paints everything from scratch. The one that has been running must match it to the
            // last byte, or some change was not damaged widely enough.
            auto fresh = Compositor::with_widgets(world.layout, world.widgets());
            fresh.set_scale(comp.scale());
            for (std::uint16_t g = 0; g < 2; ++g)
                fresh.show_page(g, comp.shown_pages()[g]);
            for (const auto& o : overlays)
                fresh.push_overlay(o.make());
            if (top)
                fresh.set_top(top->make());
            fresh.set_badge(comp.badge());
            EmbeddedRaster fresh_source(world.plate.image, FACEPLATE_FALLBACK);
            Pixmap full(frame.width(), frame.height());
            fresh.render(full.view(), fresh_source, states);
            ASSERT_EQ(differences(frame, full), "")
                << "sequence " << sequence << " step " << step << " at scale " << comp.scale();
            ++compared;
        }
    }
    // About a third of the 960 steps compare, some 320; the bound catches a run that hardly
    // compared anything.
    EXPECT_GT(compared, 200);
}
