/*
 * Edits one line of UTF-8 text with a caret, a selection, a horizontal scroll and an optional
 * platform prompt. Caret and anchor count characters while the string is edited by byte offsets,
 * so the utf8 helpers translate between the two at each edit. Events come in through input; keys
 * and drags also pull the scroll back around the caret. Polling takes the prompt route instead,
 * where the answer replaces the text and goes through the same submit callback as Enter. Hit
 * testing and scrolling measure text at the scale last seen by draw.
 */
#include "tessaplate/text_field.hpp"

#include <cmath>
#include <limits>

#include "tessaplate-model/unicode.hpp"
#include "tessaplate/editor_state.hpp"

namespace tessaplate {

using tessaplate_core::Key;
using tessaplate_core::RawKind;
namespace unicode = tessaplate_model::unicode;

namespace utf8 {

namespace {
bool continuation(char c) {
    // Bytes of the form 10xxxxxx sit inside a multi-byte character; ASCII and lead bytes never
    // have that form.
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}
}  // namespace

std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        n += continuation(c) ? 0 : 1;
    return n;
}

// Turns a character index into the byte where that character starts. In "aéb" index 2 gives byte
// 3, because é takes two bytes. An index at or past the end gives the size, which is still a valid
// place to insert.
std::size_t offset(std::string_view text, std::size_t index) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (continuation(text[i]))
            continue;
        if (seen == index)
            return i;
        ++seen;
    }
    return text.size();
}

std::string_view prefix(std::string_view text, std::size_t chars) {
    return text.substr(0, offset(text, chars));
}

// Surrogates and values above 0x10FFFF have no UTF-8 form: they return false and leave out
// untouched. Otherwise the lead byte carries the top bits and each later byte six more, so U+00E9
// becomes C3 A9.
bool append(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return false;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return true;
}

// The scalar values of a well-formed text, one at a time.
template <typename F>
void each(std::string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the length, so the text must already be valid UTF-8. E2 82
        // AC is read as three bytes and builds 0x20AC.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1Fu) : n == 3 ? (b & 0x0Fu) : (b & 0x07u);
        // The second bound stops a sequence cut off at the end from reading past the text.
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        f(c);
        i += n;
    }
}

}  // namespace utf8

namespace {

bool is_control(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159);
}

}  // namespace

TextField::TextField(Rect rect, std::string_view text, Submit submit)
    : text_(unicode::to_valid_utf8(text)), lettering_(Lettering::shared()), submit_(std::move(submit)),
      rect_(rect) {
    // The whole initial text starts out selected, so the first typed character replaces it.
    cursor_ = len();
    anchor_ = 0;
}

float TextField::x_of(std::size_t index) const {
    return dialog::text_width(lettering_, utf8::prefix(text_, index), scale_);
}

bool TextField::delete_selection() {
    if (cursor_ == anchor_)
        return false;
    // Both byte offsets are taken before the erase, while the character indices still match the
    // text.
    const std::size_t a = utf8::offset(text_, selection_start());
    const std::size_t b = utf8::offset(text_, selection_end());
    text_.erase(a, b - a);
    cursor_ = anchor_ = selection_start();
    return true;
}

void TextField::insert(char32_t c) {
    if (is_control(c))
        return;
    // At the limit a character is still accepted when there is a selection, since replacing it
    // removes at least one character first.
    if (cursor_ == anchor_ && len() >= LIMIT)
        return;
    std::string bytes;
    // Encoding comes before the selection is deleted, so a refused character leaves both text and
    // selection as they were.
    if (!utf8::append(bytes, c))
        return;
    delete_selection();
    text_.insert(utf8::offset(text_, cursor_), bytes);
    cursor_ = anchor_ = cursor_ + 1;
}

// Replaces the selection with as much of the trimmed text as fits. Control characters such as
// inner line breaks and tabs become spaces, which keeps the field to one line.
void TextField::paste(std::string_view pasted) {
    delete_selection();
    const std::string clean = unicode::to_valid_utf8(pasted);
    std::string bytes;
    std::size_t added = 0;
    // Measured after the deletion, so the freed characters count as room. The test avoids unsigned
    // wrap-around when the text is longer than LIMIT, which the constructor does not enforce.
    const std::size_t room = LIMIT > len() ? LIMIT - len() : 0;
    utf8::each(unicode::trim(clean), [&](char32_t c) {
        // The callback cannot stop the walk, so the characters beyond the room are just skipped.
        if (added >= room)
            return;
        utf8::append(bytes, is_control(c) ? U' ' : c);
        ++added;
    });
    text_.insert(utf8::offset(text_, cursor_), bytes);
    cursor_ = anchor_ = cursor_ + added;
    scroll_into_view();
}

void TextField::set_text(std::string_view text) {
    const std::string clean = unicode::to_valid_utf8(text);
    // The cut is made by characters, so it never splits a multi-byte one.
    text_ = std::string(utf8::prefix(clean, LIMIT));
    cursor_ = len();
    anchor_ = 0;
    scroll_ = 0.0f;
}

// Returns true while a platform prompt is in use, opening one if none is pending. The open prompt
// is kept in prompt_, so repeated calls do not open a second one.
bool TextField::ask(EditorState& state) {
    const auto& service = state.preset_session().prompt;
    if (!service || prompt_unavailable_)
        return false;
    if (!prompt_) {
        prompt_ = service->prompt(title, text_);
        if (!prompt_) {
            // The platform could show no prompt: edit in place from now on instead of asking it
            // again on every tick.
            prompt_unavailable_ = true;
            return false;
        }
    }
    asked_ = true;
    return true;
}

void TextField::scroll_into_view() {
    const float c = x_of(cursor_);
    // The visible width leaves 6 px on each side. With a width of 112 that is 100, so a caret at
    // 130 moves a scroll of 0 to 30.
    const float v = rect_.w - 12.0f;
    if (scroll_ > c) {
        scroll_ = c;
    } else if (c > scroll_ + v) {
        scroll_ = c - v;
    }
    // Clamping to the text's end closes the gap that a deletion would leave on the right; text
    // that fits entirely gets a scroll of 0.
    scroll_ = std::fmax(0.0f, std::fmin(scroll_, std::fmax(0.0f, x_of(len()) - v)));
}

std::size_t TextField::index_at(float px) const {
    // Undoes the 6 px inset and the scroll, giving a position measured from the start of the text.
    const float local = px - (rect_.x + 6.0f) + scroll_;
    const std::size_t n = len();
    std::size_t best = 0;
    float best_d = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i <= n; ++i) {
        const float d = std::fabs(x_of(i) - local);
        // The strict comparison gives a tie between two caret positions to the left one.
        if (d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

void TextField::move_caret(std::size_t to, bool extend) {
    cursor_ = to;
    if (!extend)
        anchor_ = to;
}

Reply TextField::key(const RawEvent& event, EditorState& state) {
    if (!event.pressed)
        return Reply::ignored();
    const auto& m = event.modifiers;
    const std::uint32_t k = event.key.value;
    const bool shift = m.shift;
    // On X11 the shortcut key is Control; the command (meta) key is honoured as well.
    const bool command = m.ctrl || m.cmd;
    // Values below 0x110000, one past the last Unicode code point, are handled as characters, the
    // rest as named keys.
    if (k < 0x110000) {
        if (command) {
            if (k == 'a' || k == 'A') {
                anchor_ = 0;
                cursor_ = len();
            } else if (k == 'v' || k == 'V') {
                // A missing clipboard or one without text returns before paste, which would delete
                // the selection.
                if (!state.clipboard())
                    return Reply::ignored();
                const auto pasted = state.clipboard()->text();
                if (!pasted)
                    return Reply::ignored();
                paste(*pasted);
            } else {
                return Reply::ignored();
            }
        } else {
            insert(static_cast<char32_t>(k));
        }
    } else {
        switch (k) {
        case Key::ENTER:
            // The callback's reply goes back as it is, since it may close or replace the panel.
            return submit_(text_, state);
        case Key::BACKSPACE:
            if (!delete_selection() && cursor_ > 0) {
                const std::size_t a = utf8::offset(text_, cursor_ - 1), b = utf8::offset(text_, cursor_);
                text_.erase(a, b - a);
                cursor_ = anchor_ = cursor_ - 1;
            }
            break;
        case Key::DELETE:
            if (!delete_selection() && cursor_ < len()) {
                const std::size_t a = utf8::offset(text_, cursor_), b = utf8::offset(text_, cursor_ + 1);
                text_.erase(a, b - a);
                anchor_ = cursor_;
            }
            break;
        case Key::ARROW_UP:
        case Key::HOME:
            move_caret(0, shift);
            break;
        case Key::ARROW_DOWN:
        case Key::END:
            move_caret(len(), shift);
            break;
        case Key::ARROW_LEFT:
            // Without Shift, an arrow on a selection collapses it to that side instead of
            // stepping: with 2 to 5 selected, Left goes to 2 and Right to 5.
            if (shift || cursor_ == anchor_) {
                move_caret(cursor_ > 0 ? cursor_ - 1 : 0, shift);
            } else {
                move_caret(selection_start(), false);
            }
            break;
        case Key::ARROW_RIGHT:
            if (shift || cursor_ == anchor_) {
                move_caret(std::min(cursor_ + 1, len()), shift);
            } else {
                move_caret(selection_end(), false);
            }
            break;
        default:
            return Reply::ignored();  // Escape, Tab, PageUp, PageDown and the rest
        }
    }
    scroll_into_view();
    return Reply::redraw();
}

Reply TextField::input(const RawEvent& event, EditorState& state) {
    switch (event.kind) {
    case RawKind::Down:
        move_caret(index_at(event.x), event.modifiers.shift);
        dragging_ = true;
        return Reply::redraw();
    case RawKind::Up:
        dragging_ = false;
        return Reply::ignored();
    case RawKind::Move:
        if (!dragging_)
            return Reply::ignored();
        // The anchor stays where the press left it, so the drag stretches the selection from
        // there.
        cursor_ = index_at(event.x);
        scroll_into_view();
        return Reply::rects({rect_});
    case RawKind::Key:
        return key(event, state);
    default:
        return Reply::ignored();
    }
}

std::optional<PromptAnswer> TextField::take_answer() {
    if (!prompt_)
        return std::nullopt;
    auto answer = prompt_->answer();
    // The prompt is dropped once it has answered; the next call to ask would open a new one
    // holding the current text.
    if (answer)
        prompt_.reset();
    return answer;
}

Reply TextField::poll(EditorState& state) {
    if (!ask(state))
        return Reply::ignored();
    auto answer = take_answer();
    if (!answer)
        return Reply::ignored();
    // An answer without text closes the panel and submits nothing.
    if (!answer->text)
        return Reply::close();
    set_text(*answer->text);
    Reply reply = submit_(text_, state);
    // Replies that change panels pass through. Others become a redraw, because the text has
    // changed even if the callback ignored it.
    switch (reply.kind()) {
    case Reply::Kind::Close:
    case Reply::Kind::Open:
    case Reply::Kind::Replace:
        return reply;
    default:
        return Reply::redraw();
    }
}

void TextField::draw(const PixmapMut& pixmap, const Transform& transform) {
    const float s = dialog::scale_of(transform);
    // A new scale can change the measured widths, so the scroll is fitted again before anything is
    // placed.
    if (std::fabs(s - scale_) > std::numeric_limits<float>::epsilon()) {
        scale_ = s;
        scroll_into_view();
    }
    const float x = rect_.x, y = rect_.y, w = rect_.w, h = rect_.h;
    // Half a device pixel in editor units, for example 0.25 at scale 2.
    const float d = 0.5f / s;
    const Rect box{x + d, y + d, w - 2.0f * d, h - 2.0f * d};
    dialog::fill_rounded(pixmap, box, dialog::slot(0), transform);

    const auto m = dialog::metrics(lettering_);
    const float lh = m.ascent - m.descent;
    const float ty = y + h / 2.0f - lh / 2.0f;
    const float tx = x + 6.0f - scroll_;
    if (cursor_ != anchor_) {
        const float left = std::fmax(tx + x_of(selection_start()), x + 5.0f);
        const float right = std::fmin(tx + x_of(selection_end()), x + w - 5.0f);
        dialog::fill_rect(pixmap, Rect{left, ty, right - left, lh}, dialog::slot(6), transform);
    }
    dialog::draw_text(lettering_, pixmap, text_, dialog::slot(2), transform, tx, ty + m.ascent,
                      tessaplate_text::Clip{x + 5.0f, y, x + w - 5.0f, y + h});
    // Snaps the caret to a whole device pixel so it stays sharp: at scale 2, 10.3 becomes 10.5.
    const float cx = std::round((tx + x_of(cursor_)) * s) / s;
    if (x + 5.0f <= cx && cx <= x + w - 5.0f)
        dialog::fill_rect(pixmap, Rect{cx, ty, 1.0f / s, lh}, dialog::slot(2), transform);

    // The same inset box, stroked one device pixel wide.
    dialog::outline_in(pixmap, Rect{x, y, w, h}, dialog::slot(1), 1.0f / s, transform);
}

}  // namespace tessaplate
