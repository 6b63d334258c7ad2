#pragma once
// What an instrument hands the host interface: its descriptor texts and its parameter table.
// The host-interface code itself knows no instrument.

#include <concepts>
#include <span>

#include "tessaplate-model/param_spec.hpp"

namespace tessaplate_clap {

struct ProductInfo {
    const char* id; // reverse-domain plug-in id
    const char* name;
    const char* vendor;
    const char* version;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* description;
    const char* const* features; // null-terminated
};

template <typename P>
concept TessaplatePlugin = requires {
    { P::info() } -> std::same_as<const ProductInfo&>;
    { P::params() } -> std::same_as<std::span<const tessaplate_model::ParamSpec>>;
};

} // namespace tessaplate_clap
