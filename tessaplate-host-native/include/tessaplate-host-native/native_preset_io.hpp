#pragma once
// Preset import and export through the desktop's file dialogs: `zenity`, else `kdialog`,
// run as a child process from an argument list (never through a shell) and polled without
// blocking from `take_event`. One dialog at a time; requests while one is open (or closed
// but not yet polled) are ignored.

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate/preset_io.hpp"

namespace tessaplate_host_native {

using tessaplate::IoEvent;

enum class DialogStyle : std::uint8_t { Zenity, Kdialog };

struct DialogSettings {
    // The dialog program; empty: "zenity", else "kdialog", searched on PATH.
    std::string program;
    // The command line it speaks; absent: kdialog's when the program's file name is
    // "kdialog", else zenity's.
    std::optional<DialogStyle> style;
    // The X11 window the dialog belongs to, asked each time one opens; none when the editor
    // window is gone.
    std::function<std::optional<std::uint64_t>()> parent_window;
};

// What one dialog is asked to show.
struct DialogRequest {
    bool save = false;
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;  // without the dot
    std::string suggested_name;           // save dialogs only
};

// The dialog's request for a suggested export name: a library when the extension after the
// last '.' is exactly "presetbank", else one preset.
DialogRequest export_request(std::string_view suggested_name);
DialogRequest import_request();

// The argument list (program first) for a dialog program.
std::vector<std::string> dialog_argv(const std::string& program, DialogStyle style,
                                     const DialogRequest& request,
                                     std::optional<std::uint64_t> parent_window);

class NativePresetIo final : public tessaplate::PresetIo {
  public:
    explicit NativePresetIo(DialogSettings settings = {});
    // An open dialog is abandoned: its process is killed by its id and reaped; nothing is
    // read or written.
    ~NativePresetIo() override;
    NativePresetIo(const NativePresetIo&) = delete;
    NativePresetIo& operator=(const NativePresetIo&) = delete;

    void export_(std::string_view suggested_name, std::string_view text) override;
    void import_() override;
    std::optional<IoEvent> take_event() override;

    bool dialog_open() const { return pending_.has_value(); }

  private:
    struct Pending {
        bool is_export = false;
        std::string text;  // export: the text to write
        pid_t pid = -1;
        int out_fd = -1;  // the child's standard output
        std::string output;
    };

    void open(const DialogRequest& request, bool is_export, std::string_view text);
    void poll();
    void finish(Pending& pending, std::optional<int> exit_status);

    DialogSettings settings_;
    std::optional<Pending> pending_;
    std::deque<IoEvent> events_;
};

}  // namespace tessaplate_host_native
