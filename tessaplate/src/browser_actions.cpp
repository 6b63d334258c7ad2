/*
 * Builds the small panels the preset browser opens (row menus, rename fields, delete questions,
 * the export menu) and the Save As dialog, and holds the actions they run. Each builder returns a
 * panel whose callback has copied what it needs. Callbacks that change the store also adjust the
 * session when it names the preset or folder concerned, and leave a message and the `changed` flag
 * in the shared cell for PresetBrowser::update(). The Save As dialog works on the store and the
 * editor state directly and reports success by a flash message.
 */
#include "tessaplate/browser_actions.hpp"

#include <algorithm>
#include <cmath>

#include "tessaplate-model/unicode.hpp"
#include "tessaplate/dialog.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/library.hpp"
#include "tessaplate/names.hpp"

namespace tessaplate {

namespace unicode = tessaplate_model::unicode;

namespace {

using tessaplate_model::unicode::quoted;

}  // namespace

namespace browser {

// The menu takes 18 px per row plus 6 of padding. It hangs down from `ay` when 2 px stay free
// below it, else it stands on `ay`, but never starts above 2. In an area 600 high, 3 rows give h =
// 60: ay = 500 keeps top 500, while ay = 550 would end at 610 and gets top 490.
Rect menu_rect(float ax, float ay, std::size_t rows, float area_w, float area_h) {
    const float h = static_cast<float>(rows) * 18.0f + 6.0f;
    // A NaN `ax` is tested first, since std::min and std::max would hand it on; it puts the menu
    // at the right edge. The bound of 2 is applied last and so wins in an area narrower than the
    // menu.
    const float left = std::max(std::isnan(ax) ? area_w - 152.0f : std::min(ax, area_w - 152.0f), 2.0f);
    const float top = area_h - 2.0f >= ay + h ? ay : std::max(ay - h, 2.0f);
    return {left, top, 150.0f, h};
}

Rect confirm_rect(const Rect& browser, float area_w, float area_h) {
    return dialog::centred_over(260.0f, 74.0f, browser, area_w, area_h);
}

std::unique_ptr<List> preset_menu(SharedCellPtr shared, float ax, float ay, PresetPath path,
                                  tessaplate::Place place, Rect rename_rect, Rect confirm, float area_w,
                                  float area_h) {
    const Rect r = menu_rect(ax, ay, 3, area_w, area_h);
    return std::make_unique<List>(
        r, std::vector<std::string>{"Rename", "Move to\u2026", "Delete"},
        [=](std::size_t pick, EditorState&) -> Reply {
            // The numbers are positions in the label list above, so both must change together.
            switch (pick) {
            case 0:
                return Reply::replace(preset_rename(shared, rename_rect, path, place));
            case 1:
                // Anchored where the menu itself stands, so the targets replace it in place.
                return Reply::replace(move_menu(shared, r.x, r.y, path, place, area_w, area_h));
            case 2:
                return Reply::replace(preset_delete(shared, confirm, path, place));
            default:
                return Reply::close();
            }
        });
}

// `follow` is only handed on to folder_rename, where it makes the browser show the folder under
// its new name.
std::unique_ptr<List> folder_menu(SharedCellPtr shared, float ax, float ay, std::string folder,
                                  Rect rename_rect, bool follow, Rect confirm, float area_w, float area_h) {
    return std::make_unique<List>(
        menu_rect(ax, ay, 2, area_w, area_h), std::vector<std::string>{"Rename", "Delete"},
        [=](std::size_t pick, EditorState&) -> Reply {
            if (pick == 0)
                return Reply::replace(folder_rename(shared, rename_rect, folder, follow));
            if (pick == 1)
                return Reply::replace(folder_delete(shared, confirm, folder));
            return Reply::close();
        });
}

// The submit callback can run more than once: after a refused name the field stays open, and
// `path` still names the preset as stored, so the next try starts from the same place.
std::unique_ptr<TextField> preset_rename(SharedCellPtr shared, Rect rect, PresetPath path,
                                         tessaplate::Place place) {
    auto field =
        std::make_unique<TextField>(rect, path.name, [=](std::string text, EditorState& state) -> Reply {
            auto s = shared->borrow_mut();
            // Set before the attempt, so that a refusal too makes update() repaint and show the
            // message.
            s->changed = true;
            const Status renamed = s->store.rename(path, text);
            if (!renamed) {
                s->status = renamed.error();
                return Reply::redraw();  // the field stays open for another try
            }
            PresetSession& session = state.preset_session();
            // Place and name must both match: a preset of the same name in another folder leaves
            // the session alone.
            if (session.place == place && session.name == path.name)
                session.name = std::string(unicode::trim(text));
            s->status.reset();
            return Reply::close();
        });
    field->title = "Preset Name";
    return field;
}

std::unique_ptr<TextField> folder_rename(SharedCellPtr shared, Rect rect, std::string folder, bool follow) {
    auto field =
        std::make_unique<TextField>(rect, folder, [=](std::string text, EditorState& state) -> Reply {
            auto s = shared->borrow_mut();
            s->changed = true;
            const Status renamed = s->store.rename_folder(folder, text);
            if (!renamed) {
                s->status = renamed.error();
                return Reply::redraw();
            }
            const std::string now(unicode::trim(text));
            PresetSession& session = state.preset_session();
            // A loaded preset from this folder moves along with it; otherwise its session place
            // would go on naming the old folder.
            if (session.place == Place::user(folder))
                session.place = Place::user(now);
            // Without this, update() would find the shown place missing from the rows and fall
            // back to the user root.
            if (follow)
                s->show_place = Place::user(now);
            s->status.reset();
            return Reply::close();
        });
    field->title = "Folder Name";
    return field;
}

std::unique_ptr<Confirm> preset_delete(SharedCellPtr shared, Rect rect, PresetPath path,
                                       tessaplate::Place place) {
    return std::make_unique<Confirm>(rect, "Delete " + quoted(path.name) + "?", "Delete",
                                     [=](EditorState& state) -> Reply {
                                         auto s = shared->borrow_mut();
                                         s->changed = true;
                                         const Status removed = s->store.remove(path);
                                         if (!removed) {
                                             s->status = removed.error();
                                             return Reply::close();
                                         }
                                         PresetSession& session = state.preset_session();
                                         // The sound keeps its name but no longer has a home:
                                         // the next Save asks where to put it.
                                         if (session.place == place && session.name == path.name) {
                                             session.place.reset();
                                         }
                                         s->status = "Deleted " + quoted(path.name);
                                         return Reply::close();
                                     });
}

// The count comes from the tree as it is when the question is built. A folder that is not found
// counts as 0 and gets the short form; 1 gives "and its preset", 12 gives "and its 12 presets".
std::string folder_delete_question(const PresetStore& store, const std::string& folder) {
    std::size_t n = 0;
    for (const Folder& f : store.tree()) {
        if (f.name == folder) {
            n = f.presets.size();
            break;
        }
    }
    if (n == 0)
        return "Delete " + quoted(folder) + "?";
    if (n == 1)
        return "Delete " + quoted(folder) + " and its preset?";
    return "Delete " + quoted(folder) + " and its " + std::to_string(n) + " presets?";
}

std::unique_ptr<Confirm> folder_delete(SharedCellPtr shared, Rect rect, std::string folder) {
    std::string message = folder_delete_question(shared->borrow()->store, folder);
    return std::make_unique<Confirm>(rect, std::move(message), "Delete", [=](EditorState& state) -> Reply {
        auto s = shared->borrow_mut();
        s->changed = true;
        const Status removed = s->store.remove_folder(folder);
        if (!removed) {
            s->status = removed.error();
            return Reply::close();
        }
        PresetSession& session = state.preset_session();
        // As with a deleted preset, the session keeps its name but loses its place when the folder
        // it came from goes.
        if (session.place == Place::user(folder))
            session.place.reset();
        s->status = "Deleted " + quoted(folder);
        return Reply::close();
    });
}

// Offers every folder but the one the preset is in. From "Bass", a tree of root, "Bass" and "Lead"
// gives the targets nullopt and "Lead"; nullopt is the root. Labels and targets share their order,
// so the pick indexes both.
std::unique_ptr<List> move_menu(SharedCellPtr shared, float ax, float ay, PresetPath path,
                                tessaplate::Place place, float area_w, float area_h) {
    std::vector<std::optional<std::string>> targets;
    for (const Folder& f : shared->borrow()->store.tree()) {
        if (f.name != path.folder)
            targets.push_back(f.name);
    }
    std::vector<std::string> labels;
    for (const auto& t : targets)
        labels.push_back(t ? *t : std::string(ROOT_FOLDER_NAME));
    // With no other folder the menu still gets the height of one row instead of collapsing to its
    // padding.
    const Rect r = menu_rect(ax, ay, std::max<std::size_t>(targets.size(), 1), area_w, area_h);
    return std::make_unique<List>(r, std::move(labels), [=](std::size_t pick, EditorState& state) -> Reply {
        if (pick >= targets.size())
            return Reply::close();
        const std::optional<std::string>& to = targets[pick];
        auto s = shared->borrow_mut();
        s->changed = true;
        const Status moved = s->store.move_to(path, to);
        if (!moved) {
            s->status = moved.error();
            return Reply::close();
        }
        PresetSession& session = state.preset_session();
        if (session.place == place && session.name == path.name)
            session.place = Place::user(to);
        s->status.reset();
        s->show_place = Place::user(to);
        return Reply::close();
    });
}

std::unique_ptr<List> export_menu(SharedCellPtr shared, std::shared_ptr<PresetIo> io, Rect rect) {
    return std::make_unique<List>(
        rect, std::vector<std::string>{"This preset\u2026", "All user presets\u2026"},
        [=](std::size_t pick, EditorState& state) -> Reply {
            if (pick == 0) {
                const auto [name, text] = state.current_preset_text();
                if (io)
                    io->export_(export_file_name(name), text);
            } else if (pick == 1) {
                auto s = shared->borrow_mut();
                const LibraryExport library = export_library(s->store, state.preset_session().app_version);
                if (library.count > 0 && io) {
                    io->export_("User presets.presetbank", library.text);
                } else {
                    s->status = "No user presets to export";
                    s->changed = true;
                }
            }
            return Reply::close();
        });
}

// Works on bytes, which is sound because the text is made well-formed first: ASCII bytes and the
// lead byte C2 never occur inside another sequence. "a/b..c" gives "a b.c.preset"; a name with
// nothing left gives "Init.preset".
std::string export_file_name(std::string_view preset_name) {
    const std::string valid = unicode::to_valid_utf8(preset_name);
    std::string cleaned;
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto c = static_cast<unsigned char>(valid[i]);
        // Separators and control characters (C0, DEL and C1, the last encoded C2 80..9F) would
        // make the proposal a path or an unreadable name.
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) {
            cleaned += ' ';
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            cleaned += ' ';
            // Steps over the second byte, so that the two-byte character becomes one space and
            // leaves no stray continuation byte.
            ++i;
        } else if (c == '.' && !cleaned.empty() && cleaned.back() == '.') {
            continue;  // ".." never survives
        } else {
            cleaned += static_cast<char>(c);
        }
    }
    std::string_view name = unicode::trim(cleaned);
    // Leading dots go one at a time with a trim after each, as a space may hide the next one: ".
    // .a" becomes ".a", then "a".
    while (!name.empty() && name.front() == '.')
        name = unicode::trim(name.substr(1));
    return (name.empty() ? std::string("Init") : std::string(name)) + ".preset";
}

}  // namespace browser

// Returns null when the editor state has no preset setup. `proposed` is used only when neither a
// user place nor a flavour word settles the folder.
std::unique_ptr<SaveAs> save_as_dialog(const EditorState& state, Rect over,
                                       std::optional<std::string> proposed) {
    auto setup = state.preset_setup();
    if (!setup)
        return nullptr;
    SharedStore store = std::move(setup->first);
    const PresetSession& session = state.preset_session();
    const float area_w = state.layout().width;
    const float area_h = state.layout().height;

    std::vector<std::string> choices;
    for (const Folder& f : store.tree()) {
        if (f.name)
            choices.push_back(*f.name);
    }
    // The preselected folder is the one the session's preset lives in, root included; else,
    // without a flavour word, the caller's proposal; else the folder matching that word. With the
    // word "bass" an existing "Bass" is chosen in its own spelling.
    std::optional<std::string> preselect;
    if (session.place && session.place->kind == Place::Kind::User) {
        preselect = session.place->text;
    } else if (!session.flavour_word) {
        preselect = std::move(proposed);
    } else {
        const std::string& word = *session.flavour_word;
        const auto same = std::find_if(choices.begin(), choices.end(),
                                       [&](const std::string& c) { return ascii_iequals(c, word); });
        if (same != choices.end()) {
            preselect = *same;
        } else {
            // The word becomes a choice although the tree holds no such folder, and the list is
            // sorted again to put it in its place.
            preselect = word;
            choices.push_back(word);
            sort_names(choices);
        }
    }

    const Rect rect = dialog::centred_over(280.0f, 130.0f, over, area_w, area_h);
    const Rect confirm = browser::confirm_rect(over, area_w, area_h);
    SaveAs::Save save = [store, confirm](std::string typed, std::optional<std::string> folder,
                                         EditorState& st) -> SaveAs::Outcome {
        Result<std::string> checked = valid_name(typed);
        if (!checked)
            return checked.error();
        const std::string name = *checked;
        // An existing preset is not touched yet: the write moves into the question's own callback,
        // with name and folder copied along.
        if (store.exists(PresetPath(folder, name))) {
            return Reply::replace(std::make_unique<Confirm>(
                confirm, "Replace " + quoted(name) + "?", "Replace", [name, folder](EditorState& s) -> Reply {
                    const Status written = s.write_user_preset(name, folder);
                    // The question has replaced the name field by now, so success and failure
                    // alike are reported by a flash.
                    s.flash_preset(written ? "Saved " + quoted(name) : written.error());
                    return Reply::close();
                }));
        }
        const Status written = st.write_user_preset(name, folder);
        if (!written)
            return written.error();
        st.flash_preset("Saved " + quoted(name));
        return Reply::close();
    };
    return std::make_unique<SaveAs>(rect, session.name.value_or("New Preset"), std::move(preselect),
                                    std::move(choices), area_w, area_h, std::move(save));
}

}  // namespace tessaplate
