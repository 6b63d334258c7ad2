#pragma once
// Preset libraries: a whole store as one text ("[folder/name]" sections holding preset
// texts), and the import that merges such a text into a store.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaplate-model/app_version.hpp"
#include "tessaplate/store.hpp"

namespace tessaplate {

using tessaplate_model::AppVersion;

inline constexpr std::string_view LIBRARY_HEADER = "# tessaplate preset library";
inline constexpr std::uint32_t LIBRARY_VERSION = 1;

struct Library {
    std::vector<std::pair<PresetPath, std::string>> presets;  // in file order
    std::vector<std::string> folders;                         // empty-folder sections
    std::optional<std::string> product;
    std::optional<std::string> version;
};

struct LibraryExport {
    std::string text;
    std::size_t count = 0;  // presets written
    // One message per listed preset or folder that could not go into the library (a name
    // the import would refuse, a text that cannot be read), so nothing vanishes unreported.
    std::vector<std::string> skipped;
};

struct LibraryImport {
    std::vector<std::string> skipped;  // one message per folder or preset not imported
    std::size_t imported_count = 0;
    std::size_t renamed_count = 0;  // of those, written under a numbered name

    // "Imported 12 presets (2 renamed, 1 skipped: “Pad”: no `name = ...` line)".
    std::string summary() const;
};

// One folder of an import's working list: its stored name and its presets' lower-case names.
struct ImportFolder {
    std::optional<std::string> name;
    std::vector<std::string> lower_names;
};

// Every stored preset and every empty named folder, stamped with the product and version
// when given.
LibraryExport export_library(const PresetStore& store, const std::optional<AppVersion>& app);

// True when the first non-empty trimmed line is the library header.
bool is_library(std::string_view text);

Result<Library> parse_library(std::string_view text);

// The working-list index for a folder (absent = root): matched ignoring case, or added to
// the store and the list.
Result<std::size_t> folder_index(PresetStore& store, std::vector<ImportFolder>& work,
                                 const std::optional<std::string>& folder);

// Writes every preset of the library into the store; clashing names get " 2", " 3", ...
// Never fails as a whole: each folder or preset that cannot be taken becomes a skip message.
// With an application version, each preset must also pass its version check.
LibraryImport import_library(PresetStore& store, const Library& library,
                             const std::optional<AppVersion>& app);

}  // namespace tessaplate
