#pragma once
// An offline CLAP host: loads a .clap with dlopen, goes through clap_entry as a DAW does and
// holds the plug-in to the threading rules strictly. Every rule the plug-in breaks is counted.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tessaplate-clap-abi/abi.hpp"

namespace clap_render {

namespace abi = tessaplate_clap::abi;

class Host {
  public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the library and its entry, initialises the entry. False with `error()` on failure.
    bool load(const std::string& path);
    const abi::clap_plugin_factory_t* factory() const { return factory_; }
    // Creates and initialises the first (or the named) plug-in of the factory.
    const abi::clap_plugin_t* create(const char* plugin_id = nullptr);
    void destroy_plugin();

    const abi::clap_plugin_t* plugin() const { return plugin_; }
    template <typename T>
    const T* ext(const char* id) const {
        return plugin_ == nullptr ? nullptr : static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }

    // The thread that runs process; calls from it count as audio-thread calls.
    void set_audio_thread(std::thread::id id) { audio_thread_ = id; }
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    bool on_audio_thread() const { return std::this_thread::get_id() == audio_thread_.load(); }

    // Rules the plug-in broke, and what it logged.
    const std::vector<std::string>& violations() const { return violations_; }
    const std::vector<std::string>& log_lines() const { return log_lines_; }
    int flush_requests() const { return flush_requests_; }
    const std::string& error() const { return error_; }

    // The timers the plug-in registered; runs each once (main thread only).
    void run_timers();

    // Records a rule the plug-in broke; any thread.
    void violation(const std::string& what);

  private:
    // Every callback comes through here: none may arrive while create_plugin runs, since the
    // instance is not initialised yet.
    static Host* of(const abi::clap_host_t* h) {
        Host* self = static_cast<Host*>(h->host_data);
        if (self->creating_)
            self->violation("host called back during create_plugin");
        return self;
    }
    void require_main(const char* call);

    static const void* get_extension(const abi::clap_host_t* h, const char* id);
    static void request_restart(const abi::clap_host_t* h);
    static void request_process(const abi::clap_host_t* h);
    static void request_callback(const abi::clap_host_t* h);
    static void log(const abi::clap_host_t* h, abi::clap_log_severity severity, const char* msg);
    static bool is_main_thread(const abi::clap_host_t* h);
    static bool is_audio_thread(const abi::clap_host_t* h);
    static void params_rescan(const abi::clap_host_t* h, std::uint32_t flags);
    static void params_clear(const abi::clap_host_t* h, abi::clap_id id, std::uint32_t flags);
    static void params_request_flush(const abi::clap_host_t* h);
    static bool timer_register(const abi::clap_host_t* h, std::uint32_t period_ms, abi::clap_id* id);
    static bool timer_unregister(const abi::clap_host_t* h, abi::clap_id id);
    static void state_mark_dirty(const abi::clap_host_t* h);

    abi::clap_host_t host_{};
    abi::clap_host_log_t log_ext_{};
    abi::clap_host_thread_check_t thread_check_{};
    abi::clap_host_params_t params_ext_{};
    abi::clap_host_timer_support_t timer_ext_{};
    abi::clap_host_state_t state_ext_{};

    void* library_ = nullptr;
    const abi::clap_plugin_entry_t* entry_ = nullptr;
    bool entry_initialised_ = false;
    const abi::clap_plugin_factory_t* factory_ = nullptr;
    const abi::clap_plugin_t* plugin_ = nullptr;

    std::thread::id main_thread_;
    std::atomic<std::thread::id> audio_thread_{};
    std::vector<std::string> violations_;
    bool creating_ = false;  // main thread only
    std::vector<std::string> log_lines_;
    std::vector<abi::clap_id> timers_;
    abi::clap_id next_timer_ = 1;
    std::atomic<int> flush_requests_{0};
    std::string error_;
};

}  // namespace clap_render
