#pragma once
// Failures of host-facing calls: a result carrying a short static message, never an exception.

#include <string_view>

namespace tessaplate_clap {

class Status {
  public:
    static constexpr Status ok() noexcept { return Status{}; }
    static constexpr Status fail(std::string_view message) noexcept { return Status{message}; }

    constexpr bool is_ok() const noexcept { return !failed_; }
    constexpr explicit operator bool() const noexcept { return !failed_; }
    // Empty on success. Messages are static texts or live as long as the instance that made them.
    constexpr std::string_view message() const noexcept { return message_; }

  private:
    constexpr Status() = default;
    constexpr explicit Status(std::string_view message) : message_(message), failed_(true) {}

    std::string_view message_;
    bool failed_ = false;
};

}  // namespace tessaplate_clap
