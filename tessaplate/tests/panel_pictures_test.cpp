// Pictures of every panel at zoom 1 and 2, written when ZORTA_PANEL_PNG names a folder, for
// looking at them; the checks here only hold the pictures' sizes and corners.
#include <gtest/gtest.h>

#include "panels_fixture.hpp"
#include "tessaplate-core/pixmap.hpp"
#include "tessaplate/confirm.hpp"
#include "tessaplate/dropdown.hpp"
#include "tessaplate/save_as.hpp"
#include "tessaplate/table.hpp"
#include "tessaplate/tooltip.hpp"

using namespace panels_fixture;

namespace {

// A tiny waveform per choice, as an instrument's glyph painter would draw one.
const auto WAVE_GLYPH = std::make_shared<const GlyphPainter>(
    [](const PixmapMut& pm, const Rect& r, std::size_t choice, Rgba colour, const Transform& t) {
        const tessaplate_core::Canvas canvas(pm, t);
        cairo_t* cr = canvas.cr();
        // Takes 21 points, so u runs from 0 to 1 with both ends included.
        for (int i = 0; i <= 20; ++i) {
            const double u = i / 20.0;
            // Remainder 0 draws one sine cycle, 1 a triangle from -1 up to 1 at the middle and
            // back, and 2 a ramp from -1 to 1. Choice 4, which the table test sets, has remainder
            // 1 and so shows the triangle.
            const double v = choice % 3 == 0   ? std::sin(u * 2 * M_PI)
                             : choice % 3 == 1 ? 1 - 4 * std::fabs(u - 0.5)
                                               : 2 * u - 1;
            // y grows downwards, so v is subtracted. The 1 taken off the half height keeps peaks
            // inside the box: with a height of 20, v = 1 lands 1 below the top edge.
            const double x = r.x + u * r.w, y = r.y + r.h / 2 - v * (r.h / 2 - 1);
            // The first point starts the path; a line from there would have no starting point of
            // its own.
            i == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
        }
        cairo_set_line_width(cr, 1.2);
        canvas.set_colour(colour);
        cairo_stroke(cr);
    });

// Draws `paint` over a backdrop of the area at each zoom and keeps the picture.
template <typename F>
void picture(const std::string& name, float w, float h, F&& paint) {
    // `paint` runs once per zoom on a fresh backdrop, so it must be able to draw the same state
    // twice.
    for (const float zoom : {1.0f, 2.0f}) {
        Pixmap pm = backdrop(w, h, zoom);
        // Panels draw in unzoomed units and the transform enlarges them, so the callers'
        // coordinates hold for both pictures.
        paint(pm.view(), Transform::scale_translate(zoom, 0, 0));
        EXPECT_EQ(pm.width(), static_cast<std::uint32_t>(w * zoom));
        // The zoom becomes part of the name, as in "table-1x" and "table-2x", so the second
        // picture does not overwrite the first.
        keep_png(pm, name + "-" + std::to_string(static_cast<int>(zoom)) + "x");
    }
}

TEST(PanelPictures, Table) {
    Rig rig;
    rig.set(PAN, -0.4f);
    rig.set(WAVE, 4);
    rig.set(SYNC, 1);
    std::vector<Row> rows;
    const char* names[] = {"LFO 1",     "LFO 2",      "Envelope", "Velocity",
                           "Mod wheel", "Aftertouch", "Key",      "Random"};
    for (int i = 0; i < 8; ++i) {
        Row row;
        row.cells.reserve(6);
        row.cells.emplace_back(cell::Caption{names[i]});
        // Alternate rows show the plain 0 to 1 parameter and the bipolar one, so both kinds of bar
        // appear in one picture.
        row.cells.emplace_back(cell::Bar{i % 2 == 0 ? LEVEL : PAN});
        row.cells.emplace_back(cell::Choice{MODE});
        row.cells.emplace_back(cell::GlyphChoice{WAVE_GLYPH, WAVE});
        if (i == 2) {
            // An empty cell holds the place of the check box; without it the action would slide
            // into the "On" column.
            row.cells.emplace_back(cell::Empty{});
        } else {
            row.cells.emplace_back(cell::Check{SYNC});
        }
        row.cells.emplace_back(cell::Action{"Clear", nullptr});
        if (i == 2) {
            // Row 2 carries a flag text and row 3 is dimmed. Both conditions are fixed here, so
            // the look does not depend on the model's values.
            rows.push_back(std::move(row).flag_when(
                [](const tessaplate_model::Model&) { return std::optional<std::string>("no target"); }));
        } else if (i == 3) {
            rows.push_back(std::move(row).dim_when([](const tessaplate_model::Model&) { return true; }));
        } else {
            rows.push_back(std::move(row));
        }
    }
    // Six columns match the six cells of each row; their widths add up to 466 within the table's
    // 470.
    Table table(Rect{10, 10, 470, 150},
                {Column("Source", 90), Column("Amount", 130), Column("Mode", 70), Column("Wave", 90),
                 Column("On", 30), Column("", 56)},
                std::move(rows), rig.state);
    table.close_box = true;
    table.input(move(150, 40), rig.state);  // hover a bar
    picture("table", 490, 170, [&](const PixmapMut& pm, const Transform& t) { table.draw(pm, t); });

    // Opens the choice list of row 1, column 3, the "Wave" cell. The area is 260 high instead of
    // 170 to give the list room below the table.
    auto popup = table.menu(WAVE, table.cell_box(1, 3), 490, 260, nullptr, {0, 0, 1, 0, 0, 1}, WAVE_GLYPH);
    // The popup picks its own place, so the pointer is put at an offset from its rectangle.
    popup->input(move(popup->rect().x + 40, popup->rect().y + 50), rig.state);
    picture("table-choice-popup", 490, 260, [&](const PixmapMut& pm, const Transform& t) {
        table.draw(pm, t);
        popup->draw(pm, t);
    });
}

TEST(PanelPictures, DropdownPopupWithScrollBar) {
    Rig rig;
    rig.set(WAVE, 9);
    auto list = dropdown::menu(rig.state, DROP_TOP, WAVE, 2.0f);
    list->input(move(list->rect().x + 30, list->rect().y + 60), rig.state);
    DropDownField field(WAVES);
    picture("dropdown-popup", 300, 290, [&](const PixmapMut& pm, const Transform& t) {
        // The field is drawn on its own, so its state is given by hand: 20 steps have 19 gaps, and
        // index 9 is therefore 9/19, the same entry the list was opened on.
        field.draw(pm, layout().controls[DROP_TOP].rect, t,
                   {.value = 9.0f / 19.0f, .steps = 20, .pressed = true});
        list->draw(pm, t);
    });
}

TEST(PanelPictures, TooltipTextFieldAndDialogs) {
    Rig rig;
    const Lettering l = Lettering::shared();
    picture("tooltip", 240, 70, [&](const PixmapMut& pm, const Transform& t) {
        // Built inside the painter because it takes the zoom as an argument, unlike the panels
        // that are built once and drawn twice.
        Tip tip("Op 3 Ratio  2.00", Rect{60, 10, 40, 24}, l, 240, 70, static_cast<float>(t.xx));
        tip.draw(pm, t);
    });

    // The callback answers with a text instead of a reply, so the picture can show the dialog with
    // a refusal in it.
    SaveAs save(Rect{10, 10, 280, 130}, "Glass Bells", "Bells", {"Bass", "Bells", "Keys"}, 300, 150,
                [](std::string, std::optional<std::string>, EditorState&) -> SaveAs::Outcome {
                    return std::string("A preset named “Glass Bells” exists");
                });
    // From the end of "Glass Bells", five steps left with shift held select "Bells". This comes
    // before Enter so that the selection is already there when the dialog is submitted.
    save.input(key(Key::END), rig.state);
    save.input(key(Key::ARROW_LEFT, shift()), rig.state);
    save.input(key(Key::ARROW_LEFT, shift()), rig.state);
    save.input(key(Key::ARROW_LEFT, shift()), rig.state);
    save.input(key(Key::ARROW_LEFT, shift()), rig.state);
    save.input(key(Key::ARROW_LEFT, shift()), rig.state);
    save.input(key(Key::ENTER), rig.state);
    save.input(move(240, 125), rig.state);
    picture("save-as", 300, 150, [&](const PixmapMut& pm, const Transform& t) { save.draw(pm, t); });

    // A second dialog keeps the refusal and the selection out of this picture. It has the same
    // rectangle but an area 230 high, which leaves 90 below it for the list.
    SaveAs listing(Rect{10, 10, 280, 130}, "Glass Bells", "Bells", {"Bass", "Bells", "Keys"}, 300, 230,
                   [](std::string, std::optional<std::string>, EditorState&) -> SaveAs::Outcome {
                       return Reply::close();
                   });
    auto folders = listing.folder_list();
    picture("save-as-folder-list", 300, 230, [&](const PixmapMut& pm, const Transform& t) {
        // The list is a panel of its own and is drawn second, so it lies over the dialog.
        listing.draw(pm, t);
        folders->draw(pm, t);
    });

    Confirm confirm(Rect{10, 10, 260, 74}, "Delete the preset “Warm Pad”?", "Delete",
                    [](EditorState&) { return Reply::close(); });
    // Only a hover: nothing is pressed, so the callback does not run.
    confirm.input(move(220, 60), rig.state);
    picture("confirm", 280, 94, [&](const PixmapMut& pm, const Transform& t) { confirm.draw(pm, t); });
}

}  // namespace
