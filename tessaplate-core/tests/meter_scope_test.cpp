#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tessaplate-core/meter.hpp"
#include "tessaplate-core/scope.hpp"
#include "widget_test_support.hpp"

using namespace tessaplate_core;

namespace {

constexpr float Silent = kSilentDb;

Rgba rgba(const ColourF& c) {
    auto b = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
    return {b(c.r), b(c.g), b(c.b), b(c.a)};
}

}  // namespace

// One channel, struck at full scale and then silent, at uneven tick times: the level falls at
// 24 dB/s from the start; the held peak waits 1500 ms, then falls by at most dt x 24 dB per
// update; both turn silent below floor - 1.
TEST(Ballistics, LevelFallsAndPeakHoldsThenFalls) {
    const MeterStyle style = standard_meter_style();
    Ballistics b;
    struct Step {
        double now;
        float peak;
        bool changed;
        float level, held;
    } steps[] = {
        {0, 1.0f, true, 0.0f, 0.0f},  // first channel seen
        {100, 0.0f, true, -2.4f, 0.0f},
        {1500, 0.0f, true, -36.0f, 0.0f},  // the hold lasts 1500 ms after the rise, not beyond
        {1600, 0.0f, true, -38.4f, -2.4f},
        {2100, 0.0f, true, Silent, -14.4f},  // -50.4 is below -49
        {2110, 0.0f, true, Silent, -14.64f},
        {2111, 0.0f, false, Silent, -14.664f},  // 0.024 dB is too little to show
        {2112, 0.0f, false, Silent, -14.688f},  // each update compares with the one before
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.now);
        const bool changed = b.update(1, {s.peak, 0.0f}, style, s.now);
        EXPECT_EQ(changed, s.changed);
        EXPECT_EQ(b.levels().channels, 1u);
        if (std::isinf(s.level)) {
            EXPECT_EQ(b.levels().level[0], s.level);
        } else {
            EXPECT_NEAR(b.levels().level[0], s.level, 1e-3);
        }
        EXPECT_NEAR(b.levels().held[0], s.held, 1e-3);
        EXPECT_EQ(b.levels().level[1], Silent);  // never seen, never touched
    }
}

TEST(Ballistics, HeldPeakNeverFallsBelowTheLevel) {
    const MeterStyle style = standard_meter_style();
    Ballistics b;
    b.update(2, {1.0f, 1.0f}, style, 0);
    for (double t = 100; t <= 1500; t += 100)
        b.update(2, {0.5f, 1.0f}, style, t);
    b.update(2, {0.5f, 1.0f}, style, 1600);
    EXPECT_NEAR(b.levels().held[0], -2.4f, 1e-3);
    EXPECT_NEAR(b.levels().held[1], 0.0f, 1e-6);  // still rising to full scale: held afresh
    b.update(2, {0.5f, 1.0f}, style, 2000);
    EXPECT_NEAR(b.levels().held[0], 20 * std::log10(0.5f), 1e-3);  // -12 would pass the level
    EXPECT_NEAR(b.levels().level[0], 20 * std::log10(0.5f), 1e-3);
}

TEST(Ballistics, SeenChannelsOnlyGrow) {
    const MeterStyle style = standard_meter_style();
    Ballistics b;
    EXPECT_FALSE(b.update(0, {0, 0}, style, 0));
    EXPECT_TRUE(b.update(1, {0, 0}, style, 10));  // silence, but a channel appeared
    EXPECT_FALSE(b.update(1, {0, 0}, style, 20));
    EXPECT_TRUE(b.update(2, {0, 0}, style, 30));
    EXPECT_FALSE(b.update(1, {0, 0}, style, 40));
    EXPECT_EQ(b.levels().channels, 2u);
    Ballistics many;
    many.update(6, {0.1f, 0.1f}, style, 0);
    EXPECT_EQ(many.levels().channels, 2u);
    // A first update has no time step: nothing falls.
    Ballistics fresh;
    fresh.update(1, {0.5f, 0}, style, 5000);
    EXPECT_TRUE(fresh.update(1, {0.0f, 0}, style, 5000) == false);
    EXPECT_NEAR(fresh.levels().level[0], 20 * std::log10(0.5f), 1e-4);
}

TEST(Meter, ZoneColours) {
    MeterStyle style = standard_meter_style();
    const Meter meter(std::make_shared<MeterLevels>(), style);
    const auto& z = style.zones;
    EXPECT_EQ(rgba(meter.segment_colour(-40, true)), rgba(z[0].colour));
    EXPECT_EQ(rgba(meter.segment_colour(-18, true)), rgba(z[0].colour));
    EXPECT_EQ(rgba(meter.segment_colour(-12, true)), (Rgba{145, 181, 51, 255}));  // half way to amber
    EXPECT_EQ(rgba(meter.segment_colour(-6, true)), rgba(z[1].colour));
    EXPECT_EQ(rgba(meter.segment_colour(-3, true)), (Rgba{234, 102, 36, 255}));
    EXPECT_EQ(rgba(meter.segment_colour(5, true)), rgba(z[2].colour));
    // Unlit: 18 % of the way from the base towards the zone colour.
    EXPECT_EQ(rgba(meter.segment_colour(5, false)), (Rgba{57, 22, 24, 255}));

    style.zones[1].colour.r = std::nanf("");
    const Meter broken(std::make_shared<MeterLevels>(), style);
    EXPECT_EQ(rgba(broken.segment_colour(-12, true)), rgba(z[0].colour));  // falls back to the lower zone
    EXPECT_EQ(rgba(broken.segment_colour(-3, true)), rgba(z[1].colour));
}

// Four segments of 12 dB from -48 (mids -42, -30, -18, -6) in a 21 x 43 rect: segments 10 high
// with 1 between, columns 10 wide.
TEST(Meter, LitSegmentsPerColumn) {
    MeterStyle style = standard_meter_style();
    style.segments = 4;
    style.top = 0.0f;
    auto levels = std::make_shared<MeterLevels>();
    Meter meter(levels, style);
    auto lit_rows = [&](std::uint32_t column_x) {
        Pixmap pm(21, 43);
        meter.draw(pm.view(), {0, 0, 21, 43}, Transform{}, {});
        std::vector<bool> lit;
        for (int i = 0; i < 4; ++i) {
            const Pixel p = pm.pixel(column_x, static_cast<std::uint32_t>(43 - i * 11 - 5));
            lit.push_back(is_colour(p, rgba(meter.segment_colour(-42.0f + 12.0f * i, true))));
            if (!lit.back()) {
                EXPECT_TRUE(is_colour(p, rgba(meter.segment_colour(-42.0f + 12.0f * i, false))));
            }
        }
        return lit;
    };
    using V = std::vector<bool>;
    EXPECT_EQ(lit_rows(5), V({false, false, false, false}));  // nothing seen
    *levels = {1, {-20.0f, Silent}, {-5.0f, Silent}};
    EXPECT_EQ(lit_rows(5), V({true, true, true, true}));   // -48, -36, -24 below -20; the peak in the top one
    EXPECT_EQ(lit_rows(15), V({true, true, true, true}));  // one channel shows in both columns
    *levels = {1, {-20.0f, Silent}, {-30.0f, Silent}};
    EXPECT_EQ(lit_rows(5), V({true, true, true, false}));
    *levels = {2, {-37.0f, 3.0f}, {-12.0f, 3.0f}};  // the held -12 lies in (-24, -12]
    EXPECT_EQ(lit_rows(5), V({true, false, true, false}));
    EXPECT_EQ(lit_rows(15), V({true, true, true, true}));

    // 27 segments with 26 gaps of 1 do not fit in 20 pixels: nothing rather than reversed rects.
    Meter tiny(levels, standard_meter_style());
    Pixmap pm(21, 40);
    tiny.draw(pm.view(), {0, 10, 21, 20}, Transform{}, {});
    EXPECT_EQ(pm.bytes(), Pixmap(21, 40).bytes());
}

TEST(Trigger, FindsTheLastArmedRisingCrossing) {
    struct Case {
        std::vector<float> samples;
        std::size_t window;
        float level;
        std::size_t start;
    } cases[] = {
        {{-1, 1, -1, 1}, 4, 0.01f, 0},  // no longer than the window
        {{-1, 1, -1, 1}, 9, 0.01f, 0},
        {{0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 2, 0.01f, 3},        // no crossing: the latest window
        {{-0.5f, 0.5f, -0.005f, 0.005f, 0, 0}, 2, 0.01f, 1},  // the later one never dipped below -level
        {{0, 0, -1, 1, 0}, 1, 0.01f, 3},                      // a crossing at the last start that fits
        {{0, 0, -1, 0, 0}, 1, 0.01f, 3},                      // reaching zero counts as rising
        {{-1, 1, -1, 1, -1, 1}, 2, 0.5f, 3},                  // a crossing at 5 would leave no window
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trigger(c.samples, c.samples.size(), c.window, c.level), c.start)
            << c.samples.size() << " samples, window " << c.window;
    }
    // A pure sine of period 100 rising through zero between samples 100k - 1 and 100k: the last
    // crossing that leaves 1024 of 4096 samples is at 3000.
    std::vector<float> sine(4096);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(std::sin(2 * std::numbers::pi * (i + 0.25) / 100));
    EXPECT_EQ(trigger(sine, 4096, 1024, 0.01f), 3000u);
    EXPECT_EQ(trigger(sine, 9000, 1024, 0.01f), 3000u);  // a count beyond the buffer reads only the buffer
}

TEST(Scope, TraceAndCentreLine) {
    const ColourF red{226 / 255.0f, 38 / 255.0f, 46 / 255.0f, 1.0f};
    const ScopeLook look{std::nullopt, red, 1.0f, 2.0f};
    auto samples = std::make_shared<std::vector<float>>();
    Scope scope(look, samples);
    const Rect r{0, 0, 100, 40};  // gain (20 - 2) / 1: full scale one trace width inside the edge
    auto draw = [&](Scope& s) { return render(s, r, {}, 1, 100, 40); };

    Pixmap pm = draw(scope);  // no samples: the flat line through the centre
    EXPECT_TRUE(is_colour(pm.pixel(50, 19), rgba(red)));
    EXPECT_TRUE(is_colour(pm.pixel(50, 20), rgba(red)));
    EXPECT_TRUE(transparent(pm.pixel(50, 17)));

    *samples = {0.3f};  // one point is no line
    EXPECT_EQ(draw(scope).bytes(), Pixmap(100, 40).bytes());

    *samples = {5.0f, 1.0f, 1.0f};  // clamped to the range: a line at y = 2
    pm = draw(scope);
    EXPECT_TRUE(is_colour(pm.pixel(50, 1), rgba(red)));
    EXPECT_TRUE(is_colour(pm.pixel(50, 2), rgba(red)));
    EXPECT_TRUE(transparent(pm.pixel(50, 20)));
    *samples = {-1.0f, -1.0f};
    EXPECT_TRUE(is_colour(draw(scope).pixel(50, 38), rgba(red)));

    // A zero range draws every sample on the centre line.
    Scope flat({std::nullopt, red, 0.0f, 2.0f}, samples);
    *samples = {1.0f, -1.0f, 0.5f};
    pm = draw(flat);
    EXPECT_TRUE(is_colour(pm.pixel(50, 19), rgba(red)));
    EXPECT_TRUE(transparent(pm.pixel(50, 2)));

    // The centre line is drawn over the trace.
    const ColourF white{1, 1, 1, 1};
    Scope lined({ScopeLine{white, 2.0f}, red, 1.0f, 2.0f}, samples);
    *samples = {0.0f, 0.0f, 1.0f, 1.0f};
    pm = draw(lined);
    EXPECT_TRUE(is_colour(pm.pixel(10, 19), rgba(white)));
    EXPECT_TRUE(is_colour(pm.pixel(90, 2), rgba(red)));
}

TEST(ScopeDeathTest, RangeMustBeANumberAtLeastZero) {
    EXPECT_DEATH(Scope({std::nullopt, {}, -1.0f, 1.0f}, nullptr), "a scope's range is a number >= 0");
    EXPECT_DEATH(Scope({std::nullopt, {}, std::nanf(""), 1.0f}, nullptr), "a scope's range is a number >= 0");
}
