// Both host threads at once: the audio thread processes blocks with host automation while the
// main thread edits, asks for values, saves state and ticks the timer. Run under ThreadSanitizer
// by name (*Thread*); elsewhere it checks that values arrive intact.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "editor.hpp"
#include "tessaplate-clap/clap.hpp"
#include "tessaplate-clap/entry.hpp"
#include "test-support/clap_test_host.hpp"

namespace {

namespace abi = tessaplate_clap::abi;
using namespace tessaplate_clap::testing;
using test_support::clap::Block;
using test_support::clap::InputEvents;
using test_support::clap::OutputEvents;
using test_support::clap::param;

const std::array<tessaplate_model::ParamSpec, 3> TABLE{{
    {.name = "A", .min = 0, .max = 1000, .default_value = 0, .id = 1},
    {.name = "B", .min = 0, .max = 1000, .default_value = 0, .id = 2},
    {.name = "C", .min = 0, .max = 1, .default_value = 0, .id = 3},
}};

std::atomic<int> g_bad_values{0};

// Stands in for a real synth: it writes silence and keeps no state, so the only result the test
// takes from it is the count of bad parameter values.
struct CheckingEngine {
    explicit CheckingEngine(float) {}
    void process(tessaplate_bridge::engine::Channels ch) {
        for (auto s : ch) {
            for (float& x : s)
                x = 0.0f;
        }
    }
    void note(const tessaplate_bridge::note::NoteEvent&) {}
    // The index is checked against table positions 0 to 2, not ids, so 3 counts as bad. The range
    // test is negated so that NaN, which fails both comparisons, is counted too.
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
    test_support::clap::TestHost host;
    ASSERT_TRUE(host.use_factory(static_cast<const abi::clap_plugin_factory_t*>(
        tessaplate_clap::Entry<Product>::get_factory(abi::CLAP_PLUGIN_FACTORY_ID))));
    const auto* plugin = host.create("org.example.threads");
    ASSERT_NE(plugin, nullptr) << host.error();
    ASSERT_TRUE(host.activate(48000, 1, 64));
    const auto* params =
        static_cast<const abi::clap_plugin_params_t*>(plugin->get_extension(plugin, "clap.params"));
    const auto* timer = static_cast<const abi::clap_plugin_timer_support_t*>(
        plugin->get_extension(plugin, "clap.timer-support"));

    // Host values follow k % 1000, so 3000 blocks run the ramp from 0 to 999 three times; k = 1234
    // sends 234.
    constexpr int BLOCKS = 3000;
    std::atomic<bool> done{false};
    // The lambda captures locals by reference, so they must outlive it; audio_wait below ensures
    // that.
    host.audio_begin([&] {
        host.start_processing();
        Block b(64);
        OutputEvents sink(host);
        for (int k = 0; k < BLOCKS; ++k) {
            InputEvents in;
            in.add(param(0, 1, static_cast<double>(k % 1000)));
            // Emptied before each block so output events don't pile up over the run.
            sink.pushed.clear();
            host.process(b, &in, &sink);
        }
        host.stop_processing();
        // Set last, so the main thread keeps editing until processing has stopped.
        done = true;
    });
    int edits = 0;
    while (!done) {
        // Edits the same parameter that the host automates, so both threads compete for one value.
        tessaplate_clap::testing::edit(*Product::editor, 1, static_cast<float>(edits++ % 1000));
        // Starts outside the accepted range, so a get_value that succeeds without writing still
        // fails the check. Both writers stay within 0 to 999, whichever wins.
        double v = -1;
        EXPECT_TRUE(params->get_value(plugin, 1, &v));
        EXPECT_TRUE(v >= 0.0 && v <= 999.0);
        timer->on_timer(plugin, 0);
        // Saves on every 64th edit, mixing state saves into the run without doing one each pass.
        if (edits % 64 == 0) {
            std::vector<std::uint8_t> blob;
            EXPECT_TRUE(host.save(blob));
        }
    }
    host.audio_wait();
    EXPECT_EQ(g_bad_values.load(), 0);
}

}  // namespace
