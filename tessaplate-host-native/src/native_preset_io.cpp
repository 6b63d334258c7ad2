/*
 * Runs zenity or kdialog as a child process and turns its answer into import and export events.
 * open starts at most one child and keeps its pid, the read end of its output pipe and the text to
 * export in pending_. take_event has to be called repeatedly, because it is what polls the pipe
 * and the child. Once the child has ended, finish takes the chosen path, reads or writes the file
 * and queues an event; a cancelled dialog queues nothing.
 */
#include "tessaplate-host-native/native_preset_io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "file_io.hpp"

extern char** environ;

namespace tessaplate_host_native {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view IMPORT_FAILED = "Couldn't import: ";
constexpr std::string_view EXPORT_FAILED = "Couldn't export: ";

std::string reason(int e) {
    return std::error_code(e, std::generic_category()).message();
}

// stat follows symbolic links, so a link to a program counts. Directories often have their execute
// bit set and are kept out by the regular-file test.
bool is_executable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// The program's path: as given when it names a path, else the first match on PATH.
std::optional<fs::path> find_program(const std::string& name) {
    if (name.empty())
        return std::nullopt;
    // A name with a slash is a path and is not searched for on PATH.
    if (name.find('/') != std::string::npos) {
        if (is_executable_file(name))
            return fs::path(name);
        return std::nullopt;
    }
    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr && *env != '\0' ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The "<=" lets an empty last entry through: for "/bin:" the second round starts at 5, the
    // size, and yields an empty directory, which stands for the current one.
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string dir = path.substr(start, end - start);
        const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
        if (is_executable_file(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// {"preset", "presetbank"} becomes "*.preset *.presetbank"; both dialog programs take patterns
// separated by spaces.
std::string filter_patterns(const std::vector<std::string>& extensions) {
    std::string out;
    for (const auto& ext : extensions) {
        if (!out.empty())
            out += ' ';
        out += "*." + ext;
    }
    return out;
}

// Where kdialog starts: the home folder (an absolute path, so a name can never be taken
// for an option).
std::string start_folder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home == '/')
        return home;
    std::error_code ec;
    auto cwd = fs::current_path(ec);
    return ec ? std::string("/") : cwd.native();
}

// poll must not block: a plain read would hold the caller until the dialog closes. The flag
// affects only our end of the pipe, so the child's writes still block as usual.
void set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Appends what the dialog's pipe holds now; stops at end of file, when the (non-blocking)
// pipe is empty for now, or on an error.
void read_available(int fd, std::string& out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

}  // namespace

DialogRequest export_request(std::string_view suggested_name) {
    DialogRequest r;
    r.save = true;
    r.suggested_name = std::string(suggested_name);
    const std::size_t dot = suggested_name.rfind('.');
    // Only the text after the last dot decides: "My.presetbank" asks for a library, while
    // "my.presetbank.preset" and a name without a dot ask for a single preset.
    const bool library = dot != std::string_view::npos && suggested_name.substr(dot + 1) == "presetbank";
    if (library) {
        r.title = "Export User Presets";
        r.filter_name = "Preset library";
        r.extensions = {"presetbank"};
    } else {
        r.title = "Export Preset";
        r.filter_name = "Preset";
        r.extensions = {"preset"};
    }
    return r;
}

DialogRequest import_request() {
    DialogRequest r;
    r.title = "Import Presets";
    r.filter_name = "Preset or library";
    r.extensions = {"preset", "presetbank"};
    return r;
}

// Each element reaches the dialog as one argument with no shell in between, so spaces and quotes
// in a name need no escaping.
std::vector<std::string> dialog_argv(const std::string& program, DialogStyle style,
                                     const DialogRequest& request,
                                     std::optional<std::uint64_t> parent_window) {
    std::vector<std::string> argv{program};
    const std::string patterns = filter_patterns(request.extensions);
    if (style == DialogStyle::Zenity) {
        argv.push_back("--file-selection");
        if (request.save) {
            argv.push_back("--save");
            argv.push_back("--confirm-overwrite");
            argv.push_back("--filename=" + request.suggested_name);
        }
        argv.push_back("--title=" + request.title);
        argv.push_back("--file-filter=" + request.filter_name + " | " + patterns);
        if (parent_window)
            argv.push_back("--attach=" + std::to_string(*parent_window));
    } else {
        argv.push_back("--title");
        argv.push_back(request.title);
        if (parent_window) {
            argv.push_back("--attach");
            argv.push_back(std::to_string(*parent_window));
        }
        // The start path and the filter are positional for kdialog and have to follow this option
        // in that order.
        argv.push_back(request.save ? "--getsavefilename" : "--getopenfilename");
        const std::string start = start_folder();
        argv.push_back(request.save ? (fs::path(start) / request.suggested_name).native() : start);
        argv.push_back(request.filter_name + " (" + patterns + ")");
    }
    return argv;
}

NativePresetIo::NativePresetIo(DialogSettings settings) : settings_(std::move(settings)) {}

// A dialog that is still open is dropped without an event; waiting for the killed child keeps it
// from staying behind as a zombie.
NativePresetIo::~NativePresetIo() {
    if (!pending_)
        return;
    // Only our own child, by its id; SIGKILL so that the wait below cannot hang.
    if (pending_->pid > 0) {
        ::kill(pending_->pid, SIGKILL);
        int status = 0;
        while (::waitpid(pending_->pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (pending_->out_fd >= 0)
        ::close(pending_->out_fd);
}

// The text is copied into pending_ now and written only after a path has been chosen, so the
// caller's buffer may go away once this returns.
void NativePresetIo::export_(std::string_view suggested_name, std::string_view text) {
    open(export_request(suggested_name), true, text);
}

void NativePresetIo::import_() {
    open(import_request(), false, {});
}

void NativePresetIo::open(const DialogRequest& request, bool is_export, std::string_view text) {
    if (pending_)
        return;  // one dialog at a time; the request is dropped silently
    const std::string_view failed = is_export ? EXPORT_FAILED : IMPORT_FAILED;

    std::optional<fs::path> program;
    DialogStyle style = DialogStyle::Zenity;
    if (settings_.program.empty()) {
        if ((program = find_program("zenity"))) {
            style = DialogStyle::Zenity;
        } else if ((program = find_program("kdialog"))) {
            style = DialogStyle::Kdialog;
        }
        if (!program) {
            events_.push_back(IoEvent::failed(
                std::string(failed) + "no file dialog program was found (install zenity or kdialog)"));
            return;
        }
    } else {
        program = find_program(settings_.program);
        if (!program) {
            events_.push_back(IoEvent::failed(std::string(failed) + "the file dialog program \"" +
                                              settings_.program + "\" was not found"));
            return;
        }
        // Any file name other than "kdialog" gets zenity's arguments; settings_.style, when set,
        // overrides this guess.
        style = program->filename() == "kdialog" ? DialogStyle::Kdialog : DialogStyle::Zenity;
    }
    if (settings_.style)
        style = *settings_.style;

    std::optional<std::uint64_t> parent;
    if (settings_.parent_window)
        parent = settings_.parent_window();
    const std::vector<std::string> args = dialog_argv(program->native(), style, request, parent);
    // These pointers borrow from args, which must stay alive and unchanged until posix_spawn has
    // returned.
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2];
    // O_CLOEXEC keeps both ends out of other programs the host starts meanwhile. The dup2 below
    // gives the child a descriptor 1 without that flag, so its output survives the exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        events_.push_back(IoEvent::failed(std::string(failed) + reason(errno)));
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The host's own descriptors (devices, sockets) stay out of the dialog's process.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawn returns the error number instead of setting errno, hence reason(spawned) below.
    const int spawned = ::posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), environ);
    // Our copy of the write end is closed next, whether or not the spawn worked: while we held it,
    // the pipe could never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        events_.push_back(
            IoEvent::failed(std::string(failed) + detail::show(*program) + ": " + reason(spawned)));
        return;
    }
    set_nonblocking(pipe_fds[0]);
    // From here pending_ owns the pid and the read end, until poll moves them out or the
    // destructor ends them.
    pending_ = Pending{is_export, std::string(text), pid, pipe_fds[0], {}};
}

// Needs pending_ to be set, which take_event checks. Reading on every poll also keeps the child
// from stalling on a full pipe before it can exit.
void NativePresetIo::poll() {
    Pending& p = *pending_;
    read_available(p.out_fd, p.output);
    int status = 0;
    const pid_t done = ::waitpid(p.pid, &status, WNOHANG);
    if (done == 0)
        return;  // still open
    if (done < 0 && errno == EINTR)
        return;
    std::optional<int> exit_status;
    bool crashed = false;
    if (done == p.pid) {
        if (WIFEXITED(status)) {
            exit_status = WEXITSTATUS(status);
        } else {
            crashed = true;
        }
    }
    // done < 0 (ECHILD): the host reaped our child itself; its output still tells the answer.
    Pending finished = std::move(p);
    // Comes after the move because p refers into pending_. From here another dialog can be opened.
    pending_.reset();
    if (crashed) {
        ::close(finished.out_fd);
        const std::string_view failed = finished.is_export ? EXPORT_FAILED : IMPORT_FAILED;
        events_.push_back(IoEvent::failed(std::string(failed) + "the file dialog ended unexpectedly"));
        return;
    }
    finish(finished, exit_status);
}

void NativePresetIo::finish(Pending& p, std::optional<int> exit_status) {
    // Reads once more, since the child may have written its answer between poll's read and its
    // exit.
    read_available(p.out_fd, p.output);
    ::close(p.out_fd);
    p.out_fd = -1;

    const std::string_view failed = p.is_export ? EXPORT_FAILED : IMPORT_FAILED;
    std::string chosen = std::move(p.output);
    // Removes just the one newline printed after the path, because a file name may itself end in a
    // newline.
    if (!chosen.empty() && chosen.back() == '\n')
        chosen.pop_back();
    // Without a known status the text alone decides: a path means a choice, an empty text means
    // the dialog was closed.
    const bool known = exit_status.has_value();
    if (known && *exit_status == 1)
        return;  // cancelled
    if (known && *exit_status != 0) {
        events_.push_back(IoEvent::failed(std::string(failed) + "the file dialog failed (exit status " +
                                          std::to_string(*exit_status) + ")"));
        return;
    }
    if (chosen.empty())
        return;  // closed without a file
    const fs::path path(chosen);

    if (!p.is_export) {
        // The library's size limit applies to single presets too, as the dialog accepts both
        // kinds.
        auto text = detail::read_text_file(path, detail::MAX_LIBRARY_BYTES, detail::LIBRARY_TOO_LARGE);
        if (!text) {
            events_.push_back(IoEvent::failed(std::string(failed) + text.error()));
        } else {
            events_.push_back(IoEvent::imported(std::move(*text)));
        }
        return;
    }
    if (auto written = detail::write_file_atomically(path, p.text); !written) {
        events_.push_back(IoEvent::failed(std::string(failed) + written.error()));
        return;
    }
    const fs::path name = path.filename();
    events_.push_back(IoEvent::exported(detail::show(name.empty() ? path : name)));
}

// Gives out one event per call, oldest first. Polling first means that a dialog which has just
// closed can be answered in the same call.
std::optional<IoEvent> NativePresetIo::take_event() {
    if (pending_)
        poll();
    if (events_.empty())
        return std::nullopt;
    IoEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

}  // namespace tessaplate_host_native
