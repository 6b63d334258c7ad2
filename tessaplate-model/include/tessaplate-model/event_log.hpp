#pragma once
// The model's short-lived record of effective changes. Readers follow it with their own
// cursors (absolute sequence numbers) and the log forgets what every reader has passed.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaplate_model {

// Who made a change. Stored as 8 bits; 3 is reserved for an idle gesture slot and is never
// the origin of an edit.
enum class EditOrigin : std::uint8_t {
    Editor = 0,  // the editor's controls and panels; only these gestures become undo history
    Host = 1,    // automation, parameter flushes, state loads
    Replay = 2,  // undo and redo
};

enum class ModelEventKind : std::uint8_t { Set = 0, Begin = 1, End = 2 };

// One event-log entry.
struct ModelEvent {
    ModelEventKind kind = ModelEventKind::Set;
    EditOrigin origin = EditOrigin::Editor;
    std::uint32_t param = 0;  // parameter index
    float value = 0.0f;       // the new stored value; meaningful for Set only

    friend bool operator==(const ModelEvent&, const ModelEvent&) = default;
};

class EventLog {
  public:
    // What one read returns: the unread entries in log order, as at most two contiguous runs
    // (split where the ring wraps). Views into the log, valid until it is next changed.
    struct Runs {
        std::span<const ModelEvent> first;
        std::span<const ModelEvent> second;

        std::size_t size() const { return first.size() + second.size(); }
        bool empty() const { return size() == 0; }
        const ModelEvent& operator[](std::size_t k) const {
            return k < first.size() ? first[k] : second[k - first.size()];
        }
        template <typename F>
        void for_each(F&& f) const {
            for (const ModelEvent& e : first)
                f(e);
            for (const ModelEvent& e : second)
                f(e);
        }
    };

    // Entries from `cursor` to the end. A cursor below `base` (its reader missed a compaction)
    // continues from the oldest entry held. The cursor moves to the end whatever is returned.
    Runs read(std::uint64_t& cursor) const;

    // Drops the entries that every given cursor has passed. No cursors: nothing is dropped.
    void compact(std::span<const std::uint64_t> cursors);

    void push(const ModelEvent& event);

    // Sequence number of the oldest entry held; only grows.
    std::uint64_t base() const { return base_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Sequence number the next entry will get: where a reader that has seen everything stands.
    std::uint64_t end() const { return base_ + count_; }

  private:
    void grow();

    std::vector<ModelEvent> ring_;  // capacity is zero or a power of two
    std::size_t head_ = 0;          // ring position of the oldest entry
    std::size_t count_ = 0;
    std::uint64_t base_ = 0;
};

}  // namespace tessaplate_model
