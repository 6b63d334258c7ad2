// A session with the instrument's editor as a window would drive it, without a window: the real
// editor state and view over the faceplate art, raw pointer input, ticks and renders. With
// ZORTA_EDITOR_PNG=<folder> set, every page is written there at zoom 1 and 2, with the
// algorithm picker and the matrix page open.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <string>

#include "editor_fixture.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate/editor_view.hpp"
#include "zorta/algo.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/graphs.hpp"

namespace {

using tessaplate_core::ControlId;
using tessaplate_core::RawEvent;
using zorta::op_param;
using zorta::OpField;

struct Session {
    zorta_test::Editor ed;
    tessaplate::EditorView view{*ed.state, std::make_unique<tessaplate_core::EmbeddedRaster>(
                                               zorta::FACEPLATE, tessaplate_core::FACEPLATE_FALLBACK)};
    double now = 1000.0;
    tessaplate_core::Pixmap frame;

    explicit Session(float zoom = 1.0f) {
        view.set_scale(zoom);
        const auto size = view.frame_size();
        frame = tessaplate_core::Pixmap(size.width, size.height);
        tick();
    }
    void tick() {
        now += 16.0;
        view.tick(*ed.state, now);
    }
    void click(float x, float y) {
        view.handle(*ed.state, RawEvent::move(x, y, {}, now));
        view.handle(*ed.state, RawEvent::down(x, y, tessaplate_core::Button::left(), {}, now));
        now += 30.0;
        view.handle(*ed.state, RawEvent::up(x, y, tessaplate_core::Button::left(), {}, now));
        tick();
        tick();
    }
    void click(ControlId c) {
        const auto& r = zorta::CONTROLS[c].rect;
        click(r.x + r.w / 2, r.y + r.h / 2);
    }
    void drag(float x, float y, float dx, float dy) {
        view.handle(*ed.state, RawEvent::move(x, y, {}, now));
        view.handle(*ed.state, RawEvent::down(x, y, tessaplate_core::Button::left(), {}, now));
        for (int i = 1; i <= 10; ++i) {
            now += 16.0;
            view.handle(*ed.state, RawEvent::move(x + dx * i / 10, y + dy * i / 10, {}, now));
            tick();
        }
        view.handle(*ed.state, RawEvent::up(x + dx, y + dy, tessaplate_core::Button::left(), {}, now));
        tick();
    }
    void render() { view.render(*ed.state, frame.view()); }
    void save(const char* folder, const std::string& name) {
        render();
        const std::string path = std::string(folder) + "/" + name + ".png";
        cairo_surface_t* s = cairo_image_surface_create_for_data(
            frame.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(frame.width()),
            static_cast<int>(frame.height()), static_cast<int>(frame.stride()));
        EXPECT_EQ(cairo_surface_write_to_png(s, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
        cairo_surface_destroy(s);
    }
    std::uint16_t page(std::uint16_t group) { return ed.state->shown_pages()[group]; }
};

TEST(EditorSession, TabsPickerGraphsAndMatrix) {
    Session s;
    s.render();
    s.click(ControlId{26});  // op_3
    EXPECT_EQ(s.page(zorta::PAGE_OP), 3);
    s.click(ControlId{42});  // show_1: key scaling
    EXPECT_EQ(s.page(zorta::PAGE_SHOW), 1);
    s.render();

    // A press on operator 2's box in the algorithm display shows its page.
    const auto& algo_rect = zorta::CONTROLS[6].rect;
    const auto op2 = zorta::algo::positions(zorta::algo::entry(5), zorta::algo::DISPLAY_AREA)[1];
    s.click(algo_rect.x + 2.0f * op2.x + 1, algo_rect.y + 2.0f * op2.y + 1);
    EXPECT_EQ(s.page(zorta::PAGE_OP), 1);

    // The key-scaling display of operator 2: drag the right end up to the top.
    s.render();
    const auto& lcd = zorta::CONTROLS[122 + 11].rect;
    s.drag(lcd.x + 2 * 160 + 1, lcd.y + 2 * 26 + 1, 0, -60);
    EXPECT_EQ(s.ed.value(op_param(2, OpField::KsRDepth)), 99.0f);
    EXPECT_EQ(s.ed.value(zorta::op_ks_right_curve(2)), 3.0f);  // "+Exp": its Exp kept, now raising
    // The curve button acts on the shown operator.
    s.click(ControlId{189});
    EXPECT_EQ(s.ed.value(zorta::op_ks_left_curve(2)), 2.0f);
    EXPECT_EQ(s.ed.value(zorta::op_ks_left_curve(1)), 0.0f);

    // The picker: open it, pick algorithm 17.
    s.click(ControlId{9});
    s.render();
    const float px = 226 + 2 * (55 * 0 + 20), py = 54 + 2 * (33 * 2 + 15);
    s.click(px, py);
    EXPECT_EQ(s.ed.value(132), 16.0f);

    // The matrix page: open it, clear slot 1 with its button, close it.
    s.click(ControlId{5});
    s.render();
    s.click(160 + 800 - 12, 102 + 21 + 10);
    EXPECT_EQ(s.ed.value(zorta::matrix_param(1, zorta::MatrixField::On)), 0.0f);
    EXPECT_TRUE(s.ed.state->undo());
    EXPECT_EQ(s.ed.value(zorta::matrix_param(1, zorta::MatrixField::On)), 1.0f);
    s.render();
}

TEST(EditorSession, AnIdleEditorDrawsNothing) {
    Session s;
    s.click(ControlId{21});  // operator 3's page
    s.click(ControlId{42});  // key scaling
    s.render();
    for (int i = 0; i < 5; ++i) {
        s.tick();
        EXPECT_TRUE(s.view.render(*s.ed.state, s.frame.view()).empty()) << i;
    }
    // A change of a hidden operator's envelope draws nothing (once the preset field shows the
    // sound as modified).
    s.ed.state->edit([](tessaplate_model::Edit& e) { e.set(op_param(4, OpField::EgR2), 10); });
    s.tick();
    s.render();
    s.ed.state->edit([](tessaplate_model::Edit& e) { e.set(op_param(4, OpField::EgR1), 10); });
    s.tick();
    EXPECT_TRUE(s.view.render(*s.ed.state, s.frame.view()).empty());
    // On its own page it is redrawn, and only the display.
    s.click(ControlId{41});
    s.click(ControlId{26});  // operator 4's page
    s.render();
    s.ed.state->edit([](tessaplate_model::Edit& e) { e.set(op_param(4, OpField::EgR1), 20); });
    s.tick();
    const auto damage = s.view.render(*s.ed.state, s.frame.view());
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_EQ(damage[0], zorta::CONTROLS[122 + 33].rect.to_physical(1.0f));
}

TEST(EditorSession, Pictures) {
    const char* folder = std::getenv("ZORTA_EDITOR_PNG");
    if (!folder)
        GTEST_SKIP() << "set ZORTA_EDITOR_PNG=<folder> to write the editor's pages";
    for (float zoom : {1.0f, 2.0f}) {
        const std::string z = std::string("-").append(std::to_string(static_cast<int>(zoom))).append("x");
        Session s(zoom);
        s.ed.set(zorta::ALGORITHM, 4);
        s.save(folder, "op1" + z);
        for (std::uint32_t k = 2; k <= 6; ++k) {
            s.click(static_cast<ControlId>(11 + 5 * (k - 1)));
            s.save(folder, "op" + std::to_string(k) + z);
        }
        s.click(ControlId{11});
        s.click(ControlId{42});
        s.save(folder, "op1-key-scaling" + z);
        s.click(ControlId{41});
        for (ControlId tab = 85; tab <= 87; ++tab) {
            s.click(tab);
            s.save(folder, "fx" + std::to_string(tab - 84) + z);
        }
        s.click(ControlId{84});
        s.click(ControlId{9});
        s.save(folder, "algorithm-picker" + z);
        s.click(1110, 530);  // outside the picker: it closes
        s.click(ControlId{5});
        s.save(folder, "matrix-page" + z);
    }
}

}  // namespace
