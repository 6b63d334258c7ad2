/*
 * Checks how presets move between the editor state, its preset session and a preset store:
 * stepping through them, saving in place, importing text or dropped files, and randomising. A rig
 * gets an in-memory store and two factory rows and is driven through the state's calls. Results
 * are read from return values, the session, the model's values and the events drained from the
 * link. Steps inside a test build on one another, because one session carries the name, place,
 * flash and modified flag along.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "editor_state_fixture.hpp"
#include "tessaplate-core/input.hpp"

using namespace editor_fixture;

namespace {

// The second row's text names itself differently from its entry, so a test can tell which of the
// two names the session takes.
const FactoryPreset FACTORY[] = {
    {"Bass", "Round", "name = Round\np0 = 0.9\n"},
    {"Keys", "Tine", "name = Something else\np1 = 2\n"},
};

struct Presets : Rig {
    Presets() {
        state.set_presets(std::make_unique<MemoryStore>(), FACTORY);
        // Drains the page messages sent at construction, so that the first sent() in a test
        // returns just what the test itself caused.
        sent();
    }
    PresetSession& session() { return state.preset_session(); }
    std::string step(bool next) {
        // A successful step leaves a name in the session, which is why it can be dereferenced on
        // that branch.
        const auto done = state.step_preset(next);
        return done ? *session().name : "error: " + done.error();
    }
};

TEST(EditorStatePresets, ALoadIsOneUndoStepThatDoesNotMarkTheSoundModified) {
    Presets rig;
    EXPECT_TRUE(rig.state.step_preset(true));
    EXPECT_EQ(rig.session().name, "Round");
    EXPECT_EQ(rig.session().place, Place::factory("Bass"));
    EXPECT_FALSE(rig.session().modified);
    EXPECT_FLOAT_EQ(rig.state.model().value(LEVEL), 0.9f);
    const auto sent = rig.sent();
    // Round changes LEVEL alone, from 0.5 to 0.9: ResetVoices plus begin, set and end makes four,
    // with the set at index 2.
    ASSERT_EQ(sent.size(), 4u);  // the patch change first, then one gesture per changed value
    EXPECT_EQ(sent[0].tag, EventTag::ResetVoices);
    EXPECT_EQ(sent[2], EngineEvent::set_param(LEVEL, 0.9f));

    // Takes the level from 0.9 to 1.0 and puts a second entry on the undo stack, above the load's.
    rig.drag_level(-20.0f);
    EXPECT_TRUE(rig.session().modified);
    EXPECT_TRUE(rig.state.undo());  // the drag
    EXPECT_TRUE(rig.state.undo());  // the whole load
    EXPECT_FLOAT_EQ(rig.state.model().value(LEVEL), 0.5f);
    EXPECT_FALSE(rig.state.undo());
}

TEST(EditorStatePresets, SteppingWalksFactoryThenUserPresetsAndWraps) {
    Presets rig;
    ASSERT_TRUE(rig.session().store->write(PresetPath(std::nullopt, "Mine"), "name = Mine\n"));
    ASSERT_TRUE(rig.session().store->write(PresetPath("Keys", "Round"), "name = Round\n"));
    // The walk is Bass/Round, Keys/Tine, Mine, Keys/Round: among user presets, the one outside a
    // folder comes before those in folders.
    EXPECT_EQ(rig.step(false), "Round");  // no current preset: previous takes the last entry
    EXPECT_EQ(rig.session().place, Place::user("Keys"));
    EXPECT_EQ(rig.step(true), "Round");  // wraps to the first factory row, same name, other place
    EXPECT_EQ(rig.session().place, Place::factory("Bass"));
    EXPECT_EQ(rig.step(true), "Tine");  // the entry's name, not the text's name line
    EXPECT_EQ(rig.step(true), "Mine");
    EXPECT_EQ(rig.step(false), "Tine");

    ASSERT_TRUE(rig.session().store->remove(PresetPath(std::nullopt, "Mine")));
    // Bad takes the place that Mine had, so it is the next entry after Tine, and stepping reaches
    // text that cannot be parsed.
    ASSERT_TRUE(rig.session().store->write(PresetPath(std::nullopt, "Bad"), "garbage"));
    EXPECT_EQ(rig.step(true), "error: \u201cBad\u201d: line 1: expected `key = value`, found \"garbage\"");
    EXPECT_EQ(rig.session().name, "Tine");  // a failed step changes nothing

    // A rig that was given neither store nor factory rows has nothing to walk and reports that as
    // an error.
    Rig bare;
    EXPECT_EQ(bare.state.step_preset(true).error(), "No presets yet");
}

TEST(EditorStatePresets, SavingInPlaceNeedsANamedUserPreset) {
    Presets rig;
    EXPECT_EQ(rig.state.save_preset_in_place().kind, SaveOutcome::Kind::NeedsSaveAs);  // init sound
    ASSERT_TRUE(rig.state.step_preset(true));
    EXPECT_EQ(rig.state.save_preset_in_place().kind, SaveOutcome::Kind::NeedsSaveAs);  // factory
    rig.drag_level(-20.0f);
    // Writing makes the new file the current place and clears the modified flag, which is what
    // lets the next save go in place.
    ASSERT_TRUE(rig.state.write_user_preset("Warm", "Pads"));
    EXPECT_FALSE(rig.session().modified);
    EXPECT_EQ(rig.session().place, Place::user("Pads"));
    // The level already stands at 1.0, so another 0.1 is held at the top of its range and the file
    // shows p0 = 1.
    rig.drag_level(-20.0f);
    EXPECT_EQ(rig.state.save_preset_in_place().kind, SaveOutcome::Kind::Saved);
    const auto text = rig.session().store->read(PresetPath("Pads", "Warm"));
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("p0 = 1  # Level"), std::string::npos) << *text;
    EXPECT_EQ(rig.state.save_preset_in_place(), (SaveOutcome{SaveOutcome::Kind::Saved, {}}));

    // A slash cannot be part of a preset name, so the write is refused and the outcome is Failed,
    // not a request for another name.
    rig.session().name = "bad/name";
    EXPECT_EQ(rig.state.save_preset_in_place().kind, SaveOutcome::Kind::Failed);
}

TEST(EditorStatePresets, ImportsFlashTheirOutcome) {
    Presets rig;
    // Sets the product that imports are compared with. A text without a product line, such as the
    // first case, is still accepted.
    rig.state.set_app_version({"zor-ta", "0.1.7"});
    struct Case {
        const char* text;
        const char* flash;
    };
    // The cases run in order against one session, and the later failures and the library must
    // leave Glass as the current sound.
    const Case cases[] = {
        {"name = Glass\np0 = 0.25\n", "Imported \u201cGlass\u201d"},
        {"name = Other\nproduct = other\n", "Couldn't import: it is a other preset, not zor-ta"},
        {"nonsense", "Couldn't import: line 1: expected `key = value`, found \"nonsense\""},
        {"# tessaplate preset library\nlibrary = 1\n[Keys/Bell]\nname = Bell\n", "Imported 1 preset"},
        {"# tessaplate preset library\nlibrary = 1\nproduct = other\n",
         "Couldn't import: it is a other preset, not zor-ta"},
    };
    for (const Case& c : cases) {
        rig.state.import_and_flash(c.text);
        EXPECT_EQ(rig.session().flash, c.flash) << c.text;
    }
    // A library adds to the store and leaves the current sound alone.
    EXPECT_EQ(rig.session().name, "Glass");
    EXPECT_FALSE(rig.session().place);
    EXPECT_TRUE(rig.session().store->exists(PresetPath("Keys", "Bell")));

    // A single preset needs no store, but a library has to be written somewhere, so without one
    // the import fails with a message.
    Rig storeless;
    storeless.state.import_and_flash("# tessaplate preset library\nlibrary = 1\n[Bell]\nname = Bell\n");
    EXPECT_EQ(storeless.state.preset_session().flash, "Couldn't import: this editor keeps no user presets");
}

TEST(EditorStatePresets, DropsTakeOnlyPresetFiles) {
    Presets rig;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "shell-drop-test";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string good = (dir / "Bell.PRESET").string();
    if (std::FILE* f = std::fopen(good.c_str(), "wb")) {
        std::fputs("name = Bell\np0 = 0.125\n", f);
        std::fclose(f);
    }
    using tessaplate_core::RawEvent;
    // Neither path looks like a preset, so the drop is declined with false and leaves no flash.
    EXPECT_FALSE(import_drop(rig.state, RawEvent::drop_paths({"/tmp/a.txt", "/tmp/"}, 0, 0).drop));
    EXPECT_FALSE(rig.session().flash);
    EXPECT_TRUE(import_drop(rig.state, RawEvent::drop_paths({good}, 0, 0).drop));
    EXPECT_EQ(rig.session().flash, "Imported \u201cBell\u201d");
    // The extension alone decides whether a drop is taken: a missing file still returns true, and
    // the read error is flashed.
    EXPECT_TRUE(import_drop(rig.state, RawEvent::drop_paths({(dir / "gone.preset").string()}, 0, 0).drop));
    EXPECT_EQ(rig.session().flash, "Couldn't import: No such file or directory");
    std::filesystem::remove_all(dir, ec);
}

TEST(EditorStatePresets, RandomPresetsComeFromTheSeedAlone) {
    Presets a, b;
    a.state.randomise_preset_seeded(12345);
    b.state.randomise_preset_seeded(12345);
    // The two rigs share no state, so equal values can come from nothing but the equal seed.
    EXPECT_EQ(std::vector<float>(a.state.model().values().begin(), a.state.model().values().end()),
              std::vector<float>(b.state.model().values().begin(), b.state.model().values().end()));
    EXPECT_EQ(a.session().name, "Random");
    EXPECT_EQ(a.session().comment, "Random, seed " + seed_text(12345));
    // Five base-32 digits: 12345 is 12 * 1024 + 1 * 32 + 25, and the digits for 12, 1 and 25 are
    // C, 1 and S. The largest 25-bit seed is five times 31, written Z.
    EXPECT_EQ(seed_text(12345), "00C1S");
    EXPECT_EQ(seed_text((1u << 25) - 1), "ZZZZZ");
    EXPECT_FALSE(a.session().modified);
}

}  // namespace
