/*
 * Drives the save dialog with synthetic events and checks its layout, replies, repaint areas and
 * what reaches the save callback. Input goes straight to the dialog, or to the folder list it
 * opens, and a confirmed name and folder end up in a recording callback that may refuse them. A
 * folder picked in the list shows up as a repaint at the dialog's next update. When a native text
 * prompt is available, poll both asks for it and collects its answer; otherwise the name is edited
 * in place.
 */
#include <gtest/gtest.h>

#include "panels_fixture.hpp"
#include "tessaplate/names.hpp"
#include "tessaplate/prompt.hpp"
#include "tessaplate/save_as.hpp"

using namespace panels_fixture;

namespace {

constexpr Rect BOX{420, 208, 280, 130};

// What one accepted save handed over; an empty folder means the root.
struct Saved {
    std::string name;
    std::optional<std::string> folder;
};

// A save step like the preset flow's: the name must be valid, then it closes.
struct Saves {
    std::vector<Saved> saved;
    // The callback keeps a pointer to this object, so a Saves must outlive the dialogs it makes
    // and stay where it is. The tests declare it before the dialog for that reason.
    SaveAs make(std::vector<std::string> folders = {}, std::optional<std::string> folder = std::nullopt,
                Rect rect = BOX, std::string_view name = "Warm Pad") {
        return SaveAs(
            rect, name, std::move(folder), std::move(folders), AREA_W, AREA_H,
            [this](std::string name, std::optional<std::string> folder, EditorState&) -> SaveAs::Outcome {
                // Returning the error instead of a reply refuses the save, which keeps the dialog
                // open with its message.
                auto valid = valid_name(name);
                if (!valid)
                    return valid.error();
                // Records the name as it was typed, not the result of the check, so surrounding
                // blanks stay visible to the tests.
                saved.push_back({std::move(name), std::move(folder)});
                return Reply::close();
            });
    }
};

// Numbering starts at 1, so "Folder 6" is also row 6 of the dialog's list, where the root takes
// row 0.
std::vector<std::string> folders(std::size_t n) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < n; ++i)
        v.push_back("Folder " + std::to_string(i + 1));
    return v;
}

TEST(SaveAs, LayoutAndInitialName) {
    Saves s;
    SaveAs dialog = s.make();
    // Fields and buttons end 10 pixels inside the dialog: 482 + 208 = 618 + 72 = 690, against a
    // right edge of 700.
    EXPECT_EQ(dialog.name_box(), (Rect{482, 218, 208, 20}));
    EXPECT_EQ(dialog.name().rect(), dialog.name_box());
    EXPECT_EQ(dialog.folder_box(), (Rect{482, 246, 208, 20}));
    EXPECT_EQ(dialog.message_line(), (Rect{430, 306, 106, 22}));
    EXPECT_EQ(dialog.button_rect(0), (Rect{540, 306, 72, 22}));
    EXPECT_EQ(dialog.button_rect(1), (Rect{618, 306, 72, 22}));
    EXPECT_EQ(dialog.opaque(), (std::optional<Rect>{Rect{423, 211, 274, 124}}));
    // The proposed name, all of it selected, titled for the native prompt.
    EXPECT_EQ(dialog.name().text(), "Warm Pad");
    // Anchor 0 and caret 8 span the eight characters of "Warm Pad", so the first key typed
    // replaces the name.
    EXPECT_EQ(dialog.name().anchor(), 0u);
    EXPECT_EQ(dialog.name().caret(), 8u);
    EXPECT_EQ(dialog.name().title, "Save Preset As");
    EXPECT_TRUE(dialog.takes_text());
    EXPECT_EQ(dialog.cursor(620, 310), CursorKind::PointingHand);
    EXPECT_EQ(dialog.cursor(500, 310), CursorKind::Arrow);
}

TEST(SaveAs, FolderListHeightDirectionAndSelection) {
    struct Case {
        const char* what;
        std::size_t folders;
        std::optional<std::string> chosen;
        Rect dialog;
        Rect list;
        std::size_t selected;
        float scroll;
    };
    // Rows are 18 high with 6 extra for the list, and at most eight show: 8 * 18 + 6 = 150. The
    // list opens 1 pixel from the folder box. Row 6 is centred at scroll 108 - 63 = 45; row 12
    // would want 153 but stops at 13 * 18 - 144 = 90. In the last case opening above would start
    // at 137 - 150 = -13, so it is held at 2.
    const Case cases[] = {
        {"no user folders", 0, std::nullopt, BOX, {482, 267, 208, 24}, 0, 0},
        {"eight rows, the choice in the middle",
         12,
         "Folder 6",
         BOX,
         {482, 267, 208, 150},
         6,
         18 * 6 - (144 - 18) / 2.0f},
        {"far down, scrolled no further than the end",
         12,
         "Folder 12",
         BOX,
         {482, 267, 208, 150},
         12,
         234 - 144},
        {"unknown folder: Uncategorised selected", 3, "Elsewhere", BOX, {482, 267, 208, 78}, 0, 0},
        {"near the bottom it opens above",
         12,
         std::nullopt,
         {420, 400, 280, 130},
         {482, 437 - 150, 208, 150},
         0,
         0},
        {"but never above y = 2", 12, std::nullopt, {420, 100, 280, 130}, {482, 2, 208, 150}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Saves s;
        // The last case needs an editor too short for the list below the box.
        SaveAs dialog = c.dialog.y == 100
                            ? SaveAs(c.dialog, "x", c.chosen, folders(c.folders), AREA_W, 300,
                                     [](std::string, std::optional<std::string>,
                                        EditorState&) -> SaveAs::Outcome { return Reply::close(); })
                            : s.make(folders(c.folders), c.chosen, c.dialog);
        const auto list = dialog.folder_list();
        EXPECT_EQ(list->rect(), c.list);
        EXPECT_EQ(list->items().front(), "Uncategorised");
        // One more than the folders given, for the root's row.
        EXPECT_EQ(list->count(), c.folders + 1);
        EXPECT_EQ(list->selected, std::optional<std::size_t>(c.selected));
        EXPECT_EQ(list->scroll, c.scroll);
    }
}

TEST(SaveAs, PickingAFolderSetsItAndRepaintsTheBox) {
    Rig rig;
    Saves s;
    SaveAs dialog = s.make(folders(3), "Nowhere");
    EXPECT_EQ(dialog.update(rig.state).kind(), Repaint::Kind::None);
    // The press lands in the folder box. Taking the panel out of the reply leaves the test owning
    // the list, so it can go on sending keys to it after a "Close".
    Reply open = dialog.input(down(500, 250), rig.state);
    ASSERT_EQ(kind(open), "Open");
    auto panel = open.take_panel();
    auto& list = dynamic_cast<List&>(*panel);
    list.input(key(Key::END), rig.state);
    EXPECT_EQ(kind(list.input(key(Key::ENTER), rig.state)), "Close");
    EXPECT_EQ(dialog.folder(), std::optional<std::string>("Folder 3"));
    // The list handled the key, so the dialog learns of the new folder here. The change is
    // reported once and the following update has nothing to repaint.
    EXPECT_EQ(dialog.update(rig.state).rect_list(), (std::vector<Rect>{dialog.folder_box()}));
    EXPECT_EQ(dialog.update(rig.state).kind(), Repaint::Kind::None);
    list.input(key(Key::HOME), rig.state);
    list.input(key(Key::ENTER), rig.state);
    EXPECT_EQ(dialog.folder(), std::nullopt);  // the root

    // The initial name is still selected, so this single key replaces it and "P" is what gets
    // saved.
    dialog.input(key('P'), rig.state);
    EXPECT_EQ(kind(dialog.input(down(650, 315), rig.state)), "Close");
    ASSERT_EQ(s.saved.size(), 1u);
    EXPECT_EQ(s.saved[0].name, "P");
    EXPECT_EQ(s.saved[0].folder, std::nullopt);
}

TEST(SaveAs, KeysButtonsAndFailedSaves) {
    Rig rig;
    Saves s;
    SaveAs dialog = s.make(folders(2), "Folder 2");
    struct Step {
        RawEvent event;
        const char* reply;
        std::size_t saves;
    };
    // An empty or blank name cannot be saved: the message shows and the dialog stays.
    const Step steps[] = {
        {key(Key::BACKSPACE), "Redraw", 0},  // deletes the selected name
        {key(Key::ENTER), "Redraw", 0},      // Enter saves like the button: refused
        {key(' '), "Redraw", 0},
        {down(650, 315), "Redraw", 0},        // the Save button: refused
        {down(500, 150 + 170), "Redraw", 0},  // the message line only repaints
        {key('A'), "Redraw", 0},
        {key(Key::ENTER), "Close", 1},
    };
    for (const Step& st : steps) {
        EXPECT_EQ(kind(dialog.input(st.event, rig.state)), st.reply);
        EXPECT_EQ(s.saved.size(), st.saves);
    }
    EXPECT_TRUE(dialog.error().has_value());  // the last failure stays until a later one
    EXPECT_EQ(s.saved[0].name, " A");         // handed over as typed
    EXPECT_EQ(s.saved[0].folder, std::optional<std::string>("Folder 2"));
    // The dialog object still answers after its "Close"; Cancel closes without calling the save
    // callback, so the count stays at 1.
    EXPECT_EQ(kind(dialog.input(down(560, 315), rig.state)), "Close");  // Cancel
    EXPECT_EQ(s.saved.size(), 1u);
}

TEST(SaveAs, MovingBetweenButtonsRepaintsOnlyThem) {
    Rig rig;
    Saves s;
    SaveAs dialog = s.make();
    const Rect cancel = dialog.button_rect(0), save = dialog.button_rect(1);
    // Entering a button repaints it alone, and moving within it repaints nothing.
    EXPECT_EQ(dialog.input(move(cancel.x + 2, cancel.y + 2), rig.state).rect_list(),
              (std::vector<Rect>{cancel}));
    EXPECT_EQ(kind(dialog.input(move(cancel.x + 3, cancel.y + 2), rig.state)), "Ignored");
    // The button left comes first in the list, then the one entered.
    EXPECT_EQ(dialog.input(move(save.x + 2, save.y + 2), rig.state).rect_list(),
              (std::vector<Rect>{cancel, save}));
    EXPECT_EQ(dialog.hover(), std::optional<int>(1));
    // A drag in the name field selects while the hover moves off the buttons.
    dialog.input(down(490, 228), rig.state);
    Reply r = dialog.input(move(600, 228), rig.state);
    // Two causes in one reply: Save loses its hover and the selection in the name field grows.
    EXPECT_EQ(r.rect_list(), (std::vector<Rect>{save, dialog.name_box()}));
    r = dialog.input(move(610, 228), rig.state);
    EXPECT_EQ(r.rect_list(), (std::vector<Rect>{dialog.name_box()}));
    // The drag goes on although the pointer has left the field, so the name box repaints along
    // with the button now hovered.
    r = dialog.input(move(save.x + 2, save.y + 2), rig.state);
    EXPECT_EQ(r.rect_list(), (std::vector<Rect>{save, dialog.name_box()}));
}

// Stands in for the native prompt: it hands one end to the dialog and keeps the reply end, so a
// test decides when and what the user answers.
struct FakePrompt final : TextPrompt {
    int asked = 0;
    std::vector<std::string> titles;
    std::vector<PromptReply> replies;
    std::optional<Prompt> prompt(std::string_view title, std::string_view) override {
        ++asked;
        titles.emplace_back(title);
        auto [p, reply] = Prompt::make();
        replies.push_back(reply);
        // The move is spelled out because return does not move from a structured binding by
        // itself.
        return std::move(p);
    }
};

TEST(SaveAs, NativePromptFlow) {
    Rig rig;
    auto service = std::make_shared<FakePrompt>();
    rig.state.set_text_prompt(service);
    Saves s;
    SaveAs dialog = s.make();
    // The first poll puts up the prompt, and while a prompt service is there the dialog does not
    // take typed text itself.
    EXPECT_EQ(kind(dialog.poll(rig.state)), "Ignored");
    EXPECT_EQ(service->titles, (std::vector<std::string>{"Save Preset As"}));
    EXPECT_FALSE(dialog.takes_text());
    // Cancelling leaves the dialog open without a prompt; a press in the name field asks again.
    service->replies.back().send(std::nullopt);
    EXPECT_EQ(kind(dialog.poll(rig.state)), "Ignored");
    // A second poll after the cancel shows that the prompt is not put up again on its own;
    // otherwise the user could not get past it.
    EXPECT_EQ(kind(dialog.poll(rig.state)), "Ignored");
    EXPECT_EQ(service->asked, 1);
    EXPECT_EQ(kind(dialog.input(down(500, 228), rig.state)), "Redraw");
    EXPECT_EQ(service->asked, 2);
    service->replies.back().send("Brass Swell");
    // An answered name is saved by the poll that collects it, with no press on Save.
    EXPECT_EQ(kind(dialog.poll(rig.state)), "Close");
    ASSERT_EQ(s.saved.size(), 1u);
    EXPECT_EQ(s.saved[0].name, "Brass Swell");
}

TEST(SaveAs, WithoutAPromptItIsEditedInPlace) {
    Rig rig;
    Saves s;
    SaveAs dialog = s.make();
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(kind(dialog.poll(rig.state)), "Ignored");
    EXPECT_TRUE(dialog.takes_text());
    EXPECT_EQ(kind(dialog.input(down(500, 228), rig.state)), "Redraw");  // the caret goes there
    // The press collapses the selection that covered the whole name, so typing now inserts instead
    // of replacing.
    EXPECT_EQ(dialog.name().anchor(), dialog.name().caret());
}

}  // namespace
