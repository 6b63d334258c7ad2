/*
 * Exposes an instrument to a host through C function pointers. A call lands in a static function
 * that recovers the instance from plugin_data, checks that init or activate has happened where the
 * call needs it, and turns a failed Status into a log line and a plain false or error code. The
 * link between editor and engine follows the lifecycle: init stores it in the main-thread part,
 * activate moves it into the processor, and deactivate brings it back. The editor state is reached
 * through borrows that can fail, so a nested host call is refused or skips its work when it finds
 * the state in use.
 */
#pragma once
// The plug-in instance as the host sees it: the C records, the trampolines that check their
// arguments and the instance's lifecycle, and the instance's three parts behind them:
//   Shared      - parameter ids and the `processing` flag, reached from both threads;
//   MainThread  - the editor state, the link while inactive, timer, scale and zoom;
//   Processor   - engine and link, only between activate and deactivate.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tessaplate-bridge/bridge.hpp"
#include "tessaplate-bridge/link.hpp"
#include "tessaplate-clap-abi/abi.hpp"
#include "tessaplate-clap/badge.hpp"
#include "tessaplate-clap/gui_size.hpp"
#include "tessaplate-clap/log.hpp"
#include "tessaplate-clap/params.hpp"
#include "tessaplate-clap/ports.hpp"
#include "tessaplate-clap/processor.hpp"
#include "tessaplate-clap/product.hpp"
#include "tessaplate-clap/state_blob.hpp"
#include "tessaplate-clap/status.hpp"
#include "tessaplate-model/param_spec.hpp"
#include "tessaplate/editor_state.hpp"
#include "tessaplate/editor_state_cell.hpp"

namespace tessaplate_clap {

// Passed to bridge_with_frame when init builds the link, so it is fixed for the life of the
// instance.
inline constexpr std::size_t ENGINE_QUEUE_CAPACITY = 1024;
// A saved state larger than this is refused unread: no instrument state comes near it, and a
// host stream that never ends must not exhaust memory.
inline constexpr std::size_t MAX_STATE_BYTES = std::size_t{64} << 20;

// Also the answer when the main-thread part has no link to give: activate treats a missing link
// and an existing processor as the same mistake.
inline constexpr std::string_view MSG_ACTIVATED_TWICE = "activated twice";
// The editor library's own wording for a state that is already borrowed; save and load report it
// when they cannot get their borrow.
inline constexpr std::string_view MSG_BUSY = tessaplate::EDITOR_STATE_BUSY;
inline constexpr std::string_view MSG_WRITE = "could not write state";
inline constexpr std::string_view MSG_READ = "could not read state";
inline constexpr std::string_view MSG_INVALID_STATE = "invalid state (details on stderr)";
// Spells out the value of MAX_STATE_BYTES as text, so the two have to be changed together.
inline constexpr std::string_view MSG_STATE_TOO_LARGE = "state is larger than 64 MiB";

// The part both host threads reach; fixed address for the life of the instance.
struct Shared {
    // Filled by init before the instance counts as initialised and not changed by this class
    // afterwards, which is why lookups from either thread need no lock.
    tessaplate_model::ParamIds ids;
    // 1 between start and stop processing. Written on the audio thread, read on the main
    // thread only to decide whether a parameter flush is worth requesting.
    std::atomic<std::uint8_t> processing{0};
};

// The editor's logical size in this instrument family; the layout is fixed.
inline constexpr float EDITOR_WIDTH = 1120.0f;
// Together with the width this is the size at zoom 1 and scale 1. At zoom 1.5 and scale 2 the host
// deals in 3360 by 1638 pixels.
inline constexpr float EDITOR_HEIGHT = 546.0f;

// The template argument has to offer info, params, make_editor, make_engine, preset_store and
// factory_presets. open_window is needed only where HasEditorWindow holds, because its call sits
// in a discarded branch otherwise.
template <typename P>
class Clap {
  public:
    // A new, not yet initialised instance; the host owns it until it calls destroy.
    static const abi::clap_plugin_t* create(const abi::clap_host_t* host,
                                            const abi::clap_plugin_descriptor_t* desc) noexcept {
        // The host calls this through a C interface and the function is noexcept, so an escaping
        // exception would end the process. A failed allocation becomes a null plug-in instead.
        try {
            // The descriptor and host pointers are kept, not copied, so both records must outlive
            // the instance.
            auto* instance = new Clap(host, desc);
            return &instance->plugin_;
        } catch (...) {
            return nullptr;
        }
    }

  private:
    using Engine = typename P::Engine;

    // Keeps the id next to the table that issued it, so the timer is given back through the same
    // host functions that registered it.
    struct Timer {
        const abi::clap_host_timer_support_t* ext;
        abi::clap_id id;
    };

    // Created by init and released by destroy. Its presence is also what ready takes as proof that
    // the instance is initialised.
    struct MainThread {
        std::unique_ptr<EditorWindow> window;
        // Moves to the processor in activate and returns in deactivate. An empty optional while no
        // processor exists would make the next activate fail, so each failure path in activate has
        // to refill it.
        std::optional<tessaplate_bridge::Link> link;  // present while inactive
        // Both raw pointers are borrowed: the host record belongs to the host, and Shared is owned
        // by the instance, which releases this part first.
        const abi::clap_host_t* host = nullptr;
        Shared* shared = nullptr;
        tessaplate::SharedEditor editor;  // an open window holds a second reference
        // Empty when no timer is registered, which is what keeps register_timer and
        // unregister_timer from acting twice.
        std::optional<Timer> timer;
        // Scale and zoom are kept apart because they have different owners: the host sets the
        // scale, while the zoom comes from resizing or a loaded state and is the one that gets
        // saved.
        double host_scale = 1.0;
        float zoom = 1.0f;

        explicit MainThread(std::unique_ptr<tessaplate::EditorState> e)
            : editor(std::make_shared<tessaplate::EditorCell>(std::move(e))) {}
        // Members would otherwise be destroyed in reverse order of declaration, which puts the
        // link before the window. The explicit resets keep the link alive until the last editor
        // reference is gone.
        ~MainThread() {
            // The editor reference goes first, then the window (which may hold the last
            // reference), then the link.
            editor.reset();
            window.reset();
            link.reset();
        }
    };

    // Only fills in the function pointers. Nothing is asked of the host yet, since CLAP forbids
    // calling the host's get_extension before init; extension lookups start in tr_init.
    Clap(const abi::clap_host_t* host, const abi::clap_plugin_descriptor_t* desc) : host_(host) {
        plugin_.desc = desc;
        // The way back from the C record to the object: self casts this pointer, so the instance
        // must stay at the address where create made it.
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

    // Checks the pointers alone and says nothing about init, so it suits calls that are valid on a
    // fresh instance, such as init, destroy and get_extension.
    static Clap* self(const abi::clap_plugin_t* plugin) noexcept {
        if (plugin == nullptr || plugin->plugin_data == nullptr)
            return nullptr;
        return static_cast<Clap*>(plugin->plugin_data);
    }
    // An initialised instance, or null after logging why the call is refused.
    static Clap* ready(const abi::clap_plugin_t* plugin, const char* refusal) noexcept {
        // A null plug-in pointer is refused silently because there is no instance whose log could
        // be used.
        Clap* c = self(plugin);
        if (c == nullptr)
            return nullptr;
        if (c->main_ == nullptr) {
            c->log_.host_misbehaving(refusal);
            return nullptr;
        }
        return c;
    }
    // An active instance, or null after logging the refusal.
    static Clap* active(const abi::clap_plugin_t* plugin, const char* refusal) noexcept {
        Clap* c = ready(plugin, refusal);
        if (c == nullptr)
            return nullptr;
        // Builds on ready, so a caller that gets a pointer back may use main_, shared_ and
        // processor_ without checking them again.
        if (c->processor_ == nullptr) {
            c->log_.error(refusal);
            return nullptr;
        }
        return c;
    }

    // A parameter's position in this table is its index everywhere else: the link is seeded in
    // this order, the engine's set_param takes it, and host ids are translated to it.
    static std::span<const tessaplate_model::ParamSpec> table() noexcept { return P::params(); }

    // ---- thread checks: logged, never refused (a host's own idea of its threads wins) ------

    void expect_main(const char* message) const noexcept {
        // A host without the thread-check extension, or with an unfilled entry in it, passes
        // silently, because there is nothing to compare against.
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

    // The result is an unchecked cast, so the type argument must be the record that belongs to the
    // id. The table may be null, and its function pointers may be null too, so callers test both.
    template <typename T>
    const T* host_extension(const char* id) const noexcept {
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
            // A repeated init answers true and leaves the running instance alone. Building again
            // would replace an editor and a link that may already be in use.
            c->log_.host_misbehaving("init called twice");
            return true;
        }
        // The log comes first so that the thread check and every failure below have somewhere to
        // go. The thread-check table is fetched next because expect_main relies on it.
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

    // Everything is built in local variables and moved into the members at the end. A failure part
    // way therefore leaves main_ null, and the instance still counts as not initialised.
    Status init() noexcept {
        try {
            auto ids = tessaplate_model::ParamIds::make(table());
            if (!ids) {
                // The detail goes out through detail_line, while the returned Status carries the
                // general message that tr_init sends to the host's log.
                detail_line(P::info().id, ids.error);
                return Status::fail(tessaplate_model::INVALID_PARAM_TABLE);
            }
            auto shared = std::make_unique<Shared>();
            shared->ids = std::move(*ids.ids);
            // Defaults as stored: neither clamped nor rounded.
            std::vector<float> words;
            words.reserve(table().size());
            for (const auto& spec : table())
                words.push_back(spec.default_value);
            // The bridge yields two ends. The editor keeps the one wrapped in UiLink for good; the
            // other waits in main_->link until activate gives it to the processor.
            auto [ui, end] =
                tessaplate_bridge::bridge_with_frame(words, words.size(), ENGINE_QUEUE_CAPACITY, 0, words);
            auto editor = P::make_editor(std::make_unique<tessaplate_bridge::UiLink>(std::move(ui)));
            // The product named in presets the editor writes, and the version it accepts.
            editor->set_app_version({P::info().name, P::info().version});
            editor->set_presets(P::preset_store(), P::factory_presets());
            auto main = std::make_unique<MainThread>(std::move(editor));
            main->host = host_;
            // The pointer stays valid when shared moves into the member below, since moving a
            // unique_ptr does not move the object it owns.
            main->shared = shared.get();
            main->link.emplace(std::move(end));
            shared_ = std::move(shared);
            // Assigned last because a non-null main_ is the sign of a finished init; shared_ has
            // to be in place by then for calls that pass ready.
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
        // Works on an instance whose init failed or never ran: main_ may be null here, and
        // unregister_timer checks for that.
        c->expect_main("destroy called off the main thread");
        // A host may destroy without deactivating. Going through deactivate moves the link home
        // first, so the engine is gone before the editor and window are taken down.
        if (c->processor_ != nullptr)
            c->deactivate();
        // A host may skip the GUI's destroy: a timer left registered would call a freed
        // instance, so it goes here at the latest.
        c->unregister_timer();
        // The main-thread part holds a raw pointer to Shared, so it goes before shared_.
        c->main_.reset();
        c->shared_.reset();
        c->plugin_.plugin_data = nullptr;
        delete c;
    }

    // The two unnamed arguments are the host's smallest and largest block size. Neither is passed
    // on, so the engine is made from the sample rate alone.
    static bool tr_activate(const abi::clap_plugin_t* plugin, double sample_rate, std::uint32_t,
                            std::uint32_t) noexcept {
        Clap* c = ready(plugin, "activate called before init");
        if (c == nullptr)
            return false;
        c->expect_main("activate called off the main thread");
        const Status status = c->activate(sample_rate);
        if (!status) {
            c->log_.error(status.message());
            return false;
        }
        return true;
    }

    // Either succeeds with a processor in place or hands the link back to main_, so a host can try
    // again with another rate.
    Status activate(double sample_rate) noexcept {
        // The link leaves the main-thread part before anything is built.
        if (processor_ != nullptr || !main_->link)
            return Status::fail(MSG_ACTIVATED_TWICE);
        tessaplate_bridge::Link link = std::move(*main_->link);
        main_->link.reset();
        // Written with negations so that NaN, for which every comparison is false, is refused too.
        // The upper bound protects the cast to float below: 48000 passes, while 1e39 exceeds the
        // float range of about 3.4e38 and is refused.
        if (!(sample_rate > 0.0) || !(sample_rate <= std::numeric_limits<float>::max())) {
            main_->link.emplace(std::move(link));
            return Status::fail("invalid sample rate");
        }
        try {
            std::unique_ptr<Engine> engine = P::make_engine(static_cast<float>(sample_rate));
            // An engine that delays its sound further (a look-ahead, a control grid) says by
            // how much at its rate; a host may ask while activation is under way.
            if constexpr (requires(const Engine& e) {
                              { e.latency() } -> std::convertible_to<std::uint32_t>;
                          }) {
                // An engine without a latency function skips this block and latency_ keeps the
                // output stage's figure. With one that reports 64, the total is LATENCY_SAMPLES +
                // 64. It is stored before changed is called, so a host that asks from inside that
                // call reads the new figure.
                const std::uint32_t before = latency_;
                latency_ = ports::LATENCY_SAMPLES + engine->latency();
                // Activation is where a latency may change; the host hears of it here.
                if (latency_ != before)
                    if (const auto* l = host_extension<abi::clap_host_latency_t>(abi::CLAP_EXT_LATENCY);
                        l != nullptr && l->changed != nullptr)
                        l->changed(host_);
            }
            // The fresh engine gets each parameter from the link, not from the table's defaults,
            // so values set while inactive carry over. Reset follows, when the parameters are
            // already in place.
            auto& end = link.engine_end();
            for (std::uint32_t i = 0; i < end.size(); ++i)
                engine->set_param(i, end.seed(i));
            engine->reset();
            processor_ = std::make_unique<Processor<Engine>>(std::move(engine), std::move(link), shared_->ids,
                                                             table());
            return Status::ok();
        } catch (...) {
            // Without this the link would be lost with the local variable, and each later activate
            // would be refused as a second one.
            main_->link.emplace(std::move(link));
            return Status::fail("out of memory");
        }
    }

    // Needs a processor and does not check for one; tr_deactivate and tr_destroy both do so before
    // calling.
    void deactivate() noexcept {
        main_->link.reset();  // cannot hold one in normal use
        // The link has to be taken out before the processor is released, or it would be destroyed
        // along with the engine and the editor would have no partner left.
        main_->link.emplace(processor_->take_link());
        processor_.reset();
        // A host that deactivates without stopping must not leave the flush rule thinking
        // audio is running.
        shared_->processing.store(0, std::memory_order_relaxed);
    }

    static void tr_deactivate(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "deactivate called before init");
        if (c == nullptr)
            return;
        c->expect_main("deactivate called off the main thread");
        // Tested here instead of through active so that it is logged as host misbehaviour and not
        // as an ordinary error.
        if (c->processor_ == nullptr) {
            c->log_.host_misbehaving("deactivate called on an inactive instance");
            return;
        }
        c->deactivate();
    }

    static bool tr_start_processing(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = active(plugin, "start_processing called on an inactive instance");
        if (c == nullptr)
            return false;
        c->expect_audio("start_processing called off the audio thread");
        // Relaxed order is enough: the flag guards no other data and only helps flush_rule decide
        // whether to ask for a flush. A stale value costs at most one needless or one missed
        // request.
        c->shared_->processing.store(1, std::memory_order_relaxed);
        return true;
    }

    static void tr_stop_processing(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = active(plugin, "stop_processing called on an inactive instance");
        if (c == nullptr)
            return;
        c->expect_audio("stop_processing called off the audio thread");
        c->shared_->processing.store(0, std::memory_order_relaxed);
    }

    static void tr_reset(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = active(plugin, "reset called on an inactive instance");
        if (c == nullptr)
            return;
        // Reaches the processor alone; the editor state and the processing flag stay as they are.
        c->processor_->reset();
    }

    static abi::clap_process_status tr_process(const abi::clap_plugin_t* plugin,
                                               const abi::clap_process_t* process) noexcept {
        // Refusals here are logged like the block's own failures, once until a block succeeds:
        // a host that keeps calling must not get a log line (or a write to stderr) per block.
        Clap* c = self(plugin);
        // Uses self instead of ready, because ready would log on each refused call.
        if (c == nullptr)
            return abi::CLAP_PROCESS_ERROR;
        if (c->main_ == nullptr || c->processor_ == nullptr) {
            c->audio_failure("process called on an inactive instance");
            return abi::CLAP_PROCESS_ERROR;
        }
        if (process == nullptr) {
            c->audio_failure("process called without a process record");
            return abi::CLAP_PROCESS_ERROR;
        }
        const Status status = c->processor_->process(*process);
        if (!status) {
            c->audio_failure(status.message());
            return abi::CLAP_PROCESS_ERROR;
        }
        // Clearing the remembered message is what lets the same failure be logged again after a
        // good block.
        c->last_audio_failure_ = {};
        // A successful block asks to be called again whatever it produced; silence is not reported
        // as a reason to sleep.
        return abi::CLAP_PROCESS_CONTINUE;
    }

    // A host that keeps sending unusable buffers would otherwise get one line per block: the
    // message is logged when the failure starts, again only after a block succeeded.
    void audio_failure(std::string_view message) noexcept {
        // Compares addresses, not text, which costs nothing on the audio thread. A message that
        // repeats block after block is logged once, while two that alternate are logged at each
        // change. The cleared view has a null address and so differs from any literal.
        if (message.data() == last_audio_failure_.data())
            return;
        last_audio_failure_ = message;
        log_.error(message);
    }

    static void tr_on_main_thread(const abi::clap_plugin_t*) noexcept {}

    static const void* tr_get_extension(const abi::clap_plugin_t* plugin, const char* id) noexcept {
        // Init is not required here. The tables handed out are static and shared by every instance
        // of this type, so the pointers hold no per-instance data.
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
        // The plug-in's half of the timer: the host finds timer_on_timer here, while
        // register_timer uses the host's half.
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
    // The figure of the latest activation (the output stage's alone before the first).
    static std::uint32_t latency_get(const abi::clap_plugin_t* plugin) noexcept {
        const Clap* c = self(plugin);
        return c == nullptr ? ports::LATENCY_SAMPLES : c->latency_;
    }

    // ---- params ----------------------------------------------------------------------------

    static std::uint32_t params_count(const abi::clap_plugin_t*) noexcept {
        return static_cast<std::uint32_t>(table().size());
    }

    static bool params_get_info(const abi::clap_plugin_t*, std::uint32_t index,
                                abi::clap_param_info_t* info) noexcept {
        // Index and pointer go on unchecked, so fill_info decides what an index past the end of
        // the table gives.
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
        // The exclusive borrow comes first because pump changes the state: it brings in values
        // still waiting in the link before one is read. The shared borrow further down is the
        // fallback, and its value may be older.
        if (auto editor = c->main_->editor->try_borrow_mut()) {
            editor->pump();
            *out = static_cast<double>(editor->model().value(*index));
            return true;
        }
        // A call in progress that only reads the state still lets the host read it.
        const auto reading = c->main_->editor->try_borrow();
        // Someone else is changing the state. False leaves out untouched, so the host does not
        // take a half-updated value.
        if (!reading)
            return false;
        *out = static_cast<double>(reading->model().value(*index));
        return true;
    }

    static bool params_value_to_text(const abi::clap_plugin_t* plugin, abi::clap_id id, double value,
                                     char* out, std::uint32_t capacity) noexcept {
        Clap* c = ready(plugin, "params.value_to_text called before init");
        if (c == nullptr)
            return false;
        const auto index = c->index_of(id);
        if (!index) {
            // The reserved id was already logged by index_of, so this test keeps it to one line
            // per bad call.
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
        // Text that gives no value returns false with out unchanged.
        const auto value = params::text_to_value(table()[*index], text);
        if (!value)
            return false;
        *out = *value;
        return true;
    }

    static void params_flush(const abi::clap_plugin_t* plugin, const abi::clap_input_events_t* in,
                             const abi::clap_output_events_t* out) noexcept {
        Clap* c = ready(plugin, "params.flush called before init");
        if (c == nullptr)
            return;
        // CLAP calls flush on the audio thread while the plug-in is active and on the main thread
        // otherwise. The processor owns the link in the first case and main_ in the second, so the
        // two paths do not share it.
        if (c->processor_ != nullptr) {
            c->expect_audio("params.flush on an active instance called off the audio thread");
            c->processor_->flush(in, out);
            return;
        }
        c->expect_main("params.flush on an inactive instance called off the main thread");
        c->main_flush(in, out);
    }

    // The parameter flush while inactive: no engine, only the host and the editor are told.
    void main_flush(const abi::clap_input_events_t* in, const abi::clap_output_events_t* out) noexcept {
        if (main_->link) {
            OutputSink sink(out, table());
            // Editor changes leave before the host's events are read. The pump at the end then
            // lets the editor see the host's values in this same call.
            main_->link->ui_to_host(sink);
            const InputEvents events{in};
            for (std::uint32_t i = 0, n = events.size(); i < n; ++i) {
                // Events that do not yield a parameter change are skipped. Accepted values are
                // published through the engine's end of the link, as no engine exists to take
                // them.
                if (const auto change = param_value(events.get(i), shared_->ids, table())) {
                    main_->link->engine_end().publish_host(change->index, change->value);
                }
            }
        }
        if (auto editor = main_->editor->try_borrow_mut())
            editor->pump();
    }

    // Asks the host for a parameter flush when the editor sent something while no audio runs,
    // so its messages reach the host (and an idle engine) without waiting for a block.
    void flush_rule() noexcept {
        bool changed = false;
        // The borrow ends with this if statement, before the host is called. A host that answers
        // request_flush by calling params.flush at once can then borrow the editor in main_flush.
        if (auto editor = main_->editor->try_borrow_mut())
            changed = editor->take_engine_changed();
        if (!changed || shared_->processing.load(std::memory_order_relaxed) != 0)
            return;
        const auto* params = host_extension<abi::clap_host_params_t>(abi::CLAP_EXT_PARAMS);
        if (params != nullptr && params->request_flush != nullptr)
            params->request_flush(host_);
    }

    // ---- state -----------------------------------------------------------------------------

    static bool state_save(const abi::clap_plugin_t* plugin, const abi::clap_ostream_t* stream) noexcept {
        Clap* c = ready(plugin, "state.save called before init");
        if (c == nullptr)
            return false;
        c->expect_main("state.save called off the main thread");
        const Status status = c->save(stream);
        if (!status) {
            c->log_.error(status.message());
            return false;
        }
        return true;
    }

    // Encodes into memory first and writes afterwards, so a busy editor or a failed allocation
    // leaves the host's stream untouched.
    Status save(const abi::clap_ostream_t* stream) noexcept {
        if (stream == nullptr || stream->write == nullptr)
            return Status::fail(MSG_WRITE);
        std::vector<std::uint8_t> blob;
        try {
            // The host's latest values go in first when the state is free; a call in progress
            // that only reads it still lets the host save what the model holds.
            if (auto editor = main_->editor->try_borrow_mut())
                editor->pump();
            // The exclusive borrow above has ended with its if statement, otherwise this one would
            // collide with it. It is held while values and editor state are encoded, so both come
            // from the same moment.
            const auto editor = main_->editor->try_borrow();
            if (!editor)
                return Status::fail(MSG_BUSY);
            blob = state_blob::encode(table(), editor->model().values(), editor->ui_state(), main_->zoom);
        } catch (...) {
            return Status::fail(MSG_WRITE);
        }
        std::size_t done = 0;
        // A host may accept less than it was offered. With 1000 bytes and a first write of 600,
        // the next turn offers the remaining 400. Zero counts as failure, since retrying could
        // loop forever.
        while (done < blob.size()) {
            const std::uint64_t left = blob.size() - done;
            const std::int64_t n = stream->write(stream, blob.data() + done, left);
            if (n <= 0)
                return Status::fail(MSG_WRITE);
            // Limits a count larger than the offer, so done cannot pass the end of the blob and
            // the subtraction above cannot wrap around.
            done += static_cast<std::uint64_t>(n) > left ? left : static_cast<std::size_t>(n);
        }
        return Status::ok();
    }

    static bool state_load(const abi::clap_plugin_t* plugin, const abi::clap_istream_t* stream) noexcept {
        Clap* c = ready(plugin, "state.load called before init");
        if (c == nullptr)
            return false;
        c->expect_main("state.load called off the main thread");
        const Status status = c->load(stream);
        if (!status) {
            c->log_.error(status.message());
            return false;
        }
        return true;
    }

    // Reads the host's stream to its end, never past MAX_STATE_BYTES.
    static Status read_all(const abi::clap_istream_t* stream, std::vector<std::uint8_t>& blob) noexcept {
        if (stream == nullptr || stream->read == nullptr)
            return Status::fail(MSG_READ);
        constexpr std::size_t CHUNK = 64 * 1024;
        try {
            for (;;) {
                const std::size_t at = blob.size();
                // Tested before each read, so exactly 67108864 bytes are accepted if the next read
                // reports the end, and one byte more is refused. The buffer grows to at most one
                // chunk beyond the limit.
                if (at > MAX_STATE_BYTES)
                    return Status::fail(MSG_STATE_TOO_LARGE);
                // Grows by a full chunk for the host to write into; the second resize cuts it back
                // to what arrived. A read of 100 bytes at offset 0 leaves 100, and the next read
                // starts there.
                blob.resize(at + CHUNK);
                const std::int64_t n = stream->read(stream, blob.data() + at, CHUNK);
                // More than asked means the host wrote past our buffer or lied about it: either
                // way nothing read from it can be trusted.
                if (n < 0 || static_cast<std::uint64_t>(n) > CHUNK)
                    return Status::fail(MSG_READ);
                blob.resize(at + static_cast<std::size_t>(n));
                if (n == 0)
                    return Status::ok();
            }
        } catch (...) {
            return Status::fail(MSG_READ);
        }
    }

    // The blob is read and decoded completely before anything is touched, so a broken or oversized
    // state, or a busy editor, leaves the current sound and zoom unchanged.
    Status load(const abi::clap_istream_t* stream) noexcept {
        std::vector<std::uint8_t> blob;
        if (const Status read = read_all(stream, blob); !read)
            return read;
        try {
            auto decoded = state_blob::decode(blob, shared_->ids);
            if (!decoded) {
                detail_line(P::info().id, decoded.error.message());
                return Status::fail(MSG_INVALID_STATE);
            }
            {
                // This scope ends the borrow before the host is called. A host that reads values
                // from inside rescan goes through params_get_value, which needs a borrow of its
                // own.
                auto editor = main_->editor->try_borrow_mut();
                if (!editor)
                    return Status::fail(MSG_BUSY);
                // Values still waiting in the link are taken in before the loaded ones; pumped
                // later, they could overwrite what was just loaded.
                editor->pump();
                // The values travel as one event instead of one per parameter, so the editor
                // receives the load as a whole.
                tessaplate_model::HostLoadValues whole;
                whole.pairs.reserve(decoded.state->entries.size());
                for (const auto& e : decoded.state->entries)
                    whole.pairs.emplace_back(e.index, e.value);
                editor->handle_host(tessaplate_model::HostEvent{std::move(whole)});
                editor->restore_ui_state(decoded.state->pairs);
            }
            const auto* params = host_extension<abi::clap_host_params_t>(abi::CLAP_EXT_PARAMS);
            // The host holds its own copies of the parameter values and has to be told to read
            // them again.
            if (params != nullptr && params->rescan != nullptr)
                params->rescan(host_, abi::CLAP_PARAM_RESCAN_VALUES);
            // A state without a zoom keeps the current one, and an equal zoom avoids a pointless
            // resize request.
            if (const auto zoom = decoded.state->zoom; zoom && *zoom != main_->zoom)
                apply_loaded_zoom(*zoom);
            flush_rule();
            return Status::ok();
        } catch (...) {
            return Status::fail(MSG_READ);
        }
    }

    // With no window open the zoom is just stored, and set_parent uses it later. With one open the
    // host has to grant the new size first; if it cannot or will not, zoom and window stay as they
    // were and still match the host's frame.
    void apply_loaded_zoom(float zoom) noexcept {
        if (main_->window == nullptr) {
            main_->zoom = zoom;
            return;
        }
        const auto* gui = host_extension<abi::clap_host_gui_t>(abi::CLAP_EXT_GUI);
        if (gui == nullptr || gui->request_resize == nullptr)
            return;
        // At zoom 1.5 and scale 1 this asks for 1680 by 819 pixels.
        const auto size = gui_size::at_zoom(EDITOR_WIDTH, EDITOR_HEIGHT, zoom, main_->host_scale);
        if (!gui->request_resize(host_, size.width, size.height))
            return;
        // Stored after the request because the host may call gui.set_size from inside it, which
        // derives a zoom from whole pixels. The exact loaded value replaces that one.
        main_->zoom = zoom;
        main_->window->set_zoom(zoom);
    }

    // ---- gui and timer ---------------------------------------------------------------------

    static bool is_x11(const char* api, bool is_floating) noexcept {
        // The null test has to precede strcmp. Floating windows are refused, so the editor is
        // always embedded in a window of the host.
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
        // Nothing is built here: the window opens in set_parent. An instrument without an
        // editor window answers false, so the host goes without one.
        return HasEditorWindow<P>;
    }
    static void gui_destroy(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "gui.destroy called before init");
        if (c == nullptr)
            return;
        c->expect_main("gui.destroy called off the main thread");
        // The timer goes before the window. The editor state survives the closing, so a window
        // opened later shows the same instrument.
        c->unregister_timer();
        c->main_->window.reset();
        // The last edits may not have been announced yet, and with the timer gone no later tick
        // would do it.
        c->flush_rule();
    }
    // X11 sizes are physical pixels: every size the host is given or asked for is the logical
    // size times the zoom times this scale. A scale that cannot be applied is refused.
    static bool gui_set_scale(const abi::clap_plugin_t* plugin, double scale) noexcept {
        Clap* c = ready(plugin, "gui.set_scale called before init");
        // isfinite rejects NaN and infinity, the second test zero and negatives. Such a scale
        // would otherwise reach every size calculation that follows.
        if (c == nullptr || !std::isfinite(scale) || !(scale > 0.0))
            return false;
        c->main_->host_scale = scale;
        if (c->main_->window != nullptr)
            c->main_->window->set_scale(scale);
        return true;
    }
    static bool gui_get_size(const abi::clap_plugin_t* plugin, std::uint32_t* width,
                             std::uint32_t* height) noexcept {
        Clap* c = ready(plugin, "gui.get_size called before init");
        if (c == nullptr || width == nullptr || height == nullptr)
            return false;
        const auto size =
            gui_size::at_zoom(EDITOR_WIDTH, EDITOR_HEIGHT, c->main_->zoom, c->main_->host_scale);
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
        // The ratio is given in logical pixels, 1120 to 546. Zoom and scale multiply both sides
        // alike, so they do not affect it.
        hints->aspect_ratio_width = gui_size::round_pixels(EDITOR_WIDTH);
        hints->aspect_ratio_height = gui_size::round_pixels(EDITOR_HEIGHT);
        return true;
    }
    static bool gui_adjust_size(const abi::clap_plugin_t* plugin, std::uint32_t* width,
                                std::uint32_t* height) noexcept {
        Clap* c = ready(plugin, "gui.adjust_size called before init");
        if (c == nullptr || width == nullptr || height == nullptr)
            return false;
        // Changes only the proposed size; the zoom stays as it is until the host commits with
        // gui.set_size.
        const auto snapped =
            gui_size::snap(EDITOR_WIDTH, EDITOR_HEIGHT, c->main_->host_scale, *width, *height);
        *width = snapped.width;
        *height = snapped.height;
        return true;
    }
    static bool gui_set_size(const abi::clap_plugin_t* plugin, std::uint32_t width,
                             std::uint32_t height) noexcept {
        Clap* c = ready(plugin, "gui.set_size called before init");
        if (c == nullptr)
            return false;
        // A size is not stored, only the zoom snap finds for it, and gui_get_size computes the
        // size back from that. At scale 2, for example, 2240 by 1092 is the size of zoom 1.
        c->main_->zoom =
            gui_size::snap(EDITOR_WIDTH, EDITOR_HEIGHT, c->main_->host_scale, width, height).zoom;
        if (c->main_->window != nullptr)
            c->main_->window->set_zoom(c->main_->zoom);
        return true;
    }
    static bool gui_set_parent(const abi::clap_plugin_t* plugin, const abi::clap_window_t* window) noexcept {
        Clap* c = ready(plugin, "gui.set_parent called before init");
        if (c == nullptr)
            return false;
        c->expect_main("gui.set_parent called off the main thread");
        const Status status = c->set_parent(window);
        if (!status) {
            c->log_.error(status.message());
            return false;
        }
        return true;
    }

    // May be called again while a window is open; the new one then replaces the old.
    Status set_parent(const abi::clap_window_t* window) noexcept {
        // Only an X11 window id is a handle here; the union means something else for other apis.
        if (window == nullptr || window->api == nullptr ||
            std::strcmp(window->api, abi::CLAP_WINDOW_API_X11) != 0 || window->x11 == 0) {
            return Status::fail("host window has no usable handle");
        }
        try {
            WindowResult opened;
            // Resolved at compile time, so an instrument without an editor window need not declare
            // open_window at all.
            if constexpr (HasEditorWindow<P>) {
                const WindowOptions options{P::info().name, EDITOR_WIDTH, EDITOR_HEIGHT,    main_->zoom,
                                            false,          true,         main_->host_scale};
                // Passing main_->editor gives the window its own reference to the state the host
                // calls use.
                opened = P::open_window(window->x11, options, main_->editor);
            } else {
                opened.error = "no editor window in this build";
            }
            if (opened.window == nullptr) {
                detail_line(P::info().id, std::string("could not open the editor: ") + opened.error);
                return Status::fail("could not open the editor window");
            }
            opened.window->set_badge(badge(P::info().version));
            // The old window is closed only after the new one has opened, so a failed attempt
            // leaves it in place.
            main_->window.reset();
            main_->window = std::move(opened.window);
        } catch (...) {
            return Status::fail("could not open the editor window");
        }
        // A missing or refused timer is not an error here: the window stays open, but on_timer
        // will not be called for it.
        register_timer();
        return Status::ok();
    }

    void register_timer() noexcept {
        // One timer serves the instance, so a second set_parent keeps the one already running.
        if (main_->timer)
            return;
        const auto* ext = host_extension<abi::clap_host_timer_support_t>(abi::CLAP_EXT_TIMER_SUPPORT);
        if (ext == nullptr || ext->register_timer == nullptr)
            return;
        abi::clap_id id = abi::CLAP_INVALID_ID;
        // The period is in milliseconds, so 16 gives roughly 60 ticks a second. The id is stored
        // only when the host confirms the registration.
        if (ext->register_timer(host_, 16, &id))
            main_->timer = Timer{ext, id};
    }

    void unregister_timer() noexcept {
        if (main_ == nullptr || !main_->timer)
            return;
        // Copied and cleared before the host is called, so a nested call finds no timer and cannot
        // unregister it twice.
        const Timer timer = *main_->timer;
        main_->timer.reset();
        if (timer.ext->unregister_timer != nullptr)
            timer.ext->unregister_timer(host_, timer.id);
    }

    // Only for floating windows, which this editor never is.
    static bool gui_set_transient(const abi::clap_plugin_t*, const abi::clap_window_t*) noexcept {
        return false;
    }
    static void gui_suggest_title(const abi::clap_plugin_t*, const char*) noexcept {}
    static bool gui_show(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "gui.show called before init");
        if (c != nullptr && c->main_->window != nullptr)
            c->main_->window->show();
        return true;
    }
    static bool gui_hide(const abi::clap_plugin_t* plugin) noexcept {
        Clap* c = ready(plugin, "gui.hide called before init");
        if (c != nullptr && c->main_->window != nullptr)
            c->main_->window->hide();
        return true;
    }

    // The id is ignored because this class registers no more than one timer.
    static void timer_on_timer(const abi::clap_plugin_t* plugin, abi::clap_id) noexcept {
        Clap* c = ready(plugin, "on_timer called before init");
        if (c == nullptr)
            return;
        c->expect_main("on_timer called off the main thread");
        // Pumping before the tick lets the window draw current values. The borrow ends with the if
        // statement, since the window works on the same state and may need to borrow it during
        // tick.
        if (auto editor = c->main_->editor->try_borrow_mut())
            editor->pump();
        if (c->main_->window != nullptr)
            c->main_->window->tick();
        // Runs after the tick so that edits made during it are announced now and not one period
        // later.
        c->flush_rule();
    }

    // ---- extension tables ------------------------------------------------------------------

    static constexpr abi::clap_plugin_audio_ports_t AUDIO_PORTS{&audio_ports_count, &audio_ports_get};
    static constexpr abi::clap_plugin_note_ports_t NOTE_PORTS{&note_ports_count, &note_ports_get};
    static constexpr abi::clap_plugin_latency_t LATENCY{&latency_get};
    static constexpr abi::clap_plugin_params_t PARAMS_EXT{&params_count,         &params_get_info,
                                                          &params_get_value,     &params_value_to_text,
                                                          &params_text_to_value, &params_flush};
    static constexpr abi::clap_plugin_state_t STATE{&state_save, &state_load};
    // Several entries share a signature, such as show and hide or get_size and adjust_size, so the
    // compiler would not notice if two of them were swapped.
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

    // The record whose address create gives to the host. It lives inside the instance and becomes
    // invalid when tr_destroy deletes it.
    abi::clap_plugin_t plugin_{};
    const abi::clap_host_t* host_ = nullptr;
    HostLog log_;
    const abi::clap_host_thread_check_t* thread_check_ = nullptr;
    // Declared before main_, so that even the default reverse destruction releases the main-thread
    // part and its pointer to Shared first.
    std::unique_ptr<Shared> shared_;
    std::unique_ptr<MainThread> main_;
    // Non-null exactly while the instance is active, which is what active, params_flush and
    // tr_process test.
    std::unique_ptr<Processor<Engine>> processor_;
    // Starts at the output stage's share and keeps the last activation's total after deactivate.
    std::uint32_t latency_ = ports::LATENCY_SAMPLES;
    std::string_view last_audio_failure_;  // audio thread only
};

}  // namespace tessaplate_clap
