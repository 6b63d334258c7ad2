/*
 * Builds an editor without a window or a running engine, so tests can change parameters, send
 * control events and read back the results. Edits and control events both act on the one model
 * inside the state, whose log take_log() collects.
 */
#pragma once
// The instrument's editor state over a fresh engine link, and a few helpers that drive its
// controls the way the editor view does.

#include <memory>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-model/model.hpp"
#include "zorta/params.hpp"
#include "zorta/state.hpp"

namespace zorta_test {

using tessaplate_model::ControlEvent;
using tessaplate_model::Model;
using tessaplate_model::ModelEvent;
using tessaplate_model::ModelEventKind;

// The defaults follow the order of PARAMS, so positions serve as parameter ids. Only the UI end
// moves into the state; the other end is destroyed on return.
inline std::unique_ptr<tessaplate::EditorState> fresh_state() {
    std::vector<float> defaults;
    for (const auto& spec : zorta::PARAMS)
        defaults.push_back(spec.default_value);
    auto [ui, end] = tessaplate_bridge::bridge_with_frame(defaults, defaults.size(), 1024, 0, defaults);
    return zorta::state(std::make_unique<tessaplate_bridge::UiLink>(std::move(ui)));
}

struct Editor {
    std::unique_ptr<tessaplate::EditorState> state = fresh_state();
    // Must stay declared after state, which its initialiser reads. Starting at the log's end
    // leaves out entries made during construction.
    std::uint64_t cursor = state->model().log().end();

    Model& model() { return state->model(); }
    float value(std::uint32_t p) { return state->model().value(p); }
    // Takes the stored value, which is the 0-based step for stepped parameters.
    void set(std::uint32_t p, float v) {
        auto e = model().edit(tessaplate_model::EditOrigin::Host);
        e.set(p, v);
    }
    void send(tessaplate_core::ControlId control, const ControlEvent& event) {
        state->controller().handle_control(model(), control, event);
    }
    tessaplate_model::WidgetState display(tessaplate_core::ControlId control) {
        return state->controller().binding(control).display(model());
    }
    // The log entries since the last call.
    std::vector<ModelEvent> take_log() {
        std::vector<ModelEvent> out;
        model().log().read(cursor).for_each([&](const ModelEvent& e) { out.push_back(e); });
        return out;
    }
};

}  // namespace zorta_test
