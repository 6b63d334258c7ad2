// The modulation matrix page as the matrix button opens it. With ZORTA_LCD_SHEET=<prefix> set,
// the page is also written as PNG files at zoom 1 and 2.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "editor_fixture.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate/theme.hpp"
#include "zorta/matrix.hpp"
#include "zorta/matrix_page.hpp"

namespace {

using tessaplate_core::RawEvent;
using zorta::matrix_param;
using zorta::MatrixField;
using zorta_test::Editor;

// Builds the page through the editor's own panel factory for control 5, so the tests get the panel
// a user would. The caller owns the result. EXPECT_NE does not return, hence the second null
// check.
std::unique_ptr<tessaplate::Panel> page_of(Editor& ed) {
    const auto* factory = ed.state->panel_factory(5);
    EXPECT_NE(factory, nullptr);
    return factory ? (*factory)(*ed.state) : nullptr;
}

TEST(MatrixPageTable, OpensCentredWithItsCloseBox) {
    Editor ed;
    auto page = page_of(ed);
    // The pointer form of the cast gives null for a missing page or another panel type, which the
    // next line turns into a clean stop.
    auto* table = dynamic_cast<tessaplate::Table*>(page.get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rect(), (tessaplate_core::Rect{160, 102, 800, 342}));
    EXPECT_TRUE(table->close_box);
    // The columns add up left to right from the table's edge.
    EXPECT_EQ(table->column_x(9) - table->column_x(0), 26 + 22 + 92 + 116 + 116 + 124 + 92 + 124 + 62);
}

// A clear writes several parameters of the slot but has to count as one edit, so that a single
// undo brings the slot back.
TEST(MatrixPageTable, TheClearButtonEmptiesItsSlotInOneUndoStep) {
    Editor ed;
    auto page = page_of(ed);
    auto& table = dynamic_cast<tessaplate::Table&>(*page);
    // The table takes its values from the model here, before it is given any input.
    table.refresh(ed.model());
    // Rows count from 0 and slots from 1, so row 3 is slot 4.
    const auto box = table.cell_box(3, 9);  // slot 4: Mod Wheel > LFO 1 Rate, depth 0.6
    const float x = box.x + box.w / 2, y = box.y + box.h / 2;
    // A click is a press and a release at the same point inside the button's box.
    table.input(RawEvent::down(x, y), *ed.state);
    table.input(RawEvent::up(x, y), *ed.state);
    EXPECT_EQ(ed.value(matrix_param(4, MatrixField::Source)), 0.0f);
    EXPECT_EQ(ed.value(matrix_param(4, MatrixField::On)), 0.0f);
    EXPECT_EQ(ed.value(zorta::matrix_depth(4)), 0.0f);
    EXPECT_EQ(ed.model().undo_stack().undo_size(), 1u);
    EXPECT_TRUE(ed.state->undo());
    EXPECT_EQ(ed.value(matrix_param(4, MatrixField::Source)), 5.0f);
    // Exact comparison holds because undo puts back the stored value instead of computing it
    // again.
    EXPECT_EQ(ed.value(zorta::matrix_depth(4)), 0.6f);
}

TEST(MatrixPageTable, CurveIconsComeFromTheEnginesGlyphs) {
    const auto icons = zorta::matrix::curve_icons();
    // Twelve icons match the steps 0 to 11 of a slot's curve parameter.
    ASSERT_EQ(icons.size(), 12u);
    for (const auto& icon : icons) {
        EXPECT_EQ(icon.points.size(), 97u);
        EXPECT_GE(icon.band_start, 0.0f);
        // The limit is 100 plus a little slack, since adding two floats can land just above it.
        EXPECT_LE(icon.band_start + icon.band_width, 100.001f);
    }
}

TEST(MatrixPageTable, Sheet) {
    const char* prefix = std::getenv("ZORTA_LCD_SHEET");
    if (!prefix)
        GTEST_SKIP() << "set ZORTA_LCD_SHEET=<path prefix> to write the matrix page";
    Editor ed;
    // Slots 7 and 8 are empty in the default patch, so these edits add rows without hiding the six
    // it fills.
    ed.set(matrix_param(7, MatrixField::On), 1);
    ed.set(matrix_param(7, MatrixField::Source), 1);
    ed.set(matrix_param(7, MatrixField::Dest), 20);  // LFO 1 into its own rate
    ed.set(matrix_param(8, MatrixField::Source), 9);
    ed.set(matrix_param(8, MatrixField::Dest), 28);  // Voice Idx into the cutoff, off
    ed.set(matrix_param(8, MatrixField::Curve), 4);
    auto page = page_of(ed);
    auto& table = dynamic_cast<tessaplate::Table&>(*page);
    // One refresh after the edits serves both zooms; the loop only draws.
    table.refresh(ed.model());
    for (float scale : {1.0f, 2.0f}) {
        const auto r = table.rect();
        tessaplate_core::Pixmap pm(static_cast<std::uint32_t>(r.w * scale),
                                   static_cast<std::uint32_t>(r.h * scale));
        // The editor's theme is made current just for the draw call, so the table is drawn inside
        // the callback.
        tessaplate::theme::with(ed.state->theme(), [&] {
            // The shift brings the table's corner to pixel (0, 0); at scale 2 it is (-320, -204).
            table.draw(pm.view(),
                       tessaplate_core::Transform::scale_translate(scale, -r.x * scale, -r.y * scale));
        });
        const std::string path = prefix + std::string("matrix-page-") + std::to_string(int(scale)) + "x.png";
        // The surface uses the pixmap's memory directly, so it is destroyed before `pm` leaves
        // scope.
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            pm.data(), CAIRO_FORMAT_ARGB32, int(pm.width()), int(pm.height()), int(pm.stride()));
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }
}

}  // namespace
