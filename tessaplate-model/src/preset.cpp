/*
 * Reads and writes presets as lines of `key = value` and fits their values to a parameter table.
 * Values are stored under parameter ids, not positions, so a preset still fits after the table is
 * reordered. capture pairs ids with current values, to_text writes them, parse reads them back and
 * values_for lays them out in table order. parse never sees the table, so ids it lacks and values
 * out of range are dealt with in values_for.
 */
#include "tessaplate-model/preset.hpp"

#include <algorithm>
#include <charconv>

#include "tessaplate-model/float_text.hpp"
#include "tessaplate-model/preset_text_lines.hpp"
#include "tessaplate-model/unicode.hpp"

namespace tessaplate_model {
namespace {

using unicode::trim;

std::string quoted(std::string_view text) {
    return unicode::quoted(text, unicode::Quotes::Straight);
}

// Gives the slot for an optional text key, or null for any other key. `name` is not among them
// because parse requires it and tracks it separately.
std::optional<std::string>* text_field(Preset& preset, std::string_view key) {
    if (key == "product")
        return &preset.product;
    if (key == "version")
        return &preset.version;
    if (key == "category")
        return &preset.category;
    if (key == "author")
        return &preset.author;
    if (key == "comment")
        return &preset.comment;
    return nullptr;
}

// A missing or blank value writes no line at all.
void append_field(std::string& out, std::string_view key, const std::optional<std::string>& value) {
    if (!value)
        return;
    const std::string folded = one_line(*value);
    if (folded.empty())
        return;
    out += key;
    out += " = ";
    out += folded;
    out += '\n';
}

}  // namespace

// The whole text must be a number: "+7" gives 7, while "", "-7", "7a" and "4294967296", one past
// the largest value, give nothing.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint32_t value = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string line_error(std::size_t line, std::string_view what) {
    std::string out = "line ";
    out += std::to_string(line);
    out += ": ";
    out += what;
    return out;
}

// The lines are views into `text`, which must outlive them. Blank lines are kept, so index plus
// one is the line number, but a final line break adds no extra line: "a\r\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string_view> split_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string_view line = text.substr(start, lf - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = lf + 1;
    }
    return lines;
}

// Folds line breaks into single spaces so the text fits one preset line: "Warm\r\n  pad" becomes
// "Warm pad". The empty piece between CR and LF is skipped, so it adds no second space.
std::string one_line(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = trim(text.substr(start, end - start));
        if (!piece.empty()) {
            if (!out.empty())
                out += ' ';
            out += piece;
        }
        // For the last piece `end` is the text's size, so this steps past it and ends the loop.
        start = end + 1;
    }
    return out;
}

// Stops at the first line it cannot read and reports its number. A repeated text key keeps its
// last value, while a repeated parameter id is stored each time and values_for uses the first.
Result<Preset> Preset::parse(std::string_view text) {
    Preset preset;
    bool named = false;
    const auto lines = split_text_lines(unicode::strip_bom(text));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t number = i + 1;
        const std::string_view line = lines[i];
        // Cutting at '#' drops whole comment lines as well as the notes that to_text puts after
        // values. Without a '#', find returns npos and substr keeps the whole line.
        const std::string_view content = trim(line.substr(0, line.find('#')));
        if (content.empty())
            continue;
        const std::size_t eq = content.find('=');
        if (eq == std::string_view::npos) {
            return Failure{line_error(number, "expected `key = value`, found " + quoted(content))};
        }
        const std::string_view key = trim(content.substr(0, eq));
        const std::string_view value = trim(content.substr(eq + 1));

        // Text values run to the end of the line, so a '#' inside a name stays in it.
        const auto whole_value = [&] { return std::string(trim(line.substr(line.find('=') + 1))); };
        if (key == "name") {
            preset.name = whole_value();
            named = true;
            continue;
        }
        if (auto* field = text_field(preset, key)) {
            *field = whole_value();
            continue;
        }
        // Only a format line that is present is checked; a preset without one is read as well.
        if (key == "format") {
            const auto format = parse_u32_decimal(value);
            if (!format || *format != PRESET_FORMAT) {
                return Failure{line_error(number, "preset format " + quoted(value) +
                                                      " is not supported (this build reads format " +
                                                      std::to_string(PRESET_FORMAT) + ")")};
            }
            continue;
        }
        // "p12" is parameter 12. A key such as "pan" has no number after the p and falls through
        // to the unknown key error, and "product" was already taken above.
        if (key.size() > 1 && key.front() == 'p') {
            if (const auto id = parse_u32_decimal(key.substr(1))) {
                const auto number_value = parse_float(value);
                if (!number_value) {
                    return Failure{line_error(number, quoted(value) + " is not a number")};
                }
                // parse_float also accepts "inf" and "nan", so such a value can be stored here;
                // values_for replaces it.
                preset.values.emplace_back(*id, *number_value);
                continue;
            }
        }
        return Failure{line_error(number, "unknown key " + quoted(key) +
                                              " (expected `format`, `product`, `version`, `name`, "
                                              "`category`, `author`, `comment` or `p<id>`)")};
    }
    if (!named)
        return Failure{"no `name = ...` line"};
    return preset;
}

std::string Preset::to_text(std::span<const ParamSpec> table) const {
    std::string out;
    out += PRESET_HEADER;
    out += "\nformat = ";
    out += std::to_string(PRESET_FORMAT);
    out += '\n';
    append_field(out, "product", product);
    append_field(out, "version", version);
    // Written even when the name is empty, because parse refuses a text without this line.
    out += "name = ";
    out += one_line(name);
    out += '\n';
    append_field(out, "category", category);
    append_field(out, "author", author);
    append_field(out, "comment", comment);
    for (const auto& [id, value] : values) {
        out += 'p';
        out += std::to_string(id);
        out += " = ";
        out += format_float(value);
        const auto spec =
            std::find_if(table.begin(), table.end(), [id = id](const ParamSpec& s) { return s.id == id; });
        // The note is for people and parse cuts it off, as in `p7 = 2  # Shape: Saw` for a
        // discrete parameter. An id missing from the table still gets its line, just without a
        // note, so its value is not lost.
        if (spec != table.end()) {
            out += "  # ";
            out += spec->name;
            if (spec->kind.is_discrete()) {
                out += ": ";
                out += spec->format(value);
            }
        }
        out += '\n';
    }
    return out;
}

Preset Preset::capture(std::string name, std::span<const ParamSpec> table, std::span<const float> values) {
    Preset preset;
    preset.name = std::move(name);
    // Ids and values are paired by position, so the shorter of the two lists sets how many are
    // captured.
    const std::size_t n = std::min(table.size(), values.size());
    preset.values.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        preset.values.emplace_back(table[i].id, values[i]);
    return preset;
}

std::vector<float> Preset::values_for(std::span<const ParamSpec> table) const {
    std::vector<float> out;
    out.reserve(table.size());
    for (const ParamSpec& spec : table) {
        const auto pair =
            std::find_if(values.begin(), values.end(), [&](const auto& p) { return p.first == spec.id; });
        // A stored NaN or infinity is a damaged value, not a wish for the range's end.
        out.push_back(pair == values.end() ? spec.default_value : spec.sanitize(pair->second));
    }
    return out;
}

}  // namespace tessaplate_model
