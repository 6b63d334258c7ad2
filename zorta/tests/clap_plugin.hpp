#pragma once
// Loads the built plug-in with dlopen and walks through clap_entry the way a host does.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tessaplate-clap-abi/abi.hpp"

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

struct Host {
    abi::clap_host_t host{};
    abi::clap_host_log_t log{};
    abi::clap_host_latency_t latency{};
    std::vector<std::string> errors;
    int latency_changes = 0;

    Host() {
        host.clap_version = abi::CLAP_VERSION;
        host.host_data = this;
        host.name = "zorta-tests";
        host.vendor = "Orvane Labs";
        host.url = "";
        host.version = "0";
        host.get_extension = [](const abi::clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<Host*>(h->host_data);
            if (std::strcmp(id, abi::CLAP_EXT_LOG) == 0)
                return &self->log;
            if (std::strcmp(id, abi::CLAP_EXT_LATENCY) == 0)
                return &self->latency;
            return nullptr;
        };
        host.request_restart = [](const abi::clap_host_t*) {};
        host.request_process = [](const abi::clap_host_t*) {};
        host.request_callback = [](const abi::clap_host_t*) {};
        latency.changed = [](const abi::clap_host_t* h) {
            ++static_cast<Host*>(h->host_data)->latency_changes;
        };
        log.log = [](const abi::clap_host_t* h, abi::clap_log_severity, const char* msg) {
            static_cast<Host*>(h->host_data)->errors.emplace_back(msg);
        };
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
};

// One entry init, one initialised instance; undone in reverse order.
class PluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Library& lib = Library::get();
        ASSERT_NE(lib.entry, nullptr) << lib.error;
        entry = lib.entry;
        ASSERT_TRUE(entry->init(ZORTA_CLAP_PATH));
        factory =
            static_cast<const abi::clap_plugin_factory_t*>(entry->get_factory(abi::CLAP_PLUGIN_FACTORY_ID));
        ASSERT_NE(factory, nullptr);
        plugin = factory->create_plugin(factory, &host.host, PLUGIN_ID);
        ASSERT_NE(plugin, nullptr);
        ASSERT_TRUE(plugin->init(plugin));
    }
    void TearDown() override {
        if (plugin != nullptr)
            plugin->destroy(plugin);
        if (entry != nullptr)
            entry->deinit();
    }
    template <typename T>
    const T* ext(const char* id) const {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }

    const abi::clap_plugin_entry_t* entry = nullptr;
    const abi::clap_plugin_factory_t* factory = nullptr;
    const abi::clap_plugin_t* plugin = nullptr;
    Host host;
};

// An input event list for process calls: events are kept in 8-byte aligned storage
// and handed to the plug-in in the order they were added. Not copyable: the list
// points at its own storage.
struct EventList {
    std::vector<std::vector<std::uint64_t>> storage;
    abi::clap_input_events_t list{};
    EventList() {
        list.ctx = this;
        list.size = [](const abi::clap_input_events_t* l) {
            return static_cast<std::uint32_t>(static_cast<const EventList*>(l->ctx)->storage.size());
        };
        list.get = [](const abi::clap_input_events_t* l, std::uint32_t i) {
            return reinterpret_cast<const abi::clap_event_header_t*>(
                static_cast<const EventList*>(l->ctx)->storage[i].data());
        };
    }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;
    template <typename T>
    void add(const T& ev) {
        storage.emplace_back((sizeof(T) + 7) / 8);
        std::memcpy(storage.back().data(), &ev, sizeof(T));
    }
};

}  // namespace zorta_clap_test
