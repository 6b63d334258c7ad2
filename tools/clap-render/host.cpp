/*
 * Opens a CLAP library, creates a plug-in from it and answers the calls that plug-in makes back
 * into the host. Control starts in load(), whose factory create() needs, and ends with the plug-in
 * destroyed before its library is closed. The plug-in sees the host as a table of static
 * functions, and those that need the object recover it from host_data. Broken rules are recorded
 * as text while the call usually carries on, so one run can collect several. Violations and log
 * lines share a single mutex, since callbacks may come from more than one thread.
 */
#include "host.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace clap_render {

namespace {
// One mutex serves every Host and guards both violations_ and log_lines_. It is not recursive, so
// violation() must not be called while it is held.
std::mutex& violations_lock() {
    static std::mutex m;
    return m;
}
}  // namespace

// The constructing thread becomes the main thread for every later check, so build the Host on the
// thread that will make the main-thread calls.
Host::Host() : main_thread_(std::this_thread::get_id()) {
    host_.clap_version = abi::CLAP_VERSION;
    // The static callbacks get only the clap_host_t pointer and find their object through this
    // field, so the Host must stay at one address while a plug-in lives.
    host_.host_data = this;
    host_.name = "clap-render";
    host_.vendor = "Orvane Labs";
    host_.url = "";
    host_.version = "0.1.7";
    host_.get_extension = &get_extension;
    host_.request_restart = &request_restart;
    host_.request_process = &request_process;
    host_.request_callback = &request_callback;
    log_ext_.log = &log;
    thread_check_.is_main_thread = &is_main_thread;
    thread_check_.is_audio_thread = &is_audio_thread;
    params_ext_.rescan = &params_rescan;
    params_ext_.clear = &params_clear;
    params_ext_.request_flush = &params_request_flush;
    timer_ext_.register_timer = &timer_register;
    timer_ext_.unregister_timer = &timer_unregister;
    state_ext_.mark_dirty = &state_mark_dirty;
}

// The order matters: the plug-in's code and the entry both live in the library, so it is unmapped
// last.
Host::~Host() {
    destroy_plugin();
    if (entry_initialised_)
        entry_->deinit();
    if (library_ != nullptr)
        dlclose(library_);
}

bool Host::load(const std::string& path) {
    // RTLD_NOW resolves function symbols here, so a missing one fails the load instead of a later
    // call; RTLD_LOCAL keeps the library's symbols from satisfying other libraries.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        error_ = dlerror();
        return false;
    }
    entry_ = static_cast<const abi::clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
    if (entry_ == nullptr) {
        error_ = path + " exports no clap_entry";
        return false;
    }
    // Checked before init, the first call into the entry. Only the major number counts: 1.0 and
    // 1.2 pass, 0.9 and 2.0 do not.
    const auto v = entry_->clap_version;
    if (v.major != 1) {
        error_ = "unsupported CLAP version " + std::to_string(v.major) + "." + std::to_string(v.minor);
        return false;
    }
    if (!entry_->init(path.c_str())) {
        error_ = "clap_entry.init failed";
        return false;
    }
    // Set before the factory is asked for, so the destructor still balances init with deinit when
    // that request fails.
    entry_initialised_ = true;
    factory_ =
        static_cast<const abi::clap_plugin_factory_t*>(entry_->get_factory(abi::CLAP_PLUGIN_FACTORY_ID));
    if (factory_ == nullptr) {
        error_ = "no plug-in factory";
        return false;
    }
    return true;
}

const abi::clap_plugin_t* Host::create(const char* plugin_id) {
    if (factory_ == nullptr)
        return nullptr;
    if (plugin_id == nullptr) {
        if (factory_->get_plugin_count(factory_) == 0) {
            error_ = "the factory offers no plug-in";
            return nullptr;
        }
        const auto* desc = factory_->get_plugin_descriptor(factory_, 0);
        if (desc == nullptr || desc->id == nullptr) {
            error_ = "plug-in 0 has no descriptor";
            return nullptr;
        }
        plugin_id = desc->id;
    }
    // The flag covers create_plugin alone. During init below, calls into the host are legitimate
    // and of() does not report them.
    creating_ = true;
    plugin_ = factory_->create_plugin(factory_, &host_, plugin_id);
    creating_ = false;
    if (plugin_ == nullptr) {
        error_ = std::string("could not create ") + plugin_id;
        return nullptr;
    }
    if (!plugin_->init(plugin_)) {
        error_ = std::string("init of ") + plugin_id + " failed";
        // A plug-in whose init failed still has to be destroyed; clearing the pointer keeps the
        // destructor from doing it twice.
        plugin_->destroy(plugin_);
        plugin_ = nullptr;
        return nullptr;
    }
    return plugin_;
}

// Clearing plugin_ makes a second call do nothing, so the destructor can follow an explicit call.
// Timers are checked only after destroy, because the plug-in may unregister them there.
void Host::destroy_plugin() {
    if (plugin_ == nullptr)
        return;
    plugin_->destroy(plugin_);
    plugin_ = nullptr;
    if (!timers_.empty())
        violation("plug-in destroyed with timers still registered");
}

void Host::run_timers() {
    const auto* timer = ext<abi::clap_plugin_timer_support_t>(abi::CLAP_EXT_TIMER_SUPPORT);
    if (timer == nullptr || timer->on_timer == nullptr)
        return;
    // Iterates over a copy because on_timer may register or unregister timers, which would
    // invalidate iterators into timers_. A timer added during the pass waits for the next one.
    // Periods play no part: the caller sets the pace.
    const std::vector<abi::clap_id> ids = timers_;
    for (abi::clap_id id : ids)
        timer->on_timer(plugin_, id);
}

void Host::violation(const std::string& what) {
    std::lock_guard guard(violations_lock());
    violations_.push_back(what);
}

void Host::require_main(const char* call) {
    if (!on_main_thread())
        violation(std::string(call) + " called off the main thread");
}

const void* Host::get_extension(const abi::clap_host_t* h, const char* id) {
    Host* self = of(h);
    if (id == nullptr) {
        self->violation("host get_extension with a null id");
        return nullptr;
    }
    // As a string_view the id is compared by its characters; the plug-in's string has its own
    // address, so comparing pointers would miss.
    const std::string_view want = id;
    if (want == abi::CLAP_EXT_LOG)
        return &self->log_ext_;
    if (want == abi::CLAP_EXT_THREAD_CHECK)
        return &self->thread_check_;
    if (want == abi::CLAP_EXT_PARAMS)
        return &self->params_ext_;
    if (want == abi::CLAP_EXT_TIMER_SUPPORT)
        return &self->timer_ext_;
    if (want == abi::CLAP_EXT_STATE)
        return &self->state_ext_;
    return nullptr;
}

void Host::request_restart(const abi::clap_host_t*) {}
void Host::request_process(const abi::clap_host_t*) {}
void Host::request_callback(const abi::clap_host_t*) {}

void Host::log(const abi::clap_host_t* h, abi::clap_log_severity severity, const char* msg) {
    Host* self = of(h);
    const std::string line = std::string(severity >= abi::CLAP_LOG_ERROR ? "error: " : "log: ") +
                             (msg == nullptr ? "(null)" : msg);
    std::fprintf(stderr, "clap-render: plug-in %s\n", line.c_str());
    // Locked only now because of() above may call violation(), which takes the same mutex and
    // would deadlock.
    std::lock_guard guard(violations_lock());
    self->log_lines_.push_back(line);
}

bool Host::is_main_thread(const abi::clap_host_t* h) {
    return of(h)->on_main_thread();
}
bool Host::is_audio_thread(const abi::clap_host_t* h) {
    return of(h)->on_audio_thread();
}

void Host::params_rescan(const abi::clap_host_t* h, std::uint32_t) {
    of(h)->require_main("params.rescan");
}
void Host::params_clear(const abi::clap_host_t* h, abi::clap_id, std::uint32_t) {
    of(h)->require_main("params.clear");
}
void Host::params_request_flush(const abi::clap_host_t* h) {
    // Any thread may ask; the audio thread should not need to (it flushes in process).
    Host* self = of(h);
    if (self->on_audio_thread())
        self->violation("params.request_flush called from the audio thread");
    ++self->flush_requests_;
}

bool Host::timer_register(const abi::clap_host_t* h, std::uint32_t period_ms, abi::clap_id* id) {
    Host* self = of(h);
    self->require_main("timer_support.register_timer");
    if (id == nullptr || period_ms == 0) {
        self->violation("register_timer with a null id or a zero period");
        return false;
    }
    *id = self->next_timer_++;
    self->timers_.push_back(*id);
    return true;
}

bool Host::timer_unregister(const abi::clap_host_t* h, abi::clap_id id) {
    Host* self = of(h);
    self->require_main("timer_support.unregister_timer");
    auto it = std::find(self->timers_.begin(), self->timers_.end(), id);
    if (it == self->timers_.end()) {
        self->violation("unregister_timer of an unknown timer");
        return false;
    }
    self->timers_.erase(it);
    return true;
}

void Host::state_mark_dirty(const abi::clap_host_t* h) {
    of(h)->require_main("state.mark_dirty");
}

}  // namespace clap_render
