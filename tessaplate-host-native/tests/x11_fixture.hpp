#pragma once
// A private X server for window tests, a host-side window to embed into, and a small view
// that draws a scale-dependent picture and records what reaches it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/window_view.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11_test {

// One Xvfb for the whole test program, on the first free display number from 40 up.
class Xvfb {
  public:
    static Xvfb& instance() {
        static Xvfb server;
        return server;
    }
    bool ok() const { return pid_ > 0; }
    const std::string& display() const { return display_; }
    ~Xvfb() {
        // The wait after the signal collects the child, so the program does not exit while its
        // server is still shutting down.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    Xvfb() {
        // The start depends on the process id, so test programs running side by side seldom begin
        // on the same number: pid 1234 gives 40 + 34 = 74, then 81, 88 and so on below 400.
        for (int n = 40 + static_cast<int>(getpid() % 100); n < 400; n += 7) {
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            struct stat st {};
            // An existing lock file marks the number as taken, and it is passed over without
            // starting a server.
            if (stat(lock.c_str(), &st) == 0)
                continue;
            const std::string name = std::string(":").append(std::to_string(n));
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
                // The server's output is thrown away unless XVFB_LOG names a file, which is
                // emptied again for each number tried.
                const int null = open(getenv("XVFB_LOG") ? getenv("XVFB_LOG") : "/dev/null",
                                      O_WRONLY | O_CREAT | O_TRUNC, 0644);
                dup2(null, 1);
                dup2(null, 2);
                // The probe below connects and leaves at once; without -noreset the server would
                // reset itself when that last client goes.
                execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "3600x1800x24", "-nolisten", "tcp",
                       "-noreset", static_cast<char*>(nullptr));
                // Reached when exec fails. _exit skips the exit handlers and buffered output
                // copied from the test program, and the parent sees the child end.
                _exit(127);
            }
            // No process could be made, so the search ends with pid_ still -1; ok() is then false
            // and the tests skip.
            if (pid < 0)
                return;
            // A number gets up to 100 polls of 30 ms, about three seconds, before the next one is
            // tried.
            for (int i = 0; i < 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                // The server must be ours: another program may have taken the number first.
                if (!owns_lock(lock, pid)) {
                    int status = 0;
                    if (waitpid(pid, &status, WNOHANG) == pid)
                        break;
                    continue;
                }
                // Owning the lock does not yet mean that clients are accepted, so a real
                // connection decides when the server is ready.
                if (Display* d = XOpenDisplay(name.c_str())) {
                    XCloseDisplay(d);
                    pid_ = pid;
                    display_ = name;
                    // XOpenDisplay(nullptr) reads DISPLAY, which is how later connections find
                    // this server.
                    setenv("DISPLAY", name.c_str(), 1);
                    return;
                }
                int status = 0;
                if (waitpid(pid, &status, WNOHANG) == pid)
                    break;  // lost the race for this number
            }
            if (pid_ <= 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }
    // An X server writes its process id as text into its lock file. A missing or half-written file
    // counts as not ours, and the caller polls again.
    static bool owns_lock(const std::string& lock, pid_t pid) {
        FILE* f = std::fopen(lock.c_str(), "r");
        if (f == nullptr)
            return false;
        long owner = 0;
        const bool read = std::fscanf(f, "%ld", &owner) == 1;
        std::fclose(f);
        return read && owner == pid;
    }
    pid_t pid_ = -1;
    std::string display_;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so it must expand
// inside the test body.
#define REQUIRE_XVFB()                                                                                       \
    do {                                                                                                     \
        if (!x11_test::Xvfb::instance().ok())                                                                \
            GTEST_SKIP() << "Xvfb could not start";                                                          \
    } while (0)

// The host's side: its own connection and a top-level window at the screen's origin.
struct Host {
    Display* dpy = nullptr;
    Window window = 0;

    // The default size fills the server's screen, so a window of 3360 by 1638 still lies wholly
    // inside it.
    explicit Host(unsigned w = 3600, unsigned h = 1800) {
        dpy = XOpenDisplay(nullptr);
        window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, w, h, 0, 0, 0x202020);
        XSelectInput(dpy, window, KeyPressMask | KeyReleaseMask | SubstructureNotifyMask);
        XMapWindow(dpy, window);
        // The round trip makes sure the server has created the window before another connection
        // uses its id as a parent.
        XSync(dpy, False);
    }
    ~Host() {
        // A test that destroys the window itself sets this to zero, so that it is not destroyed
        // twice.
        if (window != 0)
            XDestroyWindow(dpy, window);
        XCloseDisplay(dpy);
    }
    std::vector<Window> children() const {
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        // A failed query leaves the result empty. The child list belongs to Xlib's allocator, so
        // it is copied and then freed with XFree.
        if (XQueryTree(dpy, window, &root, &parent, &kids, &n) != 0)
            out.assign(kids, kids + n);
        if (kids != nullptr)
            XFree(kids);
        return out;
    }
};

// Draws a background that depends on the scale, an anti-aliased disc and a box, all at
// logical places, and records what it is given.
class FakeView final : public tessaplate_core::WindowView {
  public:
    float width = 1120.0f, height = 546.0f;
    float scale = 1.0f;
    bool damaged = true;
    bool text = false;
    bool panel = false;
    tessaplate_core::CursorKind cursor_kind = tessaplate_core::CursorKind::Arrow;
    std::vector<tessaplate_core::RawEvent> events;
    std::vector<double> ticks;
    std::string badge;
    int cancels = 0;
    int renders = 0;
    // Runs inside tick, which lets a test call back into the window while the editor is busy.
    std::function<void()> on_tick;

    void set_scale(float s) override {
        scale = s;
        damaged = true;
    }
    tessaplate_core::FrameSize frame_size() const override {
        // Rounds to the nearest pixel with halves going up, and never below 1: 546 at scale 1.25
        // is 682.5 and becomes 683.
        const auto side = [&](float v) {
            return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * scale)));
        };
        return {side(width), side(height)};
    }
    std::vector<tessaplate_core::PixelRect> render(const tessaplate_core::PixmapMut& frame) override {
        // No damage gives an empty list and leaves renders alone, so that counter holds real
        // draws; otherwise the whole frame is reported as changed.
        if (!damaged)
            return {};
        damaged = false;
        ++renders;
        paint(frame, scale);
        return {{0, 0, frame.width(), frame.height()}};
    }
    static void paint(const tessaplate_core::PixmapMut& frame, float scale) {
        using namespace tessaplate_core;
        // Red and green wrap at 256, so x = 40 gives 280 - 256 = 24. Blue comes from the scale,
        // 150 at 1.5, so a frame drawn at the wrong scale differs all over the background.
        for (std::uint32_t y = 0; y < frame.height(); ++y)
            for (std::uint32_t x = 0; x < frame.width(); ++x)
                frame.set_pixel(x, y,
                                Pixel{static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 3),
                                      static_cast<std::uint8_t>(static_cast<int>(scale * 100) & 0xFF), 255});
        Canvas c(frame, Transform::scale_translate(scale, 0, 0));
        c.set_colour({240, 200, 40, 255});
        cairo_arc(c.cr(), 300, 200, 80, 0, 6.283185307179586);
        cairo_fill(c.cr());
        c.set_colour({20, 120, 220, 200});
        // The fractional edges and the partly transparent colour bring blending into the
        // comparison, not just solid fills.
        cairo_rectangle(c.cr(), 600.5, 100.25, 333.3, 222.2);
        cairo_fill(c.cr());
    }
    void tick(double now) override {
        ticks.push_back(now);
        if (on_tick)
            on_tick();
    }
    void handle(const tessaplate_core::RawEvent& e) override { events.push_back(e); }
    tessaplate_core::CursorKind cursor() override { return cursor_kind; }
    bool takes_text() const override { return text; }
    bool panel_open() const override { return panel; }
    bool has_damage() const override { return damaged; }
    void set_badge(std::string t) override {
        badge = std::move(t);
        // Marking damage makes a new badge show up as one more render.
        damaged = true;
    }
    void cancel() override { ++cancels; }
};

// Pumps until `done` holds or ten seconds have passed: with every test of the tree running at
// once, the server can take well over a second to pass an event on.
template <class Pump, class Done>
bool pump_until(Pump&& pump, Done&& done, int timeout_ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        pump();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One last turn after the deadline: a test thread that was held up for the whole wait still
    // gets to handle what has arrived.
    pump();
    return done();
}

}  // namespace x11_test
