/*
 * Turns editor and host input into changes on a Model. A control event goes to the binding stored
 * at that control's position, and a host event becomes plain parameter sets. Both write through an
 * Edit stamped Editor or Host, and that stamp later decides whether a gesture can be undone.
 */
#include "tessaplate-model/controller.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaplate_model {

Controller::Controller(std::vector<std::unique_ptr<Binding>> bindings) : bindings_(std::move(bindings)) {}

const Binding& Controller::binding(ControlId control) const {
    if (control >= bindings_.size()) {
        std::fprintf(stderr, "control %u has no binding (the controller has %zu)\n",
                     static_cast<unsigned>(control), bindings_.size());
        std::abort();
    }
    return *bindings_[control];
}

Binding& Controller::binding(ControlId control) {
    return const_cast<Binding&>(static_cast<const Controller&>(*this).binding(control));
}

void Controller::handle_control(Model& model, ControlId control, const ControlEvent& event) {
    Binding& target = binding(control);
    Edit edit(model, EditOrigin::Editor);
    target.on_event(event, edit);
}

void Controller::handle_host(Model& model, const HostEvent& event) {
    Edit edit(model, EditOrigin::Host);
    if (const auto* one = std::get_if<HostSetValue>(&event)) {
        edit.set(one->index, one->value);
        return;
    }
    const auto& load = std::get<HostLoadValues>(event);
    const std::span<const ParamSpec> specs = model.specs();
    std::vector<float> candidates;
    candidates.reserve(specs.size());
    // The list starts from the defaults, so a parameter that the load leaves out, or gives as NaN
    // or infinity, goes to its default instead of keeping its old value.
    for (const ParamSpec& spec : specs)
        candidates.push_back(spec.default_value);
    for (const auto& [index, value] : load.pairs) {
        if (index < candidates.size() && std::isfinite(value))
            candidates[index] = value;
    }
    for (std::uint32_t i = 0; i < candidates.size(); ++i)
        edit.set(i, candidates[i]);
    // This has to follow the sets, because it restarts open gestures from the values just loaded.
    model.after_host_load();
}

}  // namespace tessaplate_model
