#include "tessaplate-core/sprite_widgets.hpp"

#include <cmath>
#include <numbers>

#include "tessaplate-core/stop.hpp"

namespace tessaplate_core {

namespace {

float clamp01(float v) {
    return std::fmax(0.0f, std::fmin(1.0f, v));
}

// One draw of a skin: holds the raster exclusively, and announces every frame once whenever
// the device scale differs from the one the frames were last announced for.
//
// Frames are resampled (placed at fractional device positions, turned) into a patch of their own
// on the frame's whole-pixel grid, through a transform that depends only on the frame coordinates,
// and the patch is then laid over the target at a whole-pixel offset. How bilinear sampling rounds
// depends on the translation it is given, so drawing straight into the target would let a
// control's pixels change with the corner of the damage it is redrawn in. The patch covers the
// whole device pixels of `bounds` (the control's rect and the frames' logical extents): a frame's
// pixmap is its logical size times the scale rounded, and the part of a pixel it overhangs beyond
// that would be left behind by the next redraw of the control's damage.
class SkinDraw {
  public:
    SkinDraw(SkinRaster& skin, const PixmapMut& pixmap, const Transform& transform, const Rect& bounds)
        : skin_(skin), use_(skin.use()), scale_(static_cast<float>(device_scale(transform))), target_(pixmap),
          shift_x_(std::round(transform.x0)), shift_y_(std::round(transform.y0)),
          patch_rect_(bounds.to_physical(scale_)), patch_(patch_rect_.w, patch_rect_.h),
          canvas_(patch_.view(), Transform::scale_translate(scale_, transform.x0 - shift_x_ - patch_rect_.x,
                                                            transform.y0 - shift_y_ - patch_rect_.y)) {
        skin_.prepare(scale_);
    }
    ~SkinDraw() {
        cairo_surface_flush(cairo_get_target(canvas_.cr()));
        if (target_.empty() || patch_.width() == 0 || patch_.height() == 0)
            return;
        const Canvas onto(target_, Transform{});
        cairo_surface_t* s = surface_over(patch_);
        cairo_set_source_surface(onto.cr(), s, patch_rect_.x + shift_x_, patch_rect_.y + shift_y_);
        cairo_set_operator(onto.cr(), CAIRO_OPERATOR_OVER);
        cairo_paint(onto.cr());
        cairo_surface_destroy(s);
    }
    SkinDraw(const SkinDraw&) = delete;
    SkinDraw& operator=(const SkinDraw&) = delete;

    std::size_t frames() const { return skin_.frame_count(); }
    const Canvas& canvas() const { return canvas_; }

    // Frame i at its own logical size with its top-left corner at (px, py).
    void upright(std::size_t i, double px, double py) {
        cairo_t* cr = canvas_.cr();
        cairo_save(cr);
        cairo_translate(cr, px, py);
        paint(i);
        cairo_restore(cr);
    }

    // Frame i placed at the rect's corner and turned by `degrees` (clockwise) about its centre.
    void rotated(std::size_t i, const Rect& rect, double degrees) {
        cairo_t* cr = canvas_.cr();
        const double cx = rect.x + rect.w / 2.0, cy = rect.y + rect.h / 2.0;
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, degrees * std::numbers::pi / 180.0);
        cairo_translate(cr, rect.x - cx, rect.y - cy);
        paint(i);
        cairo_restore(cr);
    }

    // Fills `area` with frame i laid at the rect's corner at its logical size.
    void fill_with(std::size_t i, const Rect& rect, const Rect& area) {
        cairo_t* cr = canvas_.cr();
        cairo_surface_t* s = surface(i);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(s);
        cairo_matrix_t m;  // user space to frame pixels
        cairo_matrix_init_scale(&m, scale_, scale_);
        cairo_matrix_translate(&m, -double{rect.x}, -double{rect.y});
        cairo_pattern_set_matrix(pattern, &m);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
        cairo_set_source(cr, pattern);
        cairo_new_path(cr);
        cairo_rectangle(cr, area.x, area.y, area.w, area.h);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        cairo_fill(cr);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(s);
    }

  private:
    static cairo_surface_t* surface_over(const Pixmap& pm) {
        return cairo_image_surface_create_for_data(
            const_cast<std::uint8_t*>(pm.data()), CAIRO_FORMAT_ARGB32, static_cast<int>(pm.width()),
            static_cast<int>(pm.height()), static_cast<int>(pm.stride()));
    }
    cairo_surface_t* surface(std::size_t i) { return surface_over(skin_.frame(i).faceplate(scale_)); }

    void paint(std::size_t i) {
        cairo_t* cr = canvas_.cr();
        cairo_surface_t* s = surface(i);
        cairo_scale(cr, 1.0 / scale_, 1.0 / scale_);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint(cr);
        cairo_surface_destroy(s);
    }

    SkinRaster& skin_;
    SkinRaster::Use use_;
    float scale_;
    PixmapMut target_;
    double shift_x_, shift_y_;
    PixelRect patch_rect_;
    Pixmap patch_;
    Canvas canvas_;
};

// Frame i of a skin at its own logical size with its top-left corner at (x, y).
Rect placed(SkinRaster& skin, std::size_t i, float x, float y) {
    const LogicalSize size = skin.frame(i).size();
    return Rect{x, y, size.width, size.height};
}

Rect bounding(const Rect& a, const Rect& b) {
    const float x0 = std::fmin(a.x, b.x), y0 = std::fmin(a.y, b.y);
    const float x1 = std::fmax(a.x + a.w, b.x + b.w), y1 = std::fmax(a.y + a.h, b.y + b.h);
    return Rect{x0, y0, x1 - x0, y1 - y0};
}

std::size_t round_index(float v) {
    return static_cast<std::size_t>(std::round(v));
}

}  // namespace

// ---- SpriteKnob

std::size_t SpriteKnob::upright_frame(float value, std::size_t frames, float sweep, float period) {
    check_index(1, frames, "knob skin frame");
    const float v = clamp01(value);
    float q = std::fmod((v - 0.5f) * sweep, period);
    if (q < 0.0f)
        q += period;
    q /= period;
    const std::size_t k = round_index(q * static_cast<float>(frames - 1));
    return k % (frames - 1) + 1;
}

void SpriteKnob::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                      const WidgetState& state) {
    SkinRaster& skin = *skin_;
    const float v = clamp01(state.value);
    const std::size_t n = skin.frame_count();
    if (period_ > 0.0f) {
        const std::size_t up = upright_frame(v, n, sweep_, period_);
        const Rect bounds =
            bounding(rect, bounding(placed(skin, up, rect.x, rect.y), placed(skin, 0, rect.x, rect.y)));
        SkinDraw d(skin, pixmap, transform, bounds);
        d.upright(up, rect.x, rect.y);
        d.rotated(0, rect, sweep_ * (v - 0.5f));
    } else if (n > 2) {
        const std::size_t i = std::min(round_index(v * static_cast<float>(n - 1)), n - 1);
        SkinDraw d(skin, pixmap, transform, bounding(rect, placed(skin, i, rect.x, rect.y)));
        d.upright(i, rect.x, rect.y);
    } else {
        const Rect bounds =
            bounding(rect, bounding(placed(skin, 0, rect.x, rect.y), placed(skin, 1, rect.x, rect.y)));
        SkinDraw d(skin, pixmap, transform, bounds);
        d.upright(0, rect.x, rect.y);
        d.rotated(1, rect, (v - 0.5f) * sweep_);
    }
}

// ---- SpriteFader

void SpriteFader::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                       const WidgetState& state) {
    SkinRaster& skin = *skin_;
    const FaderTrack track = FaderTrack::of(rect.x, rect.y, rect.w, rect.h);
    const float v = clamp01(state.value), c = track.cap, ct = track.cap_top(v);
    const std::size_t n = skin.frame_count();
    Rect bounds = bounding(rect, placed(skin, n - 1, rect.x, ct));
    if (n > 1)
        bounds = bounding(bounds, placed(skin, 0, rect.x, rect.y));
    if (n == 4)
        bounds = bounding(bounds, placed(skin, 2, rect.x, ct));
    SkinDraw d(skin, pixmap, transform, bounds);
    if (n == 1) {
        if (selector_) {
            draw_selector_slot(d.canvas(), rect, state.steps, palette_.slot, palette_.tick);
        } else {
            draw_fader_slot(d.canvas(), rect, v, palette_.slot, palette_.accent);
        }
        d.upright(0, rect.x, ct);
        return;
    }
    d.upright(0, rect.x, rect.y);
    const bool dimmed_cap = n == 4 && state.dimmed;
    if (n > 2 && !dimmed_cap) {
        const float top = ct + c / 2.0f;
        d.fill_with(1, rect, Rect{rect.x, top, rect.w, (rect.y + rect.h) - top});
    }
    d.upright(n == 4 && !state.dimmed ? 2 : n - 1, rect.x, ct);
}

// ---- SpriteSwitch, SpriteTab

std::size_t SpriteSwitch::frame_for(float value, std::size_t frames) {
    const float v = clamp01(value);
    if (frames <= 2)
        return v >= 0.5f ? 1 : 0;
    return round_index(v * static_cast<float>(frames - 1));
}

void SpriteSwitch::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                        const WidgetState& state) {
    const std::size_t i = frame_for(state.value, skin_->frame_count());
    SkinDraw d(*skin_, pixmap, transform, bounding(rect, placed(*skin_, i, rect.x, rect.y)));
    d.upright(i, rect.x, rect.y);
}

std::size_t SpriteTab::frame_for(const WidgetState& state, std::size_t frames) {
    if (frames < 4)
        return state.selected ? 1 : 0;
    return (state.value >= 0.5f ? 1 : 0) + (state.selected ? 2 : 0);
}

void SpriteTab::draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
                     const WidgetState& state) {
    const std::size_t i = frame_for(state, skin_->frame_count());
    SkinDraw d(*skin_, pixmap, transform, bounding(rect, placed(*skin_, i, rect.x, rect.y)));
    d.upright(i, rect.x, rect.y);
}

}  // namespace tessaplate_core
