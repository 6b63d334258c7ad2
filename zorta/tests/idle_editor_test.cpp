// An open editor left alone: the real view over the instrument's state ticks as a window drives
// it, and once the first frame is drawn a tick neither allocates nor damages anything, whether
// the engine is stopped, plays silence, a tooltip is up or a panel is open.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate/editor_view.hpp"
#include "test-support/alloc_counter.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"
#include "zorta/state.hpp"

namespace {

using tessaplate_core::ControlId;
using tessaplate_core::RawEvent;

constexpr std::size_t BLOCK = 256;

struct Idle {
    std::unique_ptr<tessaplate::EditorState> state;
    std::unique_ptr<tessaplate_bridge::EngineEnd> engine;
    std::unique_ptr<tessaplate::EditorView> view;
    tessaplate_core::Pixmap frame;
    double now = 1000.0;
    std::vector<float> left = std::vector<float>(BLOCK, 0.0f), right = std::vector<float>(BLOCK, 0.0f);

    Idle() {
        std::vector<float> defaults;
        for (const auto& spec : zorta::PARAMS)
            defaults.push_back(spec.default_value);
        auto [ui, end] = tessaplate_bridge::bridge_with_frame(defaults, defaults.size(), 1024, 0, defaults);
        engine = std::make_unique<tessaplate_bridge::EngineEnd>(std::move(end));
        state = zorta::state(std::make_unique<tessaplate_bridge::UiLink>(std::move(ui)));
        view = std::make_unique<tessaplate::EditorView>(
            *state, std::make_unique<tessaplate_core::EmbeddedRaster>(zorta::FACEPLATE,
                                                                      tessaplate_core::FACEPLATE_FALLBACK));
        const auto size = view->frame_size();
        frame = tessaplate_core::Pixmap(size.width, size.height);
    }
    // One audio block as the engine publishes it: the scope samples, peaks and values.
    void play() {
        const std::span<const float> chans[] = {left, right};
        engine->telemetry().write_samples(chans);
        for (std::uint32_t pair = 0; pair < 4; ++pair)
            engine->telemetry().write_meter(pair, 0.0f, 0.0f);
        for (std::uint32_t slot = 0; slot < 16; ++slot)
            engine->telemetry().write_value(slot, 0.0f);
    }
    void tick() {
        now += 16.0;
        view->tick(*state, now);
    }
    // Ticks and draws long enough for the meters to settle (their peaks hold 1.5 s).
    void settle(bool playing) {
        for (int i = 0; i < 200; ++i) {
            if (playing)
                play();
            tick();
            (void)view->render(*state, frame.view());
        }
    }
    // Idle ticks: each allocates nothing and leaves nothing to draw.
    void expect_idle(bool playing, const char* what) {
        for (int i = 0; i < 20; ++i) {
            if (playing)
                play();
            test_support::CountAllocations allocations;
            tick();
            EXPECT_EQ(allocations.count(), 0u) << what << ", tick " << i;
            EXPECT_FALSE(view->has_damage()) << what << ", tick " << i;
        }
        EXPECT_TRUE(view->render(*state, frame.view()).empty()) << what;
    }
    std::vector<tessaplate_core::PixelRect> render() { return view->render(*state, frame.view()); }
};

TEST(IdleEditor, TicksAllocateAndDamageNothing) {
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "engine playing silence" : "engine stopped");
        Idle s;
        s.settle(playing);
        s.expect_idle(playing, "faceplate");

        // The pointer rests on a knob until its tooltip shows.
        ControlId knob = 0;
        for (const auto& control : zorta::CONTROLS) {
            if (control.kind == tessaplate_core::ControlKind::Knob &&
                tessaplate_core::control_shown(control, s.state->shown_pages()) &&
                s.state->describe(control.index)) {
                knob = control.index;
                break;
            }
        }
        const auto& r = zorta::CONTROLS[knob].rect;
        s.view->handle(*s.state, RawEvent::move(r.x + r.w / 2, r.y + r.h / 2, {}, s.now));
        s.settle(playing);
        ASSERT_TRUE(s.view->tip() && s.view->tip()->control == knob);
        s.expect_idle(playing, "tooltip");

        // The algorithm picker open over the faceplate.
        const auto& pick = zorta::CONTROLS[9].rect;
        const float x = pick.x + pick.w / 2, y = pick.y + pick.h / 2;
        s.view->handle(*s.state, RawEvent::move(x, y, {}, s.now));
        s.view->handle(*s.state, RawEvent::down(x, y, tessaplate_core::Button::left(), {}, s.now));
        s.view->handle(*s.state, RawEvent::up(x, y, tessaplate_core::Button::left(), {}, s.now + 30.0));
        s.settle(playing);
        ASSERT_TRUE(s.view->panel_open());
        s.expect_idle(playing, "picker");
    }
}

TEST(IdleEditor, LiveReadoutsStillFollowTheirSources) {
    Idle s;
    s.settle(true);
    // A tone on the scope redraws the scope display alone; the next block of the same steady
    // tone finds the same trace and draws nothing.
    for (std::size_t i = 0; i < BLOCK; ++i)
        s.left[i] = s.right[i] = (i % 64) < 32 ? 0.5f : -0.5f;
    const auto scope = zorta::CONTROLS[88].rect.to_physical(1.0f);
    for (int block = 0; block < 16; ++block)
        s.play();
    s.tick();
    const auto drawn = s.render();
    EXPECT_TRUE(std::find(drawn.begin(), drawn.end(), scope) != drawn.end());
    for (int block = 0; block < 16; ++block)
        s.play();
    s.tick();
    const auto again = s.render();
    EXPECT_TRUE(std::find(again.begin(), again.end(), scope) == again.end());

    // A value the readout shows redraws it, though nothing else about its source moved.
    s.state->edit([](tessaplate_model::Edit& e) { e.set(zorta::op_param(1, zorta::OpField::Detune), 150); });
    s.tick();
    const auto readout = zorta::CONTROLS[123].rect.to_physical(1.0f);
    const auto changed = s.render();
    EXPECT_TRUE(std::find(changed.begin(), changed.end(), readout) != changed.end());
}

}  // namespace
