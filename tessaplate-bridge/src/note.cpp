/*
 * Turns a three-byte MIDI message into a typed event: the high half of the status byte picks the
 * kind and the low half the channel, and a kind with no case here is passed on as raw bytes.
 */
#include "tessaplate-bridge/note.hpp"

namespace tessaplate_bridge::note {

std::optional<NoteEvent> NoteEvent::from_midi(std::uint8_t status, std::uint8_t data1,
                                              std::uint8_t data2) noexcept {
    if (status < 0x80)
        return std::nullopt;
    const auto channel = static_cast<std::uint8_t>(status & 0x0F);
    const auto key = static_cast<std::uint8_t>(data1 & 0x7F);
    const auto level = static_cast<std::uint8_t>(data2 & 0x7F);
    switch (status & 0xF0) {
    case 0x80:
        return note_off(channel, key, static_cast<float>(level) / 127.0f);
    case 0x90:
        // Running-status hosts send note-on with velocity 0 for note-off.
        if (level == 0)
            return note_off(channel, key, 0.0f);
        return note_on(channel, key, static_cast<float>(level) / 127.0f);
    case 0xE0: {
        // data2 holds the upper seven bits: 64 and 0 give 8192, the centre, so bend 0; 127 and 127
        // give 16383, so 8191 / 8191 = 1.
        const auto raw = static_cast<std::uint16_t>(level * 128 + key);
        const float offset = static_cast<float>(static_cast<int>(raw) - 8192);
        // Different divisors so that both extremes land exactly on -1 and +1.
        const float bend = raw >= 8192 ? offset / 8191.0f : offset / 8192.0f;
        return pitch_bend(channel, raw, bend);
    }
    default:
        return raw_midi(status, data1, data2);
    }
}

}  // namespace tessaplate_bridge::note
