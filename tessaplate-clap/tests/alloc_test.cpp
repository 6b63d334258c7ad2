// The audio thread's road allocates nothing: a counting operator new watches one process call
// with notes, host values, editor messages and output events.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "events.hpp"
#include "fake_host.hpp"
#include "editor.hpp"
#include "tessaplate-clap/clap.hpp"
#include "tessaplate-clap/entry.hpp"
#include "test-support/alloc_counter.hpp"

namespace {

namespace abi = tessaplate_clap::abi;
using namespace tessaplate_clap::testing;

const std::array<tessaplate_model::ParamSpec, 2> TABLE{{
    {.name = "A", .min = 0, .max = 1, .default_value = 0.5f, .id = 7},
    {.name = "B", .min = 0, .max = 1, .default_value = 0.5f, .id = 8},
}};

struct QuietEngine {
    explicit QuietEngine(float) {}
    void process(tessaplate_bridge::engine::Channels ch) {
        for (auto s : ch) {
            for (float& x : s)
                x = 0.0f;
        }
    }
    void note(const tessaplate_bridge::note::NoteEvent&) {}
    void set_param(std::uint32_t, float) {}
    void transport(const tessaplate_bridge::engine::TransportInfo&) {}
    void reset() {}
    void values(tessaplate_bridge::engine::ValueWriter w) { w(0, -1.0f); }
    void meters(tessaplate_bridge::engine::MeterWriter) {}
    void begin_patch_change() {}
};

constexpr char PRODUCT_ID[] = "org.example.alloc";
using Product = BareProduct<QuietEngine, TABLE, PRODUCT_ID>;

TEST(AudioThread, ProcessAllocatesNothing) {
    FakeHost host;
    auto* f = static_cast<const abi::clap_plugin_factory_t*>(
        tessaplate_clap::Entry<Product>::get_factory(abi::CLAP_PLUGIN_FACTORY_ID));
    const auto* plugin = f->create_plugin(f, &host.host, "org.example.alloc");
    ASSERT_TRUE(plugin->init(plugin));
    ASSERT_TRUE(plugin->activate(plugin, 48000, 1, 512));
    ASSERT_TRUE(plugin->start_processing(plugin));
    tessaplate_clap::testing::edit(*Product::editor, 1, 0.25f);

    InputList in;
    in.add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0))
        .add(param(10, 7, 0.3))
        .add(midi(20, 0, 0x90, 61, 90));
    OutputList out;
    out.pushed.reserve(16);
    std::vector<float> l(256), r(256);
    std::array<float*, 2> ptrs{l.data(), r.data()};
    abi::clap_audio_buffer_t buffer{};
    buffer.data32 = ptrs.data();
    buffer.channel_count = 2;
    abi::clap_process_t p{};
    p.frames_count = 256;
    p.audio_outputs = &buffer;
    p.audio_outputs_count = 1;
    p.in_events = in.get();
    p.out_events = out.get();

    std::optional<test_support::CountAllocations> counted(std::in_place);
    const auto status = plugin->process(plugin, &p);
    const auto* params =
        static_cast<const abi::clap_plugin_params_t*>(plugin->get_extension(plugin, "clap.params"));
    params->flush(plugin, in.get(), out.get());
    const std::size_t allocations = counted->count();
    counted.reset();

    EXPECT_EQ(status, abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(out.pushed.size(), 3u);  // the editor's gesture reached the host
    plugin->destroy(plugin);
}

}  // namespace
