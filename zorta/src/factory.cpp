#include "zorta/factory.hpp"

#include <utility>

#include "tessaplate-model/preset.hpp"
#include "zorta/params.hpp"
#include "zorta/random.hpp"

namespace zorta {

FactorySound factory_sound(Seed seed) {
    const std::vector<float> defaults = random::default_values();
    Rng rng = seed.rng();
    random::RandomPreset p = random::random_sound(rng, defaults, defaults);
    FactorySound out;
    out.category = p.flavour_word.value_or("");
    out.name = std::move(p.name);
    out.comment = p.comment.value_or("Random") + ", seed " + seed.fmt();
    out.values = std::move(p.values);
    return out;
}

std::string factory_text(const FactorySound& sound) {
    tessaplate_model::Preset preset;
    preset.name = sound.name;
    preset.category = sound.category;
    preset.author = std::string(FACTORY_AUTHOR);
    preset.comment = sound.comment;
    // Factory texts stop at id 333: Delay Colour reads back as its default.
    for (std::uint32_t i = 0; i + 1 < PARAM_COUNT && i < sound.values.size(); ++i)
        preset.values.emplace_back(PARAMS[i].id, sound.values[i]);
    return preset.to_text(PARAMS);
}

}  // namespace zorta
