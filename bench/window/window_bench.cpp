// Frame time of a knob drag in the editor window: one drag step into the view, then the
// window's turn that renders the damage and presents the whole frame, at zoom 1 and 2.
// Runs on $DISPLAY, or on a private Xvfb when there is none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-host-native/editor_window.hpp"
#include "tessaplate/editor_view.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"
#include "zorta/state.hpp"

// X11 last: its macros would break the headers above.
#include "../../tessaplate-host-native/tests/x11_fixture.hpp"

namespace {

std::unique_ptr<tessaplate::EditorState> fresh_state() {
    std::vector<float> defaults;
    for (const auto& spec : zorta::PARAMS)
        defaults.push_back(spec.default_value);
    auto [ui, end] = tessaplate_bridge::bridge_with_frame(defaults, defaults.size(), 1024, 0, defaults);
    return zorta::state(std::make_unique<tessaplate_bridge::UiLink>(std::move(ui)));
}

void knob_drag(benchmark::State& st) {
    if (std::getenv("DISPLAY") == nullptr && !x11_test::Xvfb::instance().ok()) {
        st.SkipWithError("no X display and Xvfb could not start");
        return;
    }
    const float zoom = static_cast<float>(st.range(0)) / 100.0f;
    x11_test::Host host(3600, 1800);
    auto editor = std::make_shared<tessaplate::EditorCell>(fresh_state());
    // A knob on every page, and where its centre is.
    tessaplate_core::Rect knob{};
    {
        auto state = editor->try_borrow();
        for (const auto& c : zorta::LAYOUT.controls) {
            if (c.kind == tessaplate_core::ControlKind::Knob && !c.page &&
                !state->controller().binding(c.index).params().empty()) {
                knob = c.rect;
                break;
            }
        }
    }
    double now = 0.0;
    tessaplate_host_native::WindowOptions options;
    options.zoom = zoom;
    options.clock = [&] { return now; };
    tessaplate::EditorView* view = nullptr;
    auto opened = tessaplate_host_native::open_embedded(host.window, options, editor, [&] {
        auto v = std::make_unique<tessaplate::EditorView>(
            editor, std::make_unique<tessaplate_core::EmbeddedRaster>(zorta::FACEPLATE,
                                                                      tessaplate_core::FACEPLATE_FALLBACK));
        view = v.get();
        return v;
    });
    if (!opened.window) {
        st.SkipWithError(opened.error.c_str());
        return;
    }
    auto& window = *opened.window;
    const float x = knob.x + knob.w / 2, y = knob.y + knob.h / 2;
    using tessaplate_core::RawEvent;
    view->handle(RawEvent::down(x, y, tessaplate_core::Button::left(), {}, now));
    float dy = 0.0f, step = -1.0f;
    for (int i = 0; i < 5; ++i)
        window.tick();  // the first frames and the map's expose
    const auto presents = window.presents();
    for (auto _ : st) {
        now += 16.0;
        dy += step;
        if (dy < -60.0f || dy > 0.0f)
            step = -step;  // up and down over the knob's whole range
        view->handle(RawEvent::move(x, y + dy, {}, now));
        window.tick();
    }
    st.counters["presents_per_step"] =
        static_cast<double>(window.presents() - presents) / static_cast<double>(st.iterations());
}

}  // namespace

BENCHMARK(knob_drag)->Arg(100)->Arg(200)->ArgName("zoom%")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
