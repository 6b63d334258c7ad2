// clap-render: an offline host for CLAP plug-ins.
//
//   clap-render --list <plugin.clap>
//   clap-render --render <out.wav> <plugin.clap> [--rate HZ] [--block FRAMES] [--tail SECONDS]
//               [--param ID=VALUE]... NOTE...     NOTE = key@start+duration[:velocity], seconds
//   clap-render --demo <out.wav> <plugin.clap>
//
// The plug-in is driven as a DAW drives it: main-thread calls from this thread, processing on an
// audio thread of its own. A plug-in that breaks a threading rule makes the run fail.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render.hpp"

namespace {

using namespace clap_render;

// Returns 2 for a bad command line, which keeps it apart from 1 for a failed run and 3 for a
// broken rule.
int usage() {
    std::fprintf(
        stderr,
        "usage: clap-render --list <plugin.clap>\n"
        "       clap-render --render <out.wav> <plugin.clap> [--rate HZ] [--block FRAMES] [--tail SECONDS]\n"
        "                   [--param ID=VALUE]... key@start+duration[:velocity]...\n"
        "       clap-render --demo <out.wav> <plugin.clap>\n");
    return 2;
}

// Creates the plug-in, renders, and destroys it before looking at the result, so the error returns
// after the render need no cleanup of their own. The file is written last: a render that failed or
// holds non-finite samples leaves an existing file at that path untouched.
int render_to(Host& host, const RenderJob& job, const std::string& wav) {
    if (host.create() == nullptr) {
        std::fprintf(stderr, "clap-render: %s\n", host.error().c_str());
        return 1;
    }
    const Rendered audio = render(host, job);
    host.destroy();
    if (!audio.error.empty()) {
        std::fprintf(stderr, "clap-render: %s\n", audio.error.c_str());
        return 1;
    }
    if (!audio.finite) {
        std::fprintf(stderr, "clap-render: the plug-in produced samples that are not finite\n");
        return 1;
    }
    std::string error;
    if (!write_wav(wav, audio, static_cast<std::uint32_t>(job.rate), error)) {
        std::fprintf(stderr, "clap-render: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s: %zu frames at %.0f Hz, peak %.4f\n", wav.c_str(), audio.left.size(), job.rate,
                audio.peak);
    return 0;
}

// Options and notes after the plug-in path.
bool parse_render_args(int argc, char** argv, int first, RenderJob& job) {
    // Each option that takes a value advances i itself, so the loop's own step then lands on the
    // next option or note.
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option at the very end has no value, matches none of the option branches and falls
        // through to the note parser, which rejects it with a message.
        const bool has_value = i + 1 < argc;
        if (arg == "--rate" && has_value) {
            job.rate = std::strtod(argv[++i], nullptr);
            // Written as a negated range because strtod accepts "nan", and every comparison with
            // NaN is false; testing for too low or too high would let it through. Text that is no
            // number gives 0 and fails the lower bound.
            if (!(job.rate >= 8000.0 && job.rate <= 768000.0))
                return false;
        } else if (arg == "--block" && has_value) {
            const long b = std::strtol(argv[++i], nullptr, 10);
            // Checked while still a signed long: cast first, -1 would turn into 4294967295.
            if (b < 1 || b > 65536)
                return false;
            job.block = static_cast<std::uint32_t>(b);
        } else if (arg == "--tail" && has_value) {
            job.tail = std::strtod(argv[++i], nullptr);
            if (!(job.tail >= 0.0 && job.tail <= 600.0))
                return false;
        } else if (arg == "--param" && has_value) {
            ParamSpecArg p{};
            if (!parse_param(argv[++i], p))
                return false;
            // Command-line order is kept through to the plug-in, so when an id is given twice the
            // later value arrives last.
            job.params.push_back(p);
        } else {
            NoteSpec n{};
            if (!parse_note(arg, n)) {
                std::fprintf(stderr, "clap-render: not a note or option: %s\n", arg.c_str());
                return false;
            }
            job.notes.push_back(n);
        }
    }
    return true;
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

// Prints in two stages: descriptors come straight from the factory, while ports, latency and
// parameters need a live instance. The factory pointer is used unchecked, so load must have
// succeeded first.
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
        // The feature list ends with a null pointer, and the list itself may be null, so both are
        // tested.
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
    // An extension the plug-in does not offer comes back null, and its section is left out of the
    // listing.
    if (const auto* ap = host.ext<abi::clap_plugin_audio_ports_t>(abi::CLAP_EXT_AUDIO_PORTS)) {
        for (bool input : {true, false}) {
            const std::uint32_t n = ap->count(plugin, input);
            for (std::uint32_t i = 0; i < n; ++i) {
                // Zeroed anew for each port, so nothing from the previous port shows through in
                // fields the plug-in leaves unset.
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
                // The two dialect bits are independent, so a port with both prints "clap midi".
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
            // Starts at the default, so if get_value fails without writing, the default is what
            // gets shown as the current value.
            double value = info.default_value;
            params->get_value(plugin, info.id, &value);
            char text[256] = "";
            // On failure the buffer may hold partial text, so it is overwritten with a question
            // mark.
            if (!params->value_to_text(plugin, info.id, value, text, sizeof text))
                std::strcpy(text, "?");
            std::printf("  %u: id %u \"%s\" [%g .. %g] default %g, now \"%s\" (%s)\n", i, info.id, info.name,
                        info.min_value, info.max_value, info.default_value, text,
                        flag_words(info.flags).c_str());
        }
    }
    host.destroy();
    return 0;
}

}  // namespace

// Parses the command, loads the plug-in, then lists or renders. Arguments are settled before the
// library is touched, so a usage error runs no plug-in code.
int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    std::string plugin_path, wav;
    RenderJob job;
    if (command == "--list" && argc == 3) {
        plugin_path = argv[2];
    } else if (command == "--demo" && argc == 4) {
        wav = argv[2];
        plugin_path = argv[3];
        job = demo_job();
    } else if (command == "--render" && argc >= 4) {
        wav = argv[2];
        plugin_path = argv[3];
        // Options and notes begin at index 4, after the command, the output file and the plug-in
        // path. With none given, the job keeps its defaults.
        if (!parse_render_args(argc, argv, 4, job))
            return usage();
    } else {
        return usage();
    }
    Host host({.name = "clap-render", .echo_log = true});
    if (!host.load(plugin_path)) {
        std::fprintf(stderr, "clap-render: %s\n", host.error().c_str());
        return 1;
    }
    // The --list command leaves wav empty, and that selects the listing here.
    const int rc = wav.empty() ? list(host) : render_to(host, job, wav);
    // Both paths have usually destroyed the plug-in already, so destroy must tolerate a repeat. It
    // comes before the breaches are read so that rules broken during teardown count too.
    host.destroy();
    const std::vector<std::string> broken = host.breaches();
    for (const auto& v : broken)
        std::fprintf(stderr, "clap-render: rule broken: %s\n", v.c_str());
    // A broken rule outranks the result: even a render that wrote its file, or one that failed
    // with 1, then exits with 3.
    return broken.empty() ? rc : 3;
}
