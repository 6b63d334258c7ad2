// The built zor-ta.clap through its life: activation, processing, state, parameter flushes.

#include <xmmintrin.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "clap_plugin.hpp"
#include "zorta/factory.hpp"

namespace {

using namespace zorta_clap_test;
namespace abi = tessaplate_clap::abi;

struct Events : EventList {
    void note_on(std::uint32_t time, std::int16_t key, double velocity) {
        add(test_support::clap::note(abi::CLAP_EVENT_NOTE_ON, time, 0, 0, key, velocity));
    }
    void param(std::uint32_t time, abi::clap_id id, double value) {
        add(test_support::clap::param(time, id, value));
    }
};

class ClapLife : public PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        params = ext<abi::clap_plugin_params_t>("clap.params");
    }
    // Renders `frames` frames of stereo output with the given events, on the audio thread.
    abi::clap_process_status block(std::uint32_t frames, const Events* events = nullptr) {
        Block b(frames, 2, 7.0f);
        abi::clap_process_status status = abi::CLAP_PROCESS_ERROR;
        host.audio([&] { status = host.process(b, events); });
        left.assign(b.channel(0).begin(), b.channel(0).end());
        right.assign(b.channel(1).begin(), b.channel(1).end());
        return status;
    }
    // Through streams that take and give a few hundred bytes a call, as a host's may.
    std::vector<std::uint8_t> save() {
        std::vector<std::uint8_t> out;
        EXPECT_TRUE(host.save(out, 333));
        return out;
    }
    bool load(const std::vector<std::uint8_t>& blob) { return host.load(blob, 97); }
    double value(abi::clap_id id) {
        double v = NAN;
        EXPECT_TRUE(params->get_value(plugin, id, &v));
        return v;
    }

    const abi::clap_plugin_params_t* params = nullptr;
    std::vector<float> left, right;
};

TEST_F(ClapLife, FreshStateBlob) {
    const auto blob = save();
    // 12 header bytes, 8 per parameter, zoom, pair count, then the editor's pairs.
    ASSERT_GE(blob.size(), 12u + 8 * 335 + 4 + 4);
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "TPLS");
    auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 |
                                          blob[at + 3] << 24);
    };
    EXPECT_EQ(u32(4), 3u);
    EXPECT_EQ(u32(8), 335u);
    EXPECT_EQ(u32(12), 0u);                          // id of record 0
    EXPECT_EQ(std::bit_cast<float>(u32(16)), 0.0f);  // its default
    EXPECT_EQ(u32(12 + 8 * 2), 2u);                  // "Op 1 Fixed Hz"
    EXPECT_EQ(std::bit_cast<float>(u32(16 + 8 * 2)), 440.0f);
    EXPECT_EQ(std::bit_cast<float>(u32(12 + 8 * 335)), 1.0f);  // zoom
    // The pairs fill the rest exactly.
    const std::uint32_t m = u32(16 + 8 * 335);
    std::size_t at = 20 + 8 * 335;
    for (std::uint32_t i = 0; i < m; ++i) {
        for (int t = 0; t < 2; ++t) {
            ASSERT_LE(at + 2, blob.size());
            at += 2 + (blob[at] | blob[at + 1] << 8);
        }
    }
    EXPECT_EQ(at, blob.size());
}

TEST_F(ClapLife, StateSurvivesSaveLoadSave) {
    Events ev;
    ev.param(0, 2, 1234.5);
    ev.param(0, 132, 7.0);
    host.flush(&ev, nullptr);
    EXPECT_EQ(value(2), 1234.5);
    const auto blob = save();
    ev.clear();
    ev.param(0, 2, 50.0);
    host.flush(&ev, nullptr);
    EXPECT_EQ(value(2), 50.0);
    ASSERT_TRUE(load(blob));
    EXPECT_EQ(value(2), 1234.5);
    EXPECT_EQ(value(132), 7.0);
    EXPECT_EQ(save(), blob);
    std::vector<std::uint8_t> bad(blob.begin(), blob.begin() + 100);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(load(bad));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string(PLUGIN_ID) + ": state is truncated\n");
    EXPECT_EQ(value(2), 1234.5);
}

// The editor's pairs go through the instrument's own editor state: its three page groups, and a
// preset place that only resolves against the factory presets handed to it at init.
TEST_F(ClapLife, EditorPairsRoundTripThroughTheEditor) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    const auto with_pairs = [&](const Pairs& pairs) {
        auto blob = save();
        blob.resize(16 + 8 * 335);
        const auto put16 = [&](std::size_t n) {
            blob.push_back(static_cast<std::uint8_t>(n));
            blob.push_back(static_cast<std::uint8_t>(n >> 8));
        };
        put16(pairs.size());
        put16(0);
        for (const auto& [k, v] : pairs) {
            put16(k.size());
            blob.insert(blob.end(), k.begin(), k.end());
            put16(v.size());
            blob.insert(blob.end(), v.begin(), v.end());
        }
        return blob;
    };
    const std::string place = "factory:" + std::string(zorta::FACTORY_PRESETS[0].category);
    const Pairs full{{"page.fx", "3"},
                     {"page.op", "5"},
                     {"page.show", "1"},
                     {"preset.name", "Glass"},
                     {"preset.comment", "bright"},
                     {"preset.place", place},
                     {"preset.modified", "1"}};
    const auto blob = with_pairs(full);
    ASSERT_TRUE(load(blob));
    EXPECT_EQ(save(), blob);

    // What the editor cannot take is dropped: an unknown key, a page beyond its group, a place
    // no factory preset has. The pages it knows are written for every group.
    ASSERT_TRUE(load(with_pairs({{"page.fx", "9"},
                                 {"page.op", "2"},
                                 {"colour", "red"},
                                 {"preset.place", "factory:No Such Category"}})));
    EXPECT_EQ(save(), with_pairs({{"page.fx", "3"}, {"page.op", "2"}, {"page.show", "1"}}));
}

TEST_F(ClapLife, PlaysNotesIntoFiniteStereo) {
    start(48000.0);
    Events ev;
    ev.note_on(0, 60, 0.9);
    ev.note_on(0, 67, 0.9);
    unsigned before = 0;
    host.audio([&] { before = _mm_getcsr(); });
    ASSERT_EQ(block(512, &ev), abi::CLAP_PROCESS_CONTINUE);
    float peak = 0.0f;
    for (int k = 0; k < 20; ++k) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        ASSERT_EQ(block(512), abi::CLAP_PROCESS_CONTINUE);
    }
    unsigned after = 0;
    host.audio([&] { after = _mm_getcsr(); });
    EXPECT_EQ(after, before);  // the audio thread's register
    EXPECT_GT(peak, 1e-4f);
    stop();
    ASSERT_TRUE(host.activate(44100.0, 1, 1024));  // again, at another rate
}

TEST_F(ClapLife, Only32BitAudio) {
    start(48000.0);
    std::vector<double> d(64);
    std::array<double*, 2> p64{d.data(), d.data()};
    abi::clap_audio_buffer_t out{};
    out.data64 = p64.data();
    out.channel_count = 2;
    abi::clap_process_t p{};
    p.frames_count = 64;
    p.audio_outputs = &out;
    p.audio_outputs_count = 1;
    host.errors.clear();
    abi::clap_process_status status = abi::CLAP_PROCESS_CONTINUE;
    host.audio([&] { status = plugin->process(plugin, &p); });  // a host that ignores the ports
    EXPECT_EQ(status, abi::CLAP_PROCESS_ERROR);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "expected f32 audio");
    EXPECT_FALSE(plugin->activate(plugin, 48000.0, 1, 1024));
    EXPECT_EQ(host.errors.back(), "activated twice");
    // A host may close the instance while it plays: it stops and deactivates itself first.
    host.errors.clear();
    plugin->destroy(plugin);
    host.forget_plugin();
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(ClapLife, HostValueInABlockReachesGetValue) {
    start(48000.0);
    Events ev;
    ev.param(10, 331, 0.6);  // stepped: becomes 1
    ev.param(20, 184, NAN);  // refused
    ASSERT_EQ(block(64, &ev), abi::CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(value(331), 1.0);
    EXPECT_EQ(value(184), -20.0);
}

}  // namespace
