/*
 * Records calls in the order they arrive, so that a test can compare a whole sequence with an
 * expected one. The engine and the sink each own a log, so order is known within one of them but
 * not between the two. What the engine reports back is set by the test through its public fields.
 */
#pragma once
// Test doubles: an engine and a host sink that record every call into fixed storage, so they
// can also stand in while allocations are counted.

#include <array>
#include <cstddef>
#include <cstdint>

#include "tessaplate-bridge/engine.hpp"
#include "tessaplate-bridge/link.hpp"

namespace bridge_test {

using namespace tessaplate_bridge;

enum class Op { SetParam, PatchChange, Reset, Note, Transport, Process, ParamValue, Begin, End };

// Fields left out are zero and still take part in the comparison, so {Op::Begin, 5} matches only a
// call logged with value 0. A NaN value never equals itself.
struct Call {
    Op op;
    std::uint32_t index = 0;
    float value = 0.0f;
    friend bool operator==(const Call&, const Call&) = default;
};

template <std::size_t N = 8192>
struct CallLog {
    std::array<Call, N> calls{};
    std::size_t count = 0;
    // A call past the capacity is counted but not stored, so a count check still shows the true
    // number. Entries are meaningful only below both count and N.
    void add(Call c) {
        if (count < N)
            calls[count] = c;
        ++count;
    }
    const Call& operator[](std::size_t i) const { return calls[i]; }
    // Old entries stay in the array, so check count before reading after a clear.
    void clear() { count = 0; }
};

struct RecordingEngine {
    CallLog<> log;
    std::array<float, 16> values_out{};  // reported through values()
    std::array<float, 2> meter_out{};    // reported as meter pair 0 when meter_pairs > 0
    std::uint32_t meter_pairs = 0;

    void process(engine::Channels channels) {
        // The channel count goes into the index field.
        log.add({Op::Process, static_cast<std::uint32_t>(channels.size()), 0.0f});
    }
    void note(const note::NoteEvent&) { log.add({Op::Note}); }
    void set_param(std::uint32_t index, float value) { log.add({Op::SetParam, index, value}); }
    void transport(const engine::TransportInfo&) { log.add({Op::Transport}); }
    void reset() { log.add({Op::Reset}); }
    void values(engine::ValueWriter write) {
        for (std::uint32_t i = 0; i < values_out.size(); ++i)
            write(i, values_out[i]);
        write(16, 99.0f);  // outside the telemetry's slots
    }
    void meters(engine::MeterWriter write) {
        for (std::uint32_t m = 0; m < meter_pairs; ++m)
            write(m, meter_out[0], meter_out[1]);
    }
    void begin_patch_change() { log.add({Op::PatchChange}); }
};

static_assert(engine::Engine<RecordingEngine>);

struct RecordingSink final : HostSink {
    CallLog<> log;
    void param_value(std::uint32_t index, float value) override { log.add({Op::ParamValue, index, value}); }
    void gesture_begin(std::uint32_t index) override { log.add({Op::Begin, index}); }
    void gesture_end(std::uint32_t index) override { log.add({Op::End, index}); }
};

}  // namespace bridge_test
