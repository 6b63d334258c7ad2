// The preset field and the browser inside the real editor view: the field's zones step and open
// the browser, the browser's dialogs stack over it, drops import, and the flash passes through
// the browser's status line and goes with it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "tessaplate/browser_panel.hpp"
#include "tessaplate/save_as.hpp"
#include "view_fixture.hpp"

using namespace view_fixture;

namespace {

const FactoryPreset FACTORY[] = {
    {"Bass", "Round", "name = Round\np0 = 0.75\n"},
    {"Keys", "Tine", "name = Tine\np0 = 0.25\n"},
};

struct Presets : ViewRig {
    Presets() : ViewRig([](EditorState& s) { s.set_presets(std::make_unique<MemoryStore>(), FACTORY); }) {
        tick(0.0);
        render();
        sent();
    }
    void press_preset_at(float x) {
        const float y = 20;
        input(RawEvent::move(x, y));
        input(RawEvent::down(x, y));
        input(RawEvent::up(x, y));
        tick(now + 16);
    }
    const PresetSession& session() const { return state.preset_session(); }
};

}  // namespace

TEST(BrowserInView, TheFieldsZonesStepAndItsMiddleOpensTheBrowser) {
    Presets rig;
    rig.press_preset_at(495);  // the right zone (the field is 200 wide: 16 px zones)
    EXPECT_EQ(rig.session().name, "Round");
    rig.press_preset_at(495);
    EXPECT_EQ(rig.session().name, "Tine");
    rig.press_preset_at(305);
    EXPECT_EQ(rig.session().name, "Round");
    EXPECT_EQ(rig.view.panel_count(), 0u);

    rig.press_preset_at(400);
    ASSERT_EQ(rig.view.panel_count(), 1u);
    const auto* browser = dynamic_cast<const PresetBrowser*>(&*rig.view.top_panel()->borrow());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->rect(), (Rect{300, 113, 520, 320}));
    EXPECT_EQ(browser->place(), Place::factory("Bass"));

    // Save of a factory sound opens Save As over the browser.
    const auto labels = browser->footer_labels();
    const Rect save = browser->footer_button(2);
    ASSERT_EQ(labels[2], "Save");
    rig.input(RawEvent::move(save.x + 4, save.y + 4));
    rig.input(RawEvent::down(save.x + 4, save.y + 4));
    rig.input(RawEvent::up(save.x + 4, save.y + 4));
    ASSERT_EQ(rig.view.panel_count(), 2u);
    const auto* dialog = dynamic_cast<const SaveAs*>(&*rig.view.top_panel()->borrow());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->name().text(), "Round");
    rig.input(RawEvent::key_event(Key{Key::ENTER}, true));  // saves "Round" in the root folder
    EXPECT_EQ(rig.view.panel_count(), 1u);
    EXPECT_TRUE(rig.session().store->exists(PresetPath(std::nullopt, "Round")));
    EXPECT_EQ(rig.session().place, Place::user());

    // The flash shows in the browser's status line and goes with it.
    rig.tick(rig.now + 16);
    EXPECT_EQ(browser->status_line(), "Saved \u201cRound\u201d");
    rig.tick(rig.now + 1600);
    rig.tick(rig.now + 16);
    EXPECT_EQ(rig.session().flash, std::nullopt);
    EXPECT_EQ(browser->status_line(), std::nullopt);
}

TEST(BrowserInView, DroppedPresetFilesAreImported) {
    Presets rig;
    char tmpl[] = "/tmp/browser-drop-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    std::ofstream(dir / "Warm.PRESET") << "name = Warm\np0 = 0.125\n";
    rig.input(RawEvent::drop_paths({(dir / "Warm.PRESET").string()}, 400, 300));
    EXPECT_EQ(rig.session().flash, "Imported \u201cWarm\u201d");
    EXPECT_FLOAT_EQ(rig.state.model().value(LEVEL), 0.125f);
    EXPECT_EQ(rig.session().place, std::nullopt);
    std::filesystem::remove_all(dir);
}
