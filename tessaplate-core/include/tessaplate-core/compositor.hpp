#pragma once
// Draws the editor's frame from damage: callers report what changed (a control, a page, an
// overlay, the scale, the badge) and `render` redraws exactly the damaged rectangles, back to
// front: faceplate, page crops, widgets (faded where dimmed), badge, overlays, top overlay.
// Editor thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/widget.hpp"
#include "tessaplate-core/widget_state.hpp"

namespace tessaplate_core {

// The version badge in the bottom-left corner, logical pixels.
struct BadgeGeometry {
    Rect rect;     // background: black at alpha 200
    float text_x;  // dot text origin, dot size 1.5, colour 230, 230, 230
    float text_y;
    static BadgeGeometry of(std::string_view text, float layout_height);
};

// What a dimmed widget keeps of its own drawing over what lay beneath it, per byte:
// (drawn * 102 + beneath * 154 + 128) / 256.
inline std::uint8_t dim_byte(std::uint8_t drawn, std::uint8_t beneath) {
    return static_cast<std::uint8_t>((drawn * 102u + beneath * 154u + 128u) >> 8);
}

class Compositor {
  public:
    // Stops with "one widget per control is required" unless there is one widget per control.
    static Compositor with_widgets(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets);

    Compositor(Compositor&&) = default;
    Compositor& operator=(Compositor&&) = default;

    PhysicalSize frame_size() const { return {frame_w_, frame_h_}; }
    float scale() const { return scale_; }
    const Layout& layout() const { return *layout_; }
    std::span<const std::uint16_t> shown_pages() const { return shown_; }
    std::span<const PixelRect> damage_list() const { return damage_; }

    void damage(const PixelRect& rect);
    void damage_all();
    // Damages the control's rect unless an opaque overlay hides it with a pixel to spare.
    void damage_control(ControlId id);
    // Whether the next render draws the control (ask after `prepare`).
    bool will_draw(ControlId id) const;
    void show_page(std::uint16_t group, std::uint16_t page);
    void set_scale(float scale);
    void set_badge(std::optional<std::string> badge);
    const std::optional<std::string>& badge() const { return badge_; }

    void push_overlay(std::unique_ptr<Overlay> overlay);
    void pop_overlay();
    void set_overlays(std::vector<std::unique_ptr<Overlay>> overlays);
    void set_top(std::unique_ptr<Overlay> top);
    std::size_t overlay_count() const { return overlays_.size(); }
    Overlay* top() const { return top_.get(); }

    // Drops crops made under an older asset-store generation and merges damage under overlays.
    void prepare();
    // Draws all damage into `target` (exactly the frame's size) over `source`'s faceplate, with
    // one state per control; the rects drawn, valid until the compositor next changes.
    const std::vector<PixelRect>& render(const PixmapMut& target, RasterSource& source,
                                         std::span<const WidgetState> states);

    // Whether a page's crop is built, and how many crops were built so far.
    bool has_crop(std::uint16_t group, std::uint16_t page) const;
    std::uint64_t crops_built() const { return crops_built_; }

  private:
    struct Crop {
        std::optional<std::uint64_t> generation;  // set when the pixels came from the asset store
        Pixmap pixels;                            // the group's clipped region
    };

    Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets);

    void recompute_frame();
    PixelRect physical(const Rect& r) const { return r.to_physical(scale_); }
    std::optional<PixelRect> badge_rect() const;
    void build_crops();
    void compose(const PixelRect& g, const Pixmap& faceplate, std::span<const WidgetState> states);

    const Layout* layout_;
    std::vector<std::unique_ptr<Widget>> widgets_;
    std::vector<PixelRect> damage_;
    std::vector<PixelRect> drawn_;
    std::vector<std::uint8_t> scratch_;
    std::vector<std::uint8_t> saved_;
    std::vector<std::unique_ptr<Overlay>> overlays_;
    std::unique_ptr<Overlay> top_;
    std::vector<std::uint16_t> shown_;
    std::vector<std::optional<PixelRect>> regions_;
    std::vector<std::vector<std::optional<Crop>>> crops_;
    std::optional<std::string> badge_;
    std::uint32_t frame_w_ = 1, frame_h_ = 1;
    float scale_ = 1.0f;
    std::uint64_t crops_built_ = 0;
};

}  // namespace tessaplate_core
