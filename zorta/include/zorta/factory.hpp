#pragma once
// The 52 built-in presets. Each is a random sound of one fixed seed, kept after it was rendered
// and judged by the factory tool (tools/make-factory); its text records the seed, so the whole
// table can be rebuilt from `FACTORY_SEEDS`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tessaplate/editor_state_session.hpp"
#include "tessaplate/random.hpp"

namespace zorta {

using tessaplate::random::Seed;

inline constexpr std::size_t FACTORY_COUNT = 52;
inline constexpr std::string_view FACTORY_AUTHOR = "Orvane Labs";

// A factory preset before it becomes text.
struct FactorySound {
    std::string category;  // the flavour word
    std::string name;
    std::string comment;        // the randomiser's comment and the seed
    std::vector<float> values;  // one per `PARAMS` record
};

// The random sound of `seed` built from the records' defaults, before it is levelled.
FactorySound factory_sound(Seed seed);

// What the factory tool sets after listening to a sound: its Master Vol, which brings it to
// the loudness of the others, and its Quality, High where Standard aliases audibly.
inline constexpr std::uint32_t FACTORY_LEVEL_PARAM = 184;  // Master Vol
struct Levelling {
    float master_volume_db = -20.0f;
    bool high_quality = false;
};
void apply_levelling(FactorySound& sound, const Levelling& levelling);
// The levelling a preset's values carry.
Levelling levelling_of(std::span<const float> values);

// Its preset text: header, format, name, category, author and comment, then ids 0 to 333.
std::string factory_text(const FactorySound& sound);

// The embedded preset files of zorta/data/factory/ (category = folder, name = file stem), by
// flavour, then by name; and the seed each one's comment ends with, in the same order.
extern const std::array<tessaplate::FactoryPreset, FACTORY_COUNT> FACTORY_PRESETS;
extern const std::array<std::uint32_t, FACTORY_COUNT> FACTORY_SEEDS;

}  // namespace zorta
