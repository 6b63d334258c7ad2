#pragma once
// Writing texts into fixed buffers that the host owns.

#include <cstddef>
#include <string_view>

namespace tessaplate_clap {

// The longest prefix of `text` of at most `max_bytes` bytes that does not split a UTF-8
// character. Bytes that are not valid UTF-8 are treated as single characters.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) noexcept;

// Copies `text` into `out` (capacity bytes, NUL included), cut on a character boundary.
// A capacity of 0 (or a null buffer) writes nothing and answers false.
bool copy_text(std::string_view text, char* out, std::size_t capacity) noexcept;

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF).
bool is_utf8(std::string_view text) noexcept;

}  // namespace tessaplate_clap
