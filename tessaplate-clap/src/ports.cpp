/*
 * Describes a fixed layout to the host: one stereo output, no audio input, and one note input. The
 * info calls accept just the indices that the count calls announce and answer false to others
 * without touching the struct.
 */
#include "tessaplate-clap/ports.hpp"

#include "tessaplate-clap/text.hpp"

namespace tessaplate_clap::ports {

std::uint32_t audio_port_count(bool is_input) noexcept {
    return is_input ? 0 : 1;
}

bool audio_port_info(std::uint32_t index, bool is_input, abi::clap_audio_port_info_t* info) noexcept {
    if (info == nullptr || is_input || index != 0)
        return false;
    info->id = 0;
    copy_text("main", info->name, sizeof info->name);
    info->flags = abi::CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = abi::CLAP_PORT_STEREO;
    // There is no input port whose buffer the output could share.
    info->in_place_pair = abi::CLAP_INVALID_ID;
    return true;
}

std::uint32_t note_port_count(bool is_input) noexcept {
    return is_input ? 1 : 0;
}

bool note_port_info(std::uint32_t index, bool is_input, abi::clap_note_port_info_t* info) noexcept {
    if (info == nullptr || !is_input || index != 0)
        return false;
    info->id = 0;
    // Both dialects are offered because note_event understands CLAP note events as well as raw
    // MIDI ones.
    info->supported_dialects = abi::CLAP_NOTE_DIALECT_CLAP | abi::CLAP_NOTE_DIALECT_MIDI;
    info->preferred_dialect = abi::CLAP_NOTE_DIALECT_CLAP;
    copy_text("notes", info->name, sizeof info->name);
    return true;
}

}  // namespace tessaplate_clap::ports
