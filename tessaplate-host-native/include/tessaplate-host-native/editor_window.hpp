#pragma once
// The editor embedded in the host's X11 window: a child window on a connection of its own,
// used only on the main thread. There is no thread and no run loop of ours: the host timer
// calls `tick`, which drains the window's X events, fires the window's own 16 ms timer, runs
// the editor's tick (at most every 8 ms, whichever timer comes first) and draws when damage
// is due. Every X call runs with our error handler installed and the previous one put back
// afterwards, so an X error on our connection never reaches the host's (or Xlib's exiting)
// handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessaplate-core/input.hpp"
#include "tessaplate-core/window_view.hpp"
#include "tessaplate/editor_state_cell.hpp"

namespace tessaplate_host_native {

// Editor time: milliseconds since a process-wide monotonic instant fixed on first use.
double editor_clock_ms();

// The zoom steps the window offers: 0.75, 1, 1.25, 1.5, 2.
float nearest_zoom(float zoom);
// The step nearest the geometric mean of the width and height ratios; 1 when not finite.
float zoom_for_size(float base_width, float base_height, double width, double height);

// Window-system input as the shell reports it, positions in physical pixels of the window.
struct ShellEvent {
    enum class Kind : std::uint8_t {
        PointerMoved,
        ButtonPressed,
        ButtonReleased,
        WheelLines,
        WheelPixels,
        PointerLeft,
        FilesDropped,
        OtherDropped,
        Key,  // `key`: a UI Events key name or the character's text
        FocusLost,
        PointerEntered,
        DragEntered,
        DragMoved,
        DragLeft,
        FocusGained,
    };
    Kind kind = Kind::PointerMoved;
    double x = 0.0, y = 0.0;
    tessaplate_core::Button button{};
    double dx = 0.0, dy = 0.0;
    tessaplate_core::Modifiers modifiers{};
    std::string key{};
    bool pressed = false;
    std::vector<std::string> paths{};
};

// Shell input to the editor's raw events. Presses, releases and the wheel take the position of
// the last motion; after a scale change that is (-1, -1) until the pointer moves again.
class Translator {
  public:
    void set_scale(double scale, double backing);
    std::optional<tessaplate_core::RawEvent> translate(const ShellEvent& event);
    double scale() const { return scale_; }
    float last_x() const { return last_x_; }
    float last_y() const { return last_y_; }

  private:
    double scale_ = 1.0;    // zoom x backing
    double backing_ = 1.0;  // the host's scale
    float last_x_ = -1.0f, last_y_ = -1.0f;
};

// The file paths of a text/uri-list: file URIs only (with an empty or "localhost" host),
// percent-decoded; comments, other schemes and undecodable lines are skipped.
std::vector<std::string> decode_uri_list(std::string_view text);

// The X11 name a cursor kind loads first from the cursor theme, and the core cursor-font glyph
// used when the theme has none of its names.
struct CursorChoice {
    std::vector<const char*> theme_names;
    unsigned core_shape;
};
CursorChoice cursor_choice(tessaplate_core::CursorKind kind);

struct WindowOptions {
    std::string title;
    float width = 1120.0f;  // logical size at zoom 1
    float height = 546.0f;
    float zoom = 1.0f;
    bool zoom_keys = false;  // digit keys 1 to 5 pick a zoom step
    bool host_keys = true;   // keys belong to the host unless a panel takes text
    double backing = 1.0;    // the host's scale: physical pixels per logical pixel at zoom 1
    // Editor time; tests pass their own.
    std::function<double()> clock{};
};

using ViewFactory = std::function<std::unique_ptr<tessaplate_core::WindowView>()>;

class EmbeddedWindow {
  public:
    struct Impl;
    explicit EmbeddedWindow(std::unique_ptr<Impl> impl);
    // Closes the window: open gestures end, the child window and the connection go.
    ~EmbeddedWindow();
    EmbeddedWindow(const EmbeddedWindow&) = delete;
    EmbeddedWindow& operator=(const EmbeddedWindow&) = delete;

    void show();
    void hide();
    // One host-timer tick: pumps the window's events and timers, ticks the editor, draws.
    void tick();
    void set_zoom(float zoom);
    // A new host scale: the window keeps its zoom and changes its physical size.
    void set_backing(double backing);
    void set_badge(std::string text);

    // ---- what tests and the windowed test host look at
    unsigned long native_window() const;
    // The window still exists (the host may have destroyed its parent).
    bool alive() const;
    std::uint64_t presents() const;
    std::uint64_t renders() const;
    // The cursor name last set (a theme name or a core cursor-font name).
    std::string cursor_name() const;
    // Reads CLIPBOARD as text now, waiting at most `timeout_ms` for its owner.
    std::optional<std::string> clipboard_text(int timeout_ms = 200);

  private:
    std::unique_ptr<Impl> impl_;
};

struct OpenResult {
    std::unique_ptr<EmbeddedWindow> window;  // null on failure
    std::string error;
};

// Opens the editor as a child of the X11 window `parent`, shows it and presents the first
// frame before returning. `editor` (may be null in tests) is given the window's native
// services; `make_view` builds the view the window drives.
OpenResult open_embedded(unsigned long parent, WindowOptions options, tessaplate::SharedEditor editor,
                         const ViewFactory& make_view);

}  // namespace tessaplate_host_native
