/*
 * Plays a CLAP host inside the process and checks both sides of the interface as calls pass
 * through. A factory comes from a file, an entry or the caller; create, activate and
 * start_processing then raise the state flags that later calls test, and destroy undoes them in
 * reverse. The plug-in's callbacks land in static functions that find their Host through
 * host_data. Work for the audio thread passes through a one-slot handoff in Shared, whose lock
 * also guards the breach lists and the request counters. That lock is not recursive, so breach
 * must be called without holding it.
 */
#include "test-support/clap_host.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <utility>

namespace test_support::clap {

namespace {

// Under AddressSanitizer the plug-in's libraries stay mapped after dlclose: pixman, which the
// plug-in alone pulls in, allocates its tables once at load, and with it unmapped LeakSanitizer
// can no longer see who holds them and reports a leak of an unknown module at exit. (Its
// destructors then run at exit instead of at dlclose.)
#if defined(__SANITIZE_ADDRESS__)
constexpr int KEEP_MAPPED = RTLD_NODELETE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test for __has_feature sits in its own nested #if because a compiler without it could not
// parse the call in a combined condition.
constexpr int KEEP_MAPPED = RTLD_NODELETE;
#else
constexpr int KEEP_MAPPED = 0;
#endif
#else
// Zero adds nothing to the dlopen flags, so dlclose may unmap the library as usual.
constexpr int KEEP_MAPPED = 0;
#endif

// The size a core event of this type has, or 0 for a type this host does not know.
std::uint32_t core_event_size(std::uint16_t type) {
    switch (type) {
    case abi::CLAP_EVENT_NOTE_ON:
    case abi::CLAP_EVENT_NOTE_OFF:
    case abi::CLAP_EVENT_NOTE_CHOKE:
    case abi::CLAP_EVENT_NOTE_END:
        return sizeof(abi::clap_event_note_t);
    case abi::CLAP_EVENT_PARAM_VALUE:
        return sizeof(abi::clap_event_param_value_t);
    case abi::CLAP_EVENT_PARAM_MOD:
        return sizeof(abi::clap_event_param_mod_t);
    case abi::CLAP_EVENT_PARAM_GESTURE_BEGIN:
    case abi::CLAP_EVENT_PARAM_GESTURE_END:
        return sizeof(abi::clap_event_param_gesture_t);
    case abi::CLAP_EVENT_TRANSPORT:
        return sizeof(abi::clap_event_transport_t);
    case abi::CLAP_EVENT_MIDI:
        return sizeof(abi::clap_event_midi_t);
    default:
        // Zero makes input_list_problem skip the exact-size check, so an event type unknown here
        // is not held against the list.
        return 0;
    }
}

std::string text(const char* s) {
    return s == nullptr ? "(null)" : s;
}

}  // namespace

// ---- event lists ----------------------------------------------------------------------------

std::string input_list_problem(const abi::clap_input_events_t* list, std::uint32_t frames) {
    if (list == nullptr)
        return "no input list";
    // Both functions are tested before either is called, so a half-filled list is described
    // instead of crashing the check.
    if (list->size == nullptr || list->get == nullptr)
        return "an input list without its functions";
    const std::uint32_t n = list->size(list);
    std::uint32_t last = 0;
    // Texts are made only for a fault: on the good path the check allocates nothing.
    const auto at = [](std::uint32_t i) { return "input event " + std::to_string(i); };
    for (std::uint32_t i = 0; i < n; ++i) {
        const abi::clap_event_header_t* h = list->get(list, i);
        if (h == nullptr)
            return at(i) + " is null";
        // The header's own size comes first: the type and space read below mean something only if
        // a whole header is there.
        if (h->size < sizeof(abi::clap_event_header_t))
            return at(i) + " is shorter than its header";
        // Type numbers have their core meaning only in the core space; an event from another space
        // is checked for header length, time and order alone.
        if (h->space_id == abi::CLAP_CORE_EVENT_SPACE_ID) {
            const std::uint32_t size = core_event_size(h->type);
            if (size != 0 && h->size != size)
                return at(i) + " of type " + std::to_string(h->type) + " has " + std::to_string(h->size) +
                       " bytes, not " + std::to_string(size);
        }
        // Times count from 0, so in a block of 64 frames time 63 fits and 64 does not.
        if (frames != 0 && h->time >= frames)
            return at(i) + " lies beyond the block";
        // Equal times are in order; only a step back is a fault. This holds in a flush too, where
        // the block check above is off.
        if (h->time < last)
            return at(i) + " is out of time order";
        last = h->time;
    }
    return {};
}

InputEvents::InputEvents() {
    // The callbacks get back to this object through ctx, which is why the class cannot be copied:
    // a copy's list would still point at the original.
    list_.ctx = this;
    list_.size = [](const abi::clap_input_events_t* l) {
        return static_cast<std::uint32_t>(static_cast<const InputEvents*>(l->ctx)->events_.size());
    };
    list_.get = [](const abi::clap_input_events_t* l, std::uint32_t i) -> const abi::clap_event_header_t* {
        const auto* self = static_cast<const InputEvents*>(l->ctx);
        // An empty entry is how add_null stores its null, so it reads the same as an index past
        // the end.
        if (i >= self->events_.size() || self->events_[i].empty())
            return nullptr;
        return reinterpret_cast<const abi::clap_event_header_t*>(self->events_[i].data());
    };
}

InputEvents& InputEvents::add_raw(const abi::clap_event_header_t& event) {
    // Copies at least a whole header even when the event claims less, so a test can store an event
    // with a size that is too small. With a larger claim, that many bytes must be readable behind
    // the reference.
    const std::size_t size = std::max<std::size_t>(event.size, sizeof event);
    // Rounds up to whole 8-byte words, which gives the alignment: 20 bytes take (20 + 7) / 8 = 3
    // words.
    std::vector<std::uint64_t> bytes((size + 7) / 8);
    std::memcpy(bytes.data(), &event, size);
    events_.push_back(std::move(bytes));
    return *this;
}

InputEvents& InputEvents::add_null() {
    // An entry with no bytes, which list_.get hands out as null while size still counts it.
    events_.emplace_back();
    return *this;
}

std::string InputEvents::problem(std::uint32_t frames) const {
    return input_list_problem(&list_, frames);
}

OutputEvents::OutputEvents(Host& host) : host_(host) {
    // Room enough that taking events allocates nothing on the audio thread.
    pushed.reserve(4096);
    list_.ctx = this;
    list_.try_push = [](const abi::clap_output_events_t* l, const abi::clap_event_header_t* h) {
        return static_cast<OutputEvents*>(l->ctx)->take(h);
    };
}

// Starts the time order afresh for each call. Without it, a list reused for a second block would
// refuse an event at time 0 after one at time 50. What was pushed earlier stays in `pushed`.
void OutputEvents::begin(std::uint32_t frames) {
    frames_ = frames;
    last_time_ = 0;
}

// The tests run from the pointer outward: null, space, type, size, then time. Each relies on those
// before it, and the copies further down rely on the size having matched the type.
bool OutputEvents::take(const abi::clap_event_header_t* h) {
    std::string problem;
    if (h == nullptr) {
        problem = "pushed a null event";
    } else if (h->space_id != abi::CLAP_CORE_EVENT_SPACE_ID) {
        problem = "pushed an event outside the core event space";
    } else if (h->type != abi::CLAP_EVENT_PARAM_VALUE && h->type != abi::CLAP_EVENT_PARAM_GESTURE_BEGIN &&
               h->type != abi::CLAP_EVENT_PARAM_GESTURE_END && h->type != abi::CLAP_EVENT_NOTE_END) {
        problem = "pushed an event of type " + std::to_string(h->type) + ", which a plug-in does not send";
    } else if (h->size != core_event_size(h->type)) {
        problem = "pushed an event whose size does not match its type";
    } else if (frames_ == 0 ? h->time != 0 : h->time >= frames_) {
        problem = "pushed an event beyond the block";
    } else if (h->time < last_time_) {
        problem = "pushed events out of time order";
    }
    Pushed p{};
    if (problem.empty()) {
        p = {h->type, h->time, h->size, 0, 0.0};
        if (h->type == abi::CLAP_EVENT_PARAM_VALUE) {
            // Copied out rather than cast, so the read does not depend on how the plug-in aligned
            // its event.
            abi::clap_event_param_value_t ev;
            std::memcpy(&ev, h, sizeof ev);
            p.param_id = ev.param_id;
            p.value = ev.value;
        } else if (h->type != abi::CLAP_EVENT_NOTE_END) {
            abi::clap_event_param_gesture_t ev;
            std::memcpy(&ev, h, sizeof ev);
            p.param_id = ev.param_id;
            // Asked last because it changes the host's record of open gestures: an event refused
            // for any other reason must not open or close one.
            problem = host_.gesture(h->type == abi::CLAP_EVENT_PARAM_GESTURE_BEGIN, p.param_id);
        }
    }
    // A refused event leaves last_time_ alone. After times 5 and 3, an event at 4 is refused as
    // well, since 5 is still the last one taken.
    if (!problem.empty()) {
        host_.breach("plug-in " + problem);
        return false;
    }
    last_time_ = h->time;
    pushed.push_back(p);
    return true;
}

// ---- event builders -------------------------------------------------------------------------

abi::clap_event_header_t header(std::uint16_t type, std::uint32_t time, std::uint32_t size) {
    // The members are filled by position, in the order size, time, space, type, flags. The final 0
    // sets no flags.
    return {size, time, abi::CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

abi::clap_event_note_t note(std::uint16_t type, std::uint32_t time, std::int16_t port, std::int16_t channel,
                            std::int16_t key, double velocity) {
    abi::clap_event_note_t ev{};
    ev.header = header(type, time, sizeof ev);
    // An id of -1 means the note carries none, so it is matched by port, channel and key.
    ev.note_id = -1;
    ev.port_index = port;
    ev.channel = channel;
    ev.key = key;
    ev.velocity = velocity;
    return ev;
}

abi::clap_event_midi_t midi(std::uint32_t time, std::uint16_t port, std::uint8_t status, std::uint8_t data1,
                            std::uint8_t data2) {
    abi::clap_event_midi_t ev{};
    // The size in the header is that of the whole event, not of the header: input_list_problem
    // compares it with the type's exact size.
    ev.header = header(abi::CLAP_EVENT_MIDI, time, sizeof ev);
    ev.port_index = port;
    ev.data[0] = status;
    ev.data[1] = data1;
    ev.data[2] = data2;
    return ev;
}

abi::clap_event_param_value_t param(std::uint32_t time, abi::clap_id id, double value) {
    abi::clap_event_param_value_t ev{};
    ev.header = header(abi::CLAP_EVENT_PARAM_VALUE, time, sizeof ev);
    ev.param_id = id;
    // With note, port, channel and key all at -1, the value addresses the parameter as a whole
    // rather than particular notes.
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    return ev;
}

// ---- audio ----------------------------------------------------------------------------------

Block::Block(std::uint32_t frames, std::uint32_t channels, float fill)
    : samples(channels, std::vector<float>(frames, fill)) {
    // The channel vectors must not be resized or replaced after this: the raw pointers gathered
    // here are what the plug-in writes through.
    for (auto& c : samples)
        pointers.push_back(c.data());
    // Taken once all the pointers are in, since a growing vector may move its storage.
    out.data32 = pointers.data();
    out.channel_count = channels;
    // A steady time of -1 says that the host offers no running sample clock.
    proc.steady_time = -1;
    proc.frames_count = frames;
    // Points into this same object, so a Block cannot be copied. The event lists are filled in by
    // Host::process.
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
}

// ---- the host -------------------------------------------------------------------------------

// The audio thread, and what either thread may touch while the other runs.
struct Host::Shared {
    // Held for the handoff and for short updates, but not while a job runs, since the plug-in's
    // callbacks take it from inside that job.
    std::mutex lock;
    std::condition_variable changed;
    // A single slot: the audio thread empties it as it starts the job, so an empty slot does not
    // mean that the job has ended. `busy` tells that.
    std::function<void()> job;
    // True from audio_begin until the job has returned; the waits for the audio thread test this.
    bool busy = false;
    bool quit = false;
    // Written once as the thread starts, before the Host constructor returns, so later reads need
    // no lock.
    std::thread::id audio_id;
    std::vector<std::string> breaches;
    // Texts announced by expect_breach and not yet matched.
    std::vector<std::string> expected;
    std::thread thread;
};

Host::Host(HostOptions o, Reporter reporter)
    : options(o), reporter_(std::move(reporter)), shared_(std::make_unique<Shared>()),
      main_thread_(std::this_thread::get_id()) {
    host_.clap_version = options.clap_version;
    // The way back from the C record to this object; the static callbacks depend on it.
    host_.host_data = this;
    host_.name = options.name;
    host_.vendor = "Orvane Labs";
    host_.url = "";
    host_.version = "1";
    // The records are filled whatever the options say. Which of them the plug-in can reach is
    // decided in get_extension.
    host_.get_extension = &get_extension;
    host_.request_restart = &request_restart;
    host_.request_process = &request_process;
    host_.request_callback = &request_callback;
    log_ext_.log = &log_line;
    thread_check_ext_.is_main_thread = &is_main_thread;
    thread_check_ext_.is_audio_thread = &is_audio_thread;
    params_ext_.rescan = &params_rescan;
    params_ext_.clear = &params_clear;
    params_ext_.request_flush = &params_request_flush;
    state_ext_.mark_dirty = &state_mark_dirty;
    latency_ext_.changed = &latency_changed;
    gui_ext_.resize_hints_changed = &gui_resize_hints_changed;
    gui_ext_.request_resize = &gui_request_resize;
    gui_ext_.request_show = &gui_request_show;
    gui_ext_.request_hide = &gui_request_hide;
    gui_ext_.closed = &gui_closed;
    timer_ext_.register_timer = &timer_register;
    timer_ext_.unregister_timer = &timer_unregister;
    // Room set aside so that beginning a gesture on the audio thread normally allocates nothing.
    open_gestures_.reserve(1024);
    no_events_ = std::make_unique<InputEvents>();
    sink_ = std::make_unique<OutputEvents>(*this);

    Shared& s = *shared_;
    // Taken before the thread starts, so the new thread cannot store its id and signal until the
    // wait below has let go of the lock.
    std::unique_lock hold(s.lock);
    s.thread = std::thread([&s] {
        std::unique_lock l(s.lock);
        s.audio_id = std::this_thread::get_id();
        s.changed.notify_all();
        for (;;) {
            // Wakes for a job or for the end. A job still in the slot is run before the loop heeds
            // `quit`.
            s.changed.wait(l, [&] { return s.quit || s.job; });
            if (!s.job)
                return;
            std::function<void()> job = std::move(s.job);
            // A moved-from std::function is not certain to be empty, and a leftover one would be
            // run again.
            s.job = nullptr;
            // The lock is dropped for the job, because plug-in callbacks and breach take it on
            // this thread and would otherwise deadlock.
            l.unlock();
            job();
            l.lock();
            // Cleared after the job returns, under the lock again, so whoever waits sees
            // everything that the job wrote.
            s.busy = false;
            s.changed.notify_all();
        }
    });
    // on_audio_thread reads audio_id without a lock, so the constructor does not return before the
    // id is there.
    s.changed.wait(hold, [&] { return s.audio_id != std::thread::id{}; });
}

Host::~Host() {
    // The order matters: the instance goes first, then its entry is shut down, then the library is
    // unmapped, as each step runs code that the next one takes away. The audio thread must still
    // be alive here, because destroy may stop processing on it.
    destroy();
    if (entry_initialised_)
        entry_->deinit();
    if (library_ != nullptr)
        dlclose(library_);
    std::vector<std::string> unmet;
    {
        std::unique_lock l(shared_->lock);
        // Lets a running job finish before asking the thread to leave.
        shared_->changed.wait(l, [&] { return !shared_->busy; });
        shared_->quit = true;
        shared_->changed.notify_all();
        // Taken out under the lock but reported after the join, so the reporter runs with no lock
        // held and no audio thread beside it.
        unmet = std::move(shared_->expected);
    }
    shared_->thread.join();
    for (const auto& e : unmet) {
        // Goes to the reporter alone; it is not added to the list that breaches returns.
        if (reporter_)
            reporter_("an expected breach never came: " + e);
    }
}

bool Host::on_audio_thread() const {
    return std::this_thread::get_id() == shared_->audio_id;
}

void Host::expect_breach(std::string part) {
    std::lock_guard l(shared_->lock);
    // Each announcement covers one breach, so a rule broken twice on purpose must be announced
    // twice.
    shared_->expected.push_back(std::move(part));
}

std::vector<std::string> Host::breaches() const {
    std::lock_guard l(shared_->lock);
    return shared_->breaches;
}

void Host::breach(const std::string& what) {
    {
        std::lock_guard l(shared_->lock);
        // Recorded before the expectations are looked at, so breaches lists the announced ones as
        // well.
        shared_->breaches.push_back(what);
        auto& expected = shared_->expected;
        // The first announced text found anywhere in the breach is used up. Announcing "beyond the
        // block" takes "plug-in pushed an event beyond the block", and a second such breach is
        // then reported.
        const auto it = std::find_if(expected.begin(), expected.end(), [&](const std::string& part) {
            return what.find(part) != std::string::npos;
        });
        if (it != expected.end()) {
            expected.erase(it);
            return;
        }
    }
    // Outside the lock, so a reporter may itself call breaches or expect_breach.
    if (reporter_)
        reporter_(what);
}

void Host::require_main(const char* call) {
    // Only reports: the caller carries on, so the plug-in still receives the misplaced call.
    if (!on_main_thread())
        breach(std::string(call) + " off the main thread");
}

void Host::require_audio(const char* call) {
    if (!on_audio_thread())
        breach(std::string(call) + " off the audio thread");
}

// ---- entry and factory ----------------------------------------------------------------------

bool Host::load(const std::string& path) {
    require_main("host: loading a plug-in");
    // RTLD_NOW resolves every symbol here, so a missing one fails the load instead of a later
    // call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded after it.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | KEEP_MAPPED);
    if (library_ == nullptr) {
        error_ = dlerror();
        return false;
    }
    const auto* entry = static_cast<const abi::clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
    // The library stays open on this path; the destructor closes it.
    if (entry == nullptr) {
        error_ = path + " exports no clap_entry";
        return false;
    }
    return use_entry(entry, path.c_str());
}

bool Host::use_entry(const abi::clap_plugin_entry_t* entry, const char* path) {
    require_main("host: entry init");
    // factory_ is tested too, so an entry is also refused after use_factory.
    if (entry_ != nullptr || factory_ != nullptr) {
        breach("host: a second entry on one host");
        return false;
    }
    const auto v = entry->clap_version;
    // Only the major number decides; any 1.x entry passes.
    if (v.major != 1) {
        error_ = "unsupported CLAP version " + std::to_string(v.major) + "." + std::to_string(v.minor);
        return false;
    }
    if (entry->init == nullptr || entry->deinit == nullptr || entry->get_factory == nullptr) {
        breach("plug-in entry without its functions");
        return false;
    }
    // Set before init, so after a failed init this host refuses another entry. The separate flag
    // below keeps the destructor from calling deinit on an entry whose init failed.
    entry_ = entry;
    if (!entry->init(path)) {
        error_ = "clap_entry.init failed";
        return false;
    }
    // Raised before the factory is fetched: an entry without a factory was still initialised and
    // is owed its deinit.
    entry_initialised_ = true;
    factory_ =
        static_cast<const abi::clap_plugin_factory_t*>(entry->get_factory(abi::CLAP_PLUGIN_FACTORY_ID));
    if (factory_ == nullptr) {
        error_ = "no plug-in factory";
        return false;
    }
    return true;
}

bool Host::use_factory(const abi::clap_plugin_factory_t* factory) {
    if (factory == nullptr) {
        error_ = "no plug-in factory";
        return false;
    }
    // entry_ stays null on this path, so the destructor has no deinit to call.
    factory_ = factory;
    return true;
}

// ---- the instance ---------------------------------------------------------------------------

const abi::clap_plugin_t* Host::create_uninitialised(const char* plugin_id) {
    require_main("host: create_plugin");
    if (plugin_ != nullptr) {
        breach("host: a second instance on one host");
        return nullptr;
    }
    if (factory_ == nullptr) {
        error_ = "no plug-in factory";
        return nullptr;
    }
    // Without an id the factory's first descriptor decides. Its id is also what check_created
    // compares the new instance with.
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
    // While this is set, `of` reports any callback from the plug-in, which may not use the host
    // before its init.
    creating_ = true;
    const abi::clap_plugin_t* p = factory_->create_plugin(factory_, &host_, plugin_id);
    creating_ = false;
    if (p == nullptr) {
        error_ = std::string("could not create ") + plugin_id;
        return nullptr;
    }
    check_created(p, plugin_id);
    plugin_ = p;
    return p;
}

void Host::check_created(const abi::clap_plugin_t* p, const char* plugin_id) {
    // The null tests come first so that strcmp never gets a null string. The required fields below
    // are looked at only once the descriptor is known to exist and to match.
    if (p->desc == nullptr || p->desc->id == nullptr || std::strcmp(p->desc->id, plugin_id) != 0)
        breach("plug-in instance of " + std::string(plugin_id) + " carries another descriptor");
    else if (p->desc->name == nullptr || p->desc->vendor == nullptr || p->desc->version == nullptr ||
             p->desc->features == nullptr)
        breach("plug-in descriptor of " + std::string(plugin_id) + " leaves a required field null");
    if (p->init == nullptr || p->destroy == nullptr || p->activate == nullptr || p->deactivate == nullptr ||
        p->start_processing == nullptr || p->stop_processing == nullptr || p->reset == nullptr ||
        p->process == nullptr || p->get_extension == nullptr || p->on_main_thread == nullptr)
        breach("plug-in record of " + std::string(plugin_id) + " leaves a function null");
}

const abi::clap_plugin_t* Host::create(const char* plugin_id) {
    const abi::clap_plugin_t* p = create_uninitialised(plugin_id);
    if (p == nullptr)
        return nullptr;
    require_main("host: init");
    if (!p->init(p)) {
        // The text is built before destroy, since the descriptor may go away with the instance.
        error_ = std::string("init of ") + p->desc->id + " failed";
        // A plug-in whose init failed must still be destroyed. forget_plugin then clears the
        // record and reports any timer that init left behind.
        p->destroy(p);
        forget_plugin();
        return nullptr;
    }
    // activate asks for this, so an instance from create_uninitialised is refused there even if a
    // test ran init through the record.
    initialised_ = true;
    return p;
}

void Host::destroy() {
    if (plugin_ == nullptr)
        return;
    require_main("host: destroy");
    // stop_processing belongs on the audio thread, so it is sent there and awaited before the main
    // thread deactivates.
    if (processing_)
        audio([this] { stop_processing(); });
    if (active_)
        deactivate();
    plugin_->destroy(plugin_);
    forget_plugin();
}

// The instance's gestures run from one list to the next (a drag may begin in one block and end
// in a later flush); the plug-in never hands out two lists at once.
std::string Host::gesture(bool begin, abi::clap_id param) {
    // One gesture may be open per parameter, while different parameters may overlap. Beginning 7
    // twice is a fault and leaves the first one open, so a single end still closes it.
    const auto open = std::find(open_gestures_.begin(), open_gestures_.end(), param);
    if (begin) {
        if (open != open_gestures_.end())
            return "began a gesture on parameter " + std::to_string(param) + " twice";
        open_gestures_.push_back(param);
    } else {
        if (open == open_gestures_.end())
            return "ended a gesture on parameter " + std::to_string(param) + " it never began";
        open_gestures_.erase(open);
    }
    return {};
}

void Host::forget_plugin() {
    plugin_ = nullptr;
    // Gestures still open are dropped without a breach, so the next instance starts with none.
    open_gestures_.clear();
    initialised_ = active_ = processing_ = false;
    callback_pending_ = false;
    // A timer left here would fire into the next instance. The list is emptied before the breach
    // goes out, so one forgotten set is reported once.
    if (!timers.empty()) {
        timers.clear();
        breach("plug-in destroyed with timers still registered");
    }
}

bool Host::activate(double sample_rate, std::uint32_t min_frames, std::uint32_t max_frames) {
    require_main("host: activate");
    if (plugin_ == nullptr || !initialised_) {
        breach("host: activate before init");
        return false;
    }
    if (active_)
        breach("host: activate on an active instance");
    // Written as a negated comparison so that a NaN sample rate is caught too.
    if (!(sample_rate > 0.0) || min_frames < 1 || min_frames > max_frames)
        breach("host: activate with a sample rate or block sizes no host gives");
    // The ports may change only while inactive: read them here, on the main thread, for the
    // checks of every block until the next activation.
    inputs_.clear();
    outputs_.clear();
    if (const auto* ports = ext<abi::clap_plugin_audio_ports_t>(abi::CLAP_EXT_AUDIO_PORTS)) {
        for (bool input : {true, false}) {
            auto& infos = input ? inputs_ : outputs_;
            const std::uint32_t n = ports->count(plugin_, input);
            for (std::uint32_t i = 0; i < n; ++i) {
                abi::clap_audio_port_info_t info{};
                if (!ports->get(plugin_, i, input, &info))
                    breach("plug-in audio port " + std::to_string(i) + " has no info");
                // Added even when `get` failed, in its initial state, so that entry i here still
                // describes port i.
                infos.push_back(info);
            }
        }
    }
    // Marks the only time during which latency_changed accepts a call.
    activating_ = true;
    const bool ok = plugin_->activate(plugin_, sample_rate, min_frames, max_frames);
    activating_ = false;
    // The block limits are taken over on success alone; after a refusal, active_ and the limits
    // stay as they were.
    if (ok) {
        active_ = true;
        min_frames_ = min_frames;
        max_frames_ = max_frames;
    }
    return ok;
}

void Host::deactivate() {
    require_main("host: deactivate");
    if (!active_) {
        breach("host: deactivate on an inactive instance");
        return;
    }
    // Reported, yet the call still goes through, and afterwards both flags are down.
    if (processing_)
        breach("host: deactivate while processing");
    plugin_->deactivate(plugin_);
    active_ = processing_ = false;
}

// ---- the audio thread -----------------------------------------------------------------------

void Host::audio(const std::function<void()>& f) {
    // Already there: run it directly. Handing it over would make the thread wait for itself.
    if (on_audio_thread()) {
        f();
        return;
    }
    audio_begin(f);
    audio_wait();
}

void Host::audio_begin(std::function<void()> f) {
    std::unique_lock l(shared_->lock);
    if (shared_->busy) {
        // breach takes the same lock, so it is released for the report. The job is not lost: it is
        // handed over once the earlier one has ended.
        l.unlock();
        breach("host: the audio thread is still busy");
        l.lock();
        shared_->changed.wait(l, [&] { return !shared_->busy; });
    }
    // Set here rather than by the audio thread, so an audio_wait that follows at once waits even
    // if that thread has not woken yet.
    shared_->busy = true;
    shared_->job = std::move(f);
    shared_->changed.notify_all();
}

void Host::audio_wait() {
    std::unique_lock l(shared_->lock);
    // Returns at once when nothing is running.
    shared_->changed.wait(l, [&] { return !shared_->busy; });
}

bool Host::start_processing() {
    require_audio("host: start_processing");
    // Refused before the plug-in is called, as the checks on processing_ elsewhere count on
    // processing implying an active instance.
    if (!active_) {
        breach("host: start_processing on an inactive instance");
        return false;
    }
    if (processing_)
        breach("host: start_processing twice");
    const bool ok = plugin_->start_processing(plugin_);
    // A repeated start that the plug-in refuses does not clear the flag left by the first.
    processing_ = processing_ || ok;
    return ok;
}

void Host::stop_processing() {
    require_audio("host: stop_processing");
    // The plug-in is not called for a stop without a start, and one stop lowers the flag, so a
    // second stop is a breach too.
    if (!processing_) {
        breach("host: stop_processing without start_processing");
        return;
    }
    plugin_->stop_processing(plugin_);
    processing_ = false;
}

void Host::reset() {
    require_audio("host: reset");
    // Needs an active instance but not a processing one.
    if (!active_) {
        breach("host: reset on an inactive instance");
        return;
    }
    plugin_->reset(plugin_);
}

std::string Host::buffer_problem(const abi::clap_process_t& p) const {
    for (bool input : {true, false}) {
        const auto& ports = input ? inputs_ : outputs_;
        const std::uint32_t count = input ? p.audio_inputs_count : p.audio_outputs_count;
        const abi::clap_audio_buffer_t* buffers = input ? p.audio_inputs : p.audio_outputs;
        const char* side = input ? "input" : "output";
        const auto at = [&](std::uint32_t i) { return std::string(side) + " buffer " + std::to_string(i); };
        // Buffers pair with ports by index, so the counts must agree before ports[i] is read
        // below. With one output port, zero or two output buffers end the check here.
        if (count != ports.size())
            return std::to_string(count) + " " + side + " buffers for " + std::to_string(ports.size()) +
                   " ports";
        if (count > 0 && buffers == nullptr)
            return std::string("an ") + side + " buffer count without buffers";
        for (std::uint32_t i = 0; i < count; ++i) {
            const abi::clap_audio_buffer_t& b = buffers[i];
            // Compared with the port as it was at activation: a two-channel Block on a mono port
            // gives "has 2 channels, its port 1".
            if (b.channel_count != ports[i].channel_count)
                return at(i) + " has " + std::to_string(b.channel_count) + " channels, its port " +
                       std::to_string(ports[i].channel_count);
            if (b.data32 == nullptr)
                return at(i) + " has no 32-bit channels";
            // 64-bit channels may come alongside the 32-bit ones, but only where the port's flags
            // say that it takes them.
            if (b.data64 != nullptr && (ports[i].flags & abi::CLAP_AUDIO_PORT_SUPPORTS_64BITS) == 0)
                return at(i) + " has 64-bit channels its port does not take";
            for (std::uint32_t c = 0; c < b.channel_count; ++c) {
                if (b.data32[c] == nullptr)
                    return at(i) + " channel " + std::to_string(c) + " is null";
            }
        }
    }
    return {};
}

abi::clap_process_status Host::process(const abi::clap_process_t& p) {
    require_audio("host: process");
    // This and the checks below report and go on; the plug-in still gets the call, and one block
    // can yield several breaches.
    if (!processing_)
        breach("host: process outside start_processing and stop_processing");
    // The range is the one given to the last successful activate, both ends included: with
    // 1..4096, a block of 4096 passes and 4097 is a breach.
    if (p.frames_count < min_frames_ || p.frames_count > max_frames_)
        breach("host: a block of " + std::to_string(p.frames_count) + " frames outside the activation's " +
               std::to_string(min_frames_) + ".." + std::to_string(max_frames_));
    if (const std::string problem = buffer_problem(p); !problem.empty())
        breach("host: " + problem);
    // Walks the list through its own functions, as the plug-in will, so it also covers lists that
    // are not InputEvents.
    if (const std::string problem = input_list_problem(p.in_events, p.frames_count); !problem.empty())
        breach("host: " + problem);
    if (p.out_events == nullptr || p.out_events->try_push == nullptr)
        breach("host: process without an output list");
    if (p.transport != nullptr && (p.transport->header.type != abi::CLAP_EVENT_TRANSPORT ||
                                   p.transport->header.size != sizeof(abi::clap_event_transport_t)))
        breach("host: a transport that is not a transport event");
    const abi::clap_process_status status = plugin_->process(plugin_, &p);
    // The valid answers are consecutive numbers from CLAP_PROCESS_ERROR to CLAP_PROCESS_SLEEP, so
    // a range test covers them all. An error answer is valid and goes back to the caller.
    if (status < abi::CLAP_PROCESS_ERROR || status > abi::CLAP_PROCESS_SLEEP)
        breach("plug-in process answered " + std::to_string(status));
    return status;
}

abi::clap_process_status Host::process(Block& b, const InputEvents* in, OutputEvents* out) {
    OutputEvents& sink = out != nullptr ? *out : *sink_;
    // Must come before the call: `take` measures event times against the length set here.
    sink.begin(b.proc.frames_count);
    b.proc.in_events = (in != nullptr ? in : no_events_.get())->list();
    b.proc.out_events = sink.list();
    const abi::clap_process_status status = process(b.proc);
    // Events in the host's own sink are checked and then dropped, so they do not pile up over many
    // blocks. A list passed by the caller keeps its events.
    sink_->pushed.clear();  // keeps its room
    return status;
}

// ---- calls through the plug-in's extensions -------------------------------------------------

void Host::flush(const InputEvents* in, OutputEvents* out) {
    // The thread this call belongs to depends on the state: while active, a flush from the main
    // thread could run beside process.
    if (active_)
        require_audio("host: params.flush while active");
    else
        require_main("host: params.flush while inactive");
    const auto* params = ext<abi::clap_plugin_params_t>(abi::CLAP_EXT_PARAMS);
    if (params == nullptr || params->flush == nullptr) {
        breach("host: params.flush of a plug-in without parameters");
        return;
    }
    if (in != nullptr) {
        // Zero frames turn off the block check, while sizes and time order still count.
        if (const std::string problem = in->problem(0); !problem.empty())
            breach("host: " + problem);
    }
    OutputEvents& sink = out != nullptr ? *out : *sink_;
    // Puts the sink in flush mode, where `take` refuses any event whose time is not 0.
    sink.begin(0);
    params->flush(plugin_, (in != nullptr ? in : no_events_.get())->list(), sink.list());
    sink_->pushed.clear();
}

namespace {

// What the save callback reaches through ctx. It borrows the caller's vector, so it must not
// outlive the save call.
struct WriteStream {
    Host* host;
    std::vector<std::uint8_t>* out;
    std::uint64_t chunk;
};

struct ReadStream {
    Host* host;
    std::span<const std::uint8_t> blob;
    std::uint64_t chunk;
    // Bytes handed out so far; it never passes the blob's size.
    std::size_t at = 0;
};

}  // namespace

bool Host::save(std::vector<std::uint8_t>& out, std::uint64_t chunk) {
    require_main("host: state.save");
    const auto* state = ext<abi::clap_plugin_state_t>(abi::CLAP_EXT_STATE);
    if (state == nullptr) {
        error_ = "the plug-in has no state";
        return false;
    }
    // A chunk of 0 would accept nothing and leave a plug-in that retries looping for ever, so it
    // counts as 1.
    WriteStream w{this, &out, chunk == 0 ? 1 : chunk};
    abi::clap_ostream_t s{&w, [](const abi::clap_ostream_t* s, const void* buffer, std::uint64_t size) {
                              auto* w = static_cast<WriteStream*>(s->ctx);
                              // A null buffer with size 0 is let through as an empty write; with
                              // bytes promised it is a breach, and the stream answers -1.
                              if (buffer == nullptr && size > 0) {
                                  w->host->breach("plug-in wrote a null buffer to the state stream");
                                  return std::int64_t{-1};
                              }
                              // A short write is the point: with a chunk of 4, a write of 10 bytes
                              // takes 4 and returns 4, and the plug-in must come back for the
                              // remaining 6.
                              const std::uint64_t take = std::min(size, w->chunk);
                              const auto* b = static_cast<const std::uint8_t*>(buffer);
                              w->out->insert(w->out->end(), b, b + take);
                              return static_cast<std::int64_t>(take);
                          }};
    return state->save(plugin_, &s);
}

bool Host::load(std::span<const std::uint8_t> blob, std::uint64_t chunk) {
    require_main("host: state.load");
    const auto* state = ext<abi::clap_plugin_state_t>(abi::CLAP_EXT_STATE);
    if (state == nullptr) {
        error_ = "the plug-in has no state";
        return false;
    }
    ReadStream r{this, blob, chunk == 0 ? 1 : chunk};
    abi::clap_istream_t s{
        &r, [](const abi::clap_istream_t* s, void* buffer, std::uint64_t size) {
            auto* r = static_cast<ReadStream*>(s->ctx);
            if (buffer == nullptr && size > 0) {
                r->host->breach("plug-in read the state stream into a null buffer");
                return std::int64_t{-1};
            }
            const std::uint64_t left = r->blob.size() - r->at;
            // The smallest of the request, the chunk and the rest. A blob of 5 bytes with a chunk
            // of 2 gives 2, 2, 1 and then 0, which marks the end of the stream.
            const std::size_t take = static_cast<std::size_t>(std::min({size, r->chunk, left}));
            // An empty span may have a null data pointer, which memcpy must not be given even for
            // zero bytes.
            if (take > 0)
                std::memcpy(buffer, r->blob.data() + r->at, take);
            r->at += take;
            return static_cast<std::int64_t>(take);
        }};
    return state->load(plugin_, &s);
}

void Host::run_timers() {
    require_main("host: on_timer");
    const auto* timer = ext<abi::clap_plugin_timer_support_t>(abi::CLAP_EXT_TIMER_SUPPORT);
    if (timer == nullptr || timer->on_timer == nullptr) {
        // Having no timer extension is fine until a timer is registered, as there would be no way
        // to fire it.
        if (!timers.empty())
            breach("plug-in registered timers without timer support of its own");
        return;
    }
    // A copy, because on_timer may register or unregister and so change `timers` under the loop. A
    // timer added during this turn waits for the next one.
    const std::vector<Timer> now = timers;
    for (const Timer& t : now) {
        // A timer the plug-in let go of in an earlier call of this turn does not fire.
        const bool live =
            std::any_of(timers.begin(), timers.end(), [&](const Timer& x) { return x.id == t.id; });
        // plugin_ is tested each time round, since a callback may lead to the instance being
        // forgotten.
        if (live && plugin_ != nullptr)
            timer->on_timer(plugin_, t.id);
    }
}

void Host::idle() {
    require_main("host: idle");
    if (plugin_ == nullptr)
        return;
    bool callback = false;
    {
        std::lock_guard l(shared_->lock);
        // Read and cleared in one step before the call, so a request made inside on_main_thread
        // survives for the next idle turn. Several requests before one turn lead to a single call.
        callback = std::exchange(callback_pending_, false);
    }
    // Called with the lock released, since the plug-in may ask for another callback from in here
    // and request_callback takes that lock.
    if (callback)
        plugin_->on_main_thread(plugin_);
    run_timers();
}

// ---- what the plug-in calls -----------------------------------------------------------------

Host* Host::of(const abi::clap_host_t* h) {
    Host* self = static_cast<Host*>(h->host_data);
    // The callbacks come through here before they take the lock, because this breach needs it.
    if (self->creating_)
        self->breach("plug-in called the host back inside create_plugin");
    return self;
}

const void* Host::get_extension(const abi::clap_host_t* h, const char* id) {
    Host* self = of(h);
    if (id == nullptr) {
        self->breach("plug-in asked for a host extension with a null id");
        return nullptr;
    }
    // A view, so the ids are compared by their characters and not by address.
    const std::string_view want = id;
    const HostOptions& o = self->options;
    if (want == abi::CLAP_EXT_LOG && o.log)
        return &self->log_ext_;
    if (want == abi::CLAP_EXT_THREAD_CHECK && o.thread_check)
        return &self->thread_check_ext_;
    if (want == abi::CLAP_EXT_PARAMS && o.params)
        return &self->params_ext_;
    if (want == abi::CLAP_EXT_STATE && o.state)
        return &self->state_ext_;
    if (want == abi::CLAP_EXT_LATENCY && o.latency)
        return &self->latency_ext_;
    if (want == abi::CLAP_EXT_GUI && o.gui)
        return &self->gui_ext_;
    if (want == abi::CLAP_EXT_TIMER_SUPPORT && o.timer_support)
        return &self->timer_ext_;
    // An extension switched off in the options looks the same as one this host does not know.
    return nullptr;
}

void Host::request_restart(const abi::clap_host_t* h) {
    Host* self = of(h);
    std::lock_guard l(self->shared_->lock);
    // Only counted: the host does not restart by itself, so a test reads the number and acts on
    // it.
    ++self->restart_requests;
}

void Host::request_process(const abi::clap_host_t* h) {
    Host* self = of(h);
    std::lock_guard l(self->shared_->lock);
    ++self->process_requests;
}

void Host::request_callback(const abi::clap_host_t* h) {
    Host* self = of(h);
    std::lock_guard l(self->shared_->lock);
    ++self->callback_requests;
    // Shared with idle under the lock, as the request may come from any thread.
    self->callback_pending_ = true;
}

void Host::log_line(const abi::clap_host_t* h, abi::clap_log_severity severity, const char* msg) {
    Host* self = of(h);
    // Reported, and the line is still recorded, with "(null)" as its text.
    if (msg == nullptr)
        self->breach("plug-in logged a null message");
    const std::string line = text(msg);
    if (self->options.echo_log)
        std::fprintf(stderr, "%s: plug-in %s: %s\n", self->options.name,
                     severity >= abi::CLAP_LOG_ERROR ? "error" : "log", line.c_str());
    {
        std::lock_guard l(self->shared_->lock);
        self->log.push_back({severity, line});
        if (severity == abi::CLAP_LOG_ERROR)
            self->errors.push_back(line);
        if (severity == abi::CLAP_LOG_HOST_MISBEHAVING)
            self->misbehaving.push_back(line);
    }
    // The plug-in saw us break a rule: as much a breach as one the host noticed itself.
    if (severity == abi::CLAP_LOG_HOST_MISBEHAVING)
        self->breach("host misbehaving, says the plug-in: " + line);
}

bool Host::is_main_thread(const abi::clap_host_t* h) {
    return of(h)->on_main_thread();
}

bool Host::is_audio_thread(const abi::clap_host_t* h) {
    return of(h)->on_audio_thread();
}

void Host::params_rescan(const abi::clap_host_t* h, std::uint32_t flags) {
    Host* self = of(h);
    self->require_main("plug-in params.rescan");
    // Rescanning everything may change the set of parameters, so the plug-in must be inactive;
    // narrower flags pass at any time.
    if ((flags & abi::CLAP_PARAM_RESCAN_ALL) != 0 && self->active_)
        self->breach("plug-in params.rescan of everything while active");
    // Taken after the checks, since each of them may call breach.
    std::lock_guard l(self->shared_->lock);
    self->rescans.push_back(flags);
}

void Host::params_clear(const abi::clap_host_t* h, abi::clap_id, std::uint32_t) {
    Host* self = of(h);
    self->require_main("plug-in params.clear");
    std::lock_guard l(self->shared_->lock);
    ++self->clears;
}

void Host::params_request_flush(const abi::clap_host_t* h) {
    // Any thread may ask but the audio thread, which flushes in process anyway.
    Host* self = of(h);
    if (self->on_audio_thread())
        self->breach("plug-in params.request_flush from the audio thread");
    std::lock_guard l(self->shared_->lock);
    ++self->flush_requests;
}

void Host::state_mark_dirty(const abi::clap_host_t* h) {
    Host* self = of(h);
    self->require_main("plug-in state.mark_dirty");
    std::lock_guard l(self->shared_->lock);
    ++self->dirty_marks;
}

void Host::latency_changed(const abi::clap_host_t* h) {
    // Only an activation may change the latency; at any other time a plug-in asks for a restart.
    Host* self = of(h);
    self->require_main("plug-in latency.changed");
    // activating_ is up only while the plug-in's activate runs, so a call made just after it
    // returns is already a breach.
    if (!self->activating_)
        self->breach("plug-in latency.changed outside activate");
    std::lock_guard l(self->shared_->lock);
    ++self->latency_changes;
}

void Host::gui_resize_hints_changed(const abi::clap_host_t* h) {
    Host* self = of(h);
    std::lock_guard l(self->shared_->lock);
    ++self->resize_hints_changes;
}

bool Host::gui_request_resize(const abi::clap_host_t* h, std::uint32_t width, std::uint32_t height) {
    Host* self = of(h);
    std::lock_guard l(self->shared_->lock);
    // Noted whatever the answer, so a refused request can be seen as well.
    self->resizes.emplace_back(width, height);
    return self->options.accept_resize;
}

bool Host::gui_request_show(const abi::clap_host_t* h) {
    // Called for its check alone: a plug-in that asks this inside create_plugin is reported, and
    // the answer is yes either way.
    of(h);
    return true;
}

bool Host::gui_request_hide(const abi::clap_host_t* h) {
    of(h);
    return true;
}

void Host::gui_closed(const abi::clap_host_t* h, bool) {
    of(h);
}

bool Host::timer_register(const abi::clap_host_t* h, std::uint32_t period_ms, abi::clap_id* id) {
    Host* self = of(h);
    self->require_main("plug-in timer_support.register_timer");
    // A zero period is refused, as is a null id, which would leave the plug-in nothing to
    // unregister with.
    if (id == nullptr || period_ms == 0) {
        self->breach("plug-in register_timer with a null id or a zero period");
        return false;
    }
    // With timer_period_ms at 16, a request for 30 is refused and noted, so a test can watch the
    // plug-in try other periods. This is an answer, not a breach.
    if (self->options.timer_period_ms != 0 && period_ms != self->options.timer_period_ms) {
        self->refused_periods.push_back(period_ms);
        return false;
    }
    *id = self->next_timer_++;
    // Ids count up from 1 and are not reused, even for a later instance, so a stale id cannot
    // match a newer timer.
    self->timers.push_back({*id, period_ms});
    self->registered.push_back(*id);
    return true;
}

bool Host::timer_unregister(const abi::clap_host_t* h, abi::clap_id id) {
    Host* self = of(h);
    self->require_main("plug-in timer_support.unregister_timer");
    const auto it =
        std::find_if(self->timers.begin(), self->timers.end(), [&](const Timer& t) { return t.id == id; });
    // Also reached when a timer is unregistered twice, because the first call removed it.
    if (it == self->timers.end()) {
        self->breach("plug-in unregister_timer of an unknown timer");
        return false;
    }
    self->timers.erase(it);
    self->unregistered.push_back(id);
    return true;
}

}  // namespace test_support::clap
