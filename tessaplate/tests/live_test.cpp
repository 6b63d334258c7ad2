/*
 * Feeds telemetry in at the engine end, steps the live state at a time the test chooses, and
 * checks what the editor side then shows. The order is fixed: a write becomes visible only after
 * the next step, and a widget takes it over only in the update after that. Generation counters
 * tell a real change from a mere read, so the tests watch them as closely as the values. The later
 * tests cover matching a gain to a measured peak and a layout with two meters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "editor_state_fixture.hpp"

using namespace editor_fixture;

namespace {

struct LiveRig : Rig {
    tessaplate_bridge::telemetry::TelemetryReader& reader() { return state.link().telemetry(); }
    // Time comes in as an argument, so a test decides how far apart two steps are and never waits
    // on a clock.
    void step(double now) { state.live().step(reader(), now); }
    // One block of a steady sine, 128 frames a cycle, so every trigger finds the same window.
    void write_sine(std::size_t frames, float amplitude = 0.5f) {
        std::vector<float> samples(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // The modulo restarts the phase every 128 frames, so cycles repeat bit for bit; frame
            // 32 gives the full amplitude. A block of 4096 frames is 32 whole cycles, so the next
            // block joins on without a jump.
            samples[i] = amplitude * std::sin(6.2831853f * static_cast<float>(i % 128) / 128.0f);
        }
        const std::span<const float> channels[] = {samples, samples};
        end.telemetry().write_samples(channels);
    }
};

TEST(Live, ScopeCapturesOnlyNewAndDifferentWindows) {
    LiveRig rig;
    const Live& live = rig.state.live();
    EXPECT_TRUE(live.capture.empty());
    EXPECT_EQ(live.scope_generation, 0u);
    rig.step(0.0);  // nothing processed yet
    EXPECT_TRUE(live.capture.empty());
    EXPECT_EQ(live.scope_reads, 0u);

    rig.write_sine(4096);
    rig.step(16.0);
    EXPECT_EQ(live.capture.size(), Live::SCOPE_WINDOW);
    EXPECT_EQ(live.scope_generation, 1u);
    EXPECT_EQ(live.scope_read, 16.0);
    rig.write_sine(4096);  // the same periodic picture
    rig.step(32.0);
    // The second block was read, so the read count rises, but its window equals the kept one and
    // the generation stays.
    EXPECT_EQ(live.scope_reads, 2u);
    EXPECT_EQ(live.scope_generation, 1u);
    rig.write_sine(4096, 0.25f);
    rig.step(48.0);
    EXPECT_EQ(live.scope_generation, 2u);
}

TEST(Live, EngineValuesCountOnlyRealChanges) {
    LiveRig rig;
    rig.step(0.0);
    EXPECT_EQ(rig.state.live().values_generation, 0u);
    rig.end.telemetry().write_value(0, -3.0f);
    rig.step(16.0);
    // No write came between these two steps, so the second one must not count -3 as a new value.
    rig.step(32.0);
    EXPECT_EQ(rig.state.live().values_generation, 1u);
    EXPECT_EQ(rig.state.live().engine_values[0], -3.0f);
    rig.end.telemetry().write_value(0, -0.0f);  // another bit pattern than 0
    // Both writes come before a single step, so the generation rises once, from 1 to 2, for the
    // move from -3 to zero.
    rig.end.telemetry().write_value(0, 0.0f);
    rig.step(48.0);
    EXPECT_EQ(rig.state.live().values_generation, 2u);
}

TEST(Live, MetersFollowTheirSourceAndTheWidgetCopiesOnNewGenerations) {
    LiveRig rig;
    LiveMeter widget(METER, rig.state.live().meter_style);
    EXPECT_TRUE(widget.update(rig.state));  // the first sync copies whatever is there
    EXPECT_FALSE(widget.update(rig.state));

    rig.write_sine(256, 1.0f);
    rig.step(0.0);
    const LiveMeterSlot& slot = rig.state.live().meters.at(0);
    EXPECT_EQ(slot.shown.channels, 2u);
    // A sine of amplitude 1 peaks at 20 * log10(1) = 0 dB.
    EXPECT_NEAR(slot.shown.level[0], 0.0f, 0.1f);
    EXPECT_TRUE(widget.update(rig.state));
    EXPECT_EQ(widget.levels(), slot.shown);

    // Pair 5 does not exist: it is fed silence and falls away; the shown levels stay until then.
    rig.state.set_meter_source(METER, MeterSource::engine_pair(5));
    EXPECT_EQ(rig.state.live().meters[0].shown.level[0], slot.shown.level[0]);
    // This goes to a pair the meter does not watch; the last check shows that the step takes over
    // its peaks all the same.
    rig.end.telemetry().write_meter(1, 0.5f, 0.5f);
    rig.step(16.0);
    EXPECT_EQ(rig.state.live().meters[0].shown.level[0], tessaplate_core::kSilentDb);
    EXPECT_EQ(rig.state.live().engine_peaks[1], (std::array<float, 2>{0.5f, 0.5f}));
}

TEST(LiveDeathTest, OnlyMetersTakeASource) {
    LiveRig rig;
    // The call runs in a child process, and its error output is matched as a regular expression,
    // so the parentheses are escaped.
    EXPECT_DEATH(rig.state.set_meter_source(LEVEL_KNOB, MeterSource::output_peaks()),
                 "control ControlId\\(0\\) is not a meter");
}

TEST(Live, MatchLevelScalesAGainToTheMeasuredPeak) {
    LiveRig rig;
    // Empties the events queued so far, so the count of 3 below belongs to the match alone.
    rig.sent();
    rig.end.telemetry().write_meter(2, 0.5f, 0.25f);
    rig.step(0.0);
    EXPECT_TRUE(rig.state.match_level(2, -12.0f, LEVEL));
    // The louder side counts: -12 dB is 10^(-12/20) = 0.2512, and divided by 0.5 that gives about
    // 0.502. The quieter side, 0.25, would have given about 1.005.
    EXPECT_NEAR(rig.state.model().value(LEVEL), std::pow(10.0f, -0.6f) / 0.5f, 1e-6f);
    EXPECT_EQ(rig.sent().size(), 3u);  // begin, set, end
    EXPECT_EQ(rig.state.model().undo_stack().undo_size(), 1u);

    EXPECT_FALSE(rig.state.match_level(4, -12.0f, LEVEL));
    EXPECT_FALSE(rig.state.match_level(2, -12.0f, PARAM_COUNT));
    // 0.001 is -60 dB; lifting it to -12 dB would take a gain of about 251.
    rig.end.telemetry().write_meter(2, 0.001f, NAN);
    rig.step(16.0);
    EXPECT_FALSE(rig.state.match_level(2, -12.0f, LEVEL));  // the NaN side is ignored; 0.001 is too quiet
    // Set directly in the live state with no step after it, so the match meets a pair with no
    // usable side at all.
    rig.state.live().engine_peaks[2] = {NAN, NAN};
    EXPECT_FALSE(rig.state.match_level(2, -12.0f, LEVEL));
}

TEST(Live, TheScopeWidgetCopiesEachNewCapture) {
    LiveRig rig;
    LiveScope scope(rig.state.live().scope_style);
    EXPECT_TRUE(scope.update(rig.state));
    EXPECT_TRUE(scope.samples().empty());
    EXPECT_FALSE(scope.update(rig.state));
    rig.write_sine(4096);
    rig.step(0.0);
    EXPECT_TRUE(scope.update(rig.state));
    EXPECT_EQ(scope.samples(), rig.state.live().capture);
}

}  // namespace

namespace {

TEST(Live, EveryOutputMeterOfATickSeesTheSamePeaks) {
    static const std::array<Control, 3> controls = [] {
        std::array<Control, 3> c{};
        for (ControlId i = 0; i < 3; ++i) {
            // The knob sits between the two meters, so the second meter slot belongs to control 2
            // and a slot's position can't pass for a control id.
            c[i].kind = i == 1 ? ControlKind::Knob : ControlKind::Meter;
            c[i].index = i;
        }
        return c;
    }();
    static const Layout two_meters{controls, {}, 100, 100};
    Live live(two_meters);
    ASSERT_EQ(live.meters.size(), 2u);
    EXPECT_EQ(live.meters[1].control, 2);
    EXPECT_EQ(Live(layout()).meters.size(), 1u);

    auto telemetry = tessaplate_bridge::telemetry::telemetry_with_frame(0);
    const std::vector<float> samples(64, 0.5f);
    const std::span<const float> channels[] = {samples};
    telemetry.tap.write_samples(channels);
    live.step(telemetry.reader, 0.0);
    EXPECT_EQ(live.meters[0].shown, live.meters[1].shown);
    EXPECT_EQ(live.meters[0].shown.channels, 1u);
    // A constant 0.5 has a peak of 0.5, which is about -6.02 dB.
    EXPECT_NEAR(live.meters[1].shown.level[0], 20.0f * std::log10(0.5f), 0.01f);
}

}  // namespace
