#pragma once
// A strict CLAP host for tests and tools: it loads a plug-in's entry (from a file, or one already
// in the process), creates one instance and drives it the way a careful DAW does, with the
// main-thread calls on the thread that made the host and the audio-thread calls on a thread of
// its own. Both sides are held to the rules: a call the host makes out of order or on the wrong
// thread, an event list or buffer that breaks the ABI, and a plug-in that calls back on the wrong
// thread, pushes a malformed event or leaves a timer behind are all breaches. Each breach goes to
// the reporter (a test fails on it) unless the test announced it with `expect_breach`.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tessaplate-clap-abi/abi.hpp"

namespace test_support::clap {

namespace abi = tessaplate_clap::abi;

// Called once per breach nobody expected, on the thread that saw it.
using Reporter = std::function<void(const std::string& breach)>;

// Which host extensions the plug-in finds, and what the host answers.
struct HostOptions {
    const char* name = "test host";
    abi::clap_version_t clap_version = abi::CLAP_VERSION;
    bool log = true;
    bool thread_check = true;
    bool params = true;
    bool state = true;
    bool latency = true;
    bool gui = true;
    bool timer_support = true;
    bool accept_resize = true;          // the answer to gui.request_resize
    std::uint32_t timer_period_ms = 0;  // 0: any period; otherwise only this one is granted
    bool echo_log = false;              // plug-in log lines also go to stderr (tools)
};

struct LogLine {
    abi::clap_log_severity severity;
    std::string text;
};

// An event the plug-in pushed to an output list, as the host read it.
struct Pushed {
    std::uint16_t type;
    std::uint32_t time;
    std::uint32_t size;
    abi::clap_id param_id;  // parameter events
    double value;           // value events
};

class Host;

// ---- event lists ----------------------------------------------------------------------------

// A host input list: events kept in 8-byte aligned storage in the order they were added.
class InputEvents {
  public:
    InputEvents();
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    template <typename T>
    InputEvents& add(const T& event) {
        std::vector<std::uint64_t> bytes((sizeof(T) + 7) / 8);
        std::memcpy(bytes.data(), &event, sizeof(T));
        events_.push_back(std::move(bytes));
        return *this;
    }
    // A copy of an event of any type, its size taken from its header.
    InputEvents& add_raw(const abi::clap_event_header_t& event);
    // A null entry, for tests of a plug-in's defence against a broken host.
    InputEvents& add_null();
    void clear() { events_.clear(); }
    std::size_t size() const { return events_.size(); }
    const abi::clap_input_events_t* list() const { return &list_; }

    // The first rule the list breaks in a block of `frames` frames, or empty.
    std::string problem(std::uint32_t frames) const;

  private:
    abi::clap_input_events_t list_{};
    std::vector<std::vector<std::uint64_t>> events_;
};

// A host output list: takes what the plug-in pushes, checked as a strict host checks it (a type
// a plug-in sends, its exact size, the core space, inside the block and in time order, gestures
// that begin before they end, over all the lists the instance is handed); a broken rule is a
// breach and the event is refused.
class OutputEvents {
  public:
    explicit OutputEvents(Host& host);
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    const abi::clap_output_events_t* list() const { return &list_; }
    // Before each call that hands the list over: a block of `frames` frames (0: a flush, where
    // every event is at time 0).
    void begin(std::uint32_t frames);

    std::vector<Pushed> pushed;

  private:
    bool take(const abi::clap_event_header_t* h);

    abi::clap_output_events_t list_{};
    Host& host_;
    std::uint32_t frames_ = 0;
    std::uint32_t last_time_ = 0;
};

// The first rule a host's input list breaks, or empty: every entry present, at least a header
// long and exactly as long as its core type, in time order and, unless `frames` is 0 (a flush,
// whose times mean nothing), inside the block.
std::string input_list_problem(const abi::clap_input_events_t* list, std::uint32_t frames);

// ---- event builders -------------------------------------------------------------------------

abi::clap_event_header_t header(std::uint16_t type, std::uint32_t time, std::uint32_t size);
abi::clap_event_note_t note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel,
                            std::int16_t key, double velocity);
abi::clap_event_midi_t midi(std::uint32_t time, std::uint16_t port, std::uint8_t status, std::uint8_t data1,
                            std::uint8_t data2);
abi::clap_event_param_value_t param(std::uint32_t time, abi::clap_id id, double value);

// ---- audio ----------------------------------------------------------------------------------

// One process call's record over 32-bit output channels the block owns (filled with `fill`, so
// a test sees what the plug-in wrote); the host hands it its event lists.
struct Block {
    explicit Block(std::uint32_t frames, std::uint32_t channels = 2, float fill = 0.0f);
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    std::span<float> channel(std::uint32_t c) { return samples[c]; }

    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    abi::clap_audio_buffer_t out{};
    abi::clap_process_t proc{};
};

// ---- the host -------------------------------------------------------------------------------

class Host {
  public:
    explicit Host(HostOptions options = {}, Reporter reporter = {});
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // ---- entry and factory (main thread) ----
    // dlopen's the file, checks its entry's version, initialises it and takes its plug-in factory.
    bool load(const std::string& path);
    // The same through an entry already in the process.
    bool use_entry(const abi::clap_plugin_entry_t* entry, const char* path);
    // A factory taken straight from the code under test: no entry to initialise.
    bool use_factory(const abi::clap_plugin_factory_t* factory);
    const abi::clap_plugin_factory_t* factory() const { return factory_; }
    const std::string& error() const { return error_; }
    // The host record, for tests that call the factory themselves.
    const abi::clap_host_t* clap_host() const { return &host_; }
    abi::clap_host_t* clap_host() { return &host_; }

    // ---- the instance (main thread) ----
    // Creates and initialises the first (or the named) plug-in; null with `error()` on failure.
    const abi::clap_plugin_t* create(const char* plugin_id = nullptr);
    // Creates without initialising, for tests of what init does.
    const abi::clap_plugin_t* create_uninitialised(const char* plugin_id = nullptr);
    // Stops and deactivates first where needed, as a host closing a project does.
    void destroy();
    // The instance went away without us (a test destroyed it through its record).
    void forget_plugin();
    const abi::clap_plugin_t* plugin() const { return plugin_; }
    template <typename T>
    const T* ext(const char* id) const {
        return plugin_ == nullptr ? nullptr : static_cast<const T*>(plugin_->get_extension(plugin_, id));
    }

    bool activate(double sample_rate, std::uint32_t min_frames = 1, std::uint32_t max_frames = 4096);
    void deactivate();
    bool active() const { return active_; }
    bool processing() const { return processing_; }

    // ---- the audio thread ----
    // Runs `f` on the host's audio thread and waits for it.
    void audio(const std::function<void()>& f);
    // Starts `f` there and returns at once; `audio_wait` waits for it to end.
    void audio_begin(std::function<void()> f);
    void audio_wait();
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    bool on_audio_thread() const;

    // These belong on the audio thread (inside `audio`).
    bool start_processing();
    void stop_processing();
    void reset();
    // Checks the record as the host's own (buffers as the plug-in's ports declare them, the
    // event lists, the block size) and the plug-in's answer.
    abi::clap_process_status process(const abi::clap_process_t& p);
    abi::clap_process_status process(Block& b, const InputEvents* in = nullptr, OutputEvents* out = nullptr);

    // ---- main-thread (or, while active, audio-thread) calls through the extensions ----
    // The parameter flush: on the main thread while inactive, on the audio thread while active.
    void flush(const InputEvents* in, OutputEvents* out);
    // State through host streams that take at most `chunk` bytes per call (short writes and reads).
    bool save(std::vector<std::uint8_t>& out, std::uint64_t chunk = UINT64_MAX);
    bool load(std::span<const std::uint8_t> blob, std::uint64_t chunk = UINT64_MAX);
    // Every registered timer once.
    void run_timers();
    // What a host's idle turn does: the main-thread callback the plug-in asked for, then timers.
    void idle();

    // ---- what the plug-in asked of the host ----
    // Written under the host's lock from whichever thread the plug-in calls on; read them while
    // no audio call runs (after `audio` returns), as the tests do.
    HostOptions options;
    std::vector<LogLine> log;              // every line, in order
    std::vector<std::string> errors;       // error severity
    std::vector<std::string> misbehaving;  // the plug-in's view of our faults
    std::vector<std::uint32_t> rescans;
    int clears = 0;
    int flush_requests = 0;
    int dirty_marks = 0;
    int latency_changes = 0;
    int restart_requests = 0;
    int process_requests = 0;
    int callback_requests = 0;
    int resize_hints_changes = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> resizes;
    struct Timer {
        abi::clap_id id;
        std::uint32_t period_ms;
    };
    std::vector<Timer> timers;               // registered now
    std::vector<abi::clap_id> registered;    // every id handed out
    std::vector<abi::clap_id> unregistered;  // in the order they went
    std::vector<std::uint32_t> refused_periods;

    // ---- breaches ----
    // The next breach containing `part` is one the test causes on purpose: it is taken instead
    // of reported. One left untaken when the host goes is reported.
    void expect_breach(std::string part);
    // Every breach so far, expected or not.
    std::vector<std::string> breaches() const;
    // Records a rule broken; any thread.
    void breach(const std::string& what);
    // A gesture the plug-in began or ended; what is wrong with it, or empty.
    std::string gesture(bool begin, abi::clap_id param);

  private:
    struct Shared;
    static Host* of(const abi::clap_host_t* h);
    void require_main(const char* call);
    void require_audio(const char* call);
    void check_created(const abi::clap_plugin_t* plugin, const char* plugin_id);
    std::string buffer_problem(const abi::clap_process_t& p) const;

    static const void* get_extension(const abi::clap_host_t* h, const char* id);
    static void request_restart(const abi::clap_host_t* h);
    static void request_process(const abi::clap_host_t* h);
    static void request_callback(const abi::clap_host_t* h);
    static void log_line(const abi::clap_host_t* h, abi::clap_log_severity severity, const char* msg);
    static bool is_main_thread(const abi::clap_host_t* h);
    static bool is_audio_thread(const abi::clap_host_t* h);
    static void params_rescan(const abi::clap_host_t* h, std::uint32_t flags);
    static void params_clear(const abi::clap_host_t* h, abi::clap_id id, std::uint32_t flags);
    static void params_request_flush(const abi::clap_host_t* h);
    static void state_mark_dirty(const abi::clap_host_t* h);
    static void latency_changed(const abi::clap_host_t* h);
    static void gui_resize_hints_changed(const abi::clap_host_t* h);
    static bool gui_request_resize(const abi::clap_host_t* h, std::uint32_t width, std::uint32_t height);
    static bool gui_request_show(const abi::clap_host_t* h);
    static bool gui_request_hide(const abi::clap_host_t* h);
    static void gui_closed(const abi::clap_host_t* h, bool was_destroyed);
    static bool timer_register(const abi::clap_host_t* h, std::uint32_t period_ms, abi::clap_id* id);
    static bool timer_unregister(const abi::clap_host_t* h, abi::clap_id id);

    abi::clap_host_t host_{};
    abi::clap_host_log_t log_ext_{};
    abi::clap_host_thread_check_t thread_check_ext_{};
    abi::clap_host_params_t params_ext_{};
    abi::clap_host_state_t state_ext_{};
    abi::clap_host_latency_t latency_ext_{};
    abi::clap_host_gui_t gui_ext_{};
    abi::clap_host_timer_support_t timer_ext_{};

    Reporter reporter_;
    std::unique_ptr<Shared> shared_;  // the audio thread and what both threads touch
    std::thread::id main_thread_;

    void* library_ = nullptr;
    const abi::clap_plugin_entry_t* entry_ = nullptr;
    bool entry_initialised_ = false;
    const abi::clap_plugin_factory_t* factory_ = nullptr;
    const abi::clap_plugin_t* plugin_ = nullptr;
    bool initialised_ = false;
    bool creating_ = false;
    bool activating_ = false;
    bool active_ = false;
    bool processing_ = false;  // audio thread while active
    std::uint32_t min_frames_ = 0, max_frames_ = 0;
    bool callback_pending_ = false;
    // The plug-in's audio ports, read on the main thread when it was activated.
    std::vector<abi::clap_audio_port_info_t> inputs_, outputs_;
    std::unique_ptr<InputEvents> no_events_;
    std::unique_ptr<OutputEvents> sink_;
    std::vector<abi::clap_id> open_gestures_;  // the gestures the plug-in has begun and not ended
    abi::clap_id next_timer_ = 1;
    std::string error_;
};

}  // namespace test_support::clap
