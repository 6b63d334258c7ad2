#pragma once
// Two platform services the native window installs into the editor state: a native prompt
// that asks for one line of text and answers later, and the clipboard's text for pasting.
// A prompt's two ends share one answer slot: the asking panel keeps the `Prompt` (the only
// strong reference) and polls it; the platform keeps the `PromptReply` and delivers the first
// answer through it. Once the asker has dropped its prompt, answers go nowhere.
//
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tessaplate {

// What the user answered: a text, or none when they cancelled.
struct PromptAnswer {
    std::optional<std::string> text{};
    friend bool operator==(const PromptAnswer&, const PromptAnswer&) = default;
};

namespace detail {
struct PromptSlot {
    std::optional<PromptAnswer> answer{};
    bool borrowed = false;
};
}  // namespace detail

class PromptReply;

class Prompt {
  public:
    // A new prompt with no answer yet and the reply that answers it; `dismiss` closes the
    // native prompt when the asker gives up before it answered.
    static std::pair<Prompt, PromptReply> make(std::function<void()> dismiss = {});

    Prompt(Prompt&& other) noexcept
        : slot_(std::move(other.slot_)), dismiss_(std::exchange(other.dismiss_, nullptr)) {}
    Prompt& operator=(Prompt&& other) noexcept;
    Prompt(const Prompt&) = delete;
    Prompt& operator=(const Prompt&) = delete;
    // Closes the native prompt when it has not answered yet.
    ~Prompt();

    // Nothing while no answer has arrived; otherwise the answer, taken out of the slot.
    std::optional<PromptAnswer> answer();

  private:
    Prompt(std::shared_ptr<detail::PromptSlot> slot, std::function<void()> dismiss)
        : slot_(std::move(slot)), dismiss_(std::move(dismiss)) {}
    void give_up();

    std::shared_ptr<detail::PromptSlot> slot_;
    std::function<void()> dismiss_;
};

class PromptReply {
  public:
    // Delivers the answer (a text, or none for a cancel). Only the first answer counts; an
    // answer after the asker dropped its prompt is dropped.
    void send(std::optional<std::string> text) const;

  private:
    friend class Prompt;
    explicit PromptReply(std::weak_ptr<detail::PromptSlot> slot) : slot_(std::move(slot)) {}
    std::weak_ptr<detail::PromptSlot> slot_;
};

class TextPrompt {
  public:
    virtual ~TextPrompt() = default;
    // Asks for a line of text under a title, starting from `initial`; none when no prompt can
    // be shown.
    virtual std::optional<Prompt> prompt(std::string_view title, std::string_view initial) = 0;
};

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // The clipboard's plain text, if it holds any.
    virtual std::optional<std::string> text() = 0;
};

}  // namespace tessaplate
