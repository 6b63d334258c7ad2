#pragma once

// A dot font for the LCD displays: fixed-size glyph cells, one byte per dot row.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

namespace tessaplate_core {

struct LcdGlyph {
    char32_t ch = 0;
    // One byte per row, top row first; bit (width - 1) is the leftmost dot, bit 0 the rightmost.
    std::span<const std::uint8_t> rows{};
};

struct LcdFont {
    std::span<const LcdGlyph> glyphs{};  // sorted by character
    std::uint8_t width = 0;              // dots
    std::uint8_t height = 0;
    std::uint8_t advance = 0;

    // The glyph of a character; null when the font has none (drawn as a hollow box).
    const LcdGlyph* find(char32_t ch) const {
        auto it = std::lower_bound(glyphs.begin(), glyphs.end(), ch,
                                   [](const LcdGlyph& g, char32_t c) { return g.ch < c; });
        return it != glyphs.end() && it->ch == ch ? &*it : nullptr;
    }

    // Characters (not bytes) of a UTF-8 text times the advance.
    std::uint32_t text_width(std::string_view utf8) const {
        std::uint32_t chars = 0;
        for (char c : utf8) {
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
                ++chars;
        }
        return chars * advance;
    }
};

}  // namespace tessaplate_core
