#include "docs.hpp"

#include <cairo.h>

#include <cmath>
#include <fstream>
#include <map>

#include "art.hpp"
#include "png.hpp"
#include "zorta/faceplate.hpp"

namespace make_art {

using tessaplate_core::Control;
using tessaplate_core::ControlKind;
using tessaplate_core::Pixmap;
using tessaplate_core::Skin;

namespace {

constexpr double PI = 3.14159265358979323846;

struct Surface {
    cairo_surface_t* s;
    explicit Surface(Pixmap& p)
        : s(cairo_image_surface_create_for_data(p.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(p.width()),
                                                static_cast<int>(p.height()), static_cast<int>(p.stride()))) {}
    ~Surface() { cairo_surface_destroy(s); }
};

// Decoded frames, made once per skin and scale.
struct Frames {
    std::map<std::pair<const Skin*, std::size_t>, Pixmap> cache;
    float scale;
    explicit Frames(float s) : scale(s) {}
    Pixmap& get(const Skin* skin, std::size_t f) {
        auto it = cache.find({skin, f});
        if (it == cache.end()) it = cache.emplace(std::make_pair(skin, f), draw_frame(*skin, f, scale)).first;
        return it->second;
    }
};

void paint(cairo_t* cr, Pixmap& p, double alpha = 1) {
    Surface s(p);
    cairo_set_source_surface(cr, s.s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, alpha);
}

// A value to show each control at: varied, and the same every run.
float demo_value(const Control& c) {
    static const std::map<std::string_view, float> SET{
        {"mod_env_delay", 0.0f}, {"mod_env_a", 0.12f}, {"mod_env_hold", 0.0f}, {"mod_env_d", 0.45f},
        {"mod_env_s", 0.62f},    {"mod_env_r", 0.38f}, {"legato", 1.0f},       {"filter_enable", 1.0f},
        {"delay_sync", 1.0f},    {"dyn_on", 1.0f},     {"lfo1_sync", 0.0f},    {"lfo2_sync", 1.0f},
    };
    if (const auto it = SET.find(c.id); it != SET.end()) return it->second;
    if (c.kind == ControlKind::Radio) return c.position == 0 ? 1.0f : 0.0f;
    if (c.kind == ControlKind::Button) return 0.0f;
    const unsigned h = static_cast<unsigned>(c.index) * 2654435761u;
    return static_cast<float>((h >> 8) % 1000) / 1000.0f;
}

// One sprite control, drawn the way the sprite widgets place their frames.
void draw_sprite(cairo_t* cr, Frames& frames, const Control& c, float s) {
    const Skin* skin = c.skin;
    const tessaplate_core::Rect r = c.rect;
    const float v = demo_value(c);
    cairo_save(cr);
    if (c.kind == ControlKind::Knob) {
        cairo_save(cr);
        cairo_translate(cr, r.x * s, r.y * s);
        paint(cr, frames.get(skin, 1));
        cairo_restore(cr);
        // The value arc the knob widget lights over the groove.
        const double rr = r.w / 2, cx = (r.x + rr) * s, cy = (r.y + rr) * s;
        const double a0 = -135, a1 = -135 + 270 * v;
        cairo_set_line_width(cr, 0.12 * rr * s);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_source_rgba(cr, 1, 154 / 255.0, 46 / 255.0, 1);
        cairo_arc(cr, cx, cy, 0.88 * rr * s, (a0 - 90) * PI / 180, (a1 - 90) * PI / 180);
        if (v > 0.01f) cairo_stroke(cr);
        cairo_new_path(cr);
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, 270.0 * (v - 0.5) * PI / 180);
        cairo_translate(cr, -rr * s, -rr * s);
        paint(cr, frames.get(skin, 0));
    } else if (c.kind == ControlKind::Fader) {
        const float cap = std::min(0.6f * r.w, 0.25f * r.h);
        const float ct = r.y + std::max(r.h - cap, 1.0f) * (1 - v);
        cairo_save(cr);
        cairo_translate(cr, r.x * s, r.y * s);
        paint(cr, frames.get(skin, 0));
        cairo_restore(cr);
        cairo_save(cr);
        cairo_rectangle(cr, r.x * s, (ct + cap / 2) * s, r.w * s, (r.y + r.h - ct - cap / 2) * s);
        cairo_clip(cr);
        cairo_translate(cr, r.x * s, r.y * s);
        paint(cr, frames.get(skin, 1));
        cairo_restore(cr);
        cairo_translate(cr, r.x * s, ct * s);
        paint(cr, frames.get(skin, skin->frames.size() - 1));
    } else {
        const bool lit = c.kind == ControlKind::Tab ? c.position == 0 : v >= 0.5f;
        cairo_translate(cr, r.x * s, r.y * s);
        paint(cr, frames.get(skin, lit ? 1 : 0));
    }
    cairo_restore(cr);
}

void label(cairo_t* cr, const std::string& text, double x, double y, double size) {
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_set_source_rgba(cr, 0.8, 0.8, 0.78, 1);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
}

bool save(const Pixmap& p, const std::string& path, std::string& error) {
    const std::vector<std::uint8_t> bytes = encode_png(p);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) error = "cannot write " + path;
    return static_cast<bool>(f);
}

}  // namespace

Pixmap screenshot(float s) {
    Pixmap out = draw_faceplate(s, std::nullopt);
    Surface target(out);
    cairo_t* cr = cairo_create(target.s);
    // The shown pages: the first page of every group, each over its region only.
    for (std::uint16_t g = 0; g < zorta::PAGES.size(); ++g) {
        Pixmap page = draw_faceplate(s, tessaplate_core::ControlPage{g, 0});
        const tessaplate_core::PixelRect pr = zorta::PAGES[g].region.to_physical(s);
        cairo_save(cr);
        cairo_rectangle(cr, pr.x, pr.y, pr.w, pr.h);
        cairo_clip(cr);
        paint(cr, page);
        cairo_restore(cr);
    }
    Frames frames(s);
    const std::uint16_t shown[] = {0, 0, 0};
    for (const Control& c : zorta::CONTROLS)
        if (c.skin && tessaplate_core::control_shown(c, shown)) draw_sprite(cr, frames, c, s);
    cairo_destroy(cr);
    return out;
}

Pixmap contact_sheet(float s) {
    const double row_h = 44, x0 = 150;
    Pixmap out(static_cast<std::uint32_t>(std::lround(620 * s)),
               static_cast<std::uint32_t>(std::lround((zorta::skins::ALL.size() * row_h + 40) * s)));
    Surface target(out);
    cairo_t* cr = cairo_create(target.s);
    cairo_set_source_rgb(cr, 46 / 255.0, 47 / 255.0, 51 / 255.0);
    cairo_paint(cr);
    label(cr, "skin frames at " + scale_text(s) + "x", 12 * s, 22 * s, 12 * s);
    Frames frames(s);
    double y = 40;
    for (const Skin* skin : zorta::skins::ALL) {
        label(cr, std::string(skin->name), 12 * s, (y + 16) * s, 10 * s);
        double x = x0;
        for (std::size_t f = 0; f < skin->frames.size(); ++f) {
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
        y += row_h + std::max(0.0f, skin->frames[0].height - 30);
    }
    cairo_destroy(cr);
    return out;
}

bool write_docs(const std::string& dir, std::string& error) {
    for (float s : {1.0f, 1.5f, 2.0f})
        if (!save(contact_sheet(s), dir + "/contact-" + scale_text(s) + "x.png", error)) return false;
    for (float s : {1.0f, 2.0f})
        if (!save(screenshot(s), dir + "/faceplate-" + scale_text(s) + "x.png", error)) return false;
    return true;
}

}  // namespace make_art
