#pragma once
// The instrument's fixed ports and latency: one stereo audio output, one note input.

#include <cstdint>

#include "tessaplate-clap-abi/abi.hpp"

namespace tessaplate_clap::ports {

inline constexpr std::uint32_t LATENCY_SAMPLES = 6;

std::uint32_t audio_port_count(bool is_input) noexcept;
// Only output 0 exists; anything else answers false and writes nothing.
bool audio_port_info(std::uint32_t index, bool is_input, abi::clap_audio_port_info_t* info) noexcept;

std::uint32_t note_port_count(bool is_input) noexcept;
// Only input 0 exists; anything else answers false and writes nothing.
bool note_port_info(std::uint32_t index, bool is_input, abi::clap_note_port_info_t* info) noexcept;

}  // namespace tessaplate_clap::ports
