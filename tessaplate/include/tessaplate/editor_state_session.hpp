#pragma once
// The preset part of the editor state, as far as the saved state and the model's flush need
// it: which preset the current sound came from, whether it was changed since, and the tables
// a restored place is checked against. The preset operations themselves (load, step, save,
// import, randomise) build on this record.
//
// Main thread only.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tessaplate-model/app_version.hpp"
#include "tessaplate/preset_io.hpp"
#include "tessaplate/prompt.hpp"
#include "tessaplate/random.hpp"
#include "tessaplate/store.hpp"

namespace tessaplate {

// One of the instrument's built-in presets; the table is static data.
struct FactoryPreset {
    std::string_view category{};
    std::string_view name{};
    std::string_view text{};  // preset text
};

// Where a preset lives: a factory category, or a user folder (none: the root folder).
struct Place {
    enum class Kind : std::uint8_t { Factory, User };

    Kind kind = Kind::User;
    std::optional<std::string> text{};  // Factory: the category; User: the folder, absent for the root

    static Place factory(std::string category) { return {Kind::Factory, std::move(category)}; }
    static Place user(std::optional<std::string> folder = std::nullopt) {
        return {Kind::User, std::move(folder)};
    }

    // Same variant and byte-equal texts: the root folder equals only the root folder.
    friend bool operator==(const Place&, const Place&) = default;
};

// What the instrument's randomiser gives for one seed.
using RandomPreset = random::RandomPreset;

// The instrument's random sound builder: a generator word advanced in place, the current values
// and every parameter's default.
using Randomiser = std::function<RandomPreset(std::uint64_t& rng, std::span<const float> current,
                                              std::span<const float> defaults)>;
// Which flavour the randomiser builds for a seed.
using FlavourOf = std::function<std::uint64_t(std::uint32_t seed)>;

struct PresetSession {
    std::optional<std::uint64_t> last_flavour{};  // flavour of the previous random preset
    std::optional<std::string> name{};            // absent: the editor shows and exports "Init"
    std::optional<std::string> flash{};           // the editor's one transient message
    bool modified = false;                        // edited since the preset was loaded or saved
    std::optional<std::string> comment{};         // kept in presets saved from the editor
    std::optional<std::string> flavour_word{};    // left by the last random preset; cleared by every load
    std::optional<Place> place{};                 // absent when unknown (init, import, random)
    std::optional<SharedStore> store{};           // every preset operation goes through this handle
    std::span<const FactoryPreset> factory{};     // built-in presets, in table order
    std::shared_ptr<PresetIo> preset_io{};        // platform import, export and sharing (the window's)
    std::shared_ptr<TextPrompt> prompt{};         // the platform's native text prompt (the window's)
    std::optional<tessaplate_model::AppVersion> app_version{};
    Randomiser randomiser{};  // absent: random presets draw uniform values
    FlavourOf flavour_of{};
    // State of the generator random seeds are drawn from; the first tick of every editor view
    // mixes its clock into it.
    std::uint64_t rng_state = 0;
    // The stepping-list index of the preset last stepped to, so that stepping passes two entries
    // of the same place and name instead of bouncing between them.
    std::optional<std::size_t> stepped{};
    // The name and place came from a saved state and no load or save has confirmed them since:
    // the preset there may be another one now, so Save goes through Save As (which asks before
    // replacing anything).
    bool place_unconfirmed = false;
    // True only while a preset's values are applied, so those edits do not mark it modified.
    bool loading = false;
};

}  // namespace tessaplate
