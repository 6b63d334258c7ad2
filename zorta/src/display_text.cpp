#include "zorta/display_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "orvane-dsp/sync.hpp"
#include "zorta-engine/params.hpp"

namespace zorta {

namespace {

constexpr std::uint32_t FILTER_CUTOFF = 186;
constexpr std::uint32_t CUTOFF_TUNED = 192;

// The value as the engine reads it: a stepped record's 0-based step becomes the engine's
// integer (operator Num and Denom start at 1, Fine and Detune at -100, Algorithm at 1).
float engine_value(std::span<const float> values, std::uint32_t index) {
    float v = index < values.size() ? values[index] : 0.0f;
    if (index < zorta_engine::ENGINE_PARAM_COUNT) {
        const auto& desc = zorta_engine::ENGINE_PARAMS[index];
        if (desc.kind == zorta_engine::ParamKind::Int)
            v += desc.min;
    }
    return v;
}

}  // namespace

std::string note_name(int note) {
    static constexpr std::array<const char*, 12> NAMES{"C",  "C#", "D",  "D#", "E",  "F",
                                                       "F#", "G",  "G#", "A",  "A#", "B"};
    // Floor division keeps negative notes on the same naming as the rest of the scale.
    const int octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
    const int pitch_class = ((note % 12) + 12) % 12;
    return std::string(NAMES[static_cast<std::size_t>(pitch_class)]) + std::to_string(octave);
}

std::string display_text(std::span<const float> values, std::uint32_t index) {
    if (index >= values.size())
        return {};
    const float v = engine_value(values, index);

    if (index == FILTER_CUTOFF && CUTOFF_TUNED < values.size() && values[CUTOFF_TUNED] >= 0.5f) {
        const double semis = 12.0 * std::log2(std::max(static_cast<double>(v), 1e-6) / 440.0) + 69.0;
        const int note = std::clamp(static_cast<int>(std::round(semis)), 12, 60);
        return note_name(note);
    }

    if (const auto partner = zorta_engine::sync_partner_clap_id(index)) {
        const auto toggle = static_cast<std::uint32_t>(*partner);
        if (toggle < values.size() && engine_value(values, toggle) >= 0.5f) {
            const std::uint64_t division = zorta_engine::sync_index_for(index, v);
            return std::string(
                orvane_dsp::SUBDIVISIONS[std::min<std::uint64_t>(division, orvane_dsp::SUBDIVISION_COUNT - 1)]
                    .label);
        }
    }

    if (const zorta_engine::ParamDesc* desc = zorta_engine::engine_param_desc(index))
        return desc->display(v);
    return {};
}

}  // namespace zorta
