/*
 * Binds the synthesizer to the generic plug-in layer through static members alone, so no
 * ZortaPlugin object is ever needed. Identity and parameters come from constant tables, the engine
 * is made for one sample rate, and the editor state is built around an engine link handed in by
 * the caller. The window then draws that shared state.
 */
#pragma once
// zor-ta as the host interface sees it: descriptor texts, the parameter table, the engine and
// the editor state.

#include <memory>
#include <span>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-clap/product.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-host-native/clap_window.hpp"
#include "tessaplate/editor_view.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/store.hpp"
#include "zorta-engine/zorta_engine.hpp"
#include "zorta/factory.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"
#include "zorta/state.hpp"

namespace zorta {

struct ZortaPlugin {
    static const tessaplate_clap::ProductInfo& info() noexcept {
        // The nullptr marks the end of the list. Both this array and INFO are static because
        // info() returns a reference that must outlive the call.
        static constexpr const char* FEATURES[] = {"instrument", "synthesizer", "stereo", nullptr};
        static constexpr tessaplate_clap::ProductInfo INFO{
            "com.orvane-labs.zor-ta", PRODUCT_NAME, VENDOR_NAME, PRODUCT_VERSION, "", "", "", "", FEATURES};
        return INFO;
    }
    static std::span<const tessaplate_model::ParamSpec> params() noexcept { return zorta::params(); }

    using Engine = zorta_engine::ZortaEngine;
    static std::unique_ptr<Engine> make_engine(float sample_rate) {
        return std::make_unique<Engine>(sample_rate);
    }

    static std::unique_ptr<tessaplate::EditorState>
    make_editor(std::unique_ptr<tessaplate_bridge::EngineLink> link) {
        // The caller gives up the link: ownership moves on into the new editor state.
        return zorta::state(std::move(link));
    }
    static std::unique_ptr<tessaplate::PresetStore> preset_store() { return zorta::preset_store(); }
    static std::span<const tessaplate::FactoryPreset> factory_presets() noexcept { return FACTORY_PRESETS; }

    // The editor window in the host's X11 window, drawing the faceplate over the editor state.
    static tessaplate_clap::WindowResult open_window(unsigned long parent,
                                                     const tessaplate_clap::WindowOptions& options,
                                                     tessaplate::SharedEditor editor) {
        // The view is built inside a callback, so the lambda captures editor by value and keeps
        // its own handle after this function returns. Each run makes a new view with its own
        // raster.
        return tessaplate_host_native::open_clap_window(parent, options, editor, [editor] {
            return std::make_unique<tessaplate::EditorView>(
                editor, std::make_unique<tessaplate_core::EmbeddedRaster>(
                            FACEPLATE, tessaplate_core::FACEPLATE_FALLBACK));
        });
    }
};

}  // namespace zorta
