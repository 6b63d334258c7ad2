#pragma once
// The user's edit history: steps of parameter changes with their values before and after.
// Steps are made when an editor gesture ends, or when an undo group closes; the model
// replays them with the Replay origin so they are neither recorded again nor taken for
// the user's own gestures.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace tessaplate_model {

struct UndoChange {
    std::uint32_t param = 0;  // parameter index
    float before = 0.0f;      // value when the gesture began
    float after = 0.0f;       // value when the gesture ended

    friend bool operator==(const UndoChange&, const UndoChange&) = default;
};

// One undo step: a non-empty list of changes in the order they were made.
using UndoStep = std::vector<UndoChange>;

class UndoStack {
  public:
    static constexpr std::size_t LIMIT = 100;  // most steps kept; undo + redo never exceed it

    // Opens an empty group unless one is open; groups do not nest.
    void begin_group();
    // Closes the group: a non-empty group becomes one step, an empty one is discarded and,
    // unlike a push, leaves redo alone.
    void end_group();
    // Records a new step: redo is emptied, the oldest steps beyond the limit are dropped.
    void push(UndoStep step);
    // Where a finished gesture's change goes: into the open group, else a step of its own.
    void record(const UndoChange& change);

    // Moves the newest undo step onto the redo stack and answers it; none when empty.
    std::optional<UndoStep> take_undo();
    // Moves the newest redo step back onto the undo stack and answers it; none when empty.
    std::optional<UndoStep> take_redo();

    // A whole-state load: the history no longer describes the patch. An open group stays open.
    void clear_history();

    std::size_t undo_size() const { return undo_.size(); }
    std::size_t redo_size() const { return redo_.size(); }
    bool group_open() const { return group_.has_value(); }
    const std::deque<UndoStep>& undo_steps() const { return undo_; }
    const std::vector<UndoStep>& redo_steps() const { return redo_; }

  private:
    std::deque<UndoStep> undo_;      // oldest at the front
    std::vector<UndoStep> redo_;     // newest at the back
    std::optional<UndoStep> group_;  // the open group, if any
};

}  // namespace tessaplate_model
