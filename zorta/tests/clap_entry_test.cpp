// The built zor-ta.clap as a host meets it: entry, factory, descriptor, extensions, ports.

#include <cstring>
#include <string_view>

#include "clap_plugin.hpp"

namespace {

using namespace zorta_clap_test;
namespace abi = tessaplate_clap::abi;

// Follows a host's order of calls: init the entry, fetch the factory, create and init the plug-in,
// then destroy it before deinit.
TEST(ClapEntry, VersionAndFactory) {
    Library& lib = Library::get();
    ASSERT_NE(lib.entry, nullptr) << lib.error;
    const auto* e = lib.entry;
    EXPECT_EQ(e->clap_version.major, 1u);
    EXPECT_EQ(e->clap_version.minor, 2u);
    EXPECT_EQ(e->clap_version.revision, 2u);
    ASSERT_TRUE(e->init(ZORTA_CLAP_PATH));
    // Ids must match exactly. Null, one letter too many and a mere prefix are all refused.
    EXPECT_EQ(e->get_factory(nullptr), nullptr);
    EXPECT_EQ(e->get_factory("clap.plugin-factoryX"), nullptr);
    EXPECT_EQ(e->get_factory("clap.plugin"), nullptr);
    const auto* f = static_cast<const abi::clap_plugin_factory_t*>(e->get_factory("clap.plugin-factory"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    // With one plug-in, index 1 is already past the end and gives null.
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);

    const auto* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 2u);
    EXPECT_STREQ(d->id, PLUGIN_ID);
    EXPECT_STREQ(d->name, "zor-ta");
    EXPECT_STREQ(d->vendor, "Orvane Labs");
    EXPECT_STREQ(d->version, "0.1.7");
    // Fields without content are empty strings, not null, so a host can read them without a check.
    for (const char* empty : {d->url, d->manual_url, d->support_url, d->description}) {
        ASSERT_NE(empty, nullptr);
        EXPECT_STREQ(empty, "");
    }
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "instrument");
    EXPECT_STREQ(d->features[1], "synthesizer");
    EXPECT_STREQ(d->features[2], "stereo");
    // The feature list has no count; the null after the last entry is what ends it.
    EXPECT_EQ(d->features[3], nullptr);

    TestHost host;
    // The same id one letter longer and one letter shorter, which a comparison by prefix would let
    // through.
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), "com.orvane-labs.zor-tax"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), "com.orvane-labs.zor-t"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.clap_host(), nullptr), nullptr);
    const auto* p = f->create_plugin(f, host.clap_host(), PLUGIN_ID);
    ASSERT_NE(p, nullptr);
    // The same descriptor object, not an equal copy.
    EXPECT_EQ(p->desc, d);
    EXPECT_TRUE(p->init(p));
    p->destroy(p);
    e->deinit();
}

TEST(ClapEntry, OnlyTheExportedEntrySymbol) {
    Library& lib = Library::get();
    ASSERT_NE(lib.handle, nullptr) << lib.error;
    // Internal symbols are hidden, so another plug-in's copies can never bind to ours.
    EXPECT_EQ(dlsym(lib.handle, "_ZN5zorta6PARAMSE"), nullptr);
}

using ClapInstance = PluginTest;

TEST_F(ClapInstance, OffersExactlyTheSevenExtensions) {
    for (const char* id : {"clap.gui", "clap.state", "clap.params", "clap.note-ports", "clap.audio-ports",
                           "clap.latency", "clap.timer-support"}) {
        EXPECT_NE(plugin->get_extension(plugin, id), nullptr) << id;
    }
    // Near misses of real ids, the empty string, and an extension that CLAP has the host provide,
    // not the plug-in.
    for (const char* id : {"clap.foo", "clap.param", "clap.paramsX", "", "clap.thread-check"}) {
        EXPECT_EQ(plugin->get_extension(plugin, id), nullptr) << id;
    }
    EXPECT_EQ(plugin->get_extension(plugin, nullptr), nullptr);
}

TEST_F(ClapInstance, PortsAndLatency) {
    const auto* audio = ext<abi::clap_plugin_audio_ports_t>("clap.audio-ports");
    // The flag selects the direction: true asks for inputs, false for outputs.
    EXPECT_EQ(audio->count(plugin, true), 0u);
    EXPECT_EQ(audio->count(plugin, false), 1u);
    abi::clap_audio_port_info_t a;
    // Filled with a pattern first, so a field that get() leaves unwritten cannot pass as zero.
    std::memset(&a, 0x5A, sizeof a);
    ASSERT_TRUE(audio->get(plugin, 0, false, &a));
    EXPECT_EQ(a.id, 0u);
    EXPECT_STREQ(a.name, "main");
    EXPECT_EQ(a.flags, abi::CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_EQ(a.channel_count, 2u);
    EXPECT_STREQ(a.port_type, "stereo");
    // There is no input port that could share its buffer with this output.
    EXPECT_EQ(a.in_place_pair, abi::CLAP_INVALID_ID);
    abi::clap_audio_port_info_t untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    abi::clap_audio_port_info_t probe = untouched;
    // Input 0 does not exist and output 1 is past the end. Both calls must fail.
    EXPECT_FALSE(audio->get(plugin, 0, true, &probe));
    EXPECT_FALSE(audio->get(plugin, 1, false, &probe));
    EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof probe), 0);  // fills nothing

    const auto* notes = ext<abi::clap_plugin_note_ports_t>("clap.note-ports");
    EXPECT_EQ(notes->count(plugin, true), 1u);
    EXPECT_EQ(notes->count(plugin, false), 0u);
    abi::clap_note_port_info_t n{};
    ASSERT_TRUE(notes->get(plugin, 0, true, &n));
    EXPECT_EQ(n.id, 0u);
    // A bit mask: 1 for CLAP notes and 2 for MIDI. The preferred dialect is one bit of it, CLAP.
    EXPECT_EQ(n.supported_dialects, 3u);
    EXPECT_EQ(n.preferred_dialect, 1u);
    EXPECT_STREQ(n.name, "notes");
    EXPECT_FALSE(notes->get(plugin, 0, false, &n));
    EXPECT_FALSE(notes->get(plugin, 1, true, &n));

    const auto* latency = ext<abi::clap_plugin_latency_t>("clap.latency");
    // The latency in samples, which a host may ask for at this point, so it cannot depend on
    // activation.
    EXPECT_EQ(latency->get(plugin), 6u);  // before any activation
}

}  // namespace
