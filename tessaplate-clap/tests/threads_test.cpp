// Both host threads at once: the audio thread processes blocks with host automation while the
// main thread edits, asks for values, saves state and ticks the timer. Run under ThreadSanitizer
// by name (*Thread*); elsewhere it checks that values arrive intact.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "events.hpp"
#include "fake_host.hpp"
#include "editor.hpp"
#include "tessaplate-clap/clap.hpp"
#include "tessaplate-clap/entry.hpp"

namespace {

namespace abi = tessaplate_clap::abi;
using namespace tessaplate_clap::testing;

const std::array<tessaplate_model::ParamSpec, 3> TABLE{{
    {.name = "A", .min = 0, .max = 1000, .default_value = 0, .id = 1},
    {.name = "B", .min = 0, .max = 1000, .default_value = 0, .id = 2},
    {.name = "C", .min = 0, .max = 1, .default_value = 0, .id = 3},
}};

std::atomic<int> g_bad_values{0};

struct CheckingEngine {
    explicit CheckingEngine(float) {}
    void process(tessaplate_bridge::engine::Channels ch) {
        for (auto s : ch) {
            for (float& x : s)
                x = 0.0f;
        }
    }
    void note(const tessaplate_bridge::note::NoteEvent&) {}
    void set_param(std::uint32_t i, float v) {
        if (i >= TABLE.size() || !(v >= 0.0f && v <= 1000.0f))
            ++g_bad_values;
    }
    void transport(const tessaplate_bridge::engine::TransportInfo&) {}
    void reset() {}
    void values(tessaplate_bridge::engine::ValueWriter) {}
    void meters(tessaplate_bridge::engine::MeterWriter) {}
    void begin_patch_change() {}
};

constexpr char PRODUCT_ID[] = "org.example.threads";
using Product = BareProduct<CheckingEngine, TABLE, PRODUCT_ID>;

TEST(Threads, AudioAndMainThreadTogether) {
    FakeHost host;
    auto* f = static_cast<const abi::clap_plugin_factory_t*>(
        tessaplate_clap::Entry<Product>::get_factory(abi::CLAP_PLUGIN_FACTORY_ID));
    const auto* plugin = f->create_plugin(f, &host.host, "org.example.threads");
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 64));
    const auto* params =
        static_cast<const abi::clap_plugin_params_t*>(plugin->get_extension(plugin, "clap.params"));
    const auto* timer = static_cast<const abi::clap_plugin_timer_support_t*>(
        plugin->get_extension(plugin, "clap.timer-support"));
    const auto* state =
        static_cast<const abi::clap_plugin_state_t*>(plugin->get_extension(plugin, "clap.state"));

    constexpr int BLOCKS = 3000;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        plugin->start_processing(plugin);
        std::vector<float> l(64), r(64);
        std::array<float*, 2> ptrs{l.data(), r.data()};
        abi::clap_audio_buffer_t out{};
        out.data32 = ptrs.data();
        out.channel_count = 2;
        OutputList sink;
        sink.pushed.reserve(64);
        for (int b = 0; b < BLOCKS; ++b) {
            InputList in;
            in.add(param(0, 1, static_cast<double>(b % 1000)));
            abi::clap_process_t p{};
            p.frames_count = 64;
            p.audio_outputs = &out;
            p.audio_outputs_count = 1;
            p.in_events = in.get();
            p.out_events = sink.get();
            sink.pushed.clear();
            plugin->process(plugin, &p);
        }
        plugin->stop_processing(plugin);
        done = true;
    });
    int edits = 0;
    while (!done) {
        tessaplate_clap::testing::edit(*Product::editor, 1, static_cast<float>(edits++ % 1000));
        double v = -1;
        EXPECT_TRUE(params->get_value(plugin, 1, &v));
        EXPECT_TRUE(v >= 0.0 && v <= 999.0);
        timer->on_timer(plugin, 0);
        if (edits % 64 == 0) {
            abi::clap_ostream_t s{nullptr, [](const abi::clap_ostream_t*, const void*, std::uint64_t n) {
                                      return static_cast<std::int64_t>(n);
                                  }};
            EXPECT_TRUE(state->save(plugin, &s));
        }
    }
    audio.join();
    EXPECT_EQ(g_bad_values.load(), 0);
    plugin->destroy(plugin);
}

}  // namespace
