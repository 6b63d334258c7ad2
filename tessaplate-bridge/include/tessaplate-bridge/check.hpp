#pragma once
// Programming errors (an index outside a table the caller built) stop the program: carrying on
// would corrupt another thread's words.

#include <cstddef>

namespace tessaplate_bridge {

[[noreturn]] void stop_program(const char* message) noexcept;

inline void check_index(std::size_t index, std::size_t len, const char* what) noexcept {
    if (index >= len) [[unlikely]]
        stop_program(what);
}

}  // namespace tessaplate_bridge
