/*
 * Binds a shared editor state to a compositor. Events and clock ticks pass through the gesture
 * tracker, which yields control events; dispatch hands these to the controller, flushing the
 * engine after each one, and sync then compares every control's fresh display state with the
 * cached one and damages those that differ. render draws from that cache, so a model change shows
 * only after a sync. tick, handle and cancel first borrow the state mutably and do nothing when
 * the borrow fails.
 */
#include "tessaplate-host-native/layout_view.hpp"

#include "tessaplate-core/widget_select.hpp"

namespace tessaplate_host_native {

using namespace tessaplate_core;

namespace {

// Frames whose variants all hold empty data count as no art, so the constructor gives such a skin
// the default widget of its kind.
bool has_art(const Skin& skin) {
    for (const Image& frame : skin.frames)
        for (const ImageVariant& v : frame.variants)
            if (!v.data.empty())
                return true;
    return false;
}

// The pointer shape of a control kind when its binding names none.
CursorKind kind_cursor(ControlKind kind) {
    switch (kind) {
    case ControlKind::Knob:
    case ControlKind::Fader:
    case ControlKind::Selector:
        return CursorKind::ResizeUpDown;
    case ControlKind::Scope:
    case ControlKind::Meter:
    case ControlKind::Canvas:
        return CursorKind::Arrow;
    default:
        return CursorKind::PointingHand;
    }
}

} // namespace

LayoutView::LayoutView(tessaplate::SharedEditor editor, std::unique_ptr<RasterSource> raster)
    : editor_(std::move(editor)), raster_(std::move(raster)) {
    auto state = editor_->try_borrow();
    const Layout& layout = state->layout();
    std::vector<std::unique_ptr<Widget>> widgets;
    for (const Control& c : layout.controls)
        widgets.push_back(c.skin && !has_art(*c.skin) ? default_widget(c.kind) : widget_for(c, skins_));
    compositor_.emplace(Compositor::with_widgets(layout, std::move(widgets)));
    const auto pages = state->shown_pages();
    for (std::uint16_t g = 0; g < pages.size(); ++g)
        compositor_->show_page(g, pages[g]);
    // The tracker gets the same page choice as the compositor, so that hits and drawing agree on
    // what is shown.
    gestures_.set_shown_pages(layout.controls, pages);
    // One entry per control, indexed by ControlId; sync reads it, so it must be sized first.
    states_.resize(layout.controls.size());
    sync(*state);
    // sync damages only what differs from a default state, so the first frame is damaged as a
    // whole.
    compositor_->damage_all();
}

void LayoutView::set_scale(float scale) {
    compositor_->set_scale(scale);
    compositor_->damage_all();
}

FrameSize LayoutView::frame_size() const {
    const auto s = compositor_->frame_size();
    return {s.width, s.height};
}

void LayoutView::sync(const tessaplate::EditorState& state) {
    const Layout& layout = state.layout();
    const auto pages = state.shown_pages();
    const auto pressed = gestures_.pressed();
    for (ControlId id = 0; id < layout.controls.size(); ++id) {
        WidgetState s = state.controller().binding(id).display(state.model());
        s.hover = gestures_.hovered() == id;
        s.pressed = pressed == id;
        s.focused = gestures_.key_target() == id;
        const Control& c = layout.controls[id];
        if (c.kind == ControlKind::Tab) {
            // With shown pages {0, 2}, a tab whose group has index 1 and whose position is 2 is
            // selected. A group that resolves to nothing, or past the pages, leaves it unselected.
            const auto group = layout.page_group(c.group);
            s.selected = group && *group < pages.size() && pages[*group] == c.position;
        }
        if (!(s == states_[id])) {
            states_[id] = s;
            compositor_->damage_control(id);
        }
    }
}

std::vector<PixelRect> LayoutView::render(const PixmapMut& frame) {
    // Without damage the frame stays untouched.
    if (compositor_->damage_list().empty())
        return {};
    compositor_->prepare();
    return compositor_->render(frame, *raster_, states_);
}

void LayoutView::dispatch(tessaplate::EditorState& state, ControlEvents& events) {
    for (const auto& [id, event] : events) {
        state.controller().handle_control(state.model(), id, event);
        state.flush_engine();
    }
    // Panels, pages and presets belong to the editor view proper; their requests are dropped.
    (void)state.model().take_requests();
    events.clear();
    sync(state);
}

void LayoutView::tick(double now_ms) {
    auto state = editor_->try_borrow_mut();
    if (!state)
        return;
    ControlEvents events;
    gestures_.tick(now_ms, events);
    dispatch(*state, events);
}

void LayoutView::handle(const RawEvent& event) {
    auto state = editor_->try_borrow_mut();
    if (!state)
        return;
    ControlEvents events;
    gestures_.handle(state->layout().controls, event, events);
    dispatch(*state, events);
    // A pressed control keeps deciding the cursor while the pointer is dragged off it; hover
    // counts only when nothing is pressed.
    const auto over = gestures_.pressed() ? gestures_.pressed() : gestures_.hovered();
    cursor_ = CursorKind::Arrow;
    if (over) {
        const auto named = state->controller().binding(*over).cursor();
        cursor_ = named && static_cast<int>(*named) < 8 ? *named
                                                        : kind_cursor(state->layout().controls[*over].kind);
    }
}

CursorKind LayoutView::cursor() {
    return cursor_;
}

bool LayoutView::has_damage() const {
    return !compositor_->damage_list().empty();
}

void LayoutView::set_badge(std::string text) {
    compositor_->set_badge(std::move(text));
}

void LayoutView::cancel() {
    auto state = editor_->try_borrow_mut();
    if (!state)
        return;
    ControlEvents events;
    gestures_.cancel(events);
    dispatch(*state, events);
}

} // namespace tessaplate_host_native
