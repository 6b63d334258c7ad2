#pragma once
// Unicode helpers shared by the preset texts, the name rules and the parameter texts.
// Every function accepts any byte string: bytes that are not valid UTF-8 are never
// white space, are left as they are by lower-casing and are reported by the checks.

#include <string>
#include <string_view>

namespace tessaplate_model::unicode {

// True for a code point with the Unicode White_Space property.
bool is_white_space(char32_t c);

// Removes White_Space characters from both ends, from the start, or from the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// Full Unicode lower-casing of the whole text (a character may change its byte length).
std::string to_lower(std::string_view text);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, every ill-formed sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Removes one UTF-8 byte-order mark from the start of a text, if there is one.
std::string_view strip_bom(std::string_view text);

// The text between quotation marks: curly ones (“text”) as the editor's messages
// name a preset or folder, straight ones ("text") as the preset text's errors quote a line.
enum class Quotes { Curly, Straight };
std::string quoted(std::string_view text, Quotes marks = Quotes::Curly);

// True when both texts have the same bytes after folding ASCII A..Z to a..z (no other
// character is folded, so keywords match without any locale or Unicode table).
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace tessaplate_model::unicode
