#pragma once
// Preset addresses and the rules for preset and folder names, shared by every store, the
// library import and the editor's dialogs, so a name accepted in one place is accepted
// everywhere and every list sorts the same way.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaplate-model/preset_result.hpp"
#include "tessaplate-model/unicode.hpp"

namespace tessaplate {

using tessaplate_model::Failure;
using tessaplate_model::Result;
using tessaplate_model::Status;

// The name the browser shows for a store's root folder.
inline constexpr std::string_view ROOT_FOLDER_NAME = "Uncategorised";

// A preset's address: a name and an optional folder (absent = the root). A plain value,
// compared byte for byte; it checks nothing itself (see `valid_path`).
struct PresetPath {
    std::string name;
    std::optional<std::string> folder;

    PresetPath() = default;
    PresetPath(std::optional<std::string> folder_name, std::string preset_name)
        : name(std::move(preset_name)), folder(std::move(folder_name)) {}

    // "Keys/Pad", or "Pad" for the root.
    std::string display() const;

    friend bool operator==(const PresetPath&, const PresetPath&) = default;
};

// Trims white space; refuses an empty name, '/', ':', '\', control characters and a
// leading '.'. Gives the trimmed name.
Result<std::string> valid_name(std::string_view text);

// `valid_name` with "folder" for "preset" in its messages; also refuses the root's name
// "Uncategorised" in any ASCII case.
Result<std::string> valid_folder_name(std::string_view text);

// Checks the folder (when present) first, then the name; gives the trimmed path.
Result<PresetPath> valid_path(const PresetPath& path);

// The listing order: by full Unicode lower-case form, then by the raw text, byte-wise.
bool name_less(std::string_view a, std::string_view b);
void sort_names(std::vector<std::string>& names);

// True for a preset or preset-library file name (".preset", ".presetbank", any case).
bool is_import_file(std::string_view file_name);

// True when both texts have the same bytes after folding ASCII A..Z to a..z.
using tessaplate_model::unicode::ascii_iequals;

}  // namespace tessaplate
