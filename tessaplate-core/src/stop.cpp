/*
 * Ends the process on a broken precondition, after one line on stderr.
 */
#include "tessaplate-core/stop.hpp"

#include <cstdio>
#include <cstdlib>

namespace tessaplate_core {

void stop(std::string_view message) noexcept {
    // The precision bounds the read, since a string_view need not end in a null.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

void stop_index(std::size_t i, std::size_t n, std::string_view what) noexcept {
    std::fprintf(stderr, "%.*s: index %zu out of range for %zu\n", static_cast<int>(what.size()), what.data(),
                 i, n);
    std::fflush(stderr);
    std::abort();
}

}  // namespace tessaplate_core
