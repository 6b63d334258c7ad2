#pragma once
// Widgets of controls with sprite art: they pick frames of the control's skin from its state and
// draw them at the frames' own logical size, upright or turned about the control's centre. The
// decoded frames are shared by every control with the same skin.
#include <memory>

#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/vector_widgets.hpp"
#include "tessaplate-core/widget.hpp"

namespace tessaplate_core {

// Rotary sprite. With a period, frame 0 turns over the sweep and the upright frame under it is
// chosen by angle among the others; without one, a film of positions (more than two frames) or
// a fixed frame 0 with frame 1 turning over it.
class SpriteKnob : public Widget {
  public:
    SpriteKnob(std::shared_ptr<SkinRaster> skin, float sweep, float period)
        : skin_(std::move(skin)), sweep_(sweep), period_(period) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

    float sweep() const { return sweep_; }
    float period() const { return period_; }
    const std::shared_ptr<SkinRaster>& skin() const { return skin_; }

    // The upright frame shown for a value among `frames` (at least two for a period).
    static std::size_t upright_frame(float value, std::size_t frames, float sweep, float period);

  private:
    std::shared_ptr<SkinRaster> skin_;
    float sweep_, period_;
};

// Fader or selector sprite. Frames: the cap alone (the slot then drawn with vectors in the
// palette); track and cap; track, lit track and cap; or those with a dimmed cap last, which also
// makes the widget draw its own dimmed look.
class SpriteFader : public Widget {
  public:
    SpriteFader(std::shared_ptr<SkinRaster> skin, const SelectorPalette& palette, bool selector)
        : skin_(std::move(skin)), palette_(palette), selector_(selector) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;
    bool draws_dimmed() const override { return !selector_ && skin_->frame_count() == 4; }

    bool selector() const { return selector_; }
    const std::shared_ptr<SkinRaster>& skin() const { return skin_; }

  private:
    std::shared_ptr<SkinRaster> skin_;
    SelectorPalette palette_;
    bool selector_;
};

// Toggle, button or radio sprite: off and on frames, or one frame per position.
class SpriteSwitch : public Widget {
  public:
    explicit SpriteSwitch(std::shared_ptr<SkinRaster> skin) : skin_(std::move(skin)) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;
    const std::shared_ptr<SkinRaster>& skin() const { return skin_; }

    static std::size_t frame_for(float value, std::size_t frames);

  private:
    std::shared_ptr<SkinRaster> skin_;
};

// Tab sprite: not selected and selected frames, or with four frames each also unlit and lit.
class SpriteTab : public Widget {
  public:
    explicit SpriteTab(std::shared_ptr<SkinRaster> skin) : skin_(std::move(skin)) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;
    const std::shared_ptr<SkinRaster>& skin() const { return skin_; }

    static std::size_t frame_for(const WidgetState& state, std::size_t frames);

  private:
    std::shared_ptr<SkinRaster> skin_;
};

}  // namespace tessaplate_core
