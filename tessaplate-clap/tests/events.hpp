/*
 * Backs the two C event lists of a process or flush call with vectors that a test can fill and
 * read. Helper functions build events with a complete header; the input list stores their bytes
 * and hands out pointers by index, and the output list picks fields out of what is pushed. The
 * callbacks cannot capture, so they find their list through ctx, which holds the object's own
 * address. That is why neither list may be copied.
 */
#pragma once
// Host event lists for tests: input lists built from typed events, output lists that keep copies.

#include <cstdint>
#include <cstring>
#include <vector>

#include "tessaplate-clap-abi/abi.hpp"

namespace tessaplate_clap::testing {

class InputList {
  public:
    InputList() {
        list_.ctx = this;
        list_.size = [](const abi::clap_input_events_t* l) {
            return static_cast<std::uint32_t>(static_cast<const InputList*>(l->ctx)->events_.size());
        };
        list_.get = [](const abi::clap_input_events_t* l,
                       std::uint32_t i) -> const abi::clap_event_header_t* {
            auto* self = static_cast<const InputList*>(l->ctx);
            // An entry without bytes, made by add_null, counts in size but yields null, so a test
            // can show the plug-in a gap in the list.
            if (i >= self->events_.size() || self->events_[i].empty())
                return nullptr;
            return reinterpret_cast<const abi::clap_event_header_t*>(self->events_[i].data());
        };
    }
    InputList(const InputList&) = delete;
    InputList& operator=(const InputList&) = delete;

    // T must be a plain CLAP event that begins with its header, because its bytes are copied and
    // later read through a header pointer.
    template <typename T>
    InputList& add(const T& event) {
        // Rounds up to whole 8-byte words: an event of 20 bytes takes (20 + 7) / 8 = 3 words. The
        // spare bytes are zero.
        std::vector<std::uint64_t> bytes((sizeof(T) + 7) / 8);
        std::memcpy(bytes.data(), &event, sizeof(T));
        events_.push_back(std::move(bytes));
        return *this;
    }
    InputList& add_null() {
        events_.emplace_back();
        return *this;
    }
    const abi::clap_input_events_t* get() const { return &list_; }

  private:
    abi::clap_input_events_t list_{};
    std::vector<std::vector<std::uint64_t>> events_;  // 8-byte aligned storage
};

// What is kept of one output event. The id stays 0 unless the event is a parameter value or a
// gesture.
struct Pushed {
    std::uint16_t type;
    std::uint32_t time;
    std::uint32_t size;
    abi::clap_id param_id;
    double value;  // param value events only
};

class OutputList {
  public:
    OutputList() {
        list_.ctx = this;
        list_.try_push = [](const abi::clap_output_events_t* l, const abi::clap_event_header_t* h) {
            auto* self = static_cast<OutputList*>(l->ctx);
            Pushed p{h->type, h->time, h->size, 0, 0.0};
            if (h->type == abi::CLAP_EVENT_PARAM_VALUE) {
                // The type in the header is checked first, since it tells that a whole value event
                // lies behind the pointer. Copying it means nothing refers to the plug-in's memory
                // after the call.
                abi::clap_event_param_value_t ev;
                std::memcpy(&ev, h, sizeof ev);
                p.param_id = ev.param_id;
                p.value = ev.value;
            } else if (h->type == abi::CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                       h->type == abi::CLAP_EVENT_PARAM_GESTURE_END) {
                abi::clap_event_param_gesture_t ev;
                std::memcpy(&ev, h, sizeof ev);
                p.param_id = ev.param_id;
            }
            self->pushed.push_back(p);
            // The list is never full, so a refused push cannot be tested with it.
            return true;
        };
    }
    OutputList(const OutputList&) = delete;
    OutputList& operator=(const OutputList&) = delete;
    const abi::clap_output_events_t* get() const { return &list_; }

    std::vector<Pushed> pushed;

  private:
    abi::clap_output_events_t list_{};
};

// The size is that of the whole event and not of the header, so callers pass sizeof their own
// record.
inline abi::clap_event_header_t header(std::uint16_t type, std::uint32_t time, std::uint32_t size) {
    return {size, time, abi::CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

inline abi::clap_event_note_t note(std::uint16_t type, std::uint32_t time, std::int16_t port,
                                   std::int16_t channel, std::int16_t key, double velocity) {
    abi::clap_event_note_t ev{};
    ev.header = header(type, time, sizeof ev);
    // In CLAP, -1 means that no note id is given.
    ev.note_id = -1;
    ev.port_index = port;
    ev.channel = channel;
    ev.key = key;
    ev.velocity = velocity;
    return ev;
}

inline abi::clap_event_midi_t midi(std::uint32_t time, std::uint16_t port, std::uint8_t s, std::uint8_t d1,
                                   std::uint8_t d2) {
    abi::clap_event_midi_t ev{};
    ev.header = header(abi::CLAP_EVENT_MIDI, time, sizeof ev);
    ev.port_index = port;
    ev.data[0] = s;
    ev.data[1] = d1;
    ev.data[2] = d2;
    return ev;
}

inline abi::clap_event_param_value_t param(std::uint32_t time, abi::clap_id id, double value) {
    abi::clap_event_param_value_t ev{};
    ev.header = header(abi::CLAP_EVENT_PARAM_VALUE, time, sizeof ev);
    ev.param_id = id;
    // With -1 in all four fields the value is for the parameter as a whole and not for one note,
    // port, channel or key.
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    return ev;
}

}  // namespace tessaplate_clap::testing
