/*
 * Makes a two-word random name, drawing the adjective before the noun, so equal Rng states give
 * equal names.
 */
#include "tessaplate/random_names.hpp"

namespace tessaplate::random::names {

std::string name(Rng& rng) {
    const std::string_view adjective = ADJECTIVES[rng.below(ADJECTIVE_COUNT)];
    const std::string_view noun = NOUNS[rng.below(NOUN_COUNT)];
    std::string out;
    out.reserve(adjective.size() + 1 + noun.size());
    out.append(adjective).append(" ").append(noun);
    return out;
}

}  // namespace tessaplate::random::names
