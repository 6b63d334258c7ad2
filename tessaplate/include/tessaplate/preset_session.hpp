#pragma once
// The preset session's own rules, apart from the editor state they act on: the list that
// stepping walks and where the current preset stands in it, and the generator that draws the
// seeds of random presets.
//
// Main thread only.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaplate/editor_state_session.hpp"
#include "tessaplate/random.hpp"

namespace tessaplate {

// One preset that stepping can reach.
struct StepEntry {
    Place place;
    std::string name;
    std::optional<std::size_t> factory_row{};  // the row of a factory entry
};

// The factory rows in table order, then every user preset folder by folder, as the store lists
// them; empty without a store.
std::vector<StepEntry> stepping_list(const PresetSession& session);

// Where the current preset stands: the entry the session last stepped to while it still names
// the current preset (so two entries of one place and name are stepped past, not between),
// else the first entry of the current place and name.
std::optional<std::size_t> step_position(std::span<const StepEntry> list, const PresetSession& session);

// The entry's preset text: its own factory row's, or the store's.
std::optional<std::string> step_text(const StepEntry& entry, const PresetSession& session);

// The next random seed: two steps of a generator started from the session's seed state (the
// first becomes the new state, the second gives the seed); a seed of the same flavour as the
// last random preset is redrawn once, half the time.
random::Seed draw_seed(PresetSession& session);

}  // namespace tessaplate
