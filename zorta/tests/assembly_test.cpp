// The editor state as the instrument assembles it: its widgets, panels, hooks and theme.

#include <gtest/gtest.h>

#include "editor_fixture.hpp"
#include "tessaplate/editor_widget.hpp"
#include "tessaplate/panel.hpp"
#include "tessaplate/random.hpp"
#include "zorta/algo_lcd.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/lcd.hpp"
#include "zorta/live.hpp"

namespace {

using tessaplate_core::ControlId;
using zorta::op_param;
using zorta::OpField;
using zorta_test::Editor;

// Makes the widget through the factory registered for the control, then hands it over as its
// concrete type. A missing factory or another widget type fails the test and gives null, but does
// not stop it, so callers check the pointer before using it.
template <typename W>
std::unique_ptr<W> widget_of(Editor& ed, ControlId control) {
    const auto* factory = ed.state->widget_factory(control);
    EXPECT_NE(factory, nullptr) << control;
    if (!factory)
        return nullptr;
    auto made = (*factory)(*ed.state);
    auto* typed = dynamic_cast<W*>(made.get());
    EXPECT_NE(typed, nullptr) << control;
    made.release();
    return std::unique_ptr<W>(typed);
}

TEST(Assembly, FreshStateShowsOperatorOneTheDefaultAlgorithmAndSixRoutes) {
    Editor ed;
    auto op1 = widget_of<zorta::OpLcd>(ed, 122);
    ASSERT_TRUE(op1);
    EXPECT_TRUE(op1->update(*ed.state));
    // The title is drawn again with the same font as a reference. The comparison covers just the
    // top left 80 by 7 dots, so the envelope drawing beneath cannot disturb it.
    tessaplate_core::LcdBitmap title(164, 54);
    title.text(zorta::lcd_font::FONT, 1, 0, "OP 1 ENVELOPE", 1);
    for (std::int32_t x = 0; x < 80; ++x) {
        for (std::int32_t y = 0; y < 7; ++y)
            EXPECT_EQ(op1->shown().bitmap().get(x, y), title.get(x, y));
    }
    auto algo = widget_of<zorta::algo::AlgoLcd>(ed, 6);
    ASSERT_TRUE(algo);
    EXPECT_TRUE(algo->update(*ed.state));
    // Nothing changed since the last update, so there is nothing to redraw.
    EXPECT_FALSE(algo->update(*ed.state));
    auto count = widget_of<zorta::matrix::CountKey>(ed, 5);
    ASSERT_TRUE(count);
    EXPECT_TRUE(count->update(*ed.state));
    EXPECT_EQ(count->count(), 6u);
    // Operator pages are 11 controls apart from 122 on, so 187 - 10 = 177 is the first control of
    // operator 6.
    for (ControlId c : {ControlId{43}, ControlId{123}, ControlId{15}, ControlId{187 - 10}}) {
        EXPECT_NE(ed.state->widget_factory(c), nullptr) << c;
    }
    ASSERT_NE(ed.state->panel_factory(9), nullptr);
    EXPECT_NE(dynamic_cast<zorta::algo::AlgoPicker*>((*ed.state->panel_factory(9))(*ed.state).get()),
              nullptr);
    EXPECT_EQ(ed.state->theme(), zorta::THEME);
}

TEST(Assembly, RandomiserHooks) {
    Editor ed;
    auto& session = ed.state->preset_session();
    ASSERT_TRUE(session.flavour_of);
    ASSERT_TRUE(session.randomiser);
    // The flavour is the seed generator's first draw mod 12: 0 builds a bass, 1 a lead.
    EXPECT_EQ(session.flavour_of(0), 0u);
    EXPECT_EQ(session.flavour_of(1), 7u);
    // Ties the hook to the seed's own generator, where the two checks above pin fixed results.
    EXPECT_EQ(session.flavour_of(3), tessaplate::random::Seed{3}.rng().next() % 12);
    // The hook works on the bare generator state, so the test starts it from a known seed.
    std::uint64_t rng = tessaplate::random::Seed{12345}.rng().state();
    const auto preset = session.randomiser(rng, ed.model().values(), ed.model().values());
    EXPECT_EQ(preset.values.size(), zorta::PARAM_COUNT);
    // The word follows from the fixed seed; a change in the draws that lead to it, or in the words
    // themselves, shows up here.
    EXPECT_EQ(preset.flavour_word, std::optional<std::string>("Organ"));
}

TEST(Assembly, RoleTagsAndReadouts) {
    Editor ed;
    std::vector<std::unique_ptr<zorta::live::Role>> roles;
    for (std::uint32_t k = 1; k <= 6; ++k) {
        // The role tags lie five controls apart: 15 for operator 1, 40 for operator 6.
        roles.push_back(widget_of<zorta::live::Role>(ed, static_cast<ControlId>(15 + 5 * (k - 1))));
        EXPECT_TRUE(roles.back()->update(*ed.state)) << k;  // the first time always draws
        // The fresh patch uses algorithm 5, whose carriers are the odd operators.
        EXPECT_EQ(roles.back()->carrier(), k % 2 == 1) << k;
    }
    ed.set(132, 6);  // algorithm 7: carriers 1 and 3, so only operator 5 changes
    // Operator 5 turns from carrier to modulator. The others keep their role and must not ask for
    // a redraw.
    for (std::uint32_t k = 1; k <= 6; ++k)
        EXPECT_EQ(roles[k - 1]->update(*ed.state), k == 5) << k;

    auto readout = widget_of<zorta::live::Readout>(ed, 123 + 11);  // operator 2
    EXPECT_TRUE(readout->update(*ed.state));
    EXPECT_FALSE(readout->update(*ed.state));
    // In fixed mode the readout shows the frequency in place of the ratio, so the mode alone must
    // trigger a redraw.
    ed.set(op_param(2, OpField::RatioMode), 1);
    EXPECT_TRUE(readout->update(*ed.state));
    tessaplate_core::LcdBitmap fixed(116, 10);
    fixed.text(zorta::lcd_font::FONT, 1, 1, "FIXED 440.00 Hz", 1);
    // Compares the whole bitmap, so leftovers of the earlier ratio text would fail as well.
    EXPECT_EQ(readout->bitmap().dots(), fixed.dots());
}

TEST(Assembly, GainReductionBarAndScope) {
    Editor ed;
    EXPECT_EQ(ed.state->live().meter_style.segments, 22);
    EXPECT_EQ(ed.state->live().meter_style.floor, -60.0f);

    auto gr = widget_of<zorta::live::GrMeter>(ed, 95);
    ASSERT_TRUE(gr);
    // The fall is timed by the editor's clock, so the test sets it by hand and moves it in steps
    // of 100 ms.
    ed.state->set_now(1000);
    ed.state->live().engine_values[0] = -10.0f;
    EXPECT_TRUE(gr->update(*ed.state));
    // 10 dB of 20 fills the top half of the bar.
    const tessaplate_core::Rect rect = zorta::CONTROLS[95].rect;
    tessaplate_core::Pixmap pm(40, 200);
    // Moves the control's top left corner to (10, 10). The samples lie two pixels in from its left
    // edge and 45 and 47 below its top, on either side of the end of the half-filled bar.
    gr->draw(pm.view(), rect, tessaplate_core::Transform::scale_translate(1, -rect.x + 10, -rect.y + 10), {});
    EXPECT_EQ(pm.view().pixel(12, 10 + 45).a, 255);
    EXPECT_EQ(pm.view().pixel(12, 10 + 47).a, 0);
    // The limiter lets go: the bar falls at 60 dB/s and is gone after a sixth of a second.
    ed.state->live().engine_values[0] = 0.0f;
    ed.state->set_now(1100);
    EXPECT_TRUE(gr->update(*ed.state));
    // 100 ms at 60 dB/s take off 6 dB, leaving 4 of the 10.
    EXPECT_NEAR(gr->fall().shown(), 4.0f, 1e-4f);
    ed.state->set_now(1200);
    EXPECT_TRUE(gr->update(*ed.state));
    // Another 6 dB would lead to -2; the fall stops at 0.
    EXPECT_EQ(gr->fall().shown(), 0.0f);
    // A new pixmap, so the bar drawn earlier cannot be read back by mistake.
    tessaplate_core::Pixmap empty(40, 200);
    gr->draw(empty.view(), rect, tessaplate_core::Transform::scale_translate(1, -rect.x + 10, -rect.y + 10),
             {});
    EXPECT_EQ(empty.view().pixel(12, 10).a, 0);

    auto scope = widget_of<zorta::live::ScopeLcd>(ed, 88);
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->update(*ed.state));  // silence, drawn once
    EXPECT_FALSE(scope->update(*ed.state));
    // Silence is a flat line: row 16 is lit in all 84 columns and the other rows stay dark.
    for (std::int32_t c = 0; c < 84; ++c) {
        for (std::int32_t r = 0; r < 32; ++r)
            EXPECT_EQ(scope->bitmap().get(c, r) != 0, r == 16) << c << "," << r;
    }
}

}  // namespace
