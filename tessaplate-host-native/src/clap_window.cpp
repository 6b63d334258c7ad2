/*
 * Opens the editor inside a host's window and lends that window to the services the editor state
 * keeps. open_clap_window opens the embedded window, then gives the state a parent for its file
 * dialogs and a clipboard reader. Both reach the window through a weak pointer to one shared
 * WindowId record, while the returned ClapWindow holds the strong one. Destroying ClapWindow
 * therefore cuts the services off, however long the state keeps them.
 */
#include "tessaplate-host-native/clap_window.hpp"

#include <memory>
#include <optional>

#include "tessaplate-host-native/native_preset_io.hpp"
#include "tessaplate/prompt.hpp"

namespace tessaplate_host_native {

namespace {

// The open window as the services the editor state keeps see it; cleared when the window
// closes, so a dialog opened or a paste made later (the services live on in the editor state)
// finds no window.
struct WindowId {
    std::optional<std::uint64_t> id;
    // Borrowed: ClapWindow owns the window, and its destructor nulls this pointer before the
    // window goes.
    EmbeddedWindow* window = nullptr;
};

// The CLIPBOARD selection, read through the open window's connection.
class WindowClipboard final : public tessaplate::Clipboard {
  public:
    explicit WindowClipboard(std::weak_ptr<WindowId> id) : id_(std::move(id)) {}
    std::optional<std::string> text() override {
        const auto held = id_.lock();
        if (!held || held->window == nullptr)
            return std::nullopt;
        return held->window->clipboard_text();
    }

  private:
    std::weak_ptr<WindowId> id_;
};

class ClapWindow final : public tessaplate_clap::EditorWindow {
  public:
    ClapWindow(std::unique_ptr<EmbeddedWindow> window, std::shared_ptr<WindowId> id)
        : window_(std::move(window)), id_(std::move(id)) {}
    ~ClapWindow() override {
        // The body runs before the members are destroyed, so a service that still holds a locked
        // record finds it empty instead of pointing at a dying window.
        id_->id.reset();
        id_->window = nullptr;
    }

    void show() override { window_->show(); }
    void hide() override { window_->hide(); }
    void tick() override { window_->tick(); }
    void set_zoom(float zoom) override { window_->set_zoom(zoom); }
    void set_scale(double scale) override { window_->set_backing(scale); }
    void set_badge(std::string text) override { window_->set_badge(std::move(text)); }

  private:
    std::unique_ptr<EmbeddedWindow> window_;
    std::shared_ptr<WindowId> id_;
};

}  // namespace

tessaplate_clap::WindowResult open_clap_window(unsigned long parent,
                                               const tessaplate_clap::WindowOptions& options,
                                               tessaplate::SharedEditor editor,
                                               const ViewFactory& make_view) {
    WindowOptions native;
    native.title = options.title;
    native.width = options.width;
    native.height = options.height;
    native.zoom = options.zoom;
    native.zoom_keys = options.zoom_keys;
    native.host_keys = options.host_keys;
    native.backing = options.scale;
    auto opened = open_embedded(parent, native, editor, make_view);
    // A failed open returns here, before the state's services are replaced.
    if (!opened.window)
        return {nullptr, opened.error};
    auto id = std::make_shared<WindowId>();
    id->id = opened.window->native_window();
    // Stays valid after the move below: moving a unique_ptr leaves the window at the same address.
    id->window = opened.window.get();
    if (auto state = editor->try_borrow_mut()) {
        DialogSettings settings;
        // Captured weakly, because a strong pointer would keep the record alive for as long as the
        // editor state keeps the dialogs.
        settings.parent_window = [weak = std::weak_ptr<WindowId>(id)]() -> std::optional<std::uint64_t> {
            const auto held = weak.lock();
            return held ? held->id : std::nullopt;
        };
        state->set_preset_io(std::make_shared<NativePresetIo>(std::move(settings)));
        state->set_clipboard(std::make_shared<WindowClipboard>(id));
    }
    return {std::make_unique<ClapWindow>(std::move(opened.window), std::move(id)), {}};
}

}  // namespace tessaplate_host_native
