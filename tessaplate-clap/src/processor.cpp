/*
 * Translates raw host events into the engine's own types. Each reader checks the event space and
 * type before it reads the body, and answers with an empty optional for what it does not handle,
 * so one event can be offered to the readers in turn. Notes with a definite channel and key,
 * releases with a wildcard, and parameter values are kept apart, so no event is accepted by two of
 * them. The transport is read separately, field by field.
 */
#include "tessaplate-clap/processor.hpp"

namespace tessaplate_clap {

using tessaplate_bridge::note::NoteEvent;

namespace {

// Channel and key compared as unsigned 16-bit: the wildcard -1 is refused here (a note on
// needs a real note; releases with a wildcard go through `wildcard_release`). Port -1 means all.
bool note_target_ok(std::int16_t port, std::int16_t channel, std::int16_t key) noexcept {
    // As unsigned 16-bit, -1 becomes 65535 and fails both upper bounds, so a single comparison
    // covers negatives too.
    return port <= 0 && static_cast<std::uint16_t>(channel) < 16 && static_cast<std::uint16_t>(key) < 128;
}

// A velocity the engine can use: clamped to 0..1; NaN, which has no place in that range,
// counts as 0 so that a note off is never lost and a note on plays at the lowest velocity.
float velocity_of(double v) noexcept {
    // Written as a negation so that NaN, which fails every comparison, lands here as well.
    if (!(v > 0.0))
        return 0.0f;
    if (v > 1.0)
        return 1.0f;
    return static_cast<float>(v);
}

}  // namespace

std::optional<NoteEvent> note_event(const abi::clap_event_header_t* h) noexcept {
    if (h == nullptr || h->space_id != abi::CLAP_CORE_EVENT_SPACE_ID)
        return std::nullopt;
    switch (h->type) {
    case abi::CLAP_EVENT_NOTE_ON:
    case abi::CLAP_EVENT_NOTE_OFF:
    case abi::CLAP_EVENT_NOTE_CHOKE: {
        const auto ev = read_event<abi::clap_event_note_t>(h);
        if (!ev || !note_target_ok(ev->port_index, ev->channel, ev->key))
            return std::nullopt;
        const auto channel = static_cast<std::uint8_t>(ev->channel);
        const auto key = static_cast<std::uint8_t>(ev->key);
        if (h->type == abi::CLAP_EVENT_NOTE_ON)
            return NoteEvent::note_on(channel, key, velocity_of(ev->velocity));
        if (h->type == abi::CLAP_EVENT_NOTE_OFF)
            return NoteEvent::note_off(channel, key, velocity_of(ev->velocity));
        // A choke reaches the engine as a note off with velocity 0; the event's own velocity is
        // ignored.
        return NoteEvent::note_off(channel, key, 0.0f);
    }
    case abi::CLAP_EVENT_MIDI: {
        const auto ev = read_event<abi::clap_event_midi_t>(h);
        // Unlike the note events above, port -1 is not accepted here.
        if (!ev || ev->port_index != 0)
            return std::nullopt;
        return NoteEvent::from_midi(ev->data[0], ev->data[1], ev->data[2]);
    }
    default:
        return std::nullopt;
    }
}

std::optional<NoteRelease> wildcard_release(const abi::clap_event_header_t* h) noexcept {
    if (h == nullptr || h->space_id != abi::CLAP_CORE_EVENT_SPACE_ID ||
        (h->type != abi::CLAP_EVENT_NOTE_OFF && h->type != abi::CLAP_EVENT_NOTE_CHOKE)) {
        return std::nullopt;
    }
    const auto ev = read_event<abi::clap_event_note_t>(h);
    // At least one of channel and key must be the wildcard. Channel 2 with key -1 passes; channel
    // 2 with key 60 is left to note_event, so a release is not applied twice.
    if (!ev || ev->port_index > 0 || (ev->channel != -1 && ev->key != -1))
        return std::nullopt;
    // The part that is not a wildcard must still be a real channel or key.
    if ((ev->channel != -1 && static_cast<std::uint16_t>(ev->channel) >= 16) ||
        (ev->key != -1 && static_cast<std::uint16_t>(ev->key) >= 128)) {
        return std::nullopt;
    }
    const float velocity = h->type == abi::CLAP_EVENT_NOTE_OFF ? velocity_of(ev->velocity) : 0.0f;
    // The -1 values are kept, so whoever applies the release must match them against sounding
    // notes.
    return NoteRelease{ev->channel, ev->key, velocity};
}

std::optional<ParamChange> param_value(const abi::clap_event_header_t* h,
                                       const tessaplate_model::ParamIds& ids,
                                       std::span<const tessaplate_model::ParamSpec> table) noexcept {
    if (h == nullptr || h->space_id != abi::CLAP_CORE_EVENT_SPACE_ID ||
        h->type != abi::CLAP_EVENT_PARAM_VALUE) {
        return std::nullopt;
    }
    const auto ev = read_event<abi::clap_event_param_value_t>(h);
    if (!ev || ev->param_id == abi::CLAP_INVALID_ID)
        return std::nullopt;
    const auto index = ids.index(ev->param_id);
    // The id map and the table arrive as separate arguments, so the index is checked before it is
    // used.
    if (!index || *index >= table.size())
        return std::nullopt;
    // Finite values outside the range are limited to it; NaN and infinity drop the event.
    const auto value = params::host_value(table[*index], ev->value);
    if (!value)
        return std::nullopt;
    return ParamChange{*index, *value};
}

tessaplate_bridge::engine::TransportInfo transport_of(const abi::clap_event_transport_t* t) noexcept {
    tessaplate_bridge::engine::TransportInfo info;
    if (t == nullptr)
        return info;
    info.playing = (t->flags & abi::CLAP_TRANSPORT_IS_PLAYING) != 0;
    // A field without its flag, or with an unusable value, keeps the default from TransportInfo. A
    // tempo of 0 or NaN therefore never reaches the engine.
    if ((t->flags & abi::CLAP_TRANSPORT_HAS_TEMPO) != 0 && t->tempo > 0.0 && std::isfinite(t->tempo)) {
        info.tempo = t->tempo;
    }
    if ((t->flags & abi::CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0) {
        // CLAP sends the song position as a fixed-point integer; the factor turns it into beats as
        // a double.
        info.beats = static_cast<double>(t->song_pos_beats) * 4.656612873077393e-10;
    }
    // Both halves are taken together or not at all, so a new numerator is never paired with a
    // default denominator.
    if ((t->flags & abi::CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && t->tsig_num != 0 && t->tsig_denom != 0) {
        info.numerator = t->tsig_num;
        info.denominator = t->tsig_denom;
    }
    return info;
}

}  // namespace tessaplate_clap
