// clap-show: opens a top-level X11 window, loads a .clap, embeds its editor through "clap.gui"
// and drives its "clap.timer-support" timers, as a DAW does.
#include <poll.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "render.hpp"
#include "test-support/clap_host.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/raster.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace abi = tessaplate_clap::abi;
using test_support::clap::Host;

namespace {

// Returns 2 so that a caller can leave main with "return usage(...)". Failures after the arguments
// are accepted exit with 1 instead.
int usage(const char* problem = nullptr) {
    if (problem != nullptr)
        std::fprintf(stderr, "clap-show: %s\n", problem);
    std::fprintf(stderr,
                 "usage: clap-show [--zoom Z] [--scale HOST_SCALE] [--seconds S] [--shot OUT.png]\n"
                 "                 [--note KEY@START+DURATION[:VELOCITY]]... [--wav OUT.wav] [--events]\n"
                 "                 PLUGIN.clap\n"
                 "  shows the editor for S seconds (default: until the window is closed); --shot saves\n"
                 "  the embedded window's pixels just before it closes; --note plays notes offline while\n"
                 "  the editor is open; --events prints the parameter events the plug-in sends; resizing\n"
                 "  the window gives the editor the nearest size it can show\n");
    return 2;
}

// Filled once by the argument loop in main and then only read. An empty shot or wav path means
// that output is not written, and an empty notes list skips the offline render.
struct Options {
    double zoom = 1.0;
    double scale = 1.0;
    double seconds = 0.0;  // 0: until closed
    std::string shot;
    std::string wav;
    std::vector<clap_render::NoteSpec> notes;
    bool events = false;
    std::string plugin;
};

// The number must fill the whole text: "1.5" passes, while "1.5x" leaves end on the x and ""
// leaves end at the start. The finite test refuses "inf" and "nan", which strtod accepts. out is
// written even when the result is false, so a caller must not use it then.
bool parse_positive(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && std::isfinite(out) && out > 0.0;
}

// Prints the parameter events the plug-in handed back from a flush.
void print_events(const std::vector<test_support::clap::Pushed>& pushed) {
    // Events of other types are skipped silently. Value, begin and end lines keep the order in
    // which the plug-in pushed them.
    for (const auto& p : pushed) {
        if (p.type == abi::CLAP_EVENT_PARAM_VALUE)
            std::printf("value %u %.9g\n", p.param_id, p.value);
        else if (p.type == abi::CLAP_EVENT_PARAM_GESTURE_BEGIN || p.type == abi::CLAP_EVENT_PARAM_GESTURE_END)
            std::printf("%s %u\n", p.type == abi::CLAP_EVENT_PARAM_GESTURE_BEGIN ? "begin" : "end",
                        p.param_id);
    }
    // Flushed on each call so that a reader on a pipe sees the events while the editor is still
    // open.
    std::fflush(stdout);
}

// Seconds of CPU this process has used, user and system.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Whole seconds and microseconds are summed apart: 1 s + 250000 us of user time and 0 s +
    // 500000 us of system time give 1.75.
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The embedded editor's pixels, opaque, as a PNG.
bool save_shot(Display* dpy, Window top, const std::string& path) {
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned n = 0;
    // The child list is allocated by Xlib and has to be released with XFree, on this early return
    // as well as below.
    if (XQueryTree(dpy, top, &root, &parent, &kids, &n) == 0 || n == 0) {
        if (kids != nullptr)
            XFree(kids);
        std::fprintf(stderr, "clap-show: the plug-in put no window into ours\n");
        return false;
    }
    // XQueryTree lists children from bottom to top, so the last one is the topmost window.
    const Window child = kids[n - 1];
    XFree(kids);
    XWindowAttributes wa{};
    XGetWindowAttributes(dpy, child, &wa);
    // Reads the child's own pixels from its top left corner, at the size the server reports now
    // and not the size the editor was asked for.
    XImage* img = XGetImage(dpy, child, 0, 0, static_cast<unsigned>(wa.width),
                            static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
    if (img == nullptr)
        return false;
    tessaplate_core::Pixmap frame(static_cast<std::uint32_t>(wa.width),
                                  static_cast<std::uint32_t>(wa.height));
    for (int y = 0; y < wa.height; ++y)
        for (int x = 0; x < wa.width; ++x) {
            // Takes red from bits 16 to 23, green from 8 to 15 and blue from 0 to 7, so 0xFF9A2E
            // becomes 255, 154, 46. This expects a visual with that channel layout.
            const unsigned long p = XGetPixel(img, x, y);
            frame.set_pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                            {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                             static_cast<std::uint8_t>(p), 255});
        }
    XDestroyImage(img);
    const std::vector<std::uint8_t> png = tessaplate_core::encode_png(frame);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // The tests run left to right, so nothing is written through a null file and an empty encoding
    // counts as a failure.
    bool ok = f != nullptr && !png.empty() && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    // Buffered bytes may reach the disk only at fclose, so its result decides success too.
    if (f != nullptr && std::fclose(f) != 0)
        ok = false;
    if (!ok)
        std::fprintf(stderr, "clap-show: cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that needs a value but comes last matches none of the value branches and falls
        // through to the "unexpected argument" case.
        const bool more = i + 1 < argc;
        if (a == "--zoom" && more) {
            if (!parse_positive(argv[++i], o.zoom))
                return usage("the zoom must be a positive number");
        } else if (a == "--scale" && more) {
            if (!parse_positive(argv[++i], o.scale))
                return usage("the host scale must be a positive number");
        } else if (a == "--seconds" && more) {
            if (!parse_positive(argv[++i], o.seconds))
                return usage("the seconds must be a positive number");
        } else if (a == "--shot" && more) {
            o.shot = argv[++i];
        } else if (a == "--wav" && more) {
            o.wav = argv[++i];
        } else if (a == "--note" && more) {
            clap_render::NoteSpec note{};
            if (!clap_render::parse_note(argv[++i], note))
                return usage("a note is KEY@START+DURATION[:VELOCITY]");
            o.notes.push_back(note);
        } else if (a == "--events") {
            o.events = true;
        } else if (a.rfind("--", 0) == 0 || !o.plugin.empty()) {
            // rfind with position 0 is a starts-with test. A second plug-in path is refused here
            // as well, because only one can be loaded.
            return usage(("unexpected argument " + a).c_str());
        } else {
            o.plugin = a;
        }
    }
    if (o.plugin.empty())
        return usage("no plug-in given");

    Display* dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr) {
        std::fprintf(stderr, "clap-show: cannot open the X display\n");
        return 1;
    }
    Host host({.name = "clap-show", .echo_log = true});
    if (!host.load(o.plugin) || host.create() == nullptr) {
        std::fprintf(stderr, "clap-show: %s\n", host.error().c_str());
        return 1;
    }
    const auto* gui = host.ext<abi::clap_plugin_gui_t>(abi::CLAP_EXT_GUI);
    // Evaluated in order, so create is called only once the plug-in says it supports X11. The
    // false argument asks for an embedded editor, not a floating one.
    if (gui == nullptr || !gui->is_api_supported(host.plugin(), abi::CLAP_WINDOW_API_X11, false) ||
        !gui->create(host.plugin(), abi::CLAP_WINDOW_API_X11, false)) {
        std::fprintf(stderr, "clap-show: the plug-in has no embeddable X11 editor\n");
        return 1;
    }
    gui->set_scale(host.plugin(), o.scale);
    std::uint32_t w = 0, h = 0;
    // Asked after set_scale, so that the size can already take the host scale into account.
    gui->get_size(host.plugin(), &w, &h);
    if (o.zoom != 1.0) {
        std::uint32_t zw = static_cast<std::uint32_t>(std::lround(w * o.zoom));
        std::uint32_t zh = static_cast<std::uint32_t>(std::lround(h * o.zoom));
        // adjust_size changes zw and zh in place to a size the editor accepts. w and h change only
        // if all three calls succeed; otherwise the window opens at the size read above.
        if (gui->can_resize(host.plugin()) && gui->adjust_size(host.plugin(), &zw, &zh) &&
            gui->set_size(host.plugin(), zw, zh)) {
            w = zw;
            h = zh;
        }
    }

    const Window top = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, 0x303030);
    XStoreName(dpy, top, "clap-show");
    Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    // Without this protocol a window manager's close button would cut the X connection instead of
    // sending the ClientMessage that ends the loop below.
    XSetWMProtocols(dpy, top, &wm_delete, 1);
    // StructureNotifyMask brings the ConfigureNotify and DestroyNotify events that the loop
    // handles.
    XSelectInput(dpy, top, StructureNotifyMask | KeyPressMask);
    XMapWindow(dpy, top);
    // The server must know the window before its id goes to the plug-in, which may use an X
    // connection of its own.
    XSync(dpy, False);

    abi::clap_window_t window{};
    window.api = abi::CLAP_WINDOW_API_X11;
    window.x11 = top;
    if (!gui->set_parent(host.plugin(), &window)) {
        std::fprintf(stderr, "clap-show: set_parent failed\n");
        for (const auto& line : host.log)
            std::fprintf(stderr, "  %s\n", line.text.c_str());
        return 1;
    }
    gui->show(host.plugin());
    std::printf("window 0x%lx %ux%u\n", top, w, h);
    std::fflush(stdout);

    if (!o.notes.empty()) {
        // Rate, block and tail keep their defaults, so a single note 60@0+1.5 asks for 2.5
        // seconds: its end plus the 1 second tail.
        clap_render::RenderJob job;
        job.notes = o.notes;
        const clap_render::Rendered audio = clap_render::render(host, job);
        // A failed render is only reported; the editor stays open and the loop still runs.
        if (!audio.error.empty()) {
            std::fprintf(stderr, "clap-show: %s\n", audio.error.c_str());
        } else {
            std::printf("played %zu notes, peak %.3f\n", o.notes.size(), static_cast<double>(audio.peak));
            std::string error;
            if (!o.wav.empty() &&
                !clap_render::write_wav(o.wav, audio, static_cast<std::uint32_t>(job.rate), error))
                std::fprintf(stderr, "clap-show: %s\n", error.c_str());
        }
    }

    const auto* params = host.ext<abi::clap_plugin_params_t>(abi::CLAP_EXT_PARAMS);
    test_support::clap::OutputEvents recorder(host);
    // Compared with the host's running count, so several requests between two ticks lead to one
    // flush.
    int flushes_done = 0;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    bool open = true;
    // What the open editor costs once the first second (first frames, the map) is over.
    std::optional<std::pair<double, double>> settled;  // wall, cpu
    while (open) {
        // Each deadline is counted from the previous one, not from now, so a slow tick does not
        // shift the later ones. If the deadline has passed, sleep_until returns at once.
        next += std::chrono::milliseconds(16);
        std::this_thread::sleep_until(next);
        host.idle();
        if (host.flush_requests > flushes_done && params != nullptr) {
            flushes_done = host.flush_requests;
            host.flush(nullptr, &recorder);
            if (o.events)
                print_events(recorder.pushed);
            // Emptied even when nothing was printed; otherwise the list would grow and old events
            // would be printed again.
            recorder.pushed.clear();
        }
        // Takes what is queued without blocking, so the timers keep their pace when no event
        // arrives.
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete)
                open = false;
            if (ev.type == DestroyNotify && ev.xdestroywindow.window == top)
                open = false;
            // The user resized our window: the editor takes the nearest size it can show, as
            // a host's resize handle asks of it, and our window follows that size.
            if (ev.type == ConfigureNotify && ev.xconfigure.window == top &&
                (static_cast<std::uint32_t>(ev.xconfigure.width) != w ||
                 static_cast<std::uint32_t>(ev.xconfigure.height) != h)) {
                std::uint32_t rw = static_cast<std::uint32_t>(ev.xconfigure.width);
                std::uint32_t rh = static_cast<std::uint32_t>(ev.xconfigure.height);
                // rw and rh start as the window's new size and may come back changed. If either
                // call refuses, w and h keep the last size the editor took.
                if (gui->adjust_size(host.plugin(), &rw, &rh) && gui->set_size(host.plugin(), rw, rh)) {
                    w = rw;
                    h = rh;
                    std::printf("size %ux%u\n", w, h);
                    std::fflush(stdout);
                }
                // If the user drags to 1000x700 and the editor takes 990x700, our window is set to
                // 990x700. The ConfigureNotify for that size equals w and h, so the exchange ends
                // there.
                if (static_cast<std::uint32_t>(ev.xconfigure.width) != w ||
                    static_cast<std::uint32_t>(ev.xconfigure.height) != h)
                    XResizeWindow(dpy, top, w, h);
            }
            if (ev.type == KeyPress) {
                std::printf("host key %u\n", ev.xkey.keycode);
                std::fflush(stdout);
            }
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!settled && elapsed >= 1.0)
            settled.emplace(elapsed, cpu_seconds());
        if (o.seconds > 0.0 && elapsed >= o.seconds)
            open = false;
        // Needs at least a second of settled time, hence a run of two seconds or more. With
        // --seconds 5 the figure covers about the last 4 seconds.
        if (!open && settled && elapsed - settled->first >= 1.0) {
            const double wall = elapsed - settled->first;
            std::printf("cpu %.3f%% of a core over the last %.1f s\n",
                        100.0 * (cpu_seconds() - settled->second) / wall, wall);
        }
    }

    bool ok = true;
    // Has to come before gui->destroy, which takes away the child window whose pixels are read.
    if (!o.shot.empty())
        ok = save_shot(dpy, top, o.shot);
    // Teardown runs from the inside out: the editor, then the plug-in, then the window that held
    // the editor and the display.
    gui->destroy(host.plugin());
    host.destroy();
    // Read after host.destroy so that rules broken during teardown count too. Any breach makes the
    // exit status 1.
    for (const auto& v : host.breaches()) {
        std::fprintf(stderr, "clap-show: rule broken: %s\n", v.c_str());
        ok = false;
    }
    XDestroyWindow(dpy, top);
    XCloseDisplay(dpy);
    return ok ? 0 : 1;
}
