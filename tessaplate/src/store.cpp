/*
 * Keeps presets as text under an optional folder and a name, and builds renaming, moving and
 * new-folder creation out of simpler store calls such as read, write, remove and tree. One store
 * holds everything in a map in memory. The other forwards each call to a wrapped store through a
 * short-lived borrow object, which marks the shared cell as being read or changed and aborts on a
 * conflict. Ordinary failures, such as a clashing name, come back as Status or Result values.
 */
#include "tessaplate/store.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "tessaplate-model/unicode.hpp"

namespace tessaplate {
namespace {

std::string in_quotes(std::string_view text) {
    return tessaplate_model::unicode::quoted(text, tessaplate_model::unicode::Quotes::Straight);
}

}  // namespace

// --- default operations --------------------------------------------------------------

Status relocate(PresetStore& store, const PresetPath& from, const PresetPath& to) {
    // Without this exit, renaming a preset to its own name would find itself at the destination
    // and fail. Success here does not prove that the preset exists.
    if (from == to)
        return Status::success();
    if (store.read(to))
        return Failure{"a preset called " + in_quotes(to.display()) + " already exists"};
    const auto text = store.read(from);
    if (!text)
        return Failure{"no preset " + in_quotes(from.display())};
    // The copy is written before the original goes, so a failed write leaves the source in place.
    // If the removal fails instead, both presets exist and the caller gets that failure.
    if (auto written = store.write(to, *text); !written)
        return written;
    return store.remove(from);
}

// The destination uses the string that valid_name returns, not the raw argument, so the clash
// check in relocate sees the accepted form.
Status PresetStore::rename(const PresetPath& path, const std::string& new_name) {
    auto name = valid_name(new_name);
    if (!name)
        return Failure{name.error()};
    return relocate(*this, path, PresetPath(path.folder, std::move(*name)));
}

// An empty optional is a real destination, the group without a folder name, and skips validation.
// It does not mean "leave the folder alone".
Status PresetStore::move_to(const PresetPath& path, const std::optional<std::string>& folder) {
    std::optional<std::string> target;
    if (folder) {
        auto f = valid_folder_name(*folder);
        if (!f)
            return Failure{f.error()};
        target = std::move(*f);
    }
    return relocate(*this, path, PresetPath(std::move(target), path.name));
}

// Names are compared in lower case, so an existing "new folder" blocks "New Folder" and the result
// is "New Folder 2"; with that taken as well, "New Folder 3".
Result<std::string> PresetStore::create_folder() {
    static constexpr std::string_view BASE = "New Folder";
    std::set<std::string> taken;
    for (const Folder& f : tree()) {
        if (f.name)
            taken.insert(tessaplate_model::unicode::to_lower(*f.name));
    }
    std::string candidate(BASE);
    // n + 1 candidates meet at most n taken names, so the search ends.
    for (std::size_t k = 2; taken.count(tessaplate_model::unicode::to_lower(candidate)) != 0; ++k) {
        candidate = std::string(BASE) + " " + std::to_string(k);
    }
    if (auto added = add_folder(candidate); !added)
        return Failure{added.error()};
    return candidate;
}

// --- MemoryStore ----------------------------------------------------------------------

MemoryStore::MemoryStore() {
    // The nullopt key holds presets outside any named folder. Creating it here makes tree() list
    // that group even while it is empty.
    folders_[std::nullopt];
}

std::vector<Folder> MemoryStore::tree() const {
    std::vector<Folder> out;
    for (const auto& [name, presets] : folders_) {
        Folder folder{name, {}};
        for (const auto& entry : presets)
            folder.presets.push_back(entry.first);
        sort_names(folder.presets);
        out.push_back(std::move(folder));
    }
    // The unnamed group sorts first. Two unnamed entries would compare as equal, which keeps this
    // a valid ordering for the sort.
    std::stable_sort(out.begin(), out.end(), [](const Folder& a, const Folder& b) {
        if (!a.name || !b.name)
            return !a.name && b.name;
        return name_less(*a.name, *b.name);
    });
    return out;
}

std::optional<std::string> MemoryStore::read(const PresetPath& path) const {
    const auto folder = folders_.find(path.folder);
    if (folder == folders_.end())
        return std::nullopt;
    const auto preset = folder->second.find(path.name);
    if (preset == folder->second.end())
        return std::nullopt;
    return preset->second;
}

// Stores under the validated path. A missing folder is created on the way, and existing text under
// the same name is overwritten, so callers that must not overwrite check first, as relocate does.
Status MemoryStore::write(const PresetPath& path, const std::string& text) {
    auto p = valid_path(path);
    if (!p)
        return Failure{p.error()};
    folders_[p->folder][p->name] = text;
    return Status::success();
}

// Taking out the last preset leaves its folder behind, empty.
Status MemoryStore::remove(const PresetPath& path) {
    const auto folder = folders_.find(path.folder);
    if (folder == folders_.end() || folder->second.erase(path.name) == 0) {
        return Failure{"no preset " + in_quotes(path.display())};
    }
    return Status::success();
}

Status MemoryStore::add_folder(const std::string& name) {
    auto t = valid_folder_name(name);
    if (!t)
        return Failure{t.error()};
    if (folders_.count(*t) != 0)
        return Failure{"a folder called " + in_quotes(*t) + " already exists"};
    folders_[*t];
    return Status::success();
}

Status MemoryStore::rename_folder(const std::string& old_name, const std::string& new_name) {
    auto t = valid_folder_name(new_name);
    if (!t)
        return Failure{t.error()};
    const auto old = folders_.find(old_name);
    if (old == folders_.end())
        return Failure{"no folder " + in_quotes(old_name)};
    // This must come before the clash check, which would otherwise find the folder itself. It
    // comes after the lookup, so a missing folder is still an error.
    if (old_name == *t)
        return Status::success();
    if (folders_.count(*t) != 0)
        return Failure{"a folder called " + in_quotes(*t) + " already exists"};
    // The presets are moved out first because erasing the entry destroys them and invalidates the
    // iterator.
    auto presets = std::move(old->second);
    folders_.erase(old);
    folders_[*t] = std::move(presets);
    return Status::success();
}

// Drops the folder together with its presets. The unnamed group cannot be reached from here, since
// the key is built from a string.
Status MemoryStore::remove_folder(const std::string& name) {
    if (folders_.erase(std::optional<std::string>(name)) == 0)
        return Failure{"no folder " + in_quotes(name)};
    return Status::success();
}

// --- SharedStore ----------------------------------------------------------------------

namespace {

// A conflict ends the process rather than returning a Failure, so calls must not overlap in a
// conflicting way.
[[noreturn]] void borrow_conflict(const char* what) {
    std::fprintf(stderr, "SharedStore: %s while the store is in use\n", what);
    std::abort();
}

}  // namespace

// Readers are counted, not flagged, so several reads may overlap and a change is refused until the
// last one ends. Copying is disabled because a copy would lower the count without having raised
// it.
class SharedStore::ReadBorrow {
  public:
    explicit ReadBorrow(Cell& cell) : cell_(cell) {
        if (cell_.writing)
            borrow_conflict("read");
        ++cell_.readers;
    }
    ~ReadBorrow() { --cell_.readers; }
    ReadBorrow(const ReadBorrow&) = delete;
    ReadBorrow& operator=(const ReadBorrow&) = delete;
    const PresetStore& operator*() const { return *cell_.store; }
    const PresetStore* operator->() const { return cell_.store.get(); }

  private:
    Cell& cell_;
};

class SharedStore::WriteBorrow {
  public:
    explicit WriteBorrow(Cell& cell) : cell_(cell) {
        if (cell_.writing || cell_.readers != 0)
            borrow_conflict("change");
        cell_.writing = true;
    }
    // Clearing the flag in the destructor releases the store even when the forwarded call throws.
    ~WriteBorrow() { cell_.writing = false; }
    WriteBorrow(const WriteBorrow&) = delete;
    WriteBorrow& operator=(const WriteBorrow&) = delete;
    PresetStore* operator->() const { return cell_.store.get(); }

  private:
    Cell& cell_;
};

SharedStore::SharedStore(std::unique_ptr<PresetStore> store)
    : cell_(std::make_shared<Cell>(Cell{std::move(store)})) {}

std::vector<Folder> SharedStore::tree() const {
    // The temporary borrow lives to the end of this full expression, so it covers the whole
    // forwarded call. The other forwarders rely on the same lifetime.
    return ReadBorrow(*cell_)->tree();
}
std::optional<std::string> SharedStore::read(const PresetPath& path) const {
    return ReadBorrow(*cell_)->read(path);
}
std::optional<std::string> SharedStore::problem() const {
    return ReadBorrow(*cell_)->problem();
}
bool SharedStore::exists(const PresetPath& path) const {
    return ReadBorrow(*cell_)->exists(path);
}

Status SharedStore::write(const PresetPath& path, const std::string& text) {
    return WriteBorrow(*cell_)->write(path, text);
}
Status SharedStore::remove(const PresetPath& path) {
    return WriteBorrow(*cell_)->remove(path);
}
Status SharedStore::add_folder(const std::string& name) {
    return WriteBorrow(*cell_)->add_folder(name);
}
Status SharedStore::rename_folder(const std::string& old_name, const std::string& new_name) {
    return WriteBorrow(*cell_)->rename_folder(old_name, new_name);
}
Status SharedStore::remove_folder(const std::string& name) {
    return WriteBorrow(*cell_)->remove_folder(name);
}
Status SharedStore::rename(const PresetPath& path, const std::string& new_name) {
    // One borrow spans the whole operation. The wrapped store then does its reads and writes on
    // itself, so no second borrow is taken that would conflict with this one.
    return WriteBorrow(*cell_)->rename(path, new_name);
}
Status SharedStore::move_to(const PresetPath& path, const std::optional<std::string>& folder) {
    return WriteBorrow(*cell_)->move_to(path, folder);
}
Result<std::string> SharedStore::create_folder() {
    return WriteBorrow(*cell_)->create_folder();
}

}  // namespace tessaplate
