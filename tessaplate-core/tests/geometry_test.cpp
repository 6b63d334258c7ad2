#include "tessaplate-core/geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>

using namespace tessaplate_core;

TEST(Geometry, ToPhysical) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Rect rect;
        float scale;
        PixelRect expected;
    } cases[] = {
        {{294, 96, 24, 24}, 1.25f, {367, 120, 31, 30}},
        {{0.5f, 0.5f, 1, 1}, 1.5f, {0, 0, 3, 3}},  // origin floored, far edge ceiled
        {{10.5f, 3, -4, 2}, 1.0f, {10, 3, 0, 2}},  // negative width: zero at the floored origin
        {{NaN, 2, 4, 4}, 1.0f, {0, 2, 0, 4}},
        {{1e12f, 0, 1, 1}, 1.0f, {std::numeric_limits<std::int32_t>::max(), 0, 0, 1}},  // saturates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rect.to_physical(c.scale), c.expected) << c.rect.x << "," << c.rect.y << " @" << c.scale;
    }
}

TEST(Geometry, ContainsIsHalfOpenAndPixelRectsMeet) {
    Rect r{10, 20, 5, 5};
    EXPECT_TRUE(r.contains(10, 20));
    EXPECT_FALSE(r.contains(15, 22));
    EXPECT_FALSE(r.contains(12, 25));
    EXPECT_FALSE(r.contains(std::numeric_limits<float>::quiet_NaN(), 22));

    PixelRect a{0, 0, 10, 10};
    EXPECT_TRUE(a.meets({9, 9, 5, 5}));
    EXPECT_FALSE(a.meets({10, 0, 5, 5}));  // touching edges do not meet
    EXPECT_TRUE(PixelRect({2, 2, 3, 3}).contained_in(a));
    EXPECT_FALSE(PixelRect({8, 8, 3, 3}).contained_in(a));
    EXPECT_FALSE(PixelRect({2, 2, 0, 0}).contained_in(a));  // empty: no intersection
}

namespace {

// Small layout: two overlapping controls, a meter on top, a paged control, radios and tabs.
constexpr std::array<Control, 7> CONTROLS{{
    {{0, 0, 20, 20}, "under", nullptr, ControlKind::Knob, 0, "", 0, std::nullopt},
    {{10, 10, 20, 20}, "over", nullptr, ControlKind::Canvas, 0, "", 1, std::nullopt},
    {{0, 0, 40, 40}, "level", nullptr, ControlKind::Meter, 0, "", 2, std::nullopt},
    {{50, 0, 10, 10}, "r1", nullptr, ControlKind::Radio, 1, "mode", 3, ControlPage{1, 0}},
    {{60, 0, 10, 10}, "r0", nullptr, ControlKind::Radio, 0, "mode", 4, ControlPage{1, 1}},
    {{70, 0, 10, 10}, "t1", nullptr, ControlKind::Tab, 1, "pg", 5, std::nullopt},
    {{80, 0, 10, 10}, "t0", nullptr, ControlKind::Tab, 0, "pg", 6, std::nullopt},
}};
constexpr std::array<PageGroup, 1> GROUPS{{{"pg", {}, {0, 0, 100, 100}}}};
constexpr Layout LAYOUT{CONTROLS, GROUPS, 100, 100};

}  // namespace

TEST(Layout, Queries) {
    const std::uint16_t none[] = {0};  // one shown page for group 0; group 1 lies beyond the list
    EXPECT_EQ(LAYOUT.hit_test_shown(none, 15, 15), 1);  // the later control wins
    EXPECT_EQ(LAYOUT.hit_test_shown(none, 5, 5), 0);
    EXPECT_EQ(LAYOUT.hit_test_shown(none, 35, 35), std::nullopt);  // only the meter is there
    EXPECT_EQ(LAYOUT.hit_test_shown(none, 55, 5), 3);              // page 0 of a group beyond the list: shown
    EXPECT_EQ(LAYOUT.hit_test_shown(none, 65, 5), std::nullopt);   // page 1 of it: hidden

    auto radios = LAYOUT.radio_group("mode");
    ASSERT_EQ(radios.size(), 2u);
    EXPECT_EQ(radios[0]->id, "r0");
    EXPECT_TRUE(LAYOUT.radio_group("mod").empty());

    auto tabs = LAYOUT.tabs(0);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0]->id, "t0");
    EXPECT_TRUE(LAYOUT.tabs(1).empty());  // index equal to the group count

    EXPECT_EQ(LAYOUT.page_group("pg"), 0);
    EXPECT_EQ(LAYOUT.page_group("p"), std::nullopt);
    EXPECT_EQ(control_kind_name(ControlKind::Radio), "radio");
    EXPECT_EQ(control_id_text(12), "ControlId(12)");
}

// At the ends of the 32-bit range the edges saturate and the size is their true difference.
TEST(Geometry, ExtremesSaturateWithoutOverflow) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
    constexpr std::uint32_t UMAX = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        Rect rect;
        float scale;
        PixelRect expected;
    } cases[] = {
        {{-3e9f, -3e9f, 6e9f, 6e9f}, 1.0f, {MIN, MIN, UMAX, UMAX}},
        {{-INF, 0, INF, 1}, 1.0f, {MIN, 0, 1u << 31, 1}},  // -inf + inf is NaN: the far edge is 0
        {{0, 0, INF, INF}, 2.0f, {0, 0, static_cast<std::uint32_t>(MAX), static_cast<std::uint32_t>(MAX)}},
        {{-1e12f, 5, 1, 1}, 1.0f, {MIN, 5, 0, 1}},
        {{1, 1, 1, 1}, INF, {MAX, MAX, 0, 0}},
        {{-1, -1, 1, 1}, 3e9f, {MIN, MIN, 1u << 31, 1u << 31}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.rect.to_physical(c.scale), c.expected) << c.rect.x << "," << c.rect.w << " @" << c.scale;
    }

    const PixelRect whole{MIN, MIN, UMAX, UMAX};
    EXPECT_EQ(whole.right(), std::int64_t{MAX});
    EXPECT_EQ(whole.grown(1), whole);  // saturates instead of wrapping
    EXPECT_EQ(whole.clipped(100, 50), (PixelRect{0, 0, 100, 50}));
    EXPECT_EQ(PixelRect({MAX, MAX, UMAX, UMAX}).clipped(100, 50).empty(), true);
    EXPECT_EQ(PixelRect({MAX, 0, 5, 5}).intersect({MIN, 0, UMAX, 5}), (PixelRect{MAX, 0, 0, 5}));
    EXPECT_EQ(PixelRect({0, 0, 4, 4}).grown(-2), (PixelRect{2, 2, 0, 0}));
    EXPECT_EQ(PixelRect({0, 0, 4, 4}).bounding({10, -2, 1, 1}), (PixelRect{0, -2, 11, 6}));
    EXPECT_TRUE(PixelRect({MAX - 1, 0, UMAX, 3}).meets({MAX - 1, 1, 1, 1}));
    EXPECT_TRUE(PixelRect({MAX - 1, 1, 1, 1}).contained_in({MAX - 1, 0, UMAX, 3}));
}
