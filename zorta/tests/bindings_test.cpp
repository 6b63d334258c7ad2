// The faceplate's bindings inside the instrument's editor state, and the value texts they show.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor_fixture.hpp"
#include "zorta/bindings.hpp"
#include "zorta/display_text.hpp"
#include "zorta/faceplate.hpp"

namespace {

using tessaplate_core::ControlId;
using tessaplate_model::ControlEvent;
using tessaplate_model::ModelEventKind;
using zorta::op_param;
using zorta::OpField;
using zorta_test::Editor;

constexpr ControlId FEEDBACK = 10, ALGO_PREV = 7, ALGO_NEXT = 8, MATRIX = 5, RANDOM = 4;
constexpr ControlId FILTER_CUTOFF = 73, QUALITY_0 = 92, CURVE_EG = 188, CURVE_LEFT = 189, CURVE_RIGHT = 190;

ControlId op_pan(std::uint32_t k) {
    return static_cast<ControlId>(13 + 5 * (k - 1));
}
ControlId op_page(std::uint32_t k, std::uint32_t offset) {
    return static_cast<ControlId>(122 + 11 * (k - 1) + offset);
}

std::vector<float> defaults() {
    std::vector<float> v;
    for (const auto& spec : zorta::PARAMS)
        v.push_back(spec.default_value);
    return v;
}

TEST(DisplayText, EngineTextsWithTheInstrumentsRules) {
    struct Case {
        std::uint32_t index;
        float value;
        std::vector<std::pair<std::uint32_t, float>> also;
        const char* text;
    };
    const Case cases[] = {
        {op_param(2, OpField::Num), 13, {}, "14"},        // the engine's numerator starts at 1
        {op_param(1, OpField::Detune), 102, {}, "2 ct"},  // and its detune at -100
        {op_param(1, OpField::FixedHz), 440, {}, "440.00 Hz"},
        {132, 4, {}, "5"},
        {op_param(1, OpField::Detune), 0, {}, "-100 ct"},  // the ends of the ranges
        {143, 0, {}, "-99"},
        {143, 98.5f, {}, "-1"},  // the engine's -0.5 rounds away from zero
        {183, -100, {}, "-100.00 ct"},
        {op_param(1, OpField::Pan), -1, {}, "-1.000"},
        {186, 0, {{192, 1}}, "C0"},    // a tuned cutoff below the range names its lowest note
        {186, 440, {{192, 1}}, "C4"},  // note 69, clamped to the tuned range's top
        {186, 16.3516f, {{192, 1}}, "C0"},
        {186, 130.8128f, {{192, 1}}, "C3"},
        {186, 440, {}, "440.00 Hz"},
        {170, 2.4f, {{171, 1}}, "1/8"},
        {173, 375, {{174, 0}}, "375.00 ms"},
        {135, 50, {{138, 1}}, "1/32T"},
        {171, 1, {}, "On"},
        {188, 3, {}, "Notch"},
        {209, 1, {}, ""},  // matrix fields have no engine text
        {313, 2, {}, ""},
        {331, 1, {}, ""},
        {332, 250, {}, "250.00 ms"},
        {334, -0.5f, {}, "-0.500"},
        {335, 0, {}, ""},  // past the table
    };
    for (const auto& c : cases) {
        auto values = defaults();
        for (auto [i, v] : c.also)
            values[i] = v;
        if (c.index < values.size())
            values[c.index] = c.value;
        EXPECT_EQ(zorta::display_text(values, c.index), c.text) << c.index << " = " << c.value;
    }
}

TEST(DisplayText, NoteNames) {
    EXPECT_EQ(zorta::note_name(60), "C4");
    EXPECT_EQ(zorta::note_name(0), "C-1");
    EXPECT_EQ(zorta::note_name(127), "G9");
    EXPECT_EQ(zorta::note_name(61), "C#4");
}

TEST(Bindings, EveryControlIsBoundAndTheFreshStateAgreesWithThePatch) {
    Editor ed;  // would stop the program if any binding did not fit its control
    EXPECT_EQ(ed.state->controller().size(), zorta::CONTROL_COUNT);
    EXPECT_EQ(&ed.state->layout(), &zorta::LAYOUT);
    EXPECT_EQ(ed.value(132), 4.0f);  // algorithm 5
    EXPECT_EQ(ed.state->describe(6), "Algorithm 5");
    EXPECT_EQ(ed.state->describe(MATRIX), "Mod Matrix  6 routes");
    EXPECT_EQ(ed.display(MATRIX).value, 1.0f);
    // Every control that shows a parameter is found from it: the matrix button from its 48
    // fields, the pan knobs from the algorithm.
    EXPECT_EQ(ed.state->param_controls(zorta::matrix_param(16, zorta::MatrixField::Dest)).size(), 1u);
    const auto algorithm = ed.state->param_controls(132);
    for (std::uint32_t k = 1; k <= 6; ++k) {
        EXPECT_NE(std::find(algorithm.begin(), algorithm.end(), op_pan(k)), algorithm.end()) << k;
    }
}

TEST(Bindings, HoverTexts) {
    Editor ed;
    EXPECT_EQ(ed.state->describe(12), "Op 1 Level  99");
    EXPECT_EQ(ed.state->describe(FEEDBACK), "Feedback  6.000");
    EXPECT_EQ(ed.state->describe(op_page(2, 4)), "Op 2 Num  14");
    EXPECT_EQ(ed.state->describe(46), "Mod Env A  2.00 ms");
    EXPECT_EQ(ed.state->describe(RANDOM), "Random: a new sound from one of twelve flavours");
    EXPECT_EQ(ed.state->describe(2), "Save preset");
    // The quality radios keep the framework's text.
    EXPECT_NE(ed.state->describe(QUALITY_0), std::optional<std::string>("Quality  "));
    ed.set(171, 1);
    EXPECT_EQ(ed.state->describe(64), "LFO1 Rate  1/8");
}

TEST(Bindings, AlgorithmStepsStopAtTheEndsButStillMakeAGesture) {
    struct Case {
        float from;
        ControlId button;
        float to;
    };
    const Case cases[] = {{4, ALGO_NEXT, 5}, {4, ALGO_PREV, 3}, {31, ALGO_NEXT, 31}, {0, ALGO_PREV, 0}};
    for (const auto& c : cases) {
        Editor ed;
        ed.set(132, c.from);
        ed.take_log();
        ed.send(c.button, ControlEvent::click());
        EXPECT_EQ(ed.value(132), c.to);
        const auto log = ed.take_log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front().kind, ModelEventKind::Begin);
        EXPECT_EQ(log.back().kind, ModelEventKind::End);
    }
}

TEST(Bindings, CurveButtonsActOnTheShownOperator) {
    Editor ed;
    const std::uint32_t left3 = zorta::op_ks_left_curve(3), right3 = zorta::op_ks_right_curve(3);
    // A fresh state shows operator 1; the other operators' curves are left alone.
    struct Case {
        float from, to;
    };
    const Case ks[] = {{0, 2}, {1, 3}, {2, 0}, {3, 1}};  // Lin and Exp swap, the sign stays
    for (const auto& c : ks) {
        ed.set(zorta::op_ks_left_curve(1), c.from);
        ed.send(CURVE_LEFT, ControlEvent::click());
        EXPECT_EQ(ed.value(zorta::op_ks_left_curve(1)), c.to) << c.from;
        EXPECT_EQ(ed.display(CURVE_LEFT).value, c.to >= 2 ? 1.0f : 0.0f);
    }
    ed.send(CURVE_RIGHT, ControlEvent::click());
    EXPECT_EQ(ed.value(zorta::op_ks_right_curve(1)), 0.0f);  // default "-Exp" becomes "-Lin"
    EXPECT_EQ(ed.value(left3), 0.0f);
    EXPECT_EQ(ed.value(right3), 2.0f);
    EXPECT_EQ(ed.display(CURVE_EG).value, 1.0f);  // "Exp" is lit
    ed.send(CURVE_EG, ControlEvent::click());
    EXPECT_EQ(ed.value(zorta::op_eg_curve(1)), 1.0f);
    EXPECT_EQ(ed.display(CURVE_EG).value, 0.0f);
    EXPECT_EQ(ed.display(51).value, 0.0f);  // Mod Env Shape "Lin"
    ed.send(51, ControlEvent::click());
    EXPECT_EQ(ed.value(152), 1.0f);
    EXPECT_EQ(ed.display(51).value, 1.0f);
}

TEST(Bindings, DimmingFollowsRatioModeAndTheAlgorithm) {
    Editor ed;
    const ControlId num = op_page(1, 4), denom = op_page(1, 5), fine = op_page(1, 6), detune = op_page(1, 7);
    const ControlId fixed_hz = op_page(1, 8);
    for (ControlId c : {num, denom, fine, detune})
        EXPECT_FALSE(ed.display(c).dimmed) << c;
    EXPECT_TRUE(ed.display(fixed_hz).dimmed);
    ed.set(op_param(1, OpField::RatioMode), 1);
    for (ControlId c : {num, denom, fine, detune})
        EXPECT_TRUE(ed.display(c).dimmed) << c;
    EXPECT_FALSE(ed.display(fixed_hz).dimmed);
    // Each of them is redrawn by a change of the ratio mode.
    const auto watchers = ed.state->param_controls(op_param(1, OpField::RatioMode));
    for (ControlId c : {num, denom, fine, detune, fixed_hz}) {
        EXPECT_NE(std::find(watchers.begin(), watchers.end(), c), watchers.end()) << c;
    }

    // Algorithm 5: carriers 1, 3 and 5; algorithm 32: all six.
    for (std::uint32_t k = 1; k <= 6; ++k)
        EXPECT_EQ(ed.display(op_pan(k)).dimmed, k % 2 == 0) << k;
    ed.set(132, 31);
    for (std::uint32_t k = 1; k <= 6; ++k)
        EXPECT_FALSE(ed.display(op_pan(k)).dimmed) << k;
}

TEST(Bindings, TunedCutoffMovesInSemitones) {
    Editor ed;
    ed.set(192, 1);
    EXPECT_EQ(ed.state->describe(FILTER_CUTOFF), "Filter Cutoff  C4");  // 20 kHz is clamped to note 60
    EXPECT_EQ(ed.display(FILTER_CUTOFF).value, 1.0f);
    ed.set(186, 16.3516f);
    EXPECT_EQ(ed.state->describe(FILTER_CUTOFF), "Filter Cutoff  C0");
    EXPECT_NEAR(ed.display(FILTER_CUTOFF).value, 0.0f, 1e-5f);

    ed.send(FILTER_CUTOFF, ControlEvent::wheel(1));  // one notch, one semitone
    EXPECT_NEAR(ed.value(186), 440.0f * std::exp2((13.0f - 69.0f) / 12.0f), 1e-3f);
    ed.send(FILTER_CUTOFF, ControlEvent::drag_start());
    ed.send(FILTER_CUTOFF, ControlEvent::drag(-100));  // half the travel: 24 semitones up
    EXPECT_NEAR(ed.value(186), 440.0f * std::exp2((37.0f - 69.0f) / 12.0f), 1e-2f);
    ed.send(FILTER_CUTOFF, ControlEvent::of(tessaplate_model::ControlEventKind::DragEnd));
    EXPECT_FALSE(ed.model().any_gesture_open());

    // Off again: a plain knob over the whole range.
    ed.set(192, 0);
    ed.set(186, 20000);
    ed.send(FILTER_CUTOFF, ControlEvent::drag_start());
    ed.send(FILTER_CUTOFF, ControlEvent::drag(200));
    ed.send(FILTER_CUTOFF, ControlEvent::of(tessaplate_model::ControlEventKind::DragEnd));
    EXPECT_NEAR(ed.value(186), 16.3516f, 1e-3f);
}

TEST(Bindings, PlainCutoffDragSurvivesTuningSwitchingOn) {
    Editor ed;
    ed.send(FILTER_CUTOFF, ControlEvent::drag_start());
    ed.send(FILTER_CUTOFF, ControlEvent::drag(20));
    ed.set(192, 1);
    ed.send(FILTER_CUTOFF, ControlEvent::of(tessaplate_model::ControlEventKind::DragEnd));
    EXPECT_FALSE(ed.model().any_gesture_open());
}

}  // namespace
