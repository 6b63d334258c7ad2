/*
 * Holds the editor's shared state and carries edits between the model, the host and the engine.
 * Edits land in the model's log; flush_engine reads it from one cursor and sends the entries on,
 * while a view reads the same log from a second cursor, and compact_log is given both. Host values
 * arrive through pump or handle_host and are not sent back entry by entry. Page choices and preset
 * identity live beside the model and are saved and restored as text pairs. Mismatched tables found
 * in the constructor end the process.
 */
#include "tessaplate/editor_state.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace tessaplate {

namespace {

using tessaplate_bridge::EngineEvent;
using tessaplate_model::ModelEvent;
using tessaplate_model::ModelEventKind;

// The built-in tables disagree with each other: nothing a user does can lead here.
[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// An unsigned 16-bit decimal: an optional leading "+", then only digits, at least one.
std::optional<std::uint16_t> read_page(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so value is at most 65535 before the next multiplication and
        // cannot overflow 32 bits; "65536" is refused at its last digit.
        if (value > std::numeric_limits<std::uint16_t>::max())
            return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string svg_id(const Control& control) {
    if (control.kind == tessaplate_core::ControlKind::Radio) {
        return "radio." + std::string(control.group) + "." + std::to_string(control.position);
    }
    return std::string(tessaplate_core::control_kind_name(control.kind)) + "." + std::string(control.id);
}

// Binding i belongs to control i, which is why the counts must match before anything is indexed.
// Each parameter a binding names is checked against params before attach runs. The link must not
// be null, since the page messages are sent here.
EditorState::EditorState(const Layout& layout, std::span<const ParamSpec> params,
                         std::vector<std::unique_ptr<Binding>> bindings,
                         std::unique_ptr<tessaplate_bridge::EngineLink> link)
    : layout_(layout), live_(layout), model_(params), controller_(std::move(bindings)),
      link_(std::move(link)) {
    if (controller_.size() != layout_.controls.size())
        stop("one binding per control is required");
    for (std::size_t c = 0; c < layout_.controls.size(); ++c) {
        const Control& control = layout_.controls[c];
        Binding& binding = controller_.binding(static_cast<ControlId>(c));
        for (std::uint32_t p : binding.params()) {
            const auto spec = tessaplate_model::spec_of(params, p);
            if (!spec)
                stop("control \"" + svg_id(control) + "\" " + spec.error());
        }
        const tessaplate_model::Status attached = binding.attach(control, params, layout_);
        if (!attached)
            stop("control \"" + svg_id(control) + "\" " + attached.error());
    }

    // The reverse of the bindings' own lists: for a parameter, the controls bound to it, in
    // control order. The view uses it to find what a log entry puts out of date.
    param_controls_.resize(params.size());
    for (std::size_t c = 0; c < layout_.controls.size(); ++c) {
        for (std::uint32_t p : controller_.binding(static_cast<ControlId>(c)).params()) {
            param_controls_[p].push_back(static_cast<ControlId>(c));
        }
    }

    if (layout_.page_groups.size() > std::numeric_limits<std::uint16_t>::max() + std::size_t{1}) {
        stop("page groups fit u16");
    }
    // Sent directly rather than through show_page, which reads shown_pages_ (still empty here) and
    // sends nothing when the page is already the shown one.
    for (std::size_t g = 0; g < layout_.page_groups.size(); ++g) {
        link_->send(EngineEvent::show_page(static_cast<std::uint16_t>(g), 0));
    }
    shown_pages_.assign(layout_.page_groups.size(), 0);

    engine_cursor_ = model_.log().end();
    view_cursor_ = model_.log().end();
}

// The store is optional: a null one leaves session_.store empty, and restore_ui_state then accepts
// no factory place. Call this before restoring a state whose factory place should be found.
void EditorState::set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory) {
    session_.store.reset();
    if (store)
        session_.store.emplace(std::move(store));
    session_.factory = factory;
}

namespace {

template <typename F>
void register_factory(std::vector<std::pair<ControlId, F>>& list, ControlId control, F factory) {
    // An earlier entry for the control goes first, so the latest registration wins and
    // find_factory has one match at most.
    std::erase_if(list, [&](const auto& entry) { return entry.first == control; });
    list.emplace_back(control, std::move(factory));
}

// The pointer leads into the vector, so it holds only until the next registration in that list.
template <typename F>
const F* find_factory(const std::vector<std::pair<ControlId, F>>& list, ControlId control) {
    for (const auto& [c, factory] : list) {
        if (c == control)
            return &factory;
    }
    return nullptr;
}

}  // namespace

void EditorState::set_widget(ControlId control, WidgetFactory factory) {
    register_factory(widget_factories_, control, std::move(factory));
}

void EditorState::set_panel(ControlId control, PanelFactory factory) {
    register_factory(panel_factories_, control, std::move(factory));
}

const WidgetFactory* EditorState::widget_factory(ControlId control) const {
    return find_factory(widget_factories_, control);
}

const PanelFactory* EditorState::panel_factory(ControlId control) const {
    return find_factory(panel_factories_, control);
}

void EditorState::set_meter_source(ControlId control, MeterSource source) {
    for (LiveMeterSlot& slot : live_.meters) {
        if (slot.control != control)
            continue;
        slot.source = source;
        slot.ballistics = tessaplate_core::Ballistics{};
        return;
    }
    stop("control " + tessaplate_core::control_id_text(control) + " is not a meter");
}

// Sets param to the ratio that brings the larger of the two measured peaks to level, in decibels.
// For a level of -6 and a peak of 0.25 that is 0.501 / 0.25, about 2.0, then clamped to the
// parameter's range. The result replaces the old value instead of scaling it.
bool EditorState::match_level(std::uint64_t meter, float level, std::uint32_t param) {
    if (meter >= live_.engine_peaks.size())
        return false;
    const auto& pair = live_.engine_peaks[meter];
    // fmax ignores a NaN side; both NaN give NaN.
    const float peak = std::fmax(pair[0], pair[1]);
    // A peak of 0.001 or less counts as silence; dividing by it would give a huge or infinite
    // value.
    if (std::isnan(peak) || peak <= 0.001f || param >= model_.count())
        return false;
    const float value = model_.specs()[param].clamp(std::pow(10.0f, level / 20.0f) / peak);
    edit([&](Edit& e) {
        e.begin(param);
        e.set(param, value);
        e.end(param);
    });
    return true;
}

std::span<const ControlId> EditorState::param_controls(std::uint32_t param) const {
    if (param >= param_controls_.size())
        return {};
    return param_controls_[param];
}

// Sends the log entries from engine_cursor_ on in the order they were made, so a Begin reaches the
// engine ahead of its Set and End. Until this runs, an edit is in the model but not in the engine.
void EditorState::flush_engine() {
    bool value_sent = false;
    model_.log().read(engine_cursor_).for_each([&](const ModelEvent& entry) {
        // The host already has its own values.
        if (entry.origin == EditOrigin::Host)
            return;
        engine_changed_ = true;
        switch (entry.kind) {
        case ModelEventKind::Set:
            // The link writes the UI value word before it queues the message.
            link_->send(EngineEvent::set_param(entry.param, entry.value));
            // Only a Set can mark the preset modified: a gesture that begins and ends without one
            // leaves the mark alone, and so do values set while session_.loading is on.
            value_sent = true;
            break;
        case ModelEventKind::Begin:
            link_->send(EngineEvent::gesture_begin(entry.param));
            break;
        case ModelEventKind::End:
            link_->send(EngineEvent::gesture_end(entry.param));
            break;
        }
    });
    // Undo and redo count as edits here: they change the sound the preset was saved with.
    if (value_sent && !session_.loading)
        session_.modified = true;
    compact_log();
}

// With no view attached, its cursor follows the engine's, so a view that is gone does not hold
// entries back from compaction.
void EditorState::compact_log() {
    if (!view_attached())
        view_cursor_ = engine_cursor_;
    const std::uint64_t cursors[] = {engine_cursor_, view_cursor_};
    model_.log().compact(cursors);
}

// There is one view cursor, so a second call replaces the earlier token and starts at the log's
// end: a new view does not see older entries and has to draw everything once.
std::shared_ptr<const void> EditorState::attach_view() {
    auto token = std::make_shared<int>(0);
    view_token_ = token;
    view_cursor_ = model_.log().end();
    return token;
}

std::size_t EditorState::pump() {
    // Collected first and applied afterwards, so the model does not change while the link is still
    // polling.
    std::vector<std::pair<std::uint32_t, float>> changed;
    link_->poll_host([&](std::uint32_t index, float value) { changed.emplace_back(index, value); });
    for (const auto& [index, value] : changed) {
        Controller::handle_host(model_, tessaplate_model::HostSetValue{index, value});
    }
    flush_engine();
    return changed.size();
}

void EditorState::handle_host(const HostEvent& event) {
    Controller::handle_host(model_, event);
    flush_engine();
    // flush_engine sends no entry of host origin, so a whole set of values loaded by the host goes
    // to the link in one call, after any pending edits.
    if (std::holds_alternative<tessaplate_model::HostLoadValues>(event)) {
        link_->load(model_.values());
        engine_changed_ = true;
    }
}

bool EditorState::undo() {
    const bool done = model_.undo();
    flush_engine();
    return done;
}

bool EditorState::redo() {
    const bool done = model_.redo();
    flush_engine();
    return done;
}

// Both numbers must exist, or the process stops; callers with outside data check them first, as
// restore_ui_state does. Showing the current page again sends nothing and leaves pages_changed_ as
// it is.
void EditorState::show_page(std::uint16_t group, std::uint16_t page) {
    if (group >= layout_.page_groups.size()) {
        stop("page group " + std::to_string(group) + " does not exist");
    }
    const tessaplate_core::PageGroup& pages = layout_.page_groups[group];
    if (page >= pages.pages.size()) {
        stop("page group " + std::string(pages.name) + " has no page " + std::to_string(page));
    }
    if (shown_pages_[group] == page)
        return;
    shown_pages_[group] = page;
    pages_changed_ = true;
    link_->send(EngineEvent::show_page(group, page));
}

// The binding's own text wins. A preset control then gives the preset comment, which may be
// absent, and any other control gives its first parameter's name, two spaces and the formatted
// value.
std::optional<std::string> EditorState::describe(ControlId control) const {
    const Binding& binding = controller_.binding(control);
    if (std::optional<std::string> text = binding.describe(model_))
        return text;
    if (layout_.controls[control].kind == tessaplate_core::ControlKind::Preset)
        return session_.comment;
    const std::vector<std::uint32_t> params = binding.params();
    if (params.empty())
        return std::nullopt;
    const std::uint32_t p = params.front();
    const ParamSpec& spec = model_.specs()[p];
    return std::string(spec.name) + "  " + spec.format(model_.value(p));
}

// Only what is set is written, so an absent key means unset on the way back: without
// "preset.modified" the restored preset counts as unmodified. Pages are keyed by group name, so
// "page.main" with "1" still finds its group if the groups change order.
std::vector<StatePair> EditorState::ui_state() const {
    std::vector<StatePair> pairs;
    const std::size_t groups = std::min(layout_.page_groups.size(), shown_pages_.size());
    for (std::size_t g = 0; g < groups; ++g) {
        pairs.emplace_back("page." + std::string(layout_.page_groups[g].name),
                           std::to_string(shown_pages_[g]));
    }
    if (session_.name)
        pairs.emplace_back("preset.name", *session_.name);
    if (session_.comment)
        pairs.emplace_back("preset.comment", *session_.comment);
    if (session_.place) {
        const Place& place = *session_.place;
        if (place.kind == Place::Kind::Factory) {
            pairs.emplace_back("preset.place", "factory:" + place.text.value_or(std::string()));
        } else {
            pairs.emplace_back("preset.place", "user:" + place.text.value_or(std::string()));
        }
    }
    if (session_.modified)
        pairs.emplace_back("preset.modified", "1");
    return pairs;
}

void EditorState::restore_ui_state(std::span<const StatePair> pairs) {
    // A restored state never inherits the previous preset's identity.
    session_.name.reset();
    session_.comment.reset();
    session_.place.reset();
    session_.modified = false;

    for (const auto& [key, value] : pairs) {
        if (key == "preset.name") {
            session_.name = value;
        } else if (key == "preset.comment") {
            session_.comment = value;
        } else if (key == "preset.place") {
            const std::string_view v = value;
            session_.place.reset();
            if (starts_with(v, "factory:")) {
                const std::string_view category = v.substr(8);
                if (session_.store) {
                    // Only a category that a current factory row has is taken, and only with a
                    // store present; otherwise the place stays empty.
                    for (const FactoryPreset& row : session_.factory) {
                        if (row.category == category) {
                            session_.place = Place::factory(std::string(row.category));
                            break;
                        }
                    }
                }
            } else if (starts_with(v, "user:")) {
                // Not checked here: the stores check every path they are handed.
                if (v.size() == 5) {
                    session_.place = Place::user();
                } else {
                    session_.place = Place::user(std::string(v.substr(5)));
                }
            }
        } else if (key == "preset.modified") {
            session_.modified = value == "1";
        } else if (starts_with(key, "page.")) {
            const std::optional<std::uint16_t> group = layout_.page_group(std::string_view(key).substr(5));
            const std::optional<std::uint16_t> page = read_page(value);
            // Unknown groups and bad numbers are skipped, since show_page would stop the process
            // on them and the text comes from a saved state.
            if (!group || !page || *group >= shown_pages_.size())
                continue;
            if (*page >= layout_.page_groups[*group].pages.size())
                continue;
            show_page(*group, *page);
        }
    }
    // This machine's presets may differ from the ones the state was saved with.
    session_.place_unconfirmed = session_.place.has_value();
}

}  // namespace tessaplate
