/*
 * Draws a synthesizer panel with cairo and writes it as PNG files: the bare faceplate, one
 * faceplate per control page, and the frames of the control skins, each at the scales its image
 * lists. The layout is worked out once in plan(): legends are placed first, then section frames
 * are fitted round the controls and those legends, and text that cannot fit throws. Faceplates are
 * built in a fixed order of gradient, section fields, grain, sockets and text, while skin frames
 * are drawn apart. write_all lists the outputs, renders them on several threads that share the
 * finished plan but hold a font each, and writes the files only after every drawing has succeeded.
 */
#include "art.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "png.hpp"
#include "zorta/bindings.hpp"
#include "zorta/display_text.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"

namespace make_art {

using tessaplate_core::Control;
using tessaplate_core::ControlKind;
using tessaplate_core::ControlPage;
using tessaplate_core::Image;
using tessaplate_core::Pixmap;
using tessaplate_core::Skin;

namespace {

constexpr double PI = 3.14159265358979323846;

// ---- Look ---------------------------------------------------------------------------------------

constexpr Rgba PANEL_TOP{55, 56, 60, 255};
constexpr Rgba PANEL_BOTTOM{37, 38, 41, 255};
constexpr Rgba HEADER_TOP{30, 31, 34, 255};
constexpr Rgba HEADER_BOTTOM{25, 26, 28, 255};
// In logical units. fill_background multiplies it by the scale, while draw_brand uses it as it is
// and snaps the edge line to the pixel grid.
constexpr float HEADER_HEIGHT = 50;

constexpr Rgba TITLE{226, 148, 70, 255};
constexpr Rgba LEGEND{204, 203, 197, 255};
constexpr Rgba LEGEND_DIM{150, 150, 148, 255};
constexpr Rgba ACCENT{255, 154, 46, 255};
constexpr Rgba POINTER{238, 236, 230, 255};

// The size make_legend starts from. It shrinks towards LEGEND_MIN_SIZE first and only then gives
// up tracking.
constexpr float LEGEND_SIZE = 7.5f;
constexpr float LEGEND_MIN_SIZE = 7.0f;
constexpr float LEGEND_TRACKING = 0.55f;
constexpr float TITLE_SIZE = 8.0f;
constexpr float TITLE_TRACKING = 1.1f;

// How far each kind's recess reaches beyond its control's rect.
constexpr float LCD_BEZEL = 5.0f;
// The glass reaches 2 units past the control's rect and the bezel 5, which leaves a visible rim 3
// units wide.
constexpr float LCD_MARGIN = 2.0f;

// alpha multiplies the colour's own alpha: {0, 0, 0, 110} with 0.5 gives about 0.22. The source
// stays set on the context until something replaces it.
void set(cairo_t* cr, Rgba c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0 * alpha);
}

// Only adds to the current path; the caller sets a source and then fills or strokes.
void rrect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // The radius is held to half the shorter side: a 4 by 10 rect with radius 3 is drawn with 2.
    // The outer max keeps it from going negative when a side does.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    // Without a new sub-path cairo would draw a line from the current point to the first arc. The
    // straight sides come from cairo joining each arc to the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

// Grows the rect by d on each side, so width and height gain 2 * d and the centre stays put.
Rect inflate(Rect r, float d) {
    return {r.x - d, r.y - d, r.w + 2 * d, r.h + 2 * d};
}

Rect unite(Rect a, Rect b) {
    // An empty first rect gives way to the second, so make_sections can start from Rect{} without
    // pulling the origin into the box. The second rect is taken as it is.
    if (a.w <= 0 || a.h <= 0)
        return b;
    const float x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const float x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool overlaps(Rect a, Rect b) {
    // The comparisons are strict, so rects that merely touch do not overlap: one ending at x = 10
    // and one starting at 10 give false.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// ---- Fonts --------------------------------------------------------------------------------------

// One FreeType face per thread: a face must not be used by two threads at once.
struct Font {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairo = nullptr;
    cairo_font_options_t* options = nullptr;

    Font() {
        if (FT_Init_FreeType(&lib) != 0)
            throw std::runtime_error("FreeType does not start");
        if (FT_New_Face(lib, MAKE_ART_FONT, 0, &face) != 0)
            throw std::runtime_error(std::string("cannot open the font ") + MAKE_ART_FONT);
        // The cairo face refers to the FreeType face, so face must stay open for as long as cairo
        // may use it.
        cairo = cairo_ft_font_face_create_for_ft_face(face, 0);
        options = cairo_font_options_create();
        // Unhinted outlines with grey coverage: the same shapes at every scale.
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    }
    ~Font() {
        // Released in the reverse order of creation, since each object depends on the one made
        // before it.
        cairo_font_options_destroy(options);
        cairo_font_face_destroy(cairo);
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    // A copy would release the same handles a second time in its destructor.
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
};

Font& font() {
    // Built when a thread first needs text and destroyed when that thread ends. The main thread
    // gets one while planning, and each worker of write_all that draws text gets its own.
    thread_local Font f;
    return f;
}

// Sets the three parts of the font state that a scaled font is derived from, so it has to run
// before cairo_get_scaled_font or any measuring.
void use_font(cairo_t* cr, float size) {
    cairo_set_font_face(cr, font().cairo);
    cairo_set_font_options(cr, font().options);
    cairo_set_font_size(cr, size);
}

// Letters set one by one with extra tracking; returns the glyphs and the run's width.
std::vector<cairo_glyph_t> glyph_run(cairo_t* cr, const std::string& text, float size, float tracking,
                                     double& width) {
    use_font(cr, size);
    // Borrowed from the context, so it is not destroyed here.
    cairo_scaled_font_t* sf = cairo_get_scaled_font(cr);
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    if (cairo_scaled_font_text_to_glyphs(sf, 0, 0, text.c_str(), static_cast<int>(text.size()), &glyphs,
                                         &count, nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot shape \"" + text + "\"");
    // Copied into a vector so that cairo's array can be freed at once and later errors cannot leak
    // it.
    std::vector<cairo_glyph_t> run(glyphs, glyphs + count);
    cairo_glyph_free(glyphs);
    double x = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
        cairo_text_extents_t e;
        run[i].x = x;
        run[i].y = 0;
        cairo_glyph_extents(cr, &run[i], 1, &e);
        // Tracking goes between letters and not after the last: three letters with an advance of 5
        // and a tracking of 1 make a run 17 wide. This keeps centred text centred. An empty text
        // has width 0.
        x += e.x_advance + (i + 1 < run.size() ? tracking : 0);
    }
    width = x;
    return run;
}

// A context needs a surface even if nothing is drawn, so this holds a one-pixel surface just for
// measuring. It has no scale, so results are in logical units.
struct Measurer {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    ~Measurer() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

double text_width(const std::string& text, float size, float tracking) {
    Measurer m;
    double w = 0;
    glyph_run(m.cr, text, size, tracking, w);
    return w;
}

// Height of the capitals above the baseline, per unit of font size.
double cap_height() {
    // Measured once, and safe when several threads come first, because a local static is
    // initialised under a lock. y_bearing is negative for ink above the baseline, hence the minus:
    // a bearing of -70 at size 100 gives 0.7.
    static const double cap = [] {
        Measurer m;
        use_font(m.cr, 100);
        cairo_text_extents_t e;
        cairo_text_extents(m.cr, "H", &e);
        return -e.y_bearing / 100.0;
    }();
    return cap;
}

void draw_text(cairo_t* cr, const std::string& text, double x, double baseline, float size, float tracking,
               Rgba colour) {
    double w = 0;
    // glyph_run starts each run at the origin. The loop moves it so that x is the left end and
    // baseline the line the letters stand on.
    std::vector<cairo_glyph_t> run = glyph_run(cr, text, size, tracking, w);
    for (cairo_glyph_t& g : run)
        g.x += x, g.y += baseline;
    set(cr, colour);
    cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size()));
}

std::string upper(std::string_view s) {
    std::string out(s);
    // Changes ASCII letters only; other bytes, such as those of a UTF-8 character, pass through
    // unchanged.
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// ---- What each control is called ----------------------------------------------------------------

const Control* find(std::string_view id) {
    // A linear search that returns a pointer into the static table, or null if the id is unknown.
    for (const Control& c : zorta::CONTROLS)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Operator number of an "opN_..." id and the rest of the id, or 0.
int op_of(std::string_view id, std::string_view& rest) {
    // "op3_role" gives 3 with rest set to "role". "op7_role" and "op3_" give 0, and rest is then
    // left untouched, so callers test the number before they read it.
    if (id.size() > 4 && id.substr(0, 2) == "op" && id[2] >= '1' && id[2] <= '6' && id[3] == '_') {
        rest = id.substr(4);
        return id[2] - '0';
    }
    return 0;
}

// The parameter a control edits: the first its binding names (wrappers append the parameters
// they only watch), or none for controls bound to no parameter.
std::optional<std::uint32_t> param_of(const Control& c) {
    // The bindings are built once, with state objects made for this purpose, merely to ask them
    // for their parameters. They are looked up by control index, so the array must be in the order
    // of the controls; at() throws if the index is beyond it.
    static const std::vector<std::unique_ptr<tessaplate_model::Binding>> bindings =
        zorta::controls_for(std::make_shared<zorta::LcdScale>(), std::make_shared<zorta::OperatorState>())
            .into_array();
    const std::vector<std::uint32_t> params = bindings.at(c.index)->params();
    if (params.empty())
        return std::nullopt;
    return params.front();
}

// A parameter's name without the words its section title already says.
std::string short_name(std::string_view name) {
    // Takes off "Op N ": "Op 3 Level" becomes "Level". The digit itself is not checked.
    if (name.size() > 5 && name.substr(0, 3) == "Op " && name[4] == ' ')
        name.remove_prefix(5);
    // At most one of these prefixes goes, because of the break. The size test is strict, so a name
    // is never cut down to nothing.
    for (std::string_view prefix : {"Stack ", "Filter ", "LFO1 ", "LFO2 ", "Dyn ", "Phaser ", "Delay ",
                                    "Reverb ", "Mod Env ", "PEG ", "Master ", "Cutoff "}) {
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    // Abbreviations that read well in a list but not printed on a panel.
    static const std::map<std::string_view, std::string_view> PRINTED{
        {"FB", "Feedback"}, {"KeyTrk", "Key Track"}, {"Vol", "Volume"}, {"Reso", "Resonance"}};
    // Looked up after the prefix is gone, so "Filter Reso" is first cut to "Reso" and then printed
    // as "Resonance".
    const auto it = PRINTED.find(name);
    return std::string(it == PRINTED.end() ? name : it->second);
}

// The legend of a control, or none for the displays that draw their own contents.
std::optional<std::string> legend_text(const Control& c) {
    static const std::map<std::string_view, std::string_view> FIXED{
        {"browse", "Browse"},      {"save", "Save"},           {"save_as", "Save As"},
        {"random", "Random"},      {"matrix", "Matrix"},       {"algo_pick", "Pick"},
        {"show_0", "Envelope"},    {"show_1", "Key Scale"},    {"mod_env_shape", "Exp Curve"},
        {"curve_eg", "Exp Curve"}, {"curve_left", "Left Exp"}, {"curve_right", "Right Exp"},
        {"fx_0", "Dynamics"},      {"fx_1", "Phaser"},         {"fx_2", "Delay"},
        {"fx_3", "Reverb"},        {"output", "Out"},          {"gain_reduction", "GR"},
    };
    // Fixed names come first, so they win over the rules below, including the one that gives
    // canvases no legend.
    if (const auto it = FIXED.find(c.id); it != FIXED.end())
        return upper(it->second);
    if (c.kind == ControlKind::Tab && c.group == "op")
        return "OP " + std::to_string(c.position + 1);
    // An empty string, like no value, makes make_legends skip the control; draw_layer adds the
    // arrows later.
    if (c.id == "algo_prev" || c.id == "algo_next")
        return std::string();  // arrows, drawn
    std::string_view rest;
    if (op_of(c.id, rest) && rest == "role")
        return std::string("ROLE");
    if (c.kind == ControlKind::Canvas)
        return std::nullopt;  // the displays' own titles and the section's say what they show
    const std::optional<std::uint32_t> p = param_of(c);
    if (!p)
        return std::nullopt;
    // The parameter id doubles as the index into PARAMS.
    const tessaplate_model::ParamSpec& spec = zorta::PARAMS[*p];
    // A radio key stands for one choice of its parameter, so it shows the label at its own
    // position and not the parameter's name.
    if (c.kind == ControlKind::Radio)
        return upper(spec.kind.labels[c.position]);
    return upper(short_name(spec.name));
}

bool is_key(const Control& c) {
    // A control without a skin has no key frame to show a lamp on, so it does not count as a key
    // whatever its kind.
    return c.skin &&
           (c.kind == ControlKind::Button || c.kind == ControlKind::Radio || c.kind == ControlKind::Tab);
}

// Where a key's legend and its lamp sit, relative to the key's top left.
struct KeyFace {
    Rect text;
    Rect lamp;
    bool has_text = true;
};

// Both make_legends and key_frame take their geometry from here, so the printed legend and the
// lamp drawn over it cannot drift apart.
KeyFace key_face(float w, float h) {
    KeyFace f;
    if (w < 24) {
        // Too small for a legend: the whole key is a lamp button.
        f.has_text = false;
        f.lamp = {w * 0.25f, h * 0.36f, w * 0.5f, h * 0.28f};
        f.text = {};
        return f;
    }
    // A 40 by 20 key gets a lamp 1.8 high at y = 16 and a text area of 36 by 14.5. Below a height
    // of about 16.7 the 1.5 minimum applies.
    const float lamp_h = std::max(1.5f, 0.09f * h);
    const float lamp_y = h - 2.2f - lamp_h;
    f.lamp = {3.0f, lamp_y, w - 6.0f, lamp_h};
    f.text = {2.0f, 1.0f, w - 4.0f, lamp_y - 1.5f};
    return f;
}

// ---- The plan: legends and sections -------------------------------------------------------------

Legend make_legend(const Control& c, const std::string& text, float cx, float top, float max_w) {
    // top is where the capitals begin and cx the centre of the text. Both are logical panel
    // coordinates, except where a caller moves the legend afterwards.
    float size = LEGEND_SIZE, tracking = LEGEND_TRACKING;
    double w = text_width(text, size, tracking);
    // Goes from 7.5 to 7.25 to 7.0 and stops as soon as the text fits.
    while (w > max_w && size > LEGEND_MIN_SIZE) {
        size = std::max(LEGEND_MIN_SIZE, size - 0.25f);
        w = text_width(text, size, tracking);
    }
    // Spacing shrinks in steps of 0.1 down to exactly 0, and only once the smallest size has
    // proved too wide.
    while (w > max_w && tracking > 0) {
        tracking = std::max(0.0f, tracking - 0.1f);
        w = text_width(text, size, tracking);
    }
    // A legend that still does not fit stops the whole run, so a layout change cannot leave text
    // spilling over unnoticed.
    if (w > max_w)
        throw std::runtime_error("legend \"" + text + "\" of " + std::string(c.id) + " does not fit");
    const float cap = static_cast<float>(cap_height() * size);
    Legend l;
    l.text = text;
    l.size = size;
    l.tracking = tracking;
    l.x = cx - static_cast<float>(w) / 2;
    l.baseline = top + cap;
    // The box has half a unit of air on each side. legend_clear tests it and make_sections puts it
    // inside the section frame.
    l.box = {l.x - 0.5f, top - 0.5f, static_cast<float>(w) + 1.0f, cap + 1.0f};
    l.control = c.index;
    l.page = c.page;
    return l;
}

// Controls shown together with `c` (those on no page, and those on c's page).
bool shown_with(const Control& a, const Control& b) {
    // A control without a page is on the panel whichever pages are chosen, so it can meet any
    // other control.
    if (!a.page || !b.page)
        return true;
    // Each group has its own current page, so pages of two different groups can be visible
    // together. Within one group only equal pages can.
    if (a.page->group != b.page->group)
        return true;
    return a.page->page == b.page->page;
}

bool legend_clear(const Legend& l, const Control& own) {
    for (const Control& o : zorta::CONTROLS) {
        // Skips the legend's own control and those on sibling pages, which may use the same spot
        // because they are never shown with it.
        if (o.index == own.index || !shown_with(o, own))
            continue;
        if (overlaps(l.box, o.rect))
            return false;
    }
    return true;
}

std::vector<Legend> make_legends() {
    std::vector<Legend> out;
    // Capital height at the normal size. A legend that make_legend shrinks keeps the top worked
    // out from this, so its baseline moves up slightly.
    const float cap = static_cast<float>(cap_height() * LEGEND_SIZE);
    for (const Control& c : zorta::CONTROLS) {
        const std::optional<std::string> text = legend_text(c);
        if (!text || text->empty())
            continue;
        const Rect r = c.rect;
        std::string_view rest;
        const int op = op_of(c.id, rest);
        // An operator control without a page belongs to the table that shows the six operators
        // together; those with a page belong to the operator editor.
        const bool op_row = op && !c.page;
        if (op_row && op != 1)
            continue;  // the operator row is one table: its first row carries the headings
        Legend l;
        if (is_key(c) && key_face(r.w, r.h).has_text) {
            const KeyFace f = key_face(r.w, r.h);
            // Centres the capitals, not the whole line box, in the area above the lamp.
            const float top = r.y + f.text.y + (f.text.h - cap) / 2;
            l = make_legend(c, *text, r.x + f.text.x + f.text.w / 2, top, f.text.w);
            l.on_face = true;
        } else if (c.kind == ControlKind::Action) {
            float w = r.w;
            if (c.id == "matrix")
                w -= 22;  // the route count sits in its own well on the right
            // The 6 units leave 3 free at each end. For "matrix" the centre moves left along with
            // the reduced width.
            l = make_legend(c, *text, r.x + w / 2, r.y + (r.h - cap) / 2, w - 6);
            l.on_face = true;
        } else if (op_row) {
            // Column headings share one line above the first row, clear of the scale marks.
            float row_top = r.y;
            // Takes the highest top edge in the first row, because its controls differ in height
            // and each heading must sit on the same line.
            for (const Control& o : zorta::CONTROLS) {
                std::string_view orest;
                if (op_of(o.id, orest) == 1 && !o.page)
                    row_top = std::min(row_top, o.rect.y);
            }
            l = make_legend(c, *text, r.x + r.w / 2, row_top - 5.5f - cap, 40);
        } else if (is_key(c)) {
            // A lamp button: its legend beside it.
            l = make_legend(c, *text, 0, r.y + (r.h - cap) / 2, 80);
            // The legend was made around x = 0 because its left edge is what matters here. The box
            // has to move with it, or the overlap test and the section frames would use the old
            // place.
            l.x = r.x + r.w + 4;
            l.box.x = l.x - 0.5f;
        } else {
            // A meter's recess reaches 2 units below its rect, so its legend needs a wider gap.
            const float gap = c.kind == ControlKind::Meter ? 3.5f : 2.5f;
            l = make_legend(c, *text, r.x + r.w / 2, r.y + r.h + gap, 70);
        }
        // A legend on a face lies on its own control by design, so only legends beside, above or
        // below a control are tested.
        if (!l.on_face && !legend_clear(l, c))
            throw std::runtime_error("the legend of " + std::string(c.id) + " covers another control");
        out.push_back(l);
    }
    return out;
}

// How far a control's drawing reaches beyond its rect.
Rect drawn_extent(const Control& c) {
    // These margins follow what the socket functions draw: 5 for an LCD bezel, 1 for a role tag, 2
    // for a meter and 3 for the preset field. If one of those changes, change it here too, or the
    // drawing may leave its section frame.
    if (c.kind == ControlKind::Canvas) {
        std::string_view rest;
        if (op_of(c.id, rest) && rest == "role")
            return inflate(c.rect, 1);
        return inflate(c.rect, LCD_BEZEL);
    }
    if (c.kind == ControlKind::Meter)
        return inflate(c.rect, 2);
    if (c.kind == ControlKind::Preset)
        return inflate(c.rect, 3);
    return inflate(c.rect, 1.5f);
}

double title_width(const std::string& title, float size = TITLE_SIZE, float tracking = TITLE_TRACKING) {
    Measurer m;
    double w = 0;
    glyph_run(m.cr, title, size, tracking, w);
    return w;
}

// Pages count from 0 and titles from 1, so "OPERATOR {}" on page 0 reads "OPERATOR 1". A pattern
// without "{}" is returned as it is.
std::string page_title(const std::string& pattern, std::uint16_t page) {
    const std::size_t at = pattern.find("{}");
    if (at == std::string::npos)
        return pattern;
    return pattern.substr(0, at) + std::to_string(page + 1) + pattern.substr(at + 2);
}

// The widest title a section shows on any of its pages.
double section_title_width(const Section& s) {
    if (!s.page)
        return title_width(s.title, s.title_size, s.title_tracking);
    double w = 0;
    // The base layer is drawn without knowing the page, so the gap in its rim has to suit the
    // longest title of the group.
    for (std::uint16_t p = 0; p < zorta::PAGES[s.page->group].pages.size(); ++p)
        w = std::max(w, title_width(page_title(s.title, p), s.title_size, s.title_tracking));
    return w;
}

// Describes a section before its size is known: has picks the controls, and the four numbers are
// the space between their drawn extent and the frame.
struct SectionDef {
    std::string title;
    std::function<bool(const Control&)> has;
    // The top is usually larger because the title straddles the upper edge and hangs down into the
    // frame.
    float left = 7, top = 9, right = 7, bottom = 5;
    std::optional<std::uint16_t> page_group{};  // the title names the page: "{}" is its number
};

bool id_in(const Control& c, std::initializer_list<std::string_view> ids) {
    return std::find(ids.begin(), ids.end(), c.id) != ids.end();
}
// substr stops at the end of a short id, so an id shorter than the prefix simply compares unequal.
bool id_starts(const Control& c, std::string_view prefix) {
    return c.id.substr(0, prefix.size()) == prefix;
}

// Works in three passes: fit a frame round each section's contents, line up the shared edges, then
// fit the titles to the final widths. The titles must come last because alignment can widen a
// frame.
std::vector<Section> make_sections(const std::vector<Legend>& legends) {
    const auto op_row = [](const Control& c) {
        std::string_view rest;
        return (c.kind == ControlKind::Tab && c.group == "op") || (op_of(c.id, rest) && !c.page);
    };
    // Used for two sections: the envelope frame holds these controls, and the operator frame takes
    // them in too so that it encloses that inner frame.
    const auto show = [](const Control& c) {
        return id_in(c, {"show_0", "show_1", "curve_eg", "curve_left", "curve_right"});
    };
    std::vector<SectionDef> defs{
        {"PRESETS",
         [](const Control& c) {
             return id_in(c, {"program", "browse", "save", "save_as", "random"});
         },
         8, 7, 8, 6},
        {"MODULATION", [](const Control& c) { return c.id == "matrix"; }, 8, 7, 8, 6},
        {"ALGORITHM", [](const Control& c) { return id_starts(c, "algo") || c.id == "feedback"; }},
        {"OPERATORS", op_row},
        {"OPERATOR {}",
         [&](const Control& c) { return (c.page && c.page->group == zorta::PAGE_OP) || show(c); }, 7, 9, 7, 5,
         zorta::PAGE_OP},
        {"ENV · KEY SCALING", show, 6, 9, 6, 5},
        {"PITCH ENVELOPE",
         [](const Control& c) {
             return id_in(c, {"peg", "peg_depth"});
         }},
        {"MOD ENVELOPE", [](const Control& c) { return id_starts(c, "mod_env"); }},
        {"VOICE",
         [](const Control& c) {
             return id_in(c, {"assign_mode_0", "assign_mode_1", "legato", "glide_time"});
         },
         7, 9, 7, 4},
        {"STACK", [](const Control& c) { return id_starts(c, "stack_"); }, 7, 9, 7, 4},
        {"LFO 1", [](const Control& c) { return id_starts(c, "lfo1_"); }, 6, 9, 3, 4},
        {"LFO 2", [](const Control& c) { return id_starts(c, "lfo2_"); }, 3, 9, 6, 4},
        {"FILTER", [](const Control& c) { return id_starts(c, "filter_") || c.id == "hp_cutoff"; }, 7, 7.5f,
         7, 5},
        {"EFFECTS",
         [](const Control& c) { return (c.page && c.page->group == zorta::PAGE_FX) || id_starts(c, "fx_"); },
         7, 7.5f, 7, 5},
        {"MASTER",
         [](const Control& c) {
             return id_in(c, {"scope", "master_volume", "master_tune", "limiter_on", "quality_0", "quality_1",
                              "output", "gain_reduction"});
         }},
    };
    std::vector<Section> out;
    for (const SectionDef& d : defs) {
        // Starts empty, which unite treats as "nothing yet", so the first matching control sets
        // the box.
        Rect box{};
        for (const Control& c : zorta::CONTROLS) {
            if (!d.has(c))
                continue;
            box = unite(box, drawn_extent(c));
            for (const Legend& l : legends)
                if (l.control == c.index)
                    box = unite(box, l.box);
        }
        Section s;
        s.title = d.title;
        // With the default margins a box at 10, 20 of 100 by 50 gives a frame at 3, 11 of 114 by
        // 64.
        s.frame = {box.x - d.left, box.y - d.top, box.w + d.left + d.right, box.h + d.top + d.bottom};
        // Only the group matters here. The page number 0 is never read as the page to show;
        // draw_layer passes the real one.
        if (d.page_group)
            s.page = ControlPage{*d.page_group, 0};
        out.push_back(s);
    }
    // Sections that share a row or a column share its edges, so the panel reads as a grid.
    const auto by_title = [&](std::string_view t) -> Rect& {
        // Returns a reference into out, so no section may be added while one is in use. An unknown
        // title throws, which catches a misspelt name in the align calls.
        for (Section& s : out)
            if (s.title == t)
                return s.frame;
        throw std::runtime_error("no section " + std::string(t));
    };
    enum Edge { Left, Top, Right, Bottom };
    const auto align = [&](Edge e, std::initializer_list<std::string_view> titles) {
        // Finds the outermost edge among the named sections: the smallest for left and top, the
        // largest for right and bottom. Frames therefore only grow and keep their contents inside.
        float v = (e == Left || e == Top) ? 1e9f : -1e9f;
        for (std::string_view t : titles) {
            const Rect& r = by_title(t);
            const float x = e == Left ? r.x : e == Top ? r.y : e == Right ? r.x + r.w : r.y + r.h;
            v = (e == Left || e == Top) ? std::min(v, x) : std::max(v, x);
        }
        for (std::string_view t : titles) {
            Rect& r = by_title(t);
            // The width takes up the shift so that the right edge stays where it was: x = 12 and w
            // = 50 moved to 10 becomes w = 52. The width must change first, as it needs the old x;
            // the top case works the same way.
            if (e == Left)
                r.w += r.x - v, r.x = v;
            if (e == Top)
                r.h += r.y - v, r.y = v;
            if (e == Right)
                r.w = v - r.x;
            if (e == Bottom)
                r.h = v - r.y;
        }
    };
    // Each call reads the frames as the earlier calls left them, so the order counts where a
    // section appears in several lists, as "MASTER" does.
    align(Top, {"PRESETS", "MODULATION"});
    align(Bottom, {"PRESETS", "MODULATION"});
    align(Top, {"ALGORITHM", "OPERATORS", "OPERATOR {}", "PITCH ENVELOPE"});
    align(Bottom, {"ALGORITHM", "OPERATORS", "OPERATOR {}", "MOD ENVELOPE"});
    align(Left, {"PITCH ENVELOPE", "MOD ENVELOPE", "MASTER"});
    align(Right, {"PITCH ENVELOPE", "MOD ENVELOPE", "MASTER", "MODULATION"});
    align(Left, {"ALGORITHM", "VOICE", "FILTER"});
    align(Top, {"VOICE", "STACK", "LFO 1", "LFO 2", "MASTER"});
    align(Bottom, {"VOICE", "STACK", "LFO 1", "LFO 2"});
    align(Top, {"FILTER", "EFFECTS"});
    align(Bottom, {"FILTER", "EFFECTS", "MASTER"});
    // A title runs at most to the frame's far corner; narrow frames get a tighter, smaller one.
    for (Section& s : out) {
        if (s.frame.w < 120)
            s.title_indent = 6;
        // Spacing is reduced first, then the size, and a title that still does not fit is an
        // error. A frame 100 wide with an indent of 6 has room for 88 units.
        while (section_title_width(s) > s.frame.w - 2 * s.title_indent && s.title_tracking > 0.3f)
            s.title_tracking -= 0.1f;
        while (section_title_width(s) > s.frame.w - 2 * s.title_indent && s.title_size > 7.0f)
            s.title_size -= 0.25f;
        if (section_title_width(s) > s.frame.w - 2 * s.title_indent)
            throw std::runtime_error("the title " + s.title + " does not fit its frame");
    }
    return out;
}

// ---- Background ---------------------------------------------------------------------------------

std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    // Packs x and y into one 64-bit value and mixes it with shifts and wrapping multiplications.
    // No state is kept, so the same input gives the same texture on each run and on any thread.
    std::uint64_t h = (std::uint64_t{x} << 32 | y) ^ (std::uint64_t{salt} * 0x9E3779B97F4A7C15ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::uint32_t>(h);
}

// -1..1
float noise(std::uint32_t x, std::uint32_t y, std::uint32_t salt) {
    // Maps the low 16 bits onto the range: 0 gives -1 and 65535 gives 1.
    return static_cast<float>(hash(x, y, salt) & 0xFFFF) / 32767.5f - 1.0f;
}

// The graphite plate: a vertical gradient in whole levels, a brightness that changes from row to
// row, and (`add_grain`, once the section fields are laid on) a brushed grain of whole levels
// from a tile 128 device pixels wide and 4 rows high. After the PNG row filters every plain row
// then repeats the one 4 rows above, close enough for deflate to find it, while no repeat is
// visible at this strength.
void fill_background(Pixmap& p, float scale) {
    const float header = HEADER_HEIGHT * scale;
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        // Judged at the pixel's centre. At scale 1 row 49 is the last of the header, and row 50,
        // with its centre at 50.5, starts the plate. t starts again near 0 there.
        const bool in_header = static_cast<float>(y) + 0.5f < header;
        const float t =
            in_header ? (static_cast<float>(y) + 0.5f) / header
                      : (static_cast<float>(y) + 0.5f - header) / (static_cast<float>(p.height()) - header);
        const Rgba a = in_header ? HEADER_TOP : PANEL_TOP, b = in_header ? HEADER_BOTTOM : PANEL_BOTTOM;
        // One value per row, added before rounding and shared by the three channels, so it changes
        // the brightness but hardly the hue.
        const float row = 0.9f * noise(0, y, 1);
        // Halfway down the plate red is 55 + (37 - 55) * 0.5 = 46 before the row value is added.
        // The clamp guards the cast to 8 bits.
        const auto level = [&](std::uint8_t u, std::uint8_t v) {
            const float c = static_cast<float>(u) + (static_cast<float>(v) - static_cast<float>(u)) * t + row;
            return static_cast<std::uint8_t>(std::clamp(std::lround(c), 0L, 255L));
        };
        const tessaplate_core::Pixel px{level(a.r, b.r), level(a.g, b.g), level(a.b, b.b), 255};
        for (std::uint32_t x = 0; x < p.width(); ++x)
            p.set_pixel(x, y, px);
    }
}

void add_grain(Pixmap& p) {
    // Rounding 1.4 times a noise value gives only -1, 0 or 1, so the grain moves a channel by one
    // level at most.
    std::array<std::array<int, 128>, 4> tile{};
    for (std::uint32_t ty = 0; ty < 4; ++ty)
        for (std::uint32_t tx = 0; tx < 128; ++tx)
            tile[ty][tx] = static_cast<int>(std::lround(1.4f * noise(tx, ty, 2)));
    for (std::uint32_t y = 0; y < p.height(); ++y) {
        const std::array<int, 128>& grain = tile[y % 4];
        for (std::uint32_t x = 0; x < p.width(); ++x) {
            const int n = grain[x % 128];
            const tessaplate_core::Pixel v = p.pixel(x, y);
            // The same step goes to red, green and blue, which keeps the grain free of colour; the
            // clamp stops 0 and 255 from wrapping round.
            const auto ch = [&](std::uint8_t c) {
                return static_cast<std::uint8_t>(std::clamp(c + n, 0, 255));
            };
            p.set_pixel(x, y, {ch(v.r), ch(v.g), ch(v.b), 255});
        }
    }
}

// ---- Drawing helpers ----------------------------------------------------------------------------

struct Ctx {
    // Lets cairo draw straight into a Pixmap's memory. The Pixmap must outlive this object, and
    // its pixels should be read or set directly only after this object is gone.
    cairo_surface_t* surface;
    cairo_t* cr;
    double sx, sy;  // device pixels per logical pixel
    Ctx(Pixmap& p, double sx_, double sy_) : sx(sx_), sy(sy_) {
        surface =
            cairo_image_surface_create_for_data(p.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(p.width()),
                                                static_cast<int>(p.height()), static_cast<int>(p.stride()));
        cr = cairo_create(surface);
        // From here on drawing code works in logical panel units, whatever the output scale.
        cairo_scale(cr, sx, sy);
    }
    ~Ctx() {
        cairo_destroy(cr);
        // Makes sure that pending drawing has reached the Pixmap before its pixels are used
        // elsewhere.
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    // Based on sx alone and used for vertical sizes too. sx and sy differ only by the rounding of
    // the image size to whole pixels.
    double px() const { return 1.0 / sx; }  // one device pixel, in logical units
    // A logical coordinate moved onto the device pixel grid.
    double snap(double v) const { return std::round(v * sx) / sx; }
};

// A rounded rect hairline, one device pixel wide, on the pixel grid.
void hairline_rect(Ctx& g, Rect r, double radius, Rgba colour) {
    // A stroke is centred on its path, so the path runs through pixel centres. At scale 2 a left
    // edge of 10.3 snaps to 10.5 and the path lies at 10.75, so the line covers 10.5 to 11.0,
    // exactly one pixel. Without the half pixel it would blur over two.
    const double x0 = g.snap(r.x) + g.px() / 2, y0 = g.snap(r.y) + g.px() / 2;
    const double x1 = g.snap(r.x + r.w) - g.px() / 2, y1 = g.snap(r.y + r.h) - g.px() / 2;
    rrect(g.cr, x0, y0, x1 - x0, y1 - y0, radius);
    cairo_set_line_width(g.cr, g.px());
    set(g.cr, colour);
    cairo_stroke(g.cr);
}

void fill_rrect(Ctx& g, Rect r, double radius, Rgba colour) {
    rrect(g.cr, r.x, r.y, r.w, r.h, radius);
    set(g.cr, colour);
    cairo_fill(g.cr);
}

void vgradient(cairo_t* cr, double y0, double y1, Rgba a, Rgba b, double alpha_a = 1, double alpha_b = 1) {
    // Leaves the current path alone, so a caller can lay the path first, call this and then fill.
    cairo_pattern_t* pat = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(pat, 0, a.r / 255.0, a.g / 255.0, a.b / 255.0, a.a / 255.0 * alpha_a);
    cairo_pattern_add_color_stop_rgba(pat, 1, b.r / 255.0, b.g / 255.0, b.b / 255.0, b.a / 255.0 * alpha_b);
    cairo_set_source(cr, pat);
    // The context holds its own reference, so ours can be dropped right away.
    cairo_pattern_destroy(pat);
}

// A recess: dark inside, lit from above, so its lower lip catches the light.
void recess(Ctx& g, Rect r, double radius, Rgba fill) {
    // Drawn first and 0.6 lower, so the fill above covers all of it but a thin line at the bottom.
    fill_rrect(g, {r.x, r.y + 0.6f, r.w, r.h}, radius, {255, 255, 255, 16});  // lower lip
    fill_rrect(g, r, radius, fill);
    hairline_rect(g, r, radius, {0, 0, 0, 110});
}

// ---- Faceplate ----------------------------------------------------------------------------------

void draw_title(Ctx& g, const Section& s, const std::string& title) {
    const float cap = static_cast<float>(cap_height() * s.title_size);
    // Puts the middle of the capitals on the frame's top edge, in the gap that draw_section leaves
    // in the rim.
    draw_text(g.cr, title, s.frame.x + s.title_indent, s.frame.y + cap / 2, s.title_size, s.title_tracking,
              TITLE);
}

// The frame of a section: a faint darker field and a hairline rim, broken where the title sits.
void draw_section_field(Ctx& g, const Section& s) {
    // Laid on before the grain, which is why it is not part of draw_section. At 34 of 255 it
    // darkens the plate by about 13 percent, and a frame inside another is darkened twice.
    fill_rrect(g, s.frame, 5, {0, 0, 0, 34});
}

void draw_section(Ctx& g, const Section& s) {
    const Rect f = s.frame;
    // A dark line one pixel below the light rim makes the rim look engraved.
    hairline_rect(g, {f.x, f.y + static_cast<float>(g.px()), f.w, f.h}, 5, {0, 0, 0, 70});
    const double tw = section_title_width(s);
    const double x0 = g.snap(f.x) + g.px() / 2, y0 = g.snap(f.y) + g.px() / 2;
    const double x1 = g.snap(f.x + f.w) - g.px() / 2, y1 = g.snap(f.y + f.h) - g.px() / 2;
    const double r = 5;
    const double tx = f.x + s.title_indent;
    cairo_set_line_width(g.cr, g.px());
    set(g.cr, {255, 255, 255, 30});
    cairo_new_path(g.cr);
    // Starts 4 units right of the title, runs clockwise round the frame and ends 4 units left of
    // it. The path is left open, because closing it would draw a line through the title.
    cairo_move_to(g.cr, tx + tw + 4, y0);
    cairo_arc(g.cr, x1 - r, y0 + r, r, -PI / 2, 0);
    cairo_arc(g.cr, x1 - r, y1 - r, r, 0, PI / 2);
    cairo_arc(g.cr, x0 + r, y1 - r, r, PI / 2, PI);
    cairo_arc(g.cr, x0 + r, y0 + r, r, PI, 3 * PI / 2);
    cairo_line_to(g.cr, tx - 4, y0);
    cairo_stroke(g.cr);
    // A title that names its page belongs to the page layer, so draw_layer adds it there and only
    // the gap is left here.
    if (!s.page)
        draw_title(g, s, s.title);
}

void draw_knob_socket(Ctx& g, const Control& c) {
    // A knob 30 units wide gets a socket of radius 16.2, with scale marks running from 17.4 to
    // 19.2 units from its centre.
    const double cx = c.rect.x + c.rect.w / 2, cy = c.rect.y + c.rect.h / 2, r = c.rect.w / 2 + 1.2;
    cairo_arc(g.cr, cx, cy + 0.6, r, 0, 2 * PI);
    set(g.cr, {255, 255, 255, 18});
    cairo_fill(g.cr);
    cairo_arc(g.cr, cx, cy, r, 0, 2 * PI);
    set(g.cr, socket::KNOB);
    cairo_fill(g.cr);
    // Scale marks printed on the panel at the ends and the middle of the travel.
    set(g.cr, {150, 150, 148, 255});
    cairo_set_line_width(g.cr, std::max(0.7, g.px()));
    cairo_set_line_cap(g.cr, CAIRO_LINE_CAP_ROUND);
    for (double a : {-135.0, 0.0, 135.0}) {
        // The angle counts clockwise from straight up, hence sine for x and minus cosine for y.
        // -135 points to the lower left and 135 to the lower right.
        const double rad = a * PI / 180;
        cairo_move_to(g.cr, cx + (r + 1.2) * std::sin(rad), cy - (r + 1.2) * std::cos(rad));
        cairo_line_to(g.cr, cx + (r + 3.0) * std::sin(rad), cy - (r + 3.0) * std::cos(rad));
    }
    cairo_stroke(g.cr);
}

void draw_fader_socket(Ctx& g, const Control& c) {
    recess(g, inflate(c.rect, 1.5f), 3, socket::FADER);
}

void draw_key_socket(Ctx& g, const Control& c) {
    const Rect r = c.rect;
    // Three layers from the outside in: a faint highlight that shows mostly below, a dark rim one
    // unit wide, and the face, on which the legend is printed.
    fill_rrect(g, {r.x - 1, r.y - 0.4f, r.w + 2, r.h + 2}, 3.2, {255, 255, 255, 14});
    fill_rrect(g, inflate(r, 1), 3.2, {8, 8, 9, 255});
    fill_rrect(g, r, 2.4, socket::KEY);
}

// The arrows of the algorithm step keys, printed like their legends.
void draw_arrow(Ctx& g, const Control& c) {
    const Rect r = c.rect;
    const double cx = r.x + r.w / 2, cy = r.y + r.h / 2, s = 3.2;
    // The direction of the tip: -1 points left for the previous key and 1 points right for the
    // next. The triangle is 1.8 * 3.2 = 5.76 units long.
    const double d = c.id == "algo_prev" ? -1 : 1;
    cairo_move_to(g.cr, cx + d * s, cy);
    cairo_line_to(g.cr, cx - d * s * 0.8, cy - s);
    cairo_line_to(g.cr, cx - d * s * 0.8, cy + s);
    cairo_close_path(g.cr);
    set(g.cr, {222, 220, 214, 255});
    cairo_fill(g.cr);
}

// The finished look of an action key, shading included, is painted into the plate here, unlike the
// other keys, whose bevel and lamp come from key_frame.
void draw_action(Ctx& g, const Control& c) {
    const Rect r = c.rect;
    fill_rrect(g, {r.x - 1, r.y - 0.4f, r.w + 2, r.h + 2}, 3.6, {255, 255, 255, 14});
    fill_rrect(g, inflate(r, 1), 3.6, {8, 8, 9, 255});
    fill_rrect(g, r, 2.8, socket::ACTION);
    // Lit from above: a sheen on the upper third, a shade on the lower; the middle keeps the
    // face colour.
    rrect(g.cr, r.x, r.y, r.w, r.h, 2.8);
    cairo_pattern_t* pat = cairo_pattern_create_linear(0, r.y, 0, r.y + r.h);
    cairo_pattern_add_color_stop_rgba(pat, 0.0, 1, 1, 1, 0.10);
    cairo_pattern_add_color_stop_rgba(pat, 0.35, 1, 1, 1, 0.0);
    cairo_pattern_add_color_stop_rgba(pat, 0.65, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(pat, 1.0, 0, 0, 0, 0.22);
    cairo_set_source(g.cr, pat);
    cairo_fill(g.cr);
    cairo_pattern_destroy(pat);
    cairo_set_line_width(g.cr, g.px());
    set(g.cr, {255, 255, 255, 40});
    // The offset of one and a half pixels centres the line on the second pixel row, so it stays
    // sharp inside the edge.
    cairo_move_to(g.cr, r.x + 2.5, g.snap(r.y) + g.px() * 1.5);
    cairo_line_to(g.cr, r.x + r.w - 2.5, g.snap(r.y) + g.px() * 1.5);
    cairo_stroke(g.cr);
    // The well for the route count lies in the strip that make_legends keeps free of the legend;
    // the two widths have to change together.
    if (c.id == "matrix")
        recess(g, {r.x + r.w - 23, r.y + 4, 20, r.h - 8}, 2, socket::FIELD);
}

void draw_lcd_window(Ctx& g, const Control& c) {
    const Rect outer = inflate(c.rect, LCD_BEZEL);
    fill_rrect(g, {outer.x, outer.y + 0.8f, outer.w, outer.h}, 4.5, {255, 255, 255, 20});
    // The path is laid before vgradient sets the source, and the fill then uses both.
    rrect(g.cr, outer.x, outer.y, outer.w, outer.h, 4.5);
    vgradient(g.cr, outer.y, outer.y + outer.h, {8, 8, 9, 255}, {22, 22, 24, 255});
    cairo_fill(g.cr);
    const Rect glass = inflate(c.rect, LCD_MARGIN);
    fill_rrect(g, glass, 1.5, socket::LCD);
    // The glass edge: a shade of the LCD's ink, darker at the top where the bezel overhangs it.
    cairo_set_line_width(g.cr, g.px());
    hairline_rect(g, glass, 1.5, {32, 40, 30, 150});
}

void draw_meter_slot(Ctx& g, const Control& c) {
    recess(g, inflate(c.rect, 2), 2, socket::METER);
    if (c.id != "output")
        return;
    // dB marks left of the output meter: 0, -6, -12, -24, -36, -48 over a -60..0 scale.
    set(g.cr, {150, 150, 148, 255});
    cairo_set_line_width(g.cr, std::max(0.7, g.px()));
    for (double db : {0.0, -6.0, -12.0, -24.0, -36.0, -48.0, -60.0}) {
        // The scale is linear in decibels: on a meter 100 units high the mark for -12 lies 20
        // units below the top. The marks for 0 and -60 are longer.
        const double y = c.rect.y + c.rect.h * (-db / 60.0);
        const double len = db == 0 || db == -60 ? 4 : 2.5;
        cairo_move_to(g.cr, c.rect.x - 3 - len, y);
        cairo_line_to(g.cr, c.rect.x - 3, y);
    }
    cairo_stroke(g.cr);
}

void draw_socket(Ctx& g, const Control& c) {
    std::string_view rest;
    switch (c.kind) {
    case ControlKind::Knob:
        draw_knob_socket(g, c);
        break;
    case ControlKind::Fader:
        draw_fader_socket(g, c);
        break;
    case ControlKind::Button:
    case ControlKind::Radio:
    case ControlKind::Tab:
        draw_key_socket(g, c);
        break;
    case ControlKind::Action:
        draw_action(g, c);
        break;
    case ControlKind::Preset:
        recess(g, inflate(c.rect, 3), 4.5, socket::FIELD);
        break;
    case ControlKind::Meter:
        draw_meter_slot(g, c);
        break;
    case ControlKind::Canvas:
        // rest is read only if op_of found an operator, as it is not set otherwise. Role tags are
        // small labels, so they get a plain recess and not an LCD bezel.
        if (op_of(c.id, rest) && rest == "role")
            recess(g, inflate(c.rect, 1), 2.5, socket::TAG);
        else
            draw_lcd_window(g, c);
        break;
    // Other kinds get no socket; the plate shows through at their place.
    default:
        break;
    }
}

void draw_legend(Ctx& g, const Legend& l) {
    const Control& c = zorta::CONTROLS[l.control];
    Rgba colour = LEGEND;
    if (c.kind == ControlKind::Action)
        colour = {232, 230, 224, 255};
    else if (l.on_face)
        colour = {214, 212, 204, 255};
    std::string_view rest;
    // Comes last and so overrides the colours chosen above: the headings of the operator table are
    // dimmer than other legends.
    if (op_of(c.id, rest) && !c.page && c.kind != ControlKind::Tab)
        colour = LEGEND_DIM;
    draw_text(g.cr, l.text, l.x, l.baseline, l.size, l.tracking, colour);
}

void draw_brand(Ctx& g) {
    draw_text(g.cr, "zor-ta", 18, 32, 21, 0.4f, {236, 234, 228, 255});
    draw_text(g.cr, "SIX-OPERATOR FM SYNTHESIZER", 19.5, 43, 7, 0.9f, {150, 150, 148, 255});
    const std::string maker = "ORVANE LABS";
    const double w = text_width(maker, 7.5f, 1.6f);
    // Centred in the free stretch of the header between the preset keys and the matrix.
    const Control& random = *find("random");
    const Control& matrix = *find("matrix");
    // Halfway between the right edge of the random key and the left edge of the matrix key. Both
    // ids must exist in the control table, because find returns null for an unknown one.
    const double mid = (random.rect.x + random.rect.w + matrix.rect.x) / 2;
    draw_text(g.cr, maker, mid - w / 2, 30, 7.5f, 1.6f, {120, 120, 118, 255});
    // The header's lower edge: a dark line with a lit one under it.
    cairo_set_line_width(g.cr, g.px());
    set(g.cr, {0, 0, 0, 150});
    // Placed on the centre of the last pixel row of the header; the lit line below uses the row
    // after it.
    const double y = g.snap(HEADER_HEIGHT) - g.px() / 2;
    cairo_move_to(g.cr, 0, y);
    cairo_line_to(g.cr, zorta::FACEPLATE_WIDTH, y);
    cairo_stroke(g.cr);
    set(g.cr, {255, 255, 255, 22});
    cairo_move_to(g.cr, 0, y + g.px());
    cairo_line_to(g.cr, zorta::FACEPLATE_WIDTH, y + g.px());
    cairo_stroke(g.cr);
}

// With no page: everything on the plate whatever page is shown. With a page: only what that page adds.
void draw_layer(Ctx& g, std::optional<ControlPage> page, bool legends) {
    const Plan& pl = plan();
    // Group and page number must both match, so a page layer never brings in controls of a sibling
    // page or of the base layer.
    const auto wanted = [&](const std::optional<ControlPage>& p) {
        if (!page)
            return !p.has_value();
        return p.has_value() && *p == *page;
    };
    // Brand and section rims belong to the base layer alone. A page layer adds just its numbered
    // title, in the gap the rim has kept for it.
    if (!page) {
        draw_brand(g);
        for (const Section& s : pl.sections)
            draw_section(g, s);
    } else {
        for (const Section& s : pl.sections)
            if (s.page && s.page->group == page->group)
                draw_title(g, s, page_title(s.title, page->page));
    }
    for (const Control& c : zorta::CONTROLS)
        if (wanted(c.page))
            draw_socket(g, c);
    // Without legends the sockets, titles and brand are still drawn, but the arrows below are left
    // out, as they count as legends.
    if (!legends)
        return;
    for (const Legend& l : pl.legends)
        if (wanted(l.page))
            draw_legend(g, l);
    if (!page)
        for (const Control& c : zorta::CONTROLS)
            if (c.id == "algo_prev" || c.id == "algo_next")
                draw_arrow(g, c);
}

// ---- Skin frames --------------------------------------------------------------------------------

ControlKind kind_of(const Skin& skin) {
    // Compares addresses, not contents, so the skin must be the very object that a control refers
    // to. The first such control decides the kind.
    for (const Control& c : zorta::CONTROLS)
        if (c.skin == &skin)
            return c.kind;
    throw std::runtime_error("no control uses the skin " + std::string(skin.name));
}

// The part of a knob that does not turn: shadow, scale ring and skirt. The cap is a frame of its
// own, so it can be rotated without turning the light on these.
void knob_static(Ctx& g, float d) {
    cairo_t* cr = g.cr;
    const double c = d / 2, r = d / 2;
    // Shadow under the knob, softer toward its edge.
    for (int i = 0; i < 5; ++i) {
        // Five discs with radii from 0.80 to 0.94 of r. The middle lies under all five and gets
        // about 58 percent black, while the outermost band gets 16.
        cairo_arc(cr, c, c + 0.05 * r, r * (0.80 + 0.035 * i), 0, 2 * PI);
        set(cr, {0, 0, 0, 255}, 0.16);
        cairo_fill(cr);
    }
    // The scale groove, where a lit value arc runs, with fine marks along it.
    cairo_arc(cr, c, c, 0.955 * r, 0, 2 * PI);
    // Runs against the direction of the outer circle, so the winding rule leaves the inside empty
    // and only the ring between the two radii is filled.
    cairo_arc_negative(cr, c, c, 0.80 * r, 2 * PI, 0);
    set(cr, {11, 11, 12, 255});
    cairo_fill(cr);
    cairo_set_line_width(cr, std::max(0.05 * r, g.px() * 0.8));
    set(cr, {122, 122, 128, 255});
    for (int i = 0; i <= 10; ++i) {
        // Eleven marks, 27 degrees apart, cover the 270 degrees of travel; numbers 0, 5 and 10 are
        // longer.
        const double a = (-135 + 27.0 * i) * PI / 180;
        const double r0 = 0.83 * r, r1 = (i % 5 == 0 ? 0.95 : 0.92) * r;
        cairo_move_to(cr, c + r0 * std::sin(a), c - r0 * std::cos(a));
        cairo_line_to(cr, c + r1 * std::sin(a), c - r1 * std::cos(a));
    }
    cairo_stroke(cr);
    // The skirt: lit from above, so it stays upright while the cap turns.
    cairo_arc(cr, c, c, 0.76 * r, 0, 2 * PI);
    vgradient(cr, c - 0.76 * r, c + 0.76 * r, {96, 97, 104, 255}, {26, 26, 29, 255});
    cairo_fill(cr);
    cairo_arc(cr, c, c, 0.76 * r - g.px() / 2, 0, 2 * PI);
    cairo_set_line_width(cr, g.px());
    set(cr, {0, 0, 0, 140});
    cairo_stroke(cr);
}

void knob_cap(Ctx& g, float d) {
    cairo_t* cr = g.cr;
    // The cap's 0.62 of r leaves a band of the skirt, which reaches 0.76, visible round it.
    const double c = d / 2, r = d / 2, rc = 0.62 * r;
    // Turned metal: concentric shading only, so the cap looks the same at every angle.
    cairo_pattern_t* pat = cairo_pattern_create_radial(c, c, 0, c, c, rc);
    cairo_pattern_add_color_stop_rgb(pat, 0.0, 70 / 255.0, 71 / 255.0, 77 / 255.0);
    cairo_pattern_add_color_stop_rgb(pat, 0.75, 56 / 255.0, 57 / 255.0, 62 / 255.0);
    cairo_pattern_add_color_stop_rgb(pat, 1.0, 40 / 255.0, 41 / 255.0, 45 / 255.0);
    cairo_arc(cr, c, c, rc, 0, 2 * PI);
    cairo_set_source(cr, pat);
    cairo_fill(cr);
    cairo_pattern_destroy(pat);
    cairo_set_line_width(cr, std::max(0.035 * r, g.px() * 0.6));
    for (int i = 1; i <= 3; ++i) {
        cairo_arc(cr, c, c, rc * (0.25 * i), 0, 2 * PI);
        set(cr, {255, 255, 255, 255}, 0.035);
        cairo_stroke(cr);
    }
    cairo_arc(cr, c, c, rc - g.px() / 2, 0, 2 * PI);
    cairo_set_line_width(cr, g.px());
    set(cr, {0, 0, 0, 160});
    cairo_stroke(cr);
    // The pointer line, pointing up at mid travel.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 0.11 * r);
    set(cr, POINTER);
    // Drawn straight up, which is the middle of the travel, so the cap can be turned by up to 135
    // degrees either way to show a value.
    cairo_move_to(cr, c, c - 0.14 * r);
    cairo_line_to(cr, c, c - 0.56 * r);
    cairo_stroke(cr);
}

void fader_track(Ctx& g, float w, float h, float cap, bool lit) {
    cairo_t* cr = g.cr;
    // The centre of the cap travels from cap / 2 to h - cap / 2, and the slot reaches one unit
    // past both ends. With h = 100 and cap = 12 it runs from 5 to 95.
    const double sw = 4, x = w / 2 - sw / 2, y0 = cap / 2 - 1, y1 = h - cap / 2 + 1;
    // Scale marks either side of the slot, one per tenth of the travel.
    const double travel = std::max(h - cap, 1.0f);
    cairo_set_line_width(cr, std::max(0.6, g.px()));
    for (int i = 0; i <= 10; ++i) {
        // Mark 0 is at the bottom: with h = 100 and cap = 12 the marks go from y = 94 up to 6 in
        // steps of 8.8.
        const double y = cap / 2 + travel * (1 - i / 10.0);
        const double len = i % 5 == 0 ? 3.6 : 2.2;
        set(cr, lit ? Rgba{200, 140, 80, 255} : Rgba{120, 120, 126, 255});
        cairo_move_to(cr, x - 1.2 - len, y);
        cairo_line_to(cr, x - 1.2, y);
        cairo_move_to(cr, x + sw + 1.2, y);
        cairo_line_to(cr, x + sw + 1.2 + len, y);
        cairo_stroke(cr);
    }
    fill_rrect(g,
               {static_cast<float>(x), static_cast<float>(y0 + 0.6), static_cast<float>(sw),
                static_cast<float>(y1 - y0)},
               2, {255, 255, 255, 20});
    fill_rrect(
        g,
        {static_cast<float>(x), static_cast<float>(y0), static_cast<float>(sw), static_cast<float>(y1 - y0)},
        2, {5, 5, 6, 255});
    // Painted on top of the slot from wide and faint to narrow and bright, so the strip seems to
    // glow outwards.
    if (lit) {
        // A glowing strip in the slot, warmest at its middle.
        fill_rrect(g,
                   {static_cast<float>(x - 1), static_cast<float>(y0), static_cast<float>(sw + 2),
                    static_cast<float>(y1 - y0)},
                   2.5, {255, 154, 46, 60});
        fill_rrect(g,
                   {static_cast<float>(x + 0.8), static_cast<float>(y0 + 0.8), static_cast<float>(sw - 1.6),
                    static_cast<float>(y1 - y0 - 1.6)},
                   1.2, ACCENT);
        fill_rrect(g,
                   {static_cast<float>(w / 2 - 0.5), static_cast<float>(y0 + 1.2), 1.0f,
                    static_cast<float>(y1 - y0 - 2.4)},
                   0.5, {255, 214, 160, 255});
    }
}

void fader_cap(Ctx& g, float w, float h) {
    cairo_t* cr = g.cr;
    // A nearly opaque dark shape a little larger than the body, which stays visible as an outline
    // round it.
    rrect(cr, 0.3, 0.3, w - 0.6, h - 0.6, 1.8);
    set(cr, {0, 0, 0, 200});
    cairo_fill(cr);
    rrect(cr, 0.8, 0.6, w - 1.6, h - 1.4, 1.4);
    vgradient(cr, 0.6, h - 0.8, {112, 113, 120, 255}, {44, 45, 50, 255});
    cairo_fill(cr);
    // Grip grooves above and below the centre line.
    cairo_set_line_width(cr, std::max(0.5, g.px()));
    // Positions are fractions of the height, mirrored about the middle, where the pointer line
    // goes. Each groove is a dark line with a light one just beneath it.
    for (double f : {0.22, 0.34, 0.66, 0.78}) {
        set(cr, {0, 0, 0, 90});
        cairo_move_to(cr, 2.2, h * f);
        cairo_line_to(cr, w - 2.2, h * f);
        cairo_stroke(cr);
        set(cr, {255, 255, 255, 26});
        cairo_move_to(cr, 2.2, h * f + std::max(0.5, g.px()));
        cairo_line_to(cr, w - 2.2, h * f + std::max(0.5, g.px()));
        cairo_stroke(cr);
    }
    // At least one unit thick, so the line stays visible on a small cap.
    const double lt = std::max(0.12 * h, 1.0);
    fill_rrect(g, {0.15f * w, static_cast<float>(h / 2 - lt / 2), 0.7f * w, static_cast<float>(lt)}, lt / 2,
               POINTER);
}

void key_frame(Ctx& g, float w, float h, bool lit) {
    cairo_t* cr = g.cr;
    const double r = 2.4;
    // The same geometry that placed the legend, so the lamp ends below the text.
    const KeyFace f = key_face(w, h);
    // The face itself stays clear: the legend printed under the key shows through it.
    rrect(cr, 0, 0, w, h, r);
    cairo_pattern_t* pat = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgba(pat, 0.0, 1, 1, 1, 0.13);
    cairo_pattern_add_color_stop_rgba(pat, 0.45, 1, 1, 1, 0.03);
    cairo_pattern_add_color_stop_rgba(pat, 0.55, 0, 0, 0, 0.0);
    cairo_pattern_add_color_stop_rgba(pat, 1.0, 0, 0, 0, 0.22);
    cairo_set_source(cr, pat);
    cairo_fill(cr);
    cairo_pattern_destroy(pat);
    // A quarter-strength accent over the face tints the key but lets the legend beneath show
    // through.
    if (lit) {
        rrect(cr, 0, 0, w, h, r);
        set(cr, ACCENT, 0.25);
        cairo_fill(cr);
    }
    // Bevel: a lit top edge and a dark rim.
    cairo_set_line_width(cr, g.px());
    set(cr, {255, 255, 255, 255}, lit ? 0.30 : 0.20);
    cairo_move_to(cr, r, g.px() * 1.5);
    cairo_line_to(cr, w - r, g.px() * 1.5);
    cairo_stroke(cr);
    // Moved in by half a pixel so that the stroke stays inside the image and is not cut off at its
    // edge.
    rrect(cr, g.px() / 2, g.px() / 2, w - g.px(), h - g.px(), r);
    set(cr, lit ? Rgba{120, 70, 24, 255} : Rgba{6, 6, 7, 255}, 0.9);
    cairo_stroke(cr);
    // The lamp.
    const Rect l = f.lamp;
    if (lit) {
        // A halo 1.2 units wider on each side, under the lamp. rrect cuts the radius down to what
        // the shape allows.
        rrect(cr, l.x - 1.2, l.y - 1.2, l.w + 2.4, l.h + 2.4, l.h);
        set(cr, ACCENT, 0.35);
        cairo_fill(cr);
        rrect(cr, l.x, l.y, l.w, l.h, l.h / 2);
        set(cr, ACCENT);
        cairo_fill(cr);
        // A brighter core, half as high as the lamp and shortened by half a lamp height at each
        // end, so it stays within the rounded ends.
        rrect(cr, l.x + l.h / 2, l.y + l.h * 0.25, l.w - l.h, l.h * 0.5, l.h / 4);
        set(cr, {255, 222, 176, 255});
        cairo_fill(cr);
    } else {
        rrect(cr, l.x, l.y, l.w, l.h, l.h / 2);
        set(cr, {58, 40, 30, 255});
        cairo_fill(cr);
        // Shades the upper half so that the unlit lamp looks sunk into the key.
        rrect(cr, l.x, l.y, l.w, l.h * 0.5, l.h / 4);
        set(cr, {0, 0, 0, 90});
        cairo_fill(cr);
    }
}

}  // namespace

// ---- Public -------------------------------------------------------------------------------------

Rgba socket_colour(const Control& c) {
    std::string_view rest;
    // Gives the base colour that draw_socket paints under a control, so the two switches have to
    // agree. Buttons, radios and tabs share the default.
    switch (c.kind) {
    case ControlKind::Knob:
        return socket::KNOB;
    case ControlKind::Fader:
        return socket::FADER;
    case ControlKind::Action:
        return socket::ACTION;
    case ControlKind::Preset:
        return socket::FIELD;
    case ControlKind::Meter:
        return socket::METER;
    case ControlKind::Canvas:
        return op_of(c.id, rest) && rest == "role" ? socket::TAG : socket::LCD;
    default:
        return socket::KEY;
    }
}

// Turns a logical length into whole pixels: 7.5 at scale 1.5 is 11.25 and gives 11. The result is
// never 0, so an image always has some area.
std::uint32_t physical(float logical, float scale) {
    const double v = std::round(static_cast<double>(logical) * static_cast<double>(scale));
    // Written as a negated test so that NaN, which fails each comparison, also ends up as 1 and
    // never reaches the cast.
    if (!(v >= 1))
        return 1;
    return static_cast<std::uint32_t>(std::min(v, 4294967295.0));
}

// Built on the first call and shared afterwards. If the layout throws, nothing is kept and the
// next call tries again.
const Plan& plan() {
    static const Plan p = [] {
        Plan out;
        out.legends = make_legends();
        // Needs the finished legends, since a section frame has to enclose them.
        out.sections = make_sections(out.legends);
        return out;
    }();
    return p;
}

Pixmap draw_faceplate(float scale, std::optional<ControlPage> page, bool legends) {
    Pixmap p(physical(zorta::FACEPLATE_WIDTH, scale), physical(zorta::FACEPLATE_HEIGHT, scale));
    fill_background(p, scale);
    // Taken from the rounded pixel size and not from scale itself, so the drawing fills the image
    // exactly to its right and lower edges.
    const double sx = p.width() / static_cast<double>(zorta::FACEPLATE_WIDTH);
    const double sy = p.height() / static_cast<double>(zorta::FACEPLATE_HEIGHT);
    {
        // The inner block ends this context before add_grain reads and changes the pixels
        // directly; a new context is opened afterwards for the rest.
        Ctx plate(p, sx, sy);
        for (const Section& s : plan().sections)
            draw_section_field(plate, s);
    }
    add_grain(p);
    Ctx g(p, sx, sy);
    draw_layer(g, std::nullopt, legends);
    if (page) {
        // The page's own things, kept inside its group's region, so the overlay equals the
        // faceplate everywhere else.
        const Rect region = zorta::PAGES[page->group].region;
        // The clip must not outlast this block, so the state is saved before and restored after
        // it.
        cairo_save(g.cr);
        cairo_rectangle(g.cr, region.x, region.y, region.w, region.h);
        cairo_clip(g.cr);
        draw_layer(g, page, legends);
        cairo_restore(g.cr);
    }
    return p;
}

// frame indexes skin.frames and must be in range. Its meaning depends on the kind: the cap comes
// first for a knob and last for a fader, and frame 1 is the lit one for a key.
Pixmap draw_frame(const Skin& skin, std::size_t frame, float scale) {
    const Image& img = skin.frames[frame];
    Pixmap p(physical(img.width, scale), physical(img.height, scale));
    Ctx g(p, p.width() / static_cast<double>(img.width), p.height() / static_cast<double>(img.height));
    switch (kind_of(skin)) {
    case ControlKind::Knob:
        if (frame == 0)
            knob_cap(g, img.width);
        else
            knob_static(g, img.width);
        break;
    case ControlKind::Fader: {
        const Image& track = skin.frames[0];
        // Worked out from the unlit track, whichever frame is being drawn, so both tracks agree on
        // the travel: a track of 20 by 100 gives a cap 12 high.
        const float cap = std::min(0.6f * track.width, 0.25f * track.height);
        // Tested before the lit track, so the last frame is the cap whatever the number of frames.
        if (frame + 1 == skin.frames.size())
            fader_cap(g, img.width, img.height);
        else
            fader_track(g, img.width, img.height, cap, frame == 1);
        break;
    }
    default:
        key_frame(g, img.width, img.height, frame == 1);
        break;
    }
    return p;
}

// Gives code outside the anonymous namespace access to the panel's lettering, without tracking; x
// is the left end of the text.
void print(cairo_t* cr, const std::string& text, double x, double baseline, float size, Rgba colour) {
    draw_text(cr, text, x, baseline, size, 0, colour);
}

std::string scale_text(float scale) {
    char buf[16];
    // Whole scales are written without a decimal point, so 2 gives "2" and 1.5 gives "1.5". The
    // text becomes part of the file names.
    if (scale == std::floor(scale))
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(scale));
    else
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(scale));
    return buf;
}

std::vector<Output> outputs() {
    std::vector<Output> out;
    // o is taken by value, so the caller's description stays unchanged while scale, name and size
    // are filled in for each variant.
    const auto add = [&](Output o, const Image& img, const std::string& stem) {
        for (const tessaplate_core::ImageVariant& v : img.variants) {
            o.scale = v.scale;
            o.name = stem + "@" + scale_text(v.scale) + "x.png";
            // Uses the same rounding as the drawing functions, so the size listed here is the size
            // of the image that render returns.
            o.width = physical(img.width, v.scale);
            o.height = physical(img.height, v.scale);
            out.push_back(o);
        }
    };
    Output face;
    face.kind = Output::Kind::Faceplate;
    add(face, zorta::FACEPLATE, "faceplate");
    for (std::uint16_t gi = 0; gi < zorta::PAGES.size(); ++gi) {
        const tessaplate_core::PageGroup& group = zorta::PAGES[gi];
        for (std::uint16_t pi = 0; pi < group.pages.size(); ++pi) {
            Output o;
            o.kind = Output::Kind::Page;
            o.page = ControlPage{gi, pi};
            // File names count pages from 0, as the code does, although the title drawn in the
            // image counts from 1.
            add(o, group.pages[pi], "page_" + std::string(group.name) + "_" + std::to_string(pi));
        }
    }
    for (const Skin* skin : zorta::skins::ALL) {
        for (std::size_t f = 0; f < skin->frames.size(); ++f) {
            Output o;
            o.kind = Output::Kind::Frame;
            o.skin = skin;
            o.frame = f;
            // The frame number in the name is the index into skin.frames that draw_frame
            // interprets.
            add(o, skin->frames[f], std::string(skin->name) + "_" + std::to_string(f));
        }
    }
    return out;
}

Pixmap render(const Output& o) {
    switch (o.kind) {
    case Output::Kind::Faceplate:
        return draw_faceplate(o.scale, std::nullopt);
    case Output::Kind::Page:
        return draw_faceplate(o.scale, o.page);
    case Output::Kind::Frame:
        return draw_frame(*o.skin, o.frame, o.scale);
    }
    // Reached only if kind holds none of the listed values.
    return {};
}

bool write_all(const std::string& dir, std::string& error) {
    plan();  // worked out once, before the threads share it
    const std::vector<Output> all = outputs();
    // Sized up front so that each worker writes to an element of its own; the vector itself never
    // changes while the threads run, so no lock is needed.
    std::vector<std::vector<std::uint8_t>> files(all.size());
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    std::string failure;
    const auto work = [&] {
        // An exception that left a thread would end the program, so it is caught here and passed
        // on as text. That worker stops, while the others go on with the remaining images.
        try {
            // The atomic increment hands each index to one worker only, and a fast thread simply
            // takes more of them.
            for (std::size_t i; (i = next++) < all.size();)
                files[i] = encode_png(render(all[i]));
        } catch (const std::exception& e) {
            std::lock_guard<std::mutex> lock(failure_lock);
            // If several workers fail, the last message stored is the one reported.
            failure = e.what();
        }
    };
    // hardware_concurrency may return 0 when the count is unknown; the clamp then gives one
    // thread, and never more than eight.
    const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t)
        threads.emplace_back(work);
    for (std::thread& t : threads)
        t.join();
    // Checked after the joins, so failure is read without the lock. No file has been touched yet,
    // so a failed drawing leaves the directory as it was.
    if (!failure.empty()) {
        error = failure;
        return false;
    }
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string path = dir + "/" + all[i].name;
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(files[i].data()),
                static_cast<std::streamsize>(files[i].size()));
        // Also catches a file that could not be opened, for instance because dir does not exist.
        // Files written before this one stay in place.
        if (!f) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

}  // namespace make_art
