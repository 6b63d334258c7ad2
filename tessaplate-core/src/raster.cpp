/*
 * Decodes PNG art, fits it to the pixel size a display scale calls for, and caches the result.
 * EmbeddedRaster::faceplate does the main work: it picks an image variant, takes its bytes from
 * the image itself or from the asset store, decodes them, resamples on a size mismatch and keeps
 * the last two scales. A missing asset is noted in the store through want, and a later put raises
 * the store's generation, which makes faceplate rebuild what it took from there. SkinRaster holds
 * one EmbeddedRaster per frame, and SkinCache shares one SkinRaster per Skin object.
 */
#include "tessaplate-core/raster.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "tessaplate-core/stop.hpp"

namespace tessaplate_core {

namespace {

std::uint32_t physical_extent(float logical, float scale) {
    const float v = std::round(logical * scale);  // halves away from zero
    // Zero, negative and NaN extents become one pixel, so the size is never empty.
    if (std::isnan(v) || v < 1.0f)
        return 1;
    // The maximum rounds up to 2^32 as a float, so a value equal to it is already too large to
    // cast.
    if (v >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

std::uint8_t unit_to_byte(float c) {
    // Adding a half makes the truncating cast round to nearest: 0.5 gives 128.
    const float v = std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f);  // NaN clamps to 0 below
    return std::isnan(v) ? 0 : static_cast<std::uint8_t>(v);
}

void fill(Pixmap& pixmap, ColourF c) {
    const float a = std::isnan(c.a) ? 0.0f : std::clamp(c.a, 0.0f, 1.0f);
    // Pixels hold premultiplied colour, so each channel is multiplied by the clamped alpha first.
    const Pixel p{unit_to_byte(c.r * a), unit_to_byte(c.g * a), unit_to_byte(c.b * a), unit_to_byte(a)};
    for (std::uint32_t y = 0; y < pixmap.height(); ++y)
        for (std::uint32_t x = 0; x < pixmap.width(); ++x)
            pixmap.set_pixel(x, y, p);
}

// Shortest text that reads back as the same float: 1.5 stays "1.5", 2 prints as "2".
std::string scale_text(float s) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, s);
    return std::string(buf, r.ptr);
}

// The variant for a scale among candidates in image order: the smallest scale that reaches it,
// else the largest below it; the first of equal scales wins either way.
template <typename Ok>
const ImageVariant* choose(std::span<const ImageVariant> variants, float scale, Ok available) {
    // With scales 1, 2 and 3, a request for 1.5 gives 2 and a request for 4 gives 3; null means
    // nothing was available.
    const ImageVariant* above = nullptr;
    const ImageVariant* below = nullptr;
    for (const ImageVariant& v : variants) {
        if (!available(v))
            continue;
        if (v.scale >= scale) {
            if (!above || v.scale < above->scale)
                above = &v;
        } else if (!below || v.scale > below->scale) {
            below = &v;
        }
    }
    return above ? above : below;
}

// For an ASSET_KEY image the variant's data is the key's text, not a PNG. The view borrows those
// bytes, so it must not outlive the variant.
std::string_view key_of(const ImageVariant& v) {
    return {reinterpret_cast<const char*>(v.data.data()), v.data.size()};
}

// A Cairo surface over a pixmap's own bytes; nothing is copied.
cairo_surface_t* surface_over(const std::uint8_t* data, std::uint32_t w, std::uint32_t h,
                              std::size_t stride) {
    // Cairo takes a mutable pointer even for a surface that is only read. The pixel memory must
    // outlive the surface, which the caller destroys.
    return cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(data), CAIRO_FORMAT_ARGB32,
                                               static_cast<int>(w), static_cast<int>(h),
                                               static_cast<int>(stride));
}

// Redraws `src` at exactly w x h. The source edge pads rather than fading to transparent, so
// a resampled opaque image keeps opaque borders.
Pixmap resample(const Pixmap& src, std::uint32_t w, std::uint32_t h) {
    Pixmap out(w, h);
    cairo_surface_t* from = surface_over(src.data(), src.width(), src.height(), src.stride());
    cairo_surface_t* to = surface_over(out.data(), w, h, out.stride());
    cairo_t* cr = cairo_create(to);
    // Must come before the source is set, because Cairo fixes a source to the user space in force
    // at that call. A 200 x 100 source drawn at 300 x 150 scales by 1.5.
    cairo_scale(cr, static_cast<double>(w) / src.width(), static_cast<double>(h) / src.height());
    cairo_set_source_surface(cr, from, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(cr);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BEST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(to);
    cairo_surface_destroy(to);
    cairo_surface_destroy(from);
    return out;
}

}  // namespace

PhysicalSize physical_size(float width, float height, float scale) {
    return {physical_extent(width, scale), physical_extent(height, scale)};
}

// ---------------------------------------------------------------------------------------------
// PNG

DecodedPng decode_png(std::span<const std::uint8_t> bytes) {
    struct Reader {
        std::span<const std::uint8_t> bytes;
        std::size_t at = 0;
    } reader{bytes};
    auto read = [](void* closure, unsigned char* data, unsigned int length) -> cairo_status_t {
        auto* r = static_cast<Reader*>(closure);
        // The position never passes the size, so the subtraction cannot wrap. A truncated PNG ends
        // here and shows up in the surface status tested below.
        if (r->bytes.size() - r->at < length)
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, r->bytes.data() + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* png = cairo_image_surface_create_from_png_stream(read, &reader);
    DecodedPng out;
    if (const cairo_status_t status = cairo_surface_status(png); status != CAIRO_STATUS_SUCCESS) {
        out.error = cairo_status_to_string(status);
        cairo_surface_destroy(png);
        return out;
    }
    const int w = cairo_image_surface_get_width(png), h = cairo_image_surface_get_height(png);
    out.pixmap = Pixmap(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    if (cairo_image_surface_get_format(png) == CAIRO_FORMAT_ARGB32) {
        cairo_surface_flush(png);
        const unsigned char* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        // Row by row, since Cairo's stride may differ from the pixmap's.
        for (int y = 0; y < h; ++y)
            std::memcpy(out.pixmap.data() + out.pixmap.stride() * y, data + std::size_t(stride) * y,
                        out.pixmap.stride());
    } else {
        // Opaque, grey or deep PNGs come in other formats: paint them into premultiplied ARGB32.
        cairo_surface_t* to =
            surface_over(out.pixmap.data(), out.pixmap.width(), out.pixmap.height(), out.pixmap.stride());
        cairo_t* cr = cairo_create(to);
        cairo_set_source_surface(cr, png, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(to);
        cairo_surface_destroy(to);
    }
    cairo_surface_destroy(png);
    return out;
}

// An empty result stands for both an empty pixmap and a failed write; bytes already collected are
// dropped in the latter case.
std::vector<std::uint8_t> encode_png(const Pixmap& pixmap) {
    std::vector<std::uint8_t> out;
    if (pixmap.empty())
        return out;
    cairo_surface_t* s = surface_over(pixmap.data(), pixmap.width(), pixmap.height(), pixmap.stride());
    auto write = [](void* closure, const unsigned char* data, unsigned int length) -> cairo_status_t {
        auto* o = static_cast<std::vector<std::uint8_t>*>(closure);
        o->insert(o->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
    };
    if (cairo_surface_write_to_png_stream(s, write, &out) != CAIRO_STATUS_SUCCESS)
        out.clear();
    cairo_surface_destroy(s);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Asset store

namespace assets {

Store::Bytes Store::lookup(std::string_view key) const {
    const auto it = assets_.find(key);
    return it == assets_.end() ? nullptr : it->second;
}

// The set drops repeats while the list keeps the order of first requests.
void Store::want(std::string_view key) {
    if (wanted_set_.find(key) != wanted_set_.end())
        return;
    wanted_set_.emplace(key);
    wanted_.emplace_back(key);
}

void Store::put(std::string key, Bytes bytes) {
    assets_[std::move(key)] = std::move(bytes);
    // Rises on every put, even one for another key, so faceplate rebuilds a store-based entry the
    // next time it is asked for.
    ++generation_;
}

Store& store() {
    // One store per thread: art put on one thread is not found on another.
    thread_local Store s;
    return s;
}

}  // namespace assets

// ---------------------------------------------------------------------------------------------
// EmbeddedRaster

EmbeddedRaster::EmbeddedRaster(const Image& image, ColourF fallback) : image_(&image), fallback_(fallback) {}

std::vector<float> EmbeddedRaster::cached_scales() const {
    std::vector<float> out;
    for (const Entry& e : cache_)
        out.push_back(e.scale);
    return out;
}

void EmbeddedRaster::want(float scale) const {
    // Picks from all variants, held or not, so the best match is requested even while faceplate
    // makes do with another.
    const ImageVariant* ideal = choose(image_->variants, scale, [](const ImageVariant&) { return true; });
    if (!ideal || image_->source_kind != Image::ASSET_KEY)
        return;
    assets::Store& st = assets::store();
    if (!st.contains(key_of(*ideal)))
        st.want(key_of(*ideal));
}

// The returned reference points into cache_ and should be used only until the next call, as even a
// hit reorders the entries.
const Pixmap& EmbeddedRaster::faceplate(float scale) {
    assets::Store& st = assets::store();
    const std::uint64_t generation = st.generation();
    for (std::size_t i = 0; i < cache_.size(); ++i) {
        const Entry& e = cache_[i];
        if (e.scale == scale && (!e.from_store || e.generation == generation)) {
            // Moves the hit to the back, leaving the least recently used entry at the front for
            // eviction.
            std::rotate(cache_.begin() + static_cast<std::ptrdiff_t>(i),
                        cache_.begin() + static_cast<std::ptrdiff_t>(i) + 1, cache_.end());
            return cache_.back().pixmap;
        }
    }
    // An entry of this scale that is still here comes from an older store generation.
    std::erase_if(cache_, [scale](const Entry& e) { return e.scale == scale; });

    const PhysicalSize size = physical_size(image_->width, image_->height, scale);
    want(scale);
    const bool keyed = image_->source_kind == Image::ASSET_KEY;
    const ImageVariant* variant = choose(image_->variants, scale, [&](const ImageVariant& v) {
        return keyed ? st.contains(key_of(v)) : !v.data.empty();
    });

    Entry entry;
    entry.scale = scale;
    entry.generation = generation;
    if (!variant) {
        entry.pixmap = Pixmap(size.width, size.height);
        fill(entry.pixmap, fallback_);
        entry.from_store = true;  // art that arrives later in the store replaces the fill
    } else {
        assets::Store::Bytes held;
        std::span<const std::uint8_t> bytes = variant->data;
        if (keyed) {
            held = st.lookup(key_of(*variant));
            bytes = *held;
        }
        DecodedPng png = decode_png(bytes);
        ++decodes_;
        if (!png.error.empty()) {
            stop("faceplate PNG for scale " + scale_text(variant->scale) + " (" +
                 (keyed ? std::string(key_of(*variant)) : std::string("embedded")) +
                 ") is corrupt: " + png.error);
        }
        entry.from_store = keyed;
        // A 100 x 40 image at scale 1.5 needs 150 x 60, so a variant drawn for scale 2 at 200 x 80
        // is resampled; an exact fit is moved in untouched.
        if (png.pixmap.width() != size.width || png.pixmap.height() != size.height) {
            entry.pixmap = resample(png.pixmap, size.width, size.height);
        } else {
            entry.pixmap = std::move(png.pixmap);
        }
    }
    cache_.push_back(std::move(entry));
    if (cache_.size() > 2)
        cache_.erase(cache_.begin());
    return cache_.back().pixmap;
}

// ---------------------------------------------------------------------------------------------
// Skins

SkinRaster::SkinRaster(const Skin& skin) : skin_(&skin) {
    // Each frame keeps a pointer to its Image, so the skin must outlive this raster.
    frames_.reserve(skin.frames.size());
    for (const Image& frame : skin.frames)
        frames_.emplace_back(frame, TRANSPARENT_FALLBACK);
}

EmbeddedRaster& SkinRaster::frame(std::size_t i) {
    check_index(i, frames_.size(), "skin frame");
    return frames_[i];
}

// Queues requests only, decoding nothing; true means the scale differs from the last one prepared.
bool SkinRaster::prepare(float scale) {
    if (prepared_ && *prepared_ == scale)
        return false;
    prepared_ = scale;
    for (const EmbeddedRaster& f : frames_)
        f.want(scale);
    return true;
}

SkinRaster::Use::Use(SkinRaster& raster) : raster_(&raster) {
    // Finding the flag set means overlapping draws, which could invalidate each other's faceplate
    // references.
    if (raster.busy_)
        stop("a skin raster is already in use by another draw");
    raster.busy_ = true;
}

std::shared_ptr<SkinRaster> SkinCache::get(const Skin& skin) {
    for (const auto& r : rasters_) {
        // Matched by address, so two equal skins get separate rasters.
        if (&r->skin() == &skin)
            return r;
    }
    rasters_.push_back(std::make_shared<SkinRaster>(skin));
    return rasters_.back();
}

}  // namespace tessaplate_core
