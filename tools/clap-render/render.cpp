#include "render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace clap_render {

namespace {

struct TimedEvent {
    std::uint64_t frame;
    int order;  // note offs before note ons at the same frame
    std::vector<std::uint64_t> bytes;
};

template <typename T>
TimedEvent timed(std::uint64_t frame, int order, const T& ev) {
    TimedEvent t{frame, order, std::vector<std::uint64_t>((sizeof(T) + 7) / 8)};
    std::memcpy(t.bytes.data(), &ev, sizeof(T));
    return t;
}

abi::clap_event_note_t note_event(std::uint16_t type, int key, double velocity) {
    abi::clap_event_note_t ev{};
    ev.header = {sizeof ev, 0, abi::CLAP_CORE_EVENT_SPACE_ID, type, 0};
    ev.note_id = -1;
    ev.port_index = 0;
    ev.channel = 0;
    ev.key = static_cast<std::int16_t>(key);
    ev.velocity = velocity;
    return ev;
}

// The events of one block, handed to the plug-in as its input list.
struct BlockEvents {
    std::vector<const abi::clap_event_header_t*> events;
    abi::clap_input_events_t list{};
    BlockEvents() {
        list.ctx = this;
        list.size = [](const abi::clap_input_events_t* l) {
            return static_cast<std::uint32_t>(static_cast<const BlockEvents*>(l->ctx)->events.size());
        };
        list.get = [](const abi::clap_input_events_t* l, std::uint32_t i) -> const abi::clap_event_header_t* {
            const auto* self = static_cast<const BlockEvents*>(l->ctx);
            return i < self->events.size() ? self->events[i] : nullptr;
        };
    }
};

// What the plug-in reports back, checked the way a strict host checks it: a known type with its
// full size, the core event space, a time inside the block and never earlier than the event
// before it. The first broken rule is recorded; the event is refused.
struct Output {
    abi::clap_output_events_t list{};
    Host* host;
    std::uint32_t frames = 0;     // of the block being processed
    std::uint32_t last_time = 0;  // of the last event taken in this block
    bool reported = false;

    explicit Output(Host& h) : host(&h) {
        list.ctx = this;
        list.try_push = [](const abi::clap_output_events_t* l, const abi::clap_event_header_t* h) {
            return static_cast<Output*>(l->ctx)->take(h);
        };
    }
    void begin_block(std::uint32_t block_frames) {
        frames = block_frames;
        last_time = 0;
    }
    bool take(const abi::clap_event_header_t* h) {
        const char* problem = nullptr;
        if (h == nullptr) {
            problem = "pushed a null event";
        } else if (h->space_id != abi::CLAP_CORE_EVENT_SPACE_ID) {
            problem = "pushed an event outside the core event space";
        } else if (expected_size(h->type) == 0) {
            problem = "pushed an event of a type a plug-in does not send";
        } else if (h->size != expected_size(h->type)) {
            problem = "pushed an event whose size does not match its type";
        } else if (h->time >= frames && !(frames == 0 && h->time == 0)) {
            problem = "pushed an event beyond the block";
        } else if (h->time < last_time) {
            problem = "pushed events out of time order";
        }
        if (problem != nullptr) {
            if (!reported)
                host->violation(problem);
            reported = true;
            return false;
        }
        last_time = h->time;
        return true;
    }
    static std::uint32_t expected_size(std::uint16_t type) {
        switch (type) {
        case abi::CLAP_EVENT_PARAM_VALUE:
            return sizeof(abi::clap_event_param_value_t);
        case abi::CLAP_EVENT_PARAM_GESTURE_BEGIN:
        case abi::CLAP_EVENT_PARAM_GESTURE_END:
            return sizeof(abi::clap_event_param_gesture_t);
        case abi::CLAP_EVENT_NOTE_END:
            return sizeof(abi::clap_event_note_t);
        default:
            return 0;
        }
    }
};

}  // namespace

Rendered render(Host& host, const RenderJob& job) {
    Rendered out;
    const auto* plugin = host.plugin();
    if (plugin == nullptr) {
        out.error = "no plug-in";
        return out;
    }
    std::vector<TimedEvent> events;
    double end_seconds = 0.0;
    for (const auto& p : job.params) {
        abi::clap_event_param_value_t ev{};
        ev.header = {sizeof ev, 0, abi::CLAP_CORE_EVENT_SPACE_ID, abi::CLAP_EVENT_PARAM_VALUE, 0};
        ev.param_id = p.id;
        ev.note_id = -1;
        ev.port_index = -1;
        ev.channel = -1;
        ev.key = -1;
        ev.value = p.value;
        events.push_back(timed(0, 0, ev));
    }
    for (const auto& n : job.notes) {
        const auto on = static_cast<std::uint64_t>(std::llround(n.start * job.rate));
        const auto off = static_cast<std::uint64_t>(std::llround((n.start + n.duration) * job.rate));
        events.push_back(timed(on, 2, note_event(abi::CLAP_EVENT_NOTE_ON, n.key, n.velocity)));
        events.push_back(timed(off, 1, note_event(abi::CLAP_EVENT_NOTE_OFF, n.key, 0.0)));
        end_seconds = std::max(end_seconds, n.start + n.duration);
    }
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
    });
    const double seconds = job.length > 0.0 ? job.length : end_seconds + job.tail;
    const auto total = static_cast<std::uint64_t>(std::llround(seconds * job.rate));
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);

    if (!plugin->activate(plugin, job.rate, 1, job.block)) {
        out.error = "activate failed";
        return out;
    }
    std::string audio_error;
    std::thread audio([&] {
        host.set_audio_thread(std::this_thread::get_id());
        if (!plugin->start_processing(plugin)) {
            audio_error = "start_processing failed";
            return;
        }
        std::vector<float> l(job.block), r(job.block);
        std::array<float*, 2> ptrs{l.data(), r.data()};
        abi::clap_audio_buffer_t buffer{};
        buffer.data32 = ptrs.data();
        buffer.channel_count = 2;
        Output output(host);
        BlockEvents block_events;
        abi::clap_event_transport_t transport{};
        transport.header = {sizeof transport, 0, abi::CLAP_CORE_EVENT_SPACE_ID, abi::CLAP_EVENT_TRANSPORT, 0};
        transport.flags = abi::CLAP_TRANSPORT_HAS_TEMPO | abi::CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                          abi::CLAP_TRANSPORT_HAS_BEATS_TIMELINE | abi::CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = 120.0;
        transport.tsig_num = 4;
        transport.tsig_denom = 4;
        std::size_t next = 0;
        std::vector<std::vector<std::uint64_t>> local;  // this block's events with their times set
        for (std::uint64_t at = 0; at < total; at += job.block) {
            const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(job.block, total - at));
            block_events.events.clear();
            local.clear();
            while (next < events.size() && events[next].frame < at + frames) {
                local.push_back(events[next].bytes);
                auto* h = reinterpret_cast<abi::clap_event_header_t*>(local.back().data());
                h->time = static_cast<std::uint32_t>(events[next].frame - at);
                ++next;
            }
            for (auto& b : local)
                block_events.events.push_back(reinterpret_cast<const abi::clap_event_header_t*>(b.data()));
            transport.song_pos_beats = static_cast<abi::clap_beattime>(static_cast<double>(at) / job.rate *
                                                                       2.0 * abi::CLAP_BEATTIME_FACTOR);
            abi::clap_process_t p{};
            p.steady_time = static_cast<std::int64_t>(at);
            p.frames_count = frames;
            p.transport = &transport;
            p.audio_outputs = &buffer;
            p.audio_outputs_count = 1;
            p.in_events = &block_events.list;
            p.out_events = &output.list;
            output.begin_block(frames);
            if (plugin->process(plugin, &p) == abi::CLAP_PROCESS_ERROR) {
                audio_error = "process failed";
                break;
            }
            std::copy(l.begin(), l.begin() + frames, out.left.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(r.begin(), r.begin() + frames, out.right.begin() + static_cast<std::ptrdiff_t>(at));
        }
        plugin->stop_processing(plugin);
    });
    audio.join();
    host.set_audio_thread({});
    plugin->deactivate(plugin);
    out.error = audio_error;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        for (float s : {out.left[i], out.right[i]}) {
            if (!std::isfinite(s)) {
                out.finite = false;
                continue;
            }
            out.peak = std::max(out.peak, std::fabs(s));
        }
    }
    return out;
}

bool write_wav(const std::string& path, const Rendered& audio, std::uint32_t rate, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = "could not open " + path;
        return false;
    }
    const auto frames = static_cast<std::uint32_t>(audio.left.size());
    const std::uint32_t data_bytes = frames * 2 * 4;
    std::vector<std::uint8_t> h;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        h.push_back(static_cast<std::uint8_t>(v));
        h.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto tag = [&](const char* t) { h.insert(h.end(), t, t + 4); };
    tag("RIFF");
    u32(4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
    tag("WAVE");
    tag("fmt ");
    u32(18);
    u16(3);  // IEEE float
    u16(2);
    u32(rate);
    u32(rate * 2 * 4);
    u16(2 * 4);
    u16(32);
    u16(0);
    tag("fact");
    u32(4);
    u32(frames);
    tag("data");
    u32(data_bytes);
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    std::vector<float> interleaved(static_cast<std::size_t>(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = audio.left[i];
        interleaved[2 * i + 1] = audio.right[i];
    }
    ok = ok && std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), f) == interleaved.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        error = "could not write " + path;
    return ok;
}

bool parse_note(const std::string& text, NoteSpec& out) {
    int key = 0;
    double start = 0, duration = 0, velocity = 0.8;
    int used = 0;
    if (std::sscanf(text.c_str(), "%d@%lf+%lf%n", &key, &start, &duration, &used) != 3)
        return false;
    if (text[static_cast<std::size_t>(used)] == ':') {
        char* end = nullptr;
        velocity = std::strtod(text.c_str() + used + 1, &end);
        if (end == nullptr || *end != '\0')
            return false;
    } else if (text[static_cast<std::size_t>(used)] != '\0') {
        return false;
    }
    if (key < 0 || key > 127 || !(start >= 0) || !(duration > 0) || !(velocity >= 0 && velocity <= 1))
        return false;
    out = {key, start, duration, velocity};
    return true;
}

bool parse_param(const std::string& text, ParamSpecArg& out) {
    unsigned id = 0;
    double value = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%u=%lf%n", &id, &value, &used) != 2 ||
        text[static_cast<std::size_t>(used)] != '\0') {
        return false;
    }
    out = {id, value};
    return true;
}

RenderJob demo_job() {
    RenderJob job;
    for (int key : {48, 60, 64, 67})
        job.notes.push_back({key, 0.0, 1.6, 0.75});
    const int melody[] = {72, 74, 76, 79, 77, 76, 74, 72};
    for (int i = 0; i < 8; ++i)
        job.notes.push_back({melody[i], 1.8 + 0.3 * i, 0.26, 0.6 + 0.04 * (i % 3)});
    job.notes.push_back({55, 1.8, 2.4, 0.5});
    job.tail = 1.5;
    return job;
}

}  // namespace clap_render
