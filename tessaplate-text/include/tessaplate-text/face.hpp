#pragma once
// A TrueType face: the parsed font behind all proportional text of the editor. Glyph outlines
// are rasterised by FreeType; kerning comes from the font's pair positioning through HarfBuzz,
// because this font keeps its kerning there and FreeType alone would give none.
//
// Editor thread only: a face keeps FreeType state and a kerning cache that change on use.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tessaplate_text {

// The bytes of the embedded Jost Medium font (SIL Open Font License 1.1).
std::span<const unsigned char> jost_medium();

// Horizontal line metrics in pixels at one size; descent is negative (below the baseline).
struct LineMetrics {
    float ascent = 0;
    float descent = 0;
};

// One glyph rasterised at one pixel size.
struct RasterGlyph {
    std::int32_t xmin = 0;                // left bearing: the bitmap's left column, pixels from the pen
    std::int32_t ymin = 0;                // the bitmap's bottom row, pixels above the baseline
    std::uint32_t width = 0, height = 0;  // bitmap size in pixels
    float advance = 0;                    // pixels
    std::vector<std::uint8_t> coverage;   // width x height bytes 0..255, rows top to bottom
};

class Face {
  public:
    // Parses the font; `font` must outlive the face. A font that does not parse is broken build
    // data (the font is embedded), so it stops the program with "embedded font {id} won't parse: ...".
    Face(std::span<const unsigned char> font, std::uint32_t id);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // Part of the glyph cache key, so that two faces never share glyphs.
    std::uint32_t id() const { return id_; }
    std::uint32_t units_per_em() const;

    LineMetrics line_metrics(float size) const;

    // The glyph of a character; 0 (the font's missing-glyph shape) when the font has none.
    std::uint32_t glyph_index(char32_t c) const;

    // Horizontal kerning of the pair in font units, 0 when the font kerns it not at all.
    // Worked out once per pair.
    std::int32_t kerning_units(char32_t left, char32_t right) const;
    // The same in pixels at a pixel size.
    float kerning(char32_t left, char32_t right, float size) const;

    // Rasterises one glyph at a pixel size, unhinted, as 8-bit coverage. A size that is not
    // positive, or that FreeType refuses, gives an empty glyph with no advance.
    RasterGlyph rasterize(std::uint32_t glyph, float size) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint32_t id_;
};

}  // namespace tessaplate_text
