// The operator graphs' geometry and the dragging of their handles.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "zorta/faceplate.hpp"
#include "zorta/graphs.hpp"
#include "zorta/params.hpp"

namespace {

using tessaplate_model::ControlEvent;
using tessaplate_model::ControlEventKind;
using tessaplate_model::CursorKind;
using tessaplate_model::EditOrigin;
using tessaplate_model::Model;
using zorta::GraphBinding;
using zorta::op_param;
using zorta::OpField;

constexpr tessaplate_core::ControlId OP1_LCD = 122;

// One graph binding on operator 1's display, over its own model.
struct Rig {
    Model model{zorta::params()};
    zorta::ScaleCell scale = std::make_shared<zorta::LcdScale>();
    GraphBinding binding;

    explicit Rig(zorta::Graph graph, float at_scale = 1.0f)
        : binding(std::move(graph), zorta::OP_LCD, scale) {
        scale->scale = at_scale;
        EXPECT_TRUE(binding.attach(zorta::CONTROLS[OP1_LCD], zorta::params(), zorta::LAYOUT));
    }
    void set(std::uint32_t p, float v) { model.edit(EditOrigin::Host).set(p, v); }
    void send(const ControlEvent& e) {
        auto edit = model.edit(EditOrigin::Editor);
        binding.on_event(e, edit);
    }
    // The logical point in the middle of a dot of the 164 x 54 display (2 pixels a dot).
    static std::pair<float, float> at(float col, float row) {
        const auto& r = zorta::CONTROLS[OP1_LCD].rect;
        return {r.x + 2.0f * col + 1.0f, r.y + 2.0f * row + 1.0f};
    }
    // Press on a dot, then a drag of (dx, dy) dots, then release.
    void drag(float col, float row, float dx, float dy, bool end = true) {
        const auto [x, y] = at(col, row);
        send(ControlEvent::press(x, y));
        send(ControlEvent::drag_start(x, y));
        send(ControlEvent::drag(2.0f * dy, {}, 2.0f * dx));
        if (end)
            send(ControlEvent::of(ControlEventKind::DragEnd));
    }
    zorta::DotPoint handle(std::size_t h) { return zorta::graph_handles(binding.graph(), model)[h]; }
};

ControlEvent move_to(float x, float y) {
    auto e = ControlEvent::of(ControlEventKind::Move);
    e.x = x;
    e.y = y;
    return e;
}

const zorta::Segments& envelope_of(const Rig& rig) {
    return std::get<zorta::Segments>(rig.binding.graph());
}

TEST(OperatorGraphs, SegmentWidthsFollowTheRates) {
    Rig rig(zorta::op_envelope(1));
    for (int i = 0; i < 4; ++i)
        rig.set(op_param(1, OpField::EgR1) + i, 99);
    auto p = envelope_of(rig).points(rig.model);
    // Four equal segments of 10 units over the 152-dot plot.
    const float xs[] = {6, 44, 82, 120, 158};
    for (int k = 0; k < 5; ++k)
        EXPECT_NEAR(p[k].x, xs[k], 1e-4f) << k;
    EXPECT_EQ(p[0].y, 43.0f);  // the envelope starts from level 0
    EXPECT_EQ(p[1].y, 10.0f);  // L1 = 99 is the top of the plot

    rig.set(op_param(1, OpField::EgR1), 0);  // the widest segment: 110 units of 140
    p = envelope_of(rig).points(rig.model);
    EXPECT_NEAR(p[1].x, 6.0f + 152.0f * 110.0f / 140.0f, 1e-4f);
    EXPECT_EQ(p[4].x, 158.0f);
}

TEST(OperatorGraphs, RateBisection) {
    Rig rig(zorta::op_envelope(1));
    const auto& seg = envelope_of(rig);
    const float lowest = 1.0f / 8192.0f;
    struct Case {
        std::size_t corner;
        float drag_x;
        float rate;  // normalised
    };
    const Case cases[] = {
        {1, 1000.0f, lowest},          // right of the plot: the slowest rate
        {1, -1000.0f, 1.0f - lowest},  // left of the plot: the fastest
        {2, 1000.0f, lowest},
        {3, -1000.0f, 1.0f - lowest},
        {4, 1000.0f, rig.model.get_normalized(op_param(1, OpField::EgR4))},  // the last corner keeps its rate
        {4, -1000.0f, rig.model.get_normalized(op_param(1, OpField::EgR4))},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(zorta::bisect_rate(seg, rig.model, c.corner, c.drag_x), c.rate) << c.corner;
    // A drag point on the corner finds the rate it has, to within the bisection's resolution.
    for (std::size_t k = 1; k <= 3; ++k) {
        const float here = seg.points(rig.model)[k].x;
        EXPECT_NEAR(zorta::bisect_rate(seg, rig.model, k, here), rig.model.get_normalized(seg.rates[k - 1]),
                    1.0f / 4096.0f)
            << k;
    }
}

TEST(OperatorGraphs, DraggingEnvelopeHandles) {
    struct Case {
        std::size_t handle;
        float dx, dy;       // dots
        float rate, level;  // steps after the drag
    };
    // Operator 1's defaults: rates 96 25 25 67, levels 99 35 0 0.
    const Case cases[] = {
        {0, 500, 0, 0, 99},                            // far right: the slowest rate
        {0, -500, 0, 99, 99}, {1, 0, -500, 25, 99},    // straight up: the rate stays, the level tops out
        {1, 0, 500, 25, 0},   {3, 0, -16.5f, 67, 50},  // the last handle straight up: only its level moves
        {3, -40, 0, 67, 0},                            // and sideways nothing moves at all
    };
    for (const auto& c : cases) {
        Rig rig(zorta::op_envelope(1));
        const auto h = rig.handle(c.handle);
        rig.drag(h.x, h.y, c.dx, c.dy);
        EXPECT_EQ(rig.model.value(op_param(1, OpField::EgR1) + c.handle), c.rate) << c.handle << " " << c.dx;
        EXPECT_EQ(rig.model.value(op_param(1, OpField::EgL1) + c.handle), c.level) << c.handle << " " << c.dy;
        EXPECT_FALSE(rig.model.any_gesture_open());
    }
}

TEST(OperatorGraphs, ADragIsOneUndoStepAndNeedsAHandle) {
    Rig rig(zorta::op_envelope(1));
    const auto h = rig.handle(1);
    rig.drag(h.x, h.y, 10, 5);
    EXPECT_NE(rig.model.value(op_param(1, OpField::EgR2)), 25.0f);
    EXPECT_NE(rig.model.value(op_param(1, OpField::EgL2)), 35.0f);
    EXPECT_EQ(rig.model.undo_stack().undo_size(), 1u);
    EXPECT_TRUE(rig.model.undo());
    EXPECT_EQ(rig.model.value(op_param(1, OpField::EgR2)), 25.0f);
    EXPECT_EQ(rig.model.value(op_param(1, OpField::EgL2)), 35.0f);

    // Within 14 dots a handle is taken, from 15 on nothing is.
    Rig far(zorta::op_envelope(1));
    const auto p4 = far.handle(3);
    const auto [x14, y14] = Rig::at(p4.x, p4.y - 14);
    EXPECT_EQ(far.binding.handle_at(far.model, x14, y14), std::optional<std::size_t>(3));
    const auto [x15, y15] = Rig::at(p4.x, p4.y - 15);
    EXPECT_EQ(far.binding.handle_at(far.model, x15, y15), std::nullopt);
    far.drag(p4.x, p4.y - 15, 0, 30);
    EXPECT_EQ(far.model.undo_stack().undo_size(), 0u);
    EXPECT_EQ(far.model.value(op_param(1, OpField::EgL4)), 0.0f);
}

TEST(OperatorGraphs, HitTestFollowsTheDrawingScale) {
    Rig rig(zorta::op_envelope(1), 2.0f);
    const auto p1 = rig.handle(0);
    const auto [x, y] = Rig::at(p1.x, p1.y);
    EXPECT_EQ(rig.binding.handle_at(rig.model, x, y), std::optional<std::size_t>(0));
    EXPECT_EQ(zorta::lcd_pitch_at(zorta::OP_LCD, zorta::CONTROLS[OP1_LCD].rect, 2.0f), 2.0f);
    // At scale 1.5 the 328-pixel display is 492 device pixels, exactly 3 a dot.
    EXPECT_EQ(zorta::lcd_dot_at(zorta::OP_LCD, zorta::CONTROLS[OP1_LCD].rect, 1.5f, 468.0f + 327.9f, 84.0f),
              (zorta::Dot{163, 0}));
}

TEST(OperatorGraphs, KeyScalingSearchAndItsTies) {
    Rig rig(zorta::op_key_scaling(1));
    const auto& ks = std::get<zorta::KeyScale>(rig.binding.graph());
    const auto values = [&] { return rig.model.values(); };
    // Far above the plot every large positive depth clamps to the top: the largest wins.
    auto up = zorta::nearest_side(ks, values(), false, -100.0f);
    EXPECT_EQ(up.signed_depth, 99);
    EXPECT_EQ(up.curve, 1u);  // "+Lin": the sign set, the Lin of "-Lin" kept
    auto down = zorta::nearest_side(ks, values(), true, 500.0f);
    EXPECT_EQ(down.signed_depth, -99);
    EXPECT_EQ(down.curve, 2u);  // "-Exp": the right curve's Exp kept
    // With the break on key 0 the left end never moves: every depth ties at the middle. The
    // largest depth wins, and of +99 and -99 the negative one, tried first, stays.
    rig.set(op_param(1, OpField::KsBreak), 0);
    auto flat = zorta::nearest_side(ks, values(), false, ks.mid());
    EXPECT_EQ(flat.signed_depth, -99);
    EXPECT_EQ(flat.curve, 0u);
    rig.set(op_param(1, OpField::KsBreak), 60);

    // Dragging the break point and the ends.
    const auto brk = rig.handle(0);
    rig.drag(brk.x, brk.y, -(brk.x - 3.0f), 0);  // onto the left edge: key 0
    EXPECT_EQ(rig.model.value(op_param(1, OpField::KsBreak)), 0.0f);
    const auto right = rig.handle(2);
    rig.drag(right.x, right.y, 0, -500);
    EXPECT_EQ(rig.model.value(op_param(1, OpField::KsRDepth)), 99.0f);
    EXPECT_EQ(rig.model.value(zorta::op_ks_right_curve(1)), 3.0f);  // "+Exp"
    EXPECT_EQ(rig.model.undo_stack().undo_size(), 2u);
}

TEST(OperatorGraphs, HoverTextsAndCursors) {
    Rig env(zorta::op_envelope(1));
    EXPECT_EQ(env.binding.describe(env.model), std::nullopt);
    EXPECT_EQ(env.binding.cursor(), std::optional(CursorKind::Arrow));
    const auto p1 = env.handle(0);
    auto [x, y] = Rig::at(p1.x, p1.y);
    env.send(move_to(x, y));
    EXPECT_EQ(env.binding.describe(env.model), "Op 1 EG R1  96   Op 1 EG L1  99");
    EXPECT_EQ(env.binding.cursor(), std::optional(CursorKind::PointingHand));
    env.drag(p1.x, p1.y, 0, 0, false);
    EXPECT_EQ(env.binding.cursor(), std::optional(CursorKind::ClosedHand));

    Rig ks(zorta::op_key_scaling(1));
    const auto brk = ks.handle(0);
    std::tie(x, y) = Rig::at(brk.x, brk.y);
    ks.send(move_to(x, y));
    EXPECT_EQ(ks.binding.describe(ks.model), "Break point  C4");
    EXPECT_EQ(ks.binding.cursor(), std::optional(CursorKind::ResizeLeftRight));
    ks.set(op_param(1, OpField::KsBreak), 127);
    ks.set(op_param(1, OpField::KsLDepth), 99);
    ks.set(zorta::op_ks_left_curve(1), 2);  // "-Exp" all the way down the keyboard
    ks.set(op_param(1, OpField::KsRDepth), 40);
    ks.set(zorta::op_ks_right_curve(1), 1);
    const auto& graph = std::get<zorta::KeyScale>(ks.binding.graph());
    ASSERT_LE(graph.db(ks.model.values(), 0), -90.0f);
    const auto left = ks.handle(1);
    std::tie(x, y) = Rig::at(left.x, left.y);
    ks.send(move_to(x, y));
    EXPECT_EQ(ks.binding.describe(ks.model), "L  off at C-1");
    EXPECT_EQ(ks.binding.cursor(), std::optional(CursorKind::ResizeUpDown));
    // The dB text always carries its sign, also at zero.
    const auto right = ks.handle(2);
    std::tie(x, y) = Rig::at(right.x, right.y);
    ks.send(move_to(x, y));
    EXPECT_EQ(ks.binding.describe(ks.model), "R  +2.3 dB at G9");
    ks.set(op_param(1, OpField::KsRDepth), 0);
    EXPECT_EQ(ks.binding.describe(ks.model), "R  +0.0 dB at G9");
    ks.send(ControlEvent::of(ControlEventKind::HoverEnd));
    EXPECT_EQ(ks.binding.describe(ks.model), std::nullopt);
}

}  // namespace
