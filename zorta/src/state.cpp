#include "zorta/state.hpp"

#include <utility>
#include <vector>

#include "tessaplate-host-native/dir_store.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"

namespace zorta {

namespace {

const tessaplate_core::Layout STATE_LAYOUT{{}, PAGES, FACEPLATE_WIDTH, FACEPLATE_HEIGHT};

// One binding per control of `state_layout()`, in control order.
std::vector<std::unique_ptr<tessaplate_model::Binding>> bindings() { return {}; }

}  // namespace

const tessaplate_core::Layout& state_layout() { return STATE_LAYOUT; }

std::unique_ptr<tessaplate::EditorState> state(std::unique_ptr<tessaplate_bridge::EngineLink> link) {
    auto editor = std::make_unique<tessaplate::EditorState>(state_layout(), params(), bindings(), std::move(link));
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
