#pragma once
// The editor's whole non-visual state for one plug-in instance: the model with its bindings,
// the editor end of the engine link, the shown page of every page group and the preset
// session. It lives from plug-in init to destroy, window or not: host automation, state save
// and load go through it. The engine flush is the only road from the model to the engine.
//
// Main thread only. Hosts reach it through an `EditorCell` (editor_state_cell.hpp), which
// answers re-entrant calls as busy instead of waiting.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-core/geometry.hpp"
#include "tessaplate-model/binding.hpp"
#include "tessaplate-model/controller.hpp"
#include "tessaplate-model/model.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate-model/preset.hpp"
#include "tessaplate/editor_state_session.hpp"
#include "tessaplate/editor_widget.hpp"
#include "tessaplate/live.hpp"
#include "tessaplate/panel.hpp"
#include "tessaplate/prompt.hpp"
#include "tessaplate/theme.hpp"

namespace tessaplate_core {
struct DropPayload;
}

namespace tessaplate {

using tessaplate_core::Control;
using tessaplate_core::ControlId;
using tessaplate_core::Layout;
using tessaplate_model::Binding;
using tessaplate_model::Controller;
using tessaplate_model::Edit;
using tessaplate_model::EditOrigin;
using tessaplate_model::HostEvent;
using tessaplate_model::Model;
using tessaplate_model::ParamSpec;

// One (key, value) text pair of the editor's part of the saved state.
using StatePair = std::pair<std::string, std::string>;

class EditorState;

// Build a control's custom widget, or the panel its `OpenPanel` request opens, from a read-only
// view of the state. Each call makes a fresh one (every opened window gets its own).
using WidgetFactory = std::function<std::unique_ptr<EditorWidget>(const EditorState&)>;
using PanelFactory = std::function<std::unique_ptr<Panel>(const EditorState&)>;

// What saving the current preset in place came to.
struct SaveOutcome {
    enum class Kind : std::uint8_t {
        Saved,
        NeedsSaveAs,  // no user place or no name: the caller opens Save As
        Failed,       // `message` says why
    };
    Kind kind = Kind::Saved;
    std::string message{};
    friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};

// A logical pointer position.
struct PointerPosition {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const PointerPosition&, const PointerPosition&) = default;
};

class EditorState {
  public:
    // Builds the model over `params` and the controller over one binding per layout control
    // (in ControlId order), checks every binding against the table and its control, and tells
    // the engine that every page group shows page 0. A mismatch in the built-in tables stops
    // the program with a message naming the control; no user input reaches these checks.
    // `layout` and `params` are static tables that outlive the state.
    EditorState(const Layout& layout, std::span<const ParamSpec> params,
                std::vector<std::unique_ptr<Binding>> bindings,
                std::unique_ptr<tessaplate_bridge::EngineLink> link);

    EditorState(const EditorState&) = delete;
    EditorState& operator=(const EditorState&) = delete;

    const Layout& layout() const { return layout_; }
    Model& model() { return model_; }
    const Model& model() const { return model_; }
    Controller& controller() { return controller_; }
    const Controller& controller() const { return controller_; }
    tessaplate_bridge::EngineLink& link() { return *link_; }
    // The controls that show parameter `param`, in layout order.
    std::span<const ControlId> param_controls(std::uint32_t param) const;

    PresetSession& preset_session() { return session_; }
    const PresetSession& preset_session() const { return session_; }
    // The product and version stamped into presets saved from the editor.
    void set_app_version(tessaplate_model::AppVersion version) { session_.app_version = std::move(version); }
    // Installs the preset store (in a new shared cell, releasing any earlier one) and the
    // instrument's factory table, which must outlive the state.
    void set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory);

    // ---- registrations and services

    // The factory that builds the control's editor widget in every view opened later; an
    // earlier one for the same control is dropped.
    void set_widget(ControlId control, WidgetFactory factory);
    // The factory of the panel the control's `OpenPanel` request opens.
    void set_panel(ControlId control, PanelFactory factory);
    const WidgetFactory* widget_factory(ControlId control) const;
    const PanelFactory* panel_factory(ControlId control) const;

    // The editor's colours; views copy them and render with them.
    const Theme& theme() const { return theme_; }
    void set_theme(const Theme& theme) { theme_ = theme; }

    // Editor time of the last view tick or input event, ms; 0 until then.
    double now() const { return now_; }
    void set_now(double now) { now_ = now; }

    // The logical pointer position while the pointer is inside the editor window.
    std::optional<PointerPosition> pointer() const { return pointer_; }
    void set_pointer(std::optional<PointerPosition> pointer) { pointer_ = pointer; }

    // The platform clipboard for pasting into text fields (the window's; it stays installed
    // after the window closes until replaced).
    const std::shared_ptr<Clipboard>& clipboard() const { return clipboard_; }
    void set_clipboard(std::shared_ptr<Clipboard> clipboard) { clipboard_ = std::move(clipboard); }

    // ---- engine and host

    // Sends every model change not made by the host to the engine (Set as SetParam, gesture
    // begin and end), marks the current preset modified when a value went out outside a
    // preset load, and lets the log forget what both readers have seen.
    void flush_engine();
    // Brings the host's parameter changes into the model with the Host origin (not echoed, not
    // undoable), lowest index first, then flushes. Answers the number of values applied.
    std::size_t pump();
    // A host change: one value, or a whole set from a state load (every parameter from its
    // default, bad pairs skipped, undo and redo cleared), which is then handed to the engine
    // link as one patch.
    void handle_host(const HostEvent& event);
    // One undo or redo step of the model, then a flush; false while a gesture is open or when
    // there is nothing to take.
    bool undo();
    bool redo();
    // Runs `action` with an editor edit, then flushes: the road for panels and commands.
    template <typename F>
    void edit(F&& action) {
        Edit e(model_, EditOrigin::Editor);
        std::forward<F>(action)(e);
        flush_engine();
    }

    // Something was sent to the engine link since the host interface last looked; it asks the
    // host for a parameter flush then.
    bool engine_changed() const { return engine_changed_; }
    bool take_engine_changed() { return std::exchange(engine_changed_, false); }

    // ---- live telemetry

    Live& live() { return live_; }
    const Live& live() const { return live_; }
    // Points a meter control's live meter at a source and restarts its ballistics; its last
    // shown levels stay until the next tick changes them. A control that is no meter stops.
    void set_meter_source(ControlId control, MeterSource source);
    // Sets gain parameter `param` so that engine meter pair `meter`'s current peak would read
    // `level` dB, as one undo step; false when there is no usable peak or no such parameter.
    bool match_level(std::uint64_t meter, float level, std::uint32_t param);

    // ---- pages

    std::span<const std::uint16_t> shown_pages() const { return shown_pages_; }
    // Shows page `page` of group `group` and tells the engine; the page must exist (callers
    // check first).
    void show_page(std::uint16_t group, std::uint16_t page);
    bool pages_changed() const { return pages_changed_; }
    void clear_pages_changed() { pages_changed_ = false; }

    // ---- the editor view's side of the event log

    // An open view reads the log from here. While no view is attached, the view cursor follows
    // the engine cursor: a view starts from the log's end anyway, and the log must not keep
    // every host change made while the editor is closed.
    std::uint64_t& view_cursor() { return view_cursor_; }
    std::uint64_t view_cursor() const { return view_cursor_; }
    std::uint64_t engine_cursor() const { return engine_cursor_; }
    // A view reads from the log's end on; it counts as attached while it holds the token, so a
    // view dropped while the state was in use elsewhere cannot pin the log.
    [[nodiscard]] std::shared_ptr<const void> attach_view();
    void detach_view() { view_token_.reset(); }
    bool view_attached() const { return !view_token_.expired(); }
    // Drops the log entries both readers have passed (the view calls it after its sync).
    void compact_log();

    // ---- queries

    // The control's tooltip: its binding's text, else the preset comment for the preset field,
    // else the first bound parameter's name, two spaces and its value text.
    std::optional<std::string> describe(ControlId control) const;

    // ---- the preset session

    // The platform's preset import and export service and its text prompt (the window installs
    // both when it opens); an earlier one is released.
    void set_preset_io(std::shared_ptr<PresetIo> io) { session_.preset_io = std::move(io); }
    void set_text_prompt(std::shared_ptr<TextPrompt> prompt) { session_.prompt = std::move(prompt); }
    // Shows a message in the preset field for a while.
    void flash_preset(std::string_view text) { session_.flash = std::string(text); }
    // Applies a preset's values as one undo step that does not count as an edit; its name and
    // comment become the session's. The place is the caller's to set.
    void load_preset(const tessaplate_model::Preset& preset);
    // Every parameter to its default; the sound has no name and no place.
    void init_preset();
    // The next or previous preset: the factory rows in table order, then the user presets folder
    // by folder. An error message when there is none or it cannot be read.
    tessaplate_model::Status step_preset(bool next);
    // The current sound as a preset of that name, stamped with the application's version.
    tessaplate_model::Preset capture_preset(std::string name) const;
    // The name ("Init" when the sound has none) and preset text of the current sound.
    std::pair<std::string, std::string> current_preset_text() const;
    // Saves the current sound as a user preset and makes it the current preset.
    tessaplate_model::Status write_user_preset(const std::string& name,
                                               const std::optional<std::string>& folder);
    // Writes the current preset where it lives, when it is a named user preset.
    SaveOutcome save_preset_in_place();
    // Loads one preset text checked against the application's version; gives its name.
    tessaplate_model::Result<std::string> import_preset_text(std::string_view text);
    // Imports a preset text or a whole library; the outcome is flashed.
    void import_and_flash(std::string_view text);
    // Draws a new seed and loads the random preset it makes.
    void randomise_preset();
    void randomise_preset_seeded(std::uint32_t seed);
    // A new handle on the preset store with the factory table, for dialogs that outlive a call.
    std::optional<std::pair<SharedStore, std::span<const FactoryPreset>>> preset_setup() const;

    // ---- the editor's part of the saved state

    // One pair per page group ("page.<group>", the shown page), then "preset.name",
    // "preset.comment", "preset.place" and "preset.modified" where the session has them.
    std::vector<StatePair> ui_state() const;
    // Forgets the current preset's identity, then applies the pairs it knows in order; unknown
    // keys, unknown groups, unreadable or missing pages and unresolvable places are skipped.
    void restore_ui_state(std::span<const StatePair> pairs);

  private:
    const Layout& layout_;
    Live live_;
    Model model_;
    Controller controller_;
    std::vector<std::vector<ControlId>> param_controls_;
    std::vector<std::uint16_t> shown_pages_;
    std::unique_ptr<tessaplate_bridge::EngineLink> link_;
    PresetSession session_;
    std::vector<std::pair<ControlId, PanelFactory>> panel_factories_;
    std::vector<std::pair<ControlId, WidgetFactory>> widget_factories_;
    Theme theme_{};
    double now_ = 0.0;
    std::shared_ptr<Clipboard> clipboard_;
    std::optional<PointerPosition> pointer_;
    std::uint64_t engine_cursor_ = 0;
    std::uint64_t view_cursor_ = 0;
    std::weak_ptr<const void> view_token_;
    bool engine_changed_ = false;
    bool pages_changed_ = false;
};

// Imports files dropped on the editor window: every ".preset" or ".presetbank" file, each
// outcome flashed. True when the drop was taken (a file had such a name, readable or not).
bool import_drop(EditorState& state, const tessaplate_core::DropPayload& payload);

// The text form of a random seed: its low 25 bits as five base-32 characters.
std::string seed_text(std::uint32_t seed);

// How messages name a control: "radio.<group>.<position>" for a radio button, else
// "<kind>.<id>".
std::string svg_id(const Control& control);

}  // namespace tessaplate
