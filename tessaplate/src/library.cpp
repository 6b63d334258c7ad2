/*
 * Turns a preset store into one text and merges such a text back into a store. After a header and
 * `key = value` lines come sections: `[folder/name]` with a preset's text, or `[folder/]` for a
 * folder with no preset written. parse_library splits the text without checking names or presets,
 * and import_library then validates each preset and writes it. A bad header or version fails the
 * whole parse, while a folder or preset refused in export or import is listed in `skipped` and the
 * rest goes on.
 */
#include "tessaplate/library.hpp"

#include <algorithm>

#include "tessaplate-model/preset.hpp"
#include "tessaplate-model/preset_text_lines.hpp"
#include "tessaplate-model/unicode.hpp"

namespace tessaplate {
namespace {

namespace uc = tessaplate_model::unicode;
using tessaplate_model::line_error;
using tessaplate_model::parse_u32_decimal;
using tessaplate_model::split_text_lines;

std::string curly(std::string_view text) {
    return uc::quoted(text);
}
std::string straight(std::string_view text) {
    return uc::quoted(text, uc::Quotes::Straight);
}

// Only the end is trimmed, so trailing spaces after `[Pads/Soft]` are allowed but an indented one
// is not a section line. Export and parse must share this test, or they would disagree on which
// lines may stand in a preset's body.
bool is_section_line(std::string_view line) {
    const std::string_view t = uc::trim_end(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

LibraryExport export_library(const PresetStore& store, const std::optional<AppVersion>& app) {
    LibraryExport out;
    out.text += LIBRARY_HEADER;
    out.text += "\nlibrary = " + std::to_string(LIBRARY_VERSION) + "\n";
    if (app)
        out.text += "product = " + app->product + "\nversion = " + app->version + "\n";

    for (const Folder& folder : store.tree()) {
        if (folder.name) {
            if (auto checked = valid_folder_name(*folder.name); !checked) {
                // Its presets are refused one by one below; an empty one is reported here.
                if (folder.presets.empty())
                    out.skipped.push_back("folder " + curly(*folder.name) + ": " + checked.error());
            }
        }
        std::size_t written = 0;
        for (const std::string& name : folder.presets) {
            const PresetPath path(folder.name, name);
            // A name the import would refuse is reported now rather than lost on the way back.
            if (auto checked = valid_path(path); !checked) {
                out.skipped.push_back(curly(path.display()) + ": " + checked.error());
                continue;
            }
            const auto text = store.read(path);
            if (!text) {
                out.skipped.push_back(curly(path.display()) + ": can't be read");
                continue;
            }
            // Blank lines at either end carry nothing, and the reader drops those at the start.
            const std::string body(uc::trim(*text));
            // Such a line would split the preset into bogus sections when read back.
            const auto lines = split_text_lines(body);
            if (std::any_of(lines.begin(), lines.end(), is_section_line)) {
                out.skipped.push_back(curly(path.display()) +
                                      ": it holds a line that reads as a library section");
                continue;
            }
            // Lines go out without CRs at their ends: the reader takes one CR before each LF
            // as part of the line end, so any CR there would be lost or moved on the way back,
            // and an export of the import would differ from this one.
            out.text += "\n[" + path.display() + "]\n";
            for (std::string_view line : lines) {
                while (!line.empty() && line.back() == '\r')
                    line.remove_suffix(1);
                out.text += line;
                out.text += '\n';
            }
            ++written;
        }
        // A slash with nothing after it is how the parser tells a folder from a preset, so
        // `[Pads/]` keeps the folder even when all its presets were skipped.
        if (written == 0 && folder.name && valid_folder_name(*folder.name).ok()) {
            out.text += "\n[" + *folder.name + "/]\n";
        }
        out.count += written;
    }
    return out;
}

bool is_library(std::string_view text) {
    for (const std::string_view line : split_text_lines(uc::strip_bom(text))) {
        const std::string_view t = uc::trim(line);
        if (!t.empty())
            return t == LIBRARY_HEADER;
    }
    return false;
}

// Walks the lines once with `pending` as the state: while it is empty, lines are read as settings;
// once a preset section opens, lines go to its body until the next section line. The `library`
// line must therefore come before the first preset section, or it becomes preset text and the
// parse fails at the end.
Result<Library> parse_library(std::string_view text) {
    text = uc::strip_bom(text);
    if (!is_library(text)) {
        return Failure{"not a preset library (its first line isn't " + straight(LIBRARY_HEADER) + ")"};
    }
    Library library;
    bool versioned = false;
    struct Pending {
        PresetPath path;
        std::vector<std::string_view> body;
    };
    std::optional<Pending> pending;
    // Closes the open preset, if there is one. Newlines at both ends are dropped and one is put
    // back: a body joined as `\na\n\nb\n` is cut to `a\n\nb` and stored as `a\n\nb\n`. A body of
    // empty lines alone is stored as a single newline.
    const auto complete = [&] {
        if (!pending)
            return;
        std::string joined;
        for (std::size_t i = 0; i < pending->body.size(); ++i) {
            if (i != 0)
                joined += '\n';
            joined += pending->body[i];
        }
        const std::size_t first = joined.find_first_not_of('\n');
        joined = first == std::string::npos ? std::string()
                                            : joined.substr(first, joined.find_last_not_of('\n') - first + 1);
        joined += '\n';
        library.presets.emplace_back(std::move(pending->path), std::move(joined));
        pending.reset();
    };

    const auto lines = split_text_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const std::string_view line = lines[i];
        if (is_section_line(line)) {
            const std::string_view t = uc::trim_end(line);
            const std::string_view inner = t.substr(1, t.size() - 2);
            std::optional<std::string> folder;
            std::string_view name = inner;
            // The first slash divides: `[A/B/C]` gives folder `A` and name `B/C`. With no slash
            // the preset has no folder, which is distinct from the empty folder name in `[/C]`.
            if (const std::size_t slash = inner.find('/'); slash != std::string_view::npos) {
                folder = std::string(inner.substr(0, slash));
                name = inner.substr(slash + 1);
            }
            // The previous preset has to be stored before `pending` is replaced. This also ends it
            // when the new section is only a folder, so lines after `[Pads/]` are read as settings
            // again.
            complete();
            if (!name.empty()) {
                pending = Pending{PresetPath(std::move(folder), std::string(name)), {}};
            } else if (folder) {
                library.folders.push_back(std::move(*folder));
            }
            continue;
        }
        if (pending) {
            pending->body.push_back(line);
            continue;
        }
        // Without a `#`, find returns npos and substr keeps the whole line. Preset bodies never
        // get here, so a `#` in them is kept.
        const std::string_view content = uc::trim(line.substr(0, line.find('#')));
        if (content.empty())
            continue;
        const std::size_t eq = content.find('=');
        const auto expected = [&] {
            return Failure{line_error(number, "expected `library = " + std::to_string(LIBRARY_VERSION) +
                                                  "` or a `[folder/name]` section, found " +
                                                  straight(content))};
        };
        if (eq == std::string_view::npos)
            return expected();
        const std::string_view key = uc::trim(content.substr(0, eq));
        const std::string_view value = uc::trim(content.substr(eq + 1));
        // Product and version are only recorded; the import judges each preset by the product and
        // version in its own text.
        if (key == "product") {
            library.product = std::string(value);
        } else if (key == "version") {
            library.version = std::string(value);
        } else if (key == "library") {
            const auto v = parse_u32_decimal(value);
            if (!v || *v != LIBRARY_VERSION) {
                return Failure{line_error(number, "preset library version " + straight(value) +
                                                      " is not supported (this build reads version " +
                                                      std::to_string(LIBRARY_VERSION) + ")")};
            }
            versioned = true;
        } else {
            return expected();
        }
    }
    complete();
    if (!versioned)
        return Failure{"no `library = ...` line"};
    return library;
}

// Finds a folder's place in `work`, adding it to the store and to `work` if it is new. Names are
// compared in lower case, so `pads` lands in an existing `Pads`, whose spelling is kept. An index
// is returned because push_back may move the entries.
Result<std::size_t> folder_index(PresetStore& store, std::vector<ImportFolder>& work,
                                 const std::optional<std::string>& folder) {
    if (!folder) {
        for (std::size_t i = 0; i < work.size(); ++i) {
            if (!work[i].name)
                return i;
        }
        return std::size_t{0};
    }
    auto t = valid_folder_name(*folder);
    if (!t)
        return Failure{t.error()};
    const std::string lower = uc::to_lower(*t);
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (work[i].name && uc::to_lower(*work[i].name) == lower)
            return i;
    }
    if (auto added = store.add_folder(*t); !added)
        return Failure{added.error()};
    work.push_back({std::move(*t), {}});
    return work.size() - 1;
}

// `work` mirrors the store's folders and lower-case preset names. It is read once and then updated
// after each folder added or preset written, so clashes with the store and clashes within the
// library are both found through it.
LibraryImport import_library(PresetStore& store, const Library& library,
                             const std::optional<AppVersion>& app) {
    LibraryImport result;
    std::vector<ImportFolder> work;
    for (const Folder& f : store.tree()) {
        ImportFolder entry{f.name, {}};
        for (const auto& name : f.presets)
            entry.lower_names.push_back(uc::to_lower(name));
        work.push_back(std::move(entry));
    }
    // Presets without a folder need an entry with no name, even if the store listed none;
    // folder_index relies on finding it.
    if (std::none_of(work.begin(), work.end(), [](const ImportFolder& f) { return !f.name; })) {
        work.insert(work.begin(), ImportFolder{});
    }

    // Listed folders come first so that empty ones are created too; a name already present just
    // resolves to its entry.
    for (const std::string& folder : library.folders) {
        if (auto index = folder_index(store, work, folder); !index) {
            result.skipped.push_back("folder " + curly(folder) + ": " + index.error());
        }
    }

    for (const auto& [path, text] : library.presets) {
        const auto skip = [&, &path = path](const std::string& error) {
            result.skipped.push_back(curly(path.display()) + ": " + error);
        };
        auto name = valid_name(path.name);
        if (!name) {
            skip(name.error());
            continue;
        }
        // Name, text and product are checked before folder_index, which may create the folder, so
        // a preset refused here leaves no new folder behind.
        auto preset = tessaplate_model::Preset::parse(text);
        if (!preset) {
            skip(preset.error());
            continue;
        }
        if (app) {
            if (auto accepted = app->accepts(preset->product, preset->version); !accepted) {
                skip(accepted.error());
                continue;
            }
        }
        auto index = folder_index(store, work, path.folder);
        if (!index) {
            skip(index.error());
            continue;
        }
        ImportFolder& entry = work[*index];
        std::string use = *name;
        // Numbers go on the original name, not on the last try: with `Lead` and `lead 2` taken,
        // `Lead` becomes `Lead 3`.
        for (std::size_t k = 2; contains(entry.lower_names, uc::to_lower(use)); ++k) {
            use = *name + " " + std::to_string(k);
        }
        if (auto written = store.write(PresetPath(entry.name, use), text); !written) {
            skip(written.error());
            continue;
        }
        ++result.imported_count;
        if (use != *name)
            ++result.renamed_count;
        // Recorded only after a successful write, so a failed one doesn't use up the name.
        entry.lower_names.push_back(uc::to_lower(use));
    }
    return result;
}

// Only the first skip reason is spelled out: 3 imported, 1 renamed and 2 skipped gives `Imported 3
// presets (1 renamed, 2 skipped: ...)`. Refused folders count as skipped too.
std::string LibraryImport::summary() const {
    std::string out =
        "Imported " + std::to_string(imported_count) + " preset" + (imported_count == 1 ? "" : "s");
    std::vector<std::string> parts;
    if (renamed_count > 0)
        parts.push_back(std::to_string(renamed_count) + " renamed");
    if (!skipped.empty())
        parts.push_back(std::to_string(skipped.size()) + " skipped: " + skipped.front());
    if (!parts.empty()) {
        out += " (";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i != 0)
                out += ", ";
            out += parts[i];
        }
        out += ")";
    }
    return out;
}

}  // namespace tessaplate
