#pragma once
// What an instrument hands the host interface: its descriptor texts and its parameter table.
// The host-interface code itself knows no instrument.

#include <concepts>
#include <memory>
#include <span>
#include <string>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-bridge/engine.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/editor_state_cell.hpp"
#include "tessaplate/store.hpp"

namespace tessaplate_clap {

struct ProductInfo {
    const char* id;  // reverse-domain plug-in id
    const char* name;
    const char* vendor;
    const char* version;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* description;
    const char* const* features;  // null-terminated
};

// The open editor window as the host interface drives it.
class EditorWindow {
  public:
    virtual ~EditorWindow() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
    // The host timer's tick: the editor's tick and a redraw when damage is due.
    virtual void tick() = 0;
    virtual void set_zoom(float zoom) = 0;
    // The host's scale changed: the window keeps its zoom and changes its physical size.
    virtual void set_scale(double scale) = 0;
    // The build's badge, drawn in a corner of the editor.
    virtual void set_badge(std::string text) = 0;
};

struct WindowOptions {
    std::string title;
    float width;   // logical
    float height;  // logical
    float zoom;
    bool zoom_keys = false;
    bool host_keys = true;
    double scale = 1.0;  // the host's scale: X11 sizes are logical x zoom x scale
};

struct WindowResult {
    std::unique_ptr<EditorWindow> window;  // null on failure
    std::string error;                     // the window error's text
};

// An instrument: descriptor texts, parameter table, its engine (built at activation for the
// host's sample rate), its editor state (built at init on the editor end of the link), the
// preset store the editor state works on and its built-in presets (a static table).
template <typename P>
concept TessaplatePlugin = requires(float sample_rate, std::unique_ptr<tessaplate_bridge::EngineLink> link) {
    { P::info() } -> std::same_as<const ProductInfo&>;
    { P::params() } -> std::same_as<std::span<const tessaplate_model::ParamSpec>>;
    typename P::Engine;
    requires tessaplate_bridge::engine::Engine<typename P::Engine>;
    { P::make_engine(sample_rate) } -> std::same_as<std::unique_ptr<typename P::Engine>>;
    { P::make_editor(std::move(link)) } -> std::same_as<std::unique_ptr<tessaplate::EditorState>>;
    { P::preset_store() } -> std::same_as<std::unique_ptr<tessaplate::PresetStore>>;
    { P::factory_presets() } -> std::same_as<std::span<const tessaplate::FactoryPreset>>;
};

// An instrument that can open an editor window in the host's parent window (an X11 window id).
// The window keeps its own reference to the editor state while it is open.
template <typename P>
concept HasEditorWindow = requires(unsigned long parent, const WindowOptions& options,
                                   tessaplate::SharedEditor editor) {
    { P::open_window(parent, options, editor) } -> std::same_as<WindowResult>;
};

}  // namespace tessaplate_clap
