/*
 * Builds a complete editor state from fixed tables and keeps hold of the engine side of its
 * bridge. The tables are tied together by position: a parameter id indexes specs() and defaults(),
 * and a control id indexes both the layout's controls and bindings(), so a new entry has to go
 * into each at the same place. specs() and layout() return shared static tables, while bindings()
 * and defaults() build new ones per call, so each Rig owns its bindings.
 */
#pragma once
// A small faceplate over a small parameter table, with the real engine link: tests read what
// the editor sent by draining the engine end and play the host by publishing host values.

#include <array>
#include <memory>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-model/bindings.hpp"
#include "tessaplate/editor_state.hpp"

namespace editor_fixture {

using namespace tessaplate;
using tessaplate_bridge::EngineEvent;
using tessaplate_bridge::EventTag;
using tessaplate_core::ControlKind;
using tessaplate_core::Image;
using tessaplate_core::PageGroup;
using tessaplate_model::ControlEvent;
using tessaplate_model::Curve;
using tessaplate_model::HostLoadValues;
using tessaplate_model::HostSetValue;
using tessaplate_model::SpecKind;

// These ids are indices into specs(), so their order must match the table there.
enum : std::uint32_t { LEVEL = 0, MODE = 1, PAN = 2, PARAM_COUNT = 3 };
enum : ControlId {
    LEVEL_KNOB = 0,
    PRESET_FIELD = 1,
    OP_TAB = 2,
    MODE_RADIO = 3,
    METER = 4,
    MODE_KNOB = 5,
    CONTROL_COUNT = 6
};
// Indices into the groups of layout(): "op" has four pages, 0 to 3, and "fx" has two.
enum : std::uint16_t { OP_GROUP = 0, FX_GROUP = 1 };

inline constexpr std::array<std::string_view, 3> MODES{"One", "Two", "Three"};

// Mode holds the index of its choice, so its range ends at 2.0 for three labels. Pan is the one
// parameter with a negative range.
inline const std::array<ParamSpec, PARAM_COUNT>& specs() {
    static const std::array<ParamSpec, PARAM_COUNT> table{{
        {SpecKind::continuous(), Curve::linear(), "Level", "", {}, 0.0f, 1.0f, 0.5f, 0, true, 2},
        {SpecKind::stepped(MODES), Curve::linear(), "Mode", "", {}, 0.0f, 2.0f, 0.0f, 1, true, 0},
        {SpecKind::continuous(), Curve::bipolar(), "Pan", "", {}, -1.0f, 1.0f, 0.0f, 2, true, 2},
    }};
    return table;
}

inline const Layout& layout() {
    // The arrays are static like the Layout built from them, so they last as long as it does.
    static const std::array<Image, 4> op_pages{};
    static const std::array<Image, 2> fx_pages{};
    static const std::array<PageGroup, 2> groups{{{"op", op_pages, {}}, {"fx", fx_pages, {}}}};
    static const std::array<Control, CONTROL_COUNT> controls = [] {
        std::array<Control, CONTROL_COUNT> c{};
        const auto make = [&](ControlId i, ControlKind kind, std::string_view id, std::string_view group = {},
                              std::uint16_t position = 0) {
            // Controls sit in one row, 50 apart and 40 wide, which leaves gaps of 10: control 3
            // covers x from 150 to 190.
            c[i].rect = {static_cast<float>(50 * i), 0, 40, 40};
            c[i].id = id;
            c[i].kind = kind;
            c[i].group = group;
            c[i].position = position;
            c[i].index = i;
        };
        make(LEVEL_KNOB, ControlKind::Knob, "level");
        make(PRESET_FIELD, ControlKind::Preset, "preset");
        // Positions count from 0, so position 1 is the second page of the "op" group.
        make(OP_TAB, ControlKind::Tab, "op_2", "op", 1);
        make(MODE_RADIO, ControlKind::Radio, "mode_2", "mode", 2);
        make(METER, ControlKind::Meter, "out");
        make(MODE_KNOB, ControlKind::Knob, "mode");
        return c;
    }();
    static const Layout l{controls, groups, 1120, 546};
    return l;
}

// Entry i serves the control with id i, so the pushes must keep the order of ControlId. The meter
// has no parameter but still needs its Unbound entry, or the mode knob would shift into its place.
inline std::vector<std::unique_ptr<Binding>> bindings() {
    std::vector<std::unique_ptr<Binding>> b;
    b.push_back(std::make_unique<tessaplate_model::ParamKnob>(LEVEL, 200.0f, 0.1f, 0.01f));
    b.push_back(std::make_unique<tessaplate_model::PresetButton>());
    b.push_back(std::make_unique<tessaplate_model::TabButton>());
    // An instrument-style binding that shows two parameters.
    b.push_back(tessaplate_model::from_fn({MODE, LEVEL}, nullptr, nullptr));
    b.push_back(std::make_unique<tessaplate_model::Unbound>());
    b.push_back(std::make_unique<tessaplate_model::ParamKnob>(MODE, 200.0f, 0.1f, 0.01f));
    return b;
}

inline std::vector<float> defaults() {
    std::vector<float> d;
    for (const ParamSpec& s : specs())
        d.push_back(s.default_value);
    return d;
}

// `state` is declared after `end` and so is destroyed first, while the engine end still exists.
struct Rig {
    tessaplate_bridge::EngineEnd end;
    EditorState state;

    Rig(std::pair<tessaplate_bridge::UiLink, tessaplate_bridge::EngineEnd> ends,
        std::vector<std::unique_ptr<Binding>> b)
        : end(std::move(ends.second)),
          state(layout(), specs(), std::move(b),
                std::make_unique<tessaplate_bridge::UiLink>(std::move(ends.first))) {}

    // Delegates so that a single bridge call supplies both ends: the UI link goes to the state and
    // the engine end stays here. Pass other bindings to test them on the same layout.
    explicit Rig(std::vector<std::unique_ptr<Binding>> b = bindings())
        : Rig(tessaplate_bridge::bridge_with_frame(defaults(), PARAM_COUNT, 1024, 0, defaults()),
              std::move(b)) {}

    // Everything the editor queued for the engine since the last call.
    std::vector<EngineEvent> sent() {
        // Draining removes the events, so a call whose result is ignored clears out whatever came
        // before the part under test.
        std::vector<EngineEvent> events;
        end.drain([&](const EngineEvent& e) { events.push_back(e); });
        return events;
    }

    // One finished knob drag on the level knob.
    void drag_level(float dy) {
        // Goes straight to the controller, without a view or mouse events. Start, drag and end
        // must come in this order to make one whole gesture, and the flush follows once it is
        // finished.
        state.controller().handle_control(state.model(), LEVEL_KNOB, ControlEvent::drag_start());
        state.controller().handle_control(state.model(), LEVEL_KNOB, ControlEvent::drag(dy));
        state.controller().handle_control(state.model(), LEVEL_KNOB, ControlEvent::drag_end());
        state.flush_engine();
    }
};

}  // namespace editor_fixture
