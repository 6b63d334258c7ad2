#pragma once
// The built plug-in, loaded with dlopen and driven by the strict test host the way a DAW drives it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tessaplate-clap-abi/abi.hpp"
#include "test-support/clap_test_host.hpp"

namespace zorta_clap_test {

namespace abi = tessaplate_clap::abi;

inline constexpr const char* PLUGIN_ID = "com.orvane-labs.zor-ta";

// The library stays loaded for the whole test program: unloading between tests gains nothing.
struct Library {
    void* handle = nullptr;
    const abi::clap_plugin_entry_t* entry = nullptr;
    std::string error;

    static Library& get() {
        static Library lib = [] {
            Library l;
            l.handle = dlopen(ZORTA_CLAP_PATH, RTLD_NOW | RTLD_LOCAL);
            if (l.handle == nullptr) {
                l.error = dlerror();
                return l;
            }
            l.entry = static_cast<const abi::clap_plugin_entry_t*>(dlsym(l.handle, "clap_entry"));
            if (l.entry == nullptr)
                l.error = "no clap_entry";
            return l;
        }();
        return lib;
    }
};

using test_support::clap::Block;
using test_support::clap::TestHost;

// One entry init, one initialised instance, through the test host; undone in reverse order.
class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Library& lib = Library::get();
        ASSERT_NE(lib.entry, nullptr) << lib.error;
        ASSERT_TRUE(host.load(ZORTA_CLAP_PATH)) << host.error();
        plugin = host.create(PLUGIN_ID);
        ASSERT_NE(plugin, nullptr) << host.error();
    }
    void TearDown() override { host.destroy(); }
    template <typename T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }
    // Activation and the start of processing, as a host begins playback.
    void start(double rate, std::uint32_t max_frames = 1024) {
        ASSERT_TRUE(host.activate(rate, 1, max_frames));
        bool started = false;
        host.audio([&] { started = host.start_processing(); });
        ASSERT_TRUE(started);
    }
    void stop() {
        host.audio([&] { host.stop_processing(); });
        host.deactivate();
    }

    TestHost host;
    const abi::clap_plugin_t* plugin = nullptr;
};

// An input event list for process calls: events in 8-byte aligned storage, in the order added.
using EventList = test_support::clap::InputEvents;

}  // namespace zorta_clap_test
