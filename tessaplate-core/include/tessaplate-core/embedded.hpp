#pragma once
// Data files built into the library (fonts, art, presets), made by the build's zorta_embed step.
#include <cstddef>
#include <span>
#include <string_view>

namespace tessaplate_core {

struct EmbeddedFile {
    std::string_view path;  // relative to the embedded folder, '/' separated
    std::span<const unsigned char> bytes;
};

}  // namespace tessaplate_core
