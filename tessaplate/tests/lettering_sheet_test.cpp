// A sample sheet of framework lettering at the editor's zooms, for a person to look at:
// ZORTA_TEXT_SHEET=/tmp/text ./tessaplate-tests --gtest_filter=LetteringSheet.* writes
// /tmp/text@1x.png, @1.5x and @2x.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tessaplate-core/rounded.hpp"
#include "tessaplate/lettering.hpp"
#include "tessaplate/theme.hpp"

namespace tessaplate {
namespace {

using tessaplate_core::Canvas;
using tessaplate_core::Pixmap;
using tessaplate_core::Rect;
using tessaplate_core::Transform;

// Paints the sheet in logical units, 640 by 350; the transform carries the zoom, and `scale` is
// passed separately for measuring text. Later shapes cover earlier ones, so backgrounds come
// first.
void draw_sheet(const Pixmap& pm, const Transform& t, float scale) {
    const Theme th = theme::current();
    const Lettering l = Lettering::shared();
    auto view = const_cast<Pixmap&>(pm).view();
    {
        const Canvas c(view, t);
        c.set_colour({40, 40, 44, 255});
        cairo_paint(c.cr());
        // The two panels span x 8 to 392 and 400 to 632, and both end at y 342, which leaves an
        // 8-pixel margin around the sheet.
        tessaplate_core::fill_rounded_rect(c, th[Slot::Background], {8, 8, 384, 334}, 3);
        tessaplate_core::fill_rounded_rect(c, th[Slot::Background], {400, 8, 232, 334}, 3);
    }
    const auto m = l.line_metrics();
    // Centres the text in an 18-pixel row that starts at y and returns the x where the text ends,
    // so a caller can continue from there.
    auto row_text = [&](float y, std::string_view s, Slot slot, float x = 16) {
        return l.draw(view, s, th[slot], kTextSize, t, x, l.centred_baseline(y, 18));
    };
    // A list: normal, hovered, selected, dimmed and flagged rows, 18 pixels each.
    const char* rows[] = {"Uncategorised",   "Bass — Tonal AV", "Keys: Wavy Toy",
                          "Save preset as…", "Ensembles",       "Flag text row"};
    // The rows run from y 16 to 124, so the kerning rows at 130 start clear of them.
    for (int i = 0; i < 6; ++i) {
        const float y = 16 + 18.0f * i;
        const Canvas c(view, t);
        if (i == 1)
            tessaplate_core::fill_rounded_rect(c, th[Slot::Hover], {12, y, 376, 18}, 3);
        if (i == 2)
            tessaplate_core::fill_rounded_rect(c, th[Slot::Accent], {12, y, 376, 18}, 3);
        row_text(y, rows[i], i == 4 ? Slot::DimText : i == 5 ? Slot::Flag : Slot::Text);
    }
    // Kerning: each pair kerned, then its two letters set side by side without kerning.
    const char* pairs[] = {"AV", "AW", "To", "Ta", "Yo", "LT", "VA", "Te", "P.", "y,"};
    float x = 16;
    for (const char* p : pairs) {
        const float end = row_text(130, p, Slot::Text, x);
        // Splitting after one byte works because the pairs are all ASCII; a multi-byte character
        // would be cut in half.
        const std::string a(p, 1), b(p + 1);
        const float mid = row_text(148, a, Slot::Text, x);
        // Starting the second letter where the first one's own draw ended leaves no pair to kern.
        row_text(148, b, Slot::Text, mid);
        // The next pair starts 14 pixels past the wider of the two versions, so neither row runs
        // into its neighbour.
        x = std::max(end, mid + l.width(b, kTextSize, scale)) + 14;
    }
    row_text(166, "WAVE AVATAR Tonality VOLTA  fi fl ff  éüñøß 0123456789 +-×÷ %", Slot::Text);
    // The byte FF never occurs in valid UTF-8, so the last bracket shows how malformed input is
    // drawn.
    row_text(184, "Missing: [\xEE\x80\x80] [\xEE\x80\x81]   bad UTF-8: [\xFF]", Slot::DimText);
    // Sizes from small to large, in the text colour.
    float y = 210;
    // Each line takes its size plus 4 pixels: the eight sizes add up to 94, plus 32 of gaps, so y
    // ends at 336, still inside the panel.
    for (float size : {7.0f, 8.0f, 9.0f, 10.0f, 11.0f, 13.0f, 16.0f, 20.0f}) {
        l.draw(view, std::to_string(static_cast<int>(size)) + " px: The quick brown fox — AV To",
               th[Slot::Text], size, t, 16, y + size);
        y += size + 4;
    }
    // A clipped line, with its clip box outlined, and close boxes idle and hovered.
    {
        const Canvas c(view, t);
        // The half-pixel offsets make a 1-pixel stroke cover whole pixels at zoom 1.
        cairo_rectangle(c.cr(), 410.5, 20.5, 120, 14);
        c.set_colour(th[Slot::Outline]);
        cairo_set_line_width(c.cr(), 1);
        cairo_stroke(c.cr());
    }
    // The clip holds edges, not a width and height: 411 to 530 and 21 to 34 is the inside of the
    // outline. The text starts at 404, so its left end is cut too.
    l.draw(view, "Clipped to the box beside it: Tonal", th[Slot::Text], kTextSize, t, 404, 31,
           tessaplate_text::Clip{411, 21, 530, 34});
    draw_close(view, {420, 50, 16, 16}, false, t);
    draw_close(view, {444, 50, 16, 16}, true, t);
    draw_close(view, {468, 53, 10, 10}, false, t);
    draw_close(view, {486, 53, 10, 10}, true, t);
    // Dialog-style centred labels.
    const char* buttons[] = {"Cancel", "Save", "Don't Save"};
    float bx = 410;
    for (int i = 0; i < 3; ++i) {
        const Rect r{bx, 80, 68, 22};
        {
            const Canvas c(view, t);
            if (i == 1)
                tessaplate_core::fill_rounded_rect(c, th[Slot::Accent], r, 3);
        }
        // The width is measured at the sheet's zoom, so the centring matches the text drawn.
        const float w = l.width(buttons[i], kTextSize, scale);
        l.draw(view, buttons[i], th[Slot::Text], kTextSize, t, r.x + r.w / 2 - w / 2,
               l.centred_baseline(r.y, r.h), tessaplate_text::Clip::of(r));
        bx += 74;
    }
    // Scroll colours and the tooltip look.
    {
        const Canvas c(view, t);
        tessaplate_core::fill_rounded_rect(c, th[Slot::Track], {620, 16, 5, 300}, 2.5f);
        tessaplate_core::fill_rounded_rect(c, th[Slot::Thumb], {620, 40, 5, 60}, 2.5f);
        // Descent is negative below the baseline, so the height is the full line plus 3 pixels
        // above and below; the baseline at 123 + ascent matches that.
        tessaplate_core::fill_rounded_rect(c, th[Slot::Background], {410, 120, 190, m.ascent - m.descent + 6},
                                           3);
    }
    l.draw(view, "Random: a new sound from scratch", th[Slot::Text], kTextSize, t, 416, 123 + m.ascent);
}

// Checks only that the files get written; how the lettering looks is left to the viewer.
TEST(LetteringSheet, Render) {
    const char* prefix = std::getenv("ZORTA_TEXT_SHEET");
    if (!prefix)
        GTEST_SKIP() << "set ZORTA_TEXT_SHEET to a file prefix to write the sheet";
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Pixmap pm(static_cast<std::uint32_t>(640 * scale), static_cast<std::uint32_t>(350 * scale));
        draw_sheet(pm, Transform::scale_translate(scale, 0, 0), scale);
        // The surface borrows the pixmap's memory without copying it, so it has to be destroyed
        // before `pm` goes out of scope.
        cairo_surface_t* s =
            cairo_image_surface_create_for_data(pm.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(pm.width()),
                                                static_cast<int>(pm.height()), static_cast<int>(pm.stride()));
        // The cast alone would turn 1.5 into "1" and overwrite the first file. The exact
        // comparison holds because 1.5 has an exact float value.
        const std::string name = scale == 1.5f ? "1.5" : std::to_string(static_cast<int>(scale));
        const std::string path = std::string(prefix) + "@" + name + "x.png";
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
        cairo_surface_destroy(s);
    }
}

}  // namespace
}  // namespace tessaplate
