#pragma once
// What the preset browser does to presets and folders beyond loading them: the row menus and
// the export menu, inline renames, delete confirmations, the move menu, a new folder, the Save As
// dialog (also opened by the editor's own Save As request), export, import and share. Each is a
// panel whose callback works on the store through the browser's shared record and leaves its
// outcome there (status, the place to show, changed) for the browser's next update.
//
// Every existing preset or folder is addressed by its name exactly as listed, so an action never
// reaches a file other than the one the user chose.
//
// Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessaplate/browser_model.hpp"
#include "tessaplate/confirm.hpp"
#include "tessaplate/list.hpp"
#include "tessaplate/preset_io.hpp"
#include "tessaplate/save_as.hpp"
#include "tessaplate/text_field.hpp"

namespace tessaplate {

class EditorState;

namespace browser {

// A menu of `rows` rows, 150 wide, at an anchor inside the editor area: below the anchor when it
// fits, else above it.
Rect menu_rect(float ax, float ay, std::size_t rows, float area_w, float area_h);
// The 260 x 74 confirmation over the browser.
Rect confirm_rect(const Rect& browser, float area_w, float area_h);

// "Rename", "Move to…", "Delete" for a user preset.
std::unique_ptr<List> preset_menu(SharedCellPtr shared, float ax, float ay, PresetPath path,
                                  tessaplate::Place place, Rect rename_rect, Rect confirm, float area_w,
                                  float area_h);
// "Rename", "Delete" for a named user folder.
std::unique_ptr<List> folder_menu(SharedCellPtr shared, float ax, float ay, std::string folder,
                                  Rect rename_rect, bool follow, Rect confirm, float area_w, float area_h);

std::unique_ptr<TextField> preset_rename(SharedCellPtr shared, Rect rect, PresetPath path,
                                         tessaplate::Place place);
std::unique_ptr<TextField> folder_rename(SharedCellPtr shared, Rect rect, std::string folder, bool follow);
std::unique_ptr<Confirm> preset_delete(SharedCellPtr shared, Rect rect, PresetPath path,
                                       tessaplate::Place place);
// The question counts the folder's presets; a store that finds anything else in the folder
// refuses to delete it, so nothing goes that the question did not name.
std::unique_ptr<Confirm> folder_delete(SharedCellPtr shared, Rect rect, std::string folder);
// "Delete “Keys”?", "... and its preset?", "... and its 5 presets?" by the folder's presets.
std::string folder_delete_question(const PresetStore& store, const std::string& folder);
std::unique_ptr<List> move_menu(SharedCellPtr shared, float ax, float ay, PresetPath path,
                                tessaplate::Place place, float area_w, float area_h);
// "This preset…", "All user presets…".
std::unique_ptr<List> export_menu(SharedCellPtr shared, std::shared_ptr<PresetIo> io, Rect rect);

// The file name an export proposes for a preset: the name made safe as one plain file name
// (no separators, no "..", no control characters, never empty or hidden) and ".preset".
std::string export_file_name(std::string_view preset_name);

}  // namespace browser

// The Save As dialog over `over` (its folder proposal used only when the session's place and
// flavour say nothing), or nothing when the session keeps no presets.
std::unique_ptr<SaveAs> save_as_dialog(const EditorState& state, Rect over,
                                       std::optional<std::string> proposed);

}  // namespace tessaplate
