#pragma once
// The instance's saved state: magic "TPLS", format version 3, little-endian.
//
//   0        "TPLS"
//   4        u32 version (3 written; 1..3 read)
//   8        u32 n, the number of entries
//   12       n x {u32 CLAP id, f32 plain value}
//   12+8n    f32 editor zoom                       (version 2 on)
//   16+8n    u32 m, the number of editor pairs     (version 3 on)
//   20+8n    m x {u16 k, k key bytes, u16 v, v value bytes}, UTF-8

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaplate-model/param_spec.hpp"

namespace tessaplate_clap::state_blob {

inline constexpr std::uint32_t VERSION = 3;
inline constexpr std::size_t MAX_TEXT = 65535;
// The editor writes a handful of pairs; a blob claiming more is refused before it costs memory.
inline constexpr std::uint32_t MAX_PAIRS = 256;
inline constexpr std::size_t MAX_PAIR_BYTES = std::size_t{1} << 20;  // keys and values together

using Pair = std::pair<std::string, std::string>;

struct Entry {
    std::uint32_t index;  // position in the parameter table
    float value;          // as stored: may be NaN or infinite
};

struct Decoded {
    std::vector<Entry> entries;  // blob order, known ids only, duplicates kept
    std::optional<float> zoom;   // already a zoom step
    std::vector<Pair> pairs;     // empty before version 3
};

enum class DecodeErrorKind { BadMagic, UnsupportedVersion, Truncated, TooManyPairs };

struct DecodeError {
    DecodeErrorKind kind;
    std::uint32_t version = 0;  // the version found, for UnsupportedVersion
    std::string message() const;
};

struct DecodeResult {
    std::optional<Decoded> state;
    DecodeError error{DecodeErrorKind::Truncated};
    explicit operator bool() const { return state.has_value(); }
};

// One entry per table record in table order, each text cut to at most 65535 bytes on a
// character boundary.
std::vector<std::uint8_t> encode(std::span<const tessaplate_model::ParamSpec> table,
                                 std::span<const float> values, std::span<const Pair> pairs, float zoom);

DecodeResult decode(std::span<const std::uint8_t> blob, const tessaplate_model::ParamIds& ids);

}  // namespace tessaplate_clap::state_blob
