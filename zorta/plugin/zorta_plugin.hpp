#pragma once
// zor-ta as the host interface sees it: descriptor texts, the parameter table, the engine and
// the editor state.

#include <memory>
#include <span>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-clap/basic_editor.hpp"
#include "tessaplate-clap/editor_port.hpp"
#include "tessaplate-clap/product.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "zorta-engine/zorta_engine.hpp"
#include "zorta/params.hpp"

namespace zorta {

struct ZortaPlugin {
    static const tessaplate_clap::ProductInfo& info() noexcept {
        static constexpr const char* FEATURES[] = {"instrument", "synthesizer", "stereo", nullptr};
        static constexpr tessaplate_clap::ProductInfo INFO{
            "com.orvane-labs.zor-ta", "zor-ta", "Orvane Labs", "0.1.7", "", "", "", "", FEATURES};
        return INFO;
    }
    static std::span<const tessaplate_model::ParamSpec> params() noexcept { return zorta::params(); }

    using Engine = zorta_engine::ZortaEngine;
    static std::unique_ptr<Engine> make_engine(float sample_rate) {
        return std::make_unique<Engine>(sample_rate);
    }

    static std::unique_ptr<tessaplate_clap::EditorPort>
    make_editor(std::unique_ptr<tessaplate_bridge::EngineLink> link) {
        return std::make_unique<tessaplate_clap::BasicEditor>(params(), std::move(link));
    }
};

} // namespace zorta
