/*
 * Checks how window events become editor input, how zoom steps are picked and how dropped URI
 * lists become paths. Translator keeps state between calls, namely the current scale and the last
 * pointer position, so the order of calls in its first test matters. The zoom and URI functions
 * are checked by their results alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessaplate-host-native/editor_window.hpp"

using namespace tessaplate_host_native;
using tessaplate_core::Button;
using tessaplate_core::Key;
using tessaplate_core::RawEvent;
using tessaplate_core::RawKind;
using K = ShellEvent::Kind;

namespace {
ShellEvent shell(K kind, double x = 0, double y = 0) {
    ShellEvent e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    return e;
}
ShellEvent key(const char* name, bool pressed) {
    ShellEvent e = shell(K::Key);
    e.key = name;
    e.pressed = pressed;
    return e;
}
}  // namespace

TEST(Translator, PositionsComeFromTheLastMotionAndResetWithTheScale) {
    Translator t;
    // The first factor divides pointer positions, so a motion to (250, 125) becomes (100, 50). The
    // second is the host scale, used for pixel scrolling.
    t.set_scale(2.5, 2.0);  // zoom 1.25 at host scale 2
    ShellEvent press = shell(K::ButtonPressed);
    press.button = Button::right();
    // A position of (-1, -1) stands for an unknown pointer position.
    EXPECT_EQ(*t.translate(press), RawEvent::down(-1, -1, Button::right()));  // no motion yet

    EXPECT_EQ(*t.translate(shell(K::PointerMoved, 250, 125)), RawEvent::move(100, 50));
    press.button = Button::left();
    EXPECT_EQ(*t.translate(press), RawEvent::down(100, 50));
    ShellEvent lines = shell(K::WheelLines);
    lines.dy = -1;
    EXPECT_EQ(*t.translate(lines), RawEvent::wheel(100, 50, 0, -1));
    ShellEvent pixels = shell(K::WheelPixels);
    pixels.dy = 32;  // 32 px at host scale 2 is one line
    // Half of the 32 px that make one line, with the sign kept, hence -0.5.
    pixels.dx = -16;
    EXPECT_EQ(*t.translate(pixels), RawEvent::wheel(100, 50, -0.5f, 1));

    t.set_scale(1.0, 1.0);
    // Changing the scale discards the stored (100, 50), so the release reports an unknown position
    // until the next motion.
    EXPECT_EQ(*t.translate(shell(K::ButtonReleased)), RawEvent::up(-1, -1));

    // A drop carries its own coordinates and uses them even though no motion has followed the
    // scale change.
    ShellEvent drop = shell(K::FilesDropped, 30, 40);
    drop.paths = {"/a b"};
    EXPECT_EQ(*t.translate(drop), RawEvent::drop_paths({"/a b"}, 30, 40));
}

TEST(Translator, KeysAndEventsWithoutMeaning) {
    Translator t;
    EXPECT_EQ(*t.translate(key("a", true)), RawEvent::key_event(Key{'a'}, true));
    EXPECT_EQ(*t.translate(key("Enter", false)), RawEvent::key_event(Key{Key::ENTER}, false));
    // An empty key name still produces an event, marked unidentified, whereas a modifier name
    // produces none.
    EXPECT_EQ(*t.translate(key("", true)), RawEvent::key_event(Key{Key::UNIDENTIFIED}, true));
    EXPECT_FALSE(t.translate(key("Shift", true)));  // modifier keys alone give nothing
    EXPECT_FALSE(t.translate(key("Shift", false)));
    EXPECT_EQ(t.translate(shell(K::PointerLeft))->kind, RawKind::Leave);
    EXPECT_EQ(t.translate(shell(K::FocusLost))->kind, RawKind::FocusLost);
    for (K k :
         {K::OtherDropped, K::PointerEntered, K::DragEntered, K::DragMoved, K::DragLeft, K::FocusGained})
        EXPECT_FALSE(t.translate(shell(k))) << static_cast<int>(k);
}

TEST(ZoomSteps, NearestAndForSize) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float in, out;
    } nearest[] = {{0.875f, 0.75f}, {1.125f, 1.0f}, {1.9f, 2.0f}, {0.1f, 0.75f}, {9.0f, 2.0f}, {nan, 0.75f}};
    for (const auto& c : nearest)
        EXPECT_EQ(nearest_zoom(c.in), c.out) << c.in;

    EXPECT_EQ(zoom_for_size(1120, 546, 1400, 683), 1.25f);
    // The ratios are about 1.16 and 1.28, and both are nearest to 1.25.
    EXPECT_EQ(zoom_for_size(1120, 546, 1300, 700), 1.25f);
    // The smaller ratio decides: zero width gives 0.75 although the height alone would give 1.25.
    // An infinite size or a zero base size falls back to 1.0 instead.
    EXPECT_EQ(zoom_for_size(1120, 546, 0, 683), 0.75f);
    EXPECT_EQ(zoom_for_size(1120, 546, std::numeric_limits<double>::infinity(), 683), 1.0f);
    EXPECT_EQ(zoom_for_size(0, 0, 100, 100), 1.0f);
}

TEST(UriList, FilePathsDecoded) {
    // Five of these ten lines survive, in order. The comment, the http link, the foreign host, the
    // cut-off escape and the encoded NUL are each dropped without stopping the rest. Line ends may
    // be CRLF or LF, and the scheme matches in any case. A literal question mark ends the path,
    // while %3F decodes to one inside it.
    const std::string list = "# dragged from a file manager\r\n"
                             "file:///home/user/a%20b.preset\r\n"
                             "file://localhost/tmp/%C3%A9t%C3%A9%20%E2%80%9Cpad%E2%80%9D.presetbank\r\n"
                             "http://example.org/x.preset\r\n"
                             "file://otherhost/tmp/x\r\n"
                             "file:/tmp/plain\n"
                             "file:///tmp/bad%2\r\n"
                             "file:///tmp/nul%00x\r\n"
                             "FILE:///tmp/upper\n"
                             "file:///tmp/with%3Fquery?x=1";
    const std::vector<std::string> expected = {
        "/home/user/a b.preset", "/tmp/\xc3\xa9t\xc3\xa9 \xe2\x80\x9cpad\xe2\x80\x9d.presetbank",
        "/tmp/plain", "/tmp/upper", "/tmp/with?query"};
    EXPECT_EQ(decode_uri_list(list), expected);
    EXPECT_TRUE(decode_uri_list("").empty());
}
