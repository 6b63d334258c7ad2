/*
 * Gives the host an entry record whose three callbacks share a built flag and a reference count
 * behind one mutex, separately for each plug-in type `P`. `init` and `deinit` move the count,
 * `get_factory` hands out a static factory, and that factory checks the host and the id before
 * `Clap<P>::create` makes an instance. The count frees nothing; it only tracks whether the holder
 * counts as built.
 */
#pragma once
// The library's entry holder and the plug-in factory: one per loaded library.

#include <cstdint>
#include <cstring>
#include <mutex>

#include "tessaplate-clap-abi/abi.hpp"
#include "tessaplate-clap/log.hpp"
#include "tessaplate-clap/product.hpp"

namespace tessaplate_clap {

// Declared only: `create_plugin` needs the full definition, which must be visible by the time that
// function is instantiated.
template <typename P>
class Clap;

template <TessaplatePlugin P>
class Entry {
  public:
    static constexpr abi::clap_plugin_entry_t entry() noexcept {
        return abi::clap_plugin_entry_t{abi::CLAP_VERSION, &init, &deinit, &get_factory};
    }

    static bool init(const char* /*plugin_path*/) noexcept {
        try {
            std::lock_guard guard(lock());
            build_or_count();
            return true;
        } catch (...) {
            return false;  // the lock is unusable
        }
    }

    static void deinit() noexcept {
        try {
            std::lock_guard guard(lock());
            if (!built_)
                return;
            // Calls after the last release have already returned above, so the count cannot wrap
            // below 0. Two `init` calls give 2; the first `deinit` leaves 1, the second clears
            // `built_` and stores 0, and a third does nothing.
            if (count_ < 2) {
                built_ = false;
                count_ = 0;
            } else {
                --count_;
            }
        } catch (...) {
        }
    }

    static const void* get_factory(const char* factory_id) noexcept {
        if (factory_id == nullptr)
            return nullptr;
        try {
            std::lock_guard guard(lock());
            // A host that asks without calling `init` gets the holder built here with a count of
            // 1; when it is already built, asking leaves the count alone. This comes before the id
            // is compared, so an unknown id builds it too.
            if (!built_)
                build_or_count();
        } catch (...) {
            return nullptr;
        }
        if (std::strcmp(factory_id, abi::CLAP_PLUGIN_FACTORY_ID) != 0)
            return nullptr;
        return &FACTORY;
    }

    // The holder's reference count, 0 when not built.
    static std::uint32_t count() noexcept {
        std::lock_guard guard(lock());
        return built_ ? count_ : 0;
    }

    static const abi::clap_plugin_descriptor_t& descriptor() noexcept {
        // Filled once, on first use. The record borrows the pointers from `P::info()`, so the
        // strings and the feature list must outlive every use of it.
        static const abi::clap_plugin_descriptor_t desc = [] {
            const ProductInfo& info = P::info();
            return abi::clap_plugin_descriptor_t{
                abi::CLAP_VERSION, info.id,          info.name,    info.vendor,      info.url,
                info.manual_url,   info.support_url, info.version, info.description, info.features};
        }();
        return desc;
    }

  private:
    static std::mutex& lock() noexcept {
        static std::mutex m;
        return m;
    }

    // Under the lock. The descriptor and factory are immutable statics, so an instance that
    // outlives a host's deinit never points at freed memory.
    static void build_or_count() noexcept {
        if (built_) {
            ++count_;
        } else {
            (void)descriptor();
            built_ = true;
            count_ = 1;
        }
    }

    static std::uint32_t get_plugin_count(const abi::clap_plugin_factory_t*) noexcept { return 1; }

    static const abi::clap_plugin_descriptor_t* get_plugin_descriptor(const abi::clap_plugin_factory_t*,
                                                                      std::uint32_t index) noexcept {
        return index == 0 ? &descriptor() : nullptr;
    }

    static const abi::clap_plugin_t* create_plugin(const abi::clap_plugin_factory_t*,
                                                   const abi::clap_host_t* host,
                                                   const char* plugin_id) noexcept {
        // Null is ruled out first because the version check below reads through `host`. A wrong id
        // is refused silently, while the other two refusals write a line to standard error.
        if (host == nullptr) {
            detail_line(P::info().id, "create_plugin was given a null host");
            return nullptr;
        }
        if (plugin_id == nullptr || std::strcmp(plugin_id, P::info().id) != 0)
            return nullptr;
        // Hosts before 1.0 lay out their records differently: nothing they pass can be read.
        if (host->clap_version.major < 1) {
            detail_line(P::info().id, "create_plugin was called by a host older than CLAP 1.0");
            return nullptr;
        }
        return Clap<P>::create(host, &descriptor());
    }

    static constexpr abi::clap_plugin_factory_t FACTORY{&get_plugin_count, &get_plugin_descriptor,
                                                        &create_plugin};

    static inline bool built_ = false;
    static inline std::uint32_t count_ = 0;
};

}  // namespace tessaplate_clap
