/*
 * Draws every skin frame in rows on a labelled sheet and writes one such PNG for each of three
 * scales. The sheet's height is summed first, because the pixmap must exist before cairo can draw
 * into its memory. Each frame is then rendered through a per-sheet cache and composited at its
 * logical position times the scale. Finished sheets go through encode_png to disk, and the first
 * failed write ends the run.
 */
#include "docs.hpp"

#include <cairo.h>

#include <cmath>
#include <fstream>
#include <map>

#include "art.hpp"
#include "png.hpp"
#include "zorta/faceplate.hpp"

namespace make_art {

using tessaplate_core::Pixmap;
using tessaplate_core::Skin;

namespace {

// Cairo draws straight into the pixmap's own memory, so the pixmap has to outlive the surface.
struct Surface {
    cairo_surface_t* s;
    explicit Surface(Pixmap& p)
        : s(cairo_image_surface_create_for_data(p.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(p.width()),
                                                static_cast<int>(p.height()), static_cast<int>(p.stride()))) {
    }
    ~Surface() { cairo_surface_destroy(s); }
};

// Decoded frames, made once per skin and scale.
struct Frames {
    std::map<std::pair<const Skin*, std::size_t>, Pixmap> cache;
    float scale;
    explicit Frames(float s) : scale(s) {}
    Pixmap& get(const Skin* skin, std::size_t f) {
        auto it = cache.find({skin, f});
        // Rendering happens only on a miss. The returned reference survives later insertions,
        // since std::map nodes do not move.
        if (it == cache.end())
            it = cache.emplace(std::make_pair(skin, f), draw_frame(*skin, f, scale)).first;
        return it->second;
    }
};

void paint(cairo_t* cr, Pixmap& p, double alpha = 1) {
    Surface s(p);
    cairo_set_source_surface(cr, s.s, 0, 0);
    // The filter belongs to the source pattern, so it can be set only after the source has been
    // chosen. It matters when a frame lands between pixels, as x = 181 does at scale 1.5 (271.5).
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, alpha);
}

void label(cairo_t* cr, const std::string& text, double x, double y, double size) {
    print(cr, text, x, y, static_cast<float>(size), {204, 204, 198, 255});
}

bool save(const Pixmap& p, const std::string& path, std::string& error) {
    const std::vector<std::uint8_t> bytes = encode_png(p);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so this one test covers both opening and
    // writing.
    if (!f)
        error = "cannot write " + path;
    return static_cast<bool>(f);
}

}  // namespace

Pixmap contact_sheet(float s) {
    const double row_h = 44, x0 = 150;
    const auto row_height = [&](const Skin* skin) {
        // Only the first frame's height counts: up to 30 units the row stays 44 high, while a
        // frame 50 high gets 64.
        return row_h + std::max(0.0f, skin->frames[0].height - 30);
    };
    double height = 40;
    for (const Skin* skin : zorta::skins::ALL)
        height += row_height(skin);
    Pixmap out(static_cast<std::uint32_t>(std::lround(620 * s)),
               static_cast<std::uint32_t>(std::lround(height * s)));
    Surface target(out);
    cairo_t* cr = cairo_create(target.s);
    cairo_set_source_rgb(cr, 46 / 255.0, 47 / 255.0, 51 / 255.0);
    cairo_paint(cr);
    label(cr, "skin frames at " + scale_text(s) + "x", 12 * s, 22 * s, 12 * s);
    Frames frames(s);
    double y = 40;
    // This pass must advance by the same row_height as the summing pass, or the rows would not fit
    // the sheet.
    for (const Skin* skin : zorta::skins::ALL) {
        label(cr, std::string(skin->name), 12 * s, (y + 16) * s, 10 * s);
        double x = x0;
        for (std::size_t f = 0; f < skin->frames.size(); ++f) {
            // The pixmap's size is already in pixels, so below only the margins are multiplied by
            // the scale.
            Pixmap& p = frames.get(skin, f);
            // A dark tile behind each frame, so its transparent parts show.
            cairo_rectangle(cr, (x - 2) * s, (y - 2) * s, p.width() + 4 * s, p.height() + 4 * s);
            cairo_set_source_rgb(cr, 28 / 255.0, 28 / 255.0, 31 / 255.0);
            cairo_fill(cr);
            cairo_save(cr);
            cairo_translate(cr, x * s, y * s);
            paint(cr, p);
            cairo_restore(cr);
            label(cr, std::to_string(f), x * s, (y + skin->frames[f].height + 10) * s, 8 * s);
            x += skin->frames[f].width + 16;
        }
        y += row_height(skin);
    }
    cairo_destroy(cr);
    return out;
}

bool write_docs(const std::string& dir, std::string& error) {
    for (float s : {1.0f, 1.5f, 2.0f})
        if (!save(contact_sheet(s), dir + "/contact-" + scale_text(s) + "x.png", error))
            return false;
    return true;
}

}  // namespace make_art
