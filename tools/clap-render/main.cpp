// clap-render: lists a CLAP plug-in's ports and parameters.
//
//   clap-render --list <plugin.clap>

#include <cstdio>
#include <cstring>
#include <string>

#include "host.hpp"

namespace {

using namespace clap_render;

int usage() {
    std::fprintf(stderr, "usage: clap-render --list <plugin.clap>\n");
    return 2;
}

// Flags as short words, so a listing can be read and diffed.
std::string flag_words(std::uint32_t flags) {
    std::string out;
    const auto add = [&](std::uint32_t bit, const char* word) {
        if ((flags & bit) == 0)
            return;
        if (!out.empty())
            out += ",";
        out += word;
    };
    add(abi::CLAP_PARAM_IS_STEPPED, "stepped");
    add(abi::CLAP_PARAM_IS_HIDDEN, "hidden");
    add(abi::CLAP_PARAM_IS_AUTOMATABLE, "automatable");
    add(abi::CLAP_PARAM_IS_ENUM, "enum");
    return out.empty() ? "-" : out;
}

int list(Host& host) {
    const auto* f = host.factory();
    const std::uint32_t count = f->get_plugin_count(f);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto* d = f->get_plugin_descriptor(f, i);
        if (d == nullptr)
            continue;
        std::printf("plugin %u: %s \"%s\" by \"%s\", version %s, CLAP %u.%u.%u\n", i, d->id, d->name,
                    d->vendor, d->version, d->clap_version.major, d->clap_version.minor,
                    d->clap_version.revision);
        std::printf("  features:");
        for (const char* const* feature = d->features; feature != nullptr && *feature != nullptr; ++feature) {
            std::printf(" %s", *feature);
        }
        std::printf("\n");
    }
    const auto* plugin = host.create();
    if (plugin == nullptr) {
        std::fprintf(stderr, "clap-render: %s\n", host.error().c_str());
        return 1;
    }
    if (const auto* ap = host.ext<abi::clap_plugin_audio_ports_t>(abi::CLAP_EXT_AUDIO_PORTS)) {
        for (bool input : {true, false}) {
            const std::uint32_t n = ap->count(plugin, input);
            for (std::uint32_t i = 0; i < n; ++i) {
                abi::clap_audio_port_info_t info{};
                if (!ap->get(plugin, i, input, &info))
                    continue;
                std::printf("audio %s %u: id %u \"%s\", %u channels, type %s%s\n", input ? "input" : "output",
                            i, info.id, info.name, info.channel_count,
                            info.port_type ? info.port_type : "(none)",
                            (info.flags & abi::CLAP_AUDIO_PORT_IS_MAIN) ? ", main" : "");
            }
        }
    }
    if (const auto* np = host.ext<abi::clap_plugin_note_ports_t>(abi::CLAP_EXT_NOTE_PORTS)) {
        for (bool input : {true, false}) {
            const std::uint32_t n = np->count(plugin, input);
            for (std::uint32_t i = 0; i < n; ++i) {
                abi::clap_note_port_info_t info{};
                if (!np->get(plugin, i, input, &info))
                    continue;
                std::printf("note %s %u: id %u \"%s\", dialects %s%s, preferred %s\n",
                            input ? "input" : "output", i, info.id, info.name,
                            (info.supported_dialects & abi::CLAP_NOTE_DIALECT_CLAP) ? "clap " : "",
                            (info.supported_dialects & abi::CLAP_NOTE_DIALECT_MIDI) ? "midi" : "",
                            info.preferred_dialect == abi::CLAP_NOTE_DIALECT_CLAP ? "clap" : "midi");
            }
        }
    }
    if (const auto* lat = host.ext<abi::clap_plugin_latency_t>(abi::CLAP_EXT_LATENCY)) {
        std::printf("latency: %u samples\n", lat->get(plugin));
    }
    if (const auto* params = host.ext<abi::clap_plugin_params_t>(abi::CLAP_EXT_PARAMS)) {
        const std::uint32_t n = params->count(plugin);
        std::printf("parameters: %u\n", n);
        for (std::uint32_t i = 0; i < n; ++i) {
            abi::clap_param_info_t info{};
            if (!params->get_info(plugin, i, &info)) {
                std::printf("  %u: (no info)\n", i);
                continue;
            }
            double value = info.default_value;
            params->get_value(plugin, info.id, &value);
            char text[256] = "";
            if (!params->value_to_text(plugin, info.id, value, text, sizeof text))
                std::strcpy(text, "?");
            std::printf("  %u: id %u \"%s\" [%g .. %g] default %g, now \"%s\" (%s)\n", i, info.id, info.name,
                        info.min_value, info.max_value, info.default_value, text,
                        flag_words(info.flags).c_str());
        }
    }
    host.destroy_plugin();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--list") != 0)
        return usage();
    Host host;
    if (!host.load(argv[2])) {
        std::fprintf(stderr, "clap-render: %s\n", host.error().c_str());
        return 1;
    }
    const int rc = list(host);
    for (const auto& v : host.violations())
        std::fprintf(stderr, "clap-render: rule broken: %s\n", v.c_str());
    return host.violations().empty() ? rc : 3;
}
