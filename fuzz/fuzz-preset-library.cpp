// Preset libraries: what parses imports into a store, and exporting that store and importing
// the export again gives the same export.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tessaplate/library.hpp"
#include "tessaplate/store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tessaplate::is_library(text);
    const auto library = tessaplate::parse_library(text);
    if (!library)
        return 0;
    tessaplate::MemoryStore store;
    (void)tessaplate::import_library(store, *library, std::nullopt).summary();
    const auto exported = tessaplate::export_library(store, std::nullopt);
    const auto reread = tessaplate::parse_library(exported.text);
    if (!reread)
        std::abort();
    tessaplate::MemoryStore second;
    (void)tessaplate::import_library(second, *reread, std::nullopt);
    if (tessaplate::export_library(second, std::nullopt).text != exported.text)
        std::abort();
    return 0;
}
