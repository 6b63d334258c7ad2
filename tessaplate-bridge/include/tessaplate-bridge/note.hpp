#pragma once
// Note messages handed to an engine: a compact value type, copied, never referenced.

#include <cstdint>
#include <optional>

namespace tessaplate_bridge::note {

enum class NoteKind : std::uint8_t {
    NoteOn = 0,
    NoteOff = 1,
    PitchBend = 2,
    RawMidi = 3,
};

// Layout: tag, three bytes whose meaning depends on the case, one float.
//   NoteOn / NoteOff: f1 channel 0..15, f2 key 0..127, f3 0, value velocity 0..1
//   PitchBend:        f1 channel, f2 | f3 << 8 the raw bend 0..16383 (8192 centre), value -1..+1
//   RawMidi:          f1 status, f2 data 1, f3 data 2 (as received), value unused
struct NoteEvent {
    NoteKind tag = NoteKind::NoteOn;
    std::uint8_t f1 = 0;
    std::uint8_t f2 = 0;
    std::uint8_t f3 = 0;
    float value = 0.0f;

    static constexpr NoteEvent note_on(std::uint8_t channel, std::uint8_t key, float velocity) {
        return {NoteKind::NoteOn, channel, key, 0, velocity};
    }
    static constexpr NoteEvent note_off(std::uint8_t channel, std::uint8_t key, float velocity) {
        return {NoteKind::NoteOff, channel, key, 0, velocity};
    }
    static constexpr NoteEvent pitch_bend(std::uint8_t channel, std::uint16_t raw, float bend) {
        return {NoteKind::PitchBend, channel, static_cast<std::uint8_t>(raw & 0xFF),
                static_cast<std::uint8_t>(raw >> 8), bend};
    }
    static constexpr NoteEvent raw_midi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
        return {NoteKind::RawMidi, status, data1, data2, 0.0f};
    }

    // Decodes three MIDI 1.0 bytes; bytes that are no status byte give no event.
    static std::optional<NoteEvent> from_midi(std::uint8_t status, std::uint8_t data1,
                                              std::uint8_t data2) noexcept;

    // NoteOn, NoteOff, PitchBend
    constexpr std::uint8_t channel() const { return f1; }
    // NoteOn, NoteOff
    constexpr std::uint8_t key() const { return f2; }
    constexpr float velocity() const { return value; }
    // PitchBend: 0..16383, 8192 = centre
    constexpr std::uint16_t bend_raw() const {
        return static_cast<std::uint16_t>(f2 | (static_cast<std::uint16_t>(f3) << 8));
    }
    constexpr float bend() const { return value; }
    // RawMidi
    constexpr std::uint8_t status() const { return f1; }
    constexpr std::uint8_t data1() const { return f2; }
    constexpr std::uint8_t data2() const { return f3; }

    friend constexpr bool operator==(const NoteEvent&, const NoteEvent&) = default;
};

static_assert(sizeof(NoteEvent) == 8);

}  // namespace tessaplate_bridge::note
