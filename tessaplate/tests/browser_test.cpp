// The preset browser's model, layout and following of the session, over an in-memory store; the
// flows against the disk store are in tessaplate-host-native's tests.
#include <gtest/gtest.h>

#include <cmath>

#include "editor_state_fixture.hpp"
#include "io_fixture.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate/browser_actions.hpp"
#include "tessaplate/browser_panel.hpp"
#include "tessaplate/preset_field.hpp"
#include "tessaplate/theme.hpp"

using namespace editor_fixture;
using browser::Entry;
using browser::PlaceRow;
using tessaplate_core::Key;
using tessaplate_core::Pixmap;
using tessaplate_core::RawEvent;

namespace {

const FactoryPreset FACTORY[] = {
    {"Pads", "Warm Pad", "name = Warm Pad\np0 = 0.25\n"},
    {"Bass", "Round", "name = Round\np0 = 0.75\n"},
    {"Pads", "Glass", "name = Glass\n"},
};

using Io = io_fixture::ScriptedIo;

struct Browse : Rig {
    explicit Browse(std::span<const FactoryPreset> factory = FACTORY) {
        state.set_presets(std::make_unique<MemoryStore>(), factory);
        sent();
    }
    PresetSession& session() { return state.preset_session(); }
    void write(std::optional<std::string> folder, std::string name, std::string text = "name = x\n") {
        ASSERT_TRUE(session().store->write(PresetPath(std::move(folder), std::move(name)), text));
    }
    std::unique_ptr<PresetBrowser> open() { return browser_for(state); }
    std::vector<std::string> labels(const PresetBrowser& b) { return b.presets().items(); }
};

RawEvent key(std::uint32_t k) {
    return RawEvent::key_event(Key{k}, true);
}

std::string kind(const Reply& r) {
    constexpr const char* NAMES[] = {"Ignored", "Redraw", "Rects", "Close", "Open", "Replace"};
    return NAMES[static_cast<int>(r.kind())];
}

}  // namespace

TEST(BrowserModel, PlacesColumnRows) {
    Browse rig;
    rig.write("Keys", "Tine");
    const auto b = rig.open();
    std::vector<std::string> labels;
    for (const PlaceRow& r : b->rows())
        labels.push_back(browser::place_label(r));
    // A category whose rows are apart shows once, where it first appears.
    EXPECT_EQ(labels, (std::vector<std::string>{"FACTORY", "   Pads", "   Bass", "USER", "   Uncategorised",
                                                "   Keys", "   + New Folder"}));
    EXPECT_EQ(b->places().dim, (std::vector<std::uint8_t>{1, 0, 0, 1, 0, 0, 0}));

    Browse bare(std::span<const FactoryPreset>{});
    labels.clear();
    const auto empty = bare.open();
    for (const PlaceRow& r : empty->rows())
        labels.push_back(browser::place_label(r));
    EXPECT_EQ(labels, (std::vector<std::string>{"USER", "   Uncategorised", "   + New Folder"}));
}

TEST(BrowserModel, SearchFindsEveryPlaceAndLabelsWithThePlace) {
    static const FactoryPreset pads[] = {{"Pads", "Warm Pad", "name = Warm Pad\n"},
                                         {"Bass", "Round", "name = R\n"}};
    Browse rig(pads);
    rig.write(std::nullopt, "PAD 2");
    rig.write("Keys", "\xC3\x89tude");  // capital E with acute
    auto b = rig.open();
    for (char c : std::string("pad"))
        b->input(key(static_cast<std::uint32_t>(c)), rig.state);
    EXPECT_EQ(b->query(), "pad");
    EXPECT_EQ(rig.labels(*b), (std::vector<std::string>{"Warm Pad  \u00b7  Factory \u00b7 Pads",
                                                        "PAD 2  \u00b7  User \u00b7 Uncategorised"}));

    // Only blanks: the shown place's presets, still labelled with their place.
    b = rig.open();
    b->input(key(' '), rig.state);
    EXPECT_EQ(rig.labels(*b), (std::vector<std::string>{"Warm Pad  \u00b7  Factory \u00b7 Pads"}));

    // Lower-casing knows more than ASCII.
    b = rig.open();
    for (const char* c : {"\xC3\xA9", "t"}) {
        RawEvent e = key(0);
        e.key = Key::from_name(c);
        b->input(e, rig.state);
    }
    EXPECT_EQ(rig.labels(*b), (std::vector<std::string>{"\xC3\x89tude  \u00b7  User \u00b7 Keys"}));

    // Moving the caret does not rebuild (the list keeps its selection); picking a place clears it.
    b->presets();
    const std::string before = b->query();
    for (std::uint32_t k : {Key::ARROW_LEFT, Key::ARROW_RIGHT, Key::HOME, Key::END})
        b->input(key(k), rig.state);
    EXPECT_EQ(b->query(), before);
    b->input(RawEvent::down(350, 143 + 18 * 1 + 9), rig.state);
    b->input(RawEvent::up(350, 143 + 18 * 1 + 9), rig.state);
    EXPECT_EQ(b->query(), "");
    EXPECT_EQ(b->search().text(), "");
    EXPECT_EQ(b->place(), Place::factory("Pads"));
}

TEST(BrowserModel, SelectionAndKeysAndHeaders) {
    Browse rig;
    rig.write(std::nullopt, "Glass");
    // An imported sound has no place: the first preset of its name, factory first, is selected.
    ASSERT_TRUE(rig.state.import_preset_text("name = Glass\n"));
    auto b = rig.open();
    EXPECT_EQ(b->place(), Place::factory("Pads"));
    EXPECT_EQ(b->presets().selected, 1u);

    // Up and Down move the selection without loading; Enter loads.
    b->input(key(Key::ARROW_UP), rig.state);
    EXPECT_EQ(b->presets().selected, 0u);
    EXPECT_EQ(rig.session().place, std::nullopt);
    EXPECT_EQ(kind(b->input(key(Key::ENTER), rig.state)), "Redraw");
    EXPECT_EQ(rig.session().name, "Warm Pad");
    EXPECT_EQ(rig.session().place, Place::factory("Pads"));

    // A header pick leaves the shown place selected.
    b->input(RawEvent::down(350, 143 + 9), rig.state);
    b->input(RawEvent::up(350, 143 + 9), rig.state);
    EXPECT_EQ(b->place(), Place::factory("Pads"));
    EXPECT_EQ(b->places().selected, 1u);

    // A press in a user row's menu zone opens the menu without selecting or loading the row.
    b->input(RawEvent::down(350, 143 + 18 * 4 + 9), rig.state);  // Uncategorised
    b->input(RawEvent::up(350, 143 + 18 * 4 + 9), rig.state);
    ASSERT_EQ(b->place(), Place::user());
    const std::string name = *rig.session().name;
    EXPECT_EQ(kind(b->input(RawEvent::down(790, 143 + 9), rig.state)), "Open");
    EXPECT_EQ(rig.session().name, name);
    EXPECT_EQ(b->presets().selected, std::nullopt);
    // A right press on a factory row, a header or the new-folder row opens nothing.
    EXPECT_EQ(kind(b->input(RawEvent::down(350, 143 + 9, tessaplate_core::Button::right()), rig.state)),
              "Redraw");
}

TEST(BrowserModel, OpeningRectangleAndMenuPlacement) {
    EXPECT_EQ(browser::browser_rect(1120, 546), (Rect{300, 113, 520, 320}));
    EXPECT_EQ(browser::browser_rect(500, 300), (Rect{8, 8, 484, 284}));
    EXPECT_EQ(browser::browser_rect(527, 335), (Rect{8, 8, 511, 319}));
    EXPECT_EQ(browser::browser_rect(537, 337), (Rect{9, 9, 520, 320}));  // halves away from zero

    struct Case {
        float ax, ay;
        std::size_t rows;
        Rect expect;
    };
    const Case cases[] = {
        {600, 200, 3, {600, 200, 150, 60}},
        {1100, 200, 3, {968, 200, 150, 60}},  // kept inside the right edge
        {-50, 200, 3, {2, 200, 150, 60}},
        {600, 520, 3, {600, 460, 150, 60}},  // opens above when it does not fit below
        {600, 30, 40, {600, 2, 150, 726}},   // too tall both ways: from the top
        {NAN, 100, 0, {968, 100, 150, 6}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(browser::menu_rect(c.ax, c.ay, c.rows, 1120, 546), c.expect) << c.ax;
}

TEST(BrowserModel, FooterHasFourSixOrSevenButtonsAndShrinksEvenly) {
    Browse rig;
    auto io = std::make_shared<Io>();
    EXPECT_EQ(rig.open()->footer_labels(),
              (std::vector<std::string>{"Random", "Init", "Save", "Save As\u2026"}));
    rig.state.set_preset_io(io);
    EXPECT_EQ(rig.open()->footer_labels().size(), 6u);
    io->sharing = true;
    const auto b = rig.open();
    ASSERT_EQ(b->footer_labels().size(), 7u);
    EXPECT_EQ(b->footer_labels()[2], "Share");
    // Right-aligned with 4 px gaps, one after the last button.
    const Rect last = b->footer_button(6);
    EXPECT_NEAR(last.x + last.w, 300 + 520 - 1 - 4, 1.0f);
    EXPECT_EQ(last.y, 113 + 320 - 25);
    EXPECT_EQ(last.h, 20);

    // Too narrow: every button and gap shrinks by one factor.
    PresetBrowser narrow({0, 0, 200, 320}, *rig.session().store, FACTORY, rig.state);
    float natural = 0, shrunk = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        natural += b->footer_button(i).w + 4;
        shrunk += narrow.footer_button(i).w;
    }
    EXPECT_GT(narrow.footer_button(0).x, 0.0f);
    EXPECT_LT(shrunk, 200 - 6);
    const float g = (200.0f - 6) / natural;
    EXPECT_NEAR(narrow.footer_button(3).w, std::floor(g * (b->footer_button(3).w)), 1.0f);

    // Share: the outcome in the status line.
    const Rect share = b->footer_button(2);
    b->input(RawEvent::down(share.x + 2, share.y + 2), rig.state);
    EXPECT_EQ(b->shared()->borrow()->status, "Link copied");
    EXPECT_NE(io->shared_text.find("name = Init"), std::string::npos);
    io->share_fails = true;
    b->input(RawEvent::down(share.x + 2, share.y + 2), rig.state);
    EXPECT_EQ(b->shared()->borrow()->status, "no network");
}

TEST(BrowserModel, TheStatusLineFollowsTheFlashButKeepsNewerMessages) {
    Browse rig;
    rig.state.flash_preset("Imported \u201cX\u201d");
    auto b = rig.open();
    EXPECT_EQ(b->update(rig.state).kind(), Repaint::Kind::None);
    EXPECT_EQ(b->shared()->borrow()->status, std::nullopt);  // the flash at opening is not copied

    rig.state.flash_preset("Saved \u201cPad\u201d");
    EXPECT_EQ(b->update(rig.state).kind(), Repaint::Kind::Whole);
    EXPECT_EQ(b->shared()->borrow()->status, "Saved \u201cPad\u201d");
    rig.session().flash.reset();  // the editor clears the flash 1500 ms later
    b->update(rig.state);
    EXPECT_EQ(b->shared()->borrow()->status, std::nullopt);

    // A message of the browser's own made after the flash outlives the flash's expiry.
    rig.state.flash_preset("Saved \u201cPad\u201d");
    b->update(rig.state);
    b->shared()->borrow_mut()->status = "Deleted \u201cPad\u201d";
    rig.session().flash.reset();
    b->update(rig.state);
    EXPECT_EQ(b->shared()->borrow()->status, "Deleted \u201cPad\u201d");
}

TEST(BrowserModel, DragGeometry) {
    Browse rig;
    rig.write("Keys", "Tine");
    rig.write("Bells", "Bong");
    rig.session().place = Place::user("Keys");
    const auto b = rig.open();
    ASSERT_EQ(b->entries().size(), 1u);
    const auto ghost = b->ghost_rect(0, 810, 120);
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->x, 300 + 520 - 1 - ghost->w);  // kept inside the right edge
    EXPECT_EQ(ghost->y, 114);                       // and below the top
    // Rows: FACTORY Pads Bass USER Uncategorised Bells Keys + New Folder.
    const auto row_y = [](int i) { return 143.0f + 18 * i + 9; };
    EXPECT_EQ(b->drop_target(0, 350, row_y(5))->folder, "Bells");
    EXPECT_EQ(b->drop_target(0, 350, row_y(4))->folder, std::nullopt);  // the root counts
    for (int own_header_factory_new : {6, 3, 1, 7})
        EXPECT_FALSE(b->drop_target(0, 350, row_y(own_header_factory_new)));
    EXPECT_EQ(b->drag_rects(0, 350, row_y(5)).size(), 2u);
}

TEST(BrowserModel, APressOnTheScrollBarScrollsInsteadOfArmingADrag) {
    Browse rig;
    for (int i = 0; i < 30; ++i)
        rig.write(std::nullopt, "Preset " + std::to_string(10 + i));
    rig.session().place = Place::user();
    const auto b = rig.open();
    ASSERT_TRUE(b->presets().bar_shown());
    const Rect list = b->presets().rect();
    const float bar_x = list.x + list.w - 5, y = b->presets().thumb().y + 4;
    b->input(RawEvent::down(bar_x, y), rig.state);
    EXPECT_FALSE(b->press_armed());
    b->input(RawEvent::move(bar_x, y + 30), rig.state);
    EXPECT_FALSE(b->dragging());
    EXPECT_GT(b->presets().scroll, 0.0f);
    b->input(RawEvent::up(bar_x, y + 30), rig.state);
    EXPECT_EQ(rig.session().name, std::nullopt);  // nothing loaded either
}

TEST(PresetField, UpdatesOnlyOnChangeAndShowsTheModifiedMark) {
    Rig rig;
    PresetField field;
    EXPECT_FALSE(field.update(rig.state));  // a new field already shows "Init", unmodified
    rig.drag_level(-20.0f);
    EXPECT_TRUE(field.update(rig.state));
    EXPECT_FALSE(field.update(rig.state));
    EXPECT_TRUE(field.modified());
    EXPECT_FLOAT_EQ(PresetField::zone(40), 10.0f);
    EXPECT_FLOAT_EQ(PresetField::zone(200), 16.0f);

    // The "*" sits in the 8 px before the right zone, and only while no flash shows.
    const Rect r{0, 0, 200, 22};
    const auto ink_in_star_slot = [&] {
        Pixmap pm(200, 22);
        field.draw(pm.view(), r, tessaplate_core::Transform{}, {});
        int ink = 0;
        for (std::uint32_t y = 0; y < 22; ++y)
            for (std::uint32_t x = 200 - 16 - 8; x < 200 - 16; ++x)
                ink += pm.pixel(x, y).r > 150;
        return ink;
    };
    EXPECT_GT(ink_in_star_slot(), 0);
    rig.state.flash_preset("Saved");
    ASSERT_TRUE(field.update(rig.state));
    EXPECT_EQ(ink_in_star_slot(), 0);
}

namespace {

// The user-visible texts of the browser's menus, fields and questions, one row per panel.
TEST(BrowserTexts, MenusFieldsAndQuestionsSayWhatTheyDo) {
    Browse rig;
    rig.write("Keys", "Piano");
    const auto b = rig.open();
    const auto& shared = b->shared();
    const Rect r{10, 10, 100, 20};
    const PresetPath piano("Keys", "Piano");
    const Place keys = Place::user("Keys");

    struct MenuCase {
        const char* what;
        std::unique_ptr<List> menu;
        std::vector<std::string> items;
    };
    MenuCase menus[] = {
        {"preset",
         browser::preset_menu(shared, 20, 20, piano, keys, r, r, 1120, 546),
         {"Rename", "Move to\u2026", "Delete"}},
        {"folder",
         browser::folder_menu(shared, 20, 20, "Keys", r, false, r, 1120, 546),
         {"Rename", "Delete"}},
        {"export", browser::export_menu(shared, nullptr, r), {"This preset\u2026", "All user presets\u2026"}},
    };
    for (const MenuCase& c : menus)
        EXPECT_EQ(c.menu->items(), c.items) << c.what;

    EXPECT_EQ(browser::preset_rename(shared, r, piano, keys)->title, "Preset Name");
    EXPECT_EQ(browser::folder_rename(shared, r, "Keys", false)->title, "Folder Name");

    struct QuestionCase {
        std::unique_ptr<Confirm> confirm;
        const char* message;
        const char* button;
    };
    QuestionCase questions[] = {
        {browser::preset_delete(shared, r, piano, keys), "Delete \u201cPiano\u201d?", "Delete"},
        {browser::folder_delete(shared, r, "Keys"), "Delete \u201cKeys\u201d and its preset?", "Delete"},
    };
    for (const QuestionCase& c : questions) {
        EXPECT_EQ(c.confirm->message(), c.message);
        EXPECT_EQ(c.confirm->confirm_label(), c.button);
    }

    // Save As of an unnamed sound proposes "New Preset"; onto a taken name it asks first.
    auto dialog = save_as_dialog(rig.state, b->rect(), std::string("Keys"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->name().title, "Save Preset As");
    EXPECT_EQ(dialog->name().text(), "New Preset");
    dialog->name().set_text("  Piano ");
    Reply asked = dialog->save(rig.state);
    ASSERT_EQ(asked.kind(), Reply::Kind::Replace);
    const auto replace = asked.take_panel();
    const auto* confirm = dynamic_cast<const Confirm*>(replace.get());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->message(), "Replace \u201cPiano\u201d?");
    EXPECT_EQ(confirm->confirm_label(), "Replace");
}

}  // namespace
