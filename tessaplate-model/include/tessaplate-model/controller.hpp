#pragma once
// The single entry point for changes to the model: control events go to the control's binding
// with an Editor edit, values from the host go straight into the model with the Host origin.
//
// Main thread only.

#include <cstddef>
#include <memory>
#include <vector>

#include "tessaplate-model/binding.hpp"
#include "tessaplate-model/model.hpp"

namespace tessaplate_model {

class Controller {
  public:
    // One binding per layout control, indexed by ControlId.
    explicit Controller(std::vector<std::unique_ptr<Binding>> bindings);

    std::size_t size() const { return bindings_.size(); }
    Binding& binding(ControlId control);
    const Binding& binding(ControlId control) const;

    // Hands the event to the control's binding with an Editor edit; nothing else (the shell
    // flushes and redraws after its dispatch). An id beyond the list stops the program.
    void handle_control(Model& model, ControlId control, const ControlEvent& event);

    // Applies host values with the Host origin: neither echoed to the engine nor undoable.
    // A single value is set like any other (a non-finite one is refused by the model). A whole
    // load starts every parameter from its default, takes each pair with a known index and a
    // finite value (a later pair wins), sets every parameter, empties undo and redo and
    // re-bases open gestures on the loaded values.
    static void handle_host(Model& model, const HostEvent& event);

  private:
    std::vector<std::unique_ptr<Binding>> bindings_;
};

}  // namespace tessaplate_model
