/*
 * Checks an embedded editor window against a real X server: size and pixels, timers, pointer and
 * key routing, cursors, clipboard, file drops and teardown. open_fake puts a FakeView into a
 * Host's window; input is then made on the Host's connection, and the window handles it when the
 * test calls tick. The two connections are not ordered against each other, so tests sync the
 * host's side and pump ticks until an effect shows. The Host is declared before the window, so
 * that it is torn down after it.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "tessaplate-host-native/editor_window.hpp"
#include "x11_fixture.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace tessaplate_host_native;
using tessaplate_core::Button;
using tessaplate_core::CursorKind;
using tessaplate_core::Key;
using Frame = tessaplate_core::Pixmap;
using tessaplate_core::RawEvent;
using tessaplate_core::RawKind;
using x11_test::FakeView;
using x11_test::Host;

namespace {

// The view pointer does not own anything. The factory hands the object over when the window opens,
// so the pointer is for use only while window is held.
struct Opened {
    std::unique_ptr<EmbeddedWindow> window;
    FakeView* view = nullptr;
};

Opened open_fake(const Host& host, float zoom = 1.0f, double backing = 1.0,
                 std::function<double()> clock = {}) {
    Opened o;
    WindowOptions options;
    options.title = "test";
    options.zoom = zoom;
    options.backing = backing;
    options.clock = std::move(clock);
    // The factory writes o.view through a reference to a local, which works because it runs before
    // open_embedded returns.
    auto result = open_embedded(host.window, options, nullptr, [&] {
        auto v = std::make_unique<FakeView>();
        o.view = v.get();
        return v;
    });
    // An ASSERT needs a function returning void, so a failed open is recorded here and the caller
    // gets an empty window; check it before use where the test could go on.
    EXPECT_TRUE(result.window) << result.error;
    o.window = std::move(result.window);
    return o;
}

// The window's pixels as the screen holds them, as (r, g, b) per pixel.
std::vector<std::uint8_t> screen_rgb(Display* dpy, Window w, unsigned width, unsigned height) {
    XImage* img = XGetImage(dpy, w, 0, 0, width, height, AllPlanes, ZPixmap);
    std::vector<std::uint8_t> out;
    // The empty result of a failed read never equals a real frame, so a comparison fails instead
    // of passing by accident.
    if (img == nullptr)
        return out;
    out.reserve(std::size_t{width} * height * 3);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            // Red sits in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: 0xF0C828 becomes
            // 240, 200, 40. The casts cut off the higher bits.
            const unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
            out.push_back(static_cast<std::uint8_t>(p >> 16));
            out.push_back(static_cast<std::uint8_t>(p >> 8));
            out.push_back(static_cast<std::uint8_t>(p));
        }
    XDestroyImage(img);
    return out;
}

// Uses the same row order as screen_rgb and leaves out alpha, which the screen's pixels do not
// carry, so the two vectors compare directly.
std::vector<std::uint8_t> pixmap_rgb(const Frame& p) {
    std::vector<std::uint8_t> out;
    for (unsigned y = 0; y < p.height(); ++y)
        for (unsigned x = 0; x < p.width(); ++x) {
            const auto px = p.pixel(x, y);
            out.insert(out.end(), {px.r, px.g, px.b});
        }
    return out;
}

void geometry(Display* dpy, Window w, unsigned& width, unsigned& height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    // Asks the server, so the result is the size the window really has there and not one
    // remembered by the client.
    XGetGeometry(dpy, w, &root, &x, &y, &width, &height, &border, &depth);
}

// The count includes the two dot entries and the descriptor opendir itself holds, so just the
// difference between two calls means anything.
int open_fds() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr)
            ++n;
        closedir(d);
    }
    return n;
}

// Bytes the heap holds for live allocations (freed frames may stay mapped, so not the RSS).
long heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    // Large blocks such as frames may be mapped apart from the heap, so both figures are needed to
    // notice one that is kept.
    return static_cast<long>(m.uordblks + m.hblkhd);
}

// Drains the host window's queue; gives the key presses that reached it.
int host_key_presses(Display* dpy) {
    // Other events are thrown away, and a press is reported once. Callers that wait over several
    // turns therefore add up the results.
    int n = 0;
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        n += ev.type == KeyPress;
    }
    return n;
}

// A key pressed and released on the server.
void tap_key(Display* dpy, KeySym sym) {
    // The keycode is looked up in the server's current mapping, as XTest injects keys and not
    // symbols. The final sync makes sure both events are processed before the window is ticked.
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XSync(dpy, False);
}

// Xlib has one error handler for the whole process, and its default one ends the program. This one
// counts instead, which shows whether a stray error reached it.
int sentinel_errors = 0;
int sentinel_handler(Display*, XErrorEvent*) {
    ++sentinel_errors;
    return 0;
}

}  // namespace

// The window and the offline frame go through the same paint code, so a difference points at
// scaling, sizing or the way to the screen.
TEST(EditorWindow, ScreenshotEqualsTheOfflineFrameAtEveryZoom) {
    REQUIRE_XVFB();
    Host host;
    // Sizes are 1120 by 546 times zoom times backing. The last case reaches 1.5 as 0.75 times 2
    // and must match the plain 1.5 zoom.
    const struct {
        float zoom;
        double backing;
        unsigned w, h;
    } cases[] = {{1.0f, 1.0, 1120, 546},
                 {1.25f, 1.0, 1400, 683},
                 {1.5f, 1.0, 1680, 819},
                 {2.0f, 1.0, 2240, 1092},
                 {0.75f, 2.0, 1680, 819}};
    for (const auto& c : cases) {
        Opened o = open_fake(host, c.zoom, c.backing);
        ASSERT_TRUE(o.window);
        unsigned w = 0, h = 0;
        geometry(host.dpy, o.window->native_window(), w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        // The first frame is on screen when open returns, before any tick.
        EXPECT_EQ(o.window->presents(), 1u);
        Frame offline(w, h);
        FakeView::paint(offline.view(), c.zoom * static_cast<float>(c.backing));
        // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would try to print parts
        // of two vectors with millions of bytes.
        EXPECT_TRUE(screen_rgb(host.dpy, o.window->native_window(), w, h) == pixmap_rgb(offline)) << c.zoom;
    }
}

TEST(EditorWindow, ZoomAndHostScaleChangesResizeAndRedraw) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    const Window w = o.window->native_window();
    for (int i = 0; i < 5; ++i) {  // the map's expose shows the frame once more
        o.window->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Taken once the opening exposes have been handled, so any later present must come from the
    // zoom calls.
    const auto presents = o.window->presents();
    o.window->set_zoom(1.0f);  // the current zoom: nothing
    o.window->tick();
    EXPECT_EQ(o.window->presents(), presents);

    o.window->set_zoom(1.5f);
    // The new scale need not reach the view within the call to set_zoom, so the test ticks until
    // it does, then once more before reading size and pixels.
    ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return o.view->scale == 1.5f; }));
    o.window->tick();
    unsigned width = 0, height = 0;
    geometry(host.dpy, w, width, height);
    EXPECT_EQ(width, 1680u);
    EXPECT_EQ(height, 819u);
    Frame offline(width, height);
    FakeView::paint(offline.view(), 1.5f);
    EXPECT_TRUE(screen_rgb(host.dpy, w, width, height) == pixmap_rgb(offline));

    // The backing multiplies the zoom already set: 1.5 times 2 is 3, which makes 1120 by 546 into
    // 3360 by 1638.
    o.window->set_backing(2.0);
    ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return o.view->scale == 3.0f; }));
    geometry(host.dpy, w, width, height);
    EXPECT_EQ(width, 3360u);
    EXPECT_EQ(height, 1638u);
}

// Ticking an unchanged window must cost neither a draw nor a copy to the screen.
TEST(EditorWindow, IdleWindowRendersAndPresentsNothing) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    // These first turns take up the expose events that follow mapping; counted later, they would
    // look like idle presents.
    for (int i = 0; i < 5; ++i)
        o.window->tick();
    const auto presents = o.window->presents();
    const int renders = o.view->renders;
    for (int i = 0; i < 100; ++i) {
        o.window->tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(o.window->presents(), presents);
    EXPECT_EQ(o.view->renders, renders);
    // Shows that the editor was being ticked, so the unchanged counters do not merely mean that
    // nothing ran.
    EXPECT_FALSE(o.view->ticks.empty());

    // The badge reaches the view within the call, but its picture waits for the next tick, which
    // presents exactly once.
    o.window->set_badge("v0.1.7 abc");
    EXPECT_EQ(o.view->badge, "v0.1.7 abc");
    o.window->tick();
    EXPECT_EQ(o.window->presents(), presents + 1);
}

TEST(EditorWindow, TheEditorTicksAtMostEvery8ms) {
    REQUIRE_XVFB();
    Host host;
    // The clock lambda reads this variable by reference, so adding to it moves the window's time
    // without any real waiting.
    double now = 1000.0;
    Opened o = open_fake(host, 1.0f, 1.0, [&] { return now; });
    o.window->tick();  // both timers at t = 1000: one editor tick
    ASSERT_EQ(o.view->ticks.size(), 1u);
    // At 1003 just 3 ms have passed since the last editor tick, so the window's turn must not
    // reach the view.
    now += 3;
    o.window->tick();
    EXPECT_EQ(o.view->ticks.size(), 1u);
    // At 1008 exactly 8 ms have passed, which shows that the limit itself is enough. The view
    // receives the clock's own value.
    now += 5;
    o.window->tick();
    EXPECT_EQ(o.view->ticks.size(), 2u);
    EXPECT_EQ(o.view->ticks.back(), 1008.0);
}

TEST(EditorWindow, PointerInputReachesTheViewInLogicalCoordinates) {
    REQUIRE_XVFB();
    Host host;
    // (zoom, host scale): physical pixels per logical pixel are their product
    const std::pair<float, double> scales[] = {
        {1.0f, 1.0}, {1.25f, 1.0}, {1.5f, 1.0}, {2.0f, 1.0}, {1.0f, 2.0}};
    for (const auto& [z, backing] : scales) {
        // Used below to turn logical places into physical ones. The chosen places stay whole at
        // each scale, such as 200, 100 and 128 becoming 250, 125 and 160 at 1.25, so no rounding
        // blurs the comparison.
        const float zoom = z * static_cast<float>(backing);
        Opened o = open_fake(host, z, backing);
        const auto sync = [&] { XSync(host.dpy, False); };
        o.window->tick();
        // A press with no motion into the window since it opened: it must still land there.
        XTestFakeMotionEvent(host.dpy, 0, 3500, 1750, CurrentTime);  // outside (the host's window)
        sync();
        o.window->tick();
        // Drops whatever opening and moving away produced, so the list starts with this sequence.
        o.view->events.clear();
        // This warp is relative to the embedded window, while the XTest motion below uses screen
        // coordinates. They agree because both windows start at the screen's origin.
        XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, static_cast<int>(200 * zoom),
                     static_cast<int>(100 * zoom));
        XTestFakeButtonEvent(host.dpy, 1, True, CurrentTime);
        XTestFakeMotionEvent(host.dpy, 0, static_cast<int>(200 * zoom), static_cast<int>(128 * zoom),
                             CurrentTime);
        XTestFakeButtonEvent(host.dpy, 1, False, CurrentTime);
        // Buttons 4 and 5 are the wheel in X. They must turn into steps of +1 and -1, and their
        // releases must produce no event.
        XTestFakeButtonEvent(host.dpy, 4, True, CurrentTime);
        XTestFakeButtonEvent(host.dpy, 4, False, CurrentTime);
        XTestFakeButtonEvent(host.dpy, 5, True, CurrentTime);
        XTestFakeButtonEvent(host.dpy, 5, False, CurrentTime);
        XTestFakeButtonEvent(host.dpy, 3, True, CurrentTime);
        XTestFakeButtonEvent(host.dpy, 3, False, CurrentTime);
        XTestFakeButtonEvent(host.dpy, 9, True, CurrentTime);
        XTestFakeButtonEvent(host.dpy, 9, False, CurrentTime);
        sync();
        ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); },
                                         [&] {
                                             int ups = 0;
                                             for (const auto& e : o.view->events)
                                                 ups += e.kind == RawKind::Up;
                                             // Buttons 1, 3 and 9 give one release each. Button 9
                                             // goes last, so its release marks the end of the
                                             // whole sequence.
                                             return ups >= 3;
                                         }))
            << zoom;
        std::vector<RawEvent> got;
        for (auto e : o.view->events) {
            if (e.kind == RawKind::Leave)
                continue;  // warps may cross the border first
            e.at = 0;
            got.push_back(e);
        }
        // The warp's motion and the synthetic one before the press may both show; keep the
        // sequence from the press on and check the position it carries.
        auto press =
            std::find_if(got.begin(), got.end(), [](const RawEvent& e) { return e.kind == RawKind::Down; });
        ASSERT_NE(press, got.end()) << zoom;
        const std::vector<RawEvent> expected = {
            RawEvent::down(200, 100),
            RawEvent::move(200, 128, {}),
            RawEvent::up(200, 128),
            RawEvent::wheel(200, 128, 0, 1),
            RawEvent::wheel(200, 128, 0, -1),
            RawEvent::down(200, 128, Button::right()),
            RawEvent::up(200, 128, Button::right()),
            RawEvent::down(200, 128, Button::other(tessaplate_core::BUTTON_FORWARD)),
            RawEvent::up(200, 128, Button::other(tessaplate_core::BUTTON_FORWARD)),
        };
        // Starting at the first press leaves out a varying number of motions before it; from there
        // on the count has to match exactly.
        std::vector<RawEvent> tail(press, got.end());
        // Motion during the press carries the button mask; modifiers stay clear.
        ASSERT_EQ(tail.size(), expected.size()) << zoom;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(tail[i].kind, expected[i].kind) << zoom << " #" << i;
            EXPECT_FLOAT_EQ(tail[i].x, expected[i].x) << zoom << " #" << i;
            EXPECT_FLOAT_EQ(tail[i].y, expected[i].y) << zoom << " #" << i;
            EXPECT_EQ(tail[i].button, expected[i].button) << zoom << " #" << i;
            EXPECT_EQ(tail[i].dy, expected[i].dy) << zoom << " #" << i;
        }
    }
}

TEST(EditorWindow, KeysGoToTheHostUnlessAPanelTakesText) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    o.window->tick();
    // The pointer is placed inside the editor, where a window would most easily take keys away
    // from its host.
    XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, 50, 50);
    XSync(host.dpy, False);
    const KeyCode a = XKeysymToKeycode(host.dpy, XK_a);
    const auto press_a = [&] { tap_key(host.dpy, XK_a); };
    const auto host_keys = [&] { return host_key_presses(host.dpy); };
    // Empties the queue of earlier events so that the next count belongs to this press.
    host_keys();
    press_a();
    int seen = 0;
    // Reading the host's queue empties it, so the counts are summed over the turns.
    EXPECT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return (seen += host_keys()) > 0; }));
    for (const auto& e : o.view->events)
        EXPECT_NE(e.kind, RawKind::Key);

    o.view->text = true;  // a text field opens: the editor takes the keyboard
    // The view's answer changed without any event, so the window needs a turn to notice it before
    // keys are sent.
    o.window->tick();
    o.view->events.clear();
    press_a();
    const KeyCode shift = XKeysymToKeycode(host.dpy, XK_Shift_L);
    XTestFakeKeyEvent(host.dpy, shift, True, CurrentTime);
    XTestFakeKeyEvent(host.dpy, a, True, CurrentTime);
    // Shift is let go while the letter is still down. The expected keys are therefore a press and
    // release of a, then a press of A; the missing release follows further down.
    XTestFakeKeyEvent(host.dpy, shift, False, CurrentTime);
    XSync(host.dpy, False);
    const auto keys = [&] {
        std::vector<RawEvent> k;
        for (auto e : o.view->events)
            if (e.kind == RawKind::Key)
                k.push_back(e);
        return k;
    };
    ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return keys().size() >= 3; }));
    const auto k = keys();
    EXPECT_EQ(k[0].key, Key{'a'});
    EXPECT_TRUE(k[0].pressed);
    EXPECT_FALSE(k[1].pressed);
    EXPECT_EQ(k[2].key, Key{'A'});  // shift alone sent nothing
    EXPECT_TRUE(k[2].modifiers.shift);
    EXPECT_EQ(host_keys(), 0);

    o.view->text = false;  // closed: the host's focus comes back
    o.window->tick();
    // The letter from the shifted press is still held. Letting it go first makes the following tap
    // a fresh press.
    XTestFakeKeyEvent(host.dpy, a, False, CurrentTime);
    press_a();
    seen = 0;
    EXPECT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return (seen += host_keys()) > 0; }));
}

// Other layouts' letters have keysyms outside Latin-1; switching layouts remaps the keys while
// the window is open (Xlib follows the server's mapping). A spare keycode stands in for a key of
// each layout in turn.
TEST(EditorWindow, KeysOfEveryLayoutTypeTheirLetters) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    o.view->text = true;
    o.window->tick();
    XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, 50, 50);
    XSync(host.dpy, False);

    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(host.dpy, &lo, &hi);
    // Returns one flat table with `per` symbols for each keycode, starting at lo.
    KeySym* map = XGetKeyboardMapping(host.dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    int spare = 0;
    for (int c = hi; c >= lo && spare == 0; --c) {
        bool empty = true;
        // A keycode is free if its whole row is empty. With lo 8 and 7 symbols per key, keycode 10
        // owns entries 14 to 20.
        for (int i = 0; i < per; ++i)
            empty = empty && map[(c - lo) * per + i] == NoSymbol;
        if (empty)
            spare = c;
    }
    XFree(map);
    // Zero can mean "none found" because X keycodes start at 8.
    ASSERT_NE(spare, 0) << "no unmapped keycode on the server";

    struct Case {
        KeySym sym;
        std::uint32_t typed;
    };
    // The named symbols have legacy numbers that must be translated. The last one is the direct
    // form, 0x01000000 plus the code point, so 0x0100263A types 0x263A.
    for (const Case c :
         {Case{XK_Cyrillic_a, 0x0430}, Case{XK_Greek_omega, 0x03C9}, Case{XK_hebrew_aleph, 0x05D0},
          Case{XK_Thai_kokai, 0x0E01}, Case{XK_EuroSign, 0x20AC}, Case{0x0100263A, 0x263A}}) {
        KeySym sym = c.sym;
        XChangeKeyboardMapping(host.dpy, spare, 1, &sym, 1);
        XSync(host.dpy, False);
        // The sync above puts the new mapping on the server, and this turn lets the window take
        // notice of it before the key arrives.
        o.window->tick();
        o.view->events.clear();
        XTestFakeKeyEvent(host.dpy, static_cast<unsigned>(spare), True, CurrentTime);
        XTestFakeKeyEvent(host.dpy, static_cast<unsigned>(spare), False, CurrentTime);
        XSync(host.dpy, False);
        // Empty until a press shows up, so the same helper serves both as the wait condition and
        // as the value to check.
        const auto pressed = [&]() -> std::optional<Key> {
            for (const auto& e : o.view->events)
                if (e.kind == RawKind::Key && e.pressed)
                    return e.key;
            return std::nullopt;
        };
        ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return pressed().has_value(); }));
        EXPECT_EQ(pressed()->value, c.typed) << "keysym 0x" << std::hex << c.sym;
    }
    KeySym none = NoSymbol;
    // The server is shared by the whole test program, so the borrowed keycode is emptied again for
    // later tests.
    XChangeKeyboardMapping(host.dpy, spare, 1, &none, 1);
    XSync(host.dpy, False);
}

TEST(EditorWindow, AnOpenPanelGetsEscapeAndTheHostKeepsEveryOtherKey) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    // A panel is open but takes_text stays false, so this is a different case from the text field:
    // one key is claimed and the rest are not.
    o.view->panel = true;
    o.window->tick();
    XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, 50, 50);
    XSync(host.dpy, False);
    const auto host_keys = [&] { return host_key_presses(host.dpy); };
    const auto press = [&](KeySym sym) { tap_key(host.dpy, sym); };
    const auto view_keys = [&] {
        std::vector<Key> k;
        for (const auto& e : o.view->events)
            if (e.kind == RawKind::Key && e.pressed)
                k.push_back(e.key);
        return k;
    };
    host_keys();
    press(XK_Escape);
    // Waiting for the view first gives the key time to be routed; checking the host straight away
    // could pass too early.
    ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return !view_keys().empty(); }));
    EXPECT_EQ(view_keys().front(), Key::from_name("Escape"));
    EXPECT_EQ(host_keys(), 0);
    // The focus stays with the host: the panel takes no text.
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(host.dpy, &focus, &revert);
    EXPECT_NE(focus, o.window->native_window());

    press(XK_space);  // a host's transport key
    int seen = 0;
    EXPECT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return (seen += host_keys()) > 0; }));
    // Still one press, the Escape, so the space reached the host without being shown to the view
    // as well.
    EXPECT_EQ(view_keys().size(), 1u);
}

TEST(EditorWindow, CursorKindsLoadTheirShapes) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, 20, 20);
    XSync(host.dpy, False);
    int x = 20;
    for (int k = 1; k <= 8; ++k) {
        // Runs through the values 1 to 7 and then 0.
        const auto kind = static_cast<CursorKind>(k % 8);
        o.view->cursor_kind = kind;
        // Moving one pixel further each time makes sure a real motion event comes with the new
        // kind; a warp to the same place would produce none.
        XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, ++x, 20);
        XSync(host.dpy, False);
        const CursorChoice choice = cursor_choice(kind);
        // Accepts a listed theme name or any core font shape, because the machine may have no
        // cursor theme. The exact core shapes are checked by the table further down.
        const auto expected = [&] {
            const std::string name = o.window->cursor_name();
            for (const char* t : choice.theme_names)
                if (name == t)
                    return true;
            return !name.empty() && name.rfind("XC_", 0) == 0;
        };
        ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, expected))
            << k << " " << o.window->cursor_name();
    }
    const struct {
        CursorKind kind;
        const char* core;
    } core[] = {{CursorKind::Arrow, "XC_left_ptr"},
                {CursorKind::ResizeUpDown, "XC_sb_v_double_arrow"},
                {CursorKind::ResizeNwSe, "XC_bottom_right_corner"},
                {CursorKind::ResizeNeSw, "XC_bottom_left_corner"},
                {CursorKind::IBeam, "XC_xterm"}};
    // Without a cursor theme (as on a bare test server) the core font's shapes stand in.
    if (o.window->cursor_name().rfind("XC_", 0) == 0) {
        // x carries on from the loop above, so these warps are real moves too.
        for (const auto& c : core) {
            o.view->cursor_kind = c.kind;
            XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, ++x, 20);
            XSync(host.dpy, False);
            EXPECT_TRUE(x11_test::pump_until([&] { o.window->tick(); },
                                             [&] { return o.window->cursor_name() == c.core; }))
                << c.core << " got " << o.window->cursor_name();
        }
    }
}

namespace {

// Owns a selection on a connection of its own and answers requests for it from a thread.
class SelectionOwner {
  public:
    SelectionOwner(const char* selection, std::vector<std::pair<std::string, std::string>> targets)
        : targets_(std::move(targets)) {
        XInitThreads();
        dpy_ = XOpenDisplay(nullptr);
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(dpy_, selection, False);
        XSetSelectionOwner(dpy_, selection_, win_, CurrentTime);
        // Ownership is settled on the server before the constructor returns, so a request made
        // right afterwards finds this owner. The thread starts last, when the members it uses are
        // set.
        XSync(dpy_, False);
        thread_ = std::thread([this] { serve(); });
    }
    ~SelectionOwner() {
        // The thread has to be joined before the connection closes, since serve reads from it.
        // Closing also gives up the selection, which leaves it free for the next owner.
        stop_ = true;
        thread_.join();
        XDestroyWindow(dpy_, win_);
        XCloseDisplay(dpy_);
    }
    Window window() const { return win_; }
    Display* display() const { return dpy_; }
    std::atomic<int> requests{0};

  private:
    void serve() {
        while (!stop_) {
            // XNextEvent alone would block until an event came and never look at stop_. Polling
            // with a short sleep lets the destructor end the thread.
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type != SelectionRequest)
                    continue;
                ++requests;
                const XSelectionRequestEvent& r = ev.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.time = r.time;
                // None tells the requestor that the conversion is refused. It stays that way
                // unless the wanted target is in the list.
                reply.xselection.property = None;
                for (const auto& [name, value] : targets_) {
                    if (XInternAtom(dpy_, name.c_str(), False) != r.target)
                        continue;
                    // The data is stored on the requestor's window before the notification goes
                    // out, because the requestor reads it as soon as it is told.
                    XChangeProperty(dpy_, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(value.data()),
                                    static_cast<int>(value.size()));
                    reply.xselection.property = r.property;
                }
                XSendEvent(dpy_, r.requestor, False, NoEventMask, &reply);
                XFlush(dpy_);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::vector<std::pair<std::string, std::string>> targets_;
    Display* dpy_;
    Window win_;
    Atom selection_;
    // Written by the test's thread and read by the serving one, hence atomic.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

TEST(EditorWindow, ClipboardTextInUtf8AndLatin1) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    EXPECT_FALSE(o.window->clipboard_text(50));  // no owner
    {
        // Both forms are offered with different content, so getting "x" would show that the poorer
        // one was chosen. The literals are split because a hex escape would otherwise swallow the
        // digits 01 after it.
        SelectionOwner owner("CLIPBOARD", {{"UTF8_STRING", "Bass \xe2\x80\x9c"
                                                           "01\xe2\x80\x9d"},
                                           {"STRING", "x"}});
        EXPECT_EQ(o.window->clipboard_text(), "Bass \xe2\x80\x9c"
                                              "01\xe2\x80\x9d");
    }
    {
        // The single Latin-1 byte E9 must come back as the two UTF-8 bytes C3 A9.
        SelectionOwner owner("CLIPBOARD", {{"STRING", "Caf\xe9"}});  // an owner that knows only Latin-1
        EXPECT_EQ(o.window->clipboard_text(), "Caf\xc3\xa9");
    }
    {
        // A successful answer with no bytes counts as having no text, not as an empty string.
        SelectionOwner owner("CLIPBOARD", {{"UTF8_STRING", ""}});
        EXPECT_FALSE(o.window->clipboard_text());
    }
    {
        // This owner offers neither UTF8_STRING nor STRING, so requests for those are refused and
        // no text results.
        SelectionOwner owner("CLIPBOARD", {{"INCR", ""}});
        EXPECT_FALSE(o.window->clipboard_text());
    }
}

TEST(EditorWindow, FileDropsArriveDecoded) {
    REQUIRE_XVFB();
    Host host;
    Opened o = open_fake(host);
    o.window->tick();
    SelectionOwner source("XdndSelection",
                          {{"text/uri-list", "file:///tmp/My%20Presets/%C3%A9t%C3%A9%20pad.preset\r\n"}});
    Display* sd = source.display();
    const auto atom = [&](const char* n) { return XInternAtom(sd, n, False); };
    const Window target = o.window->native_window();
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A drag source looks for this property to learn whether a window takes drops and up to which
    // protocol version.
    XGetWindowProperty(host.dpy, target, XInternAtom(host.dpy, "XdndAware", False), 0, 1, False, XA_ATOM,
                       &type, &format, &count, &after, &data);
    ASSERT_NE(data, nullptr);
    // Xlib hands out 32-bit property items as long, whatever the size of long, so the cast must
    // not be to a 32-bit type.
    EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
    XFree(data);

    // The host's connection stands in for the drag source's replies.
    Window listener = XCreateSimpleWindow(host.dpy, DefaultRootWindow(host.dpy), 0, 0, 1, 1, 0, 0, 0);
    XSync(host.dpy, False);
    // In these messages the first item names the source window. It is the listener, so the
    // window's replies land in the host connection's queue.
    const auto send = [&](const char* type_name, long l1, long l2, long l3, long l4) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = XInternAtom(host.dpy, type_name, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = static_cast<long>(listener);
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(host.dpy, target, False, NoEventMask, &ev);
        XSync(host.dpy, False);
    };
    (void)atom;
    // XdndSelection is owned by `source`; the protocol messages come from `listener`.
    send("XdndEnter", 5L << 24, static_cast<long>(XInternAtom(host.dpy, "text/uri-list", False)), 0, 0);
    // The position is packed as x in the high 16 bits and y in the low 16, in screen coordinates:
    // 300 and 150. With the window at the origin and scale 1 they are logical coordinates too.
    send("XdndPosition", 0, (300L << 16) | 150L, CurrentTime,
         static_cast<long>(XInternAtom(host.dpy, "XdndActionCopy", False)));
    // Ticks the window so that it can answer, then searches the host's queue. Events that do not
    // match are lost, so replies must be asked for in the order they come.
    const auto next_reply = [&](const char* name) -> std::optional<XClientMessageEvent> {
        std::optional<XClientMessageEvent> got;
        x11_test::pump_until([&] { o.window->tick(); },
                             [&] {
                                 while (XPending(host.dpy) > 0) {
                                     XEvent ev;
                                     XNextEvent(host.dpy, &ev);
                                     if (ev.type == ClientMessage &&
                                         ev.xclient.message_type == XInternAtom(host.dpy, name, False))
                                         got = ev.xclient;
                                 }
                                 return got.has_value();
                             });
        return got;
    };
    const auto status = next_reply("XdndStatus");
    ASSERT_TRUE(status);
    // Bit 0 says that the drop would be accepted.
    EXPECT_EQ(status->data.l[1] & 1, 1);
    EXPECT_EQ(static_cast<Atom>(status->data.l[4]), XInternAtom(host.dpy, "XdndActionCopy", False));

    o.view->events.clear();
    send("XdndDrop", 0, CurrentTime, 0, 0);
    // While this waits, the window fetches the file list from the source's thread. Finished is the
    // last step, so the drop event can be checked as soon as it arrives.
    const auto finished = next_reply("XdndFinished");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data.l[1] & 1, 1);
    ASSERT_EQ(o.view->events.size(), 1u);
    EXPECT_EQ(o.view->events[0].kind, RawKind::DropPaths);
    EXPECT_EQ(o.view->events[0].drop.paths,
              std::vector<std::string>{"/tmp/My Presets/\xc3\xa9t\xc3\xa9 pad.preset"});
    // The drop message carries no coordinates, so these must have been kept from the position
    // message before it.
    EXPECT_FLOAT_EQ(o.view->events[0].x, 300);
    EXPECT_FLOAT_EQ(o.view->events[0].y, 150);
    XDestroyWindow(host.dpy, listener);
}

TEST(EditorWindow, ClosingLeavesNoWindowAndReopeningLeaksNothing) {
    REQUIRE_XVFB();
    Host host;
    {
        Opened o = open_fake(host);
        o.window->show();
        o.window->tick();
        EXPECT_EQ(host.children().size(), 1u);
        o.window.reset();
    }
    EXPECT_TRUE(host.children().empty());

    // Taken after one full open and close, so descriptors that are opened once and kept for the
    // whole process do not count as a leak.
    const int fds = open_fds();
    long heap_after_warmup = 0;
    for (int i = 0; i < 20; ++i) {
        // Switching between two sizes makes the reopened windows allocate different frames, so a
        // block cannot simply be reused from the round before.
        Opened o = open_fake(host, i % 2 == 0 ? 1.0f : 2.0f);
        o.window->tick();
        o.window.reset();
        // The first three rounds fill caches that live on in the libraries, and the mark is set
        // after the third window is gone.
        if (i == 2)
            heap_after_warmup = heap_in_use();
    }
    EXPECT_TRUE(host.children().empty());
    EXPECT_EQ(open_fds(), fds);
    // Even the smaller frame has 1120 times 546, or 611520, pixels, so a single frame kept back
    // goes far over this limit of 65536 bytes.
    EXPECT_LT(heap_in_use() - heap_after_warmup, 64 * 1024) << "bytes held after 17 more reopenings";
}

TEST(EditorWindow, SurvivesTheHostDestroyingItsParentAndLeavesTheHostsErrorHandler) {
    REQUIRE_XVFB();
    sentinel_errors = 0;
    // Installed before the window opens, so it plays the part of a handler the host already had.
    XSetErrorHandler(&sentinel_handler);
    Host host;
    Opened o = open_fake(host);
    o.window->tick();
    // Destroying a window also destroys its children on the server, so the editor's window
    // vanishes without its own side asking for it.
    XDestroyWindow(host.dpy, host.window);
    // Keeps the Host's destructor from destroying the window a second time, which would raise an
    // error.
    host.window = 0;
    XSync(host.dpy, False);
    // The window learns of its end from the server, so alive() changes only after some turns.
    ASSERT_TRUE(x11_test::pump_until([&] { o.window->tick(); }, [&] { return !o.window->alive(); }));
    // A host may go on calling after the parent is gone; these calls and the reset must neither
    // crash nor raise an error that the sentinel sees.
    o.window->set_zoom(2.0f);
    o.window->show();
    o.window->hide();
    o.window->tick();
    o.window.reset();
    // XSetErrorHandler returns the handler it replaces, so this checks who was installed and at
    // the same time puts Xlib's default back for later tests.
    EXPECT_EQ(XSetErrorHandler(nullptr), &sentinel_handler);  // ours never stayed installed
    EXPECT_EQ(sentinel_errors, 0);  // and no error of our connection reached the host's
}

TEST(EditorWindow, OpeningOnAMissingParentFails) {
    REQUIRE_XVFB();
    // Zero is turned down as no handle at all, with a different message from a number that names
    // no existing window.
    auto r = open_embedded(0, {}, nullptr, [] { return std::make_unique<FakeView>(); });
    EXPECT_FALSE(r.window);
    EXPECT_EQ(r.error, "host window has no usable handle");
    r = open_embedded(0x7fffff, {}, nullptr, [] { return std::make_unique<FakeView>(); });
    EXPECT_FALSE(r.window);
    EXPECT_EQ(r.error, "the host window does not exist");
}

TEST(EditorWindow, CallsFromInsideTheEditorAreSkippedAndLoseNoInput) {
    REQUIRE_XVFB();
    Host host;
    double now = 1000.0;
    Opened o = open_fake(host, 1.0f, 1.0, [&] { return now; });
    // Steps of 20 ms exceed the 8 ms limit, so the editor ticks on these turns and the opening
    // events are out of the way.
    for (int i = 0; i < 3; ++i) {
        now += 20.0;
        o.window->tick();
    }
    o.view->events.clear();
    int inner = 0;
    o.view->on_tick = [&] {
        ++inner;
        // The host ticks the window and hands it a badge from inside the editor's tick, while a
        // motion arrives: nothing runs now, and the motion waits for the next turn.
        XWarpPointer(host.dpy, None, o.window->native_window(), 0, 0, 0, 0, 40, 30);
        // The motion is already processed by the server when the inner tick runs, so that tick has
        // something it could wrongly take or lose.
        XSync(host.dpy, False);
        o.window->tick();
        o.window->set_badge("dropped");
        o.window->set_zoom(2.0f);
    };
    now += 20.0;
    o.window->tick();
    EXPECT_EQ(inner, 1);  // the inner tick did not tick the editor again
    // The nested badge and zoom calls are dropped and not queued: both values are unchanged after
    // the outer tick has finished.
    EXPECT_TRUE(o.view->badge.empty());
    EXPECT_EQ(o.view->scale, 1.0f);
    // Without this the hook would warp the pointer and repeat the nested calls on each later turn.
    o.view->on_tick = nullptr;
    // At scale 1 the physical 40, 30 of the warp is also the logical position, so an exact
    // comparison works.
    const auto moved = [&] {
        for (const auto& e : o.view->events)
            if (e.kind == RawKind::Move && e.x == 40.0f && e.y == 30.0f)
                return true;
        return false;
    };
    EXPECT_TRUE(x11_test::pump_until(
        [&] {
            // The clock stands still unless moved by hand, and the window's timers would then
            // never come due.
            now += 20.0;
            o.window->tick();
        },
        moved));
}
