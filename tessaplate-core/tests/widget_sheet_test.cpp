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
#include "tessaplate-core/sprite_widgets.hpp"
#include "tessaplate-core/vector_widgets.hpp"

using namespace tessaplate_core;

namespace {

// Lays out rows of widgets on a dark page and writes the page as a PNG at scale 1 and again at
// scale 2; nothing compares the pixels, so a person has to judge them. A row pairs one widget with
// its cell size and a list of states, and the test draws one column per state. A final row with a
// null widget stands for the sprite knob and fader, whose skins come from art painted and encoded
// in memory. Meters and scopes follow at the bottom. The page height is summed before drawing, so
// it has to agree with the way y advances later.
struct Row {
    std::unique_ptr<Widget> widget;
    float w, h;
    std::vector<WidgetState> states;
};

std::vector<Row> sheet_rows() {
    std::vector<Row> rows;
    // Seven states fill the seven columns that the page width allows for; an eighth would be drawn
    // past the right edge.
    const std::vector<WidgetState> travel = {{.value = 0.0f},
                                             {.value = 0.25f},
                                             {.value = 0.5f},
                                             {.value = 1.0f},
                                             {.value = 0.5f, .hover = true},
                                             {.value = 0.5f, .pressed = true},
                                             {.value = 0.5f, .dimmed = true}};
    // Same values measured from the middle: 0 and 0.25 lie below the origin, 0.5 sits on it and 1
    // lies above.
    std::vector<WidgetState> bipolar = travel;
    for (auto& s : bipolar)
        s.origin = 0.5f;
    rows.push_back({std::make_unique<Knob>(), 30, 30, travel});
    rows.push_back({std::make_unique<Knob>(), 30, 30, bipolar});
    rows.push_back({std::make_unique<Fader>(), 18, 68, travel});
    std::vector<WidgetState> stepped = travel;
    // Five evenly spaced positions between 0 and 1 are 0.25 apart, so the values 0, 0.25, 0.5 and
    // 1 each fall on one.
    for (auto& s : stepped)
        s.steps = 5;
    rows.push_back({std::make_unique<Selector>(), 24, 68, stepped});
    // The first four states leave steps at its default; the last three set it to 3 and show both
    // ends and the middle.
    rows.push_back({std::make_unique<Bat>(),
                    24,
                    24,
                    {{.value = 0},
                     {.value = 1},
                     {.value = 1, .hover = true},
                     {.value = 1, .pressed = true},
                     {.value = 0, .steps = 3},
                     {.value = 0.5f, .steps = 3},
                     {.value = 1, .steps = 3}}});
    const std::vector<WidgetState> lit = {{.value = 0},
                                          {.value = 1},
                                          {.value = 0, .hover = true},
                                          {.value = 0, .pressed = true},
                                          {.value = 1, .hover = true},
                                          {.value = 0, .selected = true},
                                          {.value = 1, .selected = true}};
    rows.push_back({std::make_unique<Lamp>(), 40, 18, lit});
    rows.push_back({std::make_unique<Tab>(), 50, 22, lit});
    rows.push_back({std::make_unique<Field>(), 90, 18, lit});
    rows.push_back({std::make_unique<Push>(), 50, 18, lit});
    return rows;
}

// Meters at a few levels and held peaks, and scopes of a sine, a clipped sine and silence.
void draw_displays(const PixmapMut& pm, const Transform& t, float y) {
    // The first two numbers of an entry go into one pair of the meter's data and the last two into
    // the other. The last entry is drawn with a count of 1 instead of 2, though both pairs are
    // still filled.
    const float levels[][4] = {
        {-60, -60, -60, -60}, {-30, -24, -20, -12}, {-9, -12, -3, -1}, {-2, -4, 1, 4}, {-40, -45, -8, -2}};
    for (std::size_t i = 0; i < std::size(levels); ++i) {
        auto cell = std::make_shared<MeterLevels>(
            MeterLevels{i == 4 ? 1u : 2u, {levels[i][0], levels[i][1]}, {levels[i][2], levels[i][3]}});
        Meter meter(cell, standard_meter_style());
        meter.draw(pm, {12 + i * 40.0f, y, 13, 80}, t, {});
    }
    const float amplitude[] = {0.8f, 1.6f, 0.0f};
    for (std::size_t i = 0; i < std::size(amplitude); ++i) {
        auto samples = std::make_shared<std::vector<float>>();
        // Amplitude 0 leaves the vector empty, so the third scope is given no samples at all
        // rather than a run of zeros.
        if (amplitude[i] > 0) {
            // 256 samples at 64 per period make four whole cycles. With amplitude 1.6 the peaks go
            // past 1.0, which is the clipped case.
            for (int k = 0; k < 256; ++k)
                samples->push_back(amplitude[i] *
                                   static_cast<float>(std::sin(k * 2 * std::numbers::pi / 64)));
        }
        // Only the middle scope gets the optional line; the other two cover drawing without it.
        Scope scope({i == 1 ? std::optional<ScopeLine>(ScopeLine{{1, 1, 1, 0.3f}, 1}) : std::nullopt,
                     {226 / 255.0f, 38 / 255.0f, 46 / 255.0f, 1.0f},
                     1.0f,
                     1.0f},
                    samples);
        scope.draw(pm, {230 + i * 160.0f, y, 140, 80}, t, {});
    }
}

// Sprite widgets over frames drawn here with Cairo: a knob (a turning pointer over a fixed body)
// and a three-frame fader, at the values of the vector rows.
struct SpriteArt {
    std::vector<std::vector<std::uint8_t>> png;
    std::vector<std::array<ImageVariant, 1>> variants;
    std::vector<Image> images;
    Skin knob, fader;

    SpriteArt() {
        // Room for the five add calls below is reserved up front, so appending never moves earlier
        // elements and whatever refers to png.back() or variants.back() stays valid. A sixth image
        // needs larger reservations.
        png.reserve(5);
        variants.reserve(5);
        images.reserve(5);
        auto add = [&](float w, float h, auto paint) {
            // Art is painted at twice its logical size and rounded to whole pixels: the 10.8 high
            // cap gives 21.6, so 22 rows. The Image still records the logical 18 by 10.8.
            Pixmap pm(static_cast<std::uint32_t>(std::lround(w * 2)),
                      static_cast<std::uint32_t>(std::lround(h * 2)));
            {
                // The canvas lives only in this block, so it is gone before encode_png reads the
                // pixels.
                const Canvas c(pm.view(), Transform::scale_translate(2, 0, 0));
                paint(c.cr());
            }
            png.push_back(encode_png(pm));
            variants.push_back({ImageVariant{2.0f, png.back()}});
            images.push_back(Image{Image::PNG_BYTES, variants.back(), w, h});
        };
        add(30, 30, [](cairo_t* cr) {  // the pointer layer
            cairo_set_source_rgb(cr, 1, 0.6, 0.2);
            // The pointer spans x 14 to 16, centred on 15, the middle of the 30 wide image, so it
            // turns about the same centre as the body.
            cairo_rectangle(cr, 14, 3, 2, 9);
            cairo_fill(cr);
        });
        add(30, 30, [](cairo_t* cr) {  // the body
            cairo_arc(cr, 15, 15, 13, 0, 2 * std::numbers::pi);
            cairo_set_source_rgb(cr, 0.25, 0.25, 0.28);
            cairo_fill(cr);
        });
        add(18, 68, [](cairo_t* cr) {  // track
            cairo_rectangle(cr, 7.5, 4, 3, 60);
            cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
            cairo_fill(cr);
        });
        add(18, 68, [](cairo_t* cr) {  // lit track
            cairo_rectangle(cr, 7.5, 4, 3, 60);
            cairo_set_source_rgb(cr, 0.2, 0.8, 1.0);
            cairo_fill(cr);
        });
        add(18, 10.8f, [](cairo_t* cr) {  // cap
            cairo_rectangle(cr, 0.5, 0.5, 17, 9.8);
            cairo_set_source_rgb(cr, 0.8, 0.8, 0.82);
            cairo_fill(cr);
        });
        // The skins pick layers by position: images 0 and 1 are the knob's pointer and body, 2 to
        // 4 the fader's track, lit track and cap. Reordering the add calls changes what each skin
        // shows. The spans view this object's own vector, so a copied SpriteArt would still point
        // into the original.
        knob = Skin{"sheet_knob", std::span(images).subspan(0, 2), 270.0f, 360.0f};
        fader = Skin{"sheet_fader", std::span(images).subspan(2, 3), 270.0f, 0.0f};
    }
};

}  // namespace

TEST(WidgetSheet, Render) {
    const char* prefix = std::getenv("ZORTA_WIDGET_SHEET");
    if (!prefix)
        GTEST_SKIP() << "set ZORTA_WIDGET_SHEET to a file prefix to write the sheet";
    auto rows = sheet_rows();
    constexpr float cell_w = 100, margin = 12;
    // Declared before the cache and the sprite widgets, so it is destroyed after them.
    SpriteArt art;
    SkinCache skins;
    SpriteKnob sprite_knob(skins.get(art.knob), 270.0f, 360.0f);
    SpriteFader sprite_fader(skins.get(art.fader), SelectorPalette{}, false);
    // The null widget marks the sprite row for the drawing loop. Its state list must stay empty,
    // because the loop over states dereferences the widget.
    rows.push_back({std::unique_ptr<Widget>(), 30, 30, {}});
    float height = margin;
    for (const auto& r : rows)
        height += r.h + margin;
    // The 80 is the height of the meters and scopes; the 40 matches the extra advance after the
    // sprite row, whose fader is 68 high in a row counted as 30. The total comes to 590.
    height += 80 + margin + 40;
    for (int scale : {1, 2}) {
        Pixmap pm(static_cast<std::uint32_t>((margin + 7 * cell_w) * scale),
                  static_cast<std::uint32_t>(height * scale));
        // Layout stays in logical units at both scales; only this transform and the pixmap size
        // change, from 712 by 590 to 1424 by 1180.
        const Transform t = Transform::scale_translate(scale, 0, 0);
        {
            const Canvas canvas(pm.view(), t);
            canvas.set_colour(Rgba{32, 32, 36, 255});
            cairo_paint(canvas.cr());
        }
        float y = margin;
        for (auto& r : rows) {
            if (!r.widget) {  // the sprite row
                const float values[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
                for (std::size_t i = 0; i < 5; ++i) {
                    // The offset of 19 centres the 30 high knob beside the 68 high fader: 19 + 30
                    // + 19 = 68.
                    sprite_knob.draw(pm.view(), {margin + i * cell_w, y + 19, 30, 30}, t,
                                     {.value = values[i]});
                    sprite_fader.draw(pm.view(), {margin + i * cell_w + 50, y, 18, 68}, t,
                                      {.value = values[i]});
                }
            }
            for (std::size_t i = 0; i < r.states.size(); ++i) {
                const Rect rect{margin + i * cell_w, y, r.w, r.h};
                r.widget->draw(pm.view(), rect, t, r.states[i]);
            }
            // The sprite row advances by 30 + 12 + 40 = 82, which clears its 68 high faders.
            y += r.h + margin + (r.widget ? 0 : 40);
        }
        draw_displays(pm.view(), t, y);
        // Cairo wraps the pixmap's memory here without copying it, so the pixmap must outlive the
        // surface, and the stride has to be the pixmap's own.
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(pm.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pm.width()),
                                                static_cast<int>(pm.height()), static_cast<int>(pm.stride()));
        const std::string path = std::string(prefix) + "@" + std::to_string(scale) + "x.png";
        // EXPECT rather than ASSERT lets a failed write still reach the destroy call below and go
        // on to the next scale.
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
        cairo_surface_destroy(s);
    }
}
