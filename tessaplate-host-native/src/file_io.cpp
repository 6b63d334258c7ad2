#include "file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "tessaplate-model/unicode.hpp"

namespace tessaplate_host_native::detail {

using tessaplate_model::Failure;
using tessaplate_model::Result;
using tessaplate_model::Status;

std::string show(const std::filesystem::path& path) {
    return tessaplate_model::unicode::to_valid_utf8(path.native());
}

std::string fs_error(const std::filesystem::path& path, const std::error_code& ec) {
    return show(path) + ": " + ec.message();
}

std::string fs_error(const std::filesystem::path& path, int errno_value) {
    return fs_error(path, std::error_code(errno_value, std::generic_category()));
}

Result<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes,
                                   std::string_view too_large) {
    const auto reason = [](int e) { return std::error_code(e, std::generic_category()).message(); };
    // Non-blocking, so that opening a FIFO never waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return Failure{reason(errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        return Failure{reason(e)};
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure{"not a regular file"};
    }
    // The size is checked before anything is read, and again while reading for a file that
    // grows meanwhile: a huge file in the folder must never cost the host its memory.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) {
        ::close(fd);
        return Failure{std::string(too_large)};
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int e = errno;
            ::close(fd);
            return Failure{reason(e)};
        }
        if (text.size() + static_cast<std::size_t>(n) > max_bytes) {
            ::close(fd);
            return Failure{std::string(too_large)};
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!tessaplate_model::unicode::is_valid_utf8(text))
        return Failure{"the file is not UTF-8 text"};
    return text;
}

namespace {

struct CommitError {
    int error;
    bool at_rename;  // false: writing, syncing or closing the temporary failed
};

// Writes the text through fd (closed here in every case), syncs it and renames temp over
// target. After a failure the temporary is gone and the target untouched.
std::optional<CommitError> commit_temp(int fd, const std::filesystem::path& temp,
                                       const std::filesystem::path& target, std::string_view text) {
    const auto drop = [&](int e, bool at_rename) {
        ::unlink(temp.c_str());
        return CommitError{e, at_rename};
    };
    const auto close_and_drop = [&](int e) {
        ::close(fd);
        return drop(e, false);
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return close_and_drop(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return close_and_drop(errno);
    if (::close(fd) != 0)
        return drop(errno, false);
    if (::rename(temp.c_str(), target.c_str()) != 0)
        return drop(errno, true);
    return std::nullopt;
}

}  // namespace

namespace {

// A short hidden name no other writer uses: the process, a counter and the clock, mixed.
// Short, so that every preset name the store accepts still has room beside it.
std::string unique_temp_name() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t h = (static_cast<std::uint64_t>(::getpid()) << 32) ^ ++counter;
    h ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
         0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".~";
    for (int i = 0; i < 10; ++i, h /= 36)
        name += digits[h % 36];
    return name + ".tmp";
}

struct Replaced {
    int error = 0;
    std::filesystem::path at;  // the path whose step failed
    bool read_only = false;
};

std::optional<Replaced> replace_through_own_temp(const std::filesystem::path& target, std::string_view text) {
    std::optional<mode_t> keep_mode;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return Replaced{EISDIR, target};
        if (S_ISREG(st.st_mode)) {
            // A file its owner made read-only is one they meant to keep as it is.
            if ((st.st_mode & S_IWUSR) == 0)
                return Replaced{EACCES, target, true};
            keep_mode = st.st_mode & 07777;
        }
    }
    const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    int fd = -1;
    std::filesystem::path temp;
    // O_EXCL: the temporary is ours alone, never a file another writer is still filling, and
    // never something planted at the name.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / unique_temp_name();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return Replaced{errno, temp};
    }
    if (fd < 0)
        return Replaced{EEXIST, temp};
    if (keep_mode && ::fchmod(fd, *keep_mode) != 0) {
        const int e = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return Replaced{e, temp};
    }
    if (const auto failed = commit_temp(fd, temp, target, text)) {
        return Replaced{failed->error, failed->at_rename ? target : temp};
    }
    return std::nullopt;
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view text) {
    if (const auto failed = replace_through_own_temp(target, text)) {
        if (failed->read_only)
            return Failure{show(target) + " is read-only; it was left as it is"};
        return Failure{fs_error(failed->at, failed->error)};
    }
    return Status::success();
}

Status write_file_atomically(const std::filesystem::path& chosen, std::string_view text) {
    const auto reason = [](int e) { return std::error_code(e, std::generic_category()).message(); };
    std::filesystem::path target = chosen;
    struct stat st {};
    if (::lstat(chosen.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::error_code ec;
        auto resolved = std::filesystem::weakly_canonical(chosen, ec);
        if (!ec)
            target = std::move(resolved);
    }
    if (const auto failed = replace_through_own_temp(target, text)) {
        if (failed->read_only)
            return Failure{"the file is read-only; it was left as it is"};
        return Failure{reason(failed->error)};
    }
    return Status::success();
}

}  // namespace tessaplate_host_native::detail
