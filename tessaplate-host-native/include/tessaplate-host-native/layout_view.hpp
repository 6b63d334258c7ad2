#pragma once
// A plain view of an editor state for the window: the compositor over the layout with every
// control's built-in widget, the gesture recognizer feeding the controller, and the damage of
// every control whose display changed. No panels, pages or tooltips: the window's stand-in
// until the editor view proper drives it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate-core/compositor.hpp"
#include "tessaplate-core/gesture.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/window_view.hpp"
#include "tessaplate/editor_state_cell.hpp"

namespace tessaplate_host_native {

class LayoutView final : public tessaplate_core::WindowView {
  public:
    LayoutView(tessaplate::SharedEditor editor, std::unique_ptr<tessaplate_core::RasterSource> raster);

    void set_scale(float scale) override;
    tessaplate_core::FrameSize frame_size() const override;
    std::vector<tessaplate_core::PixelRect> render(const tessaplate_core::PixmapMut& frame) override;
    void tick(double now_ms) override;
    void handle(const tessaplate_core::RawEvent& event) override;
    tessaplate_core::CursorKind cursor() override;
    bool takes_text() const override { return false; }
    bool panel_open() const override { return false; }
    bool has_damage() const override;
    void set_badge(std::string text) override;
    void cancel() override;

  private:
    // Damages every control whose display differs from what was last drawn.
    void sync(const tessaplate::EditorState& state);
    void dispatch(tessaplate::EditorState& state, tessaplate_core::ControlEvents& events);

    tessaplate::SharedEditor editor_;
    std::unique_ptr<tessaplate_core::RasterSource> raster_;
    tessaplate_core::SkinCache skins_;
    std::optional<tessaplate_core::Compositor> compositor_;
    tessaplate_core::GestureRecognizer gestures_;
    std::vector<tessaplate_core::WidgetState> states_;
    tessaplate_core::CursorKind cursor_ = tessaplate_core::CursorKind::Arrow;
};

} // namespace tessaplate_host_native
