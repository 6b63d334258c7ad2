// Renders the instrument's faceplate to a PNG without a window: the faceplate art (or its fallback
// colour), every control's built-in widget showing its parameter values (the vector widget where
// a skin has no art yet), any page of each page group, at one of the editor's zoom steps.
//
//   render-layout [--scale S] [--page GROUP=PAGE]... [--set PARAM_ID=VALUE]... OUT.png
//   render-layout [--scale S] --script PREFIX
//
// S is 0.75, 1, 1.25, 1.5 or 2 (default 1); GROUP is a page group's name or index, PAGE its page
// (default 0 everywhere); PARAM_ID is a parameter's id and VALUE a plain value (default patch
// otherwise). With --script the editor view itself is driven through a short session of raw input
// and each step's frame is written as PREFIX-N-STEP.png.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tessaplate-core/compositor.hpp"
#include "tessaplate-core/raster.hpp"
#include "tessaplate-core/widget_select.hpp"
#include "tessaplate-model/model.hpp"
#include "zorta/bindings.hpp"
#include "zorta/faceplate.hpp"
#include "zorta/params.hpp"
#include "script.hpp"

namespace core = tessaplate_core;
namespace model = tessaplate_model;

namespace {

constexpr float ZOOMS[] = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};

struct Job {
    float scale = 1.0f;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pages;  // group, page
    std::vector<std::pair<std::uint32_t, float>> values;         // parameter, plain value
    std::string out;
    std::string script;  // the prefix of a scripted session's frames
};

int usage(const char* problem = nullptr) {
    if (problem)
        std::fprintf(stderr, "render-layout: %s\n", problem);
    std::fprintf(stderr,
                 "usage: render-layout [--scale S] [--page GROUP=PAGE]... [--set PARAM_ID=VALUE]... OUT.png\n"
                 "       render-layout [--scale S] --script PREFIX\n"
                 "  S: 0.75, 1, 1.25, 1.5 or 2; GROUP: fx, op, show or an index\n");
    return 2;
}

bool parse_uint(const std::string& text, unsigned long max, unsigned long& out) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    out = std::strtoul(text.c_str(), nullptr, 10);
    return errno == 0 && out <= max;
}

bool parse_float(const std::string& text, float& out) {
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtof(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size();
}

// "NAME=VALUE" split at the first '='.
bool split(const std::string& arg, std::string& name, std::string& value) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
    return true;
}

std::string parse_args(int argc, char** argv, Job& job) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        std::string name, value;
        if (arg == "--scale" && has_value) {
            const std::string s = argv[++i];
            float scale = 0.0f;
            if (!parse_float(s, scale) ||
                std::find(std::begin(ZOOMS), std::end(ZOOMS), scale) == std::end(ZOOMS))
                return "the scale must be 0.75, 1, 1.25, 1.5 or 2, not " + s;
            job.scale = scale;
        } else if (arg == "--script" && has_value) {
            job.script = argv[++i];
        } else if (arg == "--page" && has_value) {
            const std::string p = argv[++i];
            if (!split(p, name, value))
                return "a page is GROUP=PAGE, not " + p;
            unsigned long group = 0, page = 0;
            if (const auto g = zorta::LAYOUT.page_group(name)) {
                group = *g;
            } else if (!parse_uint(name, zorta::LAYOUT.page_groups.size() - 1, group)) {
                return "no page group " + name;
            }
            const std::size_t count = zorta::LAYOUT.page_groups[group].pages.size();
            if (!parse_uint(value, count - 1, page)) {
                return "page group " + std::string(zorta::LAYOUT.page_groups[group].name) + " has no page " +
                       value;
            }
            job.pages.emplace_back(static_cast<std::uint16_t>(group), static_cast<std::uint16_t>(page));
        } else if (arg == "--set" && has_value) {
            const std::string p = argv[++i];
            unsigned long id = 0;
            float v = 0.0f;
            if (!split(p, name, value))
                return "a value is PARAM_ID=VALUE, not " + p;
            if (!parse_uint(name, zorta::PARAM_COUNT - 1, id))
                return "no parameter id " + name;
            if (!parse_float(value, v) || !std::isfinite(v))
                return "not a value: " + value;
            job.values.emplace_back(static_cast<std::uint32_t>(id), v);
        } else if (arg.starts_with("--")) {
            return "unknown or incomplete option " + arg;
        } else if (job.out.empty()) {
            job.out = arg;
        } else {
            return "one output file only, not also " + arg;
        }
    }
    if (!job.script.empty()) {
        if (!job.out.empty() || !job.pages.empty() || !job.values.empty())
            return "a script takes only a scale";
        return {};
    }
    if (job.out.empty())
        return "no output file";
    return {};
}

bool has_art(const core::Skin& skin) {
    for (const core::Image& frame : skin.frames)
        for (const core::ImageVariant& v : frame.variants)
            if (!v.data.empty())
                return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Job job;
    if (const std::string problem = parse_args(argc, argv, job); !problem.empty())
        return usage(problem.c_str());
    if (!job.script.empty())
        return run_script(job.script, job.scale);

    const core::Layout& layout = zorta::LAYOUT;
    model::Model values(zorta::PARAMS);
    {
        model::Edit edit = values.edit(model::EditOrigin::Host);
        for (const auto& [id, v] : job.values)
            edit.set(id, v);
    }

    // Each control shows what its binding makes of the values, as the editor draws it.
    zorta::Controls controls =
        zorta::controls_for(std::make_shared<zorta::LcdScale>(), std::make_shared<zorta::OperatorState>());
    if (controls.bindings.size() != layout.controls.size()) {
        std::fprintf(stderr, "render-layout: %zu bindings for %zu controls\n", controls.bindings.size(),
                     layout.controls.size());
        return 1;
    }
    std::vector<std::uint16_t> shown(layout.page_groups.size(), 0);
    for (const auto& [group, page] : job.pages)
        shown[group] = page;

    core::SkinCache skins;
    std::vector<std::unique_ptr<core::Widget>> widgets;
    std::vector<core::WidgetState> states;
    for (std::size_t i = 0; i < layout.controls.size(); ++i) {
        const core::Control& c = layout.controls[i];
        if (const model::Status attached = controls.bindings[i]->attach(c, zorta::PARAMS, layout);
            !attached) {
            std::fprintf(stderr, "render-layout: %s: %s\n", std::string(c.id).c_str(),
                         attached.error().c_str());
            return 1;
        }
        core::WidgetState state = controls.bindings[i]->display(values);
        if (c.kind == core::ControlKind::Tab) {
            const auto group = layout.page_group(c.group);
            state.selected = group && shown[*group] == c.position;
        }
        states.push_back(state);
        // A skin without art would draw transparent frames; its vector widget shows the control.
        widgets.push_back(c.skin && !has_art(*c.skin) ? core::default_widget(c.kind)
                                                      : core::widget_for(c, skins));
    }

    core::Compositor compositor = core::Compositor::with_widgets(layout, std::move(widgets));
    compositor.set_scale(job.scale);
    for (std::uint16_t g = 0; g < shown.size(); ++g)
        compositor.show_page(g, shown[g]);
    core::EmbeddedRaster faceplate(zorta::FACEPLATE, core::FACEPLATE_FALLBACK);
    core::Pixmap frame(compositor.frame_size().width, compositor.frame_size().height);
    compositor.render(frame.view(), faceplate, states);

    const std::vector<std::uint8_t> png = core::encode_png(frame);
    std::FILE* f = std::fopen(job.out.c_str(), "wb");
    bool written = f && !png.empty() && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f && std::fclose(f) != 0)
        written = false;
    if (!written) {
        std::fprintf(stderr, "render-layout: cannot write %s\n", job.out.c_str());
        return 1;
    }
    std::printf("wrote %s: %u x %u at scale %g\n", job.out.c_str(), frame.width(), frame.height(),
                static_cast<double>(job.scale));
    return 0;
}
