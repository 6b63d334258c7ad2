#include "tessaplate-text/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaplate_text {

namespace {

// Calls `each` with every character of a UTF-8 text; a sequence that is not well formed
// (stray continuation byte, overlong form, surrogate, past U+10FFFF, cut short) gives U+FFFD
// and decoding goes on at the next byte.
template <typename F>
void for_each_char(std::string_view s, F&& each) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            each(char32_t{b0});
            ++i;
            continue;
        }
        std::size_t n = 0;
        char32_t c = 0, min = 0;
        if ((b0 & 0xE0) == 0xC0) {
            n = 2, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            n = 3, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            n = 4, c = b0 & 0x07, min = 0x10000;
        }
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                ok = false;
            c = c << 6 | (b & 0x3F);
        }
        ok = ok && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        each(ok ? c : char32_t{0xFFFD});
        i += ok ? n : 1;
    }
}

// round() to a whole pixel, saturating to 32-bit integers (NaN gives 0), widened so that sums
// of two of them cannot overflow.
std::int64_t round_px(double v) {
    if (std::isnan(v))
        return 0;
    v = std::round(v);
    constexpr double lo = std::numeric_limits<std::int32_t>::min(),
                     hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(std::clamp(v, lo, hi));
}

std::uint8_t to_byte(float v) {
    if (std::isnan(v))
        return 0;
    return static_cast<std::uint8_t>(std::clamp(v * 255.0f + 0.5f, 0.0f, 255.0f));
}

struct Premultiplied {
    std::uint32_t r, g, b, a;
};

Premultiplied premultiply(Colour c) {
    if (c.a != 1.0f) {
        auto mul = [&](float v) {
            const float p = v * c.a;
            return std::isfinite(p) ? std::min(p, 1.0f) : 0.0f;
        };
        c.r = mul(c.r), c.g = mul(c.g), c.b = mul(c.b);
    }
    return {to_byte(c.r), to_byte(c.g), to_byte(c.b), to_byte(c.a)};
}

// Coverage u of the colour over one premultiplied destination pixel, in integers so that the
// result is the same on every machine.
inline void blend(std::uint8_t* px, std::uint32_t u, const Premultiplied& c) {
    using tessaplate_core::kChannelA, tessaplate_core::kChannelB, tessaplate_core::kChannelG,
        tessaplate_core::kChannelR;
    const std::uint32_t sa = (u * c.a + 127) / 255;
    const std::uint32_t inv = 255 - sa;
    const std::uint32_t a = std::min<std::uint32_t>(sa + (px[kChannelA] * inv + 127) / 255, 255);
    auto channel = [&](std::uint32_t src, std::uint8_t dst) {
        const std::uint32_t v = std::min<std::uint32_t>((u * src + 127) / 255 + (dst * inv + 127) / 255, 255);
        return static_cast<std::uint8_t>(std::min(v, a));
    };
    px[kChannelR] = channel(c.r, px[kChannelR]);
    px[kChannelG] = channel(c.g, px[kChannelG]);
    px[kChannelB] = channel(c.b, px[kChannelB]);
    px[kChannelA] = static_cast<std::uint8_t>(a);
}

}  // namespace

std::uint32_t quarter_size(float size) {
    const double q = std::round(static_cast<double>(size) * 4.0);
    if (!(q > 0))
        return 0;
    if (q >= 4294967295.0)
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(q);
}

const Glyph& Text::glyph(const Face& face, char32_t c, float size) {
    const std::uint32_t q = quarter_size(size);
    const Key key{c, face.id(), q};
    auto it = glyphs_.find(key);
    if (it != glyphs_.end())
        return it->second;
    return glyphs_.emplace(key, face.rasterize(face.glyph_index(c), static_cast<float>(q) * 0.25f))
        .first->second;
}

float Text::width(const Face& face, std::string_view text, float size, float scale) {
    if (!(scale > 0) || !std::isfinite(scale))
        return 0;
    const float px = size * scale;
    float sum = 0;
    char32_t prev = 0;
    bool first = true;
    for_each_char(text, [&](char32_t c) {
        if (!first)
            sum += face.kerning(prev, c, px);
        sum += glyph(face, c, px).advance;
        prev = c;
        first = false;
    });
    return sum / scale;
}

float Text::draw_clipped(const tessaplate_core::PixmapMut& pixmap, std::string_view text,
                         const TextStyle& style, const tessaplate_core::Transform& transform, float x,
                         float baseline, std::optional<Clip> clip) {
    const float sx = static_cast<float>(transform.xx);
    // Text is drawn upright and unstretched: the vertical scale is taken to be the horizontal one.
    const float sy = sx;
    if (!(sx > 0) || !std::isfinite(sx))
        return x;
    // Positions are worked out and rounded without the translation's whole pixels, which are
    // added afterwards: text drawn into a part of a frame then lands on the very pixels it takes
    // in the whole frame (rounding halves away from zero, and float sums far from the origin,
    // would otherwise depend on where the part begins).
    const std::int64_t whole_x = round_px(transform.x0), whole_y = round_px(transform.y0);
    const float tx = static_cast<float>(transform.x0 - static_cast<double>(whole_x));
    const float ty = static_cast<float>(transform.y0 - static_cast<double>(whole_y));

    const Premultiplied colour = premultiply(style.colour);
    const Face& face = style.face;
    const float px = style.size * sx;
    float pen = x * sx + tx;
    const std::int64_t base = round_px(static_cast<double>(baseline) * sx + ty) + whole_y;

    std::int64_t left = 0, top = 0, right = pixmap.width(), bottom = pixmap.height();
    if (clip) {
        left = std::max<std::int64_t>(round_px(static_cast<double>(clip->left) * sx + tx) + whole_x, 0);
        right = std::min<std::int64_t>(round_px(static_cast<double>(clip->right) * sx + tx) + whole_x,
                                       pixmap.width());
        top = std::max<std::int64_t>(round_px(static_cast<double>(clip->top) * sy + ty) + whole_y, 0);
        bottom = std::min<std::int64_t>(round_px(static_cast<double>(clip->bottom) * sy + ty) + whole_y,
                                        pixmap.height());
    }
    const double band = std::ceil(static_cast<double>(px));
    const bool visible = !pixmap.empty() && left < right && top < bottom && std::isfinite(band) &&
                         static_cast<double>(top) < static_cast<double>(base) + band &&
                         static_cast<double>(base) - band < static_cast<double>(bottom);

    char32_t prev = 0;
    bool first = true;
    for_each_char(text, [&](char32_t c) {
        if (!first)
            pen += face.kerning(prev, c, px);
        prev = c;
        first = false;
        const Glyph& g = glyph(face, c, px);
        if (visible && g.width > 0) {
            const std::int64_t gx = round_px(pen) + whole_x + g.xmin;
            const std::int64_t gy = base - g.ymin - static_cast<std::int64_t>(g.height);
            const std::int64_t x0 = std::max(gx, left), x1 = std::min(gx + g.width, right);
            const std::int64_t y0 = std::max(gy, top), y1 = std::min(gy + g.height, bottom);
            for (std::int64_t y = y0; y < y1; ++y) {
                const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>(y - gy) * g.width;
                std::uint8_t* row = pixmap.row(static_cast<std::uint32_t>(y));
                for (std::int64_t xx = x0; xx < x1; ++xx) {
                    const std::uint32_t u = cov[xx - gx];
                    if (u > 0)
                        blend(row + static_cast<std::size_t>(xx) * 4, u, colour);
                }
            }
        }
        pen += g.advance;
    });
    return (pen - tx) / sx;
}

}  // namespace tessaplate_text
