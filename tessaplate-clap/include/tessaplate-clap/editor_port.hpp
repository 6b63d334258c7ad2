#pragma once
// What the host interface needs of the editor state, and the cell that keeps one caller at a
// time in it. The editor state is single-threaded (main thread); the cell's flag only trips on
// re-entrant host calls made while an editor operation is running.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tessaplate-clap/state_blob.hpp"

namespace tessaplate_clap {

class EditorPort {
  public:
    virtual ~EditorPort() = default;
    // Host values reported through the bridge go into the model (host origin, not echoed);
    // then the editor's own changes are sent to the engine. Answers the number applied.
    virtual std::size_t pump() = 0;
    // The model's current plain value.
    virtual float value(std::uint32_t index) const = 0;
    // A whole loaded state: every parameter from its default, then the finite entries in
    // order; undo cleared; all values handed to the bridge as one load.
    virtual void load(std::span<const state_blob::Entry> entries) = 0;
    virtual std::vector<state_blob::Pair> ui_state() const = 0;
    virtual void restore_ui_state(std::span<const state_blob::Pair> pairs) = 0;
    // Reads and clears the flag that something was sent to the engine link.
    virtual bool take_engine_changed() = 0;
};

class EditorCell {
  public:
    explicit EditorCell(std::unique_ptr<EditorPort> editor) : editor_(std::move(editor)) {}

    // Holds the editor for one operation; empty when a call is already in progress.
    class Borrow {
      public:
        Borrow() = default;
        explicit Borrow(EditorCell* cell) : cell_(cell) { cell_->busy_ = true; }
        Borrow(Borrow&& other) noexcept : cell_(other.cell_) { other.cell_ = nullptr; }
        Borrow& operator=(Borrow&&) = delete;
        ~Borrow() { release(); }
        void release() {
            if (cell_ != nullptr)
                cell_->busy_ = false;
            cell_ = nullptr;
        }
        explicit operator bool() const { return cell_ != nullptr; }
        EditorPort* operator->() const { return cell_->editor_.get(); }
        EditorPort& operator*() const { return *cell_->editor_; }

      private:
        EditorCell* cell_ = nullptr;
    };

    Borrow try_borrow() { return busy_ || editor_ == nullptr ? Borrow{} : Borrow{this}; }
    bool busy() const { return busy_; }

  private:
    std::unique_ptr<EditorPort> editor_;
    bool busy_ = false;
};

} // namespace tessaplate_clap
