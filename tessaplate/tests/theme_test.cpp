#include "tessaplate/theme.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "tessaplate/lettering.hpp"

namespace tessaplate {
namespace {

using tessaplate_core::Pixel;
using tessaplate_core::Pixmap;
using tessaplate_core::Rect;
using tessaplate_core::Rgba;
using tessaplate_core::Transform;

Theme instrument_theme() {
    Theme t;
    t[Slot::Background] = {10, 20, 30, 255};
    t[Slot::Text] = {0, 200, 100, 255};
    t[Slot::Close] = {200, 0, 50, 255};
    return t;
}

TEST(Theme, DefaultsUntilARenderInstallsAnother) {
    const Theme defaults;
    EXPECT_EQ(theme::current(), defaults);
    EXPECT_EQ(defaults[Slot::Background], (Rgba{24, 24, 27, 255}));
    EXPECT_EQ(defaults[Slot::Thumb], (Rgba{255, 255, 255, 70}));

    const Theme mine = instrument_theme();
    const int seen = theme::with(mine, [&] {
        EXPECT_EQ(theme::current(), mine);
        // A nested render puts back the outer one, not the defaults.
        theme::with(defaults, [] {});
        EXPECT_EQ(theme::current(), mine);
        return 7;
    });
    EXPECT_EQ(seen, 7);
    EXPECT_EQ(theme::current(), defaults);

    EXPECT_THROW(theme::with(mine, []() -> int { throw std::runtime_error("render failed"); }),
                 std::runtime_error);
    EXPECT_EQ(theme::current(), defaults);

    // Each thread has a theme of its own.
    theme::with(mine, [&] {
        Theme other;
        std::thread([&] { other = theme::current(); }).join();
        EXPECT_EQ(other, defaults);
    });
}

TEST(Lettering, OneFaceAndCachePerThread) {
    const Lettering a = Lettering::shared(), b = Lettering::shared();
    EXPECT_EQ(a.face, b.face);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.face->id(), 0u);
    // Glyphs measured through one holder are cached for every other.
    const std::size_t before = b.text->borrow()->cached();
    a.width("\xE2\x82\xAC zq", kTextSize, 1.75f);
    EXPECT_GT(b.text->borrow()->cached(), before);

    Lettering other;
    std::thread([&] { other = Lettering::shared(); }).join();
    EXPECT_NE(other.face, a.face);
    EXPECT_NE(other.text, a.text);
}

TEST(LetteringDeathTest, ASecondBorrowStopsTheProgram) {
    const Lettering l = Lettering::shared();
    {
        auto held = l.text->borrow();
        EXPECT_TRUE(l.text->borrowed());
    }
    EXPECT_FALSE(l.text->borrowed());
    EXPECT_DEATH(
        {
            auto held = l.text->borrow();
            l.width("nested", kTextSize, 1);
        },
        "glyph cache is borrowed already");
}

// Painted columns and rows of a pixmap: the extent of what was drawn, in device pixels.
struct Extent {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Extent painted(const Pixmap& p, std::uint8_t min_alpha) {
    Extent e;
    for (int y = 0; y < int(p.height()); ++y) {
        for (int x = 0; x < int(p.width()); ++x) {
            if (p.pixel(x, y).a < min_alpha)
                continue;
            e.left = std::min(e.left, x), e.right = std::max(e.right, x);
            e.top = std::min(e.top, y), e.bottom = std::max(e.bottom, y);
        }
    }
    return e;
}

TEST(Theme, CloseBoxCrossAndHover) {
    struct Case {
        Rect rect;
        float arm;
    };
    const Case cases[] = {
        {{2, 2, 16, 16}, 3.2f}, {{2, 2, 10, 10}, 2.5f}, {{2, 2, 30, 12}, 2.5f}, {{2, 2, 30, 20}, 4.0f}};
    constexpr float kScale = 10;
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(close_arm(c.rect), c.arm);
        Pixmap p(400, 400);
        draw_close(p.view(), c.rect, false, Transform::scale_translate(kScale, 0, 0));
        // Each stroke runs arm to arm, plus a round cap of half the 1.4 width at each end.
        const Extent e = painted(p, 128);
        const float reach = (2 * c.arm + 1.4f) * kScale;
        EXPECT_NEAR(e.right - e.left + 1, reach, 2.0f) << c.rect.w << "x" << c.rect.h;
        EXPECT_NEAR(e.bottom - e.top + 1, reach, 2.0f) << c.rect.w << "x" << c.rect.h;
    }
    EXPECT_FLOAT_EQ(close_arm({0, 0, std::nanf(""), 20}), 4.0f);

    // The cross is in the close colour, or the text colour over the hover fill; the fill covers
    // the box and nothing else. Colours come from the theme being rendered with.
    const Theme mine = instrument_theme();
    const Rect box{4, 4, 16, 16};
    for (bool hover : {false, true}) {
        Pixmap p(48, 48);
        theme::with(mine, [&] { draw_close(p.view(), box, hover, Transform::scale_translate(2, 0, 0)); });
        const Rgba cross = hover ? mine[Slot::Text] : mine[Slot::Close];
        EXPECT_EQ(p.pixel(24, 24), (Pixel{cross.r, cross.g, cross.b, 255})) << hover;
        // Inside the box, away from the cross: the hover fill, premultiplied (alpha 18).
        EXPECT_EQ(p.pixel(24, 12), hover ? (Pixel{18, 18, 18, 18}) : Pixel{}) << hover;
        EXPECT_EQ(p.pixel(6, 6), Pixel{}) << hover;    // outside the box
        EXPECT_EQ(p.pixel(42, 24), Pixel{}) << hover;  // outside the box
    }
}

}  // namespace
}  // namespace tessaplate
