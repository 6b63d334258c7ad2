#pragma once
// Line and number reading shared by the preset text and the preset library formats.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaplate_model {

// Lines cut at LF, one CR before each LF removed; a final LF starts no further line.
std::vector<std::string_view> split_text_lines(std::string_view text);

// Digits with an optional leading '+', within the unsigned 32-bit range; nothing else.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// A parse error at a 1-based line: "line N: what".
std::string line_error(std::size_t line, std::string_view what);

}  // namespace tessaplate_model
