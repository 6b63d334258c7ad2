#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include <unistd.h>

#include "art.hpp"
#include "png.hpp"
#include "zorta/faceplate.hpp"

namespace {

using make_art::Output;
using tessaplate_core::Control;
using tessaplate_core::ControlKind;
using tessaplate_core::ControlPage;
using tessaplate_core::Pixel;
using tessaplate_core::Pixmap;
using tessaplate_core::Rect;
using tessaplate_core::Rgba;

const std::filesystem::path ART_DIR = std::filesystem::path(ZORTA_SOURCE_DIR) / "zorta/data/art";

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Reader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

cairo_status_t read_bytes(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->bytes.size() - r->at < length)
        return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->bytes.data() + r->at, length, data);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// Decoded size of PNG bytes; 0 x 0 when they do not decode.
std::pair<int, int> png_size(std::span<const std::uint8_t> bytes) {
    Reader r{bytes};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_bytes, &r);
    std::pair<int, int> size{0, 0};
    if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS)
        size = {cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
    cairo_surface_destroy(s);
    return size;
}

bool same(Pixel p, Rgba c) {
    return p.r == c.r && p.g == c.g && p.b == c.b && p.a == c.a;
}

Pixel at(const Pixmap& p, float x, float y) {
    return p.pixel(static_cast<std::uint32_t>(std::floor(x)), static_cast<std::uint32_t>(std::floor(y)));
}

// The generator's output is the committed art, byte for byte: a change to the layout or the
// look without running make-art again fails here. Running it again gives the same bytes.
TEST(Art, CommittedArtIsWhatTheGeneratorDraws) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("make-art-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(make_art::write_all(dir.string(), error)) << error;

    const std::vector<Output> all = make_art::outputs();
    ASSERT_EQ(all.size(), 144u);
    std::set<std::string> committed;
    for (const auto& e : std::filesystem::directory_iterator(ART_DIR))
        if (e.path().extension() == ".png")
            committed.insert(e.path().filename().string());
    std::set<std::string> names;
    std::uintmax_t total = 0;
    for (const Output& o : all) {
        names.insert(o.name);
        const std::vector<std::uint8_t> fresh = read_file(dir / o.name);
        const std::vector<std::uint8_t> kept = read_file(ART_DIR / o.name);
        EXPECT_EQ(png_size(fresh), std::make_pair(static_cast<int>(o.width), static_cast<int>(o.height)))
            << o.name;
        EXPECT_TRUE(fresh == kept) << o.name << " differs from the committed file: run make-art";
        total += kept.size();
    }
    EXPECT_EQ(names, committed) << "the art folder holds files the generator does not make, or lacks some";
    EXPECT_LT(total, 25u << 20);
    std::filesystem::remove_all(dir);

    // A second drawing, on another thread, of a few images gives the same bytes again.
    for (const std::size_t i : {std::size_t{1}, std::size_t{20}, all.size() - 1}) {
        std::vector<std::uint8_t> again;
        std::thread t([&] { again = make_art::encode_png(make_art::render(all[i])); });
        t.join();
        EXPECT_TRUE(again == read_file(ART_DIR / all[i].name)) << all[i].name;
    }
}

// Pixel sizes are the logical size times the scale, rounded half away from zero.
TEST(Art, SizesRoundHalfAwayFromZero) {
    struct Case {
        const char* name;
        std::uint32_t w, h;
    } cases[] = {
        {"faceplate@1x.png", 1120, 546},    {"faceplate@1.5x.png", 1680, 819},
        {"faceplate@2x.png", 2240, 1092},   {"page_op_5@1.5x.png", 1680, 819},
        {"fader_18x68_2@1x.png", 18, 11},   {"fader_18x68_2@1.5x.png", 27, 16},
        {"fader_18x68_2@2x.png", 36, 22},   {"key_54x19_1@1.5x.png", 81, 29},
        {"key_140x15_0@1.5x.png", 210, 23}, {"knob_30_0@1.5x.png", 45, 45},
    };
    const std::vector<Output> all = make_art::outputs();
    for (const Case& c : cases) {
        const auto it =
            std::find_if(all.begin(), all.end(), [&](const Output& o) { return o.name == c.name; });
        ASSERT_NE(it, all.end()) << c.name;
        EXPECT_EQ(it->width, c.w) << c.name;
        EXPECT_EQ(it->height, c.h) << c.name;
    }
}

// Every image of the faceplate tables carries the committed PNG of its scale.
TEST(Art, TablesCarryTheEmbeddedArt) {
    std::vector<std::pair<std::string, const tessaplate_core::Image*>> images{
        {"faceplate", &zorta::FACEPLATE}};
    for (const auto& g : zorta::PAGES)
        for (std::size_t p = 0; p < g.pages.size(); ++p)
            images.emplace_back("page_" + std::string(g.name) + "_" + std::to_string(p), &g.pages[p]);
    for (const tessaplate_core::Skin* s : zorta::skins::ALL)
        for (std::size_t f = 0; f < s->frames.size(); ++f)
            images.emplace_back(std::string(s->name) + "_" + std::to_string(f), &s->frames[f]);
    ASSERT_EQ(images.size(), 48u);
    for (const auto& [stem, img] : images) {
        ASSERT_EQ(img->variants.size(), 3u) << stem;
        for (const tessaplate_core::ImageVariant& v : img->variants) {
            const std::string name = stem + "@" + make_art::scale_text(v.scale) + "x.png";
            const std::vector<std::uint8_t> file = read_file(ART_DIR / name);
            EXPECT_TRUE(std::equal(v.data.begin(), v.data.end(), file.begin(), file.end()))
                << name << ": " << v.data.size() << " embedded bytes, " << file.size() << " in the file";
        }
    }
}

// Under the centre of every control, and either side of it, the faceplate (or the overlay of the
// control's page) shows the face its kind is drawn on.
TEST(Art, EveryControlSitsOnItsSocket) {
    std::map<int, Pixmap> faces;  // by page, -1 for the faceplate
    const auto face = [&](std::optional<ControlPage> page) -> const Pixmap& {
        const int key = page ? page->group * 100 + page->page : -1;
        auto it = faces.find(key);
        if (it == faces.end())
            it = faces.emplace(key, make_art::draw_faceplate(1.0f, page, false)).first;
        return it->second;
    };
    for (const Control& c : zorta::CONTROLS) {
        const Pixmap& p = face(c.page);
        const Rgba want = make_art::socket_colour(c);
        const float cy = c.rect.y + c.rect.h / 2;
        std::vector<float> xs{c.rect.x + c.rect.w / 2};
        if (c.kind != ControlKind::Action)
            xs.insert(xs.end(), {c.rect.x + 0.3f * c.rect.w, c.rect.x + 0.7f * c.rect.w});
        for (float x : xs) {
            const Pixel got = at(p, x, cy);
            EXPECT_TRUE(same(got, want))
                << c.id << " at " << x << "," << cy << ": " << int(got.r) << "," << int(got.g) << ","
                << int(got.b) << " instead of " << int(want.r) << "," << int(want.g) << "," << int(want.b);
        }
    }
}

// Legends: never on another control that is shown with them, never below 7 pixels, and their
// ink stays inside the boxes the plan gives (so the overlap check is about what is drawn).
TEST(Art, LegendsStayOffOtherControls) {
    const make_art::Plan& plan = make_art::plan();
    std::set<tessaplate_core::ControlId> named;
    for (const make_art::Legend& l : plan.legends) {
        named.insert(l.control);
        const Control& own = zorta::CONTROLS[l.control];
        EXPECT_GE(l.size, 7.0f) << l.text;
        if (l.on_face) {
            EXPECT_GE(l.box.x, own.rect.x) << l.text;
            EXPECT_LE(l.box.x + l.box.w, own.rect.x + own.rect.w) << l.text;
        }
        for (const Control& o : zorta::CONTROLS) {
            if (o.index == own.index)
                continue;
            if (o.page && own.page && o.page->group == own.page->group && o.page->page != own.page->page)
                continue;
            const Rect a = l.box, b = o.rect;
            EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h)
                << "the legend " << l.text << " of " << own.id << " lies on " << o.id;
        }
    }
    // Legends and controls sit inside a section frame; frames meet only when one holds the other.
    const auto inside = [](const Rect& a, const Rect& f) {
        return a.x >= f.x && a.y >= f.y && a.x + a.w <= f.x + f.w && a.y + a.h <= f.y + f.h;
    };
    const auto framed = [&](const Rect& a) {
        return std::any_of(plan.sections.begin(), plan.sections.end(),
                           [&](const make_art::Section& s) { return inside(a, s.frame); });
    };
    for (const make_art::Legend& l : plan.legends)
        EXPECT_TRUE(framed(l.box)) << "the legend " << l.text;
    for (const Control& c : zorta::CONTROLS)
        EXPECT_TRUE(framed(c.rect)) << c.id << " is in no section";
    for (const make_art::Section& a : plan.sections)
        for (const make_art::Section& b : plan.sections) {
            if (&a == &b || inside(a.frame, b.frame) || inside(b.frame, a.frame))
                continue;
            const Rect p = a.frame, q = b.frame;
            EXPECT_FALSE(p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h)
                << a.title << " and " << b.title << " overlap";
        }

    // Every control a musician handles is named, the operator rows by the headings of the first.
    for (const Control& c : zorta::CONTROLS) {
        if (c.kind == ControlKind::Canvas || c.kind == ControlKind::Preset || c.id == "algo_prev" ||
            c.id == "algo_next")
            continue;
        const bool later_op_row = c.id.size() > 3 && c.id[0] == 'o' && c.id[1] == 'p' && c.id[2] >= '2' &&
                                  c.id[2] <= '6' && c.id[3] == '_' && !c.page;
        if (later_op_row)
            continue;
        EXPECT_TRUE(named.count(c.index)) << c.id << " has no legend";
    }

    // Ink check on the faceplate and one page of each group, at scale 1.
    std::vector<std::optional<ControlPage>> pages{std::nullopt};
    for (std::uint16_t g = 0; g < zorta::PAGES.size(); ++g)
        pages.push_back(ControlPage{g, 0});
    for (const auto& page : pages) {
        const Pixmap with = make_art::draw_faceplate(1.0f, page, true);
        const Pixmap without = make_art::draw_faceplate(1.0f, page, false);
        for (std::uint32_t y = 0; y < with.height(); ++y)
            for (std::uint32_t x = 0; x < with.width(); ++x) {
                if (with.pixel(x, y) == without.pixel(x, y))
                    continue;
                bool inside = false;
                for (const make_art::Legend& l : plan.legends) {
                    if (l.page && l.page != page)
                        continue;
                    const Rect b{l.box.x - 1, l.box.y - 1, l.box.w + 2, l.box.h + 2};
                    inside = inside || b.contains(x + 0.5f, y + 0.5f);
                }
                for (const Control& c : zorta::CONTROLS)  // the printed arrows of the step keys
                    if (c.id == "algo_prev" || c.id == "algo_next")
                        inside = inside || c.rect.contains(x + 0.5f, y + 0.5f);
                ASSERT_TRUE(inside) << "ink outside every legend box at " << x << "," << y;
            }
    }
}

// A page overlay is the faceplate outside its group's region; inside, the six operator pages
// differ from one another (at least by the operator number of their title).
TEST(Art, PagesDifferOnlyInsideTheirRegion) {
    for (const float scale : {1.0f, 1.5f}) {
        const Pixmap base = make_art::draw_faceplate(scale, std::nullopt);
        std::vector<Pixmap> op_pages;
        for (std::uint16_t g = 0; g < zorta::PAGES.size(); ++g) {
            const tessaplate_core::PixelRect region = zorta::PAGES[g].region.to_physical(scale);
            for (std::uint16_t p = 0; p < zorta::PAGES[g].pages.size(); ++p) {
                Pixmap page = make_art::draw_faceplate(scale, ControlPage{g, p});
                bool differs_inside = false;
                for (std::uint32_t y = 0; y < base.height(); ++y)
                    for (std::uint32_t x = 0; x < base.width(); ++x) {
                        const bool in = static_cast<std::int64_t>(x) >= region.x && x < region.x + region.w &&
                                        static_cast<std::int64_t>(y) >= region.y && y < region.y + region.h;
                        if (in)
                            differs_inside = differs_inside || !(page.pixel(x, y) == base.pixel(x, y));
                        else
                            ASSERT_EQ(page.pixel(x, y), base.pixel(x, y))
                                << "page " << g << "/" << p << " at " << x << "," << y;
                    }
                EXPECT_TRUE(differs_inside) << "page " << g << "/" << p;
                if (g == zorta::PAGE_OP)
                    op_pages.push_back(std::move(page));
            }
        }
        for (std::size_t a = 0; a < op_pages.size(); ++a)
            for (std::size_t b = a + 1; b < op_pages.size(); ++b)
                EXPECT_FALSE(op_pages[a].bytes() == op_pages[b].bytes())
                    << "operator pages " << a << " and " << b;
    }
}

// A key's lit frame is plainly another picture than its unlit one: laid on the key face, most of
// the lit key reads warm (the accent), hardly any of the unlit one does.
TEST(Art, LitKeysDifferClearly) {
    const Rgba face = make_art::socket::KEY;
    const auto warm_share = [&](const Pixmap& frame) {
        std::size_t warm = 0;
        for (std::uint32_t y = 0; y < frame.height(); ++y)
            for (std::uint32_t x = 0; x < frame.width(); ++x) {
                const Pixel p = frame.pixel(x, y);  // premultiplied: over the face is p + face * (1 - a)
                const auto over = [&](int c, int f) { return c + f * (255 - p.a) / 255; };
                const int r = over(p.r, face.r), g = over(p.g, face.g), b = over(p.b, face.b);
                if (r >= g + 15 && g >= b + 10)
                    ++warm;
            }
        return static_cast<double>(warm) / (static_cast<double>(frame.width()) * frame.height());
    };
    for (const tessaplate_core::Skin* s : zorta::skins::ALL) {
        if (s->name.substr(0, 3) != "key")
            continue;
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            EXPECT_GT(warm_share(make_art::draw_frame(*s, 1, scale)), 0.5) << s->name << " lit at " << scale;
            EXPECT_LT(warm_share(make_art::draw_frame(*s, 0, scale)), 0.15)
                << s->name << " unlit at " << scale;
        }
    }
}

}  // namespace
