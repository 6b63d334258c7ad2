#pragma once
// The plug-in instance as the host sees it: the C records, the trampolines that check their
// arguments and the instance's lifecycle, and the instance's parts behind them.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tessaplate-clap/abi.hpp"
#include "tessaplate-clap/gui_size.hpp"
#include "tessaplate-clap/log.hpp"
#include "tessaplate-clap/params.hpp"
#include "tessaplate-clap/ports.hpp"
#include "tessaplate-clap/product.hpp"
#include "tessaplate-clap/status.hpp"
#include "tessaplate-model/param_spec.hpp"

namespace tessaplate_clap {

// The part both host threads reach; fixed address for the life of the instance.
struct Shared {
    tessaplate_model::ParamIds ids;
    // 1 between start and stop processing. Written on the audio thread, read on the main
    // thread only to decide whether a parameter flush is worth requesting.
    std::atomic<std::uint8_t> processing{0};
};

// The editor's logical size in this instrument family; the layout is fixed.
inline constexpr float EDITOR_WIDTH = 1120.0f;
inline constexpr float EDITOR_HEIGHT = 546.0f;

template <typename P> class Clap {
  public:
    // A new, not yet initialised instance; the host owns it until it calls destroy.
    static const abi::clap_plugin_t* create(const abi::clap_host_t* host,
                                            const abi::clap_plugin_descriptor_t* desc) noexcept {
        try {
            auto* instance = new Clap(host, desc);
            return &instance->plugin_;
        } catch (...) {
            return nullptr;
        }
    }

  private:
    // Main-thread part.
    struct MainThread {
        const abi::clap_host_t* host = nullptr;
        Shared* shared = nullptr;
        std::vector<float> values; // current plain values, PARAMS order
        std::optional<abi::clap_id> timer;
        const abi::clap_host_timer_support_t* timer_ext = nullptr;
        double host_scale = 1.0;
        float zoom = 1.0f;
    };

    Clap(const abi::clap_host_t* host, const abi::clap_plugin_descriptor_t* desc) : host_(host) {
        plugin_.desc = desc;
        plugin_.plugin_data = this;
        plugin_.init = &tr_init;
        plugin_.destroy = &tr_destroy;
        plugin_.activate = &tr_activate;
        plugin_.deactivate = &tr_deactivate;
        plugin_.start_processing = &tr_start_processing;
        plugin_.stop_processing = &tr_stop_processing;
        plugin_.reset = &tr_reset;
        plugin_.process = &tr_process;
        plugin_.get_extension = &tr_get_extension;
        plugin_.on_main_thread = &tr_on_main_thread;
    }

    static Clap* self(const abi::clap_plugin_t* plugin) noexcept {
        if (plugin == nullptr || plugin->plugin_data == nullptr)
            return nullptr;
        return static_cast<Clap*>(plugin->plugin_data);
    }
    // An initialised instance, or null after logging why the call is refused.
    static Clap* ready(const abi::clap_plugin_t* plugin, const char* refusal) noexcept {
        Clap* c = self(plugin);
        if (c == nullptr)
            return nullptr;
        if (c->main_ == nullptr) {
            c->log_.host_misbehaving(refusal);
            return nullptr;
        }
        return c;
    }

    static std::span<const tessaplate_model::ParamSpec> table() noexcept { return P::params(); }

    // ---- thread checks: logged, never refused (a host's own idea of its threads wins) ------

    void expect_main(const char* message) const noexcept {
        if (thread_check_ != nullptr && thread_check_->is_main_thread != nullptr &&
            !thread_check_->is_main_thread(host_)) {
            log_.host_misbehaving(message);
        }
    }
    void expect_audio(const char* message) const noexcept {
        if (thread_check_ != nullptr && thread_check_->is_audio_thread != nullptr &&
            !thread_check_->is_audio_thread(host_)) {
            log_.host_misbehaving(message);
        }
    }

    template <typename T> const T* host_extension(const char* id) const noexcept {
        if (host_ == nullptr || host_->get_extension == nullptr)
            return nullptr;
        return static_cast<const T*>(host_->get_extension(host_, id));
    }

    // ---- plug-in ---------------------------------------------------------------------------

    static bool tr_init(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = self(plugin);
        if (c == nullptr)
            return false;
        if (c->main_ != nullptr) {
            c->log_.host_misbehaving("init called twice");
            return true;
        }
        c->log_ = HostLog(c->host_);
        c->thread_check_ =
            c->template host_extension<abi::clap_host_thread_check_t>(abi::CLAP_EXT_THREAD_CHECK);
        c->expect_main("init called off the main thread");
        const Status status = c->init();
        if (!status) {
            c->log_.error(status.message());
            return false;
        }
        return true;
    }

    Status init() noexcept {
        try {
            auto ids = tessaplate_model::ParamIds::make(table());
            if (!ids) {
                detail_line(P::info().id, ids.error);
                return Status::fail(tessaplate_model::INVALID_PARAM_TABLE);
            }
            auto shared = std::make_unique<Shared>();
            shared->ids = std::move(*ids.ids);
            auto main = std::make_unique<MainThread>();
            main->host = host_;
            main->shared = shared.get();
            main->values.reserve(table().size());
            // Defaults as stored: neither clamped nor rounded.
            for (const auto& spec : table())
                main->values.push_back(spec.default_value);
            shared_ = std::move(shared);
            main_ = std::move(main);
            return Status::ok();
        } catch (...) {
            return Status::fail("out of memory");
        }
    }

    static void tr_destroy(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = self(plugin);
        if (c == nullptr)
            return;
        c->expect_main("destroy called off the main thread");
        if (c->main_ != nullptr) {
            // A host may skip the GUI's destroy: a timer left registered would call a freed
            // instance, so it goes here at the latest.
            c->unregister_timer();
        }
        c->main_.reset();
        c->shared_.reset();
        c->plugin_.plugin_data = nullptr;
        delete c;
    }

    static bool tr_activate(const abi::clap_plugin_t* plugin, double /*sample_rate*/, std::uint32_t,
                            std::uint32_t) noexcept {
        Clap* c = ready(plugin, "activate called before init");
        if (c == nullptr)
            return false;
        c->expect_main("activate called off the main thread");
        c->log_.error("this build has no engine to activate");
        return false;
    }

    static void tr_deactivate(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "deactivate called before init");
        if (c == nullptr)
            return;
        c->expect_main("deactivate called off the main thread");
        c->log_.host_misbehaving("deactivate called on an inactive instance");
    }

    static bool tr_start_processing(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "start_processing called before init");
        if (c == nullptr)
            return false;
        c->log_.error("start_processing called on an inactive instance");
        return false;
    }

    static void tr_stop_processing(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "stop_processing called before init");
        if (c == nullptr)
            return;
        c->log_.error("stop_processing called on an inactive instance");
    }

    static void tr_reset(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "reset called before init");
        if (c == nullptr)
            return;
        c->log_.error("reset called on an inactive instance");
    }

    static abi::clap_process_status tr_process(const abi::clap_plugin_t* plugin,
                                               const abi::clap_process_t*) noexcept {
        Clap* c = ready(plugin, "process called before init");
        if (c == nullptr)
            return abi::CLAP_PROCESS_ERROR;
        c->log_.error("process called on an inactive instance");
        return abi::CLAP_PROCESS_ERROR;
    }

    static void tr_on_main_thread(const abi::clap_plugin_t*) noexcept {}

    static const void* tr_get_extension(const abi::clap_plugin_t* plugin, const char* id) noexcept {
        if (self(plugin) == nullptr || id == nullptr)
            return nullptr;
        const std::string_view want{id};
        if (want == abi::CLAP_EXT_GUI)
            return &GUI;
        if (want == abi::CLAP_EXT_STATE)
            return &STATE;
        if (want == abi::CLAP_EXT_PARAMS)
            return &PARAMS_EXT;
        if (want == abi::CLAP_EXT_NOTE_PORTS)
            return &NOTE_PORTS;
        if (want == abi::CLAP_EXT_AUDIO_PORTS)
            return &AUDIO_PORTS;
        if (want == abi::CLAP_EXT_LATENCY)
            return &LATENCY;
        if (want == abi::CLAP_EXT_TIMER_SUPPORT)
            return &TIMER_SUPPORT;
        return nullptr;
    }

    // ---- ports and latency -----------------------------------------------------------------

    static std::uint32_t audio_ports_count(const abi::clap_plugin_t*, bool is_input) noexcept {
        return ports::audio_port_count(is_input);
    }
    static bool audio_ports_get(const abi::clap_plugin_t*, std::uint32_t index, bool is_input,
                                abi::clap_audio_port_info_t* info) noexcept {
        return ports::audio_port_info(index, is_input, info);
    }
    static std::uint32_t note_ports_count(const abi::clap_plugin_t*, bool is_input) noexcept {
        return ports::note_port_count(is_input);
    }
    static bool note_ports_get(const abi::clap_plugin_t*, std::uint32_t index, bool is_input,
                               abi::clap_note_port_info_t* info) noexcept {
        return ports::note_port_info(index, is_input, info);
    }
    static std::uint32_t latency_get(const abi::clap_plugin_t*) noexcept { return ports::LATENCY_SAMPLES; }

    // ---- params ----------------------------------------------------------------------------

    static std::uint32_t params_count(const abi::clap_plugin_t*) noexcept {
        return static_cast<std::uint32_t>(table().size());
    }

    static bool params_get_info(const abi::clap_plugin_t*, std::uint32_t index,
                                abi::clap_param_info_t* info) noexcept {
        return params::fill_info(table(), index, info);
    }

    // The index of a host id, or none; CLAP's invalid id is logged as the host's fault.
    std::optional<std::uint32_t> index_of(abi::clap_id id) const noexcept {
        if (id == abi::CLAP_INVALID_ID) {
            log_.error("Invalid param_id");
            return std::nullopt;
        }
        return shared_->ids.index(id);
    }

    static bool params_get_value(const abi::clap_plugin_t* plugin, abi::clap_id id, double* out) noexcept {
        Clap* c = ready(plugin, "params.get_value called before init");
        if (c == nullptr || out == nullptr)
            return false;
        c->expect_main("params.get_value called off the main thread");
        const auto index = c->index_of(id);
        if (!index)
            return false;
        *out = static_cast<double>(c->main_->values[*index]);
        return true;
    }

    static bool params_value_to_text(const abi::clap_plugin_t* plugin, abi::clap_id id, double value,
                                     char* out, std::uint32_t capacity) noexcept {
        Clap* c = ready(plugin, "params.value_to_text called before init");
        if (c == nullptr)
            return false;
        const auto index = c->index_of(id);
        if (!index) {
            if (id != abi::CLAP_INVALID_ID)
                c->log_.error("could not format the value of an unknown param_id");
            return false;
        }
        return params::value_to_text(table()[*index], value, out, capacity);
    }

    static bool params_text_to_value(const abi::clap_plugin_t* plugin, abi::clap_id id, const char* text,
                                     double* out) noexcept {
        Clap* c = ready(plugin, "params.text_to_value called before init");
        if (c == nullptr || out == nullptr)
            return false;
        const auto index = c->index_of(id);
        if (!index)
            return false;
        const auto value = params::text_to_value(table()[*index], text);
        if (!value)
            return false;
        *out = *value;
        return true;
    }

    static void params_flush(const abi::clap_plugin_t* plugin, const abi::clap_input_events_t* in,
                             const abi::clap_output_events_t*) noexcept {
        Clap* c = ready(plugin, "params.flush called before init");
        if (c == nullptr || in == nullptr || in->size == nullptr || in->get == nullptr)
            return;
        const std::uint32_t n = in->size(in);
        for (std::uint32_t i = 0; i < n; ++i) {
            const abi::clap_event_header_t* h = in->get(in, i);
            if (h == nullptr || h->space_id != abi::CLAP_CORE_EVENT_SPACE_ID ||
                h->type != abi::CLAP_EVENT_PARAM_VALUE || h->size < sizeof(abi::clap_event_param_value_t)) {
                continue;
            }
            abi::clap_event_param_value_t ev;
            std::memcpy(&ev, h, sizeof ev);
            if (ev.param_id == abi::CLAP_INVALID_ID)
                continue;
            const auto index = c->shared_->ids.index(ev.param_id);
            if (!index)
                continue;
            if (const auto v = params::host_value(table()[*index], ev.value))
                c->main_->values[*index] = *v;
        }
    }

    // ---- state -----------------------------------------------------------------------------

    static bool state_save(const abi::clap_plugin_t* plugin, const abi::clap_ostream_t* stream) noexcept {
        Clap* c = ready(plugin, "state.save called before init");
        if (c == nullptr || stream == nullptr)
            return false;
        c->log_.error("could not write state");
        return false;
    }

    static bool state_load(const abi::clap_plugin_t* plugin, const abi::clap_istream_t* stream) noexcept {
        Clap* c = ready(plugin, "state.load called before init");
        if (c == nullptr || stream == nullptr)
            return false;
        c->log_.error("could not read state");
        return false;
    }

    // ---- gui and timer ---------------------------------------------------------------------

    static bool is_x11(const char* api, bool is_floating) noexcept {
        return api != nullptr && !is_floating && std::strcmp(api, abi::CLAP_WINDOW_API_X11) == 0;
    }

    static bool gui_is_api_supported(const abi::clap_plugin_t*, const char* api, bool is_floating) noexcept {
        return is_x11(api, is_floating);
    }
    static bool gui_get_preferred_api(const abi::clap_plugin_t*, const char** api,
                                      bool* is_floating) noexcept {
        if (api == nullptr || is_floating == nullptr)
            return false;
        *api = abi::CLAP_WINDOW_API_X11;
        *is_floating = false;
        return true;
    }
    static bool gui_create(const abi::clap_plugin_t* plugin, const char* api, bool is_floating) noexcept {
        Clap* c = ready(plugin, "gui.create called before init");
        if (c == nullptr || !is_x11(api, is_floating))
            return false;
        // No editor window exists in this build: answering false tells the host to go without.
        return false;
    }
    static void gui_destroy(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "gui.destroy called before init");
        if (c == nullptr)
            return;
        c->unregister_timer();
    }
    static bool gui_set_scale(const abi::clap_plugin_t* plugin, double scale) noexcept {
        Clap* c = ready(plugin, "gui.set_scale called before init");
        if (c == nullptr)
            return false;
        c->main_->host_scale = scale;
        return true;
    }
    static bool gui_get_size(const abi::clap_plugin_t* plugin, std::uint32_t* width,
                             std::uint32_t* height) noexcept {
        Clap* c = ready(plugin, "gui.get_size called before init");
        if (c == nullptr || width == nullptr || height == nullptr)
            return false;
        const auto size = gui_size::at_zoom(EDITOR_WIDTH, EDITOR_HEIGHT, c->main_->zoom);
        *width = size.width;
        *height = size.height;
        return true;
    }
    static bool gui_can_resize(const abi::clap_plugin_t*) noexcept { return true; }
    static bool gui_get_resize_hints(const abi::clap_plugin_t*,
                                     abi::clap_gui_resize_hints_t* hints) noexcept {
        if (hints == nullptr)
            return false;
        hints->can_resize_horizontally = true;
        hints->can_resize_vertically = true;
        hints->preserve_aspect_ratio = true;
        hints->aspect_ratio_width = gui_size::round_pixels(EDITOR_WIDTH);
        hints->aspect_ratio_height = gui_size::round_pixels(EDITOR_HEIGHT);
        return true;
    }
    static bool gui_adjust_size(const abi::clap_plugin_t*, std::uint32_t* width,
                                std::uint32_t* height) noexcept {
        if (width == nullptr || height == nullptr)
            return false;
        const auto snapped = gui_size::snap(EDITOR_WIDTH, EDITOR_HEIGHT, 1.0, *width, *height);
        *width = snapped.width;
        *height = snapped.height;
        return true;
    }
    static bool gui_set_size(const abi::clap_plugin_t* plugin, std::uint32_t width,
                             std::uint32_t height) noexcept {
        Clap* c = ready(plugin, "gui.set_size called before init");
        if (c == nullptr)
            return false;
        c->main_->zoom = gui_size::snap(EDITOR_WIDTH, EDITOR_HEIGHT, 1.0, width, height).zoom;
        return true;
    }
    static bool gui_set_parent(const abi::clap_plugin_t* plugin, const abi::clap_window_t* window) noexcept {
        Clap* c = ready(plugin, "gui.set_parent called before init");
        if (c == nullptr)
            return false;
        if (window == nullptr || window->x11 == 0) {
            c->log_.error("host window has no usable handle");
            return false;
        }
        detail_line(P::info().id, "could not open the editor: no editor window in this build");
        c->log_.error("could not open the editor window");
        return false;
    }
    static bool gui_set_transient(const abi::clap_plugin_t*, const abi::clap_window_t*) noexcept {
        return true;
    }
    static void gui_suggest_title(const abi::clap_plugin_t*, const char*) noexcept {}
    static bool gui_show(const abi::clap_plugin_t*) noexcept { return true; }
    static bool gui_hide(const abi::clap_plugin_t*) noexcept { return true; }

    static void timer_on_timer(const abi::clap_plugin_t* plugin, abi::clap_id) noexcept {
        Clap* c = ready(plugin, "on_timer called before init");
        if (c == nullptr)
            return;
    }

    void unregister_timer() noexcept {
        if (main_ == nullptr || !main_->timer)
            return;
        const abi::clap_id id = *main_->timer;
        main_->timer.reset();
        if (main_->timer_ext != nullptr && main_->timer_ext->unregister_timer != nullptr) {
            main_->timer_ext->unregister_timer(host_, id);
        }
    }

    // ---- extension tables ------------------------------------------------------------------

    static constexpr abi::clap_plugin_audio_ports_t AUDIO_PORTS{&audio_ports_count, &audio_ports_get};
    static constexpr abi::clap_plugin_note_ports_t NOTE_PORTS{&note_ports_count, &note_ports_get};
    static constexpr abi::clap_plugin_latency_t LATENCY{&latency_get};
    static constexpr abi::clap_plugin_params_t PARAMS_EXT{&params_count,         &params_get_info,
                                                          &params_get_value,     &params_value_to_text,
                                                          &params_text_to_value, &params_flush};
    static constexpr abi::clap_plugin_state_t STATE{&state_save, &state_load};
    static constexpr abi::clap_plugin_gui_t GUI{&gui_is_api_supported,
                                                &gui_get_preferred_api,
                                                &gui_create,
                                                &gui_destroy,
                                                &gui_set_scale,
                                                &gui_get_size,
                                                &gui_can_resize,
                                                &gui_get_resize_hints,
                                                &gui_adjust_size,
                                                &gui_set_size,
                                                &gui_set_parent,
                                                &gui_set_transient,
                                                &gui_suggest_title,
                                                &gui_show,
                                                &gui_hide};
    static constexpr abi::clap_plugin_timer_support_t TIMER_SUPPORT{&timer_on_timer};

    abi::clap_plugin_t plugin_{};
    const abi::clap_host_t* host_ = nullptr;
    HostLog log_;
    const abi::clap_host_thread_check_t* thread_check_ = nullptr;
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<MainThread> main_;
};

} // namespace tessaplate_clap
