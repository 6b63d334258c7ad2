/*
 * Checks how the editor's pages and preset details are written as key and value pairs and read
 * back. ui_state() puts the pages first and then the preset's name, comment, place and modified
 * mark, leaving out those that are not set. restore_ui_state() drops the earlier preset details
 * and then takes the pairs in order, so a later pair overrides an earlier one. Places that name a
 * factory category resolve only if install_store() has run before the restore.
 */
#include <gtest/gtest.h>

#include "editor_state_fixture.hpp"

using namespace editor_fixture;

namespace {

// The first column is the category that a "factory:" place must match, letter for letter.
const FactoryPreset FACTORY[] = {
    {"Bass", "Round", "name = Round\n"},
    {"Keys", "Tine", "name = Tine\n"},
};

void install_store(EditorState& state) {
    state.set_presets(std::make_unique<MemoryStore>(), FACTORY);
}

TEST(EditorStatePairs, AFreshStateWritesOnlyItsPages) {
    Rig rig;
    // Page 0 is written out even though it is the starting page, whereas unset preset details give
    // no pair at all.
    EXPECT_EQ(rig.state.ui_state(), (std::vector<StatePair>{{"page.op", "0"}, {"page.fx", "0"}}));
}

TEST(EditorStatePairs, PresetPairsAreWrittenWhenPresent) {
    Rig rig;
    // This is a reference into the state, so each assignment below shows up in the next
    // ui_state(). The user root is written as "user:" with nothing after the colon.
    PresetSession& s = rig.state.preset_session();
    s.name = "Pad";
    s.place = Place::user();
    EXPECT_EQ(rig.state.ui_state(),
              (std::vector<StatePair>{
                  {"page.op", "0"}, {"page.fx", "0"}, {"preset.name", "Pad"}, {"preset.place", "user:"}}));
    rig.drag_level(-10.0f);  // an edit marks the preset modified
    s.comment = "Slow";
    s.place = Place::user("Keys");
    EXPECT_EQ(rig.state.ui_state(), (std::vector<StatePair>{{"page.op", "0"},
                                                            {"page.fx", "0"},
                                                            {"preset.name", "Pad"},
                                                            {"preset.comment", "Slow"},
                                                            {"preset.place", "user:Keys"},
                                                            {"preset.modified", "1"}}));
    s.place = Place::factory("Bass");
    // Index 4 is the place: two pages, the name and the comment come before it.
    EXPECT_EQ(rig.state.ui_state()[4], (StatePair{"preset.place", "factory:Bass"}));
}

TEST(EditorStatePairs, WrittenPairsRestoreTheSameState) {
    Rig from;
    install_store(from.state);
    from.state.show_page(OP_GROUP, 3);
    from.state.show_page(FX_GROUP, 1);
    PresetSession& s = from.state.preset_session();
    s.name = "Round";
    s.comment = "Deep";
    s.place = Place::factory("Bass");
    s.modified = true;
    const std::vector<StatePair> pairs = from.state.ui_state();

    Rig to;
    install_store(to.state);
    // Empties the queue first, so the events compared at the end come from the restore alone. The
    // restored pages must reach the engine as well as the screen.
    to.sent();
    to.state.restore_ui_state(pairs);
    EXPECT_EQ(to.state.ui_state(), pairs);
    EXPECT_TRUE(to.state.pages_changed());
    EXPECT_EQ(to.sent(), (std::vector<EngineEvent>{EngineEvent::show_page(OP_GROUP, 3),
                                                   EngineEvent::show_page(FX_GROUP, 1)}));
}

TEST(EditorStatePairs, PageValuesMustBeDecimalPagesOfAKnownGroup) {
    struct Case {
        const char* key;
        const char* value;
        std::uint16_t op_page;  // what the op group shows afterwards
    };
    // A page is decimal digits with an optional leading plus, and leading zeros are allowed. It
    // must also exist: "op" has four pages, so 3 is taken and 4 is refused, as is 65535, although
    // that fits in 16 bits. Spaces, trailing letters, unknown groups and a wrong case in the key
    // are refused too.
    const Case cases[] = {
        {"page.op", "+3", 3}, {"page.op", "2", 2},     {"page.op", "-1", 0},   {"page.op", "99999", 0},
        {"page.op", "3x", 0}, {"page.op", "", 0},      {"page.op", "+", 0},    {"page.op", "4", 0},
        {"page.op", " 1", 0}, {"page.zz", "1", 0},     {"page.", "1", 0},      {"page", "1", 0},
        {"Page.op", "1", 0},  {"page.op", "65535", 0}, {"page.op", "0003", 3},
    };
    for (const Case& c : cases) {
        // A new rig per case starts at page 0, so a refused value shows up as 0.
        Rig rig;
        const StatePair pairs[] = {{c.key, c.value}};
        rig.state.restore_ui_state(pairs);
        EXPECT_EQ(rig.state.shown_pages()[OP_GROUP], c.op_page) << c.key << " = \"" << c.value << "\"";
        EXPECT_EQ(rig.state.shown_pages()[FX_GROUP], 0);
    }
}

TEST(EditorStatePairs, RestoringForgetsThePreviousPreset) {
    Rig rig;
    PresetSession& s = rig.state.preset_session();
    s.name = "Old";
    s.comment = "Old comment";
    s.place = Place::user("Old");
    s.modified = true;
    // Neither pair sets anything: the modified mark needs "1", not "true", and unknown keys are
    // passed over. What the checks see is therefore the clearing done by the restore itself.
    const StatePair pairs[] = {{"preset.modified", "true"}, {"unknown", "x"}};
    rig.state.restore_ui_state(pairs);
    EXPECT_FALSE(s.name);
    EXPECT_FALSE(s.comment);
    EXPECT_FALSE(s.place);
    EXPECT_FALSE(s.modified);
}

TEST(EditorStatePairs, PlacesResolveAgainstTheFactoryTableAndStore) {
    struct Case {
        bool store;
        const char* value;
        std::optional<Place> place;
    };
    // A factory place needs the installed table and an exact category name. A user place is taken
    // with any folder name, even without a store, but the colon is required: "user" alone is
    // refused.
    const Case cases[] = {
        {true, "factory:Bass", Place::factory("Bass")},
        {false, "factory:Bass", std::nullopt},
        {true, "factory:bass", std::nullopt},
        {true, "factory:", std::nullopt},
        {true, "user:", Place::user()},
        {true, "user:Keys", Place::user("Keys")},
        {false, "user:Uncategorised", Place::user("Uncategorised")},
        {true, "user", std::nullopt},
        {true, "Bass", std::nullopt},
    };
    for (const Case& c : cases) {
        Rig rig;
        if (c.store)
            install_store(rig.state);
        // The earlier pair gives a valid place first, so an empty result proves that a later place
        // that fails to resolve clears it and does not leave it standing.
        const StatePair pairs[] = {{"preset.place", "user:Earlier"}, {"preset.place", c.value}};
        rig.state.restore_ui_state(pairs);
        EXPECT_EQ(rig.state.preset_session().place, c.place) << c.value << (c.store ? " with a store" : "");
    }
}

TEST(EditorStatePairs, LaterPairsWin) {
    Rig rig;
    // Name and fx page each come twice, and the second one counts: "B", and page 0 after page 1.
    // The empty comment must stay distinct from a missing one.
    const StatePair pairs[] = {{"preset.name", "A"},   {"preset.name", "B"}, {"preset.modified", "1"},
                               {"preset.comment", ""}, {"page.fx", "1"},     {"page.fx", "0"}};
    rig.state.restore_ui_state(pairs);
    const PresetSession& s = rig.state.preset_session();
    EXPECT_EQ(s.name, "B");
    EXPECT_EQ(s.comment, "");  // present, though empty
    EXPECT_TRUE(s.modified);
    EXPECT_EQ(rig.state.shown_pages()[FX_GROUP], 0);
}

}  // namespace
