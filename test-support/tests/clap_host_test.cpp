// The test host catches what it is there to catch: a hand-made plug-in breaks one rule at a time,
// or the test drives it against the rules, and exactly that breach is reported. A host that let
// these through would let every test that relies on it pass without checking anything.

#include "test-support/clap_host.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace abi = tessaplate_clap::abi;
using test_support::clap::Block;
using test_support::clap::Host;
using test_support::clap::HostOptions;
using test_support::clap::InputEvents;
using test_support::clap::OutputEvents;

// What the plug-in below does wrong; each test sets one.
enum class Fault {
    None,
    CallbackInCreate,
    OutputEventTooShort,
    GestureEndWithoutBegin,
    TimerLeftBehind,
    LatencyChangedWhileProcessing,
    FlushRequestFromAudio,
    RescanFromAudio,
    SaysHostMisbehaved,
};
// Read at three points: in create, in init and on each process call. A test therefore sets it
// before it builds a host, since a value set after create would come too late for
// CallbackInCreate.
Fault g_fault = Fault::None;

// The least plug-in: one stereo output, no parameters of its own but the flush, a state of
// twelve bytes it writes and reads in whatever pieces the stream allows.
struct Plugin {
    // The record the host holds lives inside this object, so the pointer create returns is valid
    // only until destroy deletes the whole Plugin.
    abi::clap_plugin_t record{};
    const abi::clap_host_t* host = nullptr;
    std::vector<std::uint8_t> loaded;

    // The caller must name the T that belongs to id. The cast from void* is unchecked, so a
    // mismatched pair would still compile. The result is used without a null test, so this relies
    // on the host offering the extension.
    template <typename T>
    const T* host_ext(const char* id) const {
        return static_cast<const T*>(host->get_extension(host, id));
    }
    // Works because create stores the object's own address in plugin_data. Every callback that
    // needs per-instance data comes back through here.
    static Plugin* of(const abi::clap_plugin_t* p) { return static_cast<Plugin*>(p->plugin_data); }
};

const char* const FEATURES[] = {"instrument", nullptr};
const abi::clap_plugin_descriptor_t DESCRIPTOR{
    abi::CLAP_VERSION, "org.example.faulty", "faulty", "Tests", "", "", "", "1", "", FEATURES};
// The array includes the terminating NUL, so sizeof STATE is 13: the twelve characters and one
// zero byte. Saving, and the comparison in the test, both use that full size.
constexpr char STATE[] = "twelve bytes";

// One output port and no inputs. Its two channels are what the host holds a block against in the
// one-channel case further down.
const abi::clap_plugin_audio_ports_t AUDIO_PORTS{
    [](const abi::clap_plugin_t*, bool is_input) -> std::uint32_t { return is_input ? 0 : 1; },
    [](const abi::clap_plugin_t*, std::uint32_t index, bool is_input, abi::clap_audio_port_info_t* info) {
        if (is_input || index != 0)
            return false;
        *info = {};
        info->channel_count = 2;
        info->flags = abi::CLAP_AUDIO_PORT_IS_MAIN;
        info->port_type = abi::CLAP_PORT_STEREO;
        // Says the port shares no buffer with an input, there being none to pair it with.
        info->in_place_pair = abi::CLAP_INVALID_ID;
        return true;
    }};

const abi::clap_plugin_params_t PARAMS{
    [](const abi::clap_plugin_t*) -> std::uint32_t { return 0; },
    [](const abi::clap_plugin_t*, std::uint32_t, abi::clap_param_info_t*) { return false; },
    [](const abi::clap_plugin_t*, abi::clap_id, double*) { return false; },
    [](const abi::clap_plugin_t*, abi::clap_id, double, char*, std::uint32_t) { return false; },
    [](const abi::clap_plugin_t*, abi::clap_id, const char*, double*) { return false; },
    [](const abi::clap_plugin_t*, const abi::clap_input_events_t*, const abi::clap_output_events_t*) {}};

// Both directions loop, because a stream may take or give fewer bytes than asked for. With writes
// capped at 5 bytes, the 13 bytes go out as 5, 5 and 3.
const abi::clap_plugin_state_t STATE_EXT{[](const abi::clap_plugin_t*, const abi::clap_ostream_t* s) {
                                             std::size_t at = 0;
                                             while (at < sizeof STATE) {
                                                 const std::int64_t n =
                                                     s->write(s, STATE + at, sizeof STATE - at);
                                                 // Zero counts as failure here as well as a negative
                                                 // result. A stream that takes nothing would
                                                 // otherwise keep this loop running for ever.
                                                 if (n <= 0)
                                                     return false;
                                                 at += static_cast<std::size_t>(n);
                                             }
                                             return true;
                                         },
                                         [](const abi::clap_plugin_t* p, const abi::clap_istream_t* s) {
                                             Plugin* self = Plugin::of(p);
                                             // A load replaces what an earlier one left. Without
                                             // this a second load would append to the first.
                                             self->loaded.clear();
                                             std::uint8_t buffer[64];
                                             for (;;) {
                                                 const std::int64_t n = s->read(s, buffer, sizeof buffer);
                                                 if (n < 0)
                                                     return false;
                                                 // When reading, zero means the end of the stream and
                                                 // so success; only a negative result is an error.
                                                 if (n == 0)
                                                     return true;
                                                 self->loaded.insert(self->loaded.end(), buffer, buffer + n);
                                             }
                                         }};

const abi::clap_plugin_timer_support_t TIMER{[](const abi::clap_plugin_t*, abi::clap_id) {}};

// Writes silence first, then commits at most one breach, chosen by g_fault. The host calls this
// from inside Host::audio, which is what turns the latency, flush and rescan calls below into
// thread breaches.
abi::clap_process_status process(const abi::clap_plugin_t* p, const abi::clap_process_t* proc) {
    Plugin* self = Plugin::of(p);
    const abi::clap_audio_buffer_t& port = proc->audio_outputs[0];
    // The channel count comes from the buffer and not from the port's declared two, so a block
    // with one channel is not written past its end.
    for (std::uint32_t c = 0; c < port.channel_count; ++c)
        for (std::uint32_t i = 0; i < proc->frames_count; ++i)
            port.data32[c][i] = 0.0f;
    const auto* out = proc->out_events;
    if (g_fault == Fault::OutputEventTooShort) {
        abi::clap_event_param_value_t ev{};
        // The header claims 40 bytes, fewer than the struct it opens, while its type says
        // parameter value. That mismatch is the breach; the event itself is a complete object.
        ev.header = {40, 0, abi::CLAP_CORE_EVENT_SPACE_ID, abi::CLAP_EVENT_PARAM_VALUE, 0};
        out->try_push(out, &ev.header);
    }
    if (g_fault == Fault::GestureEndWithoutBegin) {
        abi::clap_event_param_gesture_t ev{};
        ev.header = {sizeof ev, 0, abi::CLAP_CORE_EVENT_SPACE_ID, abi::CLAP_EVENT_PARAM_GESTURE_END, 0};
        // No begin event is ever pushed for this id, and the expected message names the same 3.
        ev.param_id = 3;
        out->try_push(out, &ev.header);
    }
    if (g_fault == Fault::LatencyChangedWhileProcessing)
        self->host_ext<abi::clap_host_latency_t>(abi::CLAP_EXT_LATENCY)->changed(self->host);
    if (g_fault == Fault::FlushRequestFromAudio)
        self->host_ext<abi::clap_host_params_t>(abi::CLAP_EXT_PARAMS)->request_flush(self->host);
    if (g_fault == Fault::RescanFromAudio)
        self->host_ext<abi::clap_host_params_t>(abi::CLAP_EXT_PARAMS)
            ->rescan(self->host, abi::CLAP_PARAM_RESCAN_VALUES);
    // Nothing is wrong with the call itself. The plug-in accuses the host through the log, and the
    // host has to pass that text on as a breach.
    if (g_fault == Fault::SaysHostMisbehaved)
        self->host_ext<abi::clap_host_log_t>(abi::CLAP_EXT_LOG)
            ->log(self->host, abi::CLAP_LOG_HOST_MISBEHAVING, "process called too early");
    return abi::CLAP_PROCESS_CONTINUE;
}

// Fills in the record and hands it over; ownership stays with the plug-in side, which frees it in
// destroy. The host pointer is kept for later callbacks but is used here only for
// CallbackInCreate.
const abi::clap_plugin_t* create(const abi::clap_host_t* host) {
    auto* self = new Plugin;
    self->host = host;
    if (g_fault == Fault::CallbackInCreate)
        (void)host->get_extension(host, abi::CLAP_EXT_LOG);
    abi::clap_plugin_t& r = self->record;
    r.desc = &DESCRIPTOR;
    r.plugin_data = self;
    r.init = [](const abi::clap_plugin_t* p) {
        if (g_fault == Fault::TimerLeftBehind) {
            const Plugin* self = Plugin::of(p);
            // The id is dropped when init returns, so nothing can unregister the timer and it is
            // still there at destroy.
            abi::clap_id id = 0;
            self->host_ext<abi::clap_host_timer_support_t>(abi::CLAP_EXT_TIMER_SUPPORT)
                ->register_timer(self->host, 16, &id);
        }
        return true;
    };
    r.destroy = [](const abi::clap_plugin_t* p) { delete Plugin::of(p); };
    r.activate = [](const abi::clap_plugin_t*, double, std::uint32_t, std::uint32_t) { return true; };
    r.deactivate = [](const abi::clap_plugin_t*) {};
    r.start_processing = [](const abi::clap_plugin_t*) { return true; };
    r.stop_processing = [](const abi::clap_plugin_t*) {};
    r.reset = [](const abi::clap_plugin_t*) {};
    r.process = &process;
    r.get_extension = [](const abi::clap_plugin_t*, const char* id) -> const void* {
        // Compares the characters, not the pointers, since the host may pass its own copy of the
        // id string.
        const std::string want = id;
        if (want == abi::CLAP_EXT_AUDIO_PORTS)
            return &AUDIO_PORTS;
        if (want == abi::CLAP_EXT_PARAMS)
            return &PARAMS;
        if (want == abi::CLAP_EXT_STATE)
            return &STATE_EXT;
        if (want == abi::CLAP_EXT_TIMER_SUPPORT)
            return &TIMER;
        return nullptr;
    };
    r.on_main_thread = [](const abi::clap_plugin_t*) {};
    return &r;
}

const abi::clap_plugin_factory_t FACTORY{
    [](const abi::clap_plugin_factory_t*) -> std::uint32_t { return 1; },
    [](const abi::clap_plugin_factory_t*, std::uint32_t i) { return i == 0 ? &DESCRIPTOR : nullptr; },
    [](const abi::clap_plugin_factory_t*, const abi::clap_host_t* host, const char*) {
        return create(host);
    }};

// A host whose breaches a test reads instead of failing on them.
struct Watched {
    // Declared before host so that it is built first and destroyed last. The host can still report
    // while it is being destroyed, and the vector must be alive then.
    std::vector<std::string> reported;
    // The callback holds this, so a Watched must stay where it was built; a copy or move would
    // leave it writing to the old object.
    Host host{HostOptions{}, [this](const std::string& b) { reported.push_back(b); }};

    Watched() {
        EXPECT_TRUE(host.use_factory(&FACTORY));
        EXPECT_NE(host.create(), nullptr) << host.error();
    }
    // One block of `frames` frames between start and stop, the way a host plays.
    void play(std::uint32_t frames = 32) {
        // Allows 1 to 64 frames a block, so the default of 32 fits. Activation and deactivation
        // stay outside audio() because they belong to the main thread, while start, process and
        // stop belong to the audio thread.
        EXPECT_TRUE(host.activate(48000, 1, 64));
        host.audio([&] {
            EXPECT_TRUE(host.start_processing());
            Block b(frames);
            OutputEvents out(host);
            host.process(b, nullptr, &out);
            host.stop_processing();
        });
        host.deactivate();
    }
};

TEST(ClapHost, AWellBehavedPlugInBreaksNothing) {
    g_fault = Fault::None;
    Watched w;
    w.play();
    // State in pieces of one and five bytes: the plug-in must loop, and does.
    std::vector<std::uint8_t> blob;
    ASSERT_TRUE(w.host.save(blob, 5));
    EXPECT_EQ(std::string(blob.begin(), blob.end()), std::string(STATE, sizeof STATE));
    ASSERT_TRUE(w.host.load(blob, 1));
    // Must come before destroy, which deletes the Plugin being read here.
    EXPECT_EQ(Plugin::of(w.host.plugin())->loaded, blob);
    w.host.destroy();
    // The message after << is evaluated only if the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(w.reported.empty()) << w.reported.front();
}

TEST(ClapHost, EachPlugInFaultIsReported) {
    struct Case {
        Fault fault;
        const char* breach;
    };
    const Case cases[] = {
        {Fault::CallbackInCreate, "called the host back inside create_plugin"},
        {Fault::OutputEventTooShort, "pushed an event whose size does not match its type"},
        {Fault::GestureEndWithoutBegin, "ended a gesture on parameter 3 it never began"},
        {Fault::TimerLeftBehind, "destroyed with timers still registered"},
        {Fault::LatencyChangedWhileProcessing, "latency.changed off the main thread"},
        {Fault::FlushRequestFromAudio, "params.request_flush from the audio thread"},
        {Fault::RescanFromAudio, "params.rescan off the main thread"},
        {Fault::SaysHostMisbehaved, "says the plug-in: process called too early"},
    };
    for (const auto& c : cases) {
        // Set before Watched is built, because its constructor already runs create.
        g_fault = c.fault;
        Watched w;
        w.play();
        // Destroyed explicitly before the checks, since the timer left behind is reported only at
        // this point.
        w.host.destroy();
        ASSERT_FALSE(w.reported.empty()) << c.breach;
        // Only the first report is compared, so a breach that sets off further ones still passes,
        // but one that comes after an unrelated report does not.
        EXPECT_NE(w.reported[0].find(c.breach), std::string::npos) << w.reported[0];
    }
    g_fault = Fault::None;
}

TEST(ClapHost, EachHostFaultIsReported) {
    g_fault = Fault::None;
    // Here the plug-in behaves and drive makes the wrong calls. The lambdas capture nothing, which
    // lets them convert to plain function pointers; the host arrives as the argument.
    struct Case {
        const char* breach;
        void (*drive)(Host&);
    };
    const Case cases[] = {
        {"process outside start_processing",
         [](Host& h) {
             h.activate(48000, 1, 64);
             h.audio([&] {
                 Block b(32);
                 h.process(b);
             });
         }},
        {"a block of 65 frames outside the activation's 1..64",
         [](Host& h) {
             h.activate(48000, 1, 64);
             h.audio([&] {
                 h.start_processing();
                 // One frame more than the 64 given to activate, the smallest block that is too
                 // long.
                 Block b(65);
                 h.process(b);
                 h.stop_processing();
             });
         }},
        {"deactivate while processing",
         [](Host& h) {
             h.activate(48000, 1, 64);
             // Leaves processing started on purpose, so that the deactivate that follows comes
             // without a stop.
             h.audio([&] { h.start_processing(); });
             h.deactivate();
         }},
        {"activate off the main thread", [](Host& h) { h.audio([&] { h.activate(48000, 1, 64); }); }},
        {"start_processing off the audio thread",
         [](Host& h) {
             h.activate(48000, 1, 64);
             h.start_processing();
         }},
        {"input event 1 is out of time order",
         [](Host& h) {
             h.activate(48000, 1, 64);
             InputEvents in;
             // Times 9 and then 3. Events count from zero, so it is the second one that the
             // message calls event 1.
             in.add(test_support::clap::param(9, 1, 0.5)).add(test_support::clap::param(3, 1, 0.5));
             h.audio([&] {
                 h.start_processing();
                 Block b(32);
                 h.process(b, &in);
                 h.stop_processing();
             });
         }},
        {"output buffer 0 has 1 channels, its port 2",
         [](Host& h) {
             h.activate(48000, 1, 64);
             h.audio([&] {
                 h.start_processing();
                 // One channel against the two that AUDIO_PORTS declares for port 0.
                 Block b(32, 1);
                 h.process(b);
                 h.stop_processing();
             });
         }},
    };
    for (const auto& c : cases) {
        // A fresh host for each case, so that state left by one, such as a missing stop or
        // deactivate, cannot colour the next.
        Watched w;
        c.drive(w.host);
        ASSERT_FALSE(w.reported.empty()) << c.breach;
        EXPECT_NE(w.reported[0].find(c.breach), std::string::npos) << w.reported[0];
    }
}

// A breach the test announces is taken instead of reported; one announced that never comes is
// reported when the host goes.
TEST(ClapHost, ExpectedBreachesAreTakenAndMissingOnesReported) {
    g_fault = Fault::OutputEventTooShort;
    std::vector<std::string> reported;
    {
        // Lives in an inner scope so that it is destroyed before the last check, while reported,
        // which its callback refers to, is still alive.
        Host host(HostOptions{}, [&](const std::string& b) { reported.push_back(b); });
        ASSERT_TRUE(host.use_factory(&FACTORY));
        ASSERT_NE(host.create(), nullptr);
        // Both are announced before any processing. A part of the message is enough: this text
        // matches the fuller wording expected for the same fault above.
        host.expect_breach("size does not match");
        host.expect_breach("a breach that never comes");
        ASSERT_TRUE(host.activate(48000, 1, 64));
        host.audio([&] {
            host.start_processing();
            Block b(32);
            host.process(b);
            host.stop_processing();
        });
        EXPECT_TRUE(reported.empty());
        // The announced breach is kept from the callback but still counted here; the one that has
        // not come adds nothing yet.
        EXPECT_EQ(host.breaches().size(), 1u);
    }
    g_fault = Fault::None;
    // Compares the whole list, so the breach that was taken must not turn up late beside the
    // missing one.
    EXPECT_EQ(reported, std::vector<std::string>{"an expected breach never came: a breach that never comes"});
}

}  // namespace
