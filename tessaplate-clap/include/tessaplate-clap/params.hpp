#pragma once
// The host's view of the parameter table: info records, value texts and text parsing.
// Pure functions over one `ParamSpec`; the instance wires them to "clap.params".

#include <cstdint>
#include <optional>
#include <span>

#include "tessaplate-clap-abi/abi.hpp"
#include "tessaplate-model/param_spec.hpp"

namespace tessaplate_clap::params {

using tessaplate_model::ParamSpec;

// Stepped and enumeration for discrete kinds, then automatable or else hidden. Nothing else.
std::uint32_t info_flags(const ParamSpec& spec) noexcept;

// Fills the host's record for the parameter at `index`; false (nothing written) past the table
// or for a null record.
bool fill_info(std::span<const ParamSpec> table, std::uint32_t index, abi::clap_param_info_t* info) noexcept;

// The value's text, cut on a character boundary to the buffer. False for a null buffer or a
// capacity of 0, where nothing can be written.
bool value_to_text(const ParamSpec& spec, double value, char* out, std::uint32_t capacity) noexcept;

// Parses the host's NUL-terminated text. None for a null text, text that is not UTF-8 or that
// reads neither as a label nor as a number.
std::optional<double> text_to_value(const ParamSpec& spec, const char* text) noexcept;

// A host value as the engine and the editor take it: narrowed to 32 bits and clamped; none when
// it is not finite, so NaN and infinities never travel further than the host boundary.
std::optional<float> host_value(const ParamSpec& spec, double value) noexcept;

}  // namespace tessaplate_clap::params
