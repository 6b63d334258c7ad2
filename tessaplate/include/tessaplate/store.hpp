#pragma once
// The preset store interface with its default operations, the in-memory store and the
// shared handle through which the editor's parts use one store.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate/names.hpp"

namespace tessaplate {

// One entry of a store's tree.
struct Folder {
    std::optional<std::string> name;   // absent = the root folder
    std::vector<std::string> presets;  // in name order

    friend bool operator==(const Folder&, const Folder&) = default;
};

// User presets as a two-level tree: the root folder and named folders, each holding preset
// texts under preset names. Texts are opaque here: no store parses them.
class PresetStore {
  public:
    virtual ~PresetStore() = default;

    // The root folder first (always present), then the named folders in name order.
    virtual std::vector<Folder> tree() const = 0;
    virtual std::optional<std::string> read(const PresetPath& path) const = 0;
    // Creates or replaces the preset.
    virtual Status write(const PresetPath& path, const std::string& text) = 0;
    virtual Status remove(const PresetPath& path) = 0;
    virtual Status add_folder(const std::string& name) = 0;
    virtual Status rename_folder(const std::string& old_name, const std::string& new_name) = 0;
    // Removes the folder with every preset in it.
    virtual Status remove_folder(const std::string& name) = 0;

    // A standing problem to show the user; none in this system's stores.
    virtual std::optional<std::string> problem() const { return std::nullopt; }
    virtual bool exists(const PresetPath& path) const { return read(path).has_value(); }
    // The preset under a new (checked, trimmed) name in the same folder.
    virtual Status rename(const PresetPath& path, const std::string& new_name);
    // The preset under the same name in another folder (absent = the root).
    virtual Status move_to(const PresetPath& path, const std::optional<std::string>& folder);
    // Adds an empty folder under the first free default name and gives that name.
    virtual Result<std::string> create_folder();
};

// The move shared by the default rename and move_to, through read, write and remove only.
// The target is tested before the source; when the final remove fails the preset exists
// at both paths.
Status relocate(PresetStore& store, const PresetPath& from, const PresetPath& to);

// Presets held in memory for as long as the store lives (used when there is no home folder).
class MemoryStore final : public PresetStore {
  public:
    MemoryStore();

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, const std::string& text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(const std::string& name) override;
    Status rename_folder(const std::string& old_name, const std::string& new_name) override;
    Status remove_folder(const std::string& name) override;

  private:
    // Exact, case-sensitive keys; the root (no name) orders first.
    std::map<std::optional<std::string>, std::map<std::string, std::string>> folders_;
};

// A handle on one store shared by the editor state, the browser and its dialogs. Copies
// share the store, which goes when the last copy goes. Every call borrows the store for
// its own duration (shared for reads, exclusive for changes); a conflicting borrow can
// only come from a store calling back into a handle and stops the program. Main thread only.
class SharedStore final : public PresetStore {
  public:
    explicit SharedStore(std::unique_ptr<PresetStore> store);

    std::vector<Folder> tree() const override;
    std::optional<std::string> read(const PresetPath& path) const override;
    Status write(const PresetPath& path, const std::string& text) override;
    Status remove(const PresetPath& path) override;
    Status add_folder(const std::string& name) override;
    Status rename_folder(const std::string& old_name, const std::string& new_name) override;
    Status remove_folder(const std::string& name) override;
    std::optional<std::string> problem() const override;
    bool exists(const PresetPath& path) const override;
    Status rename(const PresetPath& path, const std::string& new_name) override;
    Status move_to(const PresetPath& path, const std::optional<std::string>& folder) override;
    Result<std::string> create_folder() override;

    // Number of handles sharing the store.
    long use_count() const { return cell_.use_count(); }

  private:
    struct Cell {
        std::unique_ptr<PresetStore> store;
        int readers = 0;
        bool writing = false;
    };
    class ReadBorrow;
    class WriteBorrow;

    std::shared_ptr<Cell> cell_;
};

}  // namespace tessaplate
