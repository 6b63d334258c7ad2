#pragma once
// Random preset names: an adjective and a household noun, "Zesty Whisk".
// The list sizes are part of every seed's meaning: changing one renames every random preset.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "tessaplate/random.hpp"

namespace tessaplate::random::names {

inline constexpr std::size_t ADJECTIVE_COUNT = 824;
inline constexpr std::size_t NOUN_COUNT = 193;

// Alphabetical, no duplicates, ASCII words of 3 to 9 letters, capitalised.
extern const std::array<std::string_view, ADJECTIVE_COUNT> ADJECTIVES;
extern const std::array<std::string_view, NOUN_COUNT> NOUNS;

// Two draws: the adjective first, then the noun; "{adjective} {noun}".
std::string name(Rng& rng);

}  // namespace tessaplate::random::names
