/*
 * Carries editor events on to the host. A pending load is taken before the queue is drained;
 * parameter values then pass straight through, while gestures are filtered so that begins and ends
 * alternate for each parameter.
 */
#include "tessaplate-bridge/link.hpp"

namespace tessaplate_bridge {

void Link::ui_to_host(HostSink& host) {
    const bool loaded = end_.take_load();
    const bool resynced = end_.drain([&](const EngineEvent& event) {
        if (event.tag == EventTag::SetParam)
            host.param_value(event.index, event.value);
        else
            gesture(host, event);
    });
    // A load or a resync discards queued events, perhaps a gesture end among them, so gestures
    // still open are closed here.
    if (loaded || resynced)
        end_gestures(host);
}

void Link::gesture(HostSink& host, const EngineEvent& event) {
    if (event.tag != EventTag::GestureBegin && event.tag != EventTag::GestureEnd)
        return;
    check_index(event.index, gesture_open_.size(), "gesture for a parameter outside the table");
    auto& open = gesture_open_[event.index];
    if (event.tag == EventTag::GestureBegin && open == 0) {
        open = 1;
        host.gesture_begin(event.index);
    } else if (event.tag == EventTag::GestureEnd && open != 0) {
        open = 0;
        host.gesture_end(event.index);
    }
}

void Link::end_gestures(HostSink& host) {
    for (std::uint32_t i = 0; i < gesture_open_.size(); ++i) {
        if (gesture_open_[i] == 0)
            continue;
        gesture_open_[i] = 0;
        host.gesture_end(i);
    }
}

}  // namespace tessaplate_bridge
