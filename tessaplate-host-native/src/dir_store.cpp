/*
 * Keeps presets as text files in a root directory and one level of folders below it, and reads the
 * disk afresh on each call instead of caching a listing. A request passes through the name checks
 * first, then has its path built from root_, and changes also compare canonical paths with the
 * root before they touch an entry. Changes create a missing root on the way; listing, reading and
 * the problem check leave it missing. Names already on disk are matched exactly, while new names
 * go through the stricter, trimming rules, so oddly named presets stay reachable.
 */
#include "tessaplate-host-native/dir_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "file_io.hpp"
#include "tessaplate-model/unicode.hpp"

namespace tessaplate_host_native {

namespace fs = std::filesystem;
using detail::fs_error;
using detail::show;
using tessaplate::valid_folder_name;
using tessaplate::valid_name;

namespace {

// Held without its dot: file() adds the dot, list_presets compares what follows it, and
// remove_folder counts it as one extra character.
constexpr std::string_view EXTENSION = "preset";

std::string in_quotes(std::string_view text) {
    return tessaplate_model::unicode::quoted(text, tessaplate_model::unicode::Quotes::Straight);
}

// A folder name the listing shows: UTF-8 that the folder rule accepts (trimming allowed,
// so the name is still one plain path component).
bool listable_folder_name(std::string_view name) {
    return tessaplate_model::unicode::is_valid_utf8(name) && valid_folder_name(name).ok();
}

// A preset name the listing shows: the stem of a non-hidden UTF-8 file name.
bool listable_preset_name(std::string_view name) {
    // A slash would lead into another directory and a NUL would cut the path short at c_str(). The
    // rules of valid_name are not applied, so an existing " Pad.preset" can still be read, renamed
    // or removed.
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos && tessaplate_model::unicode::is_valid_utf8(name);
}

// Looks at the entry itself, so a dangling link counts as present. An empty result means that
// lstat failed for whatever reason, not just that nothing is there.
std::optional<struct stat> lstat_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

bool is_regular_following_links(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_real_directory(const fs::path& p) {
    const auto st = lstat_of(p);
    return st && S_ISDIR(st->st_mode);
}

bool same_entry(const struct stat& a, const struct stat& b) {
    // Inode numbers are unique only within one device, so both fields must match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Moves `from` onto `to` unless something is there. Where the file system cannot promise
// that, the caller's own clash test before it stands.
int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These codes mean that the no-replace flag or the call itself is unsupported, and only they
    // lead to the plain rename, which would replace an existing file. Any other error, EEXIST
    // included, goes back to the caller as an errno value; 0 is success.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Compares whole components, because a text prefix test would take /a/Presets2 to be inside
// /a/Presets. A path equal to the base counts as inside. Both should be canonical, as ".." and
// links are not resolved here.
bool starts_with_components(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

// The folder a preset goes to: an existing one by its exact name, else the checked,
// trimmed name.
Result<std::string> destination_folder(const fs::path& root, const std::string& name) {
    // With a real folder " Keys" on disk that exact name is kept; without one the result is the
    // trimmed "Keys". Nothing is created here, and a link to a directory does not count as an
    // existing folder.
    if (listable_folder_name(name) && is_real_directory(root / name))
        return name;
    return valid_folder_name(name);
}

// Preset names in one directory: regular files (links followed) named STEM.preset, with
// a UTF-8 stem that does not begin with '.'. Listing errors list nothing more.
std::vector<std::string> list_presets(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file_name = it->path().filename().native();
        // The last dot splits the name, so "a.b.preset" has the stem "a.b". A dot at position 0,
        // as in ".preset", leaves no stem and is skipped.
        const std::size_t dot = file_name.rfind('.');
        if (dot == std::string::npos || dot == 0)
            continue;
        if (std::string_view(file_name).substr(dot + 1) != EXTENSION)
            continue;
        std::string stem = file_name.substr(0, dot);
        if (!listable_preset_name(stem))
            continue;
        // Kept apart from ec, so that one entry whose status can't be read is skipped without
        // ending the loop.
        std::error_code sec;
        if (!fs::is_regular_file(it->status(sec)) || sec)
            continue;
        names.push_back(std::move(stem));
    }
    tessaplate::sort_names(names);
    return names;
}

}  // namespace

DirStore::DirStore(fs::path root) : root_(std::move(root)) {}

std::optional<DirStore> DirStore::default_for(std::string_view vendor, std::string_view product) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    return DirStore(fs::path(home) / "Library/Audio/Presets" / fs::path(vendor) / fs::path(product));
}

// Creates the directory before resolving it, since canonical fails on a path that does not exist.
// Callers thus get the real location with links resolved, while root_ keeps the path as it was
// given.
Result<fs::path> DirStore::root() const {
    std::error_code ec;
    fs::create_directories(root_, ec);
    if (ec)
        return Failure{fs_error(root_, ec)};
    fs::path canonical = fs::canonical(root_, ec);
    if (ec)
        return Failure{fs_error(root_, ec)};
    return canonical;
}

// Resolves links and ".." on both sides before comparing, so a link inside the root that leads
// elsewhere is refused. The path must exist, or canonical fails and its error is returned; the
// root itself passes.
Status DirStore::ensure_within(const fs::path& path) const {
    auto c = root();
    if (!c)
        return Failure{c.error()};
    std::error_code ec;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return Failure{fs_error(path, ec)};
    if (!starts_with_components(canonical, *c)) {
        return Failure{show(path) + " is outside the preset folder " + show(*c)};
    }
    return Status::success();
}

Result<fs::path> DirStore::existing_folder(const std::string& name) const {
    // The name is checked like every folder name, so "", ".", "Keys/.." or an absolute
    // path never reach the file system and the answer is always a direct child.
    if (!listable_folder_name(name)) {
        // A name can pass the folder rule and still be unlistable when it is not valid UTF-8; it
        // is then reported as missing, as the listing would not show it either.
        auto checked = valid_folder_name(name);
        return Failure{checked ? "no folder " + in_quotes(name) : checked.error()};
    }
    const fs::path p = root_ / name;
    const auto st = lstat_of(p);
    if (!st)
        return Failure{"no folder " + in_quotes(name)};
    // lstat does not follow links, so a link to a directory is refused here too, in line with
    // tree(), which leaves such links out.
    if (!S_ISDIR(st->st_mode))
        return Failure{in_quotes(name) + " is not a folder"};
    if (auto within = ensure_within(p); !within)
        return Failure{within.error()};
    auto c = root();
    std::error_code ec;
    const fs::path canonical = fs::canonical(p, ec);
    // Stricter than ensure_within, which accepts any depth: the resolved parent must be the root
    // itself.
    if (!c || ec || canonical.parent_path() != *c) {
        return Failure{show(p) + " is outside the preset folder " + (c ? show(*c) : show(root_))};
    }
    return p;
}

// Joins without checking, so the folder name must have passed a name check before it gets here.
fs::path DirStore::dir_of(const std::optional<std::string>& folder) const {
    return folder ? root_ / *folder : root_;
}

fs::path DirStore::file(const PresetPath& path) const {
    // The extension is appended as text: replacing it through the path class would turn the preset
    // "a.b" into "a.preset" instead of "a.b.preset".
    return dir_of(path.folder) / (path.name + "." + std::string(EXTENSION));
}

// Checks the names alone and does not look at the disk, so success does not mean that the file
// exists. The path comes back unchanged, untrimmed, to match the exact name on disk.
Result<PresetPath> DirStore::existing_preset(const PresetPath& path) const {
    if (path.folder && !listable_folder_name(*path.folder)) {
        auto checked = valid_folder_name(*path.folder);
        return Failure{checked ? "no preset " + in_quotes(path.display()) : checked.error()};
    }
    if (!listable_preset_name(path.name)) {
        auto checked = valid_name(path.name);
        return Failure{checked ? "no preset " + in_quotes(path.display()) : checked.error()};
    }
    return path;
}

std::vector<Folder> DirStore::tree() const {
    std::vector<Folder> out;
    // The root's own presets come first under an empty folder name, and this entry is present even
    // when the root is missing or holds none.
    out.push_back({std::nullopt, list_presets(root_)});
    std::vector<std::string> folders;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (!fs::is_directory(it->symlink_status(sec)) || sec)
            continue;
        std::string name = it->path().filename().native();
        if (listable_folder_name(name))
            folders.push_back(std::move(name));
    }
    tessaplate::sort_names(folders);
    for (auto& name : folders) {
        // Listed before the name is moved into the result, as the path is built from it.
        auto presets = list_presets(root_ / name);
        out.push_back({std::move(name), std::move(presets)});
    }
    return out;
}

std::optional<std::string> DirStore::problem() const {
    const auto unusable = [&](const std::string& why) {
        return "the preset folder " + show(root_) + " can't be used: " + why;
    };
    struct stat st {};
    if (::stat(root_.c_str(), &st) != 0) {
        const int e = errno;
        // ENOTDIR is let through along with ENOENT: a plain file standing where a parent folder
        // should be is found by the walk below, which can name it.
        if (e != ENOENT && e != ENOTDIR)
            return unusable(std::error_code(e, std::generic_category()).message());
        // Not made yet: a problem only when what stands on its path can't take folders.
        for (fs::path p = root_.parent_path(); !p.empty(); p = p.parent_path()) {
            if (::stat(p.c_str(), &st) == 0) {
                if (!S_ISDIR(st.st_mode))
                    return unusable(show(p) + " is not a folder");
                if (::access(p.c_str(), W_OK | X_OK) != 0)
                    return unusable(fs_error(p, errno));
                return std::nullopt;
            }
            // The parent of "/" is "/" again, so without this stop the loop would not end. A
            // relative path ends by becoming empty.
            if (p == p.root_path())
                break;
        }
        return std::nullopt;
    }
    if (!S_ISDIR(st.st_mode))
        return unusable("it is not a folder");
    if (::access(root_.c_str(), R_OK | W_OK | X_OK) != 0) {
        return unusable(std::error_code(errno, std::generic_category()).message());
    }
    return std::nullopt;
}

std::optional<std::string> DirStore::read(const PresetPath& path) const {
    auto p = existing_preset(path);
    if (!p)
        return std::nullopt;
    // Each failure, be it a missing, oversized or non-UTF-8 file, gives the same empty result; the
    // reason is dropped.
    auto text = detail::read_text_file(file(*p), detail::MAX_PRESET_BYTES, detail::PRESET_TOO_LARGE);
    if (!text)
        return std::nullopt;
    return std::move(*text);
}

// Settles the folder and preset names first, so a refused name creates nothing on disk. Then it
// makes the root, adds the folder if needed, checks the location and replaces the file.
Status DirStore::write(const PresetPath& path, const std::string& text) {
    std::optional<std::string> folder;
    if (path.folder) {
        auto f = destination_folder(root_, *path.folder);
        if (!f)
            return Failure{f.error()};
        folder = std::move(*f);
    }
    // The preset: an existing one (replaced in place) by its exact name, else the checked one.
    std::string name;
    // Writing " Pad" replaces an existing " Pad.preset"; if there is none, the text goes to the
    // trimmed name, "Pad.preset".
    if (listable_preset_name(path.name) && is_regular_following_links(file(PresetPath(folder, path.name)))) {
        name = path.name;
    } else {
        auto n = valid_name(path.name);
        if (!n)
            return Failure{n.error()};
        name = std::move(*n);
    }

    if (auto c = root(); !c)
        return Failure{c.error()};
    const fs::path d = dir_of(folder);
    if (folder) {
        // Adds the folder only when nothing stands at its path. A file or link there skips this
        // step and is refused by existing_folder below, which also checks a folder just made.
        if (!lstat_of(d)) {
            if (auto added = add_folder(*folder); !added)
                return added;
        }
        if (auto existing = existing_folder(*folder); !existing)
            return Failure{existing.error()};
    } else if (auto within = ensure_within(d); !within) {
        return within;
    }
    return detail::replace_file(file(PresetPath(folder, name)), text);
}

Status DirStore::remove(const PresetPath& path) {
    auto p = existing_preset(path);
    if (!p)
        return Failure{p.error()};
    const fs::path f = file(*p);
    if (!is_regular_following_links(f))
        return Failure{"no preset " + in_quotes(p->display())};
    if (p->folder) {
        if (auto folder = existing_folder(*p->folder); !folder)
            return Failure{folder.error()};
    } else if (auto within = ensure_within(root_); !within) {
        return within;
    }
    // Removes the directory entry itself: for a preset that is a link, the link goes and the file
    // it points to stays.
    if (::unlink(f.c_str()) != 0)
        return Failure{fs_error(f, errno)};
    return Status::success();
}

bool DirStore::exists(const PresetPath& path) const {
    if (read(path))
        return true;
    // Where a write of this path would go (see `write`): whatever stands there, readable or
    // not, would be replaced.
    std::optional<std::string> folder;
    if (path.folder) {
        // A folder name that write would refuse has nothing to overwrite, hence false.
        auto f = destination_folder(root_, *path.folder);
        if (!f)
            return false;
        folder = std::move(*f);
    }
    if (listable_preset_name(path.name) && lstat_of(file(PresetPath(folder, path.name))))
        return true;
    // Tries the trimmed name as well, so " Pad" exists when "Pad.preset" does, because write would
    // replace that file.
    auto n = valid_name(path.name);
    return n && lstat_of(file(PresetPath(folder, *n))).has_value();
}

Status DirStore::add_folder(const std::string& name) {
    auto t = valid_folder_name(name);
    if (!t)
        return Failure{t.error()};
    // Comes before mkdir, which makes a single level and would fail without the root.
    if (auto c = root(); !c)
        return Failure{c.error()};
    const fs::path p = root_ / *t;
    if (lstat_of(p))
        return Failure{"a folder called " + in_quotes(*t) + " already exists"};
    if (::mkdir(p.c_str(), 0777) != 0)
        return Failure{fs_error(p, errno)};
    return Status::success();
}

// Deletes a folder only if all it holds is listed presets. The contents are read twice: once for
// the presets, then entry by entry to find anything else, such as a hidden file or a subfolder,
// which stops the removal before a single file is deleted.
Status DirStore::remove_folder(const std::string& name) {
    auto p = existing_folder(name);
    if (!p)
        return Failure{p.error()};
    const std::vector<std::string> listed = list_presets(*p);
    std::error_code ec;
    for (fs::directory_iterator it(*p, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file_name = it->path().filename().native();
        // Length of the name without ".preset": "Pad.preset" has 10 characters, less 7 leaves 3.
        // The min keeps a name shorter than 7 from wrapping below zero; it gives 0, which the test
        // below rejects.
        const std::size_t stem = file_name.size() - std::min(file_name.size(), EXTENSION.size() + 1);
        const bool preset =
            stem > 0 && file_name.ends_with(std::string(".").append(EXTENSION)) &&
            std::find(listed.begin(), listed.end(), file_name.substr(0, stem)) != listed.end();
        if (!preset) {
            return Failure{in_quotes(name) + " holds more than its presets (" + in_quotes(file_name) +
                           "); it was left as it is"};
        }
    }
    // A listing that broke off may have missed entries, so the folder must not be deleted on its
    // evidence.
    if (ec)
        return Failure{fs_error(*p, ec)};
    fs::remove_all(*p, ec);
    if (ec)
        return Failure{fs_error(*p, ec)};
    return Status::success();
}

Status DirStore::rename_folder(const std::string& old_name, const std::string& new_name) {
    auto t = valid_folder_name(new_name);
    if (!t)
        return Failure{t.error()};
    auto p = existing_folder(old_name);
    if (!p)
        return Failure{p.error()};
    // Tested after existing_folder, so renaming a missing folder to its own name still reports an
    // error.
    if (old_name == *t)
        return Status::success();
    const fs::path q = root_ / *t;
    if (const auto there = lstat_of(q)) {
        // Only the folder itself seen under another letter case may be there (a volume
        // that ignores case); on a case-sensitive one it is a different folder.
        const auto here = lstat_of(*p);
        // Renaming "keys" to "Keys" on a volume that ignores case finds the same inode and goes
        // on. With two separate folders the inodes differ and the rename is refused.
        if (!tessaplate::ascii_iequals(old_name, *t) || !here || !same_entry(*here, *there)) {
            return Failure{"a folder called " + in_quotes(*t) + " already exists"};
        }
        // A plain rename, since the no-replace form would see the folder's own entry as a clash.
        if (::rename(p->c_str(), q.c_str()) != 0)
            return Failure{fs_error(*p, errno)};
        return Status::success();
    }
    if (const int e = rename_no_replace(*p, q); e != 0) {
        // ENOTEMPTY can come from the plain rename fallback when a filled folder has appeared at
        // the new name since the test above.
        if (e == EEXIST || e == ENOTEMPTY)
            return Failure{"a folder called " + in_quotes(*t) + " already exists"};
        return Failure{fs_error(*p, e)};
    }
    return Status::success();
}

Status DirStore::rename(const PresetPath& path, const std::string& new_name) {
    auto from = existing_preset(path);
    if (!from)
        return Failure{from.error()};
    auto name = valid_name(new_name);
    if (!name)
        return Failure{name.error()};
    // The old name needs only to be listable while the new one must pass valid_name, so a preset
    // with an odd name can be renamed to a regular one.
    return relocate(*from, PresetPath(from->folder, std::move(*name)));
}

Status DirStore::move_to(const PresetPath& path, const std::optional<std::string>& folder) {
    auto from = existing_preset(path);
    if (!from)
        return Failure{from.error()};
    std::optional<std::string> target;
    if (folder) {
        // Settles the name without creating the folder. Unlike write, a move into a missing folder
        // fails, in relocate.
        auto f = destination_folder(root_, *folder);
        if (!f)
            return Failure{f.error()};
        target = std::move(*f);
    }
    // The preset arrives under a name the rules accept: one they would change is fixed on
    // the way (" Pad" lands as Pad), one they refuse stays where it is.
    auto name = valid_name(from->name);
    if (!name)
        return Failure{name.error()};
    return relocate(*from, PresetPath(std::move(target), std::move(*name)));
}

// Shared last step of rename and move_to, which have checked the names. It confirms the source,
// looks for a clash at the destination, checks both directories and only then renames.
Status DirStore::relocate(const PresetPath& from, const PresetPath& to) {
    if (from == to)
        return Status::success();
    const fs::path src = file(from);
    const fs::path dst = file(to);
    if (!is_regular_following_links(src))
        return Failure{"no preset " + in_quotes(from.display())};
    const bool case_only = from.folder == to.folder && tessaplate::ascii_iequals(from.name, to.name);
    bool same_file = false;
    if (const auto there = lstat_of(dst)) {
        // The case-only exemption covers the same file seen under another case, never a
        // different preset on a case-sensitive volume.
        const auto here = lstat_of(src);
        // Both conditions are needed: hard links with unrelated names also share an inode, and
        // names differing only in case may be two separate files.
        same_file = case_only && here && same_entry(*here, *there);
        if (!same_file)
            return Failure{"a preset called " + in_quotes(to.display()) + " already exists"};
    }
    if (to.folder) {
        if (auto folder = existing_folder(*to.folder); !folder)
            return Failure{folder.error()};
    }
    if (auto within = ensure_within(dir_of(from.folder)); !within)
        return within;
    if (auto within = ensure_within(dir_of(to.folder)); !within)
        return within;
    const int e =
        same_file ? (::rename(src.c_str(), dst.c_str()) == 0 ? 0 : errno) : rename_no_replace(src, dst);
    // The destination was free or the same file when tested above; this reports a preset that
    // appeared there in the meantime.
    if (e == EEXIST)
        return Failure{"a preset called " + in_quotes(to.display()) + " already exists"};
    if (e != 0)
        return Failure{fs_error(src, e)};
    return Status::success();
}

}  // namespace tessaplate_host_native
