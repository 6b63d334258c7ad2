#pragma once
// Counts the draws made between two states of one generator by stepping a copy of the earlier
// one: a recipe's draw count is part of every later seed's meaning.

#include <cstdint>

#include "tessaplate/random.hpp"

namespace zorta::testing {

using tessaplate::random::Rng;

inline constexpr int TOO_MANY_DRAWS = -1;

inline int draws_between(Rng before, Rng after, int limit = 100000) {
    for (int n = 0; n <= limit; ++n) {
        if (before.state() == after.state())
            return n;
        before.next();
    }
    return TOO_MANY_DRAWS;
}

}  // namespace zorta::testing
