// An instance's whole life through the C records: activation, processing, the link to the host,
// parameter flushes, state, the GUI's timer; the engine records every call made on it. The strict
// test host drives it; what a broken host would do goes straight to the records, on the thread
// the call belongs on.

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor.hpp"
#include "tessaplate-clap/clap.hpp"
#include "tessaplate-clap/entry.hpp"
#include "tessaplate-clap/state_blob.hpp"
#include "test-support/clap_test_host.hpp"

namespace {

namespace abi = tessaplate_clap::abi;
using namespace tessaplate_clap::testing;
using tessaplate_bridge::note::NoteEvent;
using tessaplate_bridge::note::NoteKind;
using tessaplate_model::ParamSpec;
using tessaplate_model::SpecKind;
using test_support::clap::Block;
using test_support::clap::InputEvents;
using test_support::clap::midi;
using test_support::clap::note;
using test_support::clap::OutputEvents;
using test_support::clap::param;

constexpr std::array<std::string_view, 4> MODES{"A", "B", "C", "D"};
constexpr std::uint32_t N = 5;
// Ids differ from indexes, so a confusion of the two shows.
const std::array<ParamSpec, N> TABLE{{
    {.kind = SpecKind::stepped(MODES), .name = "Mode", .min = 0, .max = 3, .default_value = 1, .id = 100},
    {.name = "Level", .min = 0, .max = 1, .default_value = 0.5f, .id = 101, .decimals = 2},
    {.name = "Tune", .unit = "ct", .min = -100, .max = 100, .default_value = 0, .id = 102, .decimals = 1},
    {.kind = SpecKind::toggle(), .name = "On", .min = 0, .max = 1, .default_value = 0, .id = 103},
    {.name = "Hidden", .min = 0, .max = 10, .default_value = 2, .id = 104, .automatable = false},
}};

struct Call {
    enum Kind { SetParam, Reset, Process, Note, Transport, PatchChange } kind;
    std::uint32_t index = 0;
    float value = 0;
    std::size_t frames = 0;
    std::size_t channels = 0;
    unsigned mxcsr = 0;
    NoteEvent note{};
    tessaplate_bridge::engine::TransportInfo transport{};
};

struct Record {
    std::vector<Call> calls;
    int built = 0;
    int ended = 0;  // engines destroyed
    float rate = 0;
    tessaplate::EditorState* editor = nullptr;
    std::function<void()> on_pump;  // runs inside the editor's pump, to call back in re-entrantly
    int windows_opened = 0;
    bool write_output = true;  // false: the engine leaves the buffers as it found them
    int ticks = 0;
    std::vector<float> window_zooms;
    std::vector<double> window_scales;
    std::vector<double> opened_scales;
    long editor_refs_at_close = -1;
    tessaplate::EditorCell* window_cell = nullptr;  // the editor state as the open window holds it
    std::vector<std::string> badges;

    std::vector<Call> of(Call::Kind k) const {
        std::vector<Call> out;
        for (const auto& c : calls) {
            if (c.kind == k)
                out.push_back(c);
        }
        return out;
    }
};
Record g;

struct RecordingEngine {
    explicit RecordingEngine(float rate) {
        ++g.built;
        g.rate = rate;
    }
    ~RecordingEngine() { ++g.ended; }
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;
    void process(tessaplate_bridge::engine::Channels ch) {
        Call c{Call::Process};
        c.frames = ch.empty() ? 0 : ch[0].size();
        c.channels = ch.size();
        c.mxcsr = _mm_getcsr();
        g.calls.push_back(c);
        if (!g.write_output)
            return;
        for (auto s : ch) {
            for (float& x : s)
                x = 0.25f;
        }
    }
    void note(const NoteEvent& e) {
        Call c{Call::Note};
        c.note = e;
        g.calls.push_back(c);
    }
    void set_param(std::uint32_t i, float v) { g.calls.push_back({Call::SetParam, i, v}); }
    void transport(const tessaplate_bridge::engine::TransportInfo& t) {
        Call c{Call::Transport};
        c.transport = t;
        g.calls.push_back(c);
    }
    void reset() { g.calls.push_back({Call::Reset}); }
    void values(tessaplate_bridge::engine::ValueWriter) {}
    void meters(tessaplate_bridge::engine::MeterWriter) {}
    void begin_patch_change() { g.calls.push_back({Call::PatchChange}); }
};

struct FakeWindow final : tessaplate_clap::EditorWindow {
    explicit FakeWindow(tessaplate::SharedEditor e) : editor(std::move(e)) { g.window_cell = editor.get(); }
    ~FakeWindow() override { g.editor_refs_at_close = editor.use_count(); }
    tessaplate::SharedEditor editor;  // an open window keeps the editor state
    void show() override {}
    void hide() override {}
    void tick() override { ++g.ticks; }
    void set_zoom(float z) override { g.window_zooms.push_back(z); }
    void set_scale(double s) override { g.window_scales.push_back(s); }
    void set_badge(std::string text) override { g.badges.push_back(std::move(text)); }
};

struct Product : MemoryPresets {
    static const tessaplate_clap::ProductInfo& info() noexcept {
        static constexpr const char* FEATURES[] = {"instrument", nullptr};
        static constexpr tessaplate_clap::ProductInfo INFO{
            "org.example.life", "life", "Tests", "1.0", "", "", "", "", FEATURES};
        return INFO;
    }
    static std::span<const ParamSpec> params() noexcept { return TABLE; }
    using Engine = RecordingEngine;
    static std::unique_ptr<Engine> make_engine(float rate) { return std::make_unique<Engine>(rate); }
    static std::unique_ptr<tessaplate::EditorState>
    make_editor(std::unique_ptr<tessaplate_bridge::EngineLink> link) {
        auto state = test_state(TABLE, std::move(link), &g.on_pump);
        g.editor = state.get();
        return state;
    }
    static tessaplate_clap::WindowResult open_window(unsigned long,
                                                     const tessaplate_clap::WindowOptions& options,
                                                     tessaplate::SharedEditor editor) {
        ++g.windows_opened;
        g.opened_scales.push_back(options.scale);
        return {std::make_unique<FakeWindow>(std::move(editor)), ""};
    }
};

class Life : public ::testing::Test {
  protected:
    void SetUp() override {
        g = Record{};
        ASSERT_TRUE(host.use_factory(static_cast<const abi::clap_plugin_factory_t*>(
            tessaplate_clap::Entry<Product>::get_factory(abi::CLAP_PLUGIN_FACTORY_ID))));
        plugin = host.create("org.example.life");
        ASSERT_NE(plugin, nullptr) << host.error();
        params = ext<abi::clap_plugin_params_t>(abi::CLAP_EXT_PARAMS);
        state = ext<abi::clap_plugin_state_t>(abi::CLAP_EXT_STATE);
        gui = ext<abi::clap_plugin_gui_t>(abi::CLAP_EXT_GUI);
    }
    void TearDown() override { host.destroy(); }
    template <typename T>
    const T* ext(const char* id) {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }
    void activate(double rate = 48000) {
        ASSERT_TRUE(host.activate(rate, 1, 4096));
        bool started = false;
        host.audio([&] { started = host.start_processing(); });
        ASSERT_TRUE(started);
        g.calls.clear();
    }
    void deactivate() {
        host.audio([&] { host.stop_processing(); });
        host.deactivate();
    }
    // A block the host checks as its own.
    abi::clap_process_status run(Block& b, const InputEvents* in = nullptr, OutputEvents* out = nullptr) {
        abi::clap_process_status status = abi::CLAP_PROCESS_ERROR;
        host.audio([&] { status = host.process(b, in, out); });
        return status;
    }
    // A record no host should send, straight to the plug-in on the audio thread.
    abi::clap_process_status raw(const abi::clap_process_t* p) {
        abi::clap_process_status status = abi::CLAP_PROCESS_ERROR;
        host.audio([&] { status = plugin->process(plugin, p); });
        return status;
    }
    double value(abi::clap_id id) {
        double v = NAN;
        EXPECT_TRUE(params->get_value(plugin, id, &v));
        return v;
    }

    // State through host streams that take at most 1000 bytes and give at most 999 a call.
    std::vector<std::uint8_t> save() {
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(host.save(out, 1000));
        return out;
    }
    bool load(const std::vector<std::uint8_t>& blob) { return host.load(blob, 999); }
    // A stream that claims more than the plug-in's buffer holds: a broken host.
    bool load_overreporting(const std::vector<std::uint8_t>& blob, std::int64_t overreport) {
        struct Reader {
            const std::vector<std::uint8_t>* blob;
            std::size_t at = 0;
            std::int64_t overreport = 0;
        } r{&blob, 0, overreport};
        abi::clap_istream_t s{&r,
                              [](const abi::clap_istream_t* s, void* buf, std::uint64_t n) -> std::int64_t {
                                  auto* r = static_cast<Reader*>(s->ctx);
                                  const std::size_t left = r->blob->size() - r->at;
                                  const std::size_t take = left < n ? left : static_cast<std::size_t>(n);
                                  if (take > 0)
                                      std::memcpy(buf, r->blob->data() + r->at, take);
                                  r->at += take;
                                  if (take == 0)
                                      return 0;
                                  return static_cast<std::int64_t>(n) + r->overreport;
                              }};
        return state->load(plugin, &s);
    }

    test_support::clap::TestHost host{{.gui = false}};
    const abi::clap_plugin_t* plugin = nullptr;
    const abi::clap_plugin_params_t* params = nullptr;
    const abi::clap_plugin_state_t* state = nullptr;
    const abi::clap_plugin_gui_t* gui = nullptr;
};

TEST_F(Life, ActivationSeedsAscendingThenResets) {
    ASSERT_TRUE(host.activate(44100.0, 32, 512));
    EXPECT_EQ(g.built, 1);
    EXPECT_EQ(g.rate, 44100.0f);
    ASSERT_EQ(g.calls.size(), N + 1);
    for (std::uint32_t i = 0; i < N; ++i) {
        EXPECT_EQ(g.calls[i].kind, Call::SetParam);
        EXPECT_EQ(g.calls[i].index, i);
        EXPECT_EQ(g.calls[i].value, TABLE[i].default_value);
    }
    EXPECT_EQ(g.calls[N].kind, Call::Reset);

    // A second activation fails before anything is built.
    host.errors.clear();
    EXPECT_FALSE(plugin->activate(plugin, 44100.0, 32, 512));
    EXPECT_EQ(g.built, 1);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "activated twice");

    host.deactivate();
    ASSERT_TRUE(host.activate(96000.0, 32, 512));
    EXPECT_EQ(g.built, 2);
    EXPECT_EQ(g.rate, 96000.0f);
    EXPECT_EQ(ext<abi::clap_plugin_latency_t>(abi::CLAP_EXT_LATENCY)->get(plugin), 6u);
}

TEST_F(Life, DestroyingAnActiveInstanceDeactivatesItFirst) {
    activate();  // and processing: the host skips both stop_processing and deactivate
    host.errors.clear();
    plugin->destroy(plugin);
    host.forget_plugin();
    EXPECT_EQ(g.built, 1);
    EXPECT_EQ(g.ended, 1);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(Life, CallsNeedingAnActiveInstanceAreRefused) {
    Block b(16, 2, 9.0f);
    host.errors.clear();
    EXPECT_EQ(raw(&b.proc), abi::CLAP_PROCESS_ERROR);
    EXPECT_EQ(host.errors, std::vector<std::string>{"process called on an inactive instance"});
    bool started = true;
    host.audio([&] {
        started = plugin->start_processing(plugin);
        plugin->reset(plugin);
        plugin->stop_processing(plugin);
    });
    EXPECT_FALSE(started);
    EXPECT_EQ(g.calls.size(), 0u);
    EXPECT_EQ(b.channel(0)[0], 9.0f);
    // A host that keeps calling process on an inactive instance was told once.
    host.errors.clear();
    EXPECT_EQ(raw(&b.proc), abi::CLAP_PROCESS_ERROR);
    EXPECT_EQ(raw(&b.proc), abi::CLAP_PROCESS_ERROR);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_FALSE(plugin->activate(plugin, NAN, 1, 1));
    EXPECT_TRUE(host.activate(48000, 1, 1));  // the refused rate left the link in place
}

TEST_F(Life, BlocksAreCutAtEventTimes) {
    activate();
    InputEvents in;
    in.add(param(0, 101, 0.1)).add(param(0, 102, 5.0)).add(param(64, 101, 0.9));
    Block b(128, 2, 9.0f);
    ASSERT_EQ(run(b, &in), abi::CLAP_PROCESS_CONTINUE);
    std::vector<Call::Kind> kinds;
    for (const auto& c : g.calls)
        kinds.push_back(c.kind);
    const std::vector<Call::Kind> expect{Call::Transport, Call::SetParam, Call::SetParam,
                                         Call::Process,   Call::SetParam, Call::Process};
    EXPECT_EQ(kinds, expect);
    const auto proc = g.of(Call::Process);
    ASSERT_EQ(proc.size(), 2u);
    EXPECT_EQ(proc[0].frames, 64u);
    EXPECT_EQ(proc[1].frames, 64u);
    EXPECT_EQ(proc[0].channels, 2u);
    EXPECT_EQ(b.channel(0)[127], 0.25f);
}

TEST_F(Life, BatchEdges) {
    activate();
    struct Case {
        std::vector<std::uint32_t> times;
        std::vector<std::size_t> frames;  // of each process call
        const char* breach;               // the host rule the list breaks
    };
    const Case cases[] = {
        {{}, {128}, nullptr},
        {{10}, {10, 118}, nullptr},
        {{500}, {128}, "lies beyond the block"},       // late event: applied, nothing rendered after it
        {{64, 10}, {64, 64}, "is out of time order"},  // out of order: frames are never rendered twice
        {{0, 128}, {128}, "lies beyond the block"},
    };
    for (const auto& c : cases) {
        g.calls.clear();
        InputEvents in;
        for (auto t : c.times)
            in.add(param(t, 101, 0.3));
        Block b(128, 2, 9.0f);
        if (c.breach != nullptr)
            host.expect_breach(c.breach);
        ASSERT_EQ(run(b, &in), abi::CLAP_PROCESS_CONTINUE);
        std::vector<std::size_t> frames;
        for (const auto& p : g.of(Call::Process))
            frames.push_back(p.frames);
        EXPECT_EQ(frames, c.frames) << c.times.size();
        EXPECT_EQ(g.of(Call::SetParam).size(), c.times.size());
    }
}

TEST_F(Life, NoteTranslation) {
    activate();
    InputEvents in;
    in.add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 0.5))     // taken
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, -1, 15, 127, 2))  // all ports; velocity clamped
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 1, 0, 60, 0.5))   // port 1
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 16, 60, 0.5))  // channel 16
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, -1, 60, 0.5))  // channel wildcard
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 128, 0.5))  // key 128
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, -1, 0.5))   // key wildcard
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 1, 61, 0.0))   // CLAP velocity 0 stays a note on
        .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 1, 62, NAN))   // NaN velocity never reaches the engine
        .add(note(abi::CLAP_EVENT_NOTE_OFF, 0, 0, 2, 63, 0.25))
        .add(note(abi::CLAP_EVENT_NOTE_CHOKE, 0, 0, 2, 64, 0.9))
        .add(midi(0, 0, 0x93, 60, 0))  // MIDI note on with velocity 0 is a note off
        .add(midi(0, 0, 0x90, 65, 127))
        .add(midi(0, 1, 0x90, 66, 100));  // MIDI on port 1
    Block b(32);
    ASSERT_EQ(run(b, &in), abi::CLAP_PROCESS_CONTINUE);
    const std::vector<NoteEvent> expect{
        NoteEvent::note_on(0, 60, 0.5f),  NoteEvent::note_on(15, 127, 1.0f), NoteEvent::note_on(1, 61, 0.0f),
        NoteEvent::note_on(1, 62, 0.0f),  NoteEvent::note_off(2, 63, 0.25f), NoteEvent::note_off(2, 64, 0.0f),
        NoteEvent::note_off(3, 60, 0.0f), NoteEvent::note_on(0, 65, 1.0f),
    };
    std::vector<NoteEvent> got;
    for (const auto& c : g.of(Call::Note))
        got.push_back(c.note);
    EXPECT_EQ(got, expect);
}

// A note off or choke with channel or key -1 ends every sounding note it matches; a note on
// with a wildcard is still refused.
TEST_F(Life, WildcardReleasesEndTheNotesTheyMatch) {
    struct Case {
        const char* what;
        std::uint16_t type;
        std::int16_t port, channel, key;
        std::vector<std::pair<int, int>> released;  // (channel, key), in channel-then-key order
    };
    const Case cases[] = {
        {"every note", abi::CLAP_EVENT_NOTE_OFF, 0, -1, -1, {{0, 60}, {0, 64}, {3, 60}, {3, 70}}},
        {"one channel", abi::CLAP_EVENT_NOTE_OFF, 0, 3, -1, {{3, 60}, {3, 70}}},
        {"one key", abi::CLAP_EVENT_NOTE_CHOKE, -1, -1, 60, {{0, 60}, {3, 60}}},
        {"on port 1", abi::CLAP_EVENT_NOTE_OFF, 1, -1, -1, {}},
        {"channel out of range", abi::CLAP_EVENT_NOTE_OFF, 0, 16, -1, {}},
        {"key out of range", abi::CLAP_EVENT_NOTE_OFF, 0, -1, 128, {}},
    };
    for (const auto& c : cases) {
        activate();
        InputEvents in;
        in.add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1))
            .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 64, 1))
            .add(midi(0, 0, 0x93, 60, 100))
            .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 3, 70, 1))
            .add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 5, 10, 1))
            .add(note(abi::CLAP_EVENT_NOTE_OFF, 0, 0, 5, 10, 1))  // already ended
            .add(note(c.type, 1, c.port, c.channel, c.key, 0.5))
            .add(note(c.type, 2, c.port, c.channel, c.key, 0.5));  // the notes are gone by now
        Block b(32);
        ASSERT_EQ(run(b, &in), abi::CLAP_PROCESS_CONTINUE) << c.what;
        std::vector<std::pair<int, int>> released;
        const auto notes = g.of(Call::Note);
        for (std::size_t i = 6; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].note.tag, NoteKind::NoteOff) << c.what;
            EXPECT_EQ(notes[i].note.velocity(), c.type == abi::CLAP_EVENT_NOTE_OFF ? 0.5f : 0.0f) << c.what;
            released.emplace_back(notes[i].note.channel(), notes[i].note.key());
        }
        EXPECT_EQ(released, c.released) << c.what;
        deactivate();
    }
    // A host reset forgets the held notes with the voices.
    activate();
    InputEvents in;
    in.add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1));
    Block b(32);
    ASSERT_EQ(run(b, &in), abi::CLAP_PROCESS_CONTINUE);
    host.audio([&] { host.reset(); });
    g.calls.clear();
    InputEvents off;
    off.add(note(abi::CLAP_EVENT_NOTE_OFF, 0, 0, -1, -1, 0));
    Block b2(32);
    ASSERT_EQ(run(b2, &off), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(g.of(Call::Note).empty());
}

TEST_F(Life, EventsTooShortForTheirTypeAreIgnored) {
    activate();
    auto p = param(0, 101, 0.7);
    p.header.size = 40;  // claims to be a parameter event but is cut short
    auto n = note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0);
    n.header.size = 16;
    auto m = midi(0, 0, 0x90, 60, 100);
    m.header.size = 18;
    InputEvents in;
    in.add(p).add(n).add(m).add_null().add(param(0, 102, 3.0));
    Block b(32);
    host.expect_breach("input event 0 of type 5 has 40 bytes, not 56");
    ASSERT_EQ(run(b, &in), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(g.of(Call::Note).empty());
    // The null entry ends the run's events: the value after it at the same time is not applied.
    EXPECT_TRUE(g.of(Call::SetParam).empty());
    EXPECT_EQ(g.of(Call::Process).size(), 1u);
}

TEST_F(Life, BufferFailuresWriteNothing) {
    activate();
    struct Case {
        const char* what;
        std::function<void(Block&, std::vector<double*>&)> setup;
        const char* message;
    };
    const Case cases[] = {
        {"64-bit only",
         [](Block& b, std::vector<double*>& p64) {
             b.out.data32 = nullptr;
             b.out.data64 = p64.data();
         },
         "expected f32 audio"},
        {"no pointers", [](Block& b, std::vector<double*>&) { b.out.data32 = nullptr; },
         "Invalid port channels buffers: both the data32 and data64 pointers were null"},
    };
    for (const auto& c : cases) {
        host.errors.clear();
        g.calls.clear();
        std::vector<double> d(64);
        std::vector<double*> p64{d.data(), d.data()};
        Block b(64, 2, 9.0f);
        c.setup(b, p64);
        unsigned before = 0, after = 1;
        abi::clap_process_status status = abi::CLAP_PROCESS_CONTINUE;
        host.expect_breach("output buffer 0 has no 32-bit channels");
        host.audio([&] {
            before = _mm_getcsr();
            status = host.process(b);
            after = _mm_getcsr();
        });
        EXPECT_EQ(status, abi::CLAP_PROCESS_ERROR) << c.what;
        EXPECT_EQ(after, before) << c.what;
        EXPECT_EQ(b.channel(0)[0], 9.0f) << c.what;
        EXPECT_TRUE(g.of(Call::Process).empty()) << c.what;
        ASSERT_EQ(host.errors.size(), 1u) << c.what;
        EXPECT_EQ(host.errors[0], c.message);
    }
    // A block that keeps failing is logged once, not once per block.
    Block ok(64);
    ASSERT_EQ(run(ok), abi::CLAP_PROCESS_CONTINUE);
    host.errors.clear();
    Block b(64);
    b.out.data32 = nullptr;
    host.expect_breach("output buffer 0 has no 32-bit channels");
    host.expect_breach("output buffer 0 has no 32-bit channels");
    run(b);
    run(b);
    EXPECT_EQ(host.errors.size(), 1u);
}

TEST_F(Life, MissingPortsAndNullListsAreHandled) {
    activate();
    // A null channel pointer is an absent channel; the other one is still rendered.
    Block b(32);
    b.pointers[1] = nullptr;
    ASSERT_EQ(raw(&b.proc), abi::CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(g.of(Call::Process).size(), 1u);
    EXPECT_EQ(g.of(Call::Process)[0].channels, 1u);
    // A port count without a port array, and no event lists at all.
    g.calls.clear();
    Block c(32);
    c.proc.audio_outputs = nullptr;
    c.proc.in_events = nullptr;
    c.proc.out_events = nullptr;
    EXPECT_EQ(raw(&c.proc), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE(g.of(Call::Process).empty());
    // No ports at all: events still reach the engine.
    g.calls.clear();
    InputEvents in;
    in.add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0));
    Block d(32);
    d.proc.in_events = in.list();
    d.proc.audio_outputs_count = 0;
    EXPECT_EQ(raw(&d.proc), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(g.of(Call::Note).size(), 1u);
    EXPECT_TRUE(g.of(Call::Process).empty());
    EXPECT_EQ(raw(nullptr), abi::CLAP_PROCESS_ERROR);
}

TEST_F(Life, DenormalsFlushedInsideProcessAndRegisterRestored) {
    activate();
    // The audio thread's register, before and after each block.
    unsigned before = 0, after = 1;
    abi::clap_process_status status = abi::CLAP_PROCESS_ERROR;
    Block b(16);
    host.audio([&] {
        before = _mm_getcsr();
        status = host.process(b);
        after = _mm_getcsr();
    });
    ASSERT_EQ(status, abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(after, before);
    ASSERT_EQ(g.of(Call::Process).size(), 1u);
    EXPECT_EQ(g.of(Call::Process)[0].mxcsr & 0x8040u, 0x8040u);
    // A host thread rounding towards zero with an exception unmasked: inside, rounding is to
    // nearest and every exception is masked; afterwards the host's register is back.
    const unsigned odd =
        (before & ~0x6000u & ~0x0200u) | 0x6000u;  // round toward zero, divide-by-zero unmasked
    g.calls.clear();
    Block c(16);
    host.audio([&] {
        _mm_setcsr(odd);
        status = host.process(c);
        after = _mm_getcsr();
        _mm_setcsr(before);
    });
    ASSERT_EQ(status, abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(after, odd);
    ASSERT_EQ(g.of(Call::Process).size(), 1u);
    EXPECT_EQ(g.of(Call::Process)[0].mxcsr & 0xFFC0u, 0x9FC0u);
}

TEST_F(Life, HostValueReachesEngineModelAndGetValue) {
    activate();
    InputEvents in;
    in.add(param(0, 100, 2.5))    // stepped: rounded half away from zero
        .add(param(0, 102, NAN))  // refused
        .add(param(0, 101, INFINITY))
        .add(param(0, 999, 1.0))  // unknown id
        .add(param(0, abi::CLAP_INVALID_ID, 1.0));
    Block b(16);
    ASSERT_EQ(run(b, &in), abi::CLAP_PROCESS_CONTINUE);
    const auto sets = g.of(Call::SetParam);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].index, 0u);
    EXPECT_EQ(sets[0].value, 3.0f);
    EXPECT_EQ(value(100), 3.0);
    EXPECT_EQ(g.editor->model().value(0), 3.0f);
    EXPECT_EQ(value(101), 0.5);
    EXPECT_EQ(value(102), 0.0);
}

TEST_F(Life, EditorEditsReachTheHostAtTimeZero) {
    activate();
    edit(*g.editor, 2, 12.5f);
    OutputEvents out(host);
    Block b(64);
    ASSERT_EQ(run(b, nullptr, &out), abi::CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(out.pushed.size(), 3u);
    EXPECT_EQ(out.pushed[0].type, abi::CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.pushed[1].type, abi::CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.pushed[2].type, abi::CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& p : out.pushed) {
        EXPECT_EQ(p.time, 0u);
        EXPECT_EQ(p.param_id, 102u);
    }
    EXPECT_EQ(out.pushed[0].size, 20u);
    EXPECT_EQ(out.pushed[1].size, 56u);
    EXPECT_EQ(out.pushed[1].value, 12.5);
    // The editor's value reached the engine before the block's transport.
    ASSERT_GE(g.calls.size(), 2u);
    EXPECT_EQ(g.calls[0].kind, Call::SetParam);
    EXPECT_EQ(g.calls[0].value, 12.5f);
    EXPECT_EQ(g.calls[1].kind, Call::Transport);
}

TEST_F(Life, QueueOverflowResyncsEveryValue) {
    activate();
    for (int i = 0; i < 1025; ++i)
        g.editor->link().send(tessaplate_bridge::EngineEvent::set_param(1, 0.001f * i));
    OutputEvents out(host);
    Block b(16);
    ASSERT_EQ(run(b, nullptr, &out), abi::CLAP_PROCESS_CONTINUE);
    // The queue was discarded; every parameter was re-applied from the value words.
    ASSERT_EQ(out.pushed.size(), N);
    for (std::uint32_t i = 0; i < N; ++i)
        EXPECT_EQ(out.pushed[i].param_id, TABLE[i].id);
    EXPECT_FLOAT_EQ(static_cast<float>(out.pushed[1].value), 0.001f * 1024);
}

TEST_F(Life, FlushWhileActiveAndInactive) {
    // Inactive: the host hears the editor's change and a host value reaches the model at once.
    edit(*g.editor, 1, 0.75f);
    InputEvents in;
    in.add(param(0, 103, 1.0)).add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0));
    OutputEvents out(host);
    host.flush(&in, &out);
    ASSERT_EQ(out.pushed.size(), 3u);
    EXPECT_EQ(out.pushed[1].param_id, 101u);
    EXPECT_EQ(out.pushed[1].value, 0.75);
    EXPECT_EQ(g.editor->model().value(3), 1.0f);
    params->flush(plugin, nullptr, nullptr);  // a host without lists
    // ...and the next activation seeds the engine with both.
    ASSERT_TRUE(host.activate(48000, 1, 512));
    EXPECT_EQ(g.of(Call::SetParam)[1].value, 0.75f);
    EXPECT_EQ(g.of(Call::SetParam)[3].value, 1.0f);
    bool started = false;
    host.audio([&] { started = host.start_processing(); });
    ASSERT_TRUE(started);
    g.calls.clear();

    // Active: values and notes reach the engine; no transport, no rendering. This host gives
    // no output list.
    InputEvents in2;
    in2.add(param(0, 102, -50.0)).add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0));
    host.audio([&] { params->flush(plugin, in2.list(), nullptr); });
    std::vector<Call::Kind> kinds;
    for (const auto& c : g.calls)
        kinds.push_back(c.kind);
    EXPECT_EQ(kinds, (std::vector<Call::Kind>{Call::SetParam, Call::Note}));
    EXPECT_EQ(value(102), -50.0);
}

TEST_F(Life, StateRoundTrip) {
    edit(*g.editor, 2, 33.0f);
    g.editor->restore_ui_state(
        std::vector<tessaplate_clap::state_blob::Pair>{{"page.main", "1"}, {"preset.name", "Keys"}});
    const auto blob = save();
    ASSERT_EQ(blob.size(), 12 + 8 * N + 4 + 4 + (4 + 9 + 1) + (4 + 11 + 4));
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "TPLS");
    EXPECT_EQ(blob[4], 3);
    EXPECT_EQ(blob[8], N);
    EXPECT_EQ(blob[12], 100);  // the first entry's id

    // Loading while inactive seeds the next activation; saving again gives the same bytes.
    edit(*g.editor, 2, -7.0f);
    g.editor->restore_ui_state({});
    ASSERT_TRUE(load(blob));
    EXPECT_EQ(host.rescans, std::vector<std::uint32_t>{abi::CLAP_PARAM_RESCAN_VALUES});
    EXPECT_EQ(host.flush_requests, 1);
    EXPECT_EQ(value(102), 33.0);
    EXPECT_EQ(save(), blob);
    ASSERT_TRUE(host.activate(48000, 1, 512));
    EXPECT_EQ(g.of(Call::SetParam)[2].value, 33.0f);
    // The load is still pending: the first block performs it as a patch change.
    bool started = false;
    host.audio([&] { started = host.start_processing(); });
    ASSERT_TRUE(started);
    g.calls.clear();
    Block b(16);
    ASSERT_EQ(run(b), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(g.calls[0].kind, Call::PatchChange);
    EXPECT_EQ(g.of(Call::SetParam).size(), N);
}

TEST_F(Life, BadStatesAreRefusedAndChangeNothing) {
    edit(*g.editor, 1, 0.9f);
    const auto good = save();
    auto bytes = [&](std::initializer_list<std::uint8_t> b) { return std::vector<std::uint8_t>(b); };
    auto with_version = [&](std::uint8_t v) {
        auto b = good;
        b[4] = v;
        return b;
    };
    auto cut = good;
    cut.resize(good.size() - 3);
    // As many empty editor pairs as the blob can hold, one past the bound.
    auto crowded = good;
    {
        const std::size_t n = crowded[8] | (crowded[9] << 8) | (crowded[10] << 16);
        const std::size_t at = 16 + 8 * n;
        const std::uint32_t m = tessaplate_clap::state_blob::MAX_PAIRS + 1;
        crowded.resize(at);
        for (int shift = 0; shift < 32; shift += 8)
            crowded.push_back(static_cast<std::uint8_t>(m >> shift));
        crowded.resize(at + 4 + 4 * m, 0);
    }
    struct Case {
        const char* what;
        std::vector<std::uint8_t> blob;
        const char* detail;
    };
    const Case cases[] = {
        {"empty", {}, "not tessaplate state (bad magic)"},
        {"3 bytes", bytes({'T', 'P', 'L'}), "not tessaplate state (bad magic)"},
        {"bad magic", bytes({'T', 'P', 'L', 'X', 3, 0, 0, 0, 0, 0, 0, 0}),
         "not tessaplate state (bad magic)"},
        {"header only", bytes({'T', 'P', 'L', 'S', 3, 0, 0, 0}), "state is truncated"},
        {"version 0", with_version(0), "state version 0 is newer than this build supports (3)"},
        {"version 4", with_version(4), "state version 4 is newer than this build supports (3)"},
        {"cut pair", cut, "state is truncated"},
        {"too many pairs", crowded,
         "state holds more editor pairs than this build reads (256 pairs or 1 MiB of text)"},
    };
    for (const auto& c : cases) {
        host.errors.clear();
        host.rescans.clear();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(load(c.blob)) << c.what;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("org.example.life: ") + c.detail + "\n");
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0], "invalid state (details on stderr)");
        EXPECT_TRUE(host.rescans.empty());
        EXPECT_FLOAT_EQ(static_cast<float>(value(101)), 0.9f) << c.what;
    }
    // A stream that answers more than it was asked is a stream error.
    host.errors.clear();
    EXPECT_FALSE(load_overreporting(good, 5));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "could not read state");
}

TEST_F(Life, StateOverTheSizeLimitIsRefused) {
    struct Endless {
        std::uint64_t served = 0;
    } endless;
    abi::clap_istream_t s{&endless,
                          [](const abi::clap_istream_t* s, void* buf, std::uint64_t n) -> std::int64_t {
                              auto* e = static_cast<Endless*>(s->ctx);
                              std::memset(buf, 'T', n);
                              e->served += n;
                              return static_cast<std::int64_t>(n);
                          }};
    EXPECT_FALSE(state->load(plugin, &s));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "state is larger than 64 MiB");
    EXPECT_LE(endless.served, tessaplate_clap::MAX_STATE_BYTES + 128 * 1024);
}

TEST_F(Life, StateValuesFromTheBlob) {
    using tessaplate_clap::state_blob::decode;
    auto ids = tessaplate_model::ParamIds::make(TABLE);
    // v2 with entries: unknown ids skipped, NaN left to the default, zoom snapped.
    std::vector<std::uint8_t> b{'T', 'P', 'L', 'S', 2, 0, 0, 0, 3, 0, 0, 0};
    auto put = [&](std::uint32_t u) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    };
    put(102), put(std::bit_cast<std::uint32_t>(40.0f));
    put(555), put(std::bit_cast<std::uint32_t>(1.0f));
    put(101), put(std::bit_cast<std::uint32_t>(NAN));
    put(std::bit_cast<std::uint32_t>(1.4f));
    const auto d = decode(b, *ids.ids);
    ASSERT_TRUE(d);
    ASSERT_EQ(d.state->entries.size(), 2u);
    EXPECT_EQ(d.state->zoom, 1.5f);
    ASSERT_TRUE(load(b));
    EXPECT_EQ(value(102), 40.0);
    EXPECT_EQ(value(101), 0.5);  // NaN in the blob: the default
    std::uint32_t w = 0, h = 0;
    gui->get_size(plugin, &w, &h);
    EXPECT_EQ(w, 1680u);  // no window open: the loaded zoom is taken

    // A huge pair count in a short blob fails fast.
    std::vector<std::uint8_t> v3{'T', 'P', 'L', 'S', 3, 0, 0, 0, 0, 0, 0, 0};
    put(0);
    v3.insert(v3.end(), {0, 0, 128, 63, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(decode(v3, *ids.ids));
}

TEST_F(Life, LongTextsAreCutOnCharacterBoundaries) {
    // A key the editor does not know never comes back from it, so the key's cut is read from
    // the blob itself.
    std::string key(65534, 'k');
    key += "\xC3\xA9";  // the 2-byte character would end at byte 65536
    const std::vector<tessaplate_clap::state_blob::Pair> raw{{key, "v"}};
    const auto encoded = tessaplate_clap::state_blob::encode(TABLE, std::vector<float>(N, 0.0f), raw, 1.0f);
    auto ids = tessaplate_model::ParamIds::make(TABLE);
    const auto decoded = tessaplate_clap::state_blob::decode(encoded, *ids.ids);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded.state->pairs.size(), 1u);
    EXPECT_EQ(decoded.state->pairs[0].first, std::string(65534, 'k'));

    std::string comment(65534, 'c');
    comment += "\xC3\xA9";
    g.editor->restore_ui_state(std::vector<tessaplate_clap::state_blob::Pair>{{"preset.name", "v\xFFz"},
                                                                              {"preset.comment", comment}});
    const auto blob = save();
    ASSERT_TRUE(load(blob));
    const auto pairs = g.editor->ui_state();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[1].first, "preset.name");
    EXPECT_EQ(pairs[1].second, "v\xEF\xBF\xBDz");  // not UTF-8 in the blob: U+FFFD
    EXPECT_EQ(pairs[2].first, "preset.comment");
    EXPECT_EQ(pairs[2].second, std::string(65534, 'c'));
}

TEST_F(Life, ReentrantCallsAnswerBusy) {
    bool saved = true, loaded = true, got = true;
    std::vector<std::uint8_t> blob = save();
    g.on_pump = [&] {
        std::vector<std::uint8_t> sink;
        abi::clap_ostream_t s{&sink, [](const abi::clap_ostream_t*, const void*, std::uint64_t n) {
                                  return static_cast<std::int64_t>(n);
                              }};
        saved = state->save(plugin, &s);
        loaded = load(blob);
        double v;
        got = params->get_value(plugin, 101, &v);
    };
    host.errors.clear();
    double v;
    EXPECT_TRUE(params->get_value(plugin, 101, &v));
    EXPECT_FALSE(saved);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(got);
    ASSERT_EQ(host.errors.size(), 2u);
    EXPECT_EQ(host.errors[0], "editor state is busy");
    EXPECT_EQ(host.errors[1], "editor state is busy");
}

// While the window reads the editor state, the host may still read and save it (without a
// pump); while the window changes it, only the host's reads of other things work.
TEST_F(Life, HostCallsDuringTheWindowsOwnBorrows) {
    abi::clap_window_t w{};
    w.api = "x11";
    w.x11 = 42;
    ASSERT_TRUE(gui->set_parent(plugin, &w));
    ASSERT_NE(g.window_cell, nullptr);
    edit(*g.editor, 1, 0.25f);
    const auto expected = save();
    auto* timer = ext<abi::clap_plugin_timer_support_t>(abi::CLAP_EXT_TIMER_SUPPORT);
    {
        const auto reading = g.window_cell->try_borrow();
        ASSERT_TRUE(reading);
        EXPECT_EQ(value(101), 0.25);
        EXPECT_EQ(save(), expected);
        EXPECT_FALSE(load(expected));  // a load changes the state
        timer->on_timer(plugin, 0);    // skips the pump, does not fail
    }
    {
        host.errors.clear();
        const auto changing = g.window_cell->try_borrow_mut();
        ASSERT_TRUE(changing);
        double v = 0;
        EXPECT_FALSE(params->get_value(plugin, 101, &v));
        std::vector<std::uint8_t> sink;
        abi::clap_ostream_t s{&sink, [](const abi::clap_ostream_t*, const void*, std::uint64_t n) {
                                  return static_cast<std::int64_t>(n);
                              }};
        EXPECT_FALSE(state->save(plugin, &s));
        EXPECT_EQ(host.errors, std::vector<std::string>{"editor state is busy"});
    }
    EXPECT_TRUE(load(expected));
}

TEST_F(Life, FlushRequestedOnlyWhileNotProcessing) {
    auto* timer = ext<abi::clap_plugin_timer_support_t>(abi::CLAP_EXT_TIMER_SUPPORT);
    edit(*g.editor, 1, 0.2f);
    timer->on_timer(plugin, 0);
    EXPECT_EQ(host.flush_requests, 1);
    timer->on_timer(plugin, 0);  // nothing new
    EXPECT_EQ(host.flush_requests, 1);
    activate();
    edit(*g.editor, 1, 0.3f);
    timer->on_timer(plugin, 0);
    EXPECT_EQ(host.flush_requests, 1);  // the next block carries it
}

TEST_F(Life, TimerGoesWithTheInstanceEvenWithoutGuiDestroy) {
    ASSERT_TRUE(gui->create(plugin, "x11", false));
    abi::clap_window_t w{};
    w.api = "x11";
    w.x11 = 42;
    ASSERT_TRUE(gui->set_parent(plugin, &w));
    ASSERT_TRUE(gui->set_parent(plugin, &w));  // a second window keeps the one timer
    EXPECT_EQ(host.registered.size(), 1u);
    EXPECT_EQ(g.windows_opened, 2);
    // Each window shows the build: "v", the version, a space, a 7-character revision, a
    // space and a time of day.
    ASSERT_EQ(g.badges.size(), 2u);
    const std::string& badge = g.badges[0];
    ASSERT_EQ(badge.size(), 5u + 13u) << badge;
    EXPECT_EQ(badge.substr(0, 5), "v1.0 ");
    EXPECT_EQ(badge[12], ' ');
    EXPECT_EQ(badge[15], ':');
    plugin->destroy(plugin);  // the host skipped gui destroy
    host.forget_plugin();
    EXPECT_EQ(host.unregistered, host.registered);
    // The instance let go of the editor state before it closed the window.
    EXPECT_EQ(g.editor_refs_at_close, 1);
}

// X11 sizes are physical: the host's scale reaches the window when it opens and while it is open.
TEST_F(Life, HostScaleReachesTheWindow) {
    ASSERT_TRUE(gui->set_scale(plugin, 2.0));
    abi::clap_window_t w{};
    w.api = "x11";
    w.x11 = 42;
    ASSERT_TRUE(gui->set_parent(plugin, &w));
    EXPECT_EQ(g.opened_scales, std::vector<double>{2.0});
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    EXPECT_EQ(width, 2240u);
    EXPECT_EQ(height, 1092u);
    ASSERT_TRUE(gui->set_scale(plugin, 1.5));
    EXPECT_EQ(g.window_scales, std::vector<double>{1.5});
    EXPECT_FALSE(gui->set_scale(plugin, 0.0));
    EXPECT_EQ(g.window_scales, std::vector<double>{1.5});
}

TEST_F(Life, GuiDestroyUnregistersTheTimer) {
    abi::clap_window_t w{};
    w.api = "x11";
    w.x11 = 42;
    ASSERT_TRUE(gui->set_parent(plugin, &w));
    gui->destroy(plugin);
    EXPECT_EQ(host.unregistered, host.registered);
    gui->destroy(plugin);  // nothing left to unregister
    EXPECT_EQ(host.unregistered.size(), 1u);
}

// A loaded zoom with the window open waits for the host to accept the new size.
TEST_F(Life, LoadedZoomWithAWindowNeedsTheHostsResize) {
    edit(*g.editor, 1, 0.1f);
    auto blob = save();
    const std::size_t zoom_at = 12 + 8 * N;
    const auto two = std::bit_cast<std::uint32_t>(2.0f);
    for (int i = 0; i < 4; ++i)
        blob[zoom_at + i] = static_cast<std::uint8_t>(two >> (8 * i));
    abi::clap_window_t w{};
    w.api = "x11";
    w.x11 = 42;
    ASSERT_TRUE(gui->set_parent(plugin, &w));

    host.options.gui = true;
    host.options.accept_resize = false;
    ASSERT_TRUE(load(blob));
    ASSERT_EQ(host.resizes.size(), 1u);
    EXPECT_EQ(host.resizes[0], (std::pair<std::uint32_t, std::uint32_t>{2240, 1092}));
    EXPECT_TRUE(g.window_zooms.empty());
    const auto again = save();
    EXPECT_EQ(
        std::bit_cast<float>(static_cast<std::uint32_t>(again[zoom_at] | again[zoom_at + 1] << 8 |
                                                        again[zoom_at + 2] << 16 | again[zoom_at + 3] << 24)),
        1.0f);  // the old zoom is written

    host.options.accept_resize = true;
    ASSERT_TRUE(load(blob));
    EXPECT_EQ(g.window_zooms, std::vector<float>{2.0f});
    std::uint32_t width = 0, height = 0;
    ASSERT_TRUE(gui->get_size(plugin, &width, &height));
    EXPECT_EQ(width, 2240u);
    EXPECT_EQ(height, 1092u);

    // The host timer ticks the open window.
    ext<abi::clap_plugin_timer_support_t>(abi::CLAP_EXT_TIMER_SUPPORT)
        ->on_timer(plugin, host.registered.at(0));
    EXPECT_EQ(g.ticks, 1);
}

// Port 0's channels: mono is rendered, channels past the second are silenced, and an index
// where both sides are absent ends the walk.
TEST_F(Life, ChannelGather) {
    activate();
    std::vector<float> a(16, 9.0f), b(16, 9.0f), c(16, 9.0f);
    struct Case {
        const char* what;
        std::vector<float*> ptrs;
        std::size_t rendered;
        float third;  // what channel 2 holds afterwards
    };
    const Case cases[] = {
        {"mono", {a.data()}, 1, 9.0f},
        {"three channels", {a.data(), b.data(), c.data()}, 2, 0.0f},
        {"first absent", {nullptr, b.data()}, 0, 9.0f},
    };
    for (const auto& k : cases) {
        std::fill(c.begin(), c.end(), 9.0f);
        g.calls.clear();
        Block blk(16);
        auto ptrs = k.ptrs;
        blk.out.data32 = ptrs.data();
        blk.out.channel_count = static_cast<std::uint32_t>(ptrs.size());
        ASSERT_EQ(raw(&blk.proc), abi::CLAP_PROCESS_CONTINUE) << k.what;
        const auto proc = g.of(Call::Process);
        EXPECT_EQ(proc.empty() ? 0 : proc[0].channels, k.rendered) << k.what;
        EXPECT_EQ(c[0], k.third) << k.what;
    }
    // An input port is copied into the outputs, a missing input channel gives silence, and in
    // place nothing moves.
    g.write_output = false;
    std::vector<float> in_l(16, 0.5f), out_l(16, 9.0f), out_r(16, 9.0f);
    std::array<float*, 1> in_ptrs{in_l.data()};
    std::array<float*, 2> out_ptrs{out_l.data(), out_r.data()};
    abi::clap_audio_buffer_t in{};
    in.data32 = in_ptrs.data();
    in.channel_count = 1;
    Block blk(16);
    blk.out.data32 = out_ptrs.data();
    blk.proc.audio_inputs = &in;
    blk.proc.audio_inputs_count = 1;
    ASSERT_EQ(raw(&blk.proc), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(out_l[15], 0.5f);
    EXPECT_EQ(out_r[15], 0.0f);
    in_ptrs[0] = out_l.data();
    out_l.assign(16, 0.125f);
    ASSERT_EQ(raw(&blk.proc), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(out_l[15], 0.125f);
}

// Every output the engine does not render is silence and no port is reported constant: a
// second port, port 0's channels past the second, 64-bit pointers beside the 32-bit ones. A
// block of 0 frames still clears the masks; a failed block touches nothing.
TEST_F(Life, UnrenderedOutputsAreSilentAndNotConstant) {
    activate();
    std::vector<float> l(16, 9.0f), r(16, 9.0f), extra(16, 9.0f), p1a(16, 9.0f), p1b(16, 9.0f);
    std::vector<double> d(16, 9.0);
    std::array<float*, 3> port0{l.data(), r.data(), extra.data()};
    std::array<float*, 2> port1{p1a.data(), p1b.data()};
    std::array<double*, 1> port1_64{d.data()};
    std::array<abi::clap_audio_buffer_t, 2> outs{};
    outs[0].data32 = port0.data();
    outs[0].channel_count = 3;
    outs[0].constant_mask = ~0ull;
    outs[1].data32 = port1.data();
    outs[1].data64 = port1_64.data();
    outs[1].channel_count = 1;
    outs[1].constant_mask = ~0ull;
    const auto refill = [&] {
        for (auto* v : {&l, &r, &extra, &p1a, &p1b})
            v->assign(16, 9.0f);
        d.assign(16, 9.0);
        outs[0].constant_mask = outs[1].constant_mask = ~0ull;
    };
    Block blk(16);
    blk.proc.audio_outputs = outs.data();
    blk.proc.audio_outputs_count = 2;
    ASSERT_EQ(raw(&blk.proc), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(l[15], 0.25f);
    EXPECT_EQ(r[15], 0.25f);
    EXPECT_EQ(extra, std::vector<float>(16, 0.0f));
    EXPECT_EQ(p1a, std::vector<float>(16, 0.0f));
    EXPECT_EQ(p1b[0], 9.0f);  // beyond port 1's channel count: not the host's audio
    EXPECT_EQ(d, std::vector<double>(16, 0.0));
    EXPECT_EQ(outs[0].constant_mask, 0u);
    EXPECT_EQ(outs[1].constant_mask, 0u);

    refill();
    blk.proc.frames_count = 0;
    ASSERT_EQ(raw(&blk.proc), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(outs[0].constant_mask, 0u);
    EXPECT_EQ(outs[1].constant_mask, 0u);
    EXPECT_EQ(extra[0], 9.0f);

    refill();
    blk.proc.frames_count = 16;
    outs[0].data32 = nullptr;  // port 0 with channels but no pointers
    EXPECT_EQ(raw(&blk.proc), abi::CLAP_PROCESS_ERROR);
    EXPECT_EQ(outs[0].constant_mask, ~0ull);
    EXPECT_EQ(outs[1].constant_mask, ~0ull);
    EXPECT_EQ(p1a[0], 9.0f);
}

TEST(Transport, HostTransportWithDefaults) {
    using tessaplate_clap::transport_of;
    abi::clap_event_transport_t t{};
    const auto none = transport_of(nullptr);
    EXPECT_EQ(none, tessaplate_bridge::engine::TransportInfo{});
    struct Case {
        std::uint32_t flags;
        double tempo;
        std::uint16_t num, den;
        double expect_tempo;
        std::uint16_t expect_num, expect_den;
        bool playing;
    };
    const Case cases[] = {
        {abi::CLAP_TRANSPORT_HAS_TEMPO, 140.0, 3, 8, 140.0, 4, 4, false},
        {abi::CLAP_TRANSPORT_HAS_TEMPO, 0.0, 0, 0, 120.0, 4, 4, false},
        {abi::CLAP_TRANSPORT_HAS_TEMPO, NAN, 0, 0, 120.0, 4, 4, false},
        {abi::CLAP_TRANSPORT_HAS_TEMPO, -5.0, 0, 0, 120.0, 4, 4, false},
        {0, 140.0, 0, 0, 120.0, 4, 4, false},
        {abi::CLAP_TRANSPORT_HAS_TIME_SIGNATURE, 0, 7, 8, 120.0, 7, 8, false},
        {abi::CLAP_TRANSPORT_HAS_TIME_SIGNATURE, 0, 0, 4, 120.0, 4, 4, false},
        {abi::CLAP_TRANSPORT_IS_PLAYING, 0, 0, 0, 120.0, 4, 4, true},
    };
    for (const auto& c : cases) {
        t.flags = c.flags;
        t.tempo = c.tempo;
        t.tsig_num = c.num;
        t.tsig_denom = c.den;
        const auto info = transport_of(&t);
        EXPECT_EQ(info.tempo, c.expect_tempo) << c.flags << " " << c.tempo;
        EXPECT_EQ(info.numerator, c.expect_num) << c.flags;
        EXPECT_EQ(info.denominator, c.expect_den) << c.flags;
        EXPECT_EQ(info.playing, c.playing) << c.flags;
    }
    t.flags = abi::CLAP_TRANSPORT_HAS_BEATS_TIMELINE;
    t.song_pos_beats = 3 * abi::CLAP_BEATTIME_FACTOR;
    EXPECT_EQ(transport_of(&t).beats, 3.0);
}

TEST_F(Life, MixedSampleWidthsAreRefused) {
    activate();
    std::vector<double> d(16);
    std::array<double*, 2> in64{d.data(), d.data()};
    abi::clap_audio_buffer_t in{};
    in.data64 = in64.data();
    in.channel_count = 2;
    Block b(16, 2, 9.0f);
    b.proc.audio_inputs = &in;
    b.proc.audio_inputs_count = 1;
    EXPECT_EQ(raw(&b.proc), abi::CLAP_PROCESS_ERROR);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Invalid channel buffer pairing: attempted to read/write a 32-bit buffer and a "
                              "64-bit buffer together");
    EXPECT_EQ(b.channel(0)[0], 9.0f);
}

// A version 1 blob holds values only: they load, the zoom stays, the editor pairs are cleared.
TEST_F(Life, VersionOneBlob) {
    std::uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->set_size(plugin, 1400, 683));
    g.editor->restore_ui_state(std::vector<tessaplate_clap::state_blob::Pair>{{"preset.name", "Old"}});
    std::vector<std::uint8_t> b{'T', 'P', 'L', 'S', 1, 0, 0, 0, 1, 0, 0, 0, 101, 0, 0, 0};
    const auto v = std::bit_cast<std::uint32_t>(0.125f);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    ASSERT_TRUE(load(b));
    EXPECT_EQ(value(101), 0.125);
    EXPECT_EQ(value(100), 1.0);  // absent from the blob: its default
    // Only the shown page is left: the preset's identity went with the empty pair list.
    EXPECT_EQ(g.editor->ui_state(), (std::vector<tessaplate::StatePair>{{"page.main", "0"}}));
    ASSERT_TRUE(gui->get_size(plugin, &w, &h));
    EXPECT_EQ(w, 1400u);
}

}  // namespace
