#pragma once
// The shared lettering of the editor: one face over the embedded Jost Medium font and one glyph
// cache, built once per thread and held by every panel, tooltip and widget that draws text, so
// that all framework text shares its glyphs.
//
// Editor thread only. The glyph cache is borrowed for each measuring or drawing call and released
// right after; measuring or drawing from inside another such call on the same cache is a
// programming error and stops the program.
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "tessaplate-core/pixmap.hpp"
#include "tessaplate-text/face.hpp"
#include "tessaplate-text/text.hpp"

namespace tessaplate {

// Every framework text is drawn and measured at this size (logical pixels).
inline constexpr float kTextSize = 11.0f;

// A glyph cache in a cell that allows one borrow at a time.
class GlyphCache {
  public:
    class Borrow {
      public:
        Borrow(Borrow&& other) noexcept : cache_(std::exchange(other.cache_, nullptr)) {}
        Borrow& operator=(Borrow&&) = delete;
        Borrow(const Borrow&) = delete;
        ~Borrow() {
            if (cache_)
                cache_->borrowed_ = false;
        }
        tessaplate_text::Text& operator*() const { return cache_->text_; }
        tessaplate_text::Text* operator->() const { return &cache_->text_; }

      private:
        friend class GlyphCache;
        explicit Borrow(GlyphCache* cache) : cache_(cache) {}
        GlyphCache* cache_;
    };

    // Stops the program when the cache is borrowed already.
    Borrow borrow();
    bool borrowed() const { return borrowed_; }

  private:
    tessaplate_text::Text text_;
    bool borrowed_ = false;
};

struct Lettering {
    std::shared_ptr<const tessaplate_text::Face> face;
    std::shared_ptr<GlyphCache> text;

    // A new reference to this thread's face and cache, built on first use (face id 0).
    static Lettering shared();

    // Each of these borrows the cache for the one call.
    tessaplate_text::LineMetrics line_metrics(float size = kTextSize) const {
        return face->line_metrics(size);
    }
    // The baseline that centres a line of text at `size` in a box from `top` down `height`:
    // top + height / 2 + (ascent + descent) / 2, descent being negative.
    float centred_baseline(float top, float height, float size = kTextSize) const {
        const auto m = line_metrics(size);
        return top + height / 2 + (m.ascent + m.descent) / 2;
    }
    float width(std::string_view s, float size, float scale) const;
    // Draws the text in a straight colour; returns the logical x after it.
    float draw(const tessaplate_core::PixmapMut& pixmap, std::string_view s, tessaplate_core::Rgba colour,
               float size, const tessaplate_core::Transform& transform, float x, float baseline,
               std::optional<tessaplate_text::Clip> clip = std::nullopt) const;

    tessaplate_text::TextStyle style(tessaplate_core::Rgba colour, float size = kTextSize) const {
        return {*face, tessaplate_text::Colour::from(colour), size};
    }
};

}  // namespace tessaplate
