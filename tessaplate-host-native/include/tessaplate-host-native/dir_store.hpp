#pragma once
// The user's presets as files: HOME/Library/Audio/Presets/<vendor>/<product>, one level of
// folders, NAME.preset files replaced through a hidden temporary file and a rename.
//
// Other programs may change the folder at any time, so nothing is cached: every operation
// looks at the file system afresh and refuses to change anything that resolves outside the
// preset folder.
//
// Names that come back from the listing are the names on disk, and some of them are names
// the rules would trim or refuse (" Pad", "A:B"). So that such a name never leads an
// operation to a different file, an existing preset or folder is always addressed by its
// exact name, as listed; only a name that makes something new (the preset or folder a write
// creates, a new name, a new folder) is trimmed and checked by the name rules. A write to a
// listed preset therefore replaces that very file, and removing " Pad" never touches Pad.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tessaplate/store.hpp"

namespace tessaplate_host_native {

using tessaplate::Folder;
using tessaplate::PresetPath;
using tessaplate_model::Failure;
using tessaplate_model::Result;
using tessaplate_model::Status;

class DirStore final : public tessaplate::PresetStore {
  public:
    // `root` is the preset folder; it is neither canonicalised nor required to exist.
    explicit DirStore(std::filesystem::path root);

    // HOME joined with "Library/Audio/Presets", the vendor and the product; none when HOME
    // is unset or empty. Creates and examines nothing.
    static std::optional<DirStore> default_for(std::string_view vendor, std::string_view product);

    // The preset folder as given.
    const std::filesystem::path& root_path() const { return root_; }

    // The canonical preset folder, created first (with its parents) when missing.
    Result<std::filesystem::path> root() const;
    // Success when the path exists and canonically lies inside the preset folder (or is it).
    Status ensure_within(const std::filesystem::path& path) const;
    // The path of an existing folder: a real directory (not a link) directly inside the
    // preset folder, named exactly as given.
    Result<std::filesystem::path> existing_folder(const std::string& name) const;
    // The preset's file path; no check, no file-system access.
    std::filesystem::path file(const PresetPath& path) const;
    // Moves a preset's file; both paths already resolved.
    Status relocate(const PresetPath& from, const PresetPath& to);

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, const std::string& text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(const std::string& name) override;
    Status rename_folder(const std::string& old_name, const std::string& new_name) override;
    // Refuses a folder that holds anything but its listed presets: deleting a folder must not
    // take files or folders the user was never shown.
    Status remove_folder(const std::string& name) override;
    // Whether anything stands at the preset's file path, readable or not: a write there would
    // replace it, so the user must be asked first.
    bool exists(const PresetPath& path) const override;
    Status rename(const PresetPath& path, const std::string& new_name) override;
    Status move_to(const PresetPath& path, const std::optional<std::string>& folder) override;
    // Why the folder can't hold presets (a file in its place or on its path, no permission),
    // so an unusable folder never shows as a silently empty one. None while it is usable or
    // simply not made yet.
    std::optional<std::string> problem() const override;

  private:
    std::filesystem::path dir_of(const std::optional<std::string>& folder) const;
    Result<PresetPath> existing_preset(const PresetPath& path) const;

    std::filesystem::path root_;
};

}  // namespace tessaplate_host_native
