#include <gtest/gtest.h>

#include "panels_fixture.hpp"
#include "tessaplate-model/unicode.hpp"
#include "tessaplate/prompt.hpp"
#include "tessaplate/text_field.hpp"

using namespace panels_fixture;

namespace {

constexpr Rect FIELD{20, 20, 160, 20};

struct FakeClipboard final : Clipboard {
    std::optional<std::string> content;
    std::optional<std::string> text() override { return content; }
};

// A prompt service that records what it was asked and keeps the reply ends; with `none` set it
// can show no prompt.
struct FakePrompt final : TextPrompt {
    bool none = false;
    int asked = 0;
    std::vector<std::pair<std::string, std::string>> calls;
    std::vector<PromptReply> replies;
    int dismissed = 0;
    std::optional<Prompt> prompt(std::string_view title, std::string_view initial) override {
        ++asked;
        calls.emplace_back(title, initial);
        if (none)
            return std::nullopt;
        auto [p, reply] = Prompt::make([this] { ++dismissed; });
        replies.push_back(reply);
        return std::move(p);
    }
};

struct Submits {
    std::vector<std::string> texts;
    TextField make(std::string_view text, const char* answer = "Ignored") {
        return TextField(FIELD, text, [this, answer](std::string t, EditorState&) {
            texts.push_back(std::move(t));
            return std::string(answer) == "Close" ? Reply::close() : Reply::ignored();
        });
    }
};

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

TEST(TextField, NewFieldSelectsAllAndTypingReplacesIt) {
    Rig rig;
    Submits s;
    TextField field = s.make("Warm Pad");
    EXPECT_EQ(field.caret(), 8u);
    EXPECT_EQ(field.anchor(), 0u);
    EXPECT_TRUE(field.takes_text());
    EXPECT_EQ(field.cursor(0, 0), CursorKind::IBeam);
    EXPECT_EQ(kind(field.input(key('x'), rig.state)), "Redraw");
    EXPECT_EQ(field.text(), "x");
    EXPECT_EQ(field.caret(), 1u);
    EXPECT_EQ(field.anchor(), 1u);
}

// Each step is one key on the field as the previous steps left it.
TEST(TextField, KeyTable) {
    Rig rig;
    auto clip = std::make_shared<FakeClipboard>();
    rig.state.set_clipboard(clip);
    Submits s;
    TextField field = s.make("héllo");
    struct Step {
        RawEvent event;
        const char* reply;
        const char* text;
        std::size_t caret, anchor;
    };
    const Step steps[] = {
        {key(Key::HOME), "Redraw", "héllo", 0, 0},
        {key(Key::BACKSPACE), "Redraw", "héllo", 0, 0},  // at the start: nothing to delete, still a repaint
        {key(Key::ARROW_RIGHT, shift()), "Redraw", "héllo", 1, 0},
        {key(Key::ARROW_RIGHT, shift()), "Redraw", "héllo", 2, 0},
        {key(Key::ARROW_LEFT), "Redraw", "héllo", 0, 0},  // to the selection's start, no further
        {key(Key::DELETE), "Redraw", "éllo", 0, 0},
        {key(Key::DELETE), "Redraw", "llo", 0, 0},  // a two-byte character goes whole
        {key(Key::END, shift()), "Redraw", "llo", 3, 0},
        {key(Key::ARROW_RIGHT), "Redraw", "llo", 3, 3},  // to the selection's end
        {key(Key::ARROW_LEFT), "Redraw", "llo", 2, 2},
        {key(Key::BACKSPACE), "Redraw", "lo", 1, 1},
        {key(0x00E9), "Redraw", "léo", 2, 2},       // a typed character at the caret
        {key('e', alt()), "Redraw", "léeo", 3, 3},  // option is allowed
        {key(0x0007), "Redraw", "léeo", 3, 3},      // a control character is dropped
        {key(Key::ARROW_UP), "Redraw", "léeo", 0, 0},
        {key(Key::ARROW_DOWN), "Redraw", "léeo", 4, 4},
        {key('a', ctrl()), "Redraw", "léeo", 4, 0},  // select all
        {key(Key::HOME), "Redraw", "léeo", 0, 0},
        {key('A', meta()), "Redraw", "léeo", 4, 0},   // the command key selects all too
        {key('c', ctrl()), "Ignored", "léeo", 4, 0},  // no copy, and no 'c' typed
        {key('v', ctrl()), "Ignored", "léeo", 4, 0},  // an empty clipboard pastes nothing
        {key(Key::ESCAPE), "Ignored", "léeo", 4, 0},
        {key(Key::TAB), "Ignored", "léeo", 4, 0},
        {key(Key::PAGE_UP), "Ignored", "léeo", 4, 0},
        {release('z'), "Ignored", "léeo", 4, 0},
        {key(Key::ENTER), "Ignored", "léeo", 4, 0},  // the submit callback's reply
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(testing::Message() << "key " << std::hex << st.event.key.value);
        EXPECT_EQ(kind(field.input(st.event, rig.state)), st.reply);
        EXPECT_EQ(field.text(), st.text);
        EXPECT_EQ(field.caret(), st.caret);
        EXPECT_EQ(field.anchor(), st.anchor);
    }
    EXPECT_EQ(s.texts, (std::vector<std::string>{"léeo"}));

    clip->content = "  fm\tbass  ";
    EXPECT_EQ(kind(field.input(key('V', meta()), rig.state)), "Redraw");
    EXPECT_EQ(field.text(), "fm bass");  // outer spaces trimmed, the tab a space
    EXPECT_EQ(field.caret(), 7u);
    rig.state.set_clipboard(nullptr);
    EXPECT_EQ(kind(field.input(key('v', ctrl()), rig.state)), "Ignored");
}

TEST(TextField, LimitCountsCharactersAndNeverSplitsOne) {
    Rig rig;
    Submits s;
    // At 64 characters typing does nothing while nothing is selected; a selection is replaced.
    TextField full = s.make(repeat("ü", 64));
    full.input(key(Key::END), rig.state);
    full.input(key('x'), rig.state);
    EXPECT_EQ(full.len(), 64u);
    EXPECT_EQ(full.text(), repeat("ü", 64));
    full.input(key(Key::ARROW_LEFT, shift()), rig.state);
    full.input(key('x'), rig.state);
    EXPECT_EQ(full.text(), repeat("ü", 63) + "x");

    // A paste is cut a whole character at a time: 60 two-byte characters leave room for four
    // more, whatever their byte length.
    TextField field = s.make(repeat("é", 60));
    field.input(key(Key::END), rig.state);
    field.paste("日本語のテキスト");
    EXPECT_EQ(field.len(), 64u);
    EXPECT_EQ(field.text(), repeat("é", 60) + "日本語の");
    EXPECT_TRUE(tessaplate_model::unicode::is_valid_utf8(field.text()));
    EXPECT_EQ(field.caret(), 64u);
    // Ill-formed bytes from the clipboard come in as U+FFFD, counted as one character each.
    TextField bad = s.make("");
    bad.paste(std::string("a\xC3", 2) + "\xFF" + "b");
    EXPECT_TRUE(tessaplate_model::unicode::is_valid_utf8(bad.text()));
    EXPECT_EQ(bad.len(), 4u);
    // A text set from outside keeps its first 64 characters; one given at construction is kept.
    bad.set_text(repeat("€", 70));
    EXPECT_EQ(bad.text(), repeat("€", 64));
    EXPECT_EQ(bad.anchor(), 0u);
    EXPECT_EQ(s.make(repeat("a", 70)).len(), 70u);
}

TEST(TextField, PointerPlacesAndDragsTheCaret) {
    Rig rig;
    // Text starting at x = 0, so pointer positions are text positions exactly.
    const Rect rect{-6, 20, 160, 20};
    TextField field(rect, "abc", [](std::string, EditorState&) { return Reply::ignored(); });
    const float a = field.x_of(1);
    // Exactly halfway between two caret positions the earlier one wins.
    EXPECT_EQ(kind(field.input(down(a / 2, 30), rig.state)), "Redraw");
    EXPECT_EQ(field.caret(), 0u);
    EXPECT_EQ(field.anchor(), 0u);
    const Reply r = field.input(move(500, 30), rig.state);
    EXPECT_EQ(r.rect_list(), (std::vector<Rect>{rect}));
    EXPECT_EQ(field.caret(), 3u);
    EXPECT_EQ(field.anchor(), 0u);
    EXPECT_EQ(kind(field.input(up(500, 30), rig.state)), "Ignored");
    EXPECT_EQ(kind(field.input(move(0, 30), rig.state)), "Ignored");  // no drag any more
    field.input(down(a + 0.1f, 30), rig.state);
    EXPECT_EQ(field.caret(), 1u);
    EXPECT_EQ(field.anchor(), 1u);
    field.input(down(500, 30, shift()), rig.state);  // shift extends the selection
    EXPECT_EQ(field.caret(), 3u);
    EXPECT_EQ(field.anchor(), 1u);
}

TEST(TextField, LongTextScrollsToKeepTheCaretInView) {
    Rig rig;
    Submits s;
    TextField field = s.make("");
    for (int i = 0; i < 40; ++i)
        field.input(key('W'), rig.state);
    const float v = FIELD.w - 12;
    EXPECT_GT(field.x_of(field.len()), v);
    EXPECT_FLOAT_EQ(field.scroll(), field.x_of(field.len()) - v);  // the caret 6 from the right edge
    field.input(key(Key::HOME), rig.state);
    EXPECT_EQ(field.scroll(), 0.0f);
    field.input(key(Key::END), rig.state);
    for (int i = 0; i < 38; ++i)
        field.input(key(Key::BACKSPACE), rig.state);
    EXPECT_EQ(field.scroll(), 0.0f);  // back to a short text, back to the start
}

TEST(TextField, WithoutAPromptServiceItIsEditedInPlace) {
    Rig rig;
    Submits s;
    TextField field = s.make("Name");
    for (int tick = 0; tick < 3; ++tick)
        EXPECT_EQ(kind(field.poll(rig.state)), "Ignored");
    EXPECT_TRUE(field.takes_text());
    EXPECT_FALSE(field.asked());
}

// A platform whose prompt service can show no prompt is asked once, not on every tick, and the
// field stays editable in place.
TEST(TextField, APromptServiceThatShowsNothingIsNotAskedAgain) {
    Rig rig;
    auto service = std::make_shared<FakePrompt>();
    service->none = true;
    rig.state.set_text_prompt(service);
    Submits s;
    TextField field = s.make("Name");
    for (int tick = 0; tick < 100; ++tick)
        EXPECT_EQ(kind(field.poll(rig.state)), "Ignored");
    EXPECT_EQ(service->asked, 1);
    EXPECT_TRUE(field.takes_text());
    field.input(key(Key::END), rig.state);
    field.input(key('s'), rig.state);
    EXPECT_EQ(field.text(), "Names");
}

TEST(TextField, NativePromptFlow) {
    Rig rig;
    auto service = std::make_shared<FakePrompt>();
    rig.state.set_text_prompt(service);
    Submits s;
    {
        TextField field = s.make("Warm Pad", "Close");
        field.title = "Preset Name";
        EXPECT_EQ(kind(field.poll(rig.state)), "Ignored");
        EXPECT_EQ(service->calls,
                  (std::vector<std::pair<std::string, std::string>>{{"Preset Name", "Warm Pad"}}));
        EXPECT_FALSE(field.takes_text());  // keys go to the host now
        EXPECT_EQ(kind(field.poll(rig.state)), "Ignored");
        EXPECT_EQ(service->asked, 1);  // the open prompt is waited for, not asked again
        service->replies.back().send(repeat("x", 70));
        EXPECT_EQ(kind(field.poll(rig.state)), "Close");
        EXPECT_EQ(s.texts, (std::vector<std::string>{repeat("x", 64)}));
        EXPECT_EQ(field.text(), repeat("x", 64));
    }
    {
        TextField field = s.make("Bell");
        field.poll(rig.state);
        service->replies.back().send(std::nullopt);
        EXPECT_EQ(kind(field.poll(rig.state)), "Close");  // cancelling closes the field
    }
    {
        // A submit that does not close gives a repaint; closing the field while its prompt is open
        // dismisses the prompt.
        TextField field = s.make("Pluck");
        field.poll(rig.state);
        service->replies.back().send("Pluck 2");
        EXPECT_EQ(kind(field.poll(rig.state)), "Redraw");
        EXPECT_EQ(field.text(), "Pluck 2");
        field.poll(rig.state);
        EXPECT_TRUE(field.prompt_open());
    }
    EXPECT_EQ(service->dismissed, 1);
}

TEST(TextField, DrawsSelectionTextAndCaretAtEveryZoom) {
    Submits s;
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        TextField field = s.make("Glass Bells");
        Pixmap pm = backdrop(200, 60, zoom);
        field.draw(pm.view(), Transform::scale_translate(zoom, 0, 0));
        // The selection fills the line box behind the text with the accent.
        const auto m = Lettering::shared().line_metrics();
        const float top = 30 - (m.ascent - m.descent) / 2;
        const auto sel = pm.pixel(static_cast<std::uint32_t>((FIELD.x + 7) * zoom),
                                  static_cast<std::uint32_t>((top + 0.5f) * zoom));
        EXPECT_GT(sel.r, 100);
        EXPECT_LT(sel.g, 60);
        keep_png(pm, "text-field-" + std::to_string(static_cast<int>(zoom)) + "x");
    }
}

}  // namespace
