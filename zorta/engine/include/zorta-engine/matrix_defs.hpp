/*
 * Turns a source value into a modulation amount, and a second source into a gain for that amount,
 * using plain numbers to name sources, destinations and curves. A curve number splits into a
 * polarity, which remaps the range first, and a shape, which then bends the result. A scaling
 * source takes another path: scale_mode picks the mapping, and scale_factor applies it, clamps it
 * and bends it last. All of it is constants and pure functions, so nothing is shared and calls
 * need no order.
 */
#pragma once
// Numbering of the modulation matrix: its 11 sources, 51 destinations and 12 curves,
// and the curve and scale functions every route applies (the editor's curve icons
// draw the same functions).

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace zorta_engine::matrix {

constexpr uint8_t SOURCE_COUNT = 11;  // 1..11; 0 none
constexpr uint8_t DEST_COUNT = 51;    // 1..51; 0 none
constexpr uint8_t CURVE_COUNT = 12;   // 0..11

namespace src {
constexpr uint8_t NONE = 0, LFO1 = 1, LFO2 = 2, PITCH_EG = 3, MOD_ENV = 4, MOD_WHEEL = 5, AFTERTOUCH = 6,
                  VELOCITY = 7, KEY = 8, VOICE_IDX = 9, VOICE_SPREAD = 10, VOICE_RAND = 11;
}

namespace dst {
constexpr uint8_t NONE = 0;
// Each operator owns three numbers in a row, pitch, level and pan: operator 1 has 1, 2, 3 and
// operator 6 has 16, 17, 18, just below GLOBAL_PITCH. Operator 0 would wrap to 254 here.
constexpr uint8_t op_pitch(unsigned op /* 1..6 */) {
    return static_cast<uint8_t>(3 * op - 2);
}
constexpr uint8_t op_level(unsigned op) {
    return static_cast<uint8_t>(3 * op - 1);
}
constexpr uint8_t op_pan(unsigned op) {
    return static_cast<uint8_t>(3 * op);
}
// Families named only by operator 1 run on for operators 2 to 6, so stack pitch fills 30..35,
// phase 36..41 and envelope rate 44..49.
constexpr uint8_t GLOBAL_PITCH = 19, LFO1_RATE = 20, LFO2_RATE = 21, LFO2_PHASE = 22, STACK_DETUNE = 23,
                  STACK_SPREAD = 24, DELAY_MIX = 25, REVERB_MIX = 26, FEEDBACK = 27, CUTOFF = 28,
                  RESONANCE = 29, OP1_STACK_PITCH = 30, OP1_PHASE = 36, FILTER_DRIVE = 42,
                  GLOBAL_EG_RATE = 43, OP1_EG_RATE = 44, PITCH_EG_RATE = 50, MOD_ENV_RATE = 51;
}  // namespace dst

inline constexpr std::array<std::string_view, 12> SOURCE_LABELS = {
    "\u2014",     "LFO 1",    "LFO 2", "Pitch EG",  "Mod Env",      "Mod Wheel",
    "Aftertouch", "Velocity", "Key",   "Voice Idx", "Voice Spread", "Voice Rand"};

// Indexed by destination number, with 0 for none. A missing string would still compile, shifting
// the later labels down and leaving the last one empty.
inline constexpr std::array<std::string_view, 52> DEST_LABELS = {
    "\u2014",           "Op 1 Pitch",       "Op 1 Level",       "Op 1 Pan",         "Op 2 Pitch",
    "Op 2 Level",       "Op 2 Pan",         "Op 3 Pitch",       "Op 3 Level",       "Op 3 Pan",
    "Op 4 Pitch",       "Op 4 Level",       "Op 4 Pan",         "Op 5 Pitch",       "Op 5 Level",
    "Op 5 Pan",         "Op 6 Pitch",       "Op 6 Level",       "Op 6 Pan",         "Global Pitch",
    "LFO 1 Rate",       "LFO 2 Rate",       "LFO 2 Phase",      "Stack Detune",     "Stack Spread",
    "Delay Mix",        "Reverb Mix",       "Feedback",         "Cutoff",           "Resonance",
    "Op 1 Stack Pitch", "Op 2 Stack Pitch", "Op 3 Stack Pitch", "Op 4 Stack Pitch", "Op 5 Stack Pitch",
    "Op 6 Stack Pitch", "Op 1 Phase",       "Op 2 Phase",       "Op 3 Phase",       "Op 4 Phase",
    "Op 5 Phase",       "Op 6 Phase",       "Filter Drive",     "Global EG Rate",   "Op 1 EG Rate",
    "Op 2 EG Rate",     "Op 3 EG Rate",     "Op 4 EG Rate",     "Op 5 EG Rate",     "Op 6 EG Rate",
    "Pitch EG Rate",    "Mod Env Rate"};

inline constexpr std::array<std::string_view, 12> CURVE_LABELS = {
    "Lin", "Exp",     "Log",     "Bipolar",  "Bipolar Exp",  "Bipolar Log",
    "Abs", "Abs Exp", "Abs Log", "Unipolar", "Unipolar Exp", "Unipolar Log"};

// Curve number c = 3 * polarity + shape.
enum class Polarity : uint8_t { Plain = 0, Bipolar = 1, Abs = 2, Unipolar = 3 };
enum class Shape : uint8_t { Lin = 0, Exp = 1, Log = 2 };

// A number above 11 acts as "Lin".
constexpr Polarity curve_polarity(uint8_t c) {
    // The bound comes before the cast because 12 / 3 is 4, which no Polarity has. Curve 7 gives 7
    // / 3 = 2 and 7 % 3 = 1, Abs Exp.
    return c < CURVE_COUNT ? static_cast<Polarity>(c / 3) : Polarity::Plain;
}
constexpr Shape curve_shape(uint8_t c) {
    return c < CURVE_COUNT ? static_cast<Shape>(c % 3) : Shape::Lin;
}

constexpr bool source_is_bipolar(uint8_t s) {
    return s == src::LFO1 || s == src::LFO2 || s == src::PITCH_EG || s == src::VOICE_SPREAD;
}

inline float apply_shape(Shape shape, float y) noexcept {
    switch (shape) {
    case Shape::Exp:
        // Multiplying by the magnitude keeps the sign: -0.5 becomes -0.25, where a plain square
        // would give 0.25.
        return y * std::fabs(y);
    case Shape::Log:
        // The root is taken of the magnitude and the sign put back, so -0.25 becomes -0.5 rather
        // than not a number.
        return (y > 0.0f ? 1.0f : (y < 0.0f ? -1.0f : 0.0f)) * std::sqrt(std::fabs(y));
    case Shape::Lin:
    default:
        return y;
    }
}

// The curve of a source value; not clamped.
inline float apply_curve(Polarity polarity, Shape shape, float x) noexcept {
    float y = x;
    switch (polarity) {
    case Polarity::Bipolar:
        y = 2.0f * x - 1.0f;
        break;
    case Polarity::Abs:
        y = std::fabs(x);
        break;
    case Polarity::Unipolar:
        y = (x + 1.0f) / 2.0f;
        break;
    case Polarity::Plain:
        break;
    }
    // Shaping comes after the remap: Bipolar Exp takes 0.25 to -0.5, then to -0.25.
    return apply_shape(shape, y);
}

inline float apply_curve(uint8_t curve, float x) noexcept {
    return apply_curve(curve_polarity(curve), curve_shape(curve), x);
}

// Scale modes of a route with a second source: 0 clamp(s), 1 clamp((s+1)/2),
// 2 clamp(|s|), 3 clamp(2s-1), each into 0..1.
constexpr uint8_t scale_mode(Polarity scale_polarity, uint8_t scale_source) {
    switch (scale_polarity) {
    case Polarity::Bipolar:
        return 3;
    case Polarity::Abs:
        return 2;
    case Polarity::Unipolar:
        return 1;
    case Polarity::Plain:
    default:
        // A source that swings -1..1 is moved into 0..1, so -1 scales by 0 and rest by 0.5; mode 0
        // would flatten its whole negative half to 0.
        return source_is_bipolar(scale_source) ? 1 : 0;
    }
}

inline float scale_factor(uint8_t mode, Shape shape, float s) noexcept {
    float f;
    switch (mode) {
    case 1:
        f = (s + 1.0f) / 2.0f;
        break;
    case 2:
        f = std::fabs(s);
        break;
    case 3:
        f = 2.0f * s - 1.0f;
        break;
    default:
        f = s;
        break;
    }
    // Clamping must precede the shape: in mode 3 an input of 0.25 gives -0.5, which would square
    // to 0.25 or have no real root. Not a number passes both comparisons unchanged.
    f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
    if (shape == Shape::Exp)
        return f * f;
    if (shape == Shape::Log)
        return std::sqrt(f);
    return f;
}

}  // namespace zorta_engine::matrix
