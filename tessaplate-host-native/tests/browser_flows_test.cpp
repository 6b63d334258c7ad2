// The preset browser and session driven the way a user drives them, against the real disk store
// in a temporary HOME: every flow checks the files on disk afterwards.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../tessaplate/tests/editor_state_fixture.hpp"
#include "../../tessaplate/tests/io_fixture.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-host-native/dir_store.hpp"
#include "tessaplate/browser_actions.hpp"
#include "tessaplate/browser_panel.hpp"
#include "tessaplate/preset_session.hpp"

namespace fs = std::filesystem;
using namespace editor_fixture;
using io_fixture::ScriptedIo;
using tessaplate_core::Button;
using tessaplate_core::DropPayload;
using tessaplate_core::Key;
using tessaplate_core::RawEvent;

namespace {

// Two categories whose rows are not adjacent.
const FactoryPreset FACTORY[] = {
    {"Pads", "Warm Pad", "name = Warm Pad\np0 = 0.25\n"},
    {"Bass", "Round", "name = Round\np0 = 0.75\n"},
    {"Pads", "Glass", "name = Glass\np0 = 0.3\n"},
};

std::string kind(const Reply& r) {
    constexpr const char* NAMES[] = {"Ignored", "Redraw", "Rects", "Close", "Open", "Replace"};
    return NAMES[static_cast<int>(r.kind())];
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// An editor with the disk store of a fresh HOME, and the editor view's panel stack: Open pushes,
// Replace swaps the top, Close pops; every input is followed by a sync of all panels.
struct Flow : Rig {
    fs::path home;
    fs::path dir;
    std::shared_ptr<ScriptedIo> io = std::make_shared<ScriptedIo>();
    std::vector<std::unique_ptr<Panel>> stack;
    std::string old_home;

    explicit Flow(bool with_io = true) {
        char tmpl[] = "/tmp/browser-flows-XXXXXX";
        home = ::mkdtemp(tmpl);
        if (const char* h = std::getenv("HOME"))
            old_home = h;
        ::setenv("HOME", home.c_str(), 1);
        auto store = tessaplate_host_native::DirStore::default_for("Orvane Labs", "zor-ta");
        dir = store->root_path();
        state.set_app_version({"zor-ta", "0.1.7"});
        state.set_presets(std::make_unique<tessaplate_host_native::DirStore>(std::move(*store)), FACTORY);
        if (with_io)
            state.set_preset_io(io);
        sent();
    }
    ~Flow() {
        std::error_code ec;
        fs::remove_all(home, ec);
        ::setenv("HOME", old_home.c_str(), 1);
    }

    PresetSession& session() { return state.preset_session(); }
    PresetBrowser& open() {
        stack.clear();
        stack.push_back(browser_for(state));
        return browser();
    }
    PresetBrowser& browser() { return dynamic_cast<PresetBrowser&>(*stack.front()); }
    Panel& top() { return *stack.back(); }
    template <typename T>
    T* top_as() {
        return dynamic_cast<T*>(stack.back().get());
    }

    std::string send(const RawEvent& e) {
        Reply r = top().input(e, state);
        const std::string k = kind(r);
        if (r.kind() == Reply::Kind::Close)
            stack.pop_back();
        if (r.kind() == Reply::Kind::Replace)
            stack.pop_back();
        if (r.kind() == Reply::Kind::Open || r.kind() == Reply::Kind::Replace)
            stack.push_back(r.take_panel());
        for (auto& p : stack)
            p->update(state);
        return k;
    }
    // A press and release at one point; the first reply that changes the stack, else the release's.
    std::string click(float x, float y, Button b = Button::left()) {
        const std::string pressed = send(RawEvent::down(x, y, b));
        if (pressed == "Open" || pressed == "Replace" || pressed == "Close")
            return pressed;
        const std::string released = send(RawEvent::up(x, y, b));
        return released == "Ignored" ? pressed : released;
    }
    std::string type(std::string_view text) {
        for (char c : text)
            send(RawEvent::key_event(Key{static_cast<std::uint32_t>(c)}, true));
        return send(RawEvent::key_event(Key{Key::ENTER}, true));
    }
    // Row centres in the 520 x 320 browser at (300, 113).
    float preset_y(std::size_t i) { return 143 + 18.0f * i + 9 - browser().presets().scroll; }
    float place_y(std::size_t i) { return 143 + 18.0f * i + 9 - browser().places().scroll; }
    std::size_t place_row(const tessaplate::Place& p) {
        const auto& rows = browser().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == browser::PlaceRow::Kind::Place && rows[i].place == p)
                return i;
        return 999;
    }
    std::size_t entry_row(std::string_view name) {
        const auto& e = browser().entries();
        for (std::size_t i = 0; i < e.size(); ++i)
            if (e[i].name == name)
                return i;
        return 999;
    }
    void show(const tessaplate::Place& p) { ASSERT_EQ(click(350, place_y(place_row(p))), "Redraw"); }
    // Picks row i of the menu on top.
    std::string pick(std::size_t i) {
        const Rect r = top().rect();
        return click(r.x + 20, r.y + 3 + 18.0f * i + 9);
    }
    std::string footer(std::string_view label) {
        const auto labels = browser().footer_labels();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (labels[i] == label) {
                const Rect b = browser().footer_button(i);
                return click(b.x + b.w / 2, b.y + 10);
            }
        }
        return "no button";
    }
    std::string confirm() {
        const Rect b = top_as<Confirm>()->button_rect(1);
        return click(b.x + 5, b.y + 5);
    }
    std::string status() { return browser().shared()->borrow()->status.value_or(""); }
};

const std::string UNCAT = "Uncategorised";

}  // namespace

TEST(BrowserFlows, PickLoadsOneUndoStepAndSteppingWrapsAcrossFactoryAndUserPresets) {
    Flow f;
    put(f.dir / "Keys/Pad.preset", "name = Pad\np0 = 0.9\n");
    PresetBrowser& b = f.open();
    EXPECT_EQ(b.rect(), (Rect{300, 113, 520, 320}));
    EXPECT_EQ(b.place(), Place::factory("Pads"));  // no current preset: the first category
    ASSERT_EQ(b.entries().size(), 2u);             // Warm Pad and Glass, rows 0 and 2 of the table

    EXPECT_EQ(f.click(600, f.preset_y(1)), "Redraw");
    EXPECT_EQ(f.session().name, "Glass");
    EXPECT_EQ(f.session().place, Place::factory("Pads"));
    EXPECT_FALSE(f.session().modified);
    const auto sent = f.sent();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].tag, EventTag::ResetVoices);  // the patch change goes before the values
    EXPECT_FLOAT_EQ(f.state.model().value(LEVEL), 0.3f);
    EXPECT_TRUE(f.state.undo());
    EXPECT_FLOAT_EQ(f.state.model().value(LEVEL), 0.5f);
    EXPECT_FALSE(f.state.undo());
    ASSERT_TRUE(f.state.redo());

    // Factory rows in table order, then the user presets; both ends wrap.
    const auto step = [&](bool next) {
        const auto done = f.state.step_preset(next);
        return done ? *f.session().name + " @ " + f.session().place->text.value_or(UNCAT) : done.error();
    };
    EXPECT_EQ(step(true), "Pad @ Keys");
    EXPECT_EQ(step(true), "Warm Pad @ Pads");
    EXPECT_EQ(step(false), "Pad @ Keys");
    EXPECT_FLOAT_EQ(f.state.model().value(LEVEL), 0.9f);

    fs::remove(f.dir / "Keys/Pad.preset");
    put(f.dir / "Mine.preset", "name = Mine\n");
    EXPECT_EQ(step(false),
              "Mine @ Uncategorised");  // Pad is gone: no current position, previous takes the last
    EXPECT_EQ(step(false), "Glass @ Pads");

    // A row whose file went behind the browser's back.
    f.send(RawEvent::move(1, 1));
    f.show(Place::user());
    fs::remove(f.dir / "Mine.preset");
    EXPECT_EQ(f.click(600, f.preset_y(0)), "Redraw");
    EXPECT_EQ(f.status(), "\u201cMine\u201d has gone");
    EXPECT_EQ(f.session().name, "Glass");
}

TEST(BrowserFlows, SteppingPassesTwoFactoryRowsOfOneCategoryAndName) {
    static const FactoryPreset twins[] = {
        {"Keys", "Tine", "name = Tine\np0 = 0.1\n"},
        {"Keys", "Tine", "name = Tine\np0 = 0.2\n"},
        {"Keys", "Bark", "name = Bark\np0 = 0.3\n"},
    };
    Flow f;
    f.state.set_presets(std::make_unique<MemoryStore>(), twins);
    std::vector<float> levels;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(f.state.step_preset(true));
        levels.push_back(f.state.model().value(LEVEL));
    }
    EXPECT_EQ(levels, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.1f}));  // each twin loads its own text
    ASSERT_TRUE(f.state.step_preset(false));
    ASSERT_TRUE(f.state.step_preset(false));
    EXPECT_FLOAT_EQ(f.state.model().value(LEVEL), 0.2f);
}

TEST(BrowserFlows, SaveInPlaceAndSaveAsAskBeforeReplacingAnyFile) {
    Flow f;
    put(f.dir / "Keys/Pad.preset", "name = Pad\np0 = 0.9\n");
    put(f.dir / "Keys/Odd.preset", "name = Odd\np0 = \xFF\n");  // not UTF-8: unreadable as a preset
    f.open();
    f.show(Place::user("Keys"));
    ASSERT_EQ(f.click(600, f.preset_y(f.entry_row("Pad"))), "Redraw");

    f.drag_level(40.0f);  // down to 0.7
    ASSERT_TRUE(f.session().modified);
    EXPECT_EQ(f.footer("Save"), "Redraw");
    EXPECT_NE(slurp(f.dir / "Keys/Pad.preset").find("p0 = 0.7"), std::string::npos);
    EXPECT_EQ(f.session().flash, "Saved \u201cPad\u201d");
    EXPECT_EQ(f.status(), "Saved \u201cPad\u201d");  // the flash reached the status line at the sync
    EXPECT_FALSE(f.session().modified);

    // Save As onto the same name: nothing is written before the Replace question is answered.
    f.drag_level(40.0f);
    ASSERT_EQ(f.footer("Save As\u2026"), "Open");
    SaveAs* dialog = f.top_as<SaveAs>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->name().text(), "Pad");
    EXPECT_EQ(dialog->folder(), "Keys");
    const std::string before = slurp(f.dir / "Keys/Pad.preset");
    const Rect save = dialog->button_rect(1);
    ASSERT_EQ(f.click(save.x + 5, save.y + 5), "Replace");
    EXPECT_EQ(slurp(f.dir / "Keys/Pad.preset"), before);
    EXPECT_EQ(f.confirm(), "Close");
    EXPECT_NE(slurp(f.dir / "Keys/Pad.preset").find("p0 = 0.5"), std::string::npos);
    EXPECT_EQ(f.session().flash, "Saved \u201cPad\u201d");

    // A file the store cannot read is still asked about; Cancel keeps it byte for byte.
    ASSERT_EQ(f.footer("Save As\u2026"), "Open");
    f.top_as<SaveAs>()->name().set_text("Odd");
    ASSERT_EQ(f.click(save.x + 5, save.y + 5), "Replace");
    const Rect cancel = f.top_as<Confirm>()->button_rect(0);
    EXPECT_EQ(f.click(cancel.x + 5, cancel.y + 5), "Close");
    EXPECT_EQ(slurp(f.dir / "Keys/Odd.preset"), "name = Odd\np0 = \xFF\n");

    // A refused name stays in the dialog; a new name writes the file and makes it current.
    ASSERT_EQ(f.footer("Save As\u2026"), "Open");
    f.top_as<SaveAs>()->name().set_text("A/B");
    EXPECT_EQ(f.click(save.x + 5, save.y + 5), "Redraw");
    EXPECT_TRUE(f.top_as<SaveAs>()->error().has_value());
    f.top_as<SaveAs>()->name().set_text(" Lead ");
    EXPECT_EQ(f.click(save.x + 5, save.y + 5), "Close");
    EXPECT_TRUE(fs::exists(f.dir / "Keys/Lead.preset"));
    EXPECT_EQ(f.session().name, "Lead");
    EXPECT_EQ(f.session().place, Place::user("Keys"));
}

TEST(BrowserFlows, APlaceRestoredFromSavedStateIsSavedThroughSaveAs) {
    Flow f;
    put(f.dir / "Keys/Pad.preset", "name = Pad\np0 = 0.9\n");
    const StatePair pairs[] = {{"preset.name", "Pad"}, {"preset.place", "user:Keys"}};
    f.state.restore_ui_state(pairs);
    // The Pad here may be another user's own preset of that name: Save asks instead of writing.
    EXPECT_EQ(f.state.save_preset_in_place().kind, SaveOutcome::Kind::NeedsSaveAs);
    EXPECT_EQ(slurp(f.dir / "Keys/Pad.preset"), "name = Pad\np0 = 0.9\n");
    ASSERT_TRUE(f.state.write_user_preset("Pad", "Keys"));  // what Save As does after its question
    EXPECT_EQ(f.state.save_preset_in_place().kind, SaveOutcome::Kind::Saved);
    f.state.restore_ui_state(pairs);
    ASSERT_TRUE(f.state.step_preset(true));  // any load confirms where the sound lives
    ASSERT_TRUE(f.state.step_preset(false));
    EXPECT_EQ(f.state.save_preset_in_place().kind, SaveOutcome::Kind::Saved);

    // A browser opened on a restored folder that is gone shows the root folder.
    const StatePair gone[] = {{"preset.name", "X"}, {"preset.place", "user:Gone"}};
    f.state.restore_ui_state(gone);
    EXPECT_EQ(f.open().place(), Place::user());
}

TEST(BrowserFlows, RenameActsOnTheListedFileOnlyAndARefusalKeepsTheFieldOpen) {
    Flow f;
    put(f.dir / "Keys/Pad.preset", "name = Pad\n");
    put(f.dir / "Keys/lead.preset", "name = lead\n");
    f.open();
    f.show(Place::user("Keys"));
    ASSERT_EQ(f.click(600, f.preset_y(f.entry_row("Pad"))), "Redraw");  // Pad is current

    ASSERT_EQ(f.click(600, f.preset_y(f.entry_row("Pad")), Button::right()), "Open");
    ASSERT_EQ(f.pick(0), "Replace");
    TextField* field = f.top_as<TextField>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Pad");
    EXPECT_EQ(field->title, "Preset Name");
    for (const char* refused : {"A/B", "lead"}) {  // a bad name; the other file's name
        field->set_text("");
        EXPECT_EQ(f.type(refused), "Redraw");
        EXPECT_EQ(f.top_as<TextField>(), field) << refused;
    }
    EXPECT_EQ(f.status(), "a preset called \"Keys/lead\" already exists");
    EXPECT_EQ(slurp(f.dir / "Keys/lead.preset"), "name = lead\n");
    field->set_text("");
    EXPECT_EQ(f.type("Lead"), "Close");
    EXPECT_FALSE(fs::exists(f.dir / "Keys/Pad.preset"));
    EXPECT_EQ(slurp(f.dir / "Keys/Lead.preset"), "name = Pad\n");
    EXPECT_EQ(slurp(f.dir / "Keys/lead.preset"),
              "name = lead\n");  // a case-only difference overwrote nothing
    EXPECT_EQ(f.session().name, "Lead");
    EXPECT_EQ(f.status(), "");

    // Names on disk that the rules would trim address their own files.
    put(f.dir / " Pad .preset", "spaced");
    put(f.dir / "Pad.preset", "plain");
    f.show(Place::user());
    ASSERT_EQ(f.browser().entries().at(0).name, " Pad ");
    ASSERT_EQ(f.click(600, f.preset_y(0), Button::right()), "Open");
    ASSERT_EQ(f.pick(2), "Replace");
    EXPECT_EQ(f.confirm(), "Close");
    EXPECT_FALSE(fs::exists(f.dir / " Pad .preset"));
    EXPECT_EQ(slurp(f.dir / "Pad.preset"), "plain");
    EXPECT_EQ(f.status(), "Deleted \u201c Pad \u201d");
}

TEST(BrowserFlows, FolderRenamesCarryTheSessionAndTheShownFolderAlong) {
    Flow f;
    put(f.dir / "Keys/Pad.preset", "name = Pad\n");
    fs::create_directories(f.dir / "Other");
    f.open();
    f.show(Place::user("Keys"));
    ASSERT_EQ(f.click(600, f.preset_y(0)), "Redraw");
    const auto rename = [&](const char* folder) {
        EXPECT_EQ(f.click(350, f.place_y(f.place_row(Place::user(folder))), Button::right()), "Open");
        EXPECT_EQ(f.pick(0), "Replace");
        EXPECT_EQ(f.top_as<TextField>()->title, "Folder Name");
        f.top_as<TextField>()->set_text("");
    };
    rename("Keys");
    EXPECT_EQ(f.type("uncategorised"), "Redraw");  // refused: the field stays open
    EXPECT_EQ(f.status(), "\"uncategorised\" is the root's name; choose another");
    f.top_as<TextField>()->set_text("");
    EXPECT_EQ(f.type("Piano"), "Close");
    EXPECT_TRUE(fs::exists(f.dir / "Piano/Pad.preset"));
    EXPECT_EQ(f.session().place, Place::user("Piano"));
    EXPECT_EQ(f.browser().place(), Place::user("Piano"));  // the shown folder, under its new name

    rename("Other");
    EXPECT_EQ(f.type("Spare"), "Close");
    EXPECT_TRUE(fs::is_directory(f.dir / "Spare"));
    EXPECT_EQ(f.browser().place(), Place::user("Piano"));  // another folder's rename does not move it
}

TEST(BrowserFlows, DragMovesAPresetOnlyBeyondFourPixelsAndTheMenuMovesItToo) {
    Flow f;
    put(f.dir / "Keys/Pad.preset", "name = Pad\np0 = 0.9\n");
    put(f.dir / "Keys/Tine.preset", "name = Tine\n");
    fs::create_directories(f.dir / "Bells");
    f.open();
    // A factory row never arms a drag.
    f.send(RawEvent::down(600, f.preset_y(0)));
    EXPECT_FALSE(f.browser().press_armed());
    f.send(RawEvent::up(600, f.preset_y(0)));

    f.show(Place::user("Keys"));
    const float y = f.preset_y(f.entry_row("Pad"));

    // Exactly 4 px is still a click: the release picks and loads the row.
    EXPECT_EQ(f.send(RawEvent::down(600, y)), "Redraw");
    EXPECT_TRUE(f.browser().press_armed());
    f.send(RawEvent::move(604, y));
    EXPECT_FALSE(f.browser().dragging());
    f.send(RawEvent::up(604, y));
    EXPECT_EQ(f.session().name, "Pad");

    // Beyond 4 px the preset is dragged; its own folder is no target, the root is.
    f.send(RawEvent::down(600, y));
    EXPECT_EQ(f.send(RawEvent::move(605, y)), "Rects");
    EXPECT_TRUE(f.browser().dragging());
    const float keys = f.place_y(f.place_row(Place::user("Keys")));
    EXPECT_FALSE(f.browser().drop_target(0, 350, keys).has_value());
    const float root = f.place_y(f.place_row(Place::user()));
    f.send(RawEvent::move(350, root));
    EXPECT_EQ(f.send(RawEvent::up(350, root)), "Redraw");
    EXPECT_TRUE(fs::exists(f.dir / "Pad.preset"));
    EXPECT_FALSE(fs::exists(f.dir / "Keys/Pad.preset"));
    EXPECT_EQ(f.browser().place(), Place::user());
    EXPECT_EQ(f.session().place, Place::user());  // the current preset moved with it
    EXPECT_EQ(f.session().name, "Pad");

    // The move menu leaves out the preset's own folder ("Uncategorised" for a root preset).
    f.show(Place::user());
    ASSERT_EQ(f.click(600, f.preset_y(f.entry_row("Pad")), Button::right()), "Open");
    const Rect menu = f.top().rect();
    ASSERT_EQ(f.pick(1), "Replace");
    const auto* targets = f.top_as<List>();
    ASSERT_NE(targets, nullptr);
    EXPECT_EQ(targets->items(), (std::vector<std::string>{"Bells", "Keys"}));
    EXPECT_EQ(targets->rect().x, menu.x);
    EXPECT_EQ(targets->rect().y, menu.y);
    EXPECT_EQ(f.pick(0), "Close");
    EXPECT_TRUE(fs::exists(f.dir / "Bells/Pad.preset"));
    EXPECT_EQ(f.browser().place(), Place::user("Bells"));  // the browser follows the preset
    EXPECT_EQ(f.session().place, Place::user("Bells"));
}

TEST(BrowserFlows, DeletesAskWithTheRightCountAndTellTheTruth) {
    Flow f;
    for (int i = 0; i < 5; ++i)
        put(f.dir / ("Five/P" + std::to_string(i) + ".preset"), "name = P\n");
    put(f.dir / "One/Solo.preset", "name = Solo\n");
    fs::create_directories(f.dir / "None");
    put(f.dir / "Mixed/Pad.preset", "name = Pad\n");
    put(f.dir / "Mixed/notes.txt", "mine");
    f.open();

    const std::pair<const char*, const char*> questions[] = {
        {"None", "Delete \u201cNone\u201d?"},
        {"One", "Delete \u201cOne\u201d and its preset?"},
        {"Five", "Delete \u201cFive\u201d and its 5 presets?"},
    };
    for (const auto& [folder, question] : questions) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(browser::folder_delete_question(f.browser().shared()->borrow()->store, folder), question);
        f.show(Place::user(folder));
        ASSERT_EQ(f.click(350, f.place_y(f.place_row(Place::user(folder))), Button::right()), "Open");
        ASSERT_EQ(f.pick(1), "Replace");
        ASSERT_NE(f.top_as<Confirm>(), nullptr);
        EXPECT_EQ(f.confirm(), "Close");
        EXPECT_FALSE(fs::exists(f.dir / folder));
        EXPECT_EQ(f.status(), "Deleted \u201c" + std::string(folder) + "\u201d");
        EXPECT_EQ(f.browser().place(), Place::user());  // the shown folder went: back to the root
    }

    // A folder holding anything else is refused, whole.
    f.show(Place::user("Mixed"));
    ASSERT_EQ(f.click(350, f.place_y(f.place_row(Place::user("Mixed"))), Button::right()), "Open");
    ASSERT_EQ(f.pick(1), "Replace");
    EXPECT_EQ(f.confirm(), "Close");
    EXPECT_EQ(slurp(f.dir / "Mixed/notes.txt"), "mine");
    EXPECT_TRUE(fs::exists(f.dir / "Mixed/Pad.preset"));
    EXPECT_EQ(f.status(), "\"Mixed\" holds more than its presets (\"notes.txt\"); it was left as it is");

    // Deleting the current preset keeps its name, but the next Save asks where.
    ASSERT_EQ(f.click(600, f.preset_y(0)), "Redraw");
    ASSERT_EQ(f.click(600, f.preset_y(0), Button::right()), "Open");
    ASSERT_EQ(f.pick(2), "Replace");
    EXPECT_EQ(f.confirm(), "Close");
    EXPECT_FALSE(fs::exists(f.dir / "Mixed/Pad.preset"));
    EXPECT_EQ(f.session().name, "Pad");
    EXPECT_EQ(f.state.save_preset_in_place().kind, SaveOutcome::Kind::NeedsSaveAs);
}

TEST(BrowserFlows, NewFolderTakesTheNextFreeNameAndOpensItsRenameAtOnce) {
    Flow f;
    fs::create_directories(f.dir / "New Folder");
    f.open();
    f.send(RawEvent::key_event(Key{'x'}, true));  // a search is cleared by the new folder
    const std::size_t last = f.browser().rows().size() - 1;
    ASSERT_EQ(f.click(350, f.place_y(last)), "Open");
    EXPECT_TRUE(fs::is_directory(f.dir / "New Folder 2"));
    EXPECT_EQ(f.browser().query(), "");
    EXPECT_EQ(f.browser().place(), Place::user("New Folder 2"));
    TextField* field = f.top_as<TextField>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->title, "Folder Name");
    EXPECT_EQ(field->text(), "New Folder 2");
    EXPECT_EQ(f.type("Bells"), "Close");
    EXPECT_TRUE(fs::is_directory(f.dir / "Bells"));
    EXPECT_FALSE(fs::exists(f.dir / "New Folder 2"));
    EXPECT_EQ(f.browser().place(), Place::user("Bells"));  // the browser follows the new name
}

TEST(BrowserFlows, ExportImportAndDropsOfPresetsAndLibraries) {
    Flow f;
    f.open();
    EXPECT_EQ(f.browser().footer_labels().front(), "Export");
    ASSERT_EQ(f.footer("Export"), "Open");
    const Rect b0 = f.browser().footer_button(0);
    EXPECT_EQ(f.top().rect(), (Rect{b0.x, b0.y - 42, 150, 42}));  // right above the button
    EXPECT_EQ(f.pick(1), "Close");
    EXPECT_EQ(f.status(), "No user presets to export");
    EXPECT_TRUE(f.io->exports.empty());
    ASSERT_EQ(f.footer("Export"), "Open");
    EXPECT_EQ(f.pick(0), "Close");
    ASSERT_EQ(f.io->exports.size(), 1u);
    EXPECT_EQ(f.io->exports[0].first, "Init.preset");

    put(f.dir / "Keys/Pad.preset", "name = Pad\np0 = 0.9\n");
    put(f.dir / "Lead.preset", "name = Lead\n");
    ASSERT_EQ(f.footer("Export"), "Open");
    EXPECT_EQ(f.pick(1), "Close");
    ASSERT_EQ(f.io->exports.size(), 2u);
    EXPECT_EQ(f.io->exports[1].first, "User presets.presetbank");
    const std::string library = f.io->exports[1].second;

    EXPECT_EQ(f.footer("Import"), "Redraw");
    EXPECT_EQ(f.io->imports, 1);

    // The library dropped on an editor whose store is empty again.
    fs::remove_all(f.dir);
    const fs::path drops = f.home / "drops";
    put(drops / "All.PRESETBANK", library);
    put(drops / "Nan.preset", "name = Nan\np0 = nan\np2 = 0.5\n");
    put(drops / "notes.txt", "x");
    const auto drop = [&](std::vector<std::string> paths) {
        return import_drop(f.state, DropPayload{DropPayload::Kind::Paths, std::move(paths), {}});
    };
    EXPECT_FALSE(drop({(drops / "notes.txt").string()}));
    EXPECT_EQ(f.session().flash, std::nullopt);
    EXPECT_TRUE(drop({(drops / "All.PRESETBANK").string()}));
    EXPECT_EQ(f.session().flash, "Imported 2 presets");
    EXPECT_EQ(slurp(f.dir / "Keys/Pad.preset").find("p0 = 0.9") != std::string::npos, true);
    EXPECT_TRUE(fs::exists(f.dir / "Lead.preset"));
    EXPECT_EQ(f.session().name, std::nullopt);  // a library leaves the sound alone

    // A damaged value loads the parameter's default; the last file's outcome is the flash.
    f.drag_level(-20.0f);
    EXPECT_TRUE(drop({(drops / "missing.preset").string(), (drops / "Nan.preset").string()}));
    EXPECT_EQ(f.session().flash, "Imported \u201cNan\u201d");
    EXPECT_FLOAT_EQ(f.state.model().value(LEVEL), 0.5f);
    EXPECT_FLOAT_EQ(f.state.model().value(PAN), 0.5f);
    EXPECT_EQ(f.session().place, std::nullopt);
    EXPECT_TRUE(drop({(drops / "missing.preset").string()}));
    EXPECT_EQ(f.session().flash, "Couldn't import: No such file or directory");
    EXPECT_FALSE(import_drop(f.state, DropPayload{DropPayload::Kind::Items, {}, {1}}));
}

TEST(BrowserFlows, TheStatusLineShowsWhyTheStoreCannotBeUsed) {
    Flow f;
    put(f.home / "Library/Audio/Presets/Orvane Labs", "a file where the preset folders should be");
    f.open();
    const std::optional<std::string> problem = f.session().store->problem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(f.browser().status_line(), problem);
    // A failed action says what failed, in the store's words, over the standing problem.
    const std::size_t last = f.browser().rows().size() - 1;
    EXPECT_EQ(f.click(350, f.place_y(last)), "Redraw");
    const std::string refused = f.status();
    EXPECT_FALSE(refused.empty());
    EXPECT_EQ(f.browser().status_line(), refused);
    EXPECT_EQ(f.state.write_user_preset("Pad", std::nullopt).error(), refused);

    // Save in place that the store refuses: the store's message in the status line.
    fs::remove(f.home / "Library/Audio/Presets/Orvane Labs");
    put(f.dir / "Keys", "a file where a folder should be");
    f.session().name = "Pad";
    f.session().place = Place::user("Keys");
    EXPECT_EQ(f.footer("Save"), "Redraw");
    EXPECT_EQ(f.status(), "\"Keys\" is not a folder");
    EXPECT_EQ(slurp(f.dir / "Keys"), "a file where a folder should be");
}

TEST(BrowserFlows, ExportFileNamesAreOnePlainVisibleFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"Pad", "Pad.preset"},
        {"", "Init.preset"},
        {"../../etc/passwd", "etc passwd.preset"},
        {"a/b\\c:d", "a b c d.preset"},
        {".hidden", "hidden.preset"},
        {"...", "Init.preset"},
        {"tab\there\x7f", "tab here.preset"},
        {"c1\xc2\x85x", "c1 x.preset"},
        {"Caf\xc3\xa9", "Caf\xc3\xa9.preset"},
    };
    for (const auto& [name, file] : cases)
        EXPECT_EQ(browser::export_file_name(name), file) << name;
}

TEST(BrowserFlows, RandomPresetsNameTheirSeedAndProposeTheirFlavourAsFolder) {
    Flow f;
    f.state.randomise_preset_seeded(31);
    EXPECT_EQ(f.session().comment, "Random, seed 0000Z");
    EXPECT_EQ(f.session().name, "Random");
    EXPECT_EQ(f.session().place, std::nullopt);

    f.session().randomiser = [](std::uint64_t&, std::span<const float>, std::span<const float> d) {
        return RandomPreset{std::vector<float>(d.begin(), d.end()), "Zesty Whisk", "Pad", "Random Pad"};
    };
    f.state.randomise_preset_seeded(31);
    EXPECT_EQ(f.session().comment, "Random Pad, seed 0000Z");
    EXPECT_EQ(f.session().flavour_word, "Pad");

    // Save As offers the flavour as the folder: an existing one in its own letter case, else new.
    fs::create_directories(f.dir / "Bass");
    fs::create_directories(f.dir / "Zither");
    auto dialog = save_as_dialog(f.state, {300, 113, 520, 320}, std::nullopt);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->folder(), "Pad");
    EXPECT_EQ(dialog->name().text(), "Zesty Whisk");
    fs::create_directories(f.dir / "PAD");
    EXPECT_EQ(save_as_dialog(f.state, {300, 113, 520, 320}, std::nullopt)->folder(), "PAD");
    EXPECT_EQ(dialog->rect(), (Rect{420, 208, 280, 130}));
}

TEST(BrowserFlows, SeedsComeFromTheSessionGeneratorWithOneFlavourRedraw) {
    PresetSession s;
    s.rng_state = 0x1234;
    // Two steps of the generator started from the state.
    tessaplate::random::Rng rng(tessaplate::random::splitmix(0x1234));
    const std::uint64_t first = rng.next();
    const std::uint64_t second = rng.next();
    EXPECT_EQ(draw_seed(s).value, second & 0x1FFFFFFu);
    EXPECT_EQ(s.rng_state, first);

    // With a flavour hook that says every seed is flavour 3, a repeat is redrawn when the third
    // output's top 24 bits fall below one half.
    int redrawn = 0;
    for (std::uint64_t state = 1; state <= 200; ++state) {
        PresetSession t;
        t.rng_state = state;
        t.flavour_of = [](std::uint32_t) { return std::uint64_t{3}; };
        t.last_flavour = 3;
        tessaplate::random::Rng r(tessaplate::random::splitmix(state));
        r.next();
        const auto plain = static_cast<std::uint32_t>(r.next()) & 0x1FFFFFFu;
        const bool coin = r.unit() < 0.5f;
        const auto again = static_cast<std::uint32_t>(r.next()) & 0x1FFFFFFu;
        EXPECT_EQ(draw_seed(t).value, coin ? again : plain);
        redrawn += coin;
    }
    EXPECT_GT(redrawn, 60);
    EXPECT_LT(redrawn, 140);
}
