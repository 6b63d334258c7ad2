// The instrument's LCD displays: what the graphs, the algorithm display and the picker draw,
// when they redraw, and the picker's press. With ZORTA_LCD_SHEET=<prefix> set, the displays are
// also written as PNG files at zoom 1 and 2 to look at.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "editor_fixture.hpp"
#include "tessaplate-core/dot_text.hpp"
#include "tessaplate-core/input.hpp"
#include "zorta/algo_lcd.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/lcd.hpp"
#include "zorta/live.hpp"

namespace {

using tessaplate_core::LcdBitmap;
using zorta::op_param;
using zorta::OpField;
using zorta_test::Editor;
namespace algo = zorta::algo;

// Each call makes a new LcdScale, so displays built in the same test share no scale through it.
zorta::ScaleCell cell() {
    return std::make_shared<zorta::LcdScale>();
}

// The dots a text leaves on an empty bitmap of the same size.
LcdBitmap text_alone(const LcdBitmap& like, std::int32_t x, std::int32_t y, std::string_view text) {
    // The bitmap copies the size of `like`, so contains() can walk both with the same coordinates
    // and text placed from the right edge lands on the same columns.
    LcdBitmap bm(like.cols(), like.rows());
    bm.text(zorta::lcd_font::FONT, x, y, text, 1);
    return bm;
}

// True when every lit dot of `part` is lit in `whole`.
bool contains(const LcdBitmap& whole, const LcdBitmap& part) {
    // The comparison runs one way. Extra lit dots in `whole` are ignored, so a caption can be
    // checked while a graph is drawn around it. The bounds are those of `part`, so `whole` has to
    // be at least as large.
    for (std::int32_t y = 0; y < part.rows(); ++y) {
        for (std::int32_t x = 0; x < part.cols(); ++x) {
            if (part.get(x, y) && !whole.get(x, y))
                return false;
        }
    }
    // A `part` without a lit dot also ends here and counts as contained.
    return true;
}

TEST(LcdDisplays, GraphsRedrawOnlyWhenTheirValuesChange) {
    // The edits build on each other: the captions checked at the end need L2 at 70 and the curve
    // at 1, so the refresh checks can't be reordered or dropped without changing the expected
    // texts.
    Editor ed;
    zorta::GraphLcd env(zorta::op_envelope(1), zorta::OP_LCD, cell());
    // The first refresh has nothing drawn to compare with and must report a redraw; the second
    // sees the same values and must not.
    EXPECT_TRUE(env.refresh(ed.model()));
    EXPECT_FALSE(env.refresh(ed.model()));
    ed.set(op_param(2, OpField::EgR1), 3);  // another operator's
    EXPECT_FALSE(env.refresh(ed.model()));
    ed.set(op_param(1, OpField::EgL2), 70);
    EXPECT_TRUE(env.refresh(ed.model()));
    ed.set(zorta::op_eg_curve(1), 1);
    EXPECT_TRUE(env.refresh(ed.model()));

    const auto& bm = env.bitmap();
    EXPECT_TRUE(contains(bm, text_alone(bm, 1, 0, "OP 1 ENVELOPE")));
    // Right-aligned text is placed by its width, 6 dots a character, on a display 164 dots wide:
    // "LIN" takes 18 dots and starts at column 146.
    EXPECT_TRUE(contains(bm, text_alone(bm, 164 - 18, 0, "LIN")));
    EXPECT_TRUE(contains(bm, text_alone(bm, 1, 47, "R 96 25 25 67")));
    // The 13 characters, double spaces included, take 78 dots and start at column 86. The 70 is
    // the L2 set above.
    EXPECT_TRUE(contains(bm, text_alone(bm, 164 - 13 * 6, 47, "L 99 70  0  0")));
    // Each corner carries a 3 x 3 handle.
    const auto p = std::get<zorta::Segments>(zorta::op_envelope(1)).points(ed.model());
    // Point 0 is left out; handles are expected only on points 1 to 4.
    for (int k = 1; k <= 4; ++k) {
        // The points are fractional, so each is rounded to its nearest dot before the 3 x 3 square
        // around it is checked.
        const auto x = static_cast<std::int32_t>(std::lround(p[k].x)),
                   y = static_cast<std::int32_t>(std::lround(p[k].y));
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx)
                EXPECT_TRUE(bm.get(x + dx, y + dy)) << k;
        }
    }
}

// One OpLcd holds both graphs of its operator. pages[1] selects the operator, counted from 0, and
// pages[2] selects envelope or key scaling; refresh() also publishes that choice in the shared
// OperatorState.
TEST(LcdDisplays, OperatorDisplayFollowsThePages) {
    Editor ed;
    auto state = std::make_shared<zorta::OperatorState>();
    zorta::OpLcd op3(3, cell(), state);
    std::uint16_t pages[3] = {0, 0, 0};
    // The display is drawn even while another operator's page is up, which is why turning to its
    // own page below needs no redraw.
    EXPECT_TRUE(op3.refresh(ed.model(), pages));
    EXPECT_EQ(state->op, 1);  // operator 1's page is shown, not ours
    // Page 2 is operator 3, the one this display was built for. Its envelope is already in the
    // bitmap, so only the shared state changes.
    pages[1] = 2;
    EXPECT_FALSE(op3.refresh(ed.model(), pages));
    EXPECT_EQ(state->op, 3);
    EXPECT_EQ(state->key_scaling, 0);
    pages[2] = 1;
    // The operator stays the same but the graph shown changes, and that alone has to count as a
    // redraw.
    EXPECT_TRUE(op3.refresh(ed.model(), pages));  // key scaling now
    EXPECT_EQ(state->key_scaling, 1);
    // shown() is read after the refresh so that it yields the key scaling graph and not the
    // envelope.
    const auto& bm = op3.shown().bitmap();
    EXPECT_TRUE(contains(bm, text_alone(bm, 1, 0, "KEY SCALING")));
    EXPECT_TRUE(contains(bm, text_alone(bm, 1, 47, "BP C4")));
    // The middle caption is centred by width: 4 characters take 24 dots, so it starts at (164 -
    // 24) / 2 = 70, and the right one at 140.
    EXPECT_TRUE(contains(bm, text_alone(bm, (164 - 24) / 2, 47, "-LIN")));
    EXPECT_TRUE(contains(bm, text_alone(bm, 164 - 24, 47, "-EXP")));
    ed.set(op_param(3, OpField::EgR1), 10);  // the hidden envelope changed: nothing to redraw
    EXPECT_FALSE(op3.refresh(ed.model(), pages));
}

// The second argument of refresh() is the operator page counted from 0. The parameter counts from
// 0 too while the caption counts from 1, so the default 4 reads "ALGO 05".
TEST(LcdDisplays, AlgorithmDisplay) {
    Editor ed;
    algo::AlgoLcd lcd(cell());
    EXPECT_TRUE(lcd.refresh(ed.model().values(), 0));
    EXPECT_FALSE(lcd.refresh(ed.model().values(), 0));
    // This reference stays in use across the later refreshes, so the checks after each one read
    // the newly drawn dots.
    const auto& bm = lcd.bitmap();
    EXPECT_TRUE(contains(bm, text_alone(bm, 1, 0, "ALGO 05")));
    EXPECT_TRUE(contains(bm, text_alone(bm, 92 - 24, 0, "FB 6")));
    // Operator 1's box is filled with its digit cut out; operator 2's is an outline.
    const auto at = algo::positions(algo::entry(5), algo::DISPLAY_AREA);
    // The first dot is the box's corner; the second lies inside the box, clear of the digit cut
    // out of the middle.
    EXPECT_TRUE(bm.get(at[0].x - 5, at[0].y - 5) && bm.get(at[0].x + 1, at[0].y + 4));
    EXPECT_TRUE(bm.get(at[1].x - 5, at[1].y - 5));
    // One dot in from the corner tells the two styles apart: it is dark in an outline and lit in a
    // filled box. The same dot is checked again once operator 2's page is chosen.
    EXPECT_FALSE(bm.get(at[1].x - 4, at[1].y - 4));
    EXPECT_TRUE(lcd.refresh(ed.model().values(), 1));  // operator 2's page
    EXPECT_TRUE(bm.get(at[1].x - 4, at[1].y - 4));
    // Stored 31 is algorithm 32. The positions in `at` belong to algorithm 5, so they can't be
    // used after this edit.
    ed.set(132, 31);
    EXPECT_TRUE(lcd.refresh(ed.model().values(), 1));
    EXPECT_TRUE(contains(bm, text_alone(bm, 1, 0, "ALGO 32")));
}

TEST(LcdDisplays, PickerInvertsTheCurrentCellAndPicksOnPress) {
    Editor ed;
    // A picker draws the current cell from the model when it is built. `five` is therefore made
    // before the edit and `six` after it, leaving cells 4 and 5 inverted respectively.
    const algo::AlgoPicker five(ed.model());
    ed.set(132, 5);
    const algo::AlgoPicker six(ed.model());
    // The inverted region of cell i: columns x + 1 .. x + 54, rows y + 1 .. y + 32.
    auto region = [](int col, int row) {
        // Cells repeat every 55 columns and 33 rows, 8 to a row. Cell 10 has x = 55 * 2 = 110 and
        // y = 33 * 1 = 33.
        for (int i = 0; i < 32; ++i) {
            const int x = 55 * (i % 8), y = 33 * (i / 8);
            if (col >= x + 1 && col <= x + 54 && row >= y + 1 && row <= y + 32)
                return i;
        }
        // Grid lines belong to no cell, nor do the columns right of the last one, since 8 cells
        // end at column 440 and the bitmap is 444 wide.
        return -1;
    };
    int differing = 0;
    for (int row = 0; row < 133; ++row) {
        for (int col = 0; col < 444; ++col) {
            const int c = region(col, row);
            const bool differs = five.bitmap().get(col, row) != six.bitmap().get(col, row);
            differing += differs ? 1 : 0;
            // Inversion flips lit and dark dots alike, so every dot of cells 4 and 5 has to differ
            // and no dot elsewhere may.
            EXPECT_EQ(differs, c == 4 || c == 5) << col << "," << row;
        }
    }
    // Two cells of 54 x 32 dots make 3456. The total also guards against a region() that never
    // matches.
    EXPECT_EQ(differing, 2 * 54 * 32);

    // Cell 10 (algorithm 11) sits at columns 111..164, rows 34..65 of the 2-pixel dots.
    const auto& r = algo::AlgoPicker::RECT;
    algo::AlgoPicker picker(ed.model());
    // A dot is 2 pixels wide, so pixel 2 * 110 + 1 = 221 is the second pixel of dot 110, and row
    // pixel 80 is dot 40, well inside rows 34 to 65.
    EXPECT_EQ(picker.cell_at(r.x + 2 * 110 + 1, r.y + 2 * 40), std::nullopt);  // the border column 110
    EXPECT_EQ(picker.cell_at(r.x + 2 * 111 + 1, r.y + 2 * 40), std::optional<int>(10));
    EXPECT_EQ(picker.cursor(r.x + 2 * 111 + 1, r.y + 2 * 40), tessaplate_core::CursorKind::PointingHand);
    // A press on the border must be left unanswered, and must not close the picker or pick a
    // neighbour.
    auto ignored = picker.input(tessaplate_core::RawEvent::down(r.x + 2 * 110 + 1, r.y + 80), *ed.state);
    EXPECT_EQ(ignored.kind(), tessaplate::Reply::Kind::Ignored);
    auto closed = picker.input(tessaplate_core::RawEvent::down(r.x + 2 * 111 + 1, r.y + 80), *ed.state);
    EXPECT_EQ(closed.kind(), tessaplate::Reply::Kind::Close);
    // The pick stores the cell number itself: 10, which is algorithm 11.
    EXPECT_EQ(ed.value(132), 10.0f);
    // The stack holds one step in total, although ed.set wrote the same parameter earlier in the
    // test.
    EXPECT_EQ(ed.model().undo_stack().undo_size(), 1u);
}

// ---- the sheet

void write_png(const tessaplate_core::Pixmap& pm, const std::string& path) {
    // Cairo borrows the pixel memory instead of copying it, so the pixmap has to outlive the
    // surface. The const_cast is needed because the call takes a writable pointer, though writing
    // the PNG only reads.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        const_cast<unsigned char*>(pm.data()), CAIRO_FORMAT_ARGB32, static_cast<int>(pm.width()),
        static_cast<int>(pm.height()), static_cast<int>(pm.stride()));
    // A failed write is recorded without leaving the function, so the surface is still destroyed.
    EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(s);
}

// The pixmap covers just `rect`, and the transform moves the rect's corner to its origin, so
// `draw` can keep using faceplate coordinates. For the row at (400, 80) at scale 2 the shift is
// (-800, -160), which puts (410, 86) at pixel (20, 12).
template <typename Draw>
void render(const std::string& path, const tessaplate_core::Rect& rect, float scale, Draw&& draw) {
    tessaplate_core::Pixmap pm(static_cast<std::uint32_t>(std::lround(rect.w * scale)),
                               static_cast<std::uint32_t>(std::lround(rect.h * scale)));
    draw(pm.view(), tessaplate_core::Transform::scale_translate(scale, -rect.x * scale, -rect.y * scale));
    write_png(pm, path);
}

TEST(LcdDisplays, Sheet) {
    const char* prefix = std::getenv("ZORTA_LCD_SHEET");
    if (!prefix)
        GTEST_SKIP() << "set ZORTA_LCD_SHEET=<path prefix> to write the LCD sheet";
    Editor ed;
    ed.set(op_param(1, OpField::KsLDepth), 40);
    ed.set(op_param(1, OpField::KsRDepth), 60);
    ed.set(zorta::op_ks_right_curve(1), 3);
    ed.set(op_param(1, OpField::KsBreak), 48);
    // PEG levels are stored 99 above their shown value, so 140 on L1 reads 41.
    ed.set(143, 140);
    ed.set(144, 60);
    ed.set(op_param(3, OpField::RatioMode), 1);
    for (float scale : {1.0f, 2.0f}) {
        const std::string z =
            std::string("-").append(std::to_string(static_cast<int>(scale))).append("x.png");
        const tessaplate_core::WidgetState ws;
        // The displays are built anew for each zoom, with their own scale cells, so nothing cached
        // at zoom 1 reaches the zoom 2 files.
        zorta::GraphLcd env(zorta::op_envelope(1), zorta::OP_LCD, cell());
        zorta::GraphLcd ks(zorta::op_key_scaling(1), zorta::OP_LCD, cell());
        zorta::GraphLcd peg(zorta::pitch_envelope(), zorta::PEG_LCD, cell());
        algo::AlgoLcd algo_lcd(cell());
        // Drawing uses what the last refresh took from the model, so each display is refreshed
        // first.
        env.refresh(ed.model());
        ks.refresh(ed.model());
        peg.refresh(ed.model());
        algo_lcd.refresh(ed.model().values(), 0);
        const auto& op_rect = zorta::CONTROLS[122].rect;
        render(prefix + std::string("op-envelope") + z, op_rect, scale,
               [&](auto pm, auto t) { env.draw(pm, op_rect, t, ws); });
        render(prefix + std::string("op-key-scaling") + z, op_rect, scale,
               [&](auto pm, auto t) { ks.draw(pm, op_rect, t, ws); });
        const auto& peg_rect = zorta::CONTROLS[43].rect;
        render(prefix + std::string("pitch-envelope") + z, peg_rect, scale,
               [&](auto pm, auto t) { peg.draw(pm, peg_rect, t, ws); });
        const auto& algo_rect = zorta::CONTROLS[6].rect;
        render(prefix + std::string("algorithm") + z, algo_rect, scale,
               [&](auto pm, auto t) { algo_lcd.draw(pm, algo_rect, t, ws); });
        // The operator row's live parts over a dark faceplate-like ground: operator 1's readout,
        // a carrier's and a modulator's role tag, and the matrix button's count.
        const tessaplate_core::Rect row{400, 80, 420, 60};
        render(prefix + std::string("readouts") + z, row, scale, [&](auto pm, auto t) {
            // The ground goes down first because the readouts, tags and key are drawn over it.
            tessaplate_core::text::fill_rect_aa(pm, row, {40, 38, 40, 255}, t);
            zorta::live::Readout fixed(3);
            fixed.refresh(ed.model().values());
            fixed.draw(pm, {410, 86, 232, 20}, t, ws);
            zorta::live::Readout ratio(2);
            ratio.refresh(ed.model().values());
            ratio.draw(pm, {410, 112, 232, 20}, t, ws);
            zorta::live::Role car(1), mod(2);
            car.refresh(ed.model().values());
            mod.refresh(ed.model().values());
            car.draw(pm, {660, 89, 28, 14}, t, ws);
            mod.draw(pm, {660, 115, 28, 14}, t, ws);
            zorta::matrix::CountKey count;
            count.refresh(ed.model().values());
            tessaplate_core::WidgetState hover;
            // The count key is drawn in its hovered look, unlike the other parts, which use the
            // plain state.
            hover.hover = true;
            count.draw(pm, {720, 96, 76, 22}, t, hover);
        });
        // The picker needs no refresh: it reads the model when built, after all the edits above.
        algo::AlgoPicker picker(ed.model());
        render(prefix + std::string("algorithm-picker") + z, algo::AlgoPicker::RECT, scale,
               [&](auto pm, auto t) { picker.draw(pm, t); });
    }
}

}  // namespace
