#pragma once
// The editor's single-line text entry: a rounded box with the text, a caret, a selection, caret
// placement and drag selection by pointer, the editing keys, paste from the clipboard and a
// limit of 64 characters. It is a panel of its own (the browser's rename fields) and is embedded
// by other panels, which pass it their events and drawing (the browser's search field, the Save
// As name field).
//
// Where the platform offers a native text prompt the field hands its editing to it at its first
// poll; without one (X11 has none) the field is edited in place.
//
// Positions and lengths count characters (Unicode scalar values), never bytes: a cut never
// splits a UTF-8 sequence. The text is always well-formed UTF-8: ill-formed bytes coming in
// become U+FFFD.
//
// Editor thread only.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tessaplate/dialog.hpp"
#include "tessaplate/panel.hpp"
#include "tessaplate/prompt.hpp"

namespace tessaplate {

namespace utf8 {
// Characters in a well-formed UTF-8 text.
std::size_t count(std::string_view text);
// Byte offset of character `index` (the text's size past the end).
std::size_t offset(std::string_view text, std::size_t index);
// The first `chars` characters, never splitting a sequence.
std::string_view prefix(std::string_view text, std::size_t chars);
// Appends one scalar value; surrogates and values past U+10FFFF are not characters and append
// nothing.
bool append(std::string& out, char32_t c);
}  // namespace utf8

class TextField : public Panel {
  public:
    using Submit = std::function<Reply(std::string, EditorState&)>;

    static constexpr std::size_t LIMIT = 64;

    // The text is kept as given (not cut to the limit), all of it selected, caret at the end.
    TextField(Rect rect, std::string_view text, Submit submit);

    // ---- Panel
    Rect rect() const override { return rect_; }
    void draw(const PixmapMut& pixmap, const Transform& transform) override;
    CursorKind cursor(float, float) const override { return CursorKind::IBeam; }
    Reply input(const RawEvent& event, EditorState& state) override;
    bool takes_text() const override { return !asked_; }
    Reply poll(EditorState& state) override;

    // ---- editing
    const std::string& text() const { return text_; }
    std::size_t len() const { return utf8::count(text_); }
    std::size_t caret() const { return cursor_; }
    std::size_t anchor() const { return anchor_; }
    std::size_t selection_start() const { return std::min(cursor_, anchor_); }
    std::size_t selection_end() const { return std::max(cursor_, anchor_); }
    float scroll() const { return scroll_; }
    bool asked() const { return asked_; }
    bool prompt_open() const { return prompt_.has_value(); }

    std::string title = "Name";  // the native prompt's title

    // Width of the first `index` characters at 11 px, measured at the current scale.
    float x_of(std::size_t index) const;
    // Removes a non-empty selection (caret and anchor to its start); false when it was empty.
    bool delete_selection();
    // Types one character over the selection; control characters, and characters past the
    // limit while nothing is selected, are dropped.
    void insert(char32_t c);
    // Pastes over the selection: outer white space trimmed, control characters as spaces, cut
    // to the limit a whole character at a time.
    void paste(std::string_view text);
    // The first 64 characters of the text, all selected, scrolled to the start.
    void set_text(std::string_view text);
    // Hands the field to the platform's text prompt, opening one when none is open. False when
    // there is no prompt service, or when the service once could show no prompt: the field is then
    // edited in place, and the service is not asked again on every poll.
    bool ask(EditorState& state);
    // The open prompt's answer, taken once: nothing while none has come; an answer (a text, or
    // nothing for a cancel) closes the prompt.
    std::optional<PromptAnswer> take_answer();
    void scroll_into_view();
    // The character nearest to a pointer x (the earlier one on a tie).
    std::size_t index_at(float px) const;

  private:
    Reply key(const RawEvent& event, EditorState& state);
    void move_caret(std::size_t to, bool extend);

    std::string text_;
    Lettering lettering_;
    Submit submit_;
    Rect rect_;
    std::size_t cursor_ = 0;
    std::size_t anchor_ = 0;
    std::optional<Prompt> prompt_{};
    float scroll_ = 0.0f;
    float scale_ = 1.0f;
    bool dragging_ = false;
    bool asked_ = false;
    bool prompt_unavailable_ = false;
};

}  // namespace tessaplate
