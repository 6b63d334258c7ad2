/*
 * Plays the host's side of the CLAP interface and writes down what the plug-in asks for. The
 * constructor fills the C records with callbacks, which get back to the object through host_data
 * and append to public lists. A plug-in reaches the extension records through get_extension, which
 * reads the offer flags at each lookup, so a test has to set them before the plug-in asks.
 * Requests are noted or ignored but not carried out: flushes, callbacks and timer ticks are left
 * to the test.
 */
#pragma once
// A host record for driving instances in tests: records log lines and the calls the plug-in makes
// back into the host.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tessaplate-clap-abi/abi.hpp"

namespace tessaplate_clap::testing {

struct FakeHost {
    abi::clap_host_t host{};
    abi::clap_host_log_t log{};
    abi::clap_host_params_t params{};
    abi::clap_host_timer_support_t timers{};
    abi::clap_host_gui_t gui{};
    // Off by default, unlike the other extensions, so a test that wants resize requests must turn
    // it on.
    bool offer_gui = false;
    bool accept_resize = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;
    bool offer_log = true;
    bool offer_params = true;
    bool offer_timers = true;

    std::vector<std::string> errors;  // severity error
    std::vector<std::string> others;  // any other severity
    int flush_requests = 0;
    std::vector<std::uint32_t> rescans;
    std::vector<abi::clap_id> registered;
    std::vector<abi::clap_id> unregistered;

    FakeHost() {
        host.clap_version = abi::CLAP_VERSION;
        // Each callback depends on this pointer.
        host.host_data = this;
        host.name = "fake";
        host.vendor = "tests";
        host.url = "";
        host.version = "1";
        host.get_extension = &get_extension;
        host.request_restart = [](const abi::clap_host_t*) {};
        host.request_process = [](const abi::clap_host_t*) {};
        host.request_callback = [](const abi::clap_host_t*) {};
        // The message is copied into a string, so the list does not depend on the plug-in's
        // buffer.
        log.log = [](const abi::clap_host_t* h, abi::clap_log_severity s, const char* msg) {
            auto* self = of(h);
            (s == abi::CLAP_LOG_ERROR ? self->errors : self->others).emplace_back(msg);
        };
        // Flags are kept one entry per call, in order, so a test can check both how often and why.
        params.rescan = [](const abi::clap_host_t* h, std::uint32_t flags) {
            of(h)->rescans.push_back(flags);
        };
        params.clear = [](const abi::clap_host_t*, abi::clap_id, std::uint32_t) {};
        params.request_flush = [](const abi::clap_host_t* h) { ++of(h)->flush_requests; };
        // Ids run 100, 101 and so on. They follow the number of registrations, and since
        // unregistering removes nothing from that list, an id is not used twice. The period is
        // ignored.
        timers.register_timer = [](const abi::clap_host_t* h, std::uint32_t, abi::clap_id* id) {
            auto* self = of(h);
            *id = static_cast<abi::clap_id>(100 + self->registered.size());
            self->registered.push_back(*id);
            return true;
        };
        // Accepts any id, known or not; a test compares the two lists itself.
        timers.unregister_timer = [](const abi::clap_host_t* h, abi::clap_id id) {
            of(h)->unregistered.push_back(id);
            return true;
        };
        gui.resize_hints_changed = [](const abi::clap_host_t*) {};
        // The request is recorded even when accept_resize makes the answer a refusal.
        gui.request_resize = [](const abi::clap_host_t* h, std::uint32_t w, std::uint32_t hh) {
            of(h)->resizes.emplace_back(w, hh);
            return of(h)->accept_resize;
        };
        gui.request_show = [](const abi::clap_host_t*) { return true; };
        gui.request_hide = [](const abi::clap_host_t*) { return true; };
        gui.closed = [](const abi::clap_host_t*, bool) {};
    }
    // A copy would still have host_data pointing at the first object and would record there.
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    static FakeHost* of(const abi::clap_host_t* h) { return static_cast<FakeHost*>(h->host_data); }

    static const void* get_extension(const abi::clap_host_t* h, const char* id) {
        auto* self = of(h);
        // Compares by content and not by address. The id must not be null, as a string is built
        // from it.
        const std::string want = id;
        if (want == abi::CLAP_EXT_LOG && self->offer_log)
            return &self->log;
        if (want == abi::CLAP_EXT_PARAMS && self->offer_params)
            return &self->params;
        if (want == abi::CLAP_EXT_TIMER_SUPPORT && self->offer_timers)
            return &self->timers;
        if (want == abi::CLAP_EXT_GUI && self->offer_gui)
            return &self->gui;
        // An extension that is switched off ends here too, and looks the same to the plug-in as
        // one the host does not know.
        return nullptr;
    }
};

}  // namespace tessaplate_clap::testing
