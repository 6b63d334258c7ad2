/*
 * Opens one font in FreeType and HarfBuzz at once and answers questions about it. The constructor
 * stops the program when FreeType can't open the font, so the methods rely on valid handles.
 * FreeType supplies glyph indices, line metrics, advances and bitmaps; HarfBuzz shapes character
 * pairs in font units, and kerning_units caches the results. Font units become pixels by size /
 * units_per_em. The const methods still change state behind impl_: the current FreeType size and
 * glyph, the shaping buffer and the kerning cache.
 */
#include "tessaplate-text/face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb-ot.h>
#include <hb.h>

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "tessaplate-core/embedded.hpp"
#include "tessaplate-core/stop.hpp"

namespace tessaplate_text {

extern const tessaplate_core::EmbeddedFile fonts[];
extern const std::size_t fonts_count;

std::span<const unsigned char> jost_medium() {
    for (std::size_t i = 0; i < fonts_count; ++i) {
        if (fonts[i].path == "Jost_500Medium.ttf")
            return fonts[i].bytes;
    }
    // An empty span makes the Face constructor stop with "no font data".
    return {};
}

namespace {

[[noreturn]] void stop_unparsed(std::uint32_t id, std::string_view why) {
    tessaplate_core::stop("embedded font " + std::to_string(id) + " won't parse: " + std::string(why));
}

std::string_view ft_error_text(FT_Error e) {
    const char* s = FT_Error_String(e);  // null unless FreeType was built with error strings
    if (s)
        return s;
    return e == FT_Err_Unknown_File_Format ? "unknown file format" : "FreeType error";
}

// The pair positioning lookups only: substitutions would trade the pair's glyphs for others.
constexpr const char* kPairFeatures[] = {"kern=1", "liga=0", "clig=0", "calt=0",
                                         "dlig=0", "ccmp=0", "locl=0", "rlig=0"};

}  // namespace

// Owns the library handles and releases them in reverse order of creation. The FreeType face has
// to go before the library, because FT_Done_FreeType also frees the faces still open in it.
struct Face::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hb_face = nullptr;
    hb_font_t* hb_font = nullptr;
    hb_buffer_t* pair = nullptr;
    std::vector<hb_feature_t> features;
    std::uint32_t units_per_em = 1000;
    bool has_line_metrics = false;
    std::unordered_map<std::uint64_t, std::int32_t> kerning;

    ~Impl() {
        if (pair)
            hb_buffer_destroy(pair);
        if (hb_font)
            hb_font_destroy(hb_font);
        if (hb_face)
            hb_face_destroy(hb_face);
        if (blob)
            hb_blob_destroy(blob);
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }

    // Where the right glyph's origin lands relative to the left one's under the font's
    // positioning, less the left glyph's own advance.
    std::int32_t shape_pair(char32_t left, char32_t right) {
        // After shaping, the buffer holds glyphs instead of characters, so it is emptied before it
        // takes the next pair.
        hb_buffer_clear_contents(pair);
        const std::uint32_t text[2] = {left, right};
        hb_buffer_add_utf32(pair, text, 2, 0, 2);
        hb_buffer_set_direction(pair, HB_DIRECTION_LTR);
        // A fixed language, or HarfBuzz would take the process locale's and kerning would
        // depend on where the host runs.
        hb_buffer_set_language(pair, hb_language_from_string("en", -1));
        // Fills in only what is still unset, here the script; the direction and language above
        // stay.
        hb_buffer_guess_segment_properties(pair);
        hb_shape(hb_font, pair, features.data(), static_cast<unsigned>(features.size()));
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(pair, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(pair, nullptr);
        const FT_UInt gl = FT_Get_Char_Index(face, left), gr = FT_Get_Char_Index(face, right);
        // HarfBuzz stands in other glyphs for some characters the font lacks (spaces of other
        // widths); those are not the glyphs drawn here, so they have no kerning to offer.
        if (n != 2 || info[0].codepoint != gl || info[1].codepoint != gr)
            return 0;
        // A font may kern by shortening the left advance or by shifting the right glyph, and the
        // sum covers both: an advance of 600 shortened to 560 with no offset gives 560 + 0 - 600 =
        // -40.
        return pos[0].x_advance + pos[1].x_offset - hb_font_get_glyph_h_advance(hb_font, gl);
    }
};

Face::Face(std::span<const unsigned char> font, std::uint32_t id) : impl_(std::make_unique<Impl>()), id_(id) {
    Impl& m = *impl_;
    if (FT_Error e = FT_Init_FreeType(&m.library))
        stop_unparsed(id, ft_error_text(e));
    if (font.empty())
        stop_unparsed(id, "no font data");
    // FreeType reads the font in place and copies nothing, which is why the bytes must outlive the
    // face.
    if (FT_Error e =
            FT_New_Memory_Face(m.library, font.data(), static_cast<FT_Long>(font.size()), 0, &m.face)) {
        stop_unparsed(id, ft_error_text(e));
    }
    // Later conversions divide by units_per_EM, so zero is refused here.
    if (!FT_IS_SCALABLE(m.face) || m.face->units_per_EM == 0)
        stop_unparsed(id, "not an outline font");
    m.units_per_em = m.face->units_per_EM;
    m.has_line_metrics = m.face->ascender != 0 || m.face->descender != 0;

    // Read-only mode makes HarfBuzz use the same bytes in place, and without a destroy callback it
    // leaves them to their owner.
    m.blob = hb_blob_create(reinterpret_cast<const char*>(font.data()), static_cast<unsigned>(font.size()),
                            HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    m.hb_face = hb_face_create(m.blob, 0);
    m.hb_font = hb_font_create(m.hb_face);
    // Positions come back in font units.
    hb_font_set_scale(m.hb_font, static_cast<int>(m.units_per_em), static_cast<int>(m.units_per_em));
    m.pair = hb_buffer_create();
    for (const char* f : kPairFeatures) {
        hb_feature_t feature{};
        if (hb_feature_from_string(f, -1, &feature))
            m.features.push_back(feature);
    }
}

// Defined here because destroying impl_ needs the complete Impl.
Face::~Face() = default;

std::uint32_t Face::units_per_em() const {
    return impl_->units_per_em;
}

LineMetrics Face::line_metrics(float size) const {
    // When the font gives zero for both ascender and descender, the line is split 0.8 to 0.2: size
    // 20 gives 16 and -4.
    if (!impl_->has_line_metrics)
        return {0.8f * size, -0.2f * size};
    const float per_unit = size / static_cast<float>(impl_->units_per_em);
    return {static_cast<float>(impl_->face->ascender) * per_unit,
            static_cast<float>(impl_->face->descender) * per_unit};
}

std::uint32_t Face::glyph_index(char32_t c) const {
    return FT_Get_Char_Index(impl_->face, c);
}

std::int32_t Face::kerning_units(char32_t left, char32_t right) const {
    // The order is part of the key, so AV and VA are separate entries. Zero is cached too, sparing
    // unkerned pairs a second shaping.
    const std::uint64_t key = std::uint64_t{left} << 32 | right;
    auto it = impl_->kerning.find(key);
    if (it != impl_->kerning.end())
        return it->second;
    const std::int32_t k = impl_->shape_pair(left, right);
    impl_->kerning.emplace(key, k);
    return k;
}

float Face::kerning(char32_t left, char32_t right, float size) const {
    const std::int32_t k = kerning_units(left, right);
    if (k == 0)
        return 0;
    return static_cast<float>(k) * (size / static_cast<float>(impl_->units_per_em));
}

RasterGlyph Face::rasterize(std::uint32_t glyph, float size) const {
    RasterGlyph out;
    // Written as a negation so that NaN, for which the comparison is false, is refused too.
    if (!(size > 0) || !std::isfinite(size))
        return out;
    FT_Face face = impl_->face;
    // 26.6 points at 72 dpi are 26.6 pixels.
    const double points = std::round(static_cast<double>(size) * 64.0);
    // Sizes under 1/128 pixel round to 0; the upper bound keeps the cast below within range.
    if (points < 1 || points > 65535.0 * 64.0)
        return out;
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(points), 72, 72))
        return out;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
        return out;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
        return out;

    // The advance straight from the font's metrics, unrounded, as the outlines are unhinted.
    FT_Fixed units = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) == 0) {
        out.advance = static_cast<float>(units) * (size / static_cast<float>(impl_->units_per_em));
    }
    const FT_Bitmap& bm = face->glyph->bitmap;
    // A space has no bitmap but keeps the advance set above.
    if (bm.width == 0 || bm.rows == 0 || bm.pixel_mode != FT_PIXEL_MODE_GRAY)
        return out;
    out.width = bm.width;
    out.height = bm.rows;
    out.xmin = face->glyph->bitmap_left;
    // bitmap_top is the height of the top edge: top 9 with 12 rows gives -3, three pixels below
    // the baseline.
    out.ymin = face->glyph->bitmap_top - static_cast<std::int32_t>(bm.rows);
    out.coverage.resize(std::size_t{bm.width} * bm.rows);
    for (unsigned y = 0; y < bm.rows; ++y) {
        // A negative pitch means the rows are stored bottom first: with 3 rows and pitch -8, row 0
        // is read from offset 16. Only width bytes are copied per row, which leaves out any
        // padding.
        const unsigned char* src = bm.pitch >= 0 ? bm.buffer + std::ptrdiff_t{bm.pitch} * y
                                                 : bm.buffer + std::ptrdiff_t{-bm.pitch} * (bm.rows - 1 - y);
        std::memcpy(out.coverage.data() + std::size_t{y} * bm.width, src, bm.width);
    }
    return out;
}

}  // namespace tessaplate_text
