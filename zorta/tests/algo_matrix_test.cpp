// The algorithm diagram's layout and binding, and the modulation matrix's routes, flags and
// page edits.

#include <gtest/gtest.h>

#include <vector>

#include "editor_fixture.hpp"
#include "zorta/algo.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/matrix.hpp"

namespace {

using tessaplate_model::ControlEvent;
using tessaplate_model::RequestTag;
using zorta::matrix_param;
using zorta::MatrixField;
using zorta_test::Editor;
namespace algo = zorta::algo;

TEST(AlgorithmDiagram, DepthsAndRows) {
    // Index 0 is operator 1. Carriers 1 and 3 have depth 0, and each step up the chain 6, 5, 4
    // towards carrier 3 is one less.
    EXPECT_EQ(algo::depths(algo::entry(1)), (std::array<int, 6>{0, 1, 0, 1, 2, 3}));
    // Four rows of 20 dots: carriers at the bottom, operator 6 on top.
    const auto one = algo::positions(algo::entry(1), algo::DISPLAY_AREA);
    // The area is 88 dots wide, so a row of two sits at its thirds, 29 and 58 in integer division,
    // and a lone box at 44. A box is placed by its row and need not stand above its target:
    // operator 5 is at 44, operator 4 at 58.
    EXPECT_EQ(one[0], (algo::Centre{29, 79}));
    EXPECT_EQ(one[2], (algo::Centre{58, 79}));
    EXPECT_EQ(one[1], (algo::Centre{29, 59}));
    EXPECT_EQ(one[3], (algo::Centre{58, 59}));
    EXPECT_EQ(one[4], (algo::Centre{44, 39}));
    EXPECT_EQ(one[5], (algo::Centre{44, 19}));
    // All six carriers in one row at the odd twelfths.
    const auto all = algo::positions(algo::entry(32), algo::DISPLAY_AREA);
    // Integer division gives 7 for the first box and 80 for the last.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(all[i], (algo::Centre{88 * (2 * i + 1) / 12, 49})) << i;
}

// Checks what must hold for each of the 32 algorithms instead of fixed positions, so a change of
// spacing passes as long as the picture stays readable.
TEST(AlgorithmDiagram, EveryAlgorithmDrawsItsEdgesDownwardsAndItsBoxesApart) {
    for (int a = 1; a <= 32; ++a) {
        const auto& e = algo::entry(a);
        const auto at = algo::positions(e, algo::DISPLAY_AREA);
        // y grows downwards, so the largest y is the lowest row, where the carriers belong.
        int bottom = 0;
        for (const auto& c : at)
            bottom = std::max(bottom, c.y);
        for (int op = 1; op <= 6; ++op) {
            if (e.is_carrier(op)) {
                EXPECT_EQ(at[op - 1].y, bottom) << a << " carrier " << op;
            }
        }
        // An edge runs from modulator to target. The strict comparison also rules out an edge
        // between two boxes in one row, or from an operator to itself.
        for (std::size_t k = 0; k < e.edge_count; ++k) {
            const auto m = at[e.edges[k][0] - 1], t = at[e.edges[k][1] - 1];
            EXPECT_LT(m.y, t.y) << a << ": " << int(e.edges[k][0]) << ">" << int(e.edges[k][1]);
        }
        for (int i = 0; i < 6; ++i) {
            for (int j = i + 1; j < 6; ++j) {
                // Being clear on one axis is enough. The distance must exceed the box size, as
                // boxes exactly that far apart would touch.
                const bool apart = std::abs(at[i].x - at[j].x) > algo::DISPLAY_BOX ||
                                   std::abs(at[i].y - at[j].y) > algo::DISPLAY_BOX;
                EXPECT_TRUE(apart) << a << ": boxes " << i + 1 << " and " << j + 1;
            }
        }
    }
}

TEST(AlgorithmDiagram, PressOnABoxShowsThatOperatorsPage) {
    Editor ed;  // algorithm 5: 2>1, 4>3, 6>5
    const auto& rect = zorta::CONTROLS[6].rect;
    const auto centres = algo::positions(algo::entry(5), algo::DISPLAY_AREA);
    // Operator 4, since the centres count from 0.
    const auto op4 = centres[3];
    // Each dot of the diagram covers two units of the faceplate, and the extra 1 aims at the
    // middle of the dot.
    const float x = rect.x + 2.0f * op4.x + 1.0f, y = rect.y + 2.0f * op4.y + 1.0f;
    ed.send(6, ControlEvent::press(x, y));
    ed.send(6, ControlEvent::press(rect.x + 1.0f, rect.y + 1.0f));  // the title, no box
    const auto requests = ed.model().take_requests();
    // Two presses but one request: the press on the title must ask for nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].tag, RequestTag::ShowTab);
    EXPECT_EQ(requests[0].control, 26);  // op_3, the tab of operator 4
}

// Slots count from 1 here, as in matrix_param, while the zorta::matrix functions count from 0.
// Depth, curves and scaling keep whatever they had.
void route(Editor& ed, std::uint32_t slot, float on, float source, float dest) {
    ed.set(matrix_param(slot, MatrixField::On), on);
    ed.set(matrix_param(slot, MatrixField::Source), source);
    ed.set(matrix_param(slot, MatrixField::Dest), dest);
}

TEST(MatrixPage, FlagsAndActiveRoutes) {
    struct Case {
        float on, source, dest;
        const char* flag;  // nullptr: none
        // A route is active when it is on and has both a source and a destination; a flag does not
        // make it inactive.
        bool active;
    };
    // Sources: 1 LFO 1, 7 Velocity, 9 Voice Idx; destinations: 20 LFO 1 Rate, 28 Cutoff, 2 Op 1 Level.
    const Case cases[] = {
        {1, 1, 20, "own rate", true}, {1, 9, 28, "no effect", true},
        {1, 7, 20, "one lane", true}, {0, 1, 20, "own rate", false},  // flagged while off as well
        {1, 7, 0, nullptr, false},                                    // on, but going nowhere
        {1, 0, 2, nullptr, false},    {1, 7, 2, nullptr, true},
    };
    for (const auto& c : cases) {
        // A new editor for each case, so no case sees the slot left by the one before. Slot 9 is
        // empty in the fresh patch, and index 8 below is that same slot.
        Editor ed;
        route(ed, 9, c.on, c.source, c.dest);
        const auto flag = zorta::matrix::flag_text(zorta::matrix::verdict(ed.model().values(), 8));
        EXPECT_EQ(flag.has_value(), c.flag != nullptr) << c.source << ">" << c.dest;
        if (c.flag) {
            EXPECT_EQ(*flag, c.flag);
        }
        EXPECT_EQ(zorta::matrix::active(ed.model().values(), 8), c.active) << c.source << ">" << c.dest;
    }
}

TEST(MatrixPage, ButtonTexts) {
    Editor ed;
    // The fresh patch fills slots 1 to 6. This seventh route lets LFO 1 drive its own rate, which
    // makes it the incoherent one.
    route(ed, 7, 1, 1, 20);
    EXPECT_EQ(ed.state->describe(5), "Mod Matrix  7 routes, 1 incoherent");
    // Slot 1 alone is left, which tests the singular text, and the incoherent note goes with slot
    // 7.
    for (std::uint32_t slot = 2; slot <= 7; ++slot)
        route(ed, slot, 0, 0, 0);
    EXPECT_EQ(ed.state->describe(5), "Mod Matrix  1 route");
    EXPECT_EQ(ed.display(5).value, 1.0f);
    // Still switched on, but without a destination it no longer counts, so the button goes dark.
    route(ed, 1, 1, 2, 0);
    EXPECT_EQ(ed.state->describe(5), "Mod Matrix  0 routes");
    EXPECT_EQ(ed.display(5).value, 0.0f);
}

TEST(MatrixPage, ClearingASlotIsOneUndoStep) {
    Editor ed;
    const std::uint32_t slot = 3;  // Velocity > Op 2 Level, Exp
    // Fields that might be zero in the patch get other values first; otherwise neither the
    // clearing nor the undo would show on them.
    ed.set(matrix_param(slot, MatrixField::ScaleBy), 5);
    ed.set(matrix_param(slot, MatrixField::ScaleCurve), 4);
    ed.set(zorta::matrix_depth(slot), 0.5f);
    std::vector<float> before;
    const std::uint32_t fields[] = {matrix_param(slot, MatrixField::On),
                                    matrix_param(slot, MatrixField::Source),
                                    matrix_param(slot, MatrixField::Dest),
                                    matrix_param(slot, MatrixField::Curve),
                                    matrix_param(slot, MatrixField::ScaleBy),
                                    matrix_param(slot, MatrixField::ScaleCurve),
                                    zorta::matrix_depth(slot)};
    for (auto p : fields)
        before.push_back(ed.value(p));
    ed.state->edit([&](tessaplate_model::Edit& e) { zorta::matrix::clear_slot(e, slot - 1); });
    for (auto p : fields)
        EXPECT_EQ(ed.value(p), 0.0f) << p;
    // The ed.set calls above leave no undo entries, so this one entry holds all seven writes of
    // clear_slot.
    EXPECT_EQ(ed.model().undo_stack().undo_size(), 1u);
    EXPECT_TRUE(ed.state->undo());
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_EQ(ed.value(fields[i]), before[i]) << fields[i];
}

TEST(MatrixPage, PickingASource) {
    Editor ed;
    const std::uint32_t on = matrix_param(9, MatrixField::On), source = matrix_param(9, MatrixField::Source);
    ed.state->edit([](tessaplate_model::Edit& e) { zorta::matrix::pick_source(e, 8, 3); });
    EXPECT_EQ(ed.value(source), 3.0f);
    EXPECT_EQ(ed.value(on), 1.0f);  // an empty slot is switched on by its first source
    // Source and switch are two entries here, unlike the grouped writes of clear_slot.
    EXPECT_EQ(ed.model().undo_stack().undo_size(), 2u);
    // "—" for an active slot leaves it on, and dimmed (not a route).
    ed.state->edit([](tessaplate_model::Edit& e) { zorta::matrix::pick_source(e, 0, 0); });
    EXPECT_EQ(ed.value(matrix_param(1, MatrixField::On)), 1.0f);
    EXPECT_FALSE(zorta::matrix::active(ed.model().values(), 0));
    // A slot switched off keeps off when its source changes.
    ed.set(matrix_param(2, MatrixField::On), 0);
    ed.state->edit([](tessaplate_model::Edit& e) { zorta::matrix::pick_source(e, 1, 4); });
    EXPECT_EQ(ed.value(matrix_param(2, MatrixField::On)), 0.0f);
}

}  // namespace
