// The audio thread's road allocates nothing: a counting operator new watches one process call
// with notes, host values, editor messages and output events.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "editor.hpp"
#include "tessaplate-clap/clap.hpp"
#include "tessaplate-clap/entry.hpp"
#include "test-support/alloc_counter.hpp"
#include "test-support/clap_test_host.hpp"

namespace {

namespace abi = tessaplate_clap::abi;
using namespace tessaplate_clap::testing;
using namespace test_support::clap;

// The host event below names id 7, which is A, and the editor edit names index 1, which is B, so
// the two do not meet on one parameter.
const std::array<tessaplate_model::ParamSpec, 2> TABLE{{
    {.name = "A", .min = 0, .max = 1, .default_value = 0.5f, .id = 7},
    {.name = "B", .min = 0, .max = 1, .default_value = 0.5f, .id = 8},
}};

// None of these methods touches the heap, so an allocation that is counted comes from the code
// around the engine.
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
    TestHost host;
    ASSERT_TRUE(host.use_factory(static_cast<const abi::clap_plugin_factory_t*>(
        tessaplate_clap::Entry<Product>::get_factory(abi::CLAP_PLUGIN_FACTORY_ID))));
    ASSERT_NE(host.create("org.example.alloc"), nullptr) << host.error();
    ASSERT_TRUE(host.activate(48000, 1, 512));
    bool started = false;
    // The result leaves the lambda through a captured flag, because an ASSERT inside it would
    // return from the lambda and not from the test.
    host.audio([&] { started = host.start_processing(); });
    ASSERT_TRUE(started);
    // Made before counting starts, so what the edit itself allocates stays out of the count.
    // Product::editor was set when the instance made its editor.
    tessaplate_clap::testing::edit(*Product::editor, 1, 0.25f);

    InputEvents in;
    in.add(note(abi::CLAP_EVENT_NOTE_ON, 0, 0, 0, 60, 1.0))
        .add(param(10, 7, 0.3))
        .add(midi(20, 0, 0x90, 61, 90));
    // Both lists and the block are built ahead of the counted part for the same reason.
    OutputEvents out(host);
    Block b(256);

    // Counted on the audio thread alone: the call and the parameter flush that follows it.
    abi::clap_process_status status = abi::CLAP_PROCESS_ERROR;
    std::size_t allocations = 0;
    host.audio([&] {
        std::optional<test_support::CountAllocations> counted(std::in_place);
        status = host.process(b, &in, &out);
        host.flush(&in, &out);
        // Read after both calls while the counter still exists. The checks wait until the lambda
        // has ended, so their own work is not counted.
        allocations = counted->count();
    });

    EXPECT_EQ(status, abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(allocations, 0u);
    // One edit gives three events: begin, value, end.
    EXPECT_EQ(out.pushed.size(), 3u);  // the editor's gesture reached the host
}

}  // namespace
