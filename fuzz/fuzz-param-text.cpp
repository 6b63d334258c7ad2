// Typed parameter texts: the first two bytes choose one of the instrument's parameters, the
// rest is the text. A value read shows as a text that reads back to the same value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "zorta/params.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const auto params = zorta::params();
    const auto& spec = params[(data[0] | (data[1] << 8)) % params.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const auto value = spec.parse(text);
    if (!value)
        return 0;
    if (!std::isfinite(*value) || *value < spec.min || *value > spec.max)
        std::abort();
    const auto shown = spec.format(*value);
    const auto back = spec.parse(shown);
    if (!back)
        std::abort();
    if (spec.kind.is_discrete() && *back != *value)
        std::abort();
    if (spec.format(*back) != shown)
        std::abort();
    return 0;
}
