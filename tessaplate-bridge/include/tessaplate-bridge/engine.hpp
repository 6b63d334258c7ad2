#pragma once
// The interface the framework drives a sound engine through. It is bound at build time:
// the processor, the engine end of the link and the telemetry tap are templates over a type
// that satisfies `Engine`; nothing calls an engine through a table of functions.
//
// Every operation runs on the thread that owns the engine (the audio thread while active,
// the main thread while activating) and must not block, lock or allocate.
//
// Calling order the framework keeps:
//  1. activation: set_param for every index 0..334 ascending, then reset;
//  2. every block: a pending load (begin_patch_change, then set_param 0..334 ascending), then
//     the editor's queued messages (set_param, begin_patch_change); then transport; then per run
//     of equal event time its note and set_param calls followed by one process for the frames up
//     to the next event time (when not empty); last meters, then values;
//  3. a parameter flush while active: the queued messages as in 2, then note and set_param for
//     the flush's events; no process, no transport;
//  4. the host's reset: reset.

#include <concepts>
#include <cstdint>
#include <span>

#include "tessaplate-bridge/function_ref.hpp"
#include "tessaplate-bridge/note.hpp"

namespace tessaplate_bridge::engine {

using note::NoteEvent;

// The host transport of one block; the defaults stand when the host gives no transport
// or omits an item.
struct TransportInfo {
    double tempo = 120.0;         // beats per minute
    double beats = 0.0;           // song position in beats
    std::uint16_t numerator = 4;  // time signature
    std::uint16_t denominator = 4;
    bool playing = false;

    friend constexpr bool operator==(const TransportInfo&, const TransportInfo&) = default;
};

// Value writer (slot, value): slots 0..15 land in the telemetry's engine-value words,
// other slots are ignored.
using ValueWriter = FunctionRef<void(std::uint32_t, float)>;
// Meter writer (pair, left, right): pairs 0..3 are merged into the telemetry's meter words by
// maximum of the absolute values, other pairs are ignored.
using MeterWriter = FunctionRef<void(std::uint32_t, float, float)>;

// Output channels of one process call: each a writable run of samples, all of one length
// (the frame count). Two channels are left and right; one receives the left side; with none
// nothing is rendered; channels after the second are zero-filled.
using Channels = std::span<const std::span<float>>;

template <typename E>
concept Engine = requires(E& e, Channels channels, const NoteEvent& note, std::uint32_t index, float value,
                          const TransportInfo& transport, ValueWriter values, MeterWriter meters) {
    // Renders channels[0].size() frames, replacing what was there; values set since the last
    // call take effect at its start. Any frame count from 0 up.
    { e.process(channels) } -> std::same_as<void>;
    // Takes effect from the next rendered frame; channels 0..15 and keys 0..127 only.
    { e.note(note) } -> std::same_as<void>;
    // index 0..334 (position in the parameter table, equal to its CLAP id), plain value;
    // clamped by the engine, indexes above the table ignored, takes effect no later than the
    // next process. Never fails.
    { e.set_param(index, value) } -> std::same_as<void>;
    // Once at the start of every processed block, before any note of it.
    { e.transport(transport) } -> std::same_as<void>;
    // Silences every voice, clears every effect's memory, drops a pending patch change.
    { e.reset() } -> std::same_as<void>;
    // Reports the telemetry values of the block just rendered.
    { e.values(values) } -> std::same_as<void>;
    // Reports up to four meter pairs.
    { e.meters(meters) } -> std::same_as<void>;
    // Fades out (6 ms when it has rendered since its last reset), then resets completely and
    // takes the values current at that moment; a second request while one is pending does
    // nothing. Values set during the fade are held back until the reset.
    { e.begin_patch_change() } -> std::same_as<void>;
};

}  // namespace tessaplate_bridge::engine
