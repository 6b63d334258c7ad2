/*
 * Connects raw input, time and model changes to the screen. Input and ticks feed the gesture
 * recogniser, whose events dispatch hands to the bindings before running the requests they left,
 * such as opening a menu. sync damages what differs from what the view last showed, and render
 * draws it, syncing first if needed. Open panels form a stack, mirrored by the compositor's
 * overlays, that takes input ahead of the faceplate. Calls without a state argument borrow the
 * shared editor and change nothing when it is in use.
 */
#include "tessaplate/editor_view.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "tessaplate-core/stop.hpp"
#include "tessaplate-core/widget_select.hpp"
#include "tessaplate/browser_actions.hpp"
#include "tessaplate/browser_panel.hpp"
#include "tessaplate/dropdown.hpp"
#include "tessaplate/live.hpp"
#include "tessaplate/preset_field.hpp"
#include "tessaplate/tooltip.hpp"

namespace tessaplate {

namespace {

using tessaplate_core::ControlEventKind;
using tessaplate_core::ControlKind;
using tessaplate_core::GestureRecognizer;
using tessaplate_core::RawKind;
using tessaplate_model::Request;
using tessaplate_model::RequestTag;

using PressState = GestureRecognizer::PressState;

// The returned borrow is a temporary in the constructor's delegation, so the state stays
// exclusively held until the delegated constructor is done.
EditorCell::Exclusive borrowed_for_building(const SharedEditor& editor) {
    if (!editor)
        tessaplate_core::stop("an editor view needs an editor state");
    EditorCell::Exclusive borrow = editor->try_borrow_mut();
    if (!borrow)
        tessaplate_core::stop("an editor view is built while its editor state is in use");
    return borrow;
}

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

}  // namespace

// widgets holds one entry per control, in control order. editor_widgets lists those with an update
// step and shares each cell with the matching entry in widgets: sync updates through one, the
// compositor draws through the other.
struct EditorView::Parts {
    std::vector<std::unique_ptr<tessaplate_core::Widget>> widgets;
    std::vector<std::pair<ControlId, std::shared_ptr<EditorWidgetCell>>> editor_widgets;
};

// A registered factory is asked first; when it returns null, the control falls back to the widget
// for its kind. Every pass of the loop must add exactly one widget, including those that end in
// continue, or later widgets would sit at the wrong control.
EditorView::Parts EditorView::make_parts(const EditorState& state) {
    Parts parts;
    const Layout& layout = state.layout();
    // Decoded skins are shared by the sprite widgets of this view; each widget keeps its own
    // references once the cache goes.
    tessaplate_core::SkinCache skins;
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const auto c = static_cast<ControlId>(i);
        const Control& control = layout.controls[i];
        std::unique_ptr<EditorWidget> editor_widget;
        if (const WidgetFactory* factory = state.widget_factory(c))
            editor_widget = (*factory)(state);
        if (!editor_widget) {
            switch (control.kind) {
            case ControlKind::Dropdown: {
                std::span<const std::string_view> labels;
                const std::vector<std::uint32_t> params = state.controller().binding(c).params();
                if (!params.empty())
                    labels = dropdown::labels_of(state.model().specs()[params.front()]);
                parts.widgets.push_back(std::make_unique<DropDownField>(labels));
                continue;
            }
            case ControlKind::Preset:
                editor_widget = std::make_unique<PresetField>();
                break;
            case ControlKind::Scope:
                editor_widget = std::make_unique<LiveScope>(state.live().scope_style);
                break;
            case ControlKind::Meter:
                editor_widget = std::make_unique<LiveMeter>(c, state.live().meter_style);
                break;
            case ControlKind::Canvas:
                tessaplate_core::stop("control \"" + svg_id(control) +
                                      "\" has nothing to paint it: give it a widget with "
                                      "EditorState::set_widget");
            default:
                parts.widgets.push_back(tessaplate_core::widget_for(control, skins));
                continue;
            }
        }
        auto cell = std::make_shared<EditorWidgetCell>(std::move(editor_widget));
        parts.editor_widgets.emplace_back(c, cell);
        parts.widgets.push_back(std::make_unique<widget::Drawn>(std::move(cell)));
    }
    return parts;
}

EditorView::EditorView(EditorState& state, std::unique_ptr<tessaplate_core::RasterSource> raster)
    : EditorView(state, std::move(raster), make_parts(state)) {}

EditorView::EditorView(EditorState& state, std::unique_ptr<tessaplate_core::RasterSource> raster, Parts parts)
    : compositor_(tessaplate_core::Compositor::with_widgets(state.layout(), std::move(parts.widgets))),
      editor_widgets_(std::move(parts.editor_widgets)), states_(state.layout().controls.size()),
      raster_(std::move(raster)), lettering_(Lettering::shared()), theme_(state.theme()) {
    if (!raster_)
        tessaplate_core::stop("an editor view needs a raster source");
    // Changes made before the view existed are not replayed: the whole frame is damaged anyway.
    view_token_ = state.attach_view();
    state.compact_log();
    sync_pages(state);
}

EditorView::EditorView(SharedEditor editor, std::unique_ptr<tessaplate_core::RasterSource> raster)
    : EditorView(*borrowed_for_building(editor), std::move(raster)) {
    // Stored only after the delegated constructor has used the borrow. A view built from a plain
    // EditorState& does not set editor_, so its owner has to use the calls that take a state.
    editor_ = std::move(editor);
}

EditorView::~EditorView() = default;

// ---- tick and dispatch

void EditorView::tick(EditorState& state, double now) {
    // The first tick's time is mixed into the random state once, so the sequence depends on when
    // the session began.
    if (!seeded_) {
        state.preset_session().rng_state ^= std::bit_cast<std::uint64_t>(now);
        seeded_ = true;
    }
    // Set before anything runs: open_panel stamps its leave event with now_, and sync counts the
    // toast's deadline from it.
    now_ = now;
    state.set_now(now);
    gestures_.tick(now, events_);
    dispatch(state);

    // The service may be replaced by what runs here, so a reference of our own is held.
    if (const std::shared_ptr<PresetIo> io = state.preset_session().preset_io) {
        while (std::optional<IoEvent> event = io->take_event()) {
            switch (event->kind) {
            case IoEvent::Kind::Imported:
                state.import_and_flash(event->text);
                break;
            case IoEvent::Kind::Exported:
                state.flash_preset("Exported \u201c" + event->text + "\u201d");
                break;
            case IoEvent::Kind::Failed:
                state.flash_preset(event->text);
                break;
            }
        }
    }

    if (!panels_.empty()) {
        // A reference of our own, because the reply may take the panel off panels_ while
        // apply_reply still uses it.
        const std::shared_ptr<PanelCell> top = panels_.back();
        const Rect before = top->borrow()->rect();
        // The exclusive borrow ends with this statement, since apply_reply borrows the same cell
        // again to read its new rect.
        Reply reply = top->borrow_mut()->poll(state);
        apply_reply(top, before, std::move(reply));
    }

    // Only the message the view has shown expires: one set earlier in this tick (an export
    // result, a dialog's outcome) is new and gets its own time from the sync below.
    std::optional<std::string>& flash = state.preset_session().flash;
    if (toast_ && now >= toast_deadline_ && flash == toast_) {
        flash.reset();
        toast_.reset();
    }

    // Host values and live levels come in before sync, so both count in this tick's damage instead
    // of the next one's.
    state.pump();
    state.live().step(state.link().telemetry(), now);
    sync(state);
}

// Returns whether anything but a Move was handled, since moves alone are no reason for dispatch to
// sync.
bool EditorView::run_events(EditorState& state) {
    bool more_than_moves = false;
    // Taken whole: what the bindings' reactions queue waits for the next round.
    const tessaplate_core::ControlEvents events = std::exchange(events_, {});
    for (const auto& [c, e] : events) {
        switch (e.kind) {
        case ControlEventKind::Press:
        case ControlEventKind::HoverEnd:
            tip_control_.reset();
            break;
        case ControlEventKind::HoverHold:
            tip_control_ = c;
            break;
        case ControlEventKind::DragStart:
            drag_control_ = c;
            break;
        case ControlEventKind::DragEnd:
            drag_control_.reset();
            break;
        default:
            break;
        }
        if (e.kind != ControlEventKind::Move)
            more_than_moves = true;
        state.controller().handle_control(state.model(), c, e);
        // Flushed per event, so the engine is sent one event's edits before the next event changes
        // the model.
        state.flush_engine();
    }
    return more_than_moves;
}

// Syncs only for a reason: a dismissed tip, an event other than a move, a longer log or a request.
// The log is compared before the requests run, which is enough because any request forces the sync
// anyway.
void EditorView::dispatch(EditorState& state) {
    bool need_sync = tip_dismissed_;
    const std::uint64_t log_end = state.model().log().end();
    // While this is set, open_panel runs queued events itself instead of calling dispatch again,
    // which would take new requests in the middle of this round.
    dispatching_ = true;
    need_sync |= run_events(state);
    // Requests made while these run (a binding reached through a panel opening, say) wait for
    // the next dispatch.
    const std::vector<Request> requests = state.model().take_requests();
    need_sync |= state.model().log().end() != log_end || !requests.empty();
    for (const Request& request : requests)
        run_request(state, request);
    dispatching_ = false;
    if (need_sync)
        sync(state);
}

void EditorView::run_request(EditorState& state, const Request& request) {
    const Layout& layout = state.layout();
    switch (request.tag) {
    case RequestTag::OpenMenu:
        open_panel(state, dropdown::menu(state, request.control, request.param, compositor_.scale()));
        break;
    case RequestTag::OpenBrowser:
        if (std::unique_ptr<Panel> browser = browser_for(state))
            open_panel(state, std::move(browser));
        break;
    case RequestTag::OpenPanel:
        if (const PanelFactory* factory = state.panel_factory(request.control)) {
            if (std::unique_ptr<Panel> panel = (*factory)(state))
                open_panel(state, std::move(panel));
        }
        break;
    case RequestTag::ShowTab: {
        if (request.control >= layout.controls.size())
            break;
        const Control& control = layout.controls[request.control];
        if (control.kind != ControlKind::Tab)
            break;
        const std::optional<std::uint16_t> group = layout.page_group(control.group);
        // A tab for a page its group lacks does nothing rather than stopping the editor.
        if (!group || control.position >= layout.page_groups[*group].pages.size())
            break;
        state.show_page(*group, control.position);
        break;
    }
    case RequestTag::StepPreset: {
        const tessaplate_model::Status stepped = state.step_preset(request.next != 0);
        if (!stepped)
            state.flash_preset(stepped.error());
        break;
    }
    case RequestTag::SavePreset: {
        const SaveOutcome saved = state.save_preset_in_place();
        switch (saved.kind) {
        case SaveOutcome::Kind::Saved:
            state.flash_preset("Saved \u201c" + state.preset_session().name.value_or("") + "\u201d");
            break;
        case SaveOutcome::Kind::NeedsSaveAs:
            open_save_as(state);
            break;
        case SaveOutcome::Kind::Failed:
            state.flash_preset(saved.message);
            break;
        }
        break;
    }
    case RequestTag::SavePresetAs:
        open_save_as(state);
        break;
    case RequestTag::InitPreset:
        state.init_preset();
        break;
    case RequestTag::RandomisePreset:
        state.randomise_preset();
        break;
    case RequestTag::MatchLevel:
        state.match_level(request.meter, request.level, request.param);
        break;
    }
}

// ---- panels

std::unique_ptr<tessaplate_core::Overlay>
EditorView::overlay_for(const std::shared_ptr<PanelCell>& cell) const {
    // Whether the background is opaque is fixed into the overlay here, so a theme change has to
    // rebuild the overlays; sync does so through show_panels.
    return std::make_unique<panel::Drawn>(cell, theme_[Slot::Background].a == 255);
}

void EditorView::open_panel(EditorState& state, std::unique_ptr<Panel> panel) {
    if (!panel)
        return;
    // Only the first panel needs this: with one already open, handle passes the faceplate nothing
    // but a loss of focus.
    if (panels_.empty()) {
        // The faceplate's bindings see their gestures end before the panel takes the input.
        gestures_.cancel(events_);
        gestures_.handle(state.layout().controls, RawEvent::leave(now_), events_);
        if (dispatching_) {
            run_events(state);
        } else {
            dispatch(state);
        }
        // Cleared after the events, because run_events can set both.
        tip_control_.reset();
        drag_control_.reset();
    }
    push_panel(std::move(panel));
    show_tip(state.layout());
}

// Pushes to panels_ and the compositor's overlays together; close_top pops both, so the two stacks
// stay in the same order. A null panel changes nothing. Only tip_ is cleared here, so callers
// follow with show_tip to take the tip off the compositor.
void EditorView::push_panel(std::unique_ptr<Panel> panel) {
    if (!panel)
        return;
    synced_ = false;
    auto cell = std::make_shared<PanelCell>(std::move(panel));
    compositor_.push_overlay(overlay_for(cell));
    panels_.push_back(std::move(cell));
    tip_.reset();
}

// With a state, the panel is told to end its gestures before it goes. apply_reply passes null, as
// there the panel itself asked to be closed or replaced.
void EditorView::close_top(EditorState* state) {
    if (panels_.empty())
        return;
    if (state)
        panels_.back()->borrow_mut()->end_gestures(*state);
    panels_.pop_back();
    synced_ = false;
    tip_.reset();
    compositor_.pop_overlay();
    compositor_.set_top(nullptr);
}

void EditorView::damage_control(ControlId c) {
    // A control on a hidden page draws nothing; what shows in its place has not changed.
    if (!tessaplate_core::control_shown(compositor_.layout().controls[c], compositor_.shown_pages()))
        return;
    compositor_.damage_control(c);
}

void EditorView::damage_logical(const Rect& rect) {
    compositor_.damage(rect.to_physical(compositor_.scale()));
}

// before is the panel's rect from ahead of the call that gave the reply. The panel may have moved
// or resized in that call, so Redraw damages the old place and the new one.
void EditorView::apply_reply(const std::shared_ptr<PanelCell>& top, const Rect& before, Reply reply) {
    switch (reply.kind()) {
    case Reply::Kind::Ignored:
        break;
    case Reply::Kind::Redraw:
        damage_logical(before);
        damage_logical(top->borrow()->rect());
        break;
    case Reply::Kind::Rects:
        for (const Rect& r : reply.rect_list())
            damage_logical(r);
        break;
    case Reply::Kind::Close:
        close_top(nullptr);
        break;
    case Reply::Kind::Open:
        damage_logical(before);
        push_panel(reply.take_panel());
        show_tip(compositor_.layout());
        break;
    case Reply::Kind::Replace:
        // The old panel goes first, so the new one takes its place in the stack. If take_panel
        // gives null, what remains is a plain close.
        close_top(nullptr);
        push_panel(reply.take_panel());
        show_tip(compositor_.layout());
        break;
    }
}

void EditorView::show_panels() {
    std::vector<std::unique_ptr<tessaplate_core::Overlay>> overlays;
    overlays.reserve(panels_.size());
    for (const auto& cell : panels_)
        overlays.push_back(overlay_for(cell));
    compositor_.set_overlays(std::move(overlays));
}

// Centres a dialog of at most 520 by 320, leaving 8 units at each side when the layout is too
// small for that. For 800 by 300 the size is 520 by 284, placed at 140, 8.
void EditorView::open_save_as(EditorState& state) {
    const float W = state.layout().width, H = state.layout().height;
    float w = std::fmin(520.0f, W - 16.0f);
    float h = std::fmin(320.0f, H - 16.0f);
    if (std::isnan(w))
        w = 520.0f;
    if (std::isnan(h))
        h = 320.0f;
    const Rect anchor{std::round((W - w) / 2.0f), std::round((H - h) / 2.0f), w, h};
    if (std::unique_ptr<Panel> dialog = save_as_dialog(state, anchor, std::nullopt)) {
        open_panel(state, std::move(dialog));
    }
}

void EditorView::show_tip(const Layout& layout) {
    if (!tip_) {
        compositor_.set_top(nullptr);
        return;
    }
    compositor_.set_top(std::make_unique<Tip>(tip_->text, layout.controls[tip_->control].rect, lettering_,
                                              layout.width, layout.height, tip_->scale));
}

// Ends what is held, in the panels first and then on the faceplate, whose events dispatch carries
// to the bindings. The panels stay open.
void EditorView::cancel(EditorState& state) {
    synced_ = false;
    for (const auto& cell : panels_)
        cell->borrow_mut()->end_gestures(state);
    gestures_.cancel(events_);
    dispatch(state);
}

void EditorView::set_scale(float scale) {
    synced_ = false;
    compositor_.set_scale(scale);
    // The tip was built for the old scale; sync makes a new one if its control still qualifies.
    tip_.reset();
    compositor_.set_top(nullptr);
}

// ---- input

void EditorView::handle(EditorState& state, const RawEvent& event) {
    // A plain move can change the hovered control without dispatch syncing, so this makes the next
    // render do it.
    synced_ = false;
    now_ = event.at;
    state.set_now(event.at);
    switch (event.kind) {
    case RawKind::Down:
    case RawKind::Up:
    case RawKind::Move:
        state.set_pointer(PointerPosition{event.x, event.y});
        break;
    case RawKind::Leave:
        state.set_pointer(std::nullopt);
        break;
    default:
        break;
    }
    if (event.kind == RawKind::DropPaths || event.kind == RawKind::DropItems) {
        // A drop the importer takes ends here, so neither a panel nor a control sees it as well.
        if (import_drop(state, event.drop)) {
            sync(state);
            return;
        }
    }

    if (!panels_.empty()) {
        const std::shared_ptr<PanelCell> top = panels_.back();
        const Rect r = top->borrow()->rect();
        const bool inside = r.contains(event.x, event.y);
        bool to_panel = false;
        switch (event.kind) {
        case RawKind::Down:
            if (inside) {
                to_panel = true;
            } else {
                close_top(&state);  // a press outside only closes the panel
            }
            break;
        case RawKind::Up:
        case RawKind::Move:
            // Sent even from outside the panel, so a drag begun in it can go past its edge and
            // still see its release.
            to_panel = true;
            break;
        case RawKind::Wheel:
            to_panel = inside;
            break;
        case RawKind::FocusLost:
            // The release of a drag the panel holds will not come any more.
            to_panel = true;
            break;
        case RawKind::Key:
            if (event.key.value == tessaplate_core::Key::ESCAPE && event.pressed) {
                close_top(&state);
            } else {
                to_panel = true;
            }
            break;
        default:
            break;  // Leave and drops no importer took
        }
        if (to_panel) {
            Reply reply = top->borrow_mut()->input(event, state);
            apply_reply(top, r, std::move(reply));
        }
        if (event.kind == RawKind::FocusLost) {
            // The faceplate loses its key target too, as it would without a panel.
            gestures_.handle(state.layout().controls, event, events_);
            dispatch(state);
        }
        sync(state);
        return;
    }

    if (event.kind != RawKind::Up && event.kind != RawKind::Key) {
        // dispatch does not sync for a move alone, so this flag makes it take down the tip at
        // once. Releases and keys do not dismiss the tip here.
        if (tip_control_)
            tip_dismissed_ = true;
        tip_control_.reset();
    }
    gestures_.handle(state.layout().controls, event, events_);
    dispatch(state);
}

// ---- sync

void EditorView::sync(EditorState& state) {
    // The order matters. Pages are settled before controls are damaged for hover, hold and focus,
    // because damage_control drops anything on a hidden page. The tip comes last, since log
    // entries and widget updates decide whether its text is stale.
    const Layout& layout = state.layout();

    const std::optional<std::string>& flash = state.preset_session().flash;
    if (!flash) {
        toast_.reset();
    } else if (toast_ != flash) {
        // A new text starts its own time. The same text set again while it still shows keeps the
        // old deadline, as the comparison finds no change.
        toast_ = flash;
        toast_deadline_ = now_ + FLASH_MS;
    }

    tip_dismissed_ = false;

    if (state.theme() != theme_) {
        theme_ = state.theme();
        show_panels();
        compositor_.damage_all();
    }

    bool tip_stale = false;
    {
        const auto runs = state.model().log().read(state.view_cursor());
        runs.for_each([&](const tessaplate_model::ModelEvent& entry) {
            // Host entries count here, unlike in flush_engine: the screen has to follow them.
            for (ControlId c : state.param_controls(entry.param))
                damage_control(c);
            tip_stale = true;
        });
        state.compact_log();
    }

    if (state.pages_changed()) {
        state.clear_pages_changed();
        sync_pages(state);
    }

    Trackers now;
    now.hovered = gestures_.hovered();
    switch (gestures_.state()) {
    case PressState::Pressed:
    case PressState::Dragging:
        now.held = gestures_.pressed();
        break;
    case PressState::OtherPress:
        now.held = gestures_.other_pressed();
        break;
    case PressState::Idle:
        break;
    }
    now.focused = gestures_.key_target();
    // A control that gains or loses hover, hold or focus is damaged: going from control 3 to
    // control 5 damages both, going from none to 5 damages only 5.
    const auto retrack = [&](std::optional<ControlId> before, std::optional<ControlId> after) {
        if (before == after)
            return;
        if (before)
            damage_control(*before);
        if (after)
            damage_control(*after);
    };
    retrack(trackers_.hovered, now.hovered);
    retrack(trackers_.held, now.held);
    retrack(trackers_.focused, now.focused);
    trackers_ = now;

    // Each widget is updated in every sync, even on a hidden page, where damage_control then does
    // nothing.
    for (const auto& [c, cell] : editor_widgets_) {
        if (!cell->borrow_mut()->update(state))
            continue;
        damage_control(c);
        // Text such as the preset comment can change without a log entry, so the widget's own
        // report makes the tip stale too.
        if (tip_ && tip_->control == c)
            tip_stale = true;
    }

    for (const auto& cell : panels_) {
        const Repaint repaint = cell->borrow_mut()->update(state);
        switch (repaint.kind()) {
        case Repaint::Kind::None:
            break;
        case Repaint::Kind::Rects:
            for (const Rect& r : repaint.rect_list())
                damage_logical(r);
            break;
        case Repaint::Kind::Whole:
            damage_logical(cell->borrow()->rect());
            break;
        }
    }

    const auto remove_tip = [&] {
        if (!tip_)
            return;
        tip_.reset();
        show_tip(layout);
    };
    // Tips belong to the bare faceplate. A hover's tip needs the pointer still over that control;
    // a drag's does not.
    std::optional<ControlId> candidate;
    if (panels_.empty()) {
        // A dragged control shows its tooltip throughout the drag.
        if (drag_control_) {
            candidate = drag_control_;
        } else if (tip_control_ && tip_control_ == gestures_.hovered()) {
            candidate = tip_control_;
        }
    }
    if (!candidate) {
        remove_tip();
    } else if (!(tip_ && tip_->control == *candidate && tip_->scale == compositor_.scale() && !tip_stale)) {
        // The test above avoids asking for the text at all when nothing changed. The one below
        // avoids rebuilding the tip when the text comes out the same, as it can after an edit to
        // some other parameter.
        std::optional<std::string> text = state.describe(*candidate);
        if (!text) {
            remove_tip();
        } else if (!(tip_ && tip_->control == *candidate && tip_->text == *text &&
                     tip_->scale == compositor_.scale())) {
            tip_ = TipText{std::move(*text), *candidate, compositor_.scale()};
            show_tip(layout);
        }
    }

    synced_ = true;
}

// Brings the compositor to the pages in the state, from the constructor and whenever sync finds
// them changed. The recogniser is given the pages every time, so it works with the same ones that
// are drawn.
void EditorView::sync_pages(EditorState& state) {
    const Layout& layout = state.layout();
    const std::span<const std::uint16_t> shown = state.shown_pages();
    for (std::size_t g = 0; g < shown.size() && g < layout.page_groups.size(); ++g) {
        if (g > std::numeric_limits<std::uint16_t>::max())
            tessaplate_core::stop("page groups fit u16");
        const auto group = static_cast<std::uint16_t>(g);
        if (shown[g] == compositor_.shown_pages()[g])
            continue;
        compositor_.show_page(group, shown[g]);
        // The tabs show which page is up.
        for (const Control* tab : layout.tabs(group))
            compositor_.damage_control(tab->index);
    }
    gestures_.set_shown_pages(layout.controls, compositor_.shown_pages());
}

// ---- rendering and the cursor

bool EditorView::render_is_clean(const EditorState& state) const {
    // Besides the view's own flag, this compares with the state directly, because code outside the
    // view can edit the model, turn a page or change the theme between two calls.
    return synced_ && state.model().log().end() == state.view_cursor() && !state.pages_changed() &&
           state.theme() == theme_ && state.preset_session().flash == toast_;
}

std::vector<PixelRect> EditorView::render(EditorState& state, const PixmapMut& target) {
    if (!render_is_clean(state))
        sync(state);
    compositor_.prepare();
    const Layout& layout = state.layout();
    const std::span<const std::uint16_t> shown = state.shown_pages();
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const auto c = static_cast<ControlId>(i);
        // Only controls about to be drawn get a fresh state; the rest keep what states_ held from
        // an earlier frame.
        if (!compositor_.will_draw(c))
            continue;
        tessaplate_core::WidgetState s = state.controller().binding(c).display(state.model());
        // Taken from trackers_, which sync used for its damage, so what is drawn agrees with what
        // was damaged.
        s.hover = trackers_.hovered == c;
        s.pressed = trackers_.held == c;
        s.focused = trackers_.focused == c;
        const Control& control = layout.controls[i];
        if (control.kind == ControlKind::Tab) {
            const std::optional<std::uint16_t> g = layout.page_group(control.group);
            // Position counts pages within the group: the tab at position 1 is selected when
            // shown[*g] is 1. Without a known group it is not selected.
            s.selected = g && *g < shown.size() && shown[*g] == control.position;
        }
        states_[i] = s;
    }
    return theme::with(state.theme(), [&] {
        const std::vector<PixelRect>& drawn = compositor_.render(target, *raster_, states_);
        return std::vector<PixelRect>(drawn.begin(), drawn.end());
    });
}

// With a panel open the controls' cursors are not used, and outside the top panel's rect the arrow
// shows. Otherwise a held control decides, even when the pointer has left it, then the hovered
// one; the binding's choice comes before the one for the kind.
CursorKind EditorView::cursor(const EditorState& state) const {
    if (!panels_.empty()) {
        const std::optional<PointerPosition> p = state.pointer();
        const auto top = panels_.back()->borrow();
        if (p && top->rect().contains(p->x, p->y))
            return top->cursor(p->x, p->y);
        return CursorKind::Arrow;
    }
    std::optional<ControlId> control;
    switch (gestures_.state()) {
    case PressState::Pressed:
    case PressState::Dragging:
        control = gestures_.pressed();
        break;
    case PressState::Idle:
        control = gestures_.hovered();
        break;
    case PressState::OtherPress:
        control = gestures_.other_pressed();
        if (!control)
            control = gestures_.hovered();
        break;
    }
    if (!control)
        return CursorKind::Arrow;
    if (const std::optional<CursorKind> k = state.controller().binding(*control).cursor())
        return *k;
    return kind_cursor(state.layout().controls[*control].kind);
}

bool EditorView::takes_text() const {
    return !panels_.empty() && panels_.back()->borrow()->takes_text();
}

// ---- the window's view

tessaplate_core::FrameSize EditorView::frame_size() const {
    const tessaplate_core::PhysicalSize size = compositor_.frame_size();
    return {size.width, size.height};
}

std::vector<PixelRect> EditorView::render(const PixmapMut& frame) {
    if (!editor_)
        return {};
    // When the state is in use, an empty list is returned and nothing is marked as drawn, so the
    // damage waits for a later frame.
    EditorCell::Exclusive state = editor_->try_borrow_mut();
    if (!state)
        return {};
    return render(*state, frame);
}

void EditorView::tick(double now_ms) {
    if (!editor_)
        return;
    if (EditorCell::Exclusive state = editor_->try_borrow_mut())
        tick(*state, now_ms);
}

void EditorView::handle(const RawEvent& event) {
    if (!editor_)
        return;
    // An event that arrives while the state is in use is dropped, not queued.
    if (EditorCell::Exclusive state = editor_->try_borrow_mut())
        handle(*state, event);
}

CursorKind EditorView::cursor() {
    if (!editor_)
        return last_cursor_;
    // While the state cannot be borrowed, the last known cursor stands in, so the pointer does not
    // jump to a default.
    if (EditorCell::Shared state = editor_->try_borrow())
        last_cursor_ = cursor(*state);
    return last_cursor_;
}

void EditorView::cancel() {
    if (!editor_)
        return;
    if (EditorCell::Exclusive state = editor_->try_borrow_mut())
        cancel(*state);
}

}  // namespace tessaplate
