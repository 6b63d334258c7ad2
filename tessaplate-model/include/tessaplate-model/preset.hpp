#pragma once
// A preset text: one sound as "key = value" lines, values keyed by the parameters'
// stable ids, and the bridges to and from the model's values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaplate-model/param_spec.hpp"
#include "tessaplate-model/preset_result.hpp"

namespace tessaplate_model {

inline constexpr std::string_view PRESET_HEADER = "# tessaplate preset";
inline constexpr std::uint32_t PRESET_FORMAT = 1;

struct Preset {
    std::string name;  // always present, may be empty
    // (stable parameter id, plain value) in file order; duplicates and unknown ids are kept.
    std::vector<std::pair<std::uint32_t, float>> values;
    std::optional<std::string> product;
    std::optional<std::string> version;  // "major.minor.patch"
    std::optional<std::string> category;
    std::optional<std::string> author;
    std::optional<std::string> comment;

    // Reads a preset text; the first problem is the error, prefixed "line {}: " when a line
    // is at fault. A leading UTF-8 byte-order mark is ignored.
    static Result<Preset> parse(std::string_view text);

    // The preset text: header, format, the optional fields folded to one line, then one
    // "p{id} = {value}" line per pair with the parameter's name (and value label) as comment.
    std::string to_text(std::span<const ParamSpec> table) const;

    // One pair per record (as many as both lists have), id of record i with value i.
    static Preset capture(std::string name, std::span<const ParamSpec> table, std::span<const float> values);

    // One value per record in table order: the first pair with the record's id, limited to
    // the record's range; the default when there is none or the stored value is not finite.
    std::vector<float> values_for(std::span<const ParamSpec> table) const;
};

// Folds a text to one line: pieces between CRs and LFs, trimmed, empty ones dropped,
// joined with one space.
std::string one_line(std::string_view text);

}  // namespace tessaplate_model
