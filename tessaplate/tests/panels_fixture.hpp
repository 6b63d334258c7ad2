/*
 * Connects an editor state to the engine end of a bridge, so a test can act on the state and read
 * what the engine would receive. Rig owns both halves and clears the queue after its own setup.
 * The parameter table, layout and bindings are tied together by position: an enum value is also an
 * index. The event helpers shorten input, and the picture helpers draw on a plain ground and save
 * on request.
 */
#pragma once
// An editor state over a small parameter table of every kind the panels show, a 1120 x 546
// faceplate with dropdown controls at its edges, raw-event helpers and pixmap probes.

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-model/bindings.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/panel.hpp"

namespace panels_fixture {

using namespace tessaplate;
using tessaplate_bridge::EngineEvent;
using tessaplate_core::Button;
using tessaplate_core::ControlKind;
using tessaplate_core::Key;
using tessaplate_core::Modifiers;
using tessaplate_core::Pixmap;
using tessaplate_core::RawEvent;
using tessaplate_model::Curve;
using tessaplate_model::SpecKind;

// These values index specs(), so a new parameter needs its row at the same position, before
// PARAM_COUNT.
enum : std::uint32_t { LEVEL = 0, PAN = 1, MODE = 2, WAVE = 3, SYNC = 4, AMOUNT = 5, PARAM_COUNT = 6 };
enum : ControlId { DROP_TOP = 0, DROP_LOW = 1, DROP_BOTTOM = 2, DROP_RIGHT = 3, CONTROL_COUNT = 4 };

inline constexpr float AREA_W = 1120.0f, AREA_H = 546.0f;

inline constexpr std::array<std::string_view, 3> MODES{"One", "Two", "Three"};
inline constexpr std::array<std::string_view, 20> WAVES{
    "Sine", "Tri",   "Saw",  "Square", "Pulse 25", "Pulse 10", "Noise", "Half", "Full",  "Stair",
    "Bell", "Organ", "Reed", "Brass",  "Glass",    "Vox",      "Bass",  "Pad",  "Metal", "Wide"};

// Built on first use and kept for the whole run, so the reference stays valid. The maximum of a
// stepped row is its number of names less one: 3 modes give 2 and 20 waves give 19.
inline const std::array<ParamSpec, PARAM_COUNT>& specs() {
    static const std::array<ParamSpec, PARAM_COUNT> table{{
        {SpecKind::continuous(), Curve::linear(), "Level", "", {}, 0.0f, 1.0f, 0.5f, 0, true, 2},
        {SpecKind::continuous(), Curve::bipolar(), "Pan", "", {}, -1.0f, 1.0f, 0.0f, 1, true, 2},
        {SpecKind::stepped(MODES), Curve::linear(), "Mode", "", {}, 0.0f, 2.0f, 0.0f, 2, true, 0},
        {SpecKind::stepped(WAVES), Curve::linear(), "Wave", "", {}, 0.0f, 19.0f, 0.0f, 3, true, 0},
        {SpecKind::toggle(), Curve::linear(), "Sync", "", {}, 0.0f, 1.0f, 0.0f, 4, true, 0},
        {SpecKind::continuous(), Curve::linear(), "Amount", "%", {}, 0.0f, 100.0f, 25.0f, 5, true, 1},
    }};
    return table;
}

inline const Layout& layout() {
    static const std::array<Control, CONTROL_COUNT> controls = [] {
        std::array<Control, CONTROL_COUNT> c{};
        // The bottom control ends at 530 of 546 and the right one at 1110 of 1120, so a list
        // opened there has almost no room below or to the right.
        const Rect rects[CONTROL_COUNT] = {
            {100, 40, 80, 20}, {100, 400, 80, 20}, {100, 510, 80, 20}, {1080, 100, 30, 20}};
        const char* ids[CONTROL_COUNT] = {"top", "low", "bottom", "right"};
        for (ControlId i = 0; i < CONTROL_COUNT; ++i) {
            c[i].rect = rects[i];
            c[i].id = ids[i];
            c[i].kind = ControlKind::Dropdown;
            c[i].index = i;
        }
        return c;
    }();
    static const Layout l{controls, {}, AREA_W, AREA_H};
    return l;
}

inline std::vector<float> defaults() {
    std::vector<float> d;
    for (const ParamSpec& s : specs())
        d.push_back(s.default_value);
    return d;
}

// All the controls are bound to WAVE, so a choice made through one of them changes the parameter
// the others show.
inline std::vector<std::unique_ptr<Binding>> bindings() {
    std::vector<std::unique_ptr<Binding>> b;
    for (int i = 0; i < CONTROL_COUNT; ++i)
        b.push_back(tessaplate_model::from_fn({WAVE}, nullptr, nullptr));
    return b;
}

struct Rig {
    tessaplate_bridge::EngineEnd end;
    EditorState state;

    // The pair is taken by value and its halves are moved out separately: `end` keeps the engine
    // side, and the state owns the link. Passing another pair lets a test start from a different
    // bridge.
    explicit Rig(std::pair<tessaplate_bridge::UiLink, tessaplate_bridge::EngineEnd> ends =
                     tessaplate_bridge::bridge_with_frame(defaults(), PARAM_COUNT, 1024, 0, defaults()))
        : end(std::move(ends.second)),
          state(layout(), specs(), bindings(),
                std::make_unique<tessaplate_bridge::UiLink>(std::move(ends.first))) {
        // Drops whatever setup queued, so a test's first sent() holds only its own events.
        sent();
    }

    // Draining empties the queue, so each call returns the events since the previous one.
    std::vector<EngineEvent> sent() {
        std::vector<EngineEvent> events;
        end.drain([&](const EngineEvent& e) { events.push_back(e); });
        return events;
    }
    float value(std::uint32_t p) const { return state.model().value(p); }
    float norm(std::uint32_t p) const { return state.model().get_normalized(p); }
    void set(std::uint32_t p, float v) {
        // The events of this edit are thrown away, which makes it fit for preparing a state but
        // not for checking what is sent.
        state.edit([&](Edit& e) { e.set(p, v); });
        sent();
    }
    // Counts by undoing everything, so the state is back at its oldest step afterwards and a
    // second call gives 0.
    std::size_t undo_steps() {
        std::size_t n = 0;
        while (state.undo())
            ++n;
        return n;
    }
};

// ---- raw events
inline RawEvent down(float x, float y, Modifiers m = {}) {
    return RawEvent::down(x, y, Button::left(), m);
}
inline RawEvent up(float x, float y) {
    return RawEvent::up(x, y, Button::left());
}
inline RawEvent move(float x, float y, Modifiers m = {}) {
    return RawEvent::move(x, y, m);
}
inline RawEvent wheel(float x, float y, float dy, Modifiers m = {}) {
    return RawEvent::wheel(x, y, 0, dy, m);
}
inline RawEvent key(std::uint32_t k, Modifiers m = {}) {
    return RawEvent::key_event(Key{k}, true, m);
}
inline RawEvent release(std::uint32_t k) {
    return RawEvent::key_event(Key{k}, false);
}
inline Modifiers shift() {
    // The flags go by position: shift, alt, ctrl, meta.
    return {true, false, false, false};
}
inline Modifiers alt() {
    return {false, true, false, false};
}
inline Modifiers ctrl() {
    return {false, false, true, false};
}
inline Modifiers meta() {
    return {false, false, false, true};
}

// A reply reduced to what tests compare.
inline std::string kind(const Reply& r) {
    // Indexed by the enum's number, so the names must keep the order of Reply::Kind and grow with
    // it.
    constexpr const char* NAMES[] = {"Ignored", "Redraw", "Rects", "Close", "Open", "Replace"};
    return NAMES[static_cast<int>(r.kind())];
}

// ---- pictures

// A faceplate-grey backdrop the panel is drawn over, at a zoom.
inline Pixmap backdrop(float w, float h, float zoom) {
    Pixmap pm(static_cast<std::uint32_t>(w * zoom), static_cast<std::uint32_t>(h * zoom));
    for (std::uint32_t y = 0; y < pm.height(); ++y)
        for (std::uint32_t x = 0; x < pm.width(); ++x)
            pm.set_pixel(x, y, {52, 54, 60, 255});
    return pm;
}

// Writes the pixmap as a PNG when the variable `folder_variable` names a folder (for looking at
// panels and the browser).
inline void keep_png(Pixmap& pm, const std::string& name, const char* folder_variable = "ZORTA_PANEL_PNG") {
    const char* dir = std::getenv(folder_variable);
    // Without the variable nothing is written, so an ordinary test run leaves no files behind.
    if (!dir)
        return;
    // The surface works on the pixmap's own memory without copying it. The pixmap must outlive the
    // surface, and destroying the surface leaves the pixels alone.
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(pm.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pm.width()),
                                            static_cast<int>(pm.height()), static_cast<int>(pm.stride()));
    cairo_surface_write_to_png(s, (std::string(dir) + "/" + name + ".png").c_str());
    cairo_surface_destroy(s);
}

}  // namespace panels_fixture
