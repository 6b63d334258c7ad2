// A contact sheet of every vector widget in its states, for people to look at: written only when
// ZORTA_WIDGET_SHEET names a file prefix ("<prefix>@1x.png", "<prefix>@2x.png").
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cmath>
#include <numbers>

#include "tessaplate-core/meter.hpp"
#include "tessaplate-core/scope.hpp"
#include "tessaplate-core/vector_widgets.hpp"

using namespace tessaplate_core;

namespace {

struct Row {
    std::unique_ptr<Widget> widget;
    float w, h;
    std::vector<WidgetState> states;
};

std::vector<Row> sheet_rows() {
    std::vector<Row> rows;
    const std::vector<WidgetState> travel = {
        {.value = 0.0f}, {.value = 0.25f}, {.value = 0.5f}, {.value = 1.0f},
        {.value = 0.5f, .hover = true}, {.value = 0.5f, .pressed = true}, {.value = 0.5f, .dimmed = true}};
    std::vector<WidgetState> bipolar = travel;
    for (auto& s : bipolar) s.origin = 0.5f;
    rows.push_back({std::make_unique<Knob>(), 30, 30, travel});
    rows.push_back({std::make_unique<Knob>(), 30, 30, bipolar});
    rows.push_back({std::make_unique<Fader>(), 18, 68, travel});
    std::vector<WidgetState> stepped = travel;
    for (auto& s : stepped) s.steps = 5;
    rows.push_back({std::make_unique<Selector>(), 24, 68, stepped});
    rows.push_back({std::make_unique<Bat>(), 24, 24,
                    {{.value = 0}, {.value = 1}, {.value = 1, .hover = true}, {.value = 1, .pressed = true},
                     {.value = 0, .steps = 3}, {.value = 0.5f, .steps = 3}, {.value = 1, .steps = 3}}});
    const std::vector<WidgetState> lit = {
        {.value = 0}, {.value = 1}, {.value = 0, .hover = true}, {.value = 0, .pressed = true},
        {.value = 1, .hover = true}, {.value = 0, .selected = true}, {.value = 1, .selected = true}};
    rows.push_back({std::make_unique<Lamp>(), 40, 18, lit});
    rows.push_back({std::make_unique<Tab>(), 50, 22, lit});
    rows.push_back({std::make_unique<Field>(), 90, 18, lit});
    rows.push_back({std::make_unique<Push>(), 50, 18, lit});
    return rows;
}

// Meters at a few levels and held peaks, and scopes of a sine, a clipped sine and silence.
void draw_displays(const PixmapMut& pm, const Transform& t, float y) {
    const float levels[][4] = {{-60, -60, -60, -60}, {-30, -24, -20, -12}, {-9, -12, -3, -1},
                               {-2, -4, 1, 4}, {-40, -45, -8, -2}};
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        auto cell = std::make_shared<MeterLevels>(
            MeterLevels{i == 4 ? 1u : 2u, {levels[i][0], levels[i][1]}, {levels[i][2], levels[i][3]}});
        Meter meter(cell, standard_meter_style());
        meter.draw(pm, {12 + i * 40.0f, y, 13, 80}, t, {});
    }
    const float amplitude[] = {0.8f, 1.6f, 0.0f};
    for (std::size_t i = 0; i < std::size(amplitude); ++i) {
        auto samples = std::make_shared<std::vector<float>>();
        if (amplitude[i] > 0) {
            for (int k = 0; k < 256; ++k)
                samples->push_back(amplitude[i] * static_cast<float>(std::sin(k * 2 * std::numbers::pi / 64)));
        }
        Scope scope({i == 1 ? std::optional<ScopeLine>(ScopeLine{{1, 1, 1, 0.3f}, 1}) : std::nullopt,
                     {226 / 255.0f, 38 / 255.0f, 46 / 255.0f, 1.0f}, 1.0f, 1.0f},
                    samples);
        scope.draw(pm, {230 + i * 160.0f, y, 140, 80}, t, {});
    }
}

}  // namespace

TEST(WidgetSheet, Render) {
    const char* prefix = std::getenv("ZORTA_WIDGET_SHEET");
    if (!prefix) GTEST_SKIP() << "set ZORTA_WIDGET_SHEET to a file prefix to write the sheet";
    auto rows = sheet_rows();
    constexpr float cell_w = 100, margin = 12;
    float height = margin;
    for (const auto& r : rows) height += r.h + margin;
    height += 80 + margin;
    for (int scale : {1, 2}) {
        Pixmap pm(static_cast<std::uint32_t>((margin + 7 * cell_w) * scale), static_cast<std::uint32_t>(height * scale));
        const Transform t = Transform::scale_translate(scale, 0, 0);
        {
            const Canvas canvas(pm.view(), t);
            canvas.set_colour(Rgba{32, 32, 36, 255});
            cairo_paint(canvas.cr());
        }
        float y = margin;
        for (auto& r : rows) {
            for (std::size_t i = 0; i < r.states.size(); ++i) {
                const Rect rect{margin + i * cell_w, y, r.w, r.h};
                r.widget->draw(pm.view(), rect, t, r.states[i]);
            }
            y += r.h + margin;
        }
        draw_displays(pm.view(), t, y);
        cairo_surface_t* s = cairo_image_surface_create_for_data(pm.data(), CAIRO_FORMAT_ARGB32,
                                                                 static_cast<int>(pm.width()),
                                                                 static_cast<int>(pm.height()),
                                                                 static_cast<int>(pm.stride()));
        const std::string path = std::string(prefix) + "@" + std::to_string(scale) + "x.png";
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
        cairo_surface_destroy(s);
    }
}
