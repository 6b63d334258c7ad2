#pragma once
// The editor's single source of truth for parameter values. Every change goes through an
// `Edit`, which stamps it with its origin; the model logs each effective change, keeps one
// gesture slot per parameter, turns finished editor gestures into undo history and collects
// the requests controls address to the editor shell.
//
// Values are always finite: the model starts from the table's defaults and refuses any
// non-finite value or travel handed to it (nothing is stored, nothing logged). A value
// counts as changed only when its 32-bit pattern changes, so 0.0 and -0.0 differ.
//
// Main thread only. An index at or above the parameter count is a programming error and
// stops the program; callers check indexes once (bindings at attach time).

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tessaplate-model/event_log.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate-model/undo.hpp"

namespace tessaplate_model {

// Index into the layout's control list.
using ControlId = std::uint16_t;

// The open gesture of one parameter. `origin` holds an `EditOrigin`, or IDLE.
struct ParamGesture {
    static constexpr std::uint8_t IDLE = 3;

    float value = 0.0f;  // the parameter's value when the gesture began (or at the last load)
    std::uint8_t origin = IDLE;

    bool idle() const { return origin == IDLE; }
};

enum class RequestTag : std::uint8_t {
    OpenMenu = 0,     // control, param
    OpenBrowser = 1,  // control
    OpenPanel = 2,    // control
    ShowTab = 3,      // control
    StepPreset = 4,   // next
    SavePreset = 5,
    SavePresetAs = 6,
    InitPreset = 7,
    RandomisePreset = 8,
    MatchLevel = 9,  // param, level, meter
};

// What a control asks of the editor shell; fields a tag does not use are left zero.
struct Request {
    RequestTag tag = RequestTag::OpenMenu;
    std::uint8_t next = 0;  // StepPreset: 0 previous, 1 next
    ControlId control = 0;
    std::uint32_t param = 0;  // parameter index
    float level = 0.0f;       // MatchLevel target, dB
    std::uint64_t meter = 0;  // MatchLevel live meter pair

    static Request open_menu(ControlId control, std::uint32_t param) {
        return {RequestTag::OpenMenu, 0, control, param, 0.0f, 0};
    }
    static Request open_browser(ControlId control) {
        return {RequestTag::OpenBrowser, 0, control, 0, 0.0f, 0};
    }
    static Request open_panel(ControlId control) { return {RequestTag::OpenPanel, 0, control, 0, 0.0f, 0}; }
    static Request show_tab(ControlId control) { return {RequestTag::ShowTab, 0, control, 0, 0.0f, 0}; }
    static Request step_preset(bool next) {
        return {RequestTag::StepPreset, static_cast<std::uint8_t>(next ? 1 : 0), 0, 0, 0.0f, 0};
    }
    static Request plain(RequestTag tag) { return {tag, 0, 0, 0, 0.0f, 0}; }
    static Request match_level(std::uint32_t param, float level, std::uint64_t meter) {
        return {RequestTag::MatchLevel, 0, 0, param, level, meter};
    }

    friend bool operator==(const Request&, const Request&) = default;
};

class Edit;

class Model {
  public:
    // Every value starts at its record's default made valid by `ParamSpec::clamp`. The table
    // must outlive the model; every record must have min <= max.
    explicit Model(std::span<const ParamSpec> specs);

    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    std::span<const ParamSpec> specs() const { return specs_; }
    std::uint32_t count() const { return static_cast<std::uint32_t>(specs_.size()); }
    std::span<const float> values() const { return values_; }
    float value(std::uint32_t index) const;
    float get_normalized(std::uint32_t index) const;

    const ParamGesture& gesture(std::uint32_t index) const;
    bool any_gesture_open() const;

    const EventLog& log() const { return log_; }
    EventLog& log() { return log_; }  // readers compact it with their cursors

    const UndoStack& undo_stack() const { return undo_; }
    UndoStack& undo_stack() { return undo_; }

    std::span<const Request> requests() const { return requests_; }
    // The shell's dispatch takes the whole list, leaving it empty.
    std::vector<Request> take_requests();

    // An editing handle with the given origin.
    Edit edit(EditOrigin origin);

    // Reverts the newest undo step (its changes newest first, to their before values).
    // False, and nothing done, while any gesture is open or when there is nothing to undo.
    bool undo();
    // Re-applies the newest undone step (oldest change first, to the after values).
    bool redo();
    // Applies one change as a gesture of its own with the Replay origin.
    void replay(std::uint32_t index, float value);

    // A whole new set of values arrived from the host (a state load): the history is emptied
    // (an open undo group stays open) and open gestures are re-based on the current values,
    // so a gesture spanning the load records only what changed after it.
    void after_host_load();

  private:
    friend class Edit;

    void check(std::uint32_t index) const;

    std::vector<float> values_;
    std::vector<ParamGesture> gestures_;
    EventLog log_;
    UndoStack undo_;
    std::vector<Request> requests_;
    std::span<const ParamSpec> specs_;
};

// The handle through which every change is made; lives for one call.
class Edit {
  public:
    Edit(Model& model, EditOrigin origin) : model_(model), origin_(origin) {}

    Model& model() { return model_; }
    const Model& model() const { return model_; }
    EditOrigin origin() const { return origin_; }

    // Stores the clamped value and logs Set when its bits change. A non-finite value is
    // refused. Never touches gestures or undo history.
    void set(std::uint32_t index, float value);
    // Travel 0..1 through `ParamSpec::denormalize`, then as `set`; non-finite travel is refused.
    void set_normalized(std::uint32_t index, float travel);
    // Opens the parameter's gesture when it is idle (gestures do not nest) and logs Begin.
    void begin(std::uint32_t index);
    // Closes the gesture and logs End with this edit's origin; a gesture opened by the editor
    // that ends on different bits becomes an undo change.
    void end(std::uint32_t index);
    // Back to the default as one gesture (which also ends a gesture already open on it).
    void reset(std::uint32_t index);
    // Appends a request for the shell; requests are neither logged nor undoable.
    void request(const Request& request);

    // Runs the action with this edit inside one undo group: everything recorded is one step.
    template <typename F>
    void group(F&& action) {
        model_.undo_.begin_group();
        std::forward<F>(action)(*this);
        model_.undo_.end_group();
    }

  private:
    Model& model_;
    EditOrigin origin_;
};

}  // namespace tessaplate_model
