// A contact sheet of every vector widget in its states, for people to look at: written only when
// ZORTA_WIDGET_SHEET names a file prefix ("<prefix>@1x.png", "<prefix>@2x.png").
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace

TEST(WidgetSheet, Render) {
    const char* prefix = std::getenv("ZORTA_WIDGET_SHEET");
    if (!prefix) GTEST_SKIP() << "set ZORTA_WIDGET_SHEET to a file prefix to write the sheet";
    auto rows = sheet_rows();
    constexpr float cell_w = 100, margin = 12;
    float height = margin;
    for (const auto& r : rows) height += r.h + margin;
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
        cairo_surface_t* s = cairo_image_surface_create_for_data(pm.data(), CAIRO_FORMAT_ARGB32,
                                                                 static_cast<int>(pm.width()),
                                                                 static_cast<int>(pm.height()),
                                                                 static_cast<int>(pm.stride()));
        const std::string path = std::string(prefix) + "@" + std::to_string(scale) + "x.png";
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
        cairo_surface_destroy(s);
    }
}
