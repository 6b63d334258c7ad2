#pragma once
// The shared home of an instance's editor state: the host interface holds one reference, an
// open editor window another. Every caller borrows the state for one operation; a caller that
// finds it borrowed (a host calling back into the plug-in while an editor operation is in
// progress) gets nothing and answers busy at once instead of waiting.
//
// Main thread only: the borrow flag is a plain counter, not a lock.
//
// How host calls use it: a value query pumps through an exclusive borrow when it gets one,
// else reads through a shared borrow, and answers false only while the state is being changed;
// state save and load take an exclusive borrow or fail with EDITOR_STATE_BUSY; timer ticks
// and flush checks that find the state in use skip their work.

#include <memory>
#include <string_view>
#include <utility>

#include "tessaplate/editor_state.hpp"

namespace tessaplate {

// What the state save and load answer while the editor state is in use.
inline constexpr std::string_view EDITOR_STATE_BUSY = "editor state is busy";

class EditorCell {
    template <typename T>
    class Borrow {
      public:
        Borrow() = default;
        Borrow(Borrow&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
        Borrow& operator=(Borrow&& other) noexcept {
            if (this != &other) {
                release();
                cell_ = std::exchange(other.cell_, nullptr);
            }
            return *this;
        }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { release(); }

        explicit operator bool() const { return cell_ != nullptr; }
        T& operator*() const { return *cell_->state_; }
        T* operator->() const { return cell_->state_.get(); }

      private:
        friend class EditorCell;
        explicit Borrow(const EditorCell* cell) : cell_(cell) {}
        void release() {
            if (!cell_)
                return;
            if (cell_->borrows_ < 0) {
                cell_->borrows_ = 0;
            } else {
                --cell_->borrows_;
            }
            cell_ = nullptr;
        }

        const EditorCell* cell_ = nullptr;
    };

  public:
    // Changes the state; empty while any other borrow is held.
    using Exclusive = Borrow<EditorState>;
    // Reads the state; empty only while it is being changed.
    using Shared = Borrow<const EditorState>;

    explicit EditorCell(std::unique_ptr<EditorState> state) : state_(std::move(state)) {}
    EditorCell(const EditorCell&) = delete;
    EditorCell& operator=(const EditorCell&) = delete;

    Exclusive try_borrow_mut() {
        if (borrows_ != 0)
            return {};
        borrows_ = -1;
        return Exclusive(this);
    }
    Shared try_borrow() const {
        if (borrows_ < 0)
            return {};
        ++borrows_;
        return Shared(this);
    }
    // Some call in progress holds the state.
    bool in_use() const { return borrows_ != 0; }
    // Some call in progress is changing the state.
    bool changing() const { return borrows_ < 0; }

  private:
    std::unique_ptr<EditorState> state_;
    mutable int borrows_ = 0;  // -1 exclusive, else the number of readers
};

// The reference-counted handle the instance and an open window share.
using SharedEditor = std::shared_ptr<EditorCell>;

}  // namespace tessaplate
