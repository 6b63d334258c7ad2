/*
 * Builds a working editor state from static tables and puts a view on top of it, so that a test
 * can drive the view with events and look at both ends. The tables are joined by index: a
 * parameter number picks a row of specs(), and a control number picks both a slot in layout() and
 * an entry in bindings(). StateRig feeds them to an EditorState with one end of an engine link and
 * keeps the other end; ViewRig adds the view, a frame and a clock. Events go in through input() or
 * click(), stamped with the time of the last tick(), and sent() then collects what reached the
 * engine end.
 */
#pragma once
// A small faceplate for the editor view: a knob on each page of one page group, two tabs for the
// group, a knob off the pages, a dropdown, the preset field, a meter, a scope and a panel button,
// all over the real engine link and art-less images (the raster's fallback fill).

#include <array>
#include <memory>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-model/bindings.hpp"
#include "tessaplate/editor_view.hpp"
#include "io_fixture.hpp"

namespace view_fixture {

using namespace tessaplate;
using tessaplate_bridge::EngineEvent;
using tessaplate_bridge::EventTag;
using tessaplate_core::Button;
using tessaplate_core::ControlKind;
using tessaplate_core::ControlPage;
using tessaplate_core::Image;
using tessaplate_core::Key;
using tessaplate_core::PageGroup;
using tessaplate_core::Pixmap;
using tessaplate_core::RawEvent;
using tessaplate_model::ControlEvent;
using tessaplate_model::Curve;
using tessaplate_model::Request;
using tessaplate_model::SpecKind;

// Each value is the row of that parameter in specs(), and also its place in defaults(), so the
// enum and the table must be reordered together.
enum : std::uint32_t { LEVEL = 0, MODE = 1, PAN = 2, CUTOFF = 3, PARAM_COUNT = 4 };
// These numbers index the control array in layout(), and bindings() pushes its entries in the same
// order. A new control needs a make() call there and a binding at the matching place, with
// CONTROL_COUNT raised.
enum : ControlId {
    KNOB = 0,        // LEVEL, off the pages
    PAGE0_KNOB = 1,  // CUTOFF, page 0 of "op"
    PAGE1_KNOB = 2,  // PAN, page 1 of "op"
    TAB0 = 3,
    TAB1 = 4,
    MENU = 5,  // MODE as a dropdown
    PRESET = 6,
    METER = 7,
    SCOPE = 8,
    PANEL_BUTTON = 9,
    CONTROL_COUNT = 10
};

// Three labels go with the range 0 to 2 of the "Mode" row in specs(); adding a label means
// widening that range too.
inline constexpr std::array<std::string_view, 3> MODES{"One", "Two", "Three"};

inline const std::array<ParamSpec, PARAM_COUNT>& specs() {
    static const std::array<ParamSpec, PARAM_COUNT> table{{
        {SpecKind::continuous(), Curve::linear(), "Level", "", {}, 0.0f, 1.0f, 0.5f, 0, true, 2},
        {SpecKind::stepped(MODES), Curve::linear(), "Mode", "", {}, 0.0f, 2.0f, 0.0f, 1, true, 0},
        {SpecKind::continuous(), Curve::bipolar(), "Pan", "", {}, -1.0f, 1.0f, 0.0f, 2, true, 2},
        {SpecKind::continuous(), Curve::linear(), "Cutoff", "Hz", {}, 20.0f, 20000.0f, 1000.0f, 3, true, 0},
    }};
    return table;
}

// Spans x 0 to 200 and y 90 to 190, which holds both page knobs and none of the other controls.
inline constexpr Rect PAGE_REGION{0, 90, 200, 100};

// The images, groups and controls are static like the layout made from them, so they last as long
// as it does, and repeated calls return the same object.
inline const Layout& layout() {
    static const std::array<Image, 2> op_pages{Image{Image::PNG_BYTES, {}, 1120, 546},
                                               Image{Image::PNG_BYTES, {}, 1120, 546}};
    static const std::array<PageGroup, 1> groups{{{"op", op_pages, PAGE_REGION}}};
    static const std::array<Control, CONTROL_COUNT> controls = [] {
        std::array<Control, CONTROL_COUNT> c{};
        // Writes the slot number into index as well, so a control's own index cannot drift from
        // its place in the array.
        const auto make = [&](ControlId i, ControlKind kind, std::string_view id, Rect r,
                              std::optional<ControlPage> page = std::nullopt, std::string_view group = {},
                              std::uint16_t position = 0) {
            c[i].rect = r;
            c[i].id = id;
            c[i].kind = kind;
            c[i].group = group;
            c[i].position = position;
            c[i].index = i;
            c[i].page = page;
        };
        make(KNOB, ControlKind::Knob, "level", {10, 10, 40, 40});
        // Both page knobs have the same rect and differ in their page, so a point such as (30,
        // 120) lies in both and the rect alone cannot tell them apart.
        make(PAGE0_KNOB, ControlKind::Knob, "cutoff", {10, 100, 40, 40}, ControlPage{0, 0});
        make(PAGE1_KNOB, ControlKind::Knob, "pan", {10, 100, 40, 40}, ControlPage{0, 1});
        make(TAB0, ControlKind::Tab, "op_1", {100, 10, 40, 20}, std::nullopt, "op", 0);
        make(TAB1, ControlKind::Tab, "op_2", {150, 10, 40, 20}, std::nullopt, "op", 1);
        make(MENU, ControlKind::Dropdown, "mode", {200, 10, 60, 20});
        make(PRESET, ControlKind::Preset, "preset", {300, 10, 200, 20});
        make(METER, ControlKind::Meter, "out", {520, 10, 10, 60});
        make(SCOPE, ControlKind::Scope, "scope", {540, 10, 100, 60});
        make(PANEL_BUTTON, ControlKind::Action, "more", {660, 10, 40, 20});
        return c;
    }();
    static const Layout l{controls, groups, 1120, 546};
    return l;
}

inline const Image& faceplate() {
    static const Image image{Image::PNG_BYTES, {}, 1120, 546};
    return image;
}

// Makes a fresh set on each call because the caller takes ownership. The push order is the
// ControlId order, not the parameter order: CUTOFF is parameter 3 but comes second, since
// PAGE0_KNOB is control 1.
inline std::vector<std::unique_ptr<Binding>> bindings() {
    std::vector<std::unique_ptr<Binding>> b;
    b.push_back(std::make_unique<tessaplate_model::ParamKnob>(LEVEL, 200.0f, 0.1f, 0.01f));
    b.push_back(std::make_unique<tessaplate_model::ParamKnob>(CUTOFF, 200.0f, 0.1f, 0.01f));
    b.push_back(std::make_unique<tessaplate_model::ParamKnob>(PAN, 200.0f, 0.1f, 0.01f));
    b.push_back(std::make_unique<tessaplate_model::TabButton>());
    b.push_back(std::make_unique<tessaplate_model::TabButton>());
    b.push_back(tessaplate_model::from_fn(
        {MODE},
        [](const ControlEvent& e, Edit& edit) {
            // Other event kinds, such as a release, request nothing, so one click asks for the
            // menu once.
            if (e.kind == tessaplate_core::ControlEventKind::Press)
                edit.request(Request::open_menu(MENU, MODE));
        },
        [](const Model& m) {
            return tessaplate_core::WidgetState{m.get_normalized(MODE), 0.0f, 3};
        }));
    b.push_back(std::make_unique<tessaplate_model::PresetButton>());
    b.push_back(std::make_unique<tessaplate_model::Unbound>());
    b.push_back(std::make_unique<tessaplate_model::Unbound>());
    b.push_back(std::make_unique<tessaplate_model::PanelButton>(std::vector<std::uint32_t>{},
                                                                [](const Model&) { return false; }));
    return b;
}

// Plain values in the parameters' own units, not normalized ones: 0.5, 0, 0, 1000 in table order.
inline std::vector<float> defaults() {
    std::vector<float> d;
    for (const ParamSpec& s : specs())
        d.push_back(s.default_value);
    return d;
}

inline std::unique_ptr<tessaplate_core::RasterSource> raster() {
    return std::make_unique<tessaplate_core::EmbeddedRaster>(faceplate(),
                                                             tessaplate_core::FACEPLATE_FALLBACK);
}

// A panel for routing tests: records what reached it and answers with a scripted reply.
class Probe final : public Panel {
  public:
    // The event list is borrowed and may be null, in which case nothing is recorded; a list that
    // is given must outlive the panel.
    explicit Probe(Rect r, std::vector<RawEvent>* seen = nullptr) : rect_(r), seen_(seen) {}
    Rect rect() const override { return rect_; }
    void draw(const PixmapMut&, const Transform&) override {}
    CursorKind cursor(float, float) const override { return CursorKind::IBeam; }
    Reply input(const RawEvent& event, EditorState&) override {
        if (seen_)
            seen_->push_back(event);
        // The reply is the same for each event, recorded or not.
        return Reply::ignored();
    }
    std::optional<Rect> opaque() const override { return rect_; }
    void end_gestures(EditorState&) override { ++ended; }

    int ended = 0;

  private:
    Rect rect_;
    std::vector<RawEvent>* seen_;
};

// The platform's import and export results, scripted.
using FakeIo = io_fixture::ScriptedIo;

// Member order matters: the engine end is declared first, so it is still alive while the state is
// destroyed.
struct StateRig {
    tessaplate_bridge::EngineEnd end;
    EditorState state;

    // The pair is split between the members, its second half moved into the engine end and its
    // first into the state's link. An empty setup function is skipped, as calling one would throw.
    StateRig(std::pair<tessaplate_bridge::UiLink, tessaplate_bridge::EngineEnd> ends,
             std::vector<std::unique_ptr<Binding>> b, const std::function<void(EditorState&)>& setup)
        : end(std::move(ends.second)),
          state(layout(), specs(), std::move(b),
                std::make_unique<tessaplate_bridge::UiLink>(std::move(ends.first))) {
        if (setup)
            setup(state);
    }
};

// `setup` runs on the state before the view is built (factories, styles).
struct ViewRig : StateRig {
    // A base class is constructed before the members of the derived one, which is why setup in
    // StateRig has already run when the view reads the state.
    EditorView view;
    // Same size as the layout, 1120 by 546.
    Pixmap frame{1120, 546};
    double now = 0.0;

    explicit ViewRig(const std::function<void(EditorState&)>& setup = {},
                     std::vector<std::unique_ptr<Binding>> b = bindings())
        : StateRig(tessaplate_bridge::bridge_with_frame(defaults(), PARAM_COUNT, 1024, 0, defaults()),
                   std::move(b), setup),
          view(state, raster()) {}

    std::vector<EngineEvent> sent() {
        std::vector<EngineEvent> events;
        end.drain([&](const EngineEvent& e) { events.push_back(e); });
        return events;
    }
    std::vector<tessaplate_core::PixelRect> render() { return view.render(state, frame.view()); }
    // The time is stored before the view runs, so later input() calls carry it until the next
    // tick.
    void tick(double at) {
        now = at;
        view.tick(state, at);
    }
    void input(RawEvent e) {
        // Replaces whatever time the event came with; the event is a by-value copy, so the
        // caller's stays as it was.
        e.at = now;
        view.handle(state, e);
    }
    // Centre of a control.
    static std::pair<float, float> centre(ControlId c) {
        // For KNOB, at {10, 10, 40, 40}, this gives (30, 30).
        const Rect& r = layout().controls[c].rect;
        return {r.x + r.w / 2, r.y + r.h / 2};
    }
    // The pointer moves to the control before it is pressed, and all three events carry the same
    // time. Clicking either page knob sends the same point.
    void click(ControlId c) {
        const auto [x, y] = centre(c);
        input(RawEvent::move(x, y));
        input(RawEvent::down(x, y));
        input(RawEvent::up(x, y));
    }
    // The scale is read from the compositor at each call, so a rect kept from before a scale
    // change no longer matches.
    tessaplate_core::PixelRect physical(ControlId c) const {
        return layout().controls[c].rect.to_physical(view.compositor().scale());
    }
};

}  // namespace view_fixture
