#pragma once
// zor-ta as the host interface sees it: descriptor texts and the parameter table.

#include <span>

#include "tessaplate-clap/product.hpp"
#include "tessaplate-model/param_spec.hpp"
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
};

} // namespace zorta
