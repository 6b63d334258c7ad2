#pragma once
// File reading and replacing shared by the disk store and the file-dialog import and export.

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

// The whole file as UTF-8 text. Only a regular file is read (a link is followed); a FIFO
// or device is refused without waiting on it. The error is the reason alone, without path.
tessaplate_model::Result<std::string> read_text_file(const std::filesystem::path& path);

// Writes `text` to the hidden file `temp` (never through a link placed there), flushes it
// to the disk and renames it over `target`, so readers see the old or the new text, never
// a part. Messages are "{path}: {error}" of the step that failed; a failed write removes
// its temporary file again.
tessaplate_model::Status replace_file(const std::filesystem::path& temp,
                                      const std::filesystem::path& target, std::string_view text);

// Replaces `target` (a link there is followed to the file it names) through a uniquely
// named hidden file beside it and a rename, keeping an existing file's permissions. The
// error is the reason alone, without path.
tessaplate_model::Status write_file_atomically(const std::filesystem::path& target, std::string_view text);

}  // namespace tessaplate_host_native::detail
