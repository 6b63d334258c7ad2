#pragma once
// The display state of one control, the pointer shapes, and the fader cap geometry that the
// fader binding's hit tests and the fader widgets' drawing share.
#include <cmath>
#include <cstdint>

namespace tessaplate_core {

// What a control's widget draws. Bindings fill value, origin and steps; the editor view fills
// the pointer flags and only dimming wrappers set `dimmed`.
struct WidgetState {
    float value = 0.0f;       // 0..1: normalised travel, or 1 and 0 for lit and unlit
    float origin = 0.0f;      // where a knob's arc starts, 0..1 (0.5 for bipolar parameters)
    std::uint16_t steps = 0;  // detents: 0 continuous, 2 two-state
    bool hover = false;
    bool pressed = false;
    bool focused = false;   // the control was the last one pressed
    bool selected = false;  // a tab whose page is shown
    bool dimmed = false;

    friend bool operator==(const WidgetState&, const WidgetState&) = default;
};
static_assert(sizeof(WidgetState) == 16);

// Pointer shapes; a binding without a preference answers none and the view uses the control
// kind's default.
enum class CursorKind : std::uint8_t {
    Arrow = 0,
    PointingHand = 1,
    ClosedHand = 2,
    ResizeUpDown = 3,
    ResizeLeftRight = 4,
    ResizeNwSe = 5,
    ResizeNeSw = 6,
    IBeam = 7,
};

// A vertical fader's cap geometry, built from the control's rectangle: the cap is
// min(0.6 x width, 0.25 x height) high and travels max(height - cap, 1) pixels.
struct FaderTrack {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    float cap = 0.0f;  // logical pixels

    // fmin: a NaN width leaves the height's share.
    static FaderTrack of(float x, float y, float w, float h) {
        return {x, y, w, h, std::fmin(0.6f * w, 0.25f * h)};
    }
    float travel() const { return std::fmax(h - cap, 1.0f); }
    // Top of the cap drawn for a value (limited to 0..1).
    float cap_top(float value) const { return y + (1.0f - clamp01(value)) * travel(); }
    bool on_cap(float value, float px, float py) const {
        const float top = cap_top(value);
        return x <= px && px < x + w && top <= py && py < top + cap;
    }
    // The value that puts the cap's centre under a pointer at `py`, limited to 0..1.
    float value_at(float py) const { return clamp01(1.0f - (py - (y + cap / 2.0f)) / travel()); }

  private:
    static float clamp01(float v) { return std::fmax(0.0f, std::fmin(1.0f, v)); }
};

}  // namespace tessaplate_core
