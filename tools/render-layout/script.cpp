// The editor view driven through a short scripted session of raw input, headless: the
// instrument's editor state over a bridge with no engine behind it, an injected clock, and one
// PNG of the whole frame after each step, drawn only from the damage the view reported.
#include "script.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-core/input.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate/editor_view.hpp"
#include "tessaplate/store.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/factory.hpp"
#include "zorta/params.hpp"
#include "zorta/state.hpp"

namespace core = tessaplate_core;

namespace {

using core::RawEvent;

struct Session {
    std::unique_ptr<tessaplate::EditorState> state;
    std::unique_ptr<tessaplate::EditorView> view;
    core::Pixmap frame;
    double now = 0.0;
    std::string prefix;
    int shots = 0;

    void tick(double at) {
        now = at;
        view->tick(*state, at);
    }
    // Ticks every 16 ms up to `until`, as the window's timer would.
    void run_to(double until) {
        while (now + 16.0 <= until)
            tick(now + 16.0);
    }
    void input(RawEvent e) {
        now += 1.0;
        e.at = now;
        view->handle(*state, e);
    }
    bool shot(const char* name) {
        const std::vector<core::PixelRect> drawn = view->render(*state, frame.view());
        const std::string path = prefix + "-" + std::to_string(++shots) + "-" + name + ".png";
        const std::vector<std::uint8_t> png = core::encode_png(frame);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        bool written = f && !png.empty() && std::fwrite(png.data(), 1, png.size(), f) == png.size();
        if (f && std::fclose(f) != 0)
            written = false;
        if (!written) {
            std::fprintf(stderr, "render-layout: cannot write %s\n", path.c_str());
            return false;
        }
        std::printf("wrote %s: %zu changed rects", path.c_str(), drawn.size());
        for (const core::PixelRect& r : drawn)
            std::printf(" %ux%u+%d+%d", r.w, r.h, r.x, r.y);
        std::printf("\n");
        return true;
    }
};

// Stands in for a canvas the instrument paints nothing on yet, so the session can still run.
class Blank final : public tessaplate::EditorWidget {
  public:
    bool update(const tessaplate::EditorState&) override { return false; }
    void draw(const core::PixmapMut&, const core::Rect&, const core::Transform&,
              const core::WidgetState&) override {}
};

// The first control of a kind shown while every group shows its first page.
std::optional<core::ControlId> find(const core::Layout& layout, core::ControlKind kind,
                                    std::uint16_t position = 0) {
    for (const core::Control& c : layout.controls) {
        if (c.kind != kind || (c.page && c.page->page != 0) || c.position != position)
            continue;
        if (kind == core::ControlKind::Tab) {
            const auto group = layout.page_group(c.group);
            if (!group || layout.page_groups[*group].pages.size() <= position)
                continue;
        }
        return c.index;
    }
    return std::nullopt;
}

std::pair<float, float> centre(const core::Layout& layout, core::ControlId c) {
    const core::Rect& r = layout.controls[c].rect;
    return {r.x + r.w / 2, r.y + r.h / 2};
}

}  // namespace

int run_script(const std::string& prefix, float scale) {
    std::vector<float> defaults;
    for (const auto& spec : zorta::PARAMS)
        defaults.push_back(spec.default_value);
    auto ends = tessaplate_bridge::bridge_with_frame(defaults, zorta::PARAM_COUNT, 1024, 0, defaults);

    Session s;
    s.prefix = prefix;
    s.state = zorta::state(std::make_unique<tessaplate_bridge::UiLink>(std::move(ends.first)));
    s.state->set_presets(std::make_unique<tessaplate::MemoryStore>(), zorta::FACTORY_PRESETS);
    for (const core::Control& c : s.state->layout().controls) {
        if (c.kind != core::ControlKind::Canvas || s.state->widget_factory(c.index))
            continue;
        std::fprintf(stderr, "render-layout: canvas %s has no widget yet; drawn blank\n",
                     std::string(c.id).c_str());
        s.state->set_widget(c.index,
                            [](const tessaplate::EditorState&) { return std::make_unique<Blank>(); });
    }
    s.view = std::make_unique<tessaplate::EditorView>(
        *s.state, std::make_unique<core::EmbeddedRaster>(zorta::FACEPLATE, core::FACEPLATE_FALLBACK));
    s.view->set_scale(scale);
    s.view->set_badge("v0.1.7 script");
    s.frame = core::Pixmap(s.view->frame_size().width, s.view->frame_size().height);

    const core::Layout& layout = s.state->layout();
    const auto knob = find(layout, core::ControlKind::Knob);
    const auto tab = find(layout, core::ControlKind::Tab, 1);
    // A dropdown's menu, else the panel some control opens.
    std::optional<core::ControlId> menu = find(layout, core::ControlKind::Dropdown);
    for (const core::Control& c : layout.controls) {
        if (menu)
            break;
        if (s.state->panel_factory(c.index) && (!c.page || c.page->page == 0))
            menu = c.index;
    }
    const auto preset = find(layout, core::ControlKind::Preset);
    if (!knob || !tab || !menu || !preset) {
        std::fprintf(stderr, "render-layout: the layout lacks a knob, tab, panel opener or preset field\n");
        return 1;
    }

    s.tick(0.0);
    if (!s.shot("start"))
        return 1;

    // Hover a knob until its tooltip shows.
    const auto [kx, ky] = centre(layout, *knob);
    s.input(RawEvent::move(kx, ky));
    s.run_to(s.now + 520.0);
    if (!s.shot("tooltip"))
        return 1;

    // Drag it up; the tooltip follows the value.
    s.input(RawEvent::down(kx, ky));
    for (int k = 1; k <= 8; ++k)
        s.input(RawEvent::move(kx, ky - 5.0f * static_cast<float>(k)));
    s.run_to(s.now + 16.0);
    if (!s.shot("drag"))
        return 1;
    s.input(RawEvent::up(kx, ky - 40.0f));
    s.run_to(s.now + 16.0);
    if (!s.shot("released"))
        return 1;

    // Switch a page group to its second page.
    const auto [tx, ty] = centre(layout, *tab);
    s.input(RawEvent::move(tx, ty));
    s.input(RawEvent::down(tx, ty));
    s.input(RawEvent::up(tx, ty));
    s.run_to(s.now + 16.0);
    if (!s.shot("page"))
        return 1;

    // Open a menu or panel, then close it again.
    const auto [mx, my] = centre(layout, *menu);
    s.input(RawEvent::move(mx, my));
    s.input(RawEvent::down(mx, my));
    s.input(RawEvent::up(mx, my));
    s.run_to(s.now + 16.0);
    if (!s.shot("menu"))
        return 1;
    s.input(RawEvent::key_event(core::Key{core::Key::ESCAPE}, true));
    s.run_to(s.now + 16.0);

    // The preset browser over the factory presets.
    const auto [px, py] = centre(layout, *preset);
    s.input(RawEvent::move(px, py));
    s.input(RawEvent::down(px, py));
    s.input(RawEvent::up(px, py));
    s.run_to(s.now + 16.0);
    if (!s.shot("browser"))
        return 1;
    s.input(RawEvent::key_event(core::Key{core::Key::ESCAPE}, true));
    s.run_to(s.now + 16.0);

    // A step to the next preset flashes nothing but renames the field; the edit mark goes.
    const core::Rect& field = layout.controls[*preset].rect;
    s.input(RawEvent::move(field.x + field.w - 4.0f, py));
    s.input(RawEvent::down(field.x + field.w - 4.0f, py));
    s.input(RawEvent::up(field.x + field.w - 4.0f, py));
    s.run_to(s.now + 16.0);
    if (!s.shot("next-preset"))
        return 1;

    // What the damage built up over the session must be what a new window draws at once.
    s.input(RawEvent::leave());
    s.run_to(s.now + 16.0);
    s.view->render(*s.state, s.frame.view());
    s.view->cancel(*s.state);
    tessaplate::EditorView fresh(
        *s.state, std::make_unique<core::EmbeddedRaster>(zorta::FACEPLATE, core::FACEPLATE_FALLBACK));
    fresh.set_scale(scale);
    fresh.set_badge("v0.1.7 script");
    core::Pixmap whole(s.frame.width(), s.frame.height());
    fresh.tick(*s.state, s.now + 16.0);
    fresh.render(*s.state, whole.view());
    if (whole.bytes() == s.frame.bytes()) {
        std::printf("the session's frame equals a fresh render\n");
        return 0;
    }
    // The differing pixels show in magenta.
    int worst = 0;
    std::size_t count = 0;
    core::Pixmap diff = whole;
    for (std::uint32_t y = 0; y < whole.height(); ++y) {
        for (std::uint32_t x = 0; x < whole.width(); ++x) {
            const core::Pixel p = whole.pixel(x, y), q = s.frame.pixel(x, y);
            if (p == q)
                continue;
            ++count;
            worst = std::max(
                {worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
            diff.set_pixel(x, y, core::Pixel{255, 0, 255, 255});
        }
    }
    std::printf("the session's frame differs from a fresh render in %zu pixels, by at most %d\n", count,
                worst);
    s.frame = std::move(diff);
    s.shot("differences");
    return 1;
}
