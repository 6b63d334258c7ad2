#pragma once
// The engine end together with the record of which parameter gestures the host has been told
// are open. Owned by exactly one thread at a time: the main thread while the plug-in is
// inactive, the audio processor while it is active; its gesture flags survive activations.

#include <cstdint>
#include <utility>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-bridge/engine.hpp"
#include "tessaplate-bridge/event.hpp"

namespace tessaplate_bridge {

// Where the link reports editor changes to the host. The host layer turns each call into an
// output event at the first frame of the block (parameter id from the parameter table); a report
// it cannot deliver is lost silently. Called on the link owner's thread; must not allocate.
class HostSink {
  public:
    virtual ~HostSink() = default;
    virtual void param_value(std::uint32_t index, float value) = 0;
    virtual void gesture_begin(std::uint32_t index) = 0;
    virtual void gesture_end(std::uint32_t index) = 0;
};

class Link {
  public:
    explicit Link(EngineEnd end) : end_(std::move(end)), gesture_open_(end_.size(), 0) {}
    Link(Link&&) noexcept = default;
    Link& operator=(Link&&) noexcept = default;

    // Audio thread, at the start of every block and in an active parameter flush: a pending
    // load, then the editor's queued messages into the engine, each reported to the host.
    template <engine::Engine E>
    void ui_to_host(HostSink& host, E& engine) {
        const bool loaded = end_.take_load(engine);
        const bool resynced = end_.drain([&](const EngineEvent& event) {
            switch (event.tag) {
            case EventTag::SetParam:
                engine.set_param(event.index, event.value);
                host.param_value(event.index, event.value);
                break;
            case EventTag::ResetVoices:
                engine.begin_patch_change();
                break;
            default:
                gesture(host, event);
                break;
            }
        });
        if (loaded || resynced)
            end_gestures(host);
    }

    // Main thread while inactive: no engine, only the host is told. A pending load goes into
    // the engine end's copy, which seeds the next activation; a reset-voices message has
    // nothing to act on (activation builds and resets a fresh engine anyway).
    void ui_to_host(HostSink& host);

    EngineEnd& engine_end() { return end_; }
    const EngineEnd& engine_end() const { return end_; }
    bool gesture_open(std::uint32_t index) const {
        return index < gesture_open_.size() && gesture_open_[index] != 0;
    }

  private:
    // GestureBegin and GestureEnd reach the host once per open gesture; other tags do nothing.
    void gesture(HostSink& host, const EngineEvent& event);
    // Ends every gesture the host was told is open, ascending.
    void end_gestures(HostSink& host);

    EngineEnd end_;
    std::vector<std::uint8_t> gesture_open_;  // one flag per parameter
};

}  // namespace tessaplate_bridge
