/*
 * Builds the control records, layouts and modifier sets that binding tests pass in, and measures
 * what an action leaves in the model.
 */
#pragma once
// Control records for binding tests, and a layout over them.

#include <array>
#include <vector>

#include "model_fixture.hpp"
#include "tessaplate-model/binding.hpp"

namespace controller_fixture {

using namespace model_fixture;
using tessaplate_core::Rect;
using tessaplate_core::Skin;

// The skin is kept as a pointer, so it must outlive the control.
inline Control control(ControlKind kind, Rect rect = {0, 0, 40, 40}, ControlId index = 0,
                       std::string_view group = {}, std::uint16_t position = 0, const Skin* skin = nullptr) {
    Control c;
    c.rect = rect;
    c.id = "test";
    c.skin = skin;
    c.kind = kind;
    c.position = position;
    c.group = group;
    c.index = index;
    return c;
}

// Static, so the returned reference stays valid.
inline const Layout& empty_layout() {
    static const Layout layout{};
    return layout;
}

inline Modifiers shift() {
    // Set by position: shift is the first flag, cmd the fourth.
    return {true, false, false, false};
}
inline Modifiers cmd() {
    return {false, false, false, true};
}

// The undo steps and log entries an action adds.
struct Tally {
    std::size_t steps = 0;
    std::vector<ModelEvent> events;
};

// Both marks are taken before the action runs. It must not shrink the undo stack, as the unsigned
// difference would wrap.
template <typename F>
Tally tally(Model& model, F&& action) {
    const std::size_t steps = model.undo_stack().undo_size();
    std::uint64_t cursor = model.log().end();
    action();
    return {model.undo_stack().undo_size() - steps, read_all(model, cursor)};
}

}  // namespace controller_fixture
