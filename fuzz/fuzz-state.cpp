// Saved state through the host's state load: what decodes encodes again, and that encoding
// decodes to the same values and pairs.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "tessaplate-clap/state_blob.hpp"
#include "zorta/params.hpp"

namespace sb = tessaplate_clap::state_blob;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto ids = tessaplate_model::ParamIds::make(zorta::params());
    const auto decoded = sb::decode(std::span(data, size), *ids.ids);
    if (!decoded) {
        (void)decoded.error.message();
        return 0;
    }
    // Re-encoding may cut a text the decoder widened (bytes that were not UTF-8 become
    // U+FFFD), so the fixed point is the second encoding.
    const auto params = zorta::params();
    const auto encode = [&](const sb::Decoded& state) {
        std::vector<float> values(params.size());
        for (std::size_t i = 0; i < params.size(); ++i)
            values[i] = params[i].default_value;
        for (const auto& e : state.entries)
            values[e.index] = e.value;
        return sb::encode(params, values, state.pairs, state.zoom.value_or(1.0f));
    };
    const auto blob = encode(*decoded.state);
    const auto again = sb::decode(blob, *ids.ids);
    if (!again || again.state->entries.size() != params.size())
        std::abort();
    if (encode(*again.state) != blob)
        std::abort();
    return 0;
}
