#include "tessaplate/preset_session.hpp"

namespace tessaplate {

std::vector<StepEntry> stepping_list(const PresetSession& session) {
    std::vector<StepEntry> list;
    if (!session.store)
        return list;
    for (std::size_t i = 0; i < session.factory.size(); ++i) {
        const FactoryPreset& row = session.factory[i];
        list.push_back({Place::factory(std::string(row.category)), std::string(row.name), i});
    }
    for (const Folder& folder : session.store->tree()) {
        for (const std::string& name : folder.presets)
            list.push_back({Place::user(folder.name), name});
    }
    return list;
}

std::optional<std::size_t> step_position(std::span<const StepEntry> list, const PresetSession& session) {
    if (!session.place || !session.name)
        return std::nullopt;
    const auto names_current = [&](const StepEntry& e) {
        return e.place == *session.place && e.name == *session.name;
    };
    if (session.stepped && *session.stepped < list.size() && names_current(list[*session.stepped])) {
        return session.stepped;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (names_current(list[i]))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> step_text(const StepEntry& entry, const PresetSession& session) {
    if (entry.factory_row) {
        if (*entry.factory_row >= session.factory.size())
            return std::nullopt;
        return std::string(session.factory[*entry.factory_row].text);
    }
    if (!session.store)
        return std::nullopt;
    return session.store->read(PresetPath(entry.place.text, entry.name));
}

random::Seed draw_seed(PresetSession& session) {
    random::Rng rng(random::splitmix(session.rng_state));
    session.rng_state = rng.next();
    random::Seed seed{static_cast<std::uint32_t>(rng.next()) & random::SEED_MASK};
    if (session.flavour_of) {
        // A run of one flavour is made less likely, not impossible.
        if (session.last_flavour && session.flavour_of(seed.value) == *session.last_flavour &&
            rng.unit() < 0.5f) {
            seed.value = static_cast<std::uint32_t>(rng.next()) & random::SEED_MASK;
        }
        session.last_flavour = session.flavour_of(seed.value);
    }
    return seed;
}

} // namespace tessaplate
