/*
 * Checks the faceplate tables against each other and against fixed numbers, then checks the
 * drawing made from them. The structural tests come first in the chain of trust: a control's index
 * equals its place in CONTROLS, and later tests rely on that to address controls, states and hit
 * results by one number. Groups and pages are then matched through the lookups of LAYOUT, and the
 * skin, page and font tests look at the embedded art itself. The last test feeds the same layout
 * to two compositors, one redrawn piece by piece and one drawn once, and compares their pixels.
 */
#include "zorta/faceplate.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "tessaplate-core/compositor.hpp"
#include "tessaplate-core/widget_select.hpp"

using tessaplate_core::Control;
using tessaplate_core::ControlKind;
using tessaplate_core::ControlPage;
using tessaplate_core::Image;
using tessaplate_core::Rect;
using zorta::CONTROLS;
using zorta::LAYOUT;
using zorta::PAGES;

namespace {

// Scans from the start and gives the index of the first match, or nullopt for an unknown id. Ids
// are unique (ControlsStructure checks it), so the first match is the only one.
std::optional<std::size_t> find(std::string_view id) {
    for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
        if (CONTROLS[i].id == id)
            return i;
    }
    return std::nullopt;
}

void expect_three_scales(const Image& image) {
    // The assertion guards the three indexed reads below. In a helper it leaves only the helper,
    // so the calling test goes on to its next image.
    ASSERT_EQ(image.variants.size(), 3u);
    EXPECT_EQ(image.source_kind, Image::PNG_BYTES);
    EXPECT_EQ(image.variants[0].scale, 1.0f);
    EXPECT_EQ(image.variants[1].scale, 1.5f);
    EXPECT_EQ(image.variants[2].scale, 2.0f);
}

}  // namespace

TEST(Faceplate, ControlsStructure) {
    ASSERT_EQ(CONTROLS.size(), 191u);
    // Comparing the data pointers shows that the layout views the CONTROLS array itself, not a
    // copy that could drift from it.
    EXPECT_EQ(LAYOUT.controls.data(), CONTROLS.data());
    EXPECT_EQ(LAYOUT.width, 1120.0f);
    EXPECT_EQ(LAYOUT.height, 546.0f);

    std::set<std::string_view> ids;
    for (std::size_t i = 0; i < CONTROLS.size(); ++i) {
        const Control& c = CONTROLS[i];
        SCOPED_TRACE(std::string(c.id));
        // The index doubles as the control's id: hit tests return it and the redraw test uses it
        // to address the widget states, so inserting a control in the middle means renumbering
        // those after it.
        EXPECT_EQ(c.index, i);
        EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id";
        EXPECT_GE(c.rect.x, 0.0f);
        EXPECT_GE(c.rect.y, 0.0f);
        EXPECT_GT(c.rect.w, 0.0f);
        EXPECT_GT(c.rect.h, 0.0f);
        EXPECT_LE(c.rect.x + c.rect.w, 1120.0f);
        EXPECT_LE(c.rect.y + c.rect.h, 546.0f);
        // Only radios and tabs belong to a group. They must name it, while the other kinds leave
        // the name empty and keep position 0.
        const bool grouped = c.kind == ControlKind::Radio || c.kind == ControlKind::Tab;
        EXPECT_EQ(!c.group.empty(), grouped);
        if (!grouped) {
            EXPECT_EQ(c.position, 0);
        }
        // Sprite art is drawn at the control's size.
        if (c.skin) {
            // Stops before frames[0] is read from an empty list.
            ASSERT_FALSE(c.skin->frames.empty());
            EXPECT_EQ(c.skin->frames[0].width, c.rect.w);
            EXPECT_EQ(c.skin->frames[0].height, c.rect.h);
        }
        // A paged control sits inside the region its page group shows.
        if (c.page) {
            // The group number is used as an index into PAGES on the next line, so a bad one has
            // to end the test here.
            ASSERT_LT(c.page->group, PAGES.size());
            const auto& g = PAGES[c.page->group];
            EXPECT_LT(c.page->page, g.pages.size());
            EXPECT_GE(c.rect.x, g.region.x);
            EXPECT_GE(c.rect.y, g.region.y);
            EXPECT_LE(c.rect.x + c.rect.w, g.region.x + g.region.w);
            EXPECT_LE(c.rect.y + c.rect.h, g.region.y + g.region.h);
        }
        // The faceplate uses none of these four kinds; a control that starts to use one has to
        // change this list too.
        EXPECT_NE(c.kind, ControlKind::Selector);
        EXPECT_NE(c.kind, ControlKind::Toggle);
        EXPECT_NE(c.kind, ControlKind::Dropdown);
        EXPECT_NE(c.kind, ControlKind::Scope);
    }
}

TEST(Faceplate, RadioGroupsAndTabsAreComplete) {
    // Group sizes are counted from the raw control list, so the layout's own grouping below is
    // compared with an independent count.
    std::map<std::string_view, std::size_t> radio_sizes;
    for (const Control& c : CONTROLS) {
        if (c.kind == ControlKind::Radio)
            ++radio_sizes[c.group];
    }
    EXPECT_EQ(radio_sizes.size(),
              11u);  // assign, distribution, filter mode and slope, quality, 6 ratio modes
    for (auto [name, size] : radio_sizes) {
        auto group = LAYOUT.radio_group(name);
        ASSERT_EQ(group.size(), size);
        // Members come back ordered by position, and the id ends in that position: the third
        // member of filter_mode is filter_mode_2 at position 2.
        for (std::size_t p = 0; p < size; ++p) {
            EXPECT_EQ(group[p]->position, p) << name;
            EXPECT_EQ(group[p]->id, std::string(name) + "_" + std::to_string(p));
        }
    }
    // A missing name would be inserted here with size 0 and fail the comparison. The insertion
    // harms nothing because the number of groups has already been checked.
    EXPECT_EQ(radio_sizes["filter_mode"], 4u);
    EXPECT_EQ(radio_sizes["op4_ratio_mode"], 2u);

    const std::pair<std::string_view, std::size_t> groups[] = {{"fx", 4}, {"op", 6}, {"show", 2}};
    // The order of the page groups is part of the contract: 0 is fx, 1 is op and 2 is show.
    // ControlPage values and the arrays of shown pages in the other tests use these numbers
    // directly.
    for (std::uint16_t g = 0; g < 3; ++g) {
        EXPECT_EQ(PAGES[g].name, groups[g].first);
        EXPECT_EQ(LAYOUT.page_group(groups[g].first), g);
        ASSERT_EQ(PAGES[g].pages.size(), groups[g].second);
        auto tabs = LAYOUT.tabs(g);
        ASSERT_EQ(tabs.size(), groups[g].second);
        for (std::size_t p = 0; p < tabs.size(); ++p) {
            EXPECT_EQ(tabs[p]->position, p);
            EXPECT_EQ(tabs[p]->id, std::string(groups[g].first) + "_" + std::to_string(p));
        }
        // Page images have the size of the whole faceplate, not of the region they show, so a page
        // shares the faceplate's coordinates and needs no offset.
        for (const Image& page : PAGES[g].pages) {
            EXPECT_EQ(page.width, 1120.0f);
            EXPECT_EQ(page.height, 546.0f);
            expect_three_scales(page);
        }
    }
    EXPECT_EQ(PAGES[0].region, (Rect{448, 436, 456, 104}));
    EXPECT_EQ(PAGES[1].region, (Rect{448, 54, 456, 266}));
    EXPECT_EQ(PAGES[2].region, (Rect{814, 162, 76, 44}));
}

TEST(Faceplate, OperatorFamiliesRepeat) {
    const char* ROW[] = {"level", "pan", "phase", "role"};
    const char* PAGE[] = {"lcd",  "read",   "ratio_mode_0", "ratio_mode_1", "num",    "denom",
                          "fine", "detune", "fixed_hz",     "vel_sens",     "ks_rate"};
    // Operators are numbered from 1 in parameter ids but from 0 in tab ids, tab positions and page
    // numbers, hence the k - 1 throughout.
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        const std::string op = "op" + std::to_string(k) + "_";
        // Operator rows are 38 pixels apart, so the tab of operator 6 sits 190 pixels below the
        // first, at y = 287.
        const float dy = 38.0f * static_cast<float>(k - 1);
        // Each operator takes five consecutive controls from index 11: its tab, then the four of
        // ROW. For operator 3 the tab is 11 + 5 * 2 = 21, which puts op3_level at 22 and op3_pan
        // at 23.
        const Control& tab = CONTROLS[11 + 5 * (k - 1)];
        EXPECT_EQ(tab.id, "op_" + std::to_string(k - 1));
        EXPECT_EQ(tab.rect, (Rect{234, 97 + dy, 50, 22}));
        EXPECT_EQ(tab.position, k - 1);
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(CONTROLS[12 + 5 * (k - 1) + j].id, op + ROW[j]);
        EXPECT_EQ(CONTROLS[12 + 5 * (k - 1)].rect, (Rect{294, 96 + dy, 24, 24}));
        EXPECT_EQ(CONTROLS[15 + 5 * (k - 1)].rect, (Rect{412, 101 + dy, 28, 14}));
        for (int j = 0; j < 11; ++j) {
            // Paged controls run in blocks of eleven from index 122. Operator 2 starts at 133, and
            // "fine" is entry 6 of PAGE, so op2_fine is 139.
            const Control& c = CONTROLS[122 + 11 * (k - 1) + j];
            EXPECT_EQ(c.id, op + PAGE[j]);
            EXPECT_EQ(c.page, (ControlPage{1, static_cast<std::uint16_t>(k - 1)}));
            EXPECT_EQ(c.rect, CONTROLS[122 + j].rect) << "pages share their layout";
        }
    }
    // Fixed indices back up the arithmetic above, and an id that is not found compares unequal to
    // any number.
    EXPECT_EQ(find("op3_pan"), 23u);
    EXPECT_EQ(find("op3_level"), 22u);
    EXPECT_EQ(find("op2_fine"), 139u);
    EXPECT_EQ(find("op6_ks_rate"), 187u);
}

// Spot checks across the table, from the first control to the last, with and without skins and
// pages. They catch a shifted or mistyped row that still satisfies the structural rules.
TEST(Faceplate, ControlsAsTranscribed) {
    struct Case {
        std::size_t index;
        std::string_view id;
        ControlKind kind;
        Rect rect;
        std::string_view skin;
        std::optional<ControlPage> page;
    } cases[] = {
        {0, "program", ControlKind::Preset, {212, 19, 276, 18}, "", std::nullopt},
        {6, "algo", ControlKind::Canvas, {21, 82, 184, 180}, "", std::nullopt},
        {10, "feedback", ControlKind::Knob, {165, 273, 30, 30}, "knob_30", std::nullopt},
        {45, "mod_env_delay", ControlKind::Fader, {923, 198, 18, 68}, "fader_18x68", std::nullopt},
        {72, "filter_enable", ControlKind::Button, {92, 441, 18, 12}, "key_18x12", std::nullopt},
        {88, "scope", ControlKind::Canvas, {928, 352, 168, 64}, "", std::nullopt},
        {95, "gain_reduction", ControlKind::Meter, {1077, 427, 6, 92}, "", std::nullopt},
        {107, "phaser_spread", ControlKind::Knob, {622, 503, 24, 24}, "knob_24", ControlPage{0, 1}},
        {113, "delay_sync", ControlKind::Button, {764, 467, 50, 17}, "key_50x17", ControlPage{0, 2}},
        {190, "curve_right", ControlKind::Button, {814, 185, 76, 19}, "key_76x19", ControlPage{2, 1}},
    };
    for (const auto& c : cases) {
        const Control& got = CONTROLS[c.index];
        SCOPED_TRACE(c.index);
        EXPECT_EQ(got.id, c.id);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.rect, c.rect);
        // A control without a skin compares as an empty name, so the table needs no separate flag
        // for it.
        EXPECT_EQ(got.skin ? got.skin->name : std::string_view(), c.skin);
        EXPECT_EQ(got.page, c.page);
    }
}

TEST(Faceplate, OnlyTheShownFxPageIsHit) {
    const char* ON[] = {"dyn_on", "phaser_on", "delay_on", "reverb_on"};
    for (std::uint16_t page = 0; page < 4; ++page) {
        const Control& on = CONTROLS[*find(ON[page])];
        // The four switches share one rectangle, so geometry alone cannot tell them apart; the hit
        // depends entirely on which page is shown.
        EXPECT_EQ(on.rect, (Rect{838, 460, 56, 17}));
        // One shown page per page group, in the order of PAGES. Only the fx entry varies.
        const std::uint16_t shown[] = {page, 0, 0};
        EXPECT_EQ(LAYOUT.hit_test_shown(shown, 840, 462), on.index) << ON[page];
    }
    const std::uint16_t shown[] = {0, 0, 0};
    EXPECT_EQ(LAYOUT.hit_test_shown(shown, 1050, 430), std::nullopt);  // the output meter takes no input
}

TEST(Faceplate, Skins) {
    ASSERT_EQ(zorta::skins::ALL.size(), 17u);
    std::set<std::string_view> names;
    for (const auto* skin : zorta::skins::ALL) {
        SCOPED_TRACE(std::string(skin->name));
        EXPECT_TRUE(names.insert(skin->name).second);
        EXPECT_EQ(skin->sweep, 270.0f);
        const bool knob = skin->name.starts_with("knob_");
        // Only knob art repeats after a full turn; the other skins have period 0.
        EXPECT_EQ(skin->period, knob ? 360.0f : 0.0f);
        EXPECT_EQ(skin->frames.size(), skin->name == "fader_18x68" ? 3u : 2u);
        for (const Image& f : skin->frames)
            expect_three_scales(f);
    }
    const auto& fader = zorta::skins::FADER_18X68.frames;
    // The fader's third frame is much shorter than the control: 10.8 high, where the first frame
    // fills the full 68.
    EXPECT_EQ(fader[2].width, 18.0f);
    EXPECT_EQ(fader[2].height, 10.8f);
    EXPECT_EQ(zorta::skins::KEY_140X15.frames[1].width, 140.0f);
    EXPECT_EQ(zorta::FACEPLATE.width, 1120.0f);
    expect_three_scales(zorta::FACEPLATE);
}

TEST(Faceplate, LcdFont) {
    const auto& font = zorta::lcd_font::FONT;
    EXPECT_EQ(font.width, 5);
    EXPECT_EQ(font.height, 7);
    EXPECT_EQ(font.advance, 6);
    ASSERT_EQ(font.glyphs.size(), 96u);
    for (std::size_t i = 0; i < font.glyphs.size(); ++i) {
        const auto& g = font.glyphs[i];
        // Entries 0 to 94 run from the space at 0x20 to 0x7E, and entry 95 is the degree sign.
        EXPECT_EQ(g.ch, i < 95 ? static_cast<char32_t>(0x20 + i) : U'\u00B0');
        ASSERT_EQ(g.rows.size(), 7u);
        bool lit = false;
        for (auto row : g.rows) {
            EXPECT_EQ(row & 0xE0, 0) << "only five dots per row";
            lit = lit || row != 0;
        }
        // The space is the one blank glyph; any other with no dot lit is a hole in the table.
        EXPECT_EQ(lit, g.ch != U' ') << static_cast<std::uint32_t>(g.ch);
    }
    const std::uint8_t A[] = {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11};
    const std::uint8_t DEGREE[] = {0x0C, 0x12, 0x12, 0x0C, 0x00, 0x00, 0x00};
    ASSERT_NE(font.find(U'A'), nullptr);
    EXPECT_TRUE(std::equal(A, A + 7, font.find(U'A')->rows.begin()));
    EXPECT_TRUE(std::equal(DEGREE, DEGREE + 7, font.find(U'\u00B0')->rows.begin()));
    for (auto row : font.find(U'L')->rows)
        EXPECT_TRUE(row & 0x10) << "bit 4 is the leftmost dot";
    // Characters outside the table give a null pointer, 0x7F being the first code past the ASCII
    // run.
    EXPECT_EQ(font.find(U'\u00E9'), nullptr);
    EXPECT_EQ(font.find(0x7F), nullptr);
    // Width counts characters, not bytes: the degree sign takes two bytes in UTF-8, yet three
    // characters at an advance of 6 give 18.
    EXPECT_EQ(font.text_width("90\u00B0"), 18u);
}

// The faceplate's own art and widgets, redrawn damage by damage at every zoom, stay what a fresh
// full render draws: sprites turned and placed at fractional pixels included.
TEST(Faceplate, RedrawnDamageEqualsAFreshRender) {
    using namespace tessaplate_core;
    // A fixed seed makes a failing sequence of values and rectangles repeat on the next run.
    std::mt19937 rng(546);
    auto unit = [&] { return static_cast<float>(rng() % 1001) / 1000.0f; };
    const Layout& layout = zorta::LAYOUT;
    // Makes one widget per control in layout order, so that widget, state and control share an
    // index.
    auto widgets = [&](SkinCache& skins) {
        std::vector<std::unique_ptr<Widget>> out;
        for (const Control& c : layout.controls)
            out.push_back(widget_for(c, skins));
        return out;
    };
    // 1.25 has no image variant of its own, unlike the other three scales.
    for (const float scale : {1.0f, 1.25f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        SkinCache skins;
        auto comp = Compositor::with_widgets(layout, widgets(skins));
        // The scale is set before frame_size() is read, because the pixmap below has to match the
        // scaled frame.
        comp.set_scale(scale);
        EmbeddedRaster source(zorta::FACEPLATE, FACEPLATE_FALLBACK);
        std::vector<WidgetState> states(layout.controls.size());
        for (WidgetState& s : states)
            s.value = unit();
        Pixmap frame(comp.frame_size().width, comp.frame_size().height);
        // The first render fills the frame. The same pixmap is then kept through all rounds, so
        // anything a later render fails to redraw stays visible as a stale pixel.
        comp.render(frame.view(), source, states);
        for (int round = 0; round < 4; ++round) {
            // Forty changes pile up before one render, which makes their damage overlap. The extra
            // rectangles start inside the frame and are 1 to 40 pixels a side, so they can run
            // past its right and bottom edges.
            for (int i = 0; i < 40; ++i) {
                const auto id = static_cast<ControlId>(rng() % layout.controls.size());
                states[id].value = unit();
                // A changed value has to be reported as damage, or the control would keep its old
                // picture in the frame.
                comp.damage_control(id);
                // Damage cutting through controls at any corner.
                comp.damage({static_cast<std::int32_t>(rng() % frame.width()),
                             static_cast<std::int32_t>(rng() % frame.height()),
                             static_cast<std::uint32_t>(1 + rng() % 40),
                             static_cast<std::uint32_t>(1 + rng() % 40)});
            }
            comp.render(frame.view(), source, states);
        }
        // A cache of its own keeps the reference from reusing sprites that the first compositor
        // has already prepared.
        SkinCache fresh_skins;
        auto fresh = Compositor::with_widgets(layout, widgets(fresh_skins));
        fresh.set_scale(scale);
        EmbeddedRaster fresh_source(zorta::FACEPLATE, FACEPLATE_FALLBACK);
        Pixmap full(frame.width(), frame.height());
        fresh.render(full.view(), fresh_source, states);
        // Differences are counted and checked once, so a broken redraw gives one failure per scale
        // instead of one per pixel. The match is exact, with no tolerance.
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < full.height(); ++y)
            for (std::uint32_t x = 0; x < full.width(); ++x)
                differing += frame.pixel(x, y) != full.pixel(x, y);
        EXPECT_EQ(differing, 0u);
    }
}
