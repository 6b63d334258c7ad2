/*
 * Carries one answer from a native prompt back to the code that asked. make returns two ends that
 * share a slot: Prompt owns it and polls with answer, while PromptReply holds a weak reference and
 * fills it with send. Dropping the Prompt dismisses the native prompt if no answer was taken, and
 * later replies go nowhere.
 */
#include "tessaplate/prompt.hpp"

#include "tessaplate-core/stop.hpp"

namespace tessaplate {

namespace {

// The borrow guards against a reply re-entering while the answer is being taken.
class SlotBorrow {
  public:
    explicit SlotBorrow(detail::PromptSlot& slot) : slot_(slot) {
        if (slot_.borrowed)
            tessaplate_core::stop("a prompt's answer slot is borrowed twice");
        slot_.borrowed = true;
    }
    ~SlotBorrow() { slot_.borrowed = false; }
    SlotBorrow(const SlotBorrow&) = delete;
    SlotBorrow& operator=(const SlotBorrow&) = delete;
    detail::PromptSlot* operator->() const { return &slot_; }

  private:
    detail::PromptSlot& slot_;
};

}  // namespace

std::pair<Prompt, PromptReply> Prompt::make(std::function<void()> dismiss) {
    auto slot = std::make_shared<detail::PromptSlot>();
    PromptReply reply{std::weak_ptr<detail::PromptSlot>(slot)};
    return {Prompt(std::move(slot), std::move(dismiss)), std::move(reply)};
}

// Gives up its own prompt before taking the other's. The other is left without a dismiss, so its
// destructor can't close the prompt that moved here.
Prompt& Prompt::operator=(Prompt&& other) noexcept {
    if (this != &other) {
        give_up();
        slot_ = std::move(other.slot_);
        dismiss_ = std::exchange(other.dismiss_, nullptr);
    }
    return *this;
}

Prompt::~Prompt() {
    give_up();
}

void Prompt::give_up() {
    if (dismiss_) {
        // Cleared before the call, so the dismiss can't run twice if it leads back here.
        std::function<void()> dismiss = std::exchange(dismiss_, nullptr);
        dismiss();
    }
    slot_.reset();
}

std::optional<PromptAnswer> Prompt::answer() {
    if (!slot_)
        return std::nullopt;
    std::optional<PromptAnswer> taken;
    {
        SlotBorrow slot(*slot_);
        // Empties the slot, so each answer is returned once.
        taken = std::exchange(slot->answer, std::nullopt);
    }
    // The native prompt closed itself when it answered: release the dismiss without calling it.
    if (taken)
        dismiss_ = nullptr;
    return taken;
}

void PromptReply::send(std::optional<std::string> text) const {
    const std::shared_ptr<detail::PromptSlot> slot = slot_.lock();
    if (!slot)
        return;
    SlotBorrow borrow(*slot);
    // The first answer stands until it is taken; a later send does not replace it.
    if (!borrow->answer)
        borrow->answer = PromptAnswer{std::move(text)};
}

}  // namespace tessaplate
