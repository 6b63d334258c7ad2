#pragma once
// A reference-counted home for one object that several owners reach (a panel: the view's stack
// and the compositor's overlay; an editor widget: the view's list and the compositor's widget).
// Readers and the one writer take borrows for the length of one call; a borrow that conflicts
// with another is a programming error (something drew while it ran a panel's input) and stops.
//
// Main thread only: the borrow flag is a plain counter.
#include <memory>
#include <utility>

#include "tessaplate-core/stop.hpp"

namespace tessaplate {

template <typename T>
class SharedCell {
    template <typename U>
    class Borrow {
      public:
        Borrow(Borrow&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
        Borrow& operator=(Borrow&&) = delete;
        Borrow(const Borrow&) = delete;
        ~Borrow() {
            if (!cell_)
                return;
            if (cell_->borrows_ < 0) {
                cell_->borrows_ = 0;
            } else {
                --cell_->borrows_;
            }
        }
        U& operator*() const { return *cell_->value_; }
        U* operator->() const { return cell_->value_.get(); }

      private:
        friend class SharedCell;
        explicit Borrow(const SharedCell* cell) : cell_(cell) {}
        const SharedCell* cell_;
    };

  public:
    explicit SharedCell(std::unique_ptr<T> value) : value_(std::move(value)) {
        if (!value_)
            tessaplate_core::stop("a shared cell needs a value");
    }
    SharedCell(const SharedCell&) = delete;
    SharedCell& operator=(const SharedCell&) = delete;

    // Reading; stops while the value is being changed.
    Borrow<const T> borrow() const {
        if (borrows_ < 0)
            tessaplate_core::stop("a shared cell is read while it is being changed");
        ++borrows_;
        return Borrow<const T>(this);
    }
    // Changing; stops while any other borrow is held.
    Borrow<T> borrow_mut() {
        if (borrows_ != 0)
            tessaplate_core::stop("a shared cell is changed while it is borrowed");
        borrows_ = -1;
        return Borrow<T>(this);
    }
    bool borrowed() const { return borrows_ != 0; }

  private:
    std::unique_ptr<T> value_;
    mutable int borrows_ = 0;  // -1 while changed, else the number of readers
};

}  // namespace tessaplate
