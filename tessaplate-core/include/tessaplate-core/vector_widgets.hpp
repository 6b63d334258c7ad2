#pragma once
// The widgets of controls without sprite art, drawn with paths in fixed palettes. Every size is
// a share of the control's rect, so they look the same at every zoom. None draws its own dimmed
// look: the compositor fades them.
#include <cmath>
#include <cstdint>

#include "tessaplate-core/widget.hpp"

namespace tessaplate_core {

inline constexpr Rgba kAccent{255, 154, 46, 255};

struct KnobPalette {
    Rgba track{70, 70, 74, 255};
    Rgba accent = kAccent;
    Rgba body{38, 38, 42, 255};
    Rgba body_hot{52, 52, 58, 255};
    Rgba pointer{236, 236, 236, 255};
};

struct FaderPalette {
    Rgba slot{70, 70, 74, 255};
    Rgba accent = kAccent;
    Rgba cap{58, 58, 64, 255};
    Rgba cap_hot{74, 74, 82, 255};
    Rgba line{236, 236, 236, 255};
};

struct SelectorPalette {
    Rgba slot{70, 70, 74, 255};
    Rgba accent = kAccent;
    Rgba cap{58, 58, 64, 255};
    Rgba cap_hot{74, 74, 82, 255};
    Rgba line{236, 236, 236, 255};
    Rgba tick{150, 150, 158, 255};
};

struct BatPalette {
    Rgba base{70, 70, 74, 255};
    Rgba lever{236, 236, 236, 255};
    Rgba lever_pressed = kAccent;
};

struct LampPalette {
    Rgba off{70, 70, 76, 255};
    Rgba hot{88, 88, 96, 255};
    Rgba lit = kAccent;
};

struct FieldPalette {
    Rgba fill{24, 24, 27, 255};
    Rgba fill_hot{36, 36, 40, 255};
    Rgba outline{220, 220, 220, 90};
    Rgba chevron{237, 237, 237, 255};
};

struct PushPalette {
    Rgba hover{255, 255, 255, 22};
    Rgba pressed{255, 255, 255, 48};
};

struct TabPalette {
    Rgba body{24, 24, 27, 255};
    Rgba body_selected{58, 58, 64, 255};
    Rgba outline{220, 220, 220, 90};
    Rgba lamp_off{70, 70, 76, 255};
    Rgba lamp_lit = kAccent;
};

// The drawing steps the sprite fader shares with the vector ones: the fader's slot and its lit
// part below the cap centre, and the selector's slot and tick pairs (`steps` below 3 draws two).
void draw_fader_slot(const Canvas& canvas, const Rect& rect, float value, Rgba slot, Rgba accent);
void draw_selector_slot(const Canvas& canvas, const Rect& rect, std::uint16_t steps, Rgba slot, Rgba tick);
// The cap and its line at a (clamped) value; hot while hovered or pressed, the line accented
// while pressed.
void draw_fader_cap(const Canvas& canvas, const Rect& rect, float value, const WidgetState& state, Rgba cap,
                    Rgba cap_hot, Rgba line, Rgba accent);

// Rotary control: a track arc over 270 degrees, the value arc from the origin, a body disc and
// a pointer.
class Knob : public Widget {
  public:
    explicit Knob(KnobPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

    // Arcs are polylines of segments about 3 device pixels long: the number of segments for a
    // sweep from a0 to a1 degrees at `radius` logical pixels and `device_scale`, 2 .. 512.
    static int arc_steps(double a0, double a1, double radius, double device_scale);
    // Appends the arc polyline around (cx, cy); angles in degrees, 0 up, growing clockwise.
    static void arc(cairo_t* cr, double cx, double cy, double radius, double a0, double a1,
                    double device_scale);

  private:
    KnobPalette palette_;
};

// Vertical slider: a slot, its lit part below the cap centre, and the cap with a line across.
class Fader : public Widget {
  public:
    explicit Fader(FaderPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

  private:
    FaderPalette palette_;
};

// Stepped vertical slider: a slot between tick pairs, one pair per step, and the fader's cap at
// the continuous value.
class Selector : public Widget {
  public:
    explicit Selector(SelectorPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

  private:
    SelectorPalette palette_;
};

// Lever switch: a base disc with a lever up or down, or a centre dot for the middle position of
// a three-way switch.
class Bat : public Widget {
  public:
    explicit Bat(BatPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

  private:
    BatPalette palette_;
};

// Button or radio button: an inset rounded lamp, lit from value 0.5.
class Lamp : public Widget {
  public:
    explicit Lamp(LampPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

  private:
    LampPalette palette_;
};

// Dropdown or preset field: a box with a one-device-pixel outline and a chevron at the right.
class Field : public Widget {
  public:
    explicit Field(FieldPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

  private:
    FieldPalette palette_;
};

// Action area: invisible until hovered, so the faceplate art shows through; a light veil while
// hovered or pressed.
class Push : public Widget {
  public:
    explicit Push(PushPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

  private:
    PushPalette palette_;
};

// Page tab: a body, brighter when its page is shown, with a lamp at the right.
class Tab : public Widget {
  public:
    explicit Tab(TabPalette palette = {}) : palette_(palette) {}
    void draw(const PixmapMut& pixmap, const Rect& rect, const Transform& transform,
              const WidgetState& state) override;

  private:
    TabPalette palette_;
};

// Canvas controls: their editor widgets draw them.
class Blank : public Widget {
  public:
    void draw(const PixmapMut&, const Rect&, const Transform&, const WidgetState&) override {}
};

// The device pixels per logical pixel of a transform: the length of its first row.
inline double device_scale(const Transform& t) {
    return std::sqrt(t.xx * t.xx + t.xy * t.xy);
}

}  // namespace tessaplate_core
