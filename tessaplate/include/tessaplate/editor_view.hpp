#pragma once
// The editor as seen through one open window: the compositor with one widget per faceplate
// control, the gesture recognizer, the stack of open panels, the tooltip and the flash as the
// window shows it. It turns ticks and raw input into work on the shared editor state and renders
// only what changed.
//
// Every operation takes the editor state as an argument; the view keeps no reference to it.
// Built over a shared editor instead, the view is also the window's `WindowView`: each of those
// calls borrows the state for its length and does nothing when the state is in use elsewhere.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate-core/compositor.hpp"
#include "tessaplate-core/gesture.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/window_view.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/editor_state_cell.hpp"
#include "tessaplate/editor_widget.hpp"
#include "tessaplate/lettering.hpp"
#include "tessaplate/panel.hpp"
#include "tessaplate/theme.hpp"

namespace tessaplate {

using tessaplate_core::PixelRect;

class EditorView final : public tessaplate_core::WindowView {
  public:
    // The tooltip being shown: its text, the control it describes, the scale it was made for.
    struct TipText {
        std::string text;
        ControlId control = 0;
        float scale = 1.0f;
        friend bool operator==(const TipText&, const TipText&) = default;
    };
    // The recognizer's hovered control, held control and key target as last drawn.
    struct Trackers {
        std::optional<ControlId> hovered;
        std::optional<ControlId> held;
        std::optional<ControlId> focused;
        friend bool operator==(const Trackers&, const Trackers&) = default;
    };

    static constexpr double FLASH_MS = 1500.0;

    // Builds one widget per control (a registered editor widget, the framework's editor widgets
    // for preset fields, scopes and meters, the dropdown field, else the kind's own widget) and
    // starts reading the model's changes from now on. A canvas control without a registered
    // widget stops the program.
    EditorView(EditorState& state, std::unique_ptr<tessaplate_core::RasterSource> raster);
    // The same over a shared editor, which must not be in use; the view then drives it as the
    // window's view.
    EditorView(SharedEditor editor, std::unique_ptr<tessaplate_core::RasterSource> raster);
    // The state stops keeping model changes for the view.
    ~EditorView() override;
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // ---- the editor's operations

    // One editor tick at editor time `now` (ms): gesture timers, dispatch, preset import and
    // export results, the top panel's poll, the flash's expiry, the host pump, telemetry, sync.
    void tick(EditorState& state, double now);
    // Handles the queued control events, then the model's requests.
    void dispatch(EditorState& state);
    // Opens a panel on top of the stack; the faceplate's gestures end first.
    void open_panel(EditorState& state, std::unique_ptr<Panel> panel);
    // Puts a panel on the stack as it is.
    void push_panel(std::unique_ptr<Panel> panel);
    // Carries out a panel's reply; `before` is the top panel's rect before the call.
    void apply_reply(const std::shared_ptr<PanelCell>& top, const Rect& before, Reply reply);
    // Rebuilds the compositor's overlays from the stack (after a theme change).
    void show_panels();
    // Opens the Save As dialog over the faceplate, when the session can build one.
    void open_save_as(EditorState& state);
    // Puts the tooltip on top of the compositor, or removes it.
    void show_tip(const Layout& layout);
    // Ends running gestures: the faceplate's drag and any panel's (the window closes).
    void cancel(EditorState& state);
    // Routes one raw input event: to the top panel, or to the recognizer and the bindings.
    void handle(EditorState& state, const RawEvent& event);
    // Brings the view up to date with the state and damages exactly what changed.
    void sync(EditorState& state);
    // Makes the compositor and the recognizer follow the state's shown pages.
    void sync_pages(EditorState& state);
    // Draws the damage into `target` (frame-sized) and gives the physical rects that changed.
    std::vector<PixelRect> render(EditorState& state, const PixmapMut& target);
    CursorKind cursor(const EditorState& state) const;

    // ---- the window's view (over a shared editor)

    void set_scale(float scale) override;
    tessaplate_core::FrameSize frame_size() const override;
    std::vector<PixelRect> render(const PixmapMut& frame) override;
    void tick(double now_ms) override;
    void handle(const RawEvent& event) override;
    CursorKind cursor() override;
    bool takes_text() const override;
    bool panel_open() const override { return !panels_.empty(); }
    bool has_damage() const override { return !compositor_.damage_list().empty(); }
    void set_badge(std::string text) override { compositor_.set_badge(std::move(text)); }
    void cancel() override;

    // ---- what the view shows, for its callers and tests

    const tessaplate_core::Compositor& compositor() const { return compositor_; }
    const std::optional<TipText>& tip() const { return tip_; }
    const std::optional<std::string>& toast() const { return toast_; }
    double toast_deadline() const { return toast_deadline_; }
    std::size_t panel_count() const { return panels_.size(); }
    const std::shared_ptr<PanelCell>& top_panel() const { return panels_.back(); }
    std::span<const tessaplate_core::WidgetState> states() const { return states_; }
    const Trackers& trackers() const { return trackers_; }
    std::optional<ControlId> tip_control() const { return tip_control_; }
    std::optional<ControlId> drag_control() const { return drag_control_; }
    const tessaplate_core::GestureRecognizer& gestures() const { return gestures_; }
    bool synced() const { return synced_; }

  private:
    struct Parts;
    static Parts make_parts(const EditorState& state);
    EditorView(EditorState& state, std::unique_ptr<tessaplate_core::RasterSource> raster, Parts parts);

    // The control events queued so far, each followed by an engine flush; true when one of
    // them was more than a pointer move.
    bool run_events(EditorState& state);
    void run_request(EditorState& state, const tessaplate_model::Request& request);
    // Closes the top panel; `state` is given when the view closes it unasked, so the panel can
    // end an edit gesture it holds open.
    void close_top(EditorState* state);
    void damage_control(ControlId c);
    void damage_logical(const Rect& rect);
    bool render_is_clean(const EditorState& state) const;
    std::unique_ptr<tessaplate_core::Overlay> overlay_for(const std::shared_ptr<PanelCell>& cell) const;

    std::shared_ptr<EditorCell> editor_;      // set when the view drives a shared editor
    std::shared_ptr<const void> view_token_;  // the state keeps model changes for us while we hold it
    tessaplate_core::GestureRecognizer gestures_;
    tessaplate_core::Compositor compositor_;
    std::vector<std::pair<ControlId, std::shared_ptr<EditorWidgetCell>>> editor_widgets_;
    std::vector<tessaplate_core::WidgetState> states_;
    tessaplate_core::ControlEvents events_;
    std::vector<std::shared_ptr<PanelCell>> panels_;
    std::optional<TipText> tip_;
    std::optional<std::string> toast_;
    double toast_deadline_ = 0.0;
    std::unique_ptr<tessaplate_core::RasterSource> raster_;
    Lettering lettering_;
    Theme theme_;
    double now_ = 0.0;
    Trackers trackers_;
    std::optional<ControlId> tip_control_;
    std::optional<ControlId> drag_control_;
    bool tip_dismissed_ = false;
    bool synced_ = false;
    bool seeded_ = false;
    bool dispatching_ = false;
    CursorKind last_cursor_ = CursorKind::Arrow;
};

}  // namespace tessaplate
