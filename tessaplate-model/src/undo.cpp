/*
 * Keeps history as two stacks of steps plus an optional open group. A recorded change goes into
 * the open group, or else becomes a step of its own, and a new step drops everything that could be
 * redone. Taking a step moves it to the other stack and hands the caller a copy.
 */
#include "tessaplate-model/undo.hpp"

#include <utility>

namespace tessaplate_model {

void UndoStack::begin_group() {
    // Groups do not nest: a second begin joins the open one, and the first end_group closes it.
    if (!group_)
        group_.emplace();
}

void UndoStack::end_group() {
    if (!group_)
        return;
    UndoStep step = std::move(*group_);
    group_.reset();
    if (!step.empty())
        push(std::move(step));
}

void UndoStack::push(UndoStep step) {
    redo_.clear();
    undo_.push_back(std::move(step));
    // The oldest steps are at the front and go first.
    while (undo_.size() > LIMIT)
        undo_.pop_front();
}

void UndoStack::record(const UndoChange& change) {
    if (group_) {
        group_->push_back(change);
    } else {
        push(UndoStep{change});
    }
}

std::optional<UndoStep> UndoStack::take_undo() {
    if (undo_.empty())
        return std::nullopt;
    UndoStep step = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(step);
    return step;
}

std::optional<UndoStep> UndoStack::take_redo() {
    if (redo_.empty())
        return std::nullopt;
    UndoStep step = std::move(redo_.back());
    redo_.pop_back();
    // No trim: undo and redo only trade steps, so the total stays within the limit.
    undo_.push_back(step);
    return step;
}

void UndoStack::clear_history() {
    undo_.clear();
    redo_.clear();
}

}  // namespace tessaplate_model
