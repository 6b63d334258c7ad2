/*
 * Feeds scripted pointer, key, wheel, drop and time steps to a GestureRecognizer and checks which
 * events reach which controls. In the table-driven test a row's steps pass through run(), which
 * calls handle, tick or cancel on one recognizer; text() then turns the resulting events into
 * short strings that are compared, in order, with the row's expected list. Hover, click count, key
 * target and a held press live in the recognizer between calls, so step order matters and every
 * row starts with a new one. Two further tests call the recognizer directly for the click count
 * limit and for page changes, and the last one checks how key names become key values.
 */
#include "tessaplate-core/gesture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace tessaplate_core;

namespace {

// 0 knob, 1 knob, 2 a button over knob 0's lower right, 3 a scope over all of them, 4 a button
// shown only on page 1 of group 0, 5 a knob on page 0 of group 3 (no entry in a short list).
const Control CONTROLS[] = {
    {{10, 10, 20, 20}, "a", nullptr, ControlKind::Knob, 0, {}, 0, {}},
    {{40, 10, 20, 20}, "b", nullptr, ControlKind::Knob, 0, {}, 1, {}},
    {{20, 20, 10, 10}, "c", nullptr, ControlKind::Button, 0, {}, 2, {}},
    {{0, 0, 100, 100}, "scope", nullptr, ControlKind::Scope, 0, {}, 3, {}},
    {{70, 10, 10, 10}, "paged", nullptr, ControlKind::Button, 0, {}, 4, ControlPage{0, 1}},
    {{70, 40, 10, 10}, "far", nullptr, ControlKind::Knob, 0, {}, 5, ControlPage{3, 0}},
};

// %g prints at most six significant digits and drops trailing zeros, which hides float rounding:
// 15.01f - 12 is slightly more than 3.01 but prints as "3.01", and 18 - 15.01f prints as "2.99".
// The expected strings rely on this.
std::string fmt(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", static_cast<double>(v));
    return b;
}

// Letters are added in the fixed order S, A, C, M, so a combination has one spelling: shift with
// cmd gives "[SM]".
std::string mods(const Modifiers& m) {
    std::string s;
    if (m.shift)
        s += "S";
    if (m.alt)
        s += "A";
    if (m.ctrl)
        s += "C";
    if (m.cmd)
        s += "M";
    // No modifiers gives an empty string rather than "[]", so expected strings without a suffix
    // also assert that no modifier was reported.
    return s.empty() ? "" : "[" + s + "]";
}

// "M" also stands for cmd in mods(), but there it is inside brackets, so "PressM" and "[M]" cannot
// be confused.
const char* button(PointerButton b) {
    switch (b) {
    case PointerButton::Primary:
        return "L";
    case PointerButton::Secondary:
        return "R";
    case PointerButton::Middle:
        return "M";
    case PointerButton::Other:
        return "O";
    }
    // Reached for a value outside the enumerators. The switch has no default, so compilers that
    // warn about unhandled enumerators can point out a new one.
    return "?";
}

// Builds "<control id>:<event>", for example "0:Click1[S]". The tests that compare through this
// text see just the fields printed here; HoverStart, for instance, shows no position or modifiers.
// A new event field has to be added to its case before an expected string can check it.
std::string text(const std::pair<ControlId, ControlEvent>& p) {
    const ControlEvent& e = p.second;
    std::string s = std::to_string(p.first) + ":";
    switch (e.kind) {
    case ControlEventKind::DropPaths: {
        s += "DropPaths(";
        // Each path ends with ";", so two dropped paths stay distinct from one path containing a
        // space: "/tmp/a b.preset;/tmp/c;".
        for (const auto& path : e.paths)
            s += path + ";";
        return s + ")";
    }
    case ControlEventKind::DropItems:
        return s + "DropItems";
    case ControlEventKind::Press:
    case ControlEventKind::Release:
        s += e.kind == ControlEventKind::Press ? "Press" : "Release";
        // The numeric code is added for Other alone, because there the letter doesn't identify the
        // button: Button::other(4) gives "PressO4".
        s += std::string(button(e.button)) +
             (e.button == PointerButton::Other ? std::to_string(e.button_code) : std::string());
        return s + "(" + fmt(e.x) + "," + fmt(e.y) + ")" + mods(e.modifiers);
    case ControlEventKind::Click:
        return s + "Click" + std::to_string(e.count) + mods(e.modifiers);
    case ControlEventKind::DragStart:
        return s + "DragStart(" + fmt(e.x) + "," + fmt(e.y) + ")" + mods(e.modifiers);
    case ControlEventKind::Drag:
        // The pair before "@" is the movement since the previous Drag, or since the press for the
        // first one; the pair after it is the pointer position. Moving from (12,15.01) to (13,18)
        // gives "Drag(1,2.99 @13,18)".
        return s + "Drag(" + fmt(e.dx) + "," + fmt(e.dy) + " @" + fmt(e.x) + "," + fmt(e.y) + ")" +
               mods(e.modifiers);
    case ControlEventKind::DragEnd:
        // The target is optional: "-" means the drag ended over no control or was broken off,
        // while "DragEnd(1)" names the control under the release, which may differ from the
        // dragged one before the colon.
        return s + "DragEnd(" + (e.target ? std::to_string(*e.target) : std::string("-")) + ")" +
               mods(e.modifiers);
    case ControlEventKind::Wheel:
        return s + "Wheel(" + fmt(e.dx) + "," + fmt(e.dy) + ")" + mods(e.modifiers);
    case ControlEventKind::HoverStart:
        return s + "HoverStart";
    case ControlEventKind::Move:
        return s + "Move(" + fmt(e.x) + "," + fmt(e.y) + ")";
    case ControlEventKind::HoverEnd:
        return s + "HoverEnd";
    case ControlEventKind::HoverHold:
        return s + "HoverHold";
    // The key prints as a decimal number: 'a' is 97, and Key::ENTER is 1114112, which is 0x110000,
    // one past the last Unicode code point, so it can't collide with a character.
    case ControlEventKind::Key:
        return s + "Key(" + std::to_string(e.key) + (e.key_pressed ? ",down" : ",up") + ")" +
               mods(e.modifiers);
    }
    return s + "?";
}

// One step of a sequence: a raw event, or a tick at `at` (kind Leave with tick = true).
struct Step {
    // A tick step uses nothing but the event's time, and a cancel step doesn't read the event at
    // all, so it can be left as {}.
    RawEvent event;
    // Tested before cancel in run(), so a step with both flags set acts as a tick.
    bool tick = false;
    bool cancel = false;
};

// The leave event merely carries the time. It goes to tick() and not to handle(), so it does not
// end a hover.
Step tick_at(double at) {
    return {RawEvent::leave(at), true};
}

// The result is one flat list without step boundaries; a step that sends nothing leaves no trace.
// Silence is therefore checked by the absence of an extra string, as for a button release that
// matches no held press.
std::vector<std::string> run(GestureRecognizer& g, const std::vector<Step>& steps) {
    std::vector<std::string> out;
    for (const Step& s : steps) {
        // A new list for each step keeps events from earlier steps from being copied into the
        // result again.
        ControlEvents events;
        if (s.tick) {
            g.tick(s.event.at, events);
        } else if (s.cancel) {
            g.cancel(events);
        } else {
            g.handle(CONTROLS, s.event, events);
        }
        for (const auto& e : events)
            out.push_back(text(e));
    }
    return out;
}

// Sets the first member alone, which mods() prints as "[S]".
constexpr Modifiers SHIFT{true, false, false, false};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> expected;
};

}  // namespace

// Drag row traced: the press is at (12,12). Moving to (15,12) is exactly 3 px away and sends
// nothing; (12,15.01) is 3.01 px away, so DragStart reports the press point and the first Drag
// carries the full 3.01. DragStart takes its modifiers from the move that crossed the limit, not
// from the press.
TEST(GestureRecognizer, Sequences) {
    // Across the rows a release sends Release first, then Click or DragEnd, and last the hover
    // changes, with HoverEnd of the old control before HoverStart of the new one. Because whole
    // lists are compared, swapping any of these fails a row.
    const Case cases[] = {
        {"press and release gives one click; hover follows the release",
         {{RawEvent::down(15, 15, Button::left(), {}, 0)}, {RawEvent::up(15, 15, Button::left(), SHIFT, 50)}},
         {"0:PressL(15,15)", "0:ReleaseL(15,15)[S]", "0:Click1[S]", "0:HoverStart"}},
        {"a press with no motion before it (as after a scale change) lands where it is",
         {{RawEvent::down(45, 12, Button::left(), {}, 0)}},
         {"1:PressL(45,12)"}},
        {"exactly 3.0 px does not drag, beyond it the drag starts with the whole movement",
         {{RawEvent::down(12, 12)},
          {RawEvent::move(15, 12, SHIFT)},
          {RawEvent::move(12, 15.01f, SHIFT)},
          {RawEvent::move(13, 18)},
          {RawEvent::up(44, 14, Button::left(), SHIFT, 10)}},
         {"0:PressL(12,12)", "0:DragStart(12,12)[S]", "0:Drag(0,3.01 @12,15.01)[S]", "0:Drag(1,2.99 @13,18)",
          "0:ReleaseL(44,14)[S]", "0:DragEnd(1)[S]", "1:HoverStart"}},
        {"a drag released over nothing has no target",
         {{RawEvent::down(12, 12)}, {RawEvent::move(12, 30)}, {RawEvent::up(200, 200)}},
         {"0:PressL(12,12)", "0:DragStart(12,12)", "0:Drag(0,18 @12,30)", "0:ReleaseL(200,200)",
          "0:DragEnd(-)"}},
        {"second press 400 ms after the first release counts 2, at 401 ms it counts 1",
         {{RawEvent::down(12, 12, Button::left(), {}, 0)},
          {RawEvent::up(12, 12, Button::left(), {}, 100)},
          {RawEvent::down(12, 12, Button::left(), {}, 500)},
          {RawEvent::up(12, 12, Button::left(), {}, 520)},
          {RawEvent::down(12, 12, Button::left(), {}, 921)},
          {RawEvent::up(12, 12, Button::left(), {}, 930)}},
         {"0:PressL(12,12)", "0:ReleaseL(12,12)", "0:Click1", "0:HoverStart", "0:PressL(12,12)",
          "0:ReleaseL(12,12)", "0:Click2", "0:PressL(12,12)", "0:ReleaseL(12,12)", "0:Click1"}},
        {"a drag between two clicks resets the count; a click on another control starts again",
         {{RawEvent::down(12, 12, Button::left(), {}, 0)},
          {RawEvent::up(12, 12, Button::left(), {}, 10)},
          {RawEvent::down(12, 12, Button::left(), {}, 20)},
          {RawEvent::move(12, 20, {}, 30)},
          {RawEvent::up(12, 20, Button::left(), {}, 40)},
          {RawEvent::down(12, 12, Button::left(), {}, 50)},
          {RawEvent::up(12, 12, Button::left(), {}, 60)},
          {RawEvent::down(45, 12, Button::left(), {}, 70)},
          {RawEvent::up(45, 12, Button::left(), {}, 80)}},
         {"0:PressL(12,12)", "0:ReleaseL(12,12)", "0:Click1", "0:HoverStart", "0:PressL(12,12)",
          "0:DragStart(12,12)", "0:Drag(0,8 @12,20)", "0:ReleaseL(12,20)", "0:DragEnd(0)", "0:PressL(12,12)",
          "0:ReleaseL(12,12)", "0:Click1", "1:PressL(45,12)", "1:ReleaseL(45,12)", "1:Click1", "0:HoverEnd",
          "1:HoverStart"}},
        {"right and other buttons: press and release, never a click; ups of other buttons are ignored",
         {{RawEvent::down(12, 12, Button::right())},
          {RawEvent::up(12, 12, Button::left())},
          {RawEvent::down(45, 12, Button::left())},
          {RawEvent::up(12, 12, Button::right())},
          {RawEvent::down(12, 12, Button::other(4))},
          {RawEvent::up(12, 12, Button::other(3))},
          {RawEvent::up(12, 12, Button::other(4))}},
         {"0:PressR(12,12)", "0:ReleaseR(12,12)", "0:HoverStart", "0:PressO4(12,12)", "0:ReleaseO4(12,12)"}},
        {"a press on nothing takes the key target away and sends nothing until its release",
         {{RawEvent::down(12, 12)},
          {RawEvent::up(12, 12)},
          {RawEvent::down(300, 300)},
          {RawEvent::key_event(Key{'x'}, true)},
          {RawEvent::up(300, 300)}},
         {"0:PressL(12,12)", "0:ReleaseL(12,12)", "0:Click1", "0:HoverStart", "0:HoverEnd"}},
        {"overlapping controls: the later one wins; a scope never takes the pointer",
         {{RawEvent::down(25, 25)}, {RawEvent::up(25, 25)}, {RawEvent::down(90, 90)}, {RawEvent::up(90, 90)}},
         {"2:PressL(25,25)", "2:ReleaseL(25,25)", "2:Click1", "2:HoverStart", "2:HoverEnd"}},
        {"hidden pages: page 1 of group 0 is not shown; group 3 has no entry, so its page 0 is",
         {{RawEvent::move(75, 15, {}, 0)}, {RawEvent::move(75, 45, {}, 1)}},
         {"5:HoverStart", "5:Move(75,45)"}},
        {"hover hold after 500 ms still; a move re-arms it; a press disarms it",
         {{RawEvent::move(12, 12, {}, 0)},
          tick_at(499),
          tick_at(500),
          tick_at(2000),
          {RawEvent::move(13, 12, {}, 2000)},
          tick_at(2499),
          tick_at(2500),
          {RawEvent::move(14, 12, {}, 3000)},
          {RawEvent::down(14, 12, Button::left(), {}, 3100)},
          tick_at(4000),
          {RawEvent::leave(4100)}},
         {"0:HoverStart", "0:Move(12,12)", "0:HoverHold", "0:Move(13,12)", "0:HoverHold", "0:Move(14,12)",
          "0:PressL(14,12)"}},
        {"leave ends the hover; no hold follows",
         {{RawEvent::move(12, 12, {}, 0)}, {RawEvent::leave(100)}, tick_at(1000)},
         {"0:HoverStart", "0:Move(12,12)", "0:HoverEnd"}},
        {"hover stays on the pressed control during a drag until the release",
         {{RawEvent::move(12, 12, {}, 0)},
          {RawEvent::down(12, 12, Button::left(), {}, 10)},
          {RawEvent::move(45, 12, {}, 20)},
          {RawEvent::leave(25)},
          {RawEvent::up(45, 12, Button::left(), {}, 30)}},
         {"0:HoverStart", "0:Move(12,12)", "0:PressL(12,12)", "0:DragStart(12,12)", "0:Drag(33,0 @45,12)",
          "0:ReleaseL(45,12)", "0:DragEnd(1)", "0:HoverEnd", "1:HoverStart"}},
        {"the wheel goes to what is under it in any state",
         {{RawEvent::wheel(12, 12, 0, 1, SHIFT)},
          {RawEvent::down(12, 12)},
          {RawEvent::wheel(45, 12, -1, 0)},
          {RawEvent::wheel(300, 12, 0, 1)}},
         {"0:Wheel(0,1)[S]", "0:PressL(12,12)", "1:Wheel(-1,0)"}},
        {"keys go to the last pressed control, down and up",
         {{RawEvent::key_event(Key{'a'}, true)},
          {RawEvent::down(45, 12)},
          {RawEvent::up(45, 12)},
          {RawEvent::key_event(Key{'a'}, true, SHIFT)},
          {RawEvent::key_event(Key{Key::ENTER}, false)}},
         {"1:PressL(45,12)", "1:ReleaseL(45,12)", "1:Click1", "1:HoverStart", "1:Key(97,down)[S]",
          "1:Key(1114112,up)"}},
        {"focus loss ends a drag without target or modifiers and drops the key target",
         {{RawEvent::down(12, 12)},
          {RawEvent::move(12, 20, SHIFT)},
          {RawEvent::focus_lost()},
          {RawEvent::key_event(Key{'a'}, true)},
          {RawEvent::move(12, 22)},
          {RawEvent::up(12, 22)}},
         {"0:PressL(12,12)", "0:DragStart(12,12)[S]", "0:Drag(0,8 @12,20)[S]", "0:DragEnd(-)", "0:HoverStart",
          "0:Move(12,22)"}},
        {"cancel forgets a pending press without a release",
         {{RawEvent::down(12, 12)}, {{}, false, true}, {RawEvent::up(12, 12)}, {RawEvent::down(45, 12)}},
         {"0:PressL(12,12)", "1:PressL(45,12)"}},
        {"a press while another is held is ignored",
         {{RawEvent::down(12, 12, Button::right())}, {RawEvent::down(45, 12)}, {RawEvent::up(45, 12)}},
         {"0:PressR(12,12)"}},
        {"drops go to the control under them, in any state",
         {{RawEvent::drop_paths({"/tmp/a b.preset", "/tmp/c"}, 45, 12)},
          {RawEvent::drop_paths({"/tmp/x"}, 300, 300)}},
         {"1:DropPaths(/tmp/a b.preset;/tmp/c;)"}},
    };
    for (const Case& c : cases) {
        // A new recognizer per row, since a leftover click count, hover or key target would change
        // the next row's events.
        GestureRecognizer g;
        // EXPECT lets the remaining rows run after a mismatch; the streamed name tells which row
        // failed.
        EXPECT_EQ(run(g, c.steps), c.expected) << c.name;
    }
}

// 256 quick clicks on one control would count to 256, which an eight-bit counter would wrap to 0;
// the count must stay at 255 instead.
TEST(GestureRecognizer, ClickCountStopsAt255) {
    GestureRecognizer g;
    ControlEvents out;
    for (int i = 0; i < 256; ++i) {
        // Leaves just the last round's events in the list after the loop.
        out.clear();
        // Round i presses at 10i and releases at 10i + 1, so the next press comes 9 ms after a
        // release, well inside the 400 ms that continue a click series.
        g.handle(CONTROLS, RawEvent::down(12, 12, Button::left(), {}, i * 10.0), out);
        g.handle(CONTROLS, RawEvent::up(12, 12, Button::left(), {}, i * 10.0 + 1), out);
    }
    // Guards the index below: ASSERT leaves the test if the list is too short. Press and Release
    // come first, so Click is at index 2.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[2].second, ControlEvent::click(255));
}

TEST(GestureRecognizer, HidingAPageForgetsHoverAndKeyTargetSilently) {
    GestureRecognizer g;
    // The index is the page group and the value its shown page, so this shows page 1 of group 0.
    // Control 4 lies on that page and could not be hit at (75,15) otherwise.
    const std::uint16_t page1[] = {1};
    g.set_shown_pages(CONTROLS, page1);
    ControlEvents out;
    g.handle(CONTROLS, RawEvent::down(75, 15), out);
    g.handle(CONTROLS, RawEvent::up(75, 15), out);
    // The press made control 4 the key target and the release started its hover. Without both
    // being set here, the checks for their absence further down would prove nothing.
    ASSERT_EQ(g.hovered(), ControlId{4});
    ASSERT_EQ(g.key_target(), ControlId{4});

    out.clear();
    const std::uint16_t page0[] = {0};
    // The call takes no event list, so its effect is read through hovered() and key_target().
    g.set_shown_pages(CONTROLS, page0);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(g.hovered());
    EXPECT_FALSE(g.key_target());
    // An empty list here also shows that no HoverEnd was put off until the next tick.
    g.tick(10'000, out);  // the hold timer went with the hover
    EXPECT_TRUE(out.empty());
}

// Besides the listed names, a string is accepted when it is exactly one valid UTF-8 character:
// bytes C3 A9 give (3 << 6) | 0x29 = 0xE9. Names are case-sensitive, so "enter" counts as five
// characters and stays unidentified, as does the two-character "F1".
TEST(Key, FromName) {
    const struct {
        const char* name;
        std::uint32_t value;
    } cases[] = {
        {"", Key::UNIDENTIFIED},
        {"Enter", Key::ENTER},
        {"Escape", Key::ESCAPE},
        {"Backspace", Key::BACKSPACE},
        {"Delete", Key::DELETE},
        {"Tab", Key::TAB},
        {"ArrowUp", Key::ARROW_UP},
        {"ArrowDown", Key::ARROW_DOWN},
        {"ArrowLeft", Key::ARROW_LEFT},
        {"ArrowRight", Key::ARROW_RIGHT},
        {"Home", Key::HOME},
        {"End", Key::END},
        {"PageUp", Key::PAGE_UP},
        {"PageDown", Key::PAGE_DOWN},
        {"Shift", Key::MODIFIER},
        {"Control", Key::MODIFIER},
        {"Alt", Key::MODIFIER},
        {"AltGraph", Key::MODIFIER},
        {"Meta", Key::MODIFIER},
        {"Fn", Key::MODIFIER},
        {"CapsLock", Key::MODIFIER},
        {"a", 'a'},
        {"A", 'A'},
        {" ", ' '},
        {"\xc3\xa9", 0xE9},
        {"\xe2\x80\x9c", 0x201C},
        {"\xf0\x9f\x8e\xb9", 0x1F3B9},
        {"ab", Key::UNIDENTIFIED},
        {"F1", Key::UNIDENTIFIED},
        {"enter", Key::UNIDENTIFIED},
        {"\xc3", Key::UNIDENTIFIED},
        {"\xc0\x80", Key::UNIDENTIFIED},      // cut and overlong sequences
        {"\xed\xa0\x80", Key::UNIDENTIFIED},  // a surrogate
    };
    // The quotes keep the rows for the empty string and for a single space readable in a failure
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(Key::from_name(c.name).value, c.value) << '"' << c.name << '"';
}
