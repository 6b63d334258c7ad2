// Pictures of the preset browser and the preset field at zoom 1 and 2, written when
// ZORTA_BROWSER_PNG names a folder, for looking at them; the checks hold only what the pictures
// must show wherever they are drawn.
#include <gtest/gtest.h>

#include <cstdlib>

#include "editor_state_fixture.hpp"
#include "io_fixture.hpp"
#include "panels_fixture.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate/browser_actions.hpp"
#include "tessaplate/browser_panel.hpp"
#include "tessaplate/preset_field.hpp"

using namespace editor_fixture;
using tessaplate_core::Key;
using tessaplate_core::Pixmap;
using tessaplate_core::RawEvent;

namespace {

// Two of the six presets share "Pads", which makes five category rows. The row index used in the
// drag part of the test depends on that number.
const FactoryPreset FACTORY[] = {
    {"Pads", "Warm Pad", "name = Warm Pad\n"}, {"Pads", "Glass Choir", "name = Glass Choir\n"},
    {"Bass", "Round", "name = Round\n"},       {"Keys", "Tine", "name = Tine\n"},
    {"Bells", "Pagoda", "name = Pagoda\n"},    {"Leads", "Saw Lead", "name = Saw Lead\n"},
};

using Io = io_fixture::ScriptedIo;

void keep_png(Pixmap& pm, const std::string& name) {
    panels_fixture::keep_png(pm, name, "ZORTA_BROWSER_PNG");
}

// The browser's region of the editor (it opens at 300, 113) with a 10 px margin, over a
// faceplate grey, at zoom 1 and 2.
template <typename F>
void picture(const std::string& name, F&& paint) {
    // The size is the 520 by 320 browser plus 10 px on each side.
    for (const float zoom : {1.0f, 2.0f}) {
        Pixmap pm(static_cast<std::uint32_t>(540 * zoom), static_cast<std::uint32_t>(340 * zoom));
        for (std::uint32_t y = 0; y < pm.height(); ++y)
            for (std::uint32_t x = 0; x < pm.width(); ++x)
                pm.set_pixel(x, y, {52, 54, 60, 255});
        // The offset is in device pixels, so it grows with the zoom: at zoom 2 the left edge lands
        // at 600 - 580 = 20, which is the 10 px margin doubled.
        paint(pm.view(), Transform::scale_translate(zoom, -290.0 * zoom, -103.0 * zoom));
        keep_png(pm, name + "-" + std::to_string(static_cast<int>(zoom)) + "x");
    }
}

// Fills a store with root presets, two used folders and an empty one, so that the places column
// has a row of each kind to show.
struct Pictures : Rig {
    Pictures() {
        state.set_presets(std::make_unique<MemoryStore>(), FACTORY);
        state.set_preset_io(std::make_shared<Io>());
        for (const char* n : {"Brush Strokes", "Dusty Attic", "PAD 2"})
            write(std::nullopt, n);
        for (const char* n : {"Tine Bells", "Electric Piano", "Mellow Wurli"})
            write("Keys", n);
        write("Pads", "Slow Swell");
        // EXPECT is used here because an ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(state.preset_session().store->add_folder("Sketches"));
    }
    void write(std::optional<std::string> folder, std::string name) {
        // The name is copied into the path, not moved, because the other argument reads it too and
        // the order of evaluation is not fixed.
        ASSERT_TRUE(state.preset_session().store->write(PresetPath(std::move(folder), name),
                                                        "name = " + name + "\n"));
    }
};

}  // namespace

// Runs one rig through several states, painting each. The session's place and name are set before
// a browser is opened, since it takes its shown place from them.
TEST(BrowserPictures, RootFolderSearchConfirmAndDrag) {
    Pictures rig;
    rig.state.preset_session().place = Place::user();
    rig.state.preset_session().name = "Dusty Attic";
    auto b = browser_for(rig.state);
    ASSERT_NE(b, nullptr);
    // The list starts at y 143 with rows 18 high, so this is the middle of the third row.
    b->input(RawEvent::move(600, 143 + 18 * 2 + 9), rig.state);  // hover with its menu dots
    picture("browser-root", [&](const PixmapMut& pm, const Transform& t) { b->draw(pm, t); });

    rig.state.preset_session().place = Place::user("Keys");
    rig.state.preset_session().name = "Mellow Wurli";
    rig.state.preset_session().modified = true;
    b = browser_for(rig.state);
    // The flash comes after opening because a browser does not copy one that is already showing;
    // update then puts it in the status line.
    rig.state.flash_preset("Saved \u201cMellow Wurli\u201d");
    b->update(rig.state);
    picture("browser-folder", [&](const PixmapMut& pm, const Transform& t) { b->draw(pm, t); });

    // A second browser takes the typing, which leaves b without a query for the pictures that
    // follow.
    auto searching = browser_for(rig.state);
    for (char c : std::string("pa"))
        searching->input(RawEvent::key_event(Key{static_cast<std::uint32_t>(c)}, true), rig.state);
    ASSERT_EQ(searching->entries().size(), 3u);  // Warm Pad, Pagoda, PAD 2: names, not places
    picture("browser-search", [&](const PixmapMut& pm, const Transform& t) { searching->draw(pm, t); });

    const Rect confirm_rect = browser::confirm_rect(b->rect(), 1120, 546);
    // The question is only drawn, never answered, so the "Keys" folder is still there for the
    // drag.
    auto confirm = browser::folder_delete(b->shared(), confirm_rect, "Keys");
    picture("browser-confirm", [&](const PixmapMut& pm, const Transform& t) {
        b->draw(pm, t);
        confirm->draw(pm, t);
    });

    // A drag of a Keys preset over the "Sketches" folder: the red target outline and the ghost.
    b->input(RawEvent::down(600, 143 + 9), rig.state);
    // This move leaves the pressed row and gets the drag going before the pointer reaches the
    // folder.
    b->input(RawEvent::move(500, 200), rig.state);
    // FACTORY, five categories, USER, Uncategorised, Keys, Pads, Sketches.
    ASSERT_EQ(b->rows()[10].place, Place::user("Sketches"));
    // The middle of row 10, at 332 before scrolling, is shifted by however far the places column
    // has scrolled.
    const float sketches = 143 + 18.0f * 10 + 9 - b->places().scroll;
    b->input(RawEvent::move(360, sketches), rig.state);
    ASSERT_TRUE(b->dragging());
    ASSERT_TRUE(b->drop_target(0, 360, sketches));
    picture("browser-drag", [&](const PixmapMut& pm, const Transform& t) { b->draw(pm, t); });
    // At full editor size and without a transform, pixel coordinates equal editor coordinates, so
    // the target row's left edge can be read directly at x 305.
    Pixmap probe(1120, 546);
    b->draw(probe.view(), {});
    const auto outline = probe.pixel(300 + 5, static_cast<std::uint32_t>(sketches));
    EXPECT_EQ(outline.r, 226);
    EXPECT_EQ(outline.g, 38);
}

TEST(BrowserPictures, PresetField) {
    Rig rig;
    PresetField field;
    rig.state.preset_session().name = "Mellow Wurli with a very long name indeed";
    rig.state.preset_session().modified = true;
    // Updated once before the loop, so this field keeps the long name in both pictures even though
    // a flash is raised later.
    field.update(rig.state);
    for (const float zoom : {1.0f, 2.0f}) {
        Pixmap pm(static_cast<std::uint32_t>(220 * zoom), static_cast<std::uint32_t>(86 * zoom));
        for (std::uint32_t y = 0; y < pm.height(); ++y)
            for (std::uint32_t x = 0; x < pm.width(); ++x)
                pm.set_pixel(x, y, {52, 54, 60, 255});
        const Transform t = Transform::scale_translate(zoom, 0, 0);
        field.draw(pm.view(), {10, 10, 200, 20}, t, {});
        tessaplate_core::WidgetState hover{};
        hover.hover = true;
        // Never updated from the session, so it shows the state of a new field, here with hover.
        PresetField plain;
        plain.draw(pm.view(), {10, 36, 200, 20}, t, hover);
        PresetField flash;
        rig.state.flash_preset("Saved \u201cMellow Wurli\u201d");
        flash.update(rig.state);
        // A width of 48 gives zones of 12 px.
        flash.draw(pm.view(), {10, 62, 48, 20}, t, {});  // narrow: quarter-width zones
        // Clears the flash so that the next zoom starts from the same session state.
        rig.state.preset_session().flash.reset();
        keep_png(pm, "preset-field-" + std::to_string(static_cast<int>(zoom)) + "x");
    }
}
