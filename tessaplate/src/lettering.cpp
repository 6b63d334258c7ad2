/*
 * Measures and draws text through one font face and one glyph cache per thread. Each measuring or
 * drawing call borrows the cache for its own duration, so a text call made from within another
 * runs into the stop in `borrow`.
 */
#include "tessaplate/lettering.hpp"

#include <optional>

#include "tessaplate-core/stop.hpp"

namespace tessaplate {

GlyphCache::Borrow GlyphCache::borrow() {
    if (borrowed_) {
        tessaplate_core::stop("the glyph cache is borrowed already: text measured or drawn from inside "
                              "another text call");
    }
    borrowed_ = true;
    return Borrow(this);
}

// The face and cache are built on a thread's first call; later calls return copies that share both
// through their pointers.
Lettering Lettering::shared() {
    thread_local std::optional<Lettering> slot;
    if (!slot) {
        auto face = std::make_shared<const tessaplate_text::Face>(tessaplate_text::jost_medium(), 0);
        slot = Lettering{std::move(face), std::make_shared<GlyphCache>()};
    }
    return *slot;
}

float Lettering::width(std::string_view s, float size, float scale) const {
    auto cache = text->borrow();
    return cache->width(*face, s, size, scale);
}

float Lettering::draw(const tessaplate_core::PixmapMut& pixmap, std::string_view s,
                      tessaplate_core::Rgba colour, float size, const tessaplate_core::Transform& transform,
                      float x, float baseline, std::optional<tessaplate_text::Clip> clip) const {
    auto cache = text->borrow();
    return cache->draw_clipped(pixmap, s, style(colour, size), transform, x, baseline, clip);
}

}  // namespace tessaplate
