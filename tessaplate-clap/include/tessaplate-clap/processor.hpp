#pragma once
// The audio processor: one per activation. Brings the editor's changes to the engine, hands it
// the transport, cuts the host block at event times and lets the engine render the pieces
// straight into the host's 32-bit buffers. Allocates nothing and takes no lock.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "orvane-dsp/fp_guard.hpp"
#include "tessaplate-bridge/engine.hpp"
#include "tessaplate-bridge/link.hpp"
#include "tessaplate-bridge/note.hpp"
#include "tessaplate-clap-abi/abi.hpp"
#include "tessaplate-clap/params.hpp"
#include "tessaplate-clap/status.hpp"
#include "tessaplate-model/param_spec.hpp"

namespace tessaplate_clap {

inline constexpr std::string_view MSG_NULL_BUFFERS =
    "Invalid port channels buffers: both the data32 and data64 pointers were null";
inline constexpr std::string_view MSG_PAIRING =
    "Invalid channel buffer pairing: attempted to read/write a 32-bit buffer and a 64-bit buffer together";
inline constexpr std::string_view MSG_F32 = "expected f32 audio";

// A host event of type T, copied out only when the host's record is large enough for it.
template <typename T>
std::optional<T> read_event(const abi::clap_event_header_t* header) noexcept {
    if (header == nullptr || header->size < sizeof(T))
        return std::nullopt;
    T event;
    std::memcpy(&event, header, sizeof(T));
    return event;
}

// The host's input list, safe to walk when the host passed none.
struct InputEvents {
    const abi::clap_input_events_t* list;
    std::uint32_t size() const noexcept {
        return list != nullptr && list->size != nullptr && list->get != nullptr ? list->size(list) : 0;
    }
    const abi::clap_event_header_t* get(std::uint32_t i) const noexcept { return list->get(list, i); }
};

// Reports of the link to the host, as CLAP output events at the first frame of the block.
class OutputSink final : public tessaplate_bridge::HostSink {
  public:
    OutputSink(const abi::clap_output_events_t* out,
               std::span<const tessaplate_model::ParamSpec> table) noexcept
        : out_(out), table_(table) {}

    void param_value(std::uint32_t index, float value) override {
        abi::clap_event_param_value_t ev{};
        ev.header = header(sizeof ev, abi::CLAP_EVENT_PARAM_VALUE);
        ev.param_id = table_[index].id;
        ev.cookie = nullptr;
        ev.note_id = -1;
        ev.port_index = -1;
        ev.channel = -1;
        ev.key = -1;
        ev.value = static_cast<double>(value);
        push(ev.header);
    }
    void gesture_begin(std::uint32_t index) override { gesture(index, abi::CLAP_EVENT_PARAM_GESTURE_BEGIN); }
    void gesture_end(std::uint32_t index) override { gesture(index, abi::CLAP_EVENT_PARAM_GESTURE_END); }

  private:
    static abi::clap_event_header_t header(std::size_t size, std::uint16_t type) noexcept {
        return {static_cast<std::uint32_t>(size), 0, abi::CLAP_CORE_EVENT_SPACE_ID, type, 0};
    }
    void gesture(std::uint32_t index, std::uint16_t type) {
        abi::clap_event_param_gesture_t ev{};
        ev.header = header(sizeof ev, type);
        ev.param_id = table_[index].id;
        push(ev.header);
    }
    void push(const abi::clap_event_header_t& h) {
        if (out_ != nullptr && out_->try_push != nullptr)
            (void)out_->try_push(out_, &h);  // refusals are not retried
    }

    const abi::clap_output_events_t* out_;
    std::span<const tessaplate_model::ParamSpec> table_;
};

// A host note event as the engine's note, or none.
std::optional<tessaplate_bridge::note::NoteEvent> note_event(const abi::clap_event_header_t* header) noexcept;

// A note off or choke whose channel or key is the wildcard -1: it ends every sounding note that
// matches the rest. Hosts send these when the transport stops and on panic.
struct NoteRelease {
    std::int16_t channel;  // 0..15, or -1 for every channel
    std::int16_t key;      // 0..127, or -1 for every key
    float velocity;
};
std::optional<NoteRelease> wildcard_release(const abi::clap_event_header_t* header) noexcept;

// Which (channel, key) pairs have a note on that no note off has ended yet, so that a wildcard
// release reaches exactly the notes that sound. Fixed size, no allocation.
class HeldNotes {
  public:
    void note(const tessaplate_bridge::note::NoteEvent& e) noexcept {
        using tessaplate_bridge::note::NoteKind;
        if ((e.tag != NoteKind::NoteOn && e.tag != NoteKind::NoteOff) || e.channel() >= 16 || e.key() >= 128)
            return;
        const unsigned bit = e.channel() * 128u + e.key();
        if (e.tag == NoteKind::NoteOn)
            words_[bit / 64] |= std::uint64_t{1} << (bit % 64);
        else
            words_[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
    }
    void clear() noexcept { words_ = {}; }
    // Calls f(channel, key) for every held note the release matches, and forgets them.
    template <typename F>
    void release(const NoteRelease& r, F&& f) noexcept {
        for (unsigned w = 0; w < words_.size(); ++w) {
            std::uint64_t bits = words_[w];
            while (bits != 0) {
                const unsigned b = static_cast<unsigned>(std::countr_zero(bits));
                bits &= bits - 1;
                const unsigned bit = w * 64 + b;
                const auto channel = static_cast<std::int16_t>(bit / 128);
                const auto key = static_cast<std::int16_t>(bit % 128);
                if ((r.channel >= 0 && r.channel != channel) || (r.key >= 0 && r.key != key))
                    continue;
                words_[w] &= ~(std::uint64_t{1} << b);
                f(static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(key));
            }
        }
    }

  private:
    std::array<std::uint64_t, 16 * 128 / 64> words_{};
};

struct ParamChange {
    std::uint32_t index;
    float value;
};

// A host parameter-value event as (index, clamped value), or none. Non-finite values are refused.
std::optional<ParamChange> param_value(const abi::clap_event_header_t* header,
                                       const tessaplate_model::ParamIds& ids,
                                       std::span<const tessaplate_model::ParamSpec> table) noexcept;

// The transport of one block; the defaults where the host gives none.
tessaplate_bridge::engine::TransportInfo transport_of(const abi::clap_event_transport_t* transport) noexcept;

template <tessaplate_bridge::engine::Engine E>
class Processor {
  public:
    Processor(std::unique_ptr<E> engine, tessaplate_bridge::Link link, const tessaplate_model::ParamIds& ids,
              std::span<const tessaplate_model::ParamSpec> table)
        : engine_(std::move(engine)), link_(std::move(link)), ids_(ids), table_(table) {}

    E& engine() { return *engine_; }
    tessaplate_bridge::Link& link() { return link_; }
    tessaplate_bridge::Link take_link() { return std::move(link_); }

    void reset() {
        engine_->reset();
        held_.clear();
    }

    Status process(const abi::clap_process_t& p) noexcept {
        orvane_dsp::FpGuard guard;
        OutputSink sink(p.out_events, table_);
        link_.ui_to_host(sink, *engine_);
        engine_->transport(transport_of(p.transport));

        const InputEvents events{p.in_events};
        if (p.audio_inputs_count == 0 && p.audio_outputs_count == 0) {
            for (std::uint32_t i = 0, n = events.size(); i < n; ++i)
                apply(events.get(i));
            return Status::ok();
        }

        const abi::clap_audio_buffer_t* in = p.audio_inputs_count > 0 ? p.audio_inputs : nullptr;
        const abi::clap_audio_buffer_t* out = p.audio_outputs_count > 0 ? p.audio_outputs : nullptr;
        Width in_width = Width::Empty, out_width = Width::Empty;
        if (!classify(in, in_width) || !classify(out, out_width))
            return Status::fail(MSG_NULL_BUFFERS);
        const Width width = pair(in_width, out_width);
        if (width == Width::Invalid)
            return Status::fail(MSG_PAIRING);
        if (width == Width::F64)
            return Status::fail(MSG_F32);

        const std::uint32_t frames = p.frames_count;
        std::array<std::span<float>, 2> taken{};
        std::size_t count = gather(in, out, frames, taken);
        silence_unused(p, frames, std::span(taken.data(), count));
        const std::uint32_t total = count > 0 ? frames : 0;
        if (frames == 0) {
            // Nothing is touched; the views keep their length of 0.
            const std::uint32_t out_channels = out != nullptr ? out->channel_count : 0;
            count = out_channels < 2 ? out_channels : 2;
        }

        render_batches(events, total, std::span(taken.data(), count));

        std::array<std::span<const float>, 2> shown{};
        for (std::size_t c = 0; c < count; ++c)
            shown[c] = taken[c];
        link_.engine_end().telemetry().write_block(*engine_, std::span(shown.data(), count));
        return Status::ok();
    }

    // The host's parameter flush while active: no transport, no rendering.
    void flush(const abi::clap_input_events_t* in, const abi::clap_output_events_t* out) noexcept {
        OutputSink sink(out, table_);
        link_.ui_to_host(sink, *engine_);
        const InputEvents events{in};
        for (std::uint32_t i = 0, n = events.size(); i < n; ++i)
            apply(events.get(i));
    }

  private:
    enum class Width { Empty, F32, F64, Both, Invalid };

    // False when the port has channels but neither kind of pointer.
    static bool classify(const abi::clap_audio_buffer_t* port, Width& width) noexcept {
        if (port == nullptr) {
            width = Width::Empty;
            return true;
        }
        const bool has32 = port->data32 != nullptr, has64 = port->data64 != nullptr;
        if (has32 && has64) {
            width = Width::Both;
        } else if (has32) {
            width = Width::F32;
        } else if (has64) {
            width = Width::F64;
        } else {
            width = Width::Empty;
            return port->channel_count == 0;
        }
        return true;
    }

    static Width pair(Width in, Width out) noexcept {
        const auto loose = [](Width w) { return w == Width::Both || w == Width::Empty; };
        if (in == Width::F32)
            return out == Width::F64 ? Width::Invalid : Width::F32;
        if (in == Width::F64)
            return out == Width::F32 ? Width::Invalid : Width::F64;
        if (loose(in))
            return out == Width::F64 ? Width::F64 : Width::F32;
        return Width::Invalid;
    }

    static float* channel(const abi::clap_audio_buffer_t* port, std::uint32_t c) noexcept {
        if (port == nullptr || port->data32 == nullptr || c >= port->channel_count)
            return nullptr;
        return port->data32[c];
    }

    // Every output channel the engine does not render is silence, never whatever the host's
    // buffer held, and no output port is reported constant: port 0's channels after the ones
    // taken, and all channels of later ports.
    static void silence_unused(const abi::clap_process_t& p, std::uint32_t frames,
                               std::span<const std::span<float>> taken) noexcept {
        if (p.audio_outputs == nullptr)
            return;
        for (std::uint32_t port = 0; port < p.audio_outputs_count; ++port) {
            abi::clap_audio_buffer_t& buffer = p.audio_outputs[port];
            buffer.constant_mask = 0;
            if (frames == 0)
                continue;
            for (std::uint32_t c = 0; c < buffer.channel_count; ++c) {
                if (buffer.data32 != nullptr && buffer.data32[c] != nullptr) {
                    float* dst = buffer.data32[c];
                    bool rendered = false;
                    for (const auto& t : taken)
                        rendered = rendered || (port == 0 && t.data() == dst);
                    if (!rendered)
                        std::memset(dst, 0, sizeof(float) * frames);
                }
                if (buffer.data64 != nullptr && buffer.data64[c] != nullptr)
                    std::memset(buffer.data64[c], 0, sizeof(double) * frames);
            }
        }
    }

    // Port 0's channels, input copied into output, output alone zeroed, in place left alone.
    static std::size_t gather(const abi::clap_audio_buffer_t* in, const abi::clap_audio_buffer_t* out,
                              std::uint32_t frames, std::array<std::span<float>, 2>& taken) noexcept {
        if (frames == 0)
            return 0;
        std::size_t count = 0;
        for (std::uint32_t c = 0; count < 2; ++c) {
            float* src = channel(in, c);
            float* dst = channel(out, c);
            if (src == nullptr && dst == nullptr)
                break;
            if (dst == nullptr)
                continue;
            if (src == nullptr) {
                std::memset(dst, 0, sizeof(float) * frames);
            } else if (src != dst) {
                std::memcpy(dst, src, sizeof(float) * frames);
            }
            taken[count++] = std::span<float>(dst, frames);
        }
        return count;
    }

    void apply(const abi::clap_event_header_t* header) noexcept {
        if (const auto note = note_event(header)) {
            held_.note(*note);
            engine_->note(*note);
            return;
        }
        if (const auto release = wildcard_release(header)) {
            held_.release(*release, [&](std::uint8_t channel, std::uint8_t key) {
                engine_->note(tessaplate_bridge::note::NoteEvent::note_off(channel, key, release->velocity));
            });
            return;
        }
        if (const auto change = param_value(header, ids_, table_)) {
            engine_->set_param(change->index, change->value);
            link_.engine_end().publish_host(change->index, change->value);
        }
    }

    void render(std::span<std::span<float>> channels, std::uint32_t start, std::uint32_t end) {
        if (end <= start)
            return;
        std::array<std::span<float>, 2> piece{};
        for (std::size_t c = 0; c < channels.size(); ++c)
            piece[c] = channels[c].subspan(start, end - start);
        engine_->process(std::span<const std::span<float>>(piece.data(), channels.size()));
    }

    // Runs of equal event time: their events, then the frames up to the next run's time. Frames
    // are never rendered twice: a run whose time lies behind what was rendered starts there.
    void render_batches(const InputEvents& events, std::uint32_t total,
                        std::span<std::span<float>> channels) {
        const std::uint32_t n = events.size();
        const auto cap = [total](std::uint32_t t) { return t < total ? t : total; };
        std::uint32_t rendered = 0;
        const auto render_to = [&](std::uint32_t start, std::uint32_t end) {
            start = cap(start);
            end = cap(end);
            if (start < rendered)
                start = rendered;
            if (end > start) {
                render(channels, start, end);
                rendered = end;
            }
        };
        if (n == 0) {
            render_to(0, total);
            return;
        }
        std::uint32_t k = 0;
        std::uint32_t time = time_of(events.get(0), 0);
        if (time != 0)
            render_to(0, time);
        while (k < n) {
            const abi::clap_event_header_t* first = events.get(k);
            if (first != nullptr)
                time = first->time;
            std::uint32_t j = k + 1;
            while (j < n) {
                const abi::clap_event_header_t* h = events.get(j);
                if (h != nullptr && h->time != time)
                    break;
                ++j;
            }
            for (std::uint32_t i = k; i < j; ++i) {
                const abi::clap_event_header_t* h = events.get(i);
                if (h == nullptr)
                    break;  // ends this run's events; its frames still render
                apply(h);
            }
            const std::uint32_t end = j < n ? events.get(j)->time : total;
            render_to(time, end);
            k = j;
        }
    }

    static std::uint32_t time_of(const abi::clap_event_header_t* h, std::uint32_t fallback) noexcept {
        return h != nullptr ? h->time : fallback;
    }

    std::unique_ptr<E> engine_;
    tessaplate_bridge::Link link_;
    const tessaplate_model::ParamIds& ids_;
    std::span<const tessaplate_model::ParamSpec> table_;
    HeldNotes held_;
};

}  // namespace tessaplate_clap
