#include "zorta/state.hpp"

#include <utility>
#include <vector>

#include "tessaplate-host-native/dir_store.hpp"
#include "zorta/bindings.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"

namespace zorta {

std::unique_ptr<tessaplate::EditorState> state(std::unique_ptr<tessaplate_bridge::EngineLink> link) {
    // The bindings and the LCD widgets share these for the life of the state; ours go when we
    // return.
    auto scale = std::make_shared<LcdScale>();
    auto op_state = std::make_shared<OperatorState>();
    auto bindings = controls_for(scale, op_state).into_array();
    auto editor = std::make_unique<tessaplate::EditorState>(LAYOUT, params(), std::move(bindings), std::move(link));
    // The live widgets, the matrix page, the randomiser hooks and `THEME` are installed here, in
    // that order, once the editor state can take widget and panel factories, hooks and a theme.
    editor->set_app_version({PRODUCT_NAME, PRODUCT_VERSION});
    return editor;
}

std::unique_ptr<tessaplate::PresetStore> preset_store() {
    if (auto dir = tessaplate_host_native::DirStore::default_for(VENDOR_NAME, PRODUCT_NAME)) {
        return std::make_unique<tessaplate_host_native::DirStore>(std::move(*dir));
    }
    return std::make_unique<tessaplate::MemoryStore>();
}

}  // namespace zorta
