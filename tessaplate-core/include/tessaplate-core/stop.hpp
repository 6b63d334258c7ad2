#pragma once
// The one way the rendering core gives up: a broken precondition of built-in data or of a caller
// (never user input) prints its message to standard error and aborts.
#include <cstddef>
#include <string_view>

namespace tessaplate_core {

[[noreturn]] void stop(std::string_view message) noexcept;

// Prints "<what>: index <i> out of range for <n>" and aborts.
[[noreturn]] void stop_index(std::size_t i, std::size_t n, std::string_view what) noexcept;

inline void check_index(std::size_t i, std::size_t n, std::string_view what) noexcept {
    if (i >= n)
        stop_index(i, n, what);
}

}  // namespace tessaplate_core
