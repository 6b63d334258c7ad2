#pragma once
// The application's product and version, and the check whether a preset made by some
// product and version may be loaded.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "tessaplate-model/preset_result.hpp"

namespace tessaplate_model {

struct AppVersion {
    std::string product;  // "zor-ta"
    std::string version;  // "0.1.7"

    // Success when the product (if given) matches ignoring ASCII case and the version
    // ("0.1.0" when absent) has the application's major and minor numbers.
    Status accepts(const std::optional<std::string>& product,
                   const std::optional<std::string>& version) const;
};

// (major, minor) of a "major.minor.patch..." text; none when the first three pieces
// (split at '.', '-' and '+') are not all runs of decimal digits fitting 64 bits.
std::optional<std::pair<std::uint64_t, std::uint64_t>> major_minor(std::string_view version);

}  // namespace tessaplate_model
