#pragma once
// One message from the editor to the engine end, carried through the bridge's queue.

#include <cstdint>

namespace tessaplate_bridge {

enum class EventTag : std::uint16_t {
    SetParam = 0,      // index, value
    GestureBegin = 1,  // index
    GestureEnd = 2,    // index
    ShowPage = 3,      // group, page in the low 16 bits of index
    ResetVoices = 4,   // sent before a preset loads: the engine begins a patch change
    LoadMarker = 5,    // a load boundary: ends a drain and ends discarding; never handed on
};

struct EngineEvent {
    EventTag tag = EventTag::SetParam;
    std::uint16_t group = 0;  // page group (ShowPage only)
    std::uint32_t index = 0;  // parameter index (tags 0..2), page (ShowPage)
    float value = 0.0f;       // plain value, not normalised (SetParam only)

    static constexpr EngineEvent set_param(std::uint32_t index, float value) {
        return {EventTag::SetParam, 0, index, value};
    }
    static constexpr EngineEvent gesture_begin(std::uint32_t index) {
        return {EventTag::GestureBegin, 0, index, 0.0f};
    }
    static constexpr EngineEvent gesture_end(std::uint32_t index) {
        return {EventTag::GestureEnd, 0, index, 0.0f};
    }
    static constexpr EngineEvent show_page(std::uint16_t group, std::uint16_t page) {
        return {EventTag::ShowPage, group, page, 0.0f};
    }
    static constexpr EngineEvent reset_voices() { return {EventTag::ResetVoices, 0, 0, 0.0f}; }
    static constexpr EngineEvent load_marker() { return {EventTag::LoadMarker, 0, 0, 0.0f}; }

    constexpr std::uint16_t page() const { return static_cast<std::uint16_t>(index & 0xFFFF); }

    friend constexpr bool operator==(const EngineEvent&, const EngineEvent&) = default;
};

static_assert(sizeof(EngineEvent) == 12);

}  // namespace tessaplate_bridge
