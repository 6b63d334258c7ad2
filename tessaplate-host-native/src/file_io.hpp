#pragma once
// File reading and replacing shared by the disk store and the file-dialog import and export.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "tessaplate-model/preset_result.hpp"

namespace tessaplate_host_native::detail {

// A path as text for messages: bytes that are not UTF-8 become U+FFFD.
std::string show(const std::filesystem::path& path);

// "{path}: {error}".
std::string fs_error(const std::filesystem::path& path, const std::error_code& ec);
std::string fs_error(const std::filesystem::path& path, int errno_value);

// Far above any real preset or preset library; what is larger is refused unread.
inline constexpr std::size_t MAX_PRESET_BYTES = std::size_t{1} << 20;
inline constexpr std::size_t MAX_LIBRARY_BYTES = std::size_t{64} << 20;
inline constexpr std::string_view PRESET_TOO_LARGE = "the file is larger than 1 MiB, too large for a preset";
inline constexpr std::string_view LIBRARY_TOO_LARGE = "the file is larger than 64 MiB, too large to import";

// The whole file as UTF-8 text. Only a regular file is read (a link is followed); a FIFO
// or device is refused without waiting on it; a file over `max_bytes` is refused with
// `too_large` without reading it. The error is the reason alone, without path.
tessaplate_model::Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                     std::string_view too_large);

// Writes `text` to a hidden file of its own beside `target` (created exclusively, so never
// another writer's and never through a link placed there), flushes it to the disk and
// renames it over `target`, so readers see the old or the new text, never a part, and a
// success means this text is in place. An existing file keeps its permissions; one its owner
// made read-only is refused. Messages are "{path}: {error}" of the step that failed; a failed
// write removes its temporary file again.
tessaplate_model::Status replace_file(const std::filesystem::path& target, std::string_view text);

// Replaces `target` (a link there is followed to the file it names) through a uniquely
// named hidden file beside it and a rename, keeping an existing file's permissions. The
// error is the reason alone, without path.
tessaplate_model::Status write_file_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace tessaplate_host_native::detail
