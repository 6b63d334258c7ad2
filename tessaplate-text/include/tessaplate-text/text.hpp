#pragma once
// Proportional text: a cache of rasterised glyphs that measures strings and draws them, kerned,
// into premultiplied pixmaps. Glyphs are kept per quarter pixel of size, so sizes that round to
// the same quarter pixel share them; the cache never evicts (the editor uses a handful of sizes).
//
// Texts are UTF-8; a byte sequence that is not well formed counts as U+FFFD.
// Editor thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "tessaplate-core/geometry.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-text/face.hpp"

namespace tessaplate_text {

using Glyph = RasterGlyph;

// A straight-alpha colour as four floats 0..1.
struct Colour {
    float r = 0, g = 0, b = 0, a = 1;
    static Colour from(tessaplate_core::Rgba c) {
        return Colour{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
    }
};

struct TextStyle {
    const Face& face;
    Colour colour;
    float size;  // logical pixels
};

// A logical clip rectangle by its edges.
struct Clip {
    float left = 0, top = 0, right = 0, bottom = 0;
    static Clip of(const tessaplate_core::Rect& r) { return {r.x, r.y, r.x + r.w, r.y + r.h}; }
};

// round(size x 4), halves away from zero, saturating to 0..2^32 - 1 (NaN gives 0).
std::uint32_t quarter_size(float size);

class Text {
  public:
    Text() = default;

    // The glyph of a character at a pixel size, rasterised on first use at the size's quarter
    // pixel. A character the face lacks gets the face's glyph 0. The reference stays valid for the
    // cache's lifetime.
    const Glyph& glyph(const Face& face, char32_t c, float size);

    // Logical width of the text at `size` logical pixels, measured with the glyphs of
    // size x scale device pixels.
    float width(const Face& face, std::string_view text, float size, float scale);

    // Draws the text with its origin at logical x and its baseline at logical y; returns the
    // logical x after the text. Only the transform's scale (xx) and translation are used.
    float draw(const tessaplate_core::PixmapMut& pixmap, std::string_view text, const TextStyle& style,
               const tessaplate_core::Transform& transform, float x, float baseline) {
        return draw_clipped(pixmap, text, style, transform, x, baseline, std::nullopt);
    }
    // As `draw`, touching only pixels inside the clip. A line wholly above or below the clip is
    // measured, not drawn, and gives the same end x.
    float draw_clipped(const tessaplate_core::PixmapMut& pixmap, std::string_view text,
                       const TextStyle& style, const tessaplate_core::Transform& transform, float x,
                       float baseline, std::optional<Clip> clip);

    // Number of cached glyphs.
    std::size_t cached() const { return glyphs_.size(); }

  private:
    struct Key {
        char32_t c;
        std::uint32_t face;
        std::uint32_t quarter;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            std::uint64_t h = (std::uint64_t{k.c} << 32 | k.quarter) * 0x9E3779B97F4A7C15ull;
            return static_cast<std::size_t>(h ^ (h >> 29) ^ (std::uint64_t{k.face} * 0xBF58476D1CE4E5B9ull));
        }
    };
    std::unordered_map<Key, Glyph, KeyHash> glyphs_;
};

}  // namespace tessaplate_text
