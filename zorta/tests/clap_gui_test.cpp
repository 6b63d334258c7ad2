// The editor window through the built plug-in's "clap.gui", embedded in a host window on a
// private X server, as a DAW embeds it.
#include <dirent.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "clap_plugin.hpp"
#include "editor_fixture.hpp"
#include "tessaplate-clap/badge.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-host-native/clap_window.hpp"
#include "tessaplate-host-native/editor_window.hpp"
#include "tessaplate/prompt.hpp"
#include "tessaplate/editor_view.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/graphs.hpp"

// X11 last: its macros would break the headers above.
#include "../../tessaplate-host-native/tests/x11_fixture.hpp"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace cabi = tessaplate_clap::abi;

namespace {

using zorta_clap_test::Library;
using zorta_clap_test::PLUGIN_ID;

// The parameter events the plug-in handed back, as text: "begin 5", "value 5", "end 5".
std::vector<std::string> event_texts(const std::vector<test_support::clap::Pushed>& pushed) {
    // The order is kept and other event types are dropped, so a test can check that a gesture
    // begins, changes and ends in that order. The value itself is left out of the text; tests read
    // it with value().
    std::vector<std::string> out;
    for (const auto& p : pushed) {
        if (p.type == cabi::CLAP_EVENT_PARAM_VALUE)
            out.push_back("value " + std::to_string(p.param_id));
        else if (p.type == cabi::CLAP_EVENT_PARAM_GESTURE_BEGIN)
            out.push_back("begin " + std::to_string(p.param_id));
        else if (p.type == cabi::CLAP_EVENT_PARAM_GESTURE_END)
            out.push_back("end " + std::to_string(p.param_id));
    }
    return out;
}

// The host grants timers of the editor's 16 ms only, so a plug-in asking for another period
// finds no timer.
class ClapGui : public ::testing::Test {
  protected:
    // When this skips or fails part-way, the test framework still runs TearDown, which is why the
    // plug-in pointer starts null and is tested there.
    void SetUp() override {
        if (!x11_test::Xvfb::instance().ok())
            GTEST_SKIP() << "Xvfb could not start";
        Library& lib = Library::get();
        ASSERT_NE(lib.entry, nullptr) << lib.error;
        ASSERT_TRUE(host.load(ZORTA_CLAP_PATH)) << host.error();
        plugin = host.create(PLUGIN_ID);
        ASSERT_NE(plugin, nullptr) << host.error();
        gui = static_cast<const cabi::clap_plugin_gui_t*>(plugin->get_extension(plugin, cabi::CLAP_EXT_GUI));
        timer = static_cast<const cabi::clap_plugin_timer_support_t*>(
            plugin->get_extension(plugin, cabi::CLAP_EXT_TIMER_SUPPORT));
        params = static_cast<const cabi::clap_plugin_params_t*>(
            plugin->get_extension(plugin, cabi::CLAP_EXT_PARAMS));
        ASSERT_NE(gui, nullptr);
        ASSERT_NE(timer, nullptr);
        // Each test starts with an editor that exists but has no parent and is not shown. Tests
        // set the size first where it matters, then call open().
        ASSERT_TRUE(gui->create(plugin, cabi::CLAP_WINDOW_API_X11, false));
        win = std::make_unique<x11_test::Host>();
    }
    void TearDown() override {
        // The editor goes before the plug-in, and both go before the host window that holds the
        // editor's child window.
        if (plugin != nullptr) {
            gui->destroy(plugin);
            host.destroy();
        }
        win.reset();
    }
    bool open() {
        // Embedding takes two calls in this order: the parent is handed over, then the editor is
        // shown. A refusal of either comes back as false. The editor must have been created
        // before.
        cabi::clap_window_t w{};
        w.api = cabi::CLAP_WINDOW_API_X11;
        w.x11 = win->window;
        if (!gui->set_parent(plugin, &w))
            return false;
        return gui->show(plugin);
    }
    void tick() { host.run_timers(); }
    // The editor advances only when its timer is run, so the default of ten turns gives it ten
    // ticks over at least 20 ms. The pauses leave the X server time to deliver events between
    // ticks.
    void settle(int turns = 10) {
        for (int i = 0; i < turns; ++i) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Returns 0, which is no window in X11, when the host window has no child.
    Window child() const {
        const auto kids = win->children();
        return kids.empty() ? 0 : kids.back();
    }
    // Passes no events in, so it changes no parameter and just collects what the plug-in has
    // waiting for the host.
    std::vector<std::string> flush() {
        test_support::clap::OutputEvents out(host);
        host.flush(nullptr, &out);
        return event_texts(out.pushed);
    }
    double value(std::uint32_t id) {
        // The result of get_value is not checked; a call that writes nothing reads as 0.
        double v = 0.0;
        params->get_value(plugin, id, &v);
        return v;
    }
    bool timer_live() const { return !host.timers.empty(); }

    test_support::clap::TestHost host{{.timer_period_ms = 16}};
    const cabi::clap_plugin_t* plugin = nullptr;
    const cabi::clap_plugin_gui_t* gui = nullptr;
    const cabi::clap_plugin_timer_support_t* timer = nullptr;
    const cabi::clap_plugin_params_t* params = nullptr;
    std::unique_ptr<x11_test::Host> win;
};

// A knob shown on every page, with its parameter.
struct KnobAt {
    // In faceplate units, which are window pixels at zoom 1. Callers multiply by the zoom.
    tessaplate_core::Rect rect;
    std::uint32_t param;
};
KnobAt first_knob() {
    // The layout is looked up in a separate editor, because the plug-in's own is not reachable
    // through the CLAP interface. Knobs tied to a page are passed over, since they may be hidden,
    // and so are knobs without a parameter. With no match the rectangle is empty, which the caller
    // detects by its zero width.
    zorta_test::Editor e;
    for (const auto& c : zorta::LAYOUT.controls) {
        if (c.kind != tessaplate_core::ControlKind::Knob || c.page)
            continue;
        const auto ps = e.state->controller().binding(c.index).params();
        if (!ps.empty())
            return {c.rect, ps[0]};
    }
    return {};
}

std::vector<std::uint8_t> screen_rgb(Display* dpy, Window w, unsigned width, unsigned height) {
    // A failed capture gives an empty vector, so comparing it with a real picture fails instead of
    // crashing.
    XImage* img = XGetImage(dpy, w, 0, 0, width, height, AllPlanes, ZPixmap);
    std::vector<std::uint8_t> out;
    if (img == nullptr)
        return out;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. A pixel
            // 0x336699 becomes 0x33, 0x66, 0x99; the casts cut off whatever lies above.
            const unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
            out.insert(out.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                   static_cast<std::uint8_t>(p)});
        }
    XDestroyImage(img);
    return out;
}

}  // namespace

TEST_F(ClapGui, SizeTables) {
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(w, 1120u);
    EXPECT_EQ(h, 546u);
    cabi::clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(gui->get_resize_hints(plugin, &hints));
    EXPECT_TRUE(hints.preserve_aspect_ratio);
    EXPECT_EQ(hints.aspect_ratio_width, 1120u);
    EXPECT_EQ(hints.aspect_ratio_height, 546u);
    // The expected sizes are 1120 by 546 times 1.25, 0.75, 1.5 and 2. Half pixels round up: 546 *
    // 1.25 = 682.5 gives 683, and 546 * 0.75 = 409.5 gives 410. A size of zero or a huge one is
    // brought to the smallest or largest zoom, not refused.
    const struct {
        std::uint32_t w, h, ew, eh;
    } adjust[] = {
        {1300, 700, 1400, 683}, {0, 0, 840, 410}, {1680, 819, 1680, 819}, {100000, 100000, 2240, 1092}};
    for (const auto& c : adjust) {
        // The two variables carry the wish in and the adjusted size out, so they are loaded afresh
        // for each row.
        w = c.w;
        h = c.h;
        ASSERT_TRUE(gui->adjust_size(plugin, &w, &h));
        EXPECT_EQ(w, c.ew) << c.w;
        EXPECT_EQ(h, c.eh) << c.h;
    }
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));  // adjusting never changes the zoom
    EXPECT_EQ(w, 1120u);
    ASSERT_TRUE(gui->set_size(plugin, 1400, 683));
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(w, 1400u);
    EXPECT_EQ(h, 683u);
    ASSERT_TRUE(gui->set_scale(plugin, 2.0));  // physical pixels: everything doubles
    ASSERT_TRUE(gui->set_size(plugin, 2240, 1092));
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(w, 2240u);
    EXPECT_EQ(h, 1092u);
    // This is zoom 1.25 at scale 2: 546 * 2.5 = 1365 exactly. Doubling the rounded 683 would give
    // 1366, so the rounding has to come after the scale.
    ASSERT_TRUE(gui->set_size(plugin, 2800, 1365));
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(w, 2800u);
    EXPECT_EQ(h, 1365u);
    // Twice the 1300 by 700 of the table's first row, so it must land on the same zoom of 1.25.
    w = 2600;
    h = 1400;
    ASSERT_TRUE(gui->adjust_size(plugin, &w, &h));
    EXPECT_EQ(w, 2800u);
    EXPECT_EQ(h, 1365u);

    // The window opens at that physical size.
    ASSERT_TRUE(open());
    unsigned gw = 0, gh = 0, border = 0, depth = 0;
    int x = 0, y = 0;
    Window root = 0;
    // The size is asked of the X server, which shows what the window really has and not what the
    // plug-in reports.
    XGetGeometry(win->dpy, child(), &root, &x, &y, &gw, &gh, &border, &depth);
    EXPECT_EQ(gw, 2800u);
    EXPECT_EQ(gh, 1365u);
}

TEST_F(ClapGui, ScreenshotEqualsTheOfflineRenderAtEveryZoom) {
    for (float zoom : {1.0f, 1.25f, 1.5f, 2.0f}) {
        // lround takes halves away from zero, so 682.5 becomes 683, the same height the plug-in
        // gives for zoom 1.25.
        const auto w = static_cast<std::uint32_t>(std::lround(1120.0 * zoom));
        const auto h = static_cast<std::uint32_t>(std::lround(546.0 * zoom));
        ASSERT_TRUE(gui->set_size(plugin, w, h));
        ASSERT_TRUE(open()) << zoom;
        settle();
        const Window c = child();
        ASSERT_NE(c, 0u);

        // The reference picture comes from a second editor in the fresh state. It can match
        // because nothing in this test has changed the plug-in's parameters or pages.
        auto editor = std::make_shared<tessaplate::EditorCell>(zorta_test::fresh_state());
        tessaplate::EditorView view(editor, std::make_unique<tessaplate_core::EmbeddedRaster>(
                                                zorta::FACEPLATE, tessaplate_core::FACEPLATE_FALLBACK));
        view.set_scale(zoom);
        // The badge is part of the picture, so the offline view needs it as well.
        view.set_badge(tessaplate_clap::badge(zorta::PRODUCT_VERSION));
        const auto size = view.frame_size();
        // Checked before drawing, because the pixmap and both pixel loops take their dimensions
        // from w and h.
        ASSERT_EQ(size.width, w);
        ASSERT_EQ(size.height, h);
        tessaplate_core::Pixmap offline(w, h);
        view.tick(tessaplate_host_native::editor_clock_ms());
        (void)view.render(offline.view());
        std::vector<std::uint8_t> expected;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const auto p = offline.pixel(x, y);
                expected.insert(expected.end(), {p.r, p.g, p.b});
            }
        // The vectors are compared inside EXPECT_TRUE so that a mismatch reports the zoom and not
        // the contents: at zoom 2 each holds 2240 * 1092 * 3 = 7338240 bytes.
        EXPECT_TRUE(screen_rgb(win->dpy, c, w, h) == expected) << "zoom " << zoom;
        // Each zoom gets a newly created editor, and the last pass leaves one for TearDown to
        // destroy.
        gui->destroy(plugin);
        ASSERT_TRUE(gui->create(plugin, cabi::CLAP_WINDOW_API_X11, false));
    }
}

TEST_F(ClapGui, DragAndWheelOnAKnobReachTheHost) {
    const KnobAt knob = first_knob();
    ASSERT_GT(knob.rect.w, 0.0f);
    const std::string id = std::to_string(knob.param);
    for (float zoom : {1.0f, 2.0f}) {
        ASSERT_TRUE(gui->set_size(plugin, static_cast<std::uint32_t>(1120 * zoom),
                                  static_cast<std::uint32_t>(546 * zoom)));
        ASSERT_TRUE(open());
        settle();
        (void)flush();
        // Whatever was reported while opening has just been flushed away, so the first event
        // collected below belongs to the drag.
        const double before = value(knob.param);
        // The fake pointer works in screen coordinates, while this is a position within the
        // editor. The two agree as long as the host window sits at the top left corner of the
        // screen.
        const int cx = static_cast<int>((knob.rect.x + knob.rect.w / 2) * zoom);
        const int cy = static_cast<int>((knob.rect.y + knob.rect.h / 2) * zoom);
        // Straight to a press: no motion reaches the editor before it.
        XTestFakeMotionEvent(win->dpy, 0, cx, cy, CurrentTime);
        XTestFakeButtonEvent(win->dpy, 1, True, CurrentTime);
        // Five steps of 3 faceplate units upwards: 15 pixels in total at zoom 1 and 30 at zoom 2,
        // so the knob is turned by the same gesture at both.
        for (int i = 1; i <= 5; ++i)
            XTestFakeMotionEvent(win->dpy, 0, cx, cy - static_cast<int>(3 * zoom) * i, CurrentTime);
        XTestFakeButtonEvent(win->dpy, 1, False, CurrentTime);
        XSync(win->dpy, False);
        std::vector<std::string> events;
        // Works like a host: it flushes when the plug-in has asked for it. The count is cleared
        // before the flush, so a request made during the flush is kept for the next round. Waiting
        // stops once the latest event is the end of this knob's gesture.
        x11_test::pump_until([&] { tick(); },
                             [&] {
                                 if (host.flush_requests > 0) {
                                     host.flush_requests = 0;
                                     const auto more = flush();
                                     events.insert(events.end(), more.begin(), more.end());
                                 }
                                 return !events.empty() && events.back() == "end " + id;
                             });
        std::string seen;
        for (const auto& e : events)
            seen += e + "; ";
        // A begin, at least one value and an end. The number of values between them is left open,
        // since several pointer steps may be merged into one.
        ASSERT_GE(events.size(), 3u) << zoom << ": " << seen;
        EXPECT_EQ(events.front(), "begin " + id) << zoom;
        EXPECT_EQ(events[1], "value " + id) << zoom;
        EXPECT_EQ(events.back(), "end " + id) << zoom;
        const double dragged = value(knob.param);
        EXPECT_GT(dragged, before) << zoom;  // dragging up raises it

        XTestFakeMotionEvent(win->dpy, 0, cx, cy, CurrentTime);
        XTestFakeButtonEvent(win->dpy, 5, True, CurrentTime);  // one wheel step down
        XTestFakeButtonEvent(win->dpy, 5, False, CurrentTime);
        XSync(win->dpy, False);
        // The wheel is judged by the parameter's value, not by its gesture events, so the events
        // are not collected here.
        EXPECT_TRUE(x11_test::pump_until([&] { tick(); }, [&] { return value(knob.param) < dragged; }))
            << zoom;
        gui->destroy(plugin);
        ASSERT_TRUE(gui->create(plugin, cabi::CLAP_WINDOW_API_X11, false));
    }
}

TEST_F(ClapGui, KeysTheEditorDoesNotTakeReachTheHostWindow) {
    ASSERT_TRUE(open());
    settle();
    // Puts the pointer inside the editor's area, so the key is typed over the editor and not over
    // an empty part of the screen.
    XTestFakeMotionEvent(win->dpy, 0, 500, 300, CurrentTime);
    XSync(win->dpy, False);
    // Empties the host connection's queue, so a key press counted below can only come from the key
    // typed here.
    while (XPending(win->dpy) > 0) {
        XEvent ev;
        XNextEvent(win->dpy, &ev);
    }
    // The fake key call takes a key code, which depends on the keyboard map, so the symbol is
    // looked up first.
    const KeyCode a = XKeysymToKeycode(win->dpy, XK_a);
    XTestFakeKeyEvent(win->dpy, a, True, CurrentTime);
    XTestFakeKeyEvent(win->dpy, a, False, CurrentTime);
    XSync(win->dpy, False);
    int keys = 0;
    EXPECT_TRUE(x11_test::pump_until([&] { tick(); },
                                     [&] {
                                         while (XPending(win->dpy) > 0) {
                                             XEvent ev;
                                             XNextEvent(win->dpy, &ev);
                                             keys += ev.type == KeyPress;
                                         }
                                         return keys > 0;
                                     }));
}

TEST_F(ClapGui, ParentWithoutAHandleFails) {
    cabi::clap_window_t w{};
    w.api = cabi::CLAP_WINDOW_API_X11;
    // Zero is no window in X11.
    w.x11 = 0;
    EXPECT_FALSE(gui->set_parent(plugin, &w));
    ASSERT_FALSE(host.errors.empty());
    EXPECT_EQ(host.errors.back(), "host window has no usable handle");
    // A refused parent must leave nothing registered with the host.
    EXPECT_TRUE(host.registered.empty());
}

TEST_F(ClapGui, DestroyLeavesNoWindowNoTimerAndReopeningLeaksNothing) {
    ASSERT_TRUE(open());
    settle(3);
    EXPECT_EQ(win->children().size(), 1u);
    EXPECT_TRUE(timer_live());
    gui->destroy(plugin);
    XSync(win->dpy, False);
    EXPECT_TRUE(win->children().empty());
    EXPECT_FALSE(timer_live());

    // Counts the entries of the process's descriptor directory. The dot entries and the descriptor
    // opened for the reading are included, but they add the same amount to both counts and the
    // test compares just those.
    const auto fds = [] {
        int n = 0;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (readdir(d) != nullptr)
                ++n;
            closedir(d);
        }
        return n;
    };
    // Adds the bytes in use on the heap to those in blocks mapped separately, so large buffers
    // such as pixmaps count whichever way they were allocated.
    const auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<long>(m.uordblks + m.hblkhd);
    };
    // Taken after the first opening and closing, so descriptors that are opened once and then kept
    // are already in the count.
    const int fds_before = fds();
    long heap_warm = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(gui->create(plugin, cabi::CLAP_WINDOW_API_X11, false));
        ASSERT_TRUE(open());
        tick();
        gui->destroy(plugin);
        // The heap is first measured after the third round, when caches filled on first use have
        // settled. Rounds 4 to 20 make the 17 further reopenings, and the limit of 262144 bytes
        // lets through about 15 KB for each.
        if (i == 2)
            heap_warm = heap();
    }
    XSync(win->dpy, False);
    EXPECT_TRUE(win->children().empty());
    EXPECT_FALSE(timer_live());
    EXPECT_EQ(fds(), fds_before);
    EXPECT_LT(heap() - heap_warm, 256 * 1024) << "bytes held after 17 more reopenings";
}

namespace {
// A global because Xlib's error handler is a plain function with no place for user data.
int host_errors = 0;
// Xlib's default handler ends the process on an error. This one counts it and lets the test go on
// to report it.
int host_handler(Display*, XErrorEvent*) {
    ++host_errors;
    return 0;
}
}  // namespace

TEST_F(ClapGui, TheHostDestroyingTheParentFirstHarmsNobody) {
    host_errors = 0;
    // The handler holds for the whole process, so errors on the editor's own Xlib connection would
    // be counted too.
    XSetErrorHandler(&host_handler);
    ASSERT_TRUE(open());
    settle(3);
    // Destroying a window in X11 destroys its children, so the editor's window disappears with its
    // parent while the editor still holds its id.
    XDestroyWindow(win->dpy, win->window);
    win->window = 0;
    XSync(win->dpy, False);
    settle(20);
    // A host may go on calling an editor whose window is gone; these calls must still succeed and
    // raise no X error.
    EXPECT_TRUE(gui->set_size(plugin, 2240, 1092));
    EXPECT_TRUE(gui->hide(plugin));
    settle(3);
    gui->destroy(plugin);
    EXPECT_FALSE(timer_live());
    // Restoring the default handler returns the one in force, which shows that the editor did not
    // leave a handler of its own in its place.
    EXPECT_EQ(XSetErrorHandler(nullptr), &host_handler);
    EXPECT_EQ(host_errors, 0);
}

// An editor left alone draws nothing: with the faceplate's own view, not a stand-in.
TEST(EditorWindowIdle, AnOpenEditorLeftAloneRendersAndPresentsNothing) {
    if (!x11_test::Xvfb::instance().ok())
        GTEST_SKIP() << "Xvfb could not start";
    // The window is opened directly, without the plug-in, because the counts of renders and
    // presents are read from the window object. There is no host timer here, so the test calls
    // tick() itself.
    x11_test::Host win;
    auto editor = std::make_shared<tessaplate::EditorCell>(zorta_test::fresh_state());
    tessaplate_host_native::WindowOptions options;
    auto opened = tessaplate_host_native::open_embedded(win.window, options, editor, [&] {
        return std::make_unique<tessaplate::EditorView>(
            editor, std::make_unique<tessaplate_core::EmbeddedRaster>(zorta::FACEPLATE,
                                                                      tessaplate_core::FACEPLATE_FALLBACK));
    });
    ASSERT_TRUE(opened.window) << opened.error;
    // The first ticks may draw the opening picture; counting starts after them.
    for (int i = 0; i < 10; ++i) {
        opened.window->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto presents = opened.window->presents();
    const auto renders = opened.window->renders();
    // Sixty ticks over at least 300 ms. Both counts must stand still, so a picture rendered but
    // not shown would fail as well.
    for (int i = 0; i < 60; ++i) {
        opened.window->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(opened.window->presents(), presents);
    EXPECT_EQ(opened.window->renders(), renders);
}

// The window gives the editor state its services, and they let go of the window when it closes.
TEST(EditorWindowServices, PresetDialogsAndClipboardFollowTheWindow) {
    if (!x11_test::Xvfb::instance().ok())
        GTEST_SKIP() << "Xvfb could not start";
    x11_test::Host win;
    auto editor = std::make_shared<tessaplate::EditorCell>(zorta_test::fresh_state());
    const tessaplate_clap::WindowOptions options{"zor-ta", 1120, 546, 1.0f, false, true, 1.0};
    auto opened = tessaplate_host_native::open_clap_window(win.window, options, editor, [&] {
        return std::make_unique<tessaplate::EditorView>(
            editor, std::make_unique<tessaplate_core::EmbeddedRaster>(zorta::FACEPLATE,
                                                                      tessaplate_core::FACEPLATE_FALLBACK));
    });
    ASSERT_TRUE(opened.window) << opened.error;
    std::shared_ptr<tessaplate::Clipboard> clipboard;
    {
        auto state = editor->try_borrow();
        ASSERT_TRUE(state->preset_session().preset_io);
        // The shared pointer keeps the clipboard object alive past the window, which the last
        // check needs. The borrow of the state ends with this block, before the clipboard is read
        // and the window closed.
        clipboard = state->clipboard();
    }
    ASSERT_TRUE(clipboard);
    // A selection owned on another connection is read through the window's.
    Display* owner = XOpenDisplay(nullptr);
    // This window is not mapped; it exists because a selection must be owned by a window.
    const Window w = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(owner, XInternAtom(owner, "CLIPBOARD", False), w, CurrentTime);
    XSync(owner, False);
    // Reading the clipboard waits for the owner's answer, so the owner has to answer from another
    // thread. Until the join this connection is used by that thread alone.
    std::thread serve([&] {
        // Gives up after 400 rounds of about a millisecond, so the join cannot hang when no
        // request arrives.
        for (int i = 0; i < 400; ++i) {
            while (XPending(owner) > 0) {
                XEvent ev;
                XNextEvent(owner, &ev);
                if (ev.type != SelectionRequest)
                    continue;
                const XSelectionRequestEvent& r = ev.xselectionrequest;
                // The bytes are UTF-8 for curly quotes around a 2. The literal is split because
                // the 2 is a hexadecimal digit and would otherwise be read as part of the escape
                // before it.
                const std::string text = "Pad \xe2\x80\x9c"
                                         "2\xe2\x80\x9d";
                // The text has to be in the requestor's property before the notification is sent,
                // since the notification tells it to go and read.
                XChangeProperty(owner, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
                XEvent reply{};
                // The request's fields are copied back so that the requestor can match the answer
                // to its question.
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(owner, r.requestor, False, NoEventMask, &reply);
                // The thread returns right after this, so without the flush the answer could stay
                // in the connection's buffer.
                XFlush(owner);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(clipboard->text(), "Pad \xe2\x80\x9c"
                                 "2\xe2\x80\x9d");
    serve.join();
    opened.window.reset();
    EXPECT_FALSE(clipboard->text());  // the window is gone
    XDestroyWindow(owner, w);
    XCloseDisplay(owner);
}

// ---- a musician's session through the plug-in's entry ---------------------------------------

namespace {

// One note of the current sound from a fresh activation, so no voice of an earlier render
// rings into this one.
std::vector<float> play_note(test_support::clap::Host& host) {
    std::vector<float> out;
    // A failed activation gives an empty result, which the test checks for on its first render.
    if (!host.activate(48000.0, 1, 512))
        return out;
    zorta_clap_test::EventList notes;
    cabi::clap_event_note_t on{};
    on.header = {sizeof on, 0, 0, cabi::CLAP_EVENT_NOTE_ON, 0};
    // In CLAP a note id of -1 means that none is given. Port and channel stay 0.
    on.note_id = -1;
    on.key = 60;
    on.velocity = 0.8;
    notes.add(on);
    // CLAP wants starting, processing and stopping on the audio thread, while activating and
    // deactivating belong to the main thread, outside this call.
    host.audio([&] {
        if (!host.start_processing())
            return;
        test_support::clap::Block b(512);
        // 24 blocks of 512 frames are 12288 frames, or 256 ms at 48 kHz. The note goes in with the
        // first block and is not released. The channels follow one another block by block, which
        // is enough for comparing two renders made the same way.
        for (int block = 0; block < 24; ++block) {
            host.process(b, block == 0 ? &notes : nullptr);
            out.insert(out.end(), b.channel(0).begin(), b.channel(0).end());
            out.insert(out.end(), b.channel(1).begin(), b.channel(1).end());
        }
        host.stop_processing();
    });
    host.deactivate();
    return out;
}

// How far two renders lie apart, relative to the louder one.
double audio_change(const std::vector<float>& a, const std::vector<float>& b) {
    // The root of the summed squared differences over the summed squares of the louder sample at
    // each place. Samples 0.5 and 0.4 give 0.01 / 0.25 = 0.04, so about 0.2. Silence on both sides
    // or an empty render gives 0, and samples beyond the shorter render are ignored.
    double diff = 0.0, level = 0.0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        diff += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
        level += std::max(static_cast<double>(a[i]) * a[i], static_cast<double>(b[i]) * b[i]);
    }
    return level > 0.0 ? std::sqrt(diff / level) : 0.0;
}

tessaplate_core::Rect control_rect(tessaplate_core::ControlId id) {
    return zorta::CONTROLS[id].rect;
}

// The faceplate knob bound to a parameter.
tessaplate_core::Rect knob_of(std::uint32_t param) {
    // Unlike first_knob, this also accepts knobs that belong to a page, so the caller must bring
    // that page up before using the place. No match gives an empty rectangle.
    zorta_test::Editor e;
    for (const auto& c : zorta::LAYOUT.controls) {
        if (c.kind != tessaplate_core::ControlKind::Knob)
            continue;
        const auto ps = e.state->controller().binding(c.index).params();
        if (!ps.empty() && ps[0] == param)
            return c.rect;
    }
    return {};
}

}  // namespace

TEST_F(ClapGui, AMusiciansEditsReachTheHostAndTheSound) {
    using zorta::op_param;
    using zorta::OpField;
    ASSERT_TRUE(open());
    settle();
    (void)flush();
    Display* dpy = win->dpy;
    // Every gesture the plug-in reported since the last look, as "begin 5", "value 5", "end 5".
    std::vector<std::string> seen;
    // Waits until the text turns up anywhere in the events gathered so far, not just at the end,
    // and keeps the others for the checks that follow.
    const auto pump_events = [&](const std::string& until) {
        return x11_test::pump_until([&] { tick(); },
                                    [&] {
                                        if (host.flush_requests > 0) {
                                            host.flush_requests = 0;
                                            const auto more = flush();
                                            seen.insert(seen.end(), more.begin(), more.end());
                                        }
                                        return std::find(seen.begin(), seen.end(), until) != seen.end();
                                    });
    };
    const auto move = [&](float x, float y) {
        // The window is at zoom 1 throughout this test, so faceplate positions serve as pixels
        // after rounding. The ticks let the editor see the pointer arrive before a button goes
        // down.
        XTestFakeMotionEvent(dpy, 0, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                             CurrentTime);
        XSync(dpy, False);
        settle(2);
    };
    const auto click = [&](float x, float y) {
        move(x, y);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
        settle(4);
    };
    const auto centre_click = [&](const tessaplate_core::Rect& r) { click(r.x + r.w / 2, r.y + r.h / 2); };
    const auto drag = [&](float x, float y, float dx, float dy) {
        move(x, y);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        // Six equal steps with a tick after each, so the editor sees a movement and not one jump.
        // The release is left for the caller's waiting to process.
        for (int i = 1; i <= 6; ++i) {
            XTestFakeMotionEvent(dpy, 0, static_cast<int>(std::lround(x + dx * i / 6)),
                                 static_cast<int>(std::lround(y + dy * i / 6)), CurrentTime);
            XSync(dpy, False);
            settle(1);
        }
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XSync(dpy, False);
    };
    std::vector<float> sound = play_note(host);
    ASSERT_FALSE(sound.empty());
    // The later checks rest on this: if equal settings could render differently, a difference
    // after an edit would prove nothing.
    ASSERT_EQ(audio_change(sound, play_note(host)), 0.0) << "the same sound renders alike";
    // After each edit: the plug-in told the host about it, the host reads the new value, and
    // the note sounds different.
    const auto edited = [&](const char* what, std::uint32_t id, double before) {
        SCOPED_TRACE(what);
        const std::string end = "end " + std::to_string(id);
        EXPECT_TRUE(pump_events(end));
        EXPECT_TRUE(std::find(seen.begin(), seen.end(), "value " + std::to_string(id)) != seen.end());
        EXPECT_NE(value(id), before);
        const std::vector<float> now = play_note(host);
        EXPECT_GT(audio_change(sound, now), 1e-5);  // an unchanged sound renders bit for bit alike
        // The new render becomes the reference, so each edit is measured against the one before
        // it.
        sound = now;
        // Without this, a later edit of the same parameter would find the old end event and stop
        // waiting at once. The level knob is edited twice.
        seen.clear();
    };

    // A knob dragged down: operator 1's level.
    const std::uint32_t level = op_param(1, OpField::Level);
    const auto knob = knob_of(level);
    ASSERT_GT(knob.w, 0.0f);
    double before = value(level);
    drag(knob.x + knob.w / 2, knob.y + knob.h / 2, 0, 30);
    edited("knob", level, before);
    EXPECT_LT(value(level), before);

    // Operator 3's tab, then its envelope's attack corner dragged: operator 3's values move,
    // operator 1's stay.
    centre_click(control_rect(11 + 5 * 2));
    const std::uint32_t op1_attack = op_param(1, OpField::EgR1);
    const double op1_before = value(op1_attack);
    {
        zorta_test::Editor e;
        // The corner's place is worked out in a fresh editor. That fits because operator 3's
        // envelope has not been touched in the plug-in yet.
        const auto corner = zorta::graph_handles(zorta::op_envelope(3), e.model())[0];
        // The operators' displays lie 11 control ids apart, so operator 3, two steps on from the
        // first, has control 144.
        const auto& lcd = control_rect(122 + 11 * 2);
        const std::uint32_t rate = op_param(3, OpField::EgR1);
        before = value(rate);
        // Graph coordinates are doubled to get pixels, and the extra 1 aims inside the two-pixel
        // dot instead of at its edge.
        drag(lcd.x + 2 * corner.x + 1, lcd.y + 2 * corner.y + 1, 16, 10);
        edited("envelope corner", rate, before);
    }
    EXPECT_EQ(value(op1_attack), op1_before);

    // The algorithm picker: open it, pick algorithm 12 (row 2, column 4).
    centre_click(control_rect(9));
    before = value(zorta::ALGORITHM);
    // Cells are 55 by 33 units of two pixels. Column 4 and row 2 have the indexes 3 and 1, so the
    // click falls at x = 226 + 2 * 185 = 596 and y = 54 + 2 * 48 = 150.
    click(226 + 2 * (55 * 3 + 20), 54 + 2 * (33 * 1 + 15));
    edited("algorithm", zorta::ALGORITHM, before);
    // The parameter counts from 0, so algorithm 12 is stored as 11.
    EXPECT_EQ(value(zorta::ALGORITHM), 11.0);

    // The matrix page: the depth of slot 3 (velocity to operator 2's level) dragged right,
    // then Escape closes the page.
    centre_click(control_rect(5));
    // Slots count from 0 here, so slot 3 is parameter 163.
    const std::uint32_t depth = 161 + 2;
    before = value(depth);
    // The offsets add up to x = 446 and y = 173. Rows are 20 pixels high, and slot 3 lies two rows
    // below the first.
    drag(160 + 26 + 22 + 92 + 116 + 30, 102 + 21 + 20 * 2 + 10, 60, 0);
    edited("matrix depth", depth, before);
    const KeyCode escape = XKeysymToKeycode(dpy, XK_Escape);
    XTestFakeKeyEvent(dpy, escape, True, CurrentTime);
    XTestFakeKeyEvent(dpy, escape, False, CurrentTime);
    XSync(dpy, False);
    settle(6);
    // Closed: a click where the page was lands on the faceplate beneath, operator 1's tab.
    centre_click(control_rect(11));
    before = value(level);
    // Had the page stayed open, this drag would land on it and the level would not change, so the
    // check below also proves that Escape closed it.
    drag(knob.x + knob.w / 2, knob.y + knob.h / 2, 0, 30);
    edited("knob after the page closed", level, before);

    // Undo and redo have no key in the editor: Ctrl+Z over it is the host's, and nothing moves.
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
    }
    const double kept = value(level);
    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L), z = XKeysymToKeycode(dpy, XK_z);
    // Control goes down before Z and comes up after it, so Z arrives with the modifier held.
    XTestFakeKeyEvent(dpy, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(dpy, z, True, CurrentTime);
    XTestFakeKeyEvent(dpy, z, False, CurrentTime);
    XTestFakeKeyEvent(dpy, ctrl, False, CurrentTime);
    XSync(dpy, False);
    int host_keys = 0;
    EXPECT_TRUE(x11_test::pump_until([&] { tick(); },
                                     [&] {
                                         while (XPending(dpy) > 0) {
                                             XEvent ev;
                                             XNextEvent(dpy, &ev);
                                             host_keys += ev.type == KeyPress;
                                         }
                                         // Two presses are expected, Control and Z, so both must
                                         // have been passed on to the host.
                                         return host_keys >= 2;
                                     }));
    // A few more ticks give an unwanted undo time to show before the value and the sound are
    // compared.
    settle(4);
    EXPECT_EQ(value(level), kept);
    EXPECT_EQ(audio_change(sound, play_note(host)), 0.0);
}
