/*
 * Decides which texts may serve as preset and folder names, puts names in order, and recognises
 * importable files by their ending. valid_path applies the folder and name checks, and
 * valid_folder_name builds on valid_name. The validators return a trimmed copy, so callers must go
 * on with the result and not with the text they passed in.
 */
#include "tessaplate/names.hpp"

#include <algorithm>

#include "tessaplate-model/unicode.hpp"

namespace tessaplate {
namespace {

namespace uc = tessaplate_model::unicode;

// Refuses path separators, the colon, and the control characters below 0x20 and from 0x7F to 0x9F.
bool is_refused_char(char32_t c) {
    return c == U'/' || c == U':' || c == U'\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Walks the text by code point; bytes that are not UTF-8 are taken one at a time and are
// not refused here (the disk store checks names it reads for UTF-8 itself).
bool has_refused_char(std::string_view t) {
    std::size_t at = 0;
    while (at < t.size()) {
        const auto lead = static_cast<unsigned char>(t[at]);
        // The lead byte gives the expected length; a cut-off or invalid sequence falls back to one
        // byte below, so the walk moves on by at least one byte each time.
        std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (at + len > t.size() || !uc::is_valid_utf8(t.substr(at, len)))
            len = 1;
        char32_t c = lead;
        if (len > 1) {
            // The mask drops the length bits of the lead byte. For 0xC3 0xA9 the length is 2 and
            // the mask 0x1F, leaving 3; adding the low six bits, 0x29, gives 0xE9.
            c = lead & (0xFF >> (len + 1));
            for (std::size_t i = 1; i < len; ++i)
                c = (c << 6) | (static_cast<unsigned char>(t[at + i]) & 0x3F);
        } else if (lead >= 0x80) {
            c = 0xFFFD;  // a stray byte, not a C1 control character
        }
        if (is_refused_char(c))
            return true;
        at += len;
    }
    return false;
}

// The search resumes after the inserted text, so a replacement that contains the searched word is
// not replaced again. The searched word must not be empty, or the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

std::string PresetPath::display() const {
    if (!folder)
        return name;
    return *folder + "/" + name;
}

Result<std::string> valid_name(std::string_view text) {
    const std::string_view t = uc::trim(text);
    if (t.empty())
        return Failure{"a preset needs a name"};
    // A name that is not UTF-8 could be written but never listed again: the preset would
    // vanish behind a reported success.
    if (!uc::is_valid_utf8(t)) {
        return Failure{uc::quoted(uc::to_valid_utf8(t), uc::Quotes::Straight) +
                       " can't be a preset name (it is not UTF-8 text)"};
    }
    // The leading dot rule also shuts out "." and "..".
    if (has_refused_char(t) || t.front() == '.') {
        return Failure{uc::quoted(t, uc::Quotes::Straight) +
                       " can't be a preset name (no / \\ : or leading dot)"};
    }
    return std::string(t);
}

// Reuses the preset rules and rewords their error, so an empty text gives "a folder needs a name".
// The root's own name is refused in any ASCII case.
Result<std::string> valid_folder_name(std::string_view text) {
    auto name = valid_name(text);
    if (!name) {
        std::string message = name.error();
        replace_all(message, "preset", "folder");
        return Failure{std::move(message)};
    }
    if (ascii_iequals(*name, ROOT_FOLDER_NAME)) {
        return Failure{"\"" + *name + "\" is the root's name; choose another"};
    }
    return name;
}

// The folder is checked first, so its error is the one reported when both parts are bad.
Result<PresetPath> valid_path(const PresetPath& path) {
    std::optional<std::string> folder;
    if (path.folder) {
        auto f = valid_folder_name(*path.folder);
        if (!f)
            return Failure{f.error()};
        folder = std::move(*f);
    }
    auto name = valid_name(path.name);
    if (!name)
        return Failure{name.error()};
    return PresetPath(std::move(folder), std::move(*name));
}

bool name_less(std::string_view a, std::string_view b) {
    const std::string la = uc::to_lower(a);
    const std::string lb = uc::to_lower(b);
    if (la != lb)
        return la < lb;
    // Names that differ only in case are ordered by their bytes, so only identical names compare
    // as equal.
    return a < b;
}

void sort_names(std::vector<std::string>& names) {
    // Lower-case each name once rather than once per comparison.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    for (auto& n : names)
        keyed.emplace_back(uc::to_lower(n), std::move(n));
    // Pairs compare by lower-case key and then by the original name, which is the same order as
    // name_less.
    std::stable_sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = std::move(keyed[i].second);
}

// Case does not matter: "Pad.PRESET" is accepted.
bool is_import_file(std::string_view file_name) {
    const std::string lower = uc::to_lower(file_name);
    const auto ends_with = [&](std::string_view suffix) {
        return lower.size() >= suffix.size() &&
               std::string_view(lower).substr(lower.size() - suffix.size()) == suffix;
    };
    return ends_with(".preset") || ends_with(".presetbank");
}

}  // namespace tessaplate
