// Preset text: whatever parses prints, and that print parses back to the same print.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessaplate-model/preset.hpp"
#include "zorta/params.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parsed = tessaplate_model::Preset::parse(text);
    if (!parsed)
        return 0;
    const std::string printed = parsed->to_text(zorta::params());
    const auto again = tessaplate_model::Preset::parse(printed);
    if (!again)
        std::abort();
    if (again->to_text(zorta::params()) != printed)
        std::abort();
    (void)parsed->values_for(zorta::params());
    return 0;
}
