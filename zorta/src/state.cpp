/*
 * Assembles the instrument's editor state and picks where presets are kept. The bindings are made
 * first from two shared objects, the editor takes ownership of them and of the engine link, and
 * the live and matrix parts are then installed on the finished editor.
 */
#include "zorta/state.hpp"

#include <utility>
#include <vector>

#include "tessaplate-host-native/dir_store.hpp"
#include "zorta/bindings.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/live.hpp"
#include "zorta/params.hpp"
#include "zorta/random.hpp"

namespace zorta {

std::unique_ptr<tessaplate::EditorState> state(std::unique_ptr<tessaplate_bridge::EngineLink> link) {
    // The bindings and the LCD widgets' factories share these for the life of the state; ours
    // go when we return.
    auto scale = std::make_shared<LcdScale>();
    auto op_state = std::make_shared<OperatorState>();
    // Passed as copies of the pointers, because live::install below needs the same two objects;
    // separate ones would let bindings and widgets disagree.
    auto bindings = controls_for(scale, op_state).into_array();
    auto editor =
        std::make_unique<tessaplate::EditorState>(LAYOUT, params(), std::move(bindings), std::move(link));
    live::install(*editor, scale, op_state);
    matrix::install(*editor);
    auto& session = editor->preset_session();
    // The built preset is moved field by field into the framework's own type.
    session.randomiser = [](std::uint64_t& rng, std::span<const float> current,
                            std::span<const float> defaults) {
        tessaplate::random::RandomPreset built = random::random_sound(rng, current, defaults);
        return tessaplate::RandomPreset{std::move(built.values), std::move(built.name),
                                        std::move(built.flavour_word), std::move(built.comment)};
    };
    session.flavour_of = [](std::uint32_t seed) {
        return random::flavour_of(tessaplate::random::Seed{seed});
    };
    editor->set_theme(THEME);
    editor->set_app_version({PRODUCT_NAME, PRODUCT_VERSION});
    return editor;
}

std::unique_ptr<tessaplate::PresetStore> preset_store() {
    // Without a default directory the presets go to a MemoryStore, so the caller gets a usable
    // store either way.
    if (auto dir = tessaplate_host_native::DirStore::default_for(VENDOR_NAME, PRODUCT_NAME)) {
        return std::make_unique<tessaplate_host_native::DirStore>(std::move(*dir));
    }
    return std::make_unique<tessaplate::MemoryStore>();
}

}  // namespace zorta
