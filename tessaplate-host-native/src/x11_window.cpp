// The X11 shell of the embedded editor and the window state it drives.
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-host-native/editor_window.hpp"
#include "tessaplate-model/preset_result.hpp"

// Xlib's macros (Status, None, Bool ...) come last, after every header of ours.
#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace tessaplate_host_native {

using tessaplate_core::Button;
using tessaplate_core::CursorKind;
using tessaplate_core::EventReply;
using tessaplate_core::FrameSize;
using tessaplate_core::Modifiers;
using tessaplate_core::Pixmap;
using tessaplate_core::RawEvent;
using tessaplate_core::RawKind;
using tessaplate_core::WindowView;

namespace {

using Done = tessaplate_model::Result<void>;

// The host may tick faster than needed, so on_timer and the view's tick each have a gate. With
// turns at 0, 5, 10 and 16 ms, on_timer runs at 0 and 16, while the view ticks at 0 and 10 but not
// at 16, only 6 ms later.
constexpr double SHELL_TIMER_MS = 16.0;
constexpr double TICK_GATE_MS = 8.0;

// Our X error handler, installed only while our own calls run. Xlib calls the error handler
// when it reads an error from a connection, and only our calls ever read from ours, so errors
// of our connection always land here; anything else goes to the handler we replaced.
class ErrorTrap {
  public:
    // Traps nest: the outermost one installs the handler and the last one to go restores the old
    // one, so helpers may set a trap inside a running turn. The state is static and unlocked,
    // shared by all windows, which ties traps to one thread.
    explicit ErrorTrap(Display* dpy) {
        if (depth_++ == 0) {
            ours_ = dpy;
            previous_ = XSetErrorHandler(&on_error);
        }
    }
    ~ErrorTrap() {
        if (--depth_ == 0) {
            XSetErrorHandler(previous_);
            previous_ = nullptr;
            ours_ = nullptr;
        }
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // The count only grows. X reports errors later than the call that caused them, so callers note
    // the count, send the request, call XSync and compare.
    static unsigned long errors() { return errors_; }

  private:
    static int on_error(Display* dpy, XErrorEvent* e) {
        // Returning from here keeps the host running: Xlib's default handler ends the process on
        // such an error.
        if (dpy == ours_) {
            ++errors_;
            return 0;
        }
        return previous_ != nullptr ? previous_(dpy, e) : 0;
    }

    static inline int depth_ = 0;
    static inline Display* ours_ = nullptr;
    static inline XErrorHandler previous_ = nullptr;
    static inline unsigned long errors_ = 0;
};

// By X convention Mod1 is Alt and Mod4 is the Super key.
Modifiers modifiers_of(unsigned state) {
    return Modifiers{(state & ShiftMask) != 0, (state & Mod1Mask) != 0, (state & ControlMask) != 0,
                     (state & Mod4Mask) != 0};
}

// The first byte tells the length and each further byte carries six bits: U+00E9 gives 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9. There is no check for surrogates or values above 0x10FFFF;
// key_name filters those out before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Latin-1 byte values are the code points themselves. The cast to unsigned char matters: a
// negative char would widen to a huge code point.
std::string latin1_to_utf8(std::string_view s) {
    std::string out;
    for (char c : s)
        append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

// The UI Events name of a keysym, or the text of the character it types; empty for keys with
// neither (they arrive as "unidentified").
std::string key_name(KeySym sym) {
    // Keypad keys share the names of the main ones, and the left and right modifiers share one
    // name, so the receiver need not tell them apart.
    switch (sym) {
    case XK_Return:
    case XK_KP_Enter:
    case XK_ISO_Enter:
        return "Enter";
    case XK_Escape:
        return "Escape";
    case XK_BackSpace:
        return "Backspace";
    case XK_Delete:
    case XK_KP_Delete:
        return "Delete";
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
        return "Tab";
    case XK_Up:
    case XK_KP_Up:
        return "ArrowUp";
    case XK_Down:
    case XK_KP_Down:
        return "ArrowDown";
    case XK_Left:
    case XK_KP_Left:
        return "ArrowLeft";
    case XK_Right:
    case XK_KP_Right:
        return "ArrowRight";
    case XK_Home:
    case XK_KP_Home:
        return "Home";
    case XK_End:
    case XK_KP_End:
        return "End";
    case XK_Prior:
    case XK_KP_Prior:
        return "PageUp";
    case XK_Next:
    case XK_KP_Next:
        return "PageDown";
    case XK_Shift_L:
    case XK_Shift_R:
        return "Shift";
    case XK_Control_L:
    case XK_Control_R:
        return "Control";
    case XK_Alt_L:
    case XK_Alt_R:
        return "Alt";
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_Super_L:
    case XK_Super_R:
    case XK_Hyper_L:
    case XK_Hyper_R:
        return "Meta";
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
        return "AltGraph";
    case XK_Caps_Lock:
    case XK_Shift_Lock:
    case XK_Num_Lock:
        return "CapsLock";
    default:
        break;
    }
    // Every keyboard layout's letters (Cyrillic, Greek, Hebrew, Arabic, Thai, the Latin
    // extensions...) have keysyms of their own outside Latin-1; the table gives their characters.
    // Control characters (Tab, Return, Escape, Delete) were named above or type nothing.
    const std::uint32_t cp = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(sym));
    // A keysym without a character converts to 0, which the first test catches together with the
    // control characters.
    if (cp < 0x20 || cp == 0x7F || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    std::string text;
    append_utf8(text, cp);
    return text;
}

// False on a timeout and also when a signal interrupts the wait. read_selection ignores the result
// and checks its own deadline, so waking early costs it only another round.
bool wait_readable(Display* dpy, int timeout_ms) {
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    return poll(&p, 1, timeout_ms) > 0;
}

// The whole frame on screen: one reused image, in shared memory when the server offers it.
class Presenter {
  public:
    Presenter(Display* dpy, Window window, Visual* visual) : dpy_(dpy), window_(window), visual_(visual) {
        gc_ = XCreateGC(dpy_, window_, 0, nullptr);
        int major = 0, minor = 0;
        Bool pixmaps = False;
        // present copies the pixmap's bytes unchanged, so shared memory is considered only when
        // the server wants the low byte first. The version query does not tell whether the server
        // can reach our memory; make_shm finds that out.
        shm_possible_ = XShmQueryVersion(dpy_, &major, &minor, &pixmaps) && ImageByteOrder(dpy_) == LSBFirst;
    }
    // Needs the connection to be open still, which is why close() resets the presenter before
    // XCloseDisplay.
    ~Presenter() {
        release();
        if (gc_ != nullptr)
            XFreeGC(dpy_, gc_);
    }
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    bool uses_shm() const { return shm_image_ != nullptr; }

    // Shows the whole pixmap at the window's origin.
    Done present(const Pixmap& frame) {
        if (frame.empty())
            return tessaplate_model::Failure{"could not create an image"};
        // The size is recorded before make_shm, which reads it. It stays recorded when make_shm
        // fails, so the next attempt comes with the next change of size and not with every frame.
        if (frame.width() != width_ || frame.height() != height_) {
            release();
            width_ = frame.width();
            height_ = frame.height();
            if (shm_possible_)
                make_shm();
        }
        const auto w = static_cast<unsigned>(width_), h = static_cast<unsigned>(height_);
        if (shm_image_ != nullptr) {
            // A single copy covers all rows because make_shm accepts only images whose rows are
            // exactly width * 4 bytes; the pixmap's rows have to be packed the same way.
            std::memcpy(shm_image_->data, frame.data(), frame.bytes().size());
            XShmPutImage(dpy_, window_, gc_, shm_image_, 0, 0, 0, 0, w, h, False);
            // The segment is written again for the next frame: let the server finish reading it.
            XSync(dpy_, False);
            return Done::success();
        }
        // Wraps the pixmap's memory without copying it. XPutImage puts the pixels into the request
        // itself, so the pixmap may be redrawn as soon as that call returns.
        XImage* image =
            XCreateImage(dpy_, visual_, 24, ZPixmap, 0, nullptr, w, h, 32, static_cast<int>(frame.stride()));
        if (image == nullptr)
            return tessaplate_model::Failure{"could not create an image"};
        image->byte_order = LSBFirst;  // Cairo's ARGB32 words on x86-64: B, G, R, A bytes
        image->data = const_cast<char*>(reinterpret_cast<const char*>(frame.data()));
        XPutImage(dpy_, window_, gc_, image, 0, 0, 0, 0, w, h);
        image->data = nullptr;  // the pixmap owns the pixels
        XDestroyImage(image);
        return Done::success();
    }

  private:
    // A failure leaves shm_image_ null, and present then sends plain images. Only a refused attach
    // rules shared memory out for good; the other failures are tried again at the next size.
    void make_shm() {
        XImage* image = XShmCreateImage(dpy_, visual_, 24, ZPixmap, nullptr, &shm_, width_, height_);
        if (image == nullptr)
            return;
        // For a width of 100 the rows must be 400 bytes long; padded rows would break the single
        // copy in present.
        if (image->bits_per_pixel != 32 || static_cast<std::size_t>(image->bytes_per_line) != width_ * 4u) {
            XDestroyImage(image);
            return;
        }
        shm_.shmid =
            shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height_, IPC_CREAT | 0600);
        if (shm_.shmid < 0) {
            XDestroyImage(image);
            return;
        }
        shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes when both sides have detached, even if
        // the host dies.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        // shmat reports failure as -1, not as null. The segment is already marked for removal, so
        // with nobody attached it is gone.
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            XDestroyImage(image);
            return;
        }
        image->data = shm_.shmaddr;
        shm_.readOnly = False;
        // The attach is only a request, and a refusal comes back as an X error. The sync forces
        // the answer in and the trap's count shows it, so present has to run under an ErrorTrap.
        const unsigned long before = ErrorTrap::errors();
        XShmAttach(dpy_, &shm_);
        XSync(dpy_, False);
        if (ErrorTrap::errors() != before) {  // a remote server: plain images then
            shmdt(shm_.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            shm_possible_ = false;
            return;
        }
        shm_image_ = image;
    }
    void release() {
        if (shm_image_ != nullptr) {
            // The server lets go first and the sync waits for that; only then is the memory
            // detached on our side. The image's data pointer is cleared because it would point
            // into the detached segment.
            XShmDetach(dpy_, &shm_);
            XSync(dpy_, False);
            shmdt(shm_.shmaddr);
            shm_image_->data = nullptr;
            XDestroyImage(shm_image_);
            shm_image_ = nullptr;
        }
        width_ = height_ = 0;
    }

    Display* dpy_;
    Window window_;
    Visual* visual_;
    GC gc_ = nullptr;
    bool shm_possible_ = false;
    XShmSegmentInfo shm_{};
    XImage* shm_image_ = nullptr;
    std::uint32_t width_ = 0, height_ = 0;
};

}  // namespace

// ---- the window state -------------------------------------------------------------------

struct Inner {
    std::unique_ptr<WindowView> view;
    // Empty until the first tick, which therefore passes the gate whatever the clock says.
    std::optional<double> last_tick;
    Pixmap pixmap{1, 1};
    tessaplate::SharedEditor editor;
    Translator translator;
    // The window's size at zoom 1 and backing 1. The size in pixels is base * zoom * backing: 1120
    // at zoom 1.25 and backing 2 gives 2800.
    float base_w = 1120.0f, base_h = 546.0f;
    float zoom = 1.0f;
    double backing = 1.0;
    // zoom_keys makes the keys 1 to 5 change the zoom. host_keys leaves keys to the host unless
    // the view takes text or Escape is to close a panel.
    bool zoom_keys = false, host_keys = true;
    int damage = 2;  // 0 nothing due, 1 the window system reported damage, 2 a whole frame is due
    CursorKind last_cursor = CursorKind::Arrow;
    std::uint64_t renders = 0;
};

struct EmbeddedWindow::Impl {
    // connection and window
    Display* dpy = nullptr;
    Window parent = 0;
    Window window = 0;
    Visual* visual = nullptr;
    Colormap colormap = 0;
    bool alive = false;
    bool mapped = false;
    std::unique_ptr<Presenter> presenter;
    // Filled by set_cursor on first use and indexed by CursorKind; 0 means not loaded yet. close()
    // frees them.
    std::array<Cursor, 8> cursors{};
    std::string cursor_name = "left_ptr";
    bool keys_selected = false;
    // Where the focus was before a text panel took it; empty when there is nothing to give back.
    std::optional<Window> saved_focus;
    int saved_revert = RevertToParent;
    long event_mask = 0;
    struct Atoms {
        Atom clipboard, utf8_string, target_prop, incr;
        Atom xdnd_aware, xdnd_enter, xdnd_position, xdnd_status, xdnd_leave, xdnd_drop, xdnd_finished;
        Atom xdnd_selection, xdnd_action_copy, xdnd_type_list, uri_list;
    } atoms{};
    // a drag over the window
    Window drag_source = 0;
    bool drag_accepts = false;
    double drag_x = 0.0, drag_y = 0.0;

    // the handler's side
    std::shared_ptr<Inner> inner;
    bool busy = false;  // a callback holds `inner`
    // Resizes and draws that arrive while busy are only noted here; on_timer makes up for them on
    // a later turn.
    bool pending_resize = false;
    bool missed_draw = false;
    bool redraw_requested = false;
    std::optional<double> last_shell_timer;
    std::optional<unsigned long> drained_at;  // the next request's number once the turn's events were read
    std::function<double()> clock;
    std::uint64_t presents = 0;

    double now() const { return clock ? clock() : editor_clock_ms(); }

    // Also true without an editor. Calls that need the editor's state are held back while someone
    // else has it in use.
    bool editor_free() const { return !inner->editor || !inner->editor->in_use(); }

    // ---- window-state operations

    void apply_scale(double backing) {
        // Translator, view and pixmap have to change together, or pointer positions and pixels
        // would follow different scales. The view reports its new size only after set_scale, so
        // the pixmap comes after it, with at least one pixel each way. Having lost the old
        // picture, it needs a whole frame.
        Inner& in = *inner;
        in.backing = backing;
        const double scale = static_cast<double>(in.zoom) * backing;
        in.translator.set_scale(scale, backing);
        in.view->set_scale(static_cast<float>(scale));
        const FrameSize size = in.view->frame_size();
        in.pixmap = Pixmap(std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1));
        in.damage = 2;
    }

    Done draw() {
        Inner& in = *inner;
        // While the editor is in use nothing is rendered and the pixmap goes out as it stands. The
        // view's own damage is not consumed then, so redraw_rule asks for another draw on a later
        // turn.
        if (editor_free()) {
            (void)in.view->render(in.pixmap.view());
            ++in.renders;
        }
        if (!alive)
            return Done::success();
        const auto shown = presenter->present(in.pixmap);
        if (!shown)
            return shown;
        ++presents;
        in.damage = 0;
        return Done::success();
    }

    void inner_tick() {
        Inner& in = *inner;
        const double t = now();
        if (in.last_tick && t - *in.last_tick < TICK_GATE_MS)
            return;
        // Moved on even when the editor is in use: that tick is skipped and not made up for.
        in.last_tick = t;
        if (editor_free())
            in.view->tick(t);
    }

    void redraw_rule() {
        // Damage 1 does not ask for a draw here, because dispatch requests one itself for each
        // Expose.
        if (inner->damage == 2 || inner->view->has_damage())
            redraw_requested = true;
    }

    // ---- shell callbacks

    void on_draw() {
        if (busy) {
            missed_draw = true;
            return;
        }
        busy = true;
        (void)draw();  // on failure the damage state stays and the next redraw tries again
        busy = false;
    }

    void on_damage() {
        // Only raises 0 to 1, so that a whole frame already due, 2, is not lowered.
        if (!busy && inner->damage == 0)
            inner->damage = 1;
    }

    void on_resized() {
        if (busy) {
            pending_resize = true;
            return;
        }
        busy = true;
        // The size the window system reports is not used: the view's size is worked out again from
        // zoom and backing.
        apply_scale(inner->backing);
        redraw_rule();
        busy = false;
    }

    void on_timer() {
        if (busy)
            return;
        busy = true;
        // Deferred work goes first, so that the tick and the redraw decision already see the new
        // scale.
        if (pending_resize) {
            pending_resize = false;
            apply_scale(inner->backing);
            redraw_rule();
        }
        if (missed_draw) {
            missed_draw = false;
            inner->damage = 2;
        }
        // Undo and redo commands have no producer on this platform: no edit menu reaches us.
        inner_tick();
        redraw_rule();
        busy = false;
    }

    EventReply on_event(const ShellEvent& event) {
        // An event that arrives inside a callback is dropped, unlike resizes and draws, which are
        // kept for later.
        if (busy)
            return EventReply::Ignored;
        busy = true;
        const EventReply reply = handle_event(event);
        busy = false;
        return reply;
    }

    EventReply handle_event(const ShellEvent& event) {
        Inner& in = *inner;
        if (event.kind == ShellEvent::Kind::Key) {
            if (in.zoom_keys && event.pressed && !in.view->panel_open() && !event.key.empty() &&
                Key_is_character(event.key)) {
                const char c = event.key[0];
                // Key "3" picks index 2, zoom 1.25. The key counts as captured even when that zoom
                // is already set.
                if (c >= '1' && c <= '5') {
                    constexpr float STEPS[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
                    const float zoom = STEPS[c - '1'];
                    if (zoom != in.zoom) {
                        in.zoom = zoom;
                        // Only asks the server for a new size. The ConfigureNotify that follows
                        // finds the translator's scale out of step with zoom * backing, and
                        // on_resized then rescales the view and the pixmap.
                        resize_to_zoom();
                    }
                    return EventReply::Captured;
                }
            }
            // An open panel closes on Escape; every other key stays the host's.
            const bool closes_panel = in.view->panel_open() && event.key == "Escape";
            if (in.host_keys && !in.view->takes_text() && !closes_panel)
                return EventReply::Ignored;
        }
        if (auto raw = in.translator.translate(event)) {
            raw->at = now();
            if (editor_free())
                in.view->handle(*raw);
            // Asked after every translated event, even one the view did not get, and sent to the
            // server only when it changes.
            const CursorKind cursor = in.view->cursor();
            if (cursor != in.last_cursor) {
                in.last_cursor = cursor;
                set_cursor(cursor);
            }
        }
        redraw_rule();
        // This says only that the window takes part in the drag; on_client_message also checks
        // through drag_accepts whether the offered types fit.
        if (event.kind == ShellEvent::Kind::DragEntered || event.kind == ShellEvent::Kind::DragMoved)
            return EventReply::AcceptDrop;
        return EventReply::Captured;
    }

    static bool Key_is_character(const std::string& name) {
        return tessaplate_core::Key::from_name(name).is_character();
    }

    // ---- platform requests

    void resize_to_zoom() {
        // 546 at zoom 0.75 and backing 1 is 409.5, rounded to 410. X refuses windows of size 0,
        // hence the minimum of 1. open_embedded works out the first size in the same way, so the
        // two formulas have to stay alike.
        const double w = std::round(static_cast<double>(inner->base_w * inner->zoom) * inner->backing);
        const double h = std::round(static_cast<double>(inner->base_h * inner->zoom) * inner->backing);
        if (alive)
            XResizeWindow(dpy, window, static_cast<unsigned>(std::max(w, 1.0)),
                          static_cast<unsigned>(std::max(h, 1.0)));
    }

    void set_cursor(CursorKind kind) {
        // A kind beyond the array is treated as index 0. Each kind is loaded once: first by its
        // theme names, then as a shape of the core cursor font.
        const auto k = static_cast<std::size_t>(kind) < cursors.size() ? static_cast<std::size_t>(kind) : 0;
        const CursorChoice choice = cursor_choice(static_cast<CursorKind>(k));
        if (cursors[k] == 0) {
            for (const char* name : choice.theme_names) {
                cursors[k] = XcursorLibraryLoadCursor(dpy, name);
                if (cursors[k] != 0) {
                    cursor_names[k] = name;
                    break;
                }
            }
            if (cursors[k] == 0) {
                // XCreateFontCursor returns an id before the server has agreed to it, so only the
                // error count after a sync tells whether the cursor exists.
                const unsigned long before = ErrorTrap::errors();
                const Cursor core = XCreateFontCursor(dpy, choice.core_shape);
                XSync(dpy, False);
                if (core != 0 && ErrorTrap::errors() == before) {
                    cursors[k] = core;
                    cursor_names[k] = core_name(choice.core_shape);
                }
            }
        }
        Cursor c = cursors[k];
        std::string name = cursor_names[k];
        // The recursion ends because index 0 is excluded, which relies on Arrow being the kind
        // with the value 0.
        if (c == 0 && k != 0) {  // nothing loads: the arrow
            set_cursor(CursorKind::Arrow);
            return;
        }
        cursor_name = name;
        if (alive && c != 0)
            XDefineCursor(dpy, window, c);
    }
    std::array<std::string, 8> cursor_names{};

    static const char* core_name(unsigned shape) {
        // The case values are the XC_ constants that cursor_choice returns. A shape added there
        // needs a case here, or its name reads "XC_unknown".
        switch (shape) {
        case 68:
            return "XC_left_ptr";
        case 60:
            return "XC_hand2";
        case 52:
            return "XC_fleur";
        case 116:
            return "XC_sb_v_double_arrow";
        case 108:
            return "XC_sb_h_double_arrow";
        case 14:
            return "XC_bottom_right_corner";
        case 12:
            return "XC_bottom_left_corner";
        case 152:
            return "XC_xterm";
        default:
            return "XC_unknown";
        }
    }

    // Keys go to the editor only while a panel edits text, or while one is open (for Escape,
    // under the pointer, without taking the focus); otherwise they stay unselected, so X hands
    // them on to the host's windows and its shortcuts keep working.
    void update_key_selection() {
        if (!alive)
            return;
        const bool want = inner->view->takes_text() || inner->zoom_keys || inner->view->panel_open();
        // The selection and the focus are touched only when the wish changes, which spares most
        // turns the round trips below.
        if (want == keys_selected)
            return;
        keys_selected = want;
        const long keys = KeyPressMask | KeyReleaseMask;
        // XSelectInput replaces the whole mask, so the pointer and structure events have to be
        // passed along each time.
        event_mask = want ? (event_mask | keys) : (event_mask & ~keys);
        XSelectInput(dpy, window, event_mask);
        // Wait until the server holds the new selection: a key pressed while the request
        // still travels would go to the host (or to us) by the old one, and the Escape that
        // closes a panel opened a moment ago would be lost.
        XSync(dpy, False);
        if (want && inner->view->takes_text()) {
            Window focus = 0;
            int revert = RevertToParent;
            XGetInputFocus(dpy, &focus, &revert);
            // If the focus is already ours, an earlier saved window stays; saving our own would
            // leave nothing to give back to.
            if (focus != window) {
                saved_focus = focus;
                saved_revert = revert;
            }
            XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
        } else {
            give_focus_back();
        }
    }

    void give_focus_back() {
        // The focus goes back only while it is still ours. If it has moved elsewhere in the
        // meantime, it is left there and the saved window is just forgotten.
        if (!saved_focus)
            return;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(dpy, &focus, &revert);
        // PointerRoot and None are focus values too: the host had no window of its own focused.
        if (focus == window)
            XSetInputFocus(dpy, *saved_focus, saved_revert, CurrentTime);
        saved_focus.reset();
    }

    // Asks the selection's owner for its text and waits at most `timeout_ms` for the answer.
    // Nothing for no owner, a refusal, an incremental transfer or an empty text.
    std::optional<std::string> read_selection(Atom selection, Atom target, Time time, int timeout_ms) {
        if (!alive)
            return std::nullopt;
        // Removes a leftover from an earlier transfer, which could otherwise be taken for the new
        // answer.
        XDeleteProperty(dpy, window, atoms.target_prop);
        XConvertSelection(dpy, selection, target, atoms.target_prop, window, time);
        XFlush(dpy);
        // Measured with the real clock and not now(), so that the wait ends even when the clock
        // from the options stands still.
        const double deadline = editor_clock_ms() + timeout_ms;
        XEvent ev;
        for (;;) {
            // Takes only SelectionNotify out of the queue; other events stay there in order for
            // pump. An answer for a different selection is discarded.
            if (XCheckTypedWindowEvent(dpy, window, SelectionNotify, &ev)) {
                if (ev.xselection.selection != selection)
                    continue;
                break;
            }
            const double left = deadline - editor_clock_ms();
            if (left <= 0.0)
                return std::nullopt;
            // Rounded up: with 0.4 ms left a timeout of 0 would make the loop spin instead of
            // wait.
            wait_readable(dpy, static_cast<int>(std::ceil(left)));
        }
        if (ev.xselection.property == None)
            return std::nullopt;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so 1 << 24 admits 64 MiB. True deletes the property once
        // it has been read to its end.
        if (XGetWindowProperty(dpy, window, atoms.target_prop, 0, 1 << 24, True, AnyPropertyType, &type,
                               &format, &count, &after, &data) != Success)
            return std::nullopt;
        std::optional<std::string> text;
        // An owner with a large text answers with type INCR and would send it in pieces; that
        // counts as no text here.
        if (data != nullptr && type != atoms.incr && format == 8 && count > 0)
            text = std::string(reinterpret_cast<const char*>(data), count);
        if (data != nullptr)
            XFree(data);
        return text;
    }

    std::optional<std::string> clipboard_text(int timeout_ms) {
        const std::optional<std::string> utf8 =
            read_selection(atoms.clipboard, atoms.utf8_string, CurrentTime, timeout_ms);
        // Latin-1 is asked for only when the UTF-8 request gave nothing. Each request may wait the
        // full timeout, so a call can take twice timeout_ms.
        if (utf8)
            return utf8->empty() ? std::nullopt : utf8;
        const std::optional<std::string> latin1 =
            read_selection(atoms.clipboard, XA_STRING, CurrentTime, timeout_ms);
        if (!latin1 || latin1->empty())
            return std::nullopt;
        return latin1_to_utf8(*latin1);
    }

    // ---- X event dispatch

    void send_to_source(Atom type, long l1, long l2, long l3, long l4) {
        XEvent reply{};
        reply.xclient.type = ClientMessage;
        reply.xclient.display = dpy;
        reply.xclient.window = drag_source;
        reply.xclient.message_type = type;
        reply.xclient.format = 32;
        // Every XDND reply names the replying window in its first field; the other four depend on
        // the message type.
        reply.xclient.data.l[0] = static_cast<long>(window);
        reply.xclient.data.l[1] = l1;
        reply.xclient.data.l[2] = l2;
        reply.xclient.data.l[3] = l3;
        reply.xclient.data.l[4] = l4;
        XSendEvent(dpy, drag_source, False, NoEventMask, &reply);
    }

    void on_client_message(const XClientMessageEvent& m) {
        // The target's side of the XDND protocol: enter, then positions, then a leave or a drop.
        // The source waits for a status after each position and for a finished message after a
        // drop, so refusals are sent as well.
        const Atom t = m.message_type;
        if (t == atoms.xdnd_enter) {
            drag_source = static_cast<Window>(m.data.l[0]);
            drag_accepts = false;
            std::vector<Atom> types;
            // Bit 0 says that the source offers more than three types, listed in a property on its
            // own window. Otherwise the message holds up to three, with None in the unused places.
            if ((m.data.l[1] & 1) != 0) {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(dpy, drag_source, atoms.xdnd_type_list, 0, 1024, False, XA_ATOM, &type,
                                       &format, &count, &after, &data) == Success &&
                    data != nullptr && format == 32) {
                    // Xlib delivers format 32 data as an array of longs, which have the size of an
                    // Atom, and not as 32-bit words.
                    const auto* list = reinterpret_cast<const Atom*>(data);
                    types.assign(list, list + count);
                }
                if (data != nullptr)
                    XFree(data);
            } else {
                for (int i = 2; i < 5; ++i)
                    types.push_back(static_cast<Atom>(m.data.l[i]));
            }
            for (Atom a : types)
                drag_accepts = drag_accepts || a == atoms.uri_list;
            ShellEvent e;
            e.kind = ShellEvent::Kind::DragEntered;
            on_event(e);
        } else if (t == atoms.xdnd_position) {
            if (static_cast<Window>(m.data.l[0]) != drag_source)
                return;
            // The root position is packed into one value, x in the upper 16 bits: 0x01400078 means
            // x = 320, y = 120.
            const int root_x = static_cast<int>((m.data.l[2] >> 16) & 0xFFFF);
            const int root_y = static_cast<int>(m.data.l[2] & 0xFFFF);
            int wx = 0, wy = 0;
            Window child = 0;
            XTranslateCoordinates(dpy, DefaultRootWindow(dpy), window, root_x, root_y, &wx, &wy, &child);
            // Kept because the drop message itself carries no position.
            drag_x = wx;
            drag_y = wy;
            ShellEvent e;
            e.kind = ShellEvent::Kind::DragMoved;
            e.x = wx;
            e.y = wy;
            const EventReply reply = on_event(e);
            const bool accept = drag_accepts && reply == EventReply::AcceptDrop;
            // The zeros stand for an empty rectangle, so there is no area within which the source
            // may stop sending positions.
            send_to_source(atoms.xdnd_status, accept ? 1 : 0, 0, 0,
                           accept ? static_cast<long>(atoms.xdnd_action_copy) : static_cast<long>(None));
        } else if (t == atoms.xdnd_leave) {
            drag_source = 0;
            ShellEvent e;
            e.kind = ShellEvent::Kind::DragLeft;
            on_event(e);
        } else if (t == atoms.xdnd_drop) {
            if (static_cast<Window>(m.data.l[0]) != drag_source)
                return;
            bool done = false;
            if (drag_accepts) {
                // The request carries the drop's own timestamp, as the protocol asks. The turn can
                // block here for up to a second if the source does not answer.
                const auto text = read_selection(atoms.xdnd_selection, atoms.uri_list,
                                                 static_cast<Time>(m.data.l[2]), 1000);
                ShellEvent e;
                e.x = drag_x;
                e.y = drag_y;
                if (text)
                    e.paths = decode_uri_list(*text);
                // With no answer or no local file in the list the drop goes out as OtherDropped,
                // which the translator discards, and the source is told that nothing was taken.
                e.kind = e.paths.empty() ? ShellEvent::Kind::OtherDropped : ShellEvent::Kind::FilesDropped;
                on_event(e);
                done = !e.paths.empty();
            }
            send_to_source(atoms.xdnd_finished, done ? 1 : 0,
                           done ? static_cast<long>(atoms.xdnd_action_copy) : static_cast<long>(None), 0, 0);
            // Cleared only after the reply, because send_to_source addresses drag_source.
            drag_source = 0;
        }
    }

    void dispatch(XEvent& ev) {
        if (ev.xany.window != window)
            return;
        ShellEvent e;
        switch (ev.type) {
        case Expose:
            on_damage();
            redraw_requested = true;
            return;
        case ConfigureNotify: {
            const Inner& in = *inner;
            const FrameSize size = in.view->frame_size();
            // apply_scale forms the same product, so an exact comparison holds. If neither the
            // scale nor the size differs, the window was only moved, or this echoes a size the
            // view already has, and rebuilding the pixmap would be wasted work.
            const bool scale_changed = in.translator.scale() != static_cast<double>(in.zoom) * in.backing;
            if (scale_changed || size.width != static_cast<std::uint32_t>(ev.xconfigure.width) ||
                size.height != static_cast<std::uint32_t>(ev.xconfigure.height))
                on_resized();
            return;
        }
        case MapNotify:
            mapped = true;
            return;
        case UnmapNotify:
            mapped = false;
            return;
        case DestroyNotify:
            // Happens when the host destroys its window, and ours with it. With alive false,
            // pump's loop stops and no more requests name the window.
            if (ev.xdestroywindow.window == window)
                alive = false;
            return;
        case MotionNotify:
            e.kind = ShellEvent::Kind::PointerMoved;
            e.x = ev.xmotion.x;
            e.y = ev.xmotion.y;
            e.modifiers = modifiers_of(ev.xmotion.state);
            on_event(e);
            return;
        case ButtonPress:
        case ButtonRelease: {
            const unsigned b = ev.xbutton.button;
            const bool down = ev.type == ButtonPress;
            e.modifiers = modifiers_of(ev.xbutton.state);
            if (b >= 4 && b <= 7) {  // wheel steps, one line each; releases carry nothing
                if (!down)
                    return;
                e.kind = ShellEvent::Kind::WheelLines;
                // X reports the wheel as buttons: 4 and 5 give +1 and -1 vertically, 6 and 7 give
                // +1 and -1 horizontally.
                e.dy = b == 4 ? 1.0 : b == 5 ? -1.0 : 0.0;
                e.dx = b == 6 ? 1.0 : b == 7 ? -1.0 : 0.0;
                sync_pointer(ev.xbutton.x, ev.xbutton.y, e.modifiers);
                on_event(e);
                return;
            }
            // After a map or a scale change the translator has no pointer position yet:
            // a press where the last motion was not gets a motion first, so it lands.
            sync_pointer(ev.xbutton.x, ev.xbutton.y, e.modifiers);
            e.kind = down ? ShellEvent::Kind::ButtonPressed : ShellEvent::Kind::ButtonReleased;
            // Buttons 8 and 9 are back and forward by convention; any other number is capped at
            // 255 to fit the byte.
            e.button = b == 1   ? Button::left()
                       : b == 2 ? Button::middle()
                       : b == 3 ? Button::right()
                       : b == 8 ? Button::other(tessaplate_core::BUTTON_BACK)
                       : b == 9 ? Button::other(tessaplate_core::BUTTON_FORWARD)
                                : Button::other(static_cast<std::uint8_t>(std::min(b, 255u)));
            on_event(e);
            return;
        }
        case LeaveNotify:
            if (ev.xcrossing.mode != NotifyNormal)
                return;  // grabs and ungrabs are no leave
            e.kind = ShellEvent::Kind::PointerLeft;
            on_event(e);
            return;
        case EnterNotify:
            e.kind = ShellEvent::Kind::PointerEntered;
            on_event(e);
            return;
        case FocusOut:
            if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab)
                return;
            e.kind = ShellEvent::Kind::FocusLost;
            on_event(e);
            return;
        case KeyPress:
        case KeyRelease: {
            XKeyEvent plain = ev.xkey;
            plain.state &= ~static_cast<unsigned>(ControlMask);  // Ctrl+C is "c" with control
            char buf[16];
            KeySym sym = NoSymbol;
            XLookupString(&plain, buf, sizeof buf, &sym, nullptr);
            e.kind = ShellEvent::Kind::Key;
            e.key = key_name(sym);
            e.pressed = ev.type == KeyPress;
            // Taken from the original event, since the control bit was cleared only in the copy
            // used for the lookup.
            e.modifiers = modifiers_of(ev.xkey.state);
            // Keys are selected while a panel is open only for its Escape: the rest goes on to
            // the host window, as it would if we had not selected them.
            if (on_event(e) == EventReply::Ignored && !busy && !inner->view->takes_text()) {
                // Only the window field changes. With propagation on, the key climbs from the
                // parent to the nearest ancestor that selects keys.
                XEvent on = ev;
                on.xkey.window = parent;
                XSendEvent(dpy, parent, True, ev.type == KeyPress ? KeyPressMask : KeyReleaseMask, &on);
            }
            return;
        }
        case ClientMessage:
            on_client_message(ev.xclient);
            return;
        default:
            return;
        }
    }

    void sync_pointer(int x, int y, Modifiers m) {
        const double s = inner->translator.scale();
        const auto lx = static_cast<float>(x / s), ly = static_cast<float>(y / s);
        // The division matches the one in translate, so equality means that this very position has
        // already been sent. After a scale change the stored position is -1, -1, which no point
        // inside the window equals.
        if (lx == inner->translator.last_x() && ly == inner->translator.last_y())
            return;
        ShellEvent move;
        move.kind = ShellEvent::Kind::PointerMoved;
        move.x = x;
        move.y = y;
        move.modifiers = m;
        on_event(move);
    }

    // One host-timer turn.
    void pump() {
        // A host tick from inside one of our callbacks does nothing: its events wait for the
        // next turn instead of being lost to a busy window.
        if (busy)
            return;
        // One trap covers the whole turn, including the drawing and the requests that callbacks
        // make.
        ErrorTrap trap(dpy);
        // alive is tested first on each round, since an event just dispatched may have reported
        // the window's end.
        while (alive && XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            dispatch(ev);
        }
        // XPending has sent everything made so far; the flush at the end is only due when the
        // turn made requests after it (a flush reads the connection too, a system call).
        if (alive)
            drained_at = XNextRequest(dpy);
        const double t = now();
        // If the clock has returned NaN, the comparison stays false; without the second test the
        // timer would not run again.
        if (!last_shell_timer || t - *last_shell_timer >= SHELL_TIMER_MS ||
            std::isnan(t - *last_shell_timer)) {
            last_shell_timer = t;
            on_timer();
        }
        if (!busy) {
            busy = true;
            // Runs on turns where the slower timer is not due as well. When on_timer has just
            // ticked, the gate in inner_tick stops a second tick.
            inner_tick();
            redraw_rule();
            busy = false;
        }
        finish_turn();
    }

    void finish_turn() {
        if (redraw_requested) {
            // Cleared before drawing, so that a request made during the draw survives to the next
            // turn.
            redraw_requested = false;
            on_draw();
        }
        // Comes after the events and the tick, because either may have opened or closed a panel.
        if (!busy)
            update_key_selection();
        // The request number grows with each request. If it still equals the noted one, nothing
        // has been queued since the events were read and the flush can be left out.
        if (alive && (!drained_at || XNextRequest(dpy) != *drained_at))
            XFlush(dpy);
        drained_at.reset();
    }

    void close() {
        // A second call ends here. open_embedded also uses this to undo a half-built window, so
        // each step checks whether its object exists.
        if (dpy == nullptr)
            return;
        ErrorTrap trap(dpy);
        if (inner) {
            if (editor_free())
                inner->view->cancel();
            if (alive)
                give_focus_back();
            inner.reset();  // the view and the editor reference go first
        }
        presenter.reset();
        // A window that the host has already destroyed must not be destroyed again; the cursors
        // and the colormap are separate resources and are freed in either case.
        if (alive)
            XDestroyWindow(dpy, window);
        for (Cursor& c : cursors) {
            if (c != 0)
                XFreeCursor(dpy, c);
            c = 0;
        }
        if (colormap != 0)
            XFreeColormap(dpy, colormap);
        // Brings in late errors while our handler is still installed.
        XSync(dpy, False);
        XCloseDisplay(dpy);
        dpy = nullptr;
        alive = false;
    }
};

EmbeddedWindow::EmbeddedWindow(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

EmbeddedWindow::~EmbeddedWindow() {
    impl_->close();
}

void EmbeddedWindow::show() {
    if (!impl_->alive)
        return;
    ErrorTrap trap(impl_->dpy);
    // Only maps the window. The Expose that follows makes the next tick draw it.
    XMapWindow(impl_->dpy, impl_->window);
    XFlush(impl_->dpy);
}

void EmbeddedWindow::hide() {
    if (!impl_->alive)
        return;
    ErrorTrap trap(impl_->dpy);
    XUnmapWindow(impl_->dpy, impl_->window);
    XFlush(impl_->dpy);
}

// Has to be called regularly by the host: the window has no thread of its own, and nothing else
// drains its events, so without ticks it neither reacts nor redraws.
void EmbeddedWindow::tick() {
    impl_->pump();
}

void EmbeddedWindow::set_zoom(float zoom) {
    Impl& im = *impl_;
    if (im.busy)
        return;
    if (zoom == im.inner->zoom && !std::isnan(zoom))
        return;
    ErrorTrap trap(im.dpy);
    // The value is taken as given, without snapping to a zoom step. The view is rescaled later,
    // when the ConfigureNotify for the new size arrives.
    im.inner->zoom = zoom;
    im.resize_to_zoom();
    im.redraw_requested = true;
    XFlush(im.dpy);
}

void EmbeddedWindow::set_backing(double backing) {
    Impl& im = *impl_;
    // Written as !(backing > 0.0) so that NaN is turned away together with zero and negative
    // values.
    if (im.busy || !(backing > 0.0) || !std::isfinite(backing) || backing == im.inner->backing)
        return;
    ErrorTrap trap(im.dpy);
    im.inner->backing = backing;
    im.resize_to_zoom();
    im.redraw_requested = true;
    XFlush(im.dpy);
}

void EmbeddedWindow::set_badge(std::string text) {
    Impl& im = *impl_;
    if (im.busy || !im.inner)
        return;
    im.inner->view->set_badge(std::move(text));
    // The badge appears with the next tick, which does the drawing.
    if (im.inner->view->has_damage())
        im.redraw_requested = true;
}

unsigned long EmbeddedWindow::native_window() const {
    return impl_->window;
}
bool EmbeddedWindow::alive() const {
    return impl_->alive;
}
std::uint64_t EmbeddedWindow::presents() const {
    return impl_->presents;
}
std::uint64_t EmbeddedWindow::renders() const {
    return impl_->inner ? impl_->inner->renders : 0;
}
std::string EmbeddedWindow::cursor_name() const {
    return impl_->cursor_name;
}

std::optional<std::string> EmbeddedWindow::clipboard_text(int timeout_ms) {
    // Callers come from outside a turn, where no handler of ours is installed.
    ErrorTrap trap(impl_->dpy);
    return impl_->clipboard_text(timeout_ms);
}

OpenResult open_embedded(unsigned long parent, WindowOptions options, tessaplate::SharedEditor editor,
                         const ViewFactory& make_view) {
    if (parent == 0)
        return {nullptr, "host window has no usable handle"};
    auto im = std::make_unique<EmbeddedWindow::Impl>();
    im->dpy = XOpenDisplay(nullptr);
    if (im->dpy == nullptr)
        return {nullptr, "could not connect to the X display"};
    im->parent = static_cast<Window>(parent);
    im->clock = options.clock;
    OpenResult failed{nullptr, {}};
    {
        // Its scope ends before the close() below, which sets a trap of its own. Failures inside
        // only fill failed.error, so there is a single place that cleans up.
        ErrorTrap trap(im->dpy);
        Display* dpy = im->dpy;
        const unsigned long before = ErrorTrap::errors();
        XWindowAttributes pa{};
        // This call waits for the server's reply, so an error about a missing parent has already
        // been counted when it returns.
        const Status got = XGetWindowAttributes(dpy, im->parent, &pa);
        if (got == 0 || ErrorTrap::errors() != before) {
            failed.error = "the host window does not exist";
        } else {
            XVisualInfo vi{};
            if (!XMatchVisualInfo(dpy, XScreenNumberOfScreen(pa.screen), 24, TrueColor, &vi)) {
                failed.error = "no 24-bit true-colour visual";
            } else {
                im->visual = vi.visual;
                // The visual may differ from the parent's. The window then needs its own colormap
                // and border pixel, since inheriting them would make the server refuse it.
                im->colormap = XCreateColormap(dpy, im->parent, vi.visual, AllocNone);
                XSetWindowAttributes wa{};
                // Without a background the server does not paint exposed areas first, which would
                // flash before our frame arrives. The gravity below keeps the old picture in its
                // corner during a resize.
                wa.background_pixmap = None;
                wa.border_pixel = 0;
                wa.colormap = im->colormap;
                wa.bit_gravity = NorthWestGravity;
                im->event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask |
                                 ButtonReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;
                wa.event_mask = im->event_mask;
                const auto w = static_cast<unsigned>(std::max(
                    1.0, std::round(static_cast<double>(options.width * options.zoom) * options.backing)));
                const auto h = static_cast<unsigned>(std::max(
                    1.0, std::round(static_cast<double>(options.height * options.zoom) * options.backing)));
                im->window = XCreateWindow(
                    dpy, im->parent, 0, 0, w, h, 0, 24, InputOutput, vi.visual,
                    CWBackPixmap | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &wa);
                // XCreateWindow returns an id even for a request that fails, so the error count is
                // what decides.
                XSync(dpy, False);
                if (im->window == 0 || ErrorTrap::errors() != before) {
                    failed.error = "could not create the editor window";
                } else {
                    im->alive = true;
                    XStoreName(dpy, im->window, options.title.c_str());
                    auto atom = [&](const char* name) { return XInternAtom(dpy, name, False); };
                    im->atoms = {atom("CLIPBOARD"),      atom("UTF8_STRING"),  atom("TESSAPLATE_SELECTION"),
                                 atom("INCR"),           atom("XdndAware"),    atom("XdndEnter"),
                                 atom("XdndPosition"),   atom("XdndStatus"),   atom("XdndLeave"),
                                 atom("XdndDrop"),       atom("XdndFinished"), atom("XdndSelection"),
                                 atom("XdndActionCopy"), atom("XdndTypeList"), atom("text/uri-list")};
                    // The XDND protocol version announced to drag sources. It is a long because
                    // Xlib expects longs for format 32.
                    const long version = 5;
                    XChangeProperty(dpy, im->window, im->atoms.xdnd_aware, XA_ATOM, 32, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(&version), 1);
                    im->presenter = std::make_unique<Presenter>(dpy, im->window, vi.visual);

                    auto inner = std::make_shared<Inner>();
                    inner->view = make_view();
                    inner->editor = std::move(editor);
                    inner->base_w = options.width;
                    inner->base_h = options.height;
                    inner->zoom = options.zoom;
                    inner->zoom_keys = options.zoom_keys;
                    inner->host_keys = options.host_keys;
                    inner->backing = options.backing;
                    im->inner = std::move(inner);
                    im->set_cursor(CursorKind::Arrow);
                    // Has to precede the first draw: until now the pixmap is a single pixel and
                    // the view has no scale.
                    im->apply_scale(options.backing);
                    XMapWindow(dpy, im->window);
                    im->mapped = true;
                    // Drawn at once and not on the first host tick, so that the window has a
                    // picture as soon as it opens.
                    const auto first = im->draw();
                    XSync(dpy, False);
                    if (!first)
                        failed.error = first.error();
                }
            }
        }
    }
    // A failed first draw ends here too, although the window is already mapped; close() takes it
    // down again.
    if (!failed.error.empty()) {
        im->close();
        return failed;
    }
    return {std::make_unique<EmbeddedWindow>(std::move(im)), {}};
}

}  // namespace tessaplate_host_native
