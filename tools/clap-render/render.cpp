/*
 * Turns a list of notes and parameter values into stereo audio by driving a plug-in block by
 * block, and stores the result as a float WAV file. The job's events are first laid out on one
 * timeline in absolute frames and sorted; the audio-thread loop then hands each block its share,
 * with times made relative to the block. The plug-in must already be created, and activation,
 * processing and deactivation are nested in that order. The text parsers and the built-in demo
 * supply the job.
 */
#include "render.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace clap_render {

namespace {

// Holds an event of whatever struct type as raw storage, so notes and parameters sort together.
// The storage is made of 64-bit words to be aligned for the header that is later accessed in
// place.
struct TimedEvent {
    std::uint64_t frame;
    int order;  // note offs before note ons at the same frame
    std::vector<std::uint64_t> bytes;
};

template <typename T>
TimedEvent timed(std::uint64_t frame, int order, const T& ev) {
    // The size is rounded up to whole words: 20 bytes need (20 + 7) / 8 = 3. The memcpy requires T
    // to be a plain, trivially copyable struct.
    TimedEvent t{frame, order, std::vector<std::uint64_t>((sizeof(T) + 7) / 8)};
    std::memcpy(t.bytes.data(), &ev, sizeof(T));
    return t;
}

// The header time stays 0 here, since the offset is only known once the event falls into a block.
// A note_id of -1 means none is given, so on and off are matched by port, channel and key.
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
        // In CLAP, -1 in these four fields is a wildcard, so the value applies to the parameter as
        // a whole and not to one note.
        ev.note_id = -1;
        ev.port_index = -1;
        ev.channel = -1;
        ev.key = -1;
        ev.value = p.value;
        events.push_back(timed(0, 0, ev));
    }
    for (const auto& n : job.notes) {
        const auto on = static_cast<std::uint64_t>(std::llround(n.start * job.rate));
        // Rounds the end time itself, not the duration. A note from 0 for 0.5 s ends on frame
        // 24000 at 48000 Hz, exactly where a note starting at 0.5 s begins.
        const auto off = static_cast<std::uint64_t>(std::llround((n.start + n.duration) * job.rate));
        events.push_back(timed(on, 2, note_event(abi::CLAP_EVENT_NOTE_ON, n.key, n.velocity)));
        events.push_back(timed(off, 1, note_event(abi::CLAP_EVENT_NOTE_OFF, n.key, 0.0)));
        end_seconds = std::max(end_seconds, n.start + n.duration);
    }
    // At equal frames parameters (0) come first, then note offs (1), then note ons (2). Otherwise
    // a repeated key could have its new note ended by the old one's off. The stable sort keeps job
    // order among the remaining ties.
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        return a.frame != b.frame ? a.frame < b.frame : a.order < b.order;
    });
    // A positive length overrides the notes and may cut them short; events at or past the total
    // are then not sent.
    const double seconds = job.length > 0.0 ? job.length : end_seconds + job.tail;
    const auto total = static_cast<std::uint64_t>(std::llround(seconds * job.rate));
    out.left.assign(total, 0.0f);
    out.right.assign(total, 0.0f);

    // The minimum is 1 because the last block can be shorter than job.block.
    if (!host.activate(job.rate, 1, job.block)) {
        out.error = "activate failed";
        return out;
    }
    std::string audio_error;
    // The lambda writes out and audio_error by reference and the code below reads them without a
    // lock, so audio() must not return before it has finished.
    host.audio([&] {
        if (!host.start_processing()) {
            audio_error = "start_processing failed";
            return;
        }
        test_support::clap::Block block(job.block);
        test_support::clap::InputEvents block_events;
        test_support::clap::OutputEvents output(host);
        abi::clap_event_transport_t transport{};
        transport.header = {sizeof transport, 0, abi::CLAP_CORE_EVENT_SPACE_ID, abi::CLAP_EVENT_TRANSPORT, 0};
        transport.flags = abi::CLAP_TRANSPORT_HAS_TEMPO | abi::CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                          abi::CLAP_TRANSPORT_HAS_BEATS_TIMELINE | abi::CLAP_TRANSPORT_IS_PLAYING;
        transport.tempo = 120.0;
        transport.tsig_num = 4;
        transport.tsig_denom = 4;
        block.proc.transport = &transport;
        std::size_t next = 0;
        for (std::uint64_t at = 0; at < total; at += job.block) {
            // With 1000 frames and blocks of 512, the blocks hold 512 and 488.
            const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(job.block, total - at));
            block_events.clear();
            while (next < events.size() && events[next].frame < at + frames) {
                std::vector<std::uint64_t> bytes = events[next].bytes;
                auto* h = reinterpret_cast<abi::clap_event_header_t*>(bytes.data());
                // Event times count from the start of the block: frame 700 in the block starting
                // at 512 becomes 188.
                h->time = static_cast<std::uint32_t>(events[next].frame - at);
                block_events.add_raw(*h);
                ++next;
            }
            // The factor 2.0 is beats per second at the tempo of 120 set above, so the two must
            // change together. One second in, the position is 2 beats in CLAP's fixed-point
            // format.
            transport.song_pos_beats = static_cast<abi::clap_beattime>(static_cast<double>(at) / job.rate *
                                                                       2.0 * abi::CLAP_BEATTIME_FACTOR);
            block.proc.steady_time = static_cast<std::int64_t>(at);
            block.proc.frames_count = frames;
            // The break skips the copy, so output from here on stays silent, but stop_processing
            // below still runs.
            if (host.process(block, &block_events, &output) == abi::CLAP_PROCESS_ERROR) {
                audio_error = "process failed";
                break;
            }
            const auto left = block.channel(0), right = block.channel(1);
            std::copy(left.begin(), left.begin() + frames,
                      out.left.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(right.begin(), right.begin() + frames,
                      out.right.begin() + static_cast<std::ptrdiff_t>(at));
            output.pushed.clear();
        }
        host.stop_processing();
    });
    host.deactivate();
    out.error = audio_error;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
        for (float s : {out.left[i], out.right[i]}) {
            if (!std::isfinite(s)) {
                out.finite = false;
                continue;
            }
            // Non-finite samples are skipped above, so the peak describes only the finite ones.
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
    // Emits the low byte first, as WAV requires, whatever the byte order of the machine.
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
    // Counts everything after this field: the WAVE tag, then fmt, fact and data with their 8-byte
    // chunk headers. That is 50 plus the data, so 1000 frames give 8050.
    u32(4 + (8 + 18) + (8 + 4) + (8 + data_bytes));
    tag("WAVE");
    tag("fmt ");
    // 18 bytes, not 16: a non-PCM format also carries an extension size, the final zero below.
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
    // The fclose stands first so the file is closed even after a failed write. Its result counts
    // because buffered data may only reach the disk here.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
        error = "could not write " + path;
    return ok;
}

bool parse_note(const std::string& text, NoteSpec& out) {
    int key = 0;
    double start = 0, duration = 0, velocity = 0.8;
    int used = 0;
    // %n stores how many characters were read and is not part of the returned count. For
    // "60@0+1.5:0.9" used is 8, the index of the colon.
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
    // The negated comparisons also reject NaN. out is assigned only after every check, so a failed
    // parse leaves it alone.
    if (key < 0 || key > 127 || !(start >= 0) || !(duration > 0) || !(velocity >= 0 && velocity <= 1))
        return false;
    out = {key, start, duration, velocity};
    return true;
}

bool parse_param(const std::string& text, ParamSpecArg& out) {
    unsigned id = 0;
    double value = 0;
    int used = 0;
    // The character test relies on the count test before it, since used is only set when both
    // numbers matched. It rejects trailing text: "3=0.5" passes, "3=0.5x" does not.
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
    // Notes start 0.3 s apart and last 0.26 s, so each ends before the next: the one at i = 3 runs
    // from 2.7 to 2.96 s.
    for (int i = 0; i < 8; ++i)
        job.notes.push_back({melody[i], 1.8 + 0.3 * i, 0.26, 0.6 + 0.04 * (i % 3)});
    // Ends last, at 4.2 s against 4.16 s for the melody, so with the tail it sets the job's end at
    // 5.7 s.
    job.notes.push_back({55, 1.8, 2.4, 0.5});
    job.tail = 1.5;
    return job;
}

}  // namespace clap_render
