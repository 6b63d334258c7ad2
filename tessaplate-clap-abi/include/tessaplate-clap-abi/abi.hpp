// Our declarations of the CLAP 1.2.2 C ABI: only what the plug-in and our test host use.
// Layouts, function order, ids and constants follow the published ABI exactly; real hosts load
// us through these records, so every struct carries size and offset checks below.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaplate_clap::abi {

// The records have C language linkage; the constants are plain `constexpr` (internal linkage),
// so none of them becomes a global C symbol that could meet a host's own of the same name.
extern "C" {

// ---- basics ---------------------------------------------------------------------------------

struct clap_version_t {
    // Three 32-bit fields give 12 bytes with 4-byte alignment. A record that starts with a version
    // and goes on with a pointer therefore has 4 bytes of padding at offset 12, and the pointer
    // lands at 16.
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

constexpr uint32_t CLAP_VERSION_MAJOR = 1;
constexpr uint32_t CLAP_VERSION_MINOR = 2;
constexpr uint32_t CLAP_VERSION_REVISION = 2;
// Built from the three constants above, so a version bump is made there and this value cannot
// drift from them.
constexpr clap_version_t CLAP_VERSION = {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION};

using clap_id = uint32_t;
// All bits set, 4294967295. It marks "no id", so a real parameter, port or timer must not use it.
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Both sizes count bytes, terminator included, and are array bounds inside records. Changing one
// moves every later field: in clap_param_info_t, module starts at 16 + 256 = 272 and min_value at
// 272 + 1024 = 1296.
constexpr std::size_t CLAP_NAME_SIZE = 256;
constexpr std::size_t CLAP_PATH_SIZE = 1024;

using clap_beattime = int64_t;  // 2^31 units per beat
using clap_sectime = int64_t;   // 2^31 units per second
// Fixed-point scale: multiply beats by it to store them and divide to read them back, so 1.5 beats
// is 3221225472. The shift starts from an int64_t because the result does not fit a 32-bit int.
constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t{1} << 31;
constexpr int64_t CLAP_SECTIME_FACTOR = int64_t{1} << 31;

struct clap_host_t;
struct clap_plugin_t;
// The process callback in clap_plugin_t takes a pointer to this record well before its definition,
// and an incomplete type is enough for that.
struct clap_process_t;

// ---- host -----------------------------------------------------------------------------------

struct clap_host_t {
    clap_version_t clap_version;
    // Belongs to the host. Each callback below receives the host record again, which lets the host
    // find its own object through this pointer; the plug-in leaves it alone.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // The result is untyped: the caller casts it to the record that goes with the id, for example
    // clap_host_log_t for CLAP_EXT_LOG. Null means the host does not offer that extension, so
    // check before use.
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    // The three requests only ask. The host acts later, so a caller must not expect the restart or
    // the callback to have happened on return.
    void (*request_restart)(const clap_host_t* host);
    void (*request_process)(const clap_host_t* host);
    // The answer to this request is a later call of the plug-in's on_main_thread, which makes it
    // the way to move work off the audio thread.
    void (*request_callback)(const clap_host_t* host);
};

// ---- plug-in descriptor, plug-in, factory, entry --------------------------------------------

struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    // The key a host passes to create_plugin and keeps in saved projects, so it has to stay the
    // same between releases.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // There is no separate count, so a reader walks the array until it meets the null pointer;
    // leaving that out sends the reader past the end.
    const char* const* features;  // null-terminated
};

using clap_process_status = int32_t;
// Zero is the error value, so a status that was merely zero-initialised reads as a failed block,
// not as a successful one.
constexpr clap_process_status CLAP_PROCESS_ERROR = 0;
constexpr clap_process_status CLAP_PROCESS_CONTINUE = 1;
constexpr clap_process_status CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2;
constexpr clap_process_status CLAP_PROCESS_TAIL = 3;
constexpr clap_process_status CLAP_PROCESS_SLEEP = 4;

// The usual life of an instance is init, activate, start_processing, any number of process calls,
// stop_processing, deactivate and destroy. The middle steps may repeat, for instance when the
// sample rate changes.
struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    // The plug-in's counterpart of host_data: the callbacks are plain function pointers without a
    // bound object, so each one reaches its instance through this pointer.
    void* plugin_data;
    bool (*init)(const clap_plugin_t* plugin);
    void (*destroy)(const clap_plugin_t* plugin);
    // The two frame counts bound the frames_count of later process calls, so buffers can be sized
    // here for max_frames_count and the audio thread need not allocate.
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin_t* plugin);
    bool (*start_processing)(const clap_plugin_t* plugin);
    void (*stop_processing)(const clap_plugin_t* plugin);
    void (*reset)(const clap_plugin_t* plugin);
    // Runs on the audio thread. The process record and the buffers and event lists it points to
    // are valid for this call only.
    clap_process_status (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    // Same contract as the host's get_extension, in the other direction: the id decides which
    // record the caller casts to, and null means unsupported.
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin_t* plugin);
};

// A host passes this to get_factory and casts the answer to clap_plugin_factory_t.
constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory_t {
    uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    // The index runs from 0 to get_plugin_count minus 1.
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory,
                                                             uint32_t index);
    // Picks the plug-in by the id from its descriptor, not by index. The new instance still needs
    // its init call, and its destroy callback releases it.
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};

// The first record a host reads from the library. Its init must succeed before get_factory is
// used, and deinit comes last.
struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
};

// ---- events ---------------------------------------------------------------------------------

constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Every event record has this header as its first member, so a pointer to the header is also a
// pointer to the whole event. Check space_id and type before casting to the larger record; size
// lets a reader copy an event it does not understand.
struct clap_event_header_t {
    uint32_t size;  // whole event, header included
    uint32_t time;  // frame offset in the block
    uint16_t space_id;
    // The number has meaning only together with space_id: the CLAP_EVENT_ values below apply in
    // the core space, 0.
    uint16_t type;
    uint32_t flags;
};

constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// On, off, choke and end all use clap_event_note_t and differ only in this type number.
constexpr uint16_t CLAP_EVENT_NOTE_ON = 0;
constexpr uint16_t CLAP_EVENT_NOTE_OFF = 1;
constexpr uint16_t CLAP_EVENT_NOTE_CHOKE = 2;
constexpr uint16_t CLAP_EVENT_NOTE_END = 3;
constexpr uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;
constexpr uint16_t CLAP_EVENT_PARAM_VALUE = 5;
// Modulation is an offset on top of the parameter's value and leaves the value itself unchanged,
// unlike CLAP_EVENT_PARAM_VALUE.
constexpr uint16_t CLAP_EVENT_PARAM_MOD = 6;
// Begin and end bracket a user's grip on a control, so a host can tell one long drag from many
// separate changes.
constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_BEGIN = 7;
constexpr uint16_t CLAP_EVENT_PARAM_GESTURE_END = 8;
constexpr uint16_t CLAP_EVENT_TRANSPORT = 9;
constexpr uint16_t CLAP_EVENT_MIDI = 10;
constexpr uint16_t CLAP_EVENT_MIDI_SYSEX = 11;
constexpr uint16_t CLAP_EVENT_MIDI2 = 12;

struct clap_event_note_t {
    clap_event_header_t header;
    int32_t note_id;     // -1 if unspecified
    int16_t port_index;  // -1 means all ports
    int16_t channel;     // 0..15, -1 wildcard
    int16_t key;         // 0..127, -1 wildcard
    // The key ends at byte 26, so 6 bytes of padding come before this double at offset 32.
    double velocity;     // 0..1
};

struct clap_event_param_value_t {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer the plug-in gave in clap_param_info_t::cookie, handed back to spare a lookup. It
    // may be null, and then param_id has to be used.
    void* cookie;
    // This field and the next three narrow the change to certain notes, with -1 as the wildcard as
    // in clap_event_note_t. With all four at -1 the change applies to the whole parameter.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

struct clap_event_param_mod_t {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // Sits at offset 48, just where value sits in clap_event_param_value_t; the two records are
    // alike up to here, so only the header's type tells them apart.
    double amount;
};

// Without a pointer or double the alignment stays at 4, so the size is 16 + 4 = 20 with no tail
// padding.
struct clap_event_param_gesture_t {
    clap_event_header_t header;
    clap_id param_id;
};

// The HAS_ bits say which transport fields hold real data. Without HAS_TEMPO, for example, tempo
// must not be read as a tempo.
constexpr uint32_t CLAP_TRANSPORT_HAS_TEMPO = 1u << 0;
constexpr uint32_t CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1;
constexpr uint32_t CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2;
constexpr uint32_t CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3;
constexpr uint32_t CLAP_TRANSPORT_IS_PLAYING = 1u << 4;
constexpr uint32_t CLAP_TRANSPORT_IS_RECORDING = 1u << 5;
constexpr uint32_t CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6;
constexpr uint32_t CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7;

struct clap_event_transport_t {
    clap_event_header_t header;
    uint32_t flags;
    // Fixed point, not a double: divide by CLAP_BEATTIME_FACTOR for beats. The seconds fields use
    // CLAP_SECTIME_FACTOR in the same way.
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;      // beats per minute
    double tempo_inc;  // per sample
    // The four loop bounds matter only while CLAP_TRANSPORT_IS_LOOP_ACTIVE is set.
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    clap_beattime bar_start;
    int32_t bar_number;
    uint16_t tsig_num;
    uint16_t tsig_denom;
};

struct clap_event_midi_t {
    clap_event_header_t header;
    // Unsigned here, while the note and parameter events use a signed port, so -1 is no wildcard
    // in this record.
    uint16_t port_index;
    // One raw short MIDI message. The array starts at 18 and ends at 21, and 3 bytes of tail
    // padding bring the record to 24.
    uint8_t data[3];
};

struct clap_input_events_t {
    // Belongs to whoever implements the list; the callbacks get the list pointer back and find
    // their storage through this field.
    void* ctx;
    uint32_t (*size)(const clap_input_events_t* list);
    // Valid for indexes below size. Events come in order of their time field, so a block can be
    // rendered in slices from one event to the next.
    const clap_event_header_t* (*get)(const clap_input_events_t* list, uint32_t index);
};

struct clap_output_events_t {
    void* ctx;
    // False means the event was not taken, for instance because the list is full, so a sender that
    // must not lose it has to keep it and try again.
    bool (*try_push)(const clap_output_events_t* list, const clap_event_header_t* event);
};

// ---- audio buffers and process --------------------------------------------------------------

struct clap_audio_buffer_t {
    // Indexed as data32[channel][frame]. This and data64 are alternatives for the two sample
    // formats, so look at which one is set before reading.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n set means channel n holds one value throughout the block; 3 marks both channels of a
    // stereo pair. It is a hint, so the samples are still written in full, and stale bits on an
    // output would mislead the host.
    uint64_t constant_mask;
};

struct clap_process_t {
    // A running sample counter, or -1 when the host has none.
    int64_t steady_time;
    uint32_t frames_count;
    // Null when there is no transport to report, so test it before reading flags.
    const clap_event_transport_t* transport;
    // The const covers the buffer records, not the samples: data32 is a plain float**, so the
    // compiler will not stop a write to an input.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
};

// ---- streams --------------------------------------------------------------------------------

struct clap_istream_t {
    void* ctx;
    // Answers the number of bytes read, 0 at the end, -1 on error.
    int64_t (*read)(const clap_istream_t* stream, void* buffer, uint64_t size);
};

struct clap_ostream_t {
    void* ctx;
    // Answers the number of bytes written, -1 on error.
    int64_t (*write)(const clap_ostream_t* stream, const void* buffer, uint64_t size);
};

// ---- extension: log -------------------------------------------------------------------------

constexpr const char CLAP_EXT_LOG[] = "clap.log";

using clap_log_severity = int32_t;
constexpr clap_log_severity CLAP_LOG_DEBUG = 0;
constexpr clap_log_severity CLAP_LOG_INFO = 1;
constexpr clap_log_severity CLAP_LOG_WARNING = 2;
constexpr clap_log_severity CLAP_LOG_ERROR = 3;
constexpr clap_log_severity CLAP_LOG_FATAL = 4;
// The last two values are not worse than FATAL but name the side that broke the contract, so a
// simple threshold on severity does not sort them well.
constexpr clap_log_severity CLAP_LOG_HOST_MISBEHAVING = 5;
constexpr clap_log_severity CLAP_LOG_PLUGIN_MISBEHAVING = 6;

struct clap_host_log_t {
    void (*log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
};

// ---- extension: thread-check ----------------------------------------------------------------

constexpr const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

struct clap_host_thread_check_t {
    // Both questions are about the thread that makes the call.
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
};

// ---- extension: params ----------------------------------------------------------------------

constexpr const char CLAP_EXT_PARAMS[] = "clap.params";

using clap_param_info_flags = uint32_t;
constexpr clap_param_info_flags CLAP_PARAM_IS_STEPPED = 1u << 0;
constexpr clap_param_info_flags CLAP_PARAM_IS_PERIODIC = 1u << 1;
constexpr clap_param_info_flags CLAP_PARAM_IS_HIDDEN = 1u << 2;
constexpr clap_param_info_flags CLAP_PARAM_IS_READONLY = 1u << 3;
constexpr clap_param_info_flags CLAP_PARAM_IS_BYPASS = 1u << 4;
constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
// The bit numbers jump from 5 to 10 here and then to 15. They are fixed positions and must not be
// closed up into a run.
constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE = 1u << 10;
constexpr clap_param_info_flags CLAP_PARAM_REQUIRES_PROCESS = 1u << 15;
constexpr clap_param_info_flags CLAP_PARAM_IS_ENUM = 1u << 16;

struct clap_param_info_t {
    clap_id id;
    clap_param_info_flags flags;
    // Comes back in the value and modulation events for this parameter, so what it points to must
    // stay valid as long as the host may send it.
    void* cookie;
    // The text lives inside the record, so get_info copies it in and must cut it to 255 bytes plus
    // the terminator.
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params_t {
    uint32_t (*count)(const clap_plugin_t* plugin);
    // Takes a position below count, whereas the three calls after it take the id found in the
    // filled record. The two are not interchangeable, even if a plug-in happens to number them
    // alike.
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The capacity includes the terminator, so at most out_buffer_capacity - 1 characters of text
    // fit.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // Carries parameter events both ways when no process call is doing so. It must not run at the
    // same time as process.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
};

using clap_param_rescan_flags = uint32_t;
constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_VALUES = 1u << 0;
constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_TEXT = 1u << 1;
constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_INFO = 1u << 2;
// A bit of its own, 8, and not the union of the three above, which would be 7. Code that tests for
// VALUES has to test for ALL as well.
constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_ALL = 1u << 3;

using clap_param_clear_flags = uint32_t;
// Here too ALL is a separate bit, so testing for AUTOMATIONS alone misses a request to clear
// everything.
constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_ALL = 1u << 0;
constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_AUTOMATIONS = 1u << 1;
constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_MODULATIONS = 1u << 2;

struct clap_host_params_t {
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // Asks for a flush or a process call, so that pending parameter events get out even while the
    // plug-in is not processing.
    void (*request_flush)(const clap_host_t* host);
};

// ---- extension: state -----------------------------------------------------------------------

constexpr const char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state_t {
    // Writes through the stream's callback, which may take less than offered; a false result tells
    // the host not to rely on what was written.
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};

struct clap_host_state_t {
    // Tells the host that the state differs from what it last saved. Parameter changes sent as
    // events do not need it.
    void (*mark_dirty)(const clap_host_t* host);
};

// ---- extension: gui -------------------------------------------------------------------------

constexpr const char CLAP_EXT_GUI[] = "clap.gui";
// Compare these names by content. Each translation unit has its own copy of the array, and the
// host has another, so equal names can have different addresses.
constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
constexpr const char CLAP_WINDOW_API_COCOA[] = "cocoa";
constexpr const char CLAP_WINDOW_API_X11[] = "x11";
constexpr const char CLAP_WINDOW_API_WAYLAND[] = "wayland";

using clap_hwnd = void*;
using clap_nsview = void*;
using clap_xwnd = unsigned long;

struct clap_window_t {
    const char* api;
    // The api string decides which member is valid. All members are 8 bytes on LP64 and share
    // offset 8, so x11 is an integer id in the same place where the others hold a pointer.
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints_t {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // The ratio counts only when preserve_aspect_ratio is true; 16 and 9 mean 16:9. The three
    // bools fill bytes 0 to 2, and one byte of padding puts this field at 4.
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
};

struct clap_plugin_gui_t {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // Comes before the sizing, parenting and show calls. With is_floating false the host goes on
    // to set_parent; with true the plug-in owns its window and set_transient applies.
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Width and height go in as the wish and come out as the nearest size the plug-in accepts. It
    // only negotiates; set_size does the resizing.
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
    void (*resize_hints_changed)(const clap_host_t* host);
    // True means the host has accepted the request, not that the window already has the new size.
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    // With was_destroyed true the host still answers with the plug-in's gui destroy call, so
    // cleanup has to cope with a window that is already gone.
    void (*closed)(const clap_host_t* host, bool was_destroyed);
};

// ---- extension: timer-support ---------------------------------------------------------------

constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support_t {
    // One callback serves all timers of the instance, so compare timer_id with the ids that
    // register_timer gave out.
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};

struct clap_host_timer_support_t {
    // The host chooses the id and stores it through timer_id; keep it, since unregister_timer
    // needs it.
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};

// ---- extension: note-ports ------------------------------------------------------------------

constexpr const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

constexpr uint32_t CLAP_NOTE_DIALECT_CLAP = 1u << 0;
constexpr uint32_t CLAP_NOTE_DIALECT_MIDI = 1u << 1;
constexpr uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1u << 2;
constexpr uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1u << 3;

struct clap_note_port_info_t {
    clap_id id;
    // A mask of the dialect bits above, while preferred_dialect holds just one of them. CLAP plus
    // MIDI gives 1 | 2 = 3 here.
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports_t {
    // Inputs and outputs are separate lists: is_input picks one, and indexes start at 0 in each.
    // The audio ports work the same way.
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_note_port_info_t* info);
};

// ---- extension: audio-ports -----------------------------------------------------------------

constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
constexpr const char CLAP_PORT_MONO[] = "mono";
constexpr const char CLAP_PORT_STEREO[] = "stereo";

constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
constexpr uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1u << 1;
constexpr uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1u << 2;
constexpr uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1u << 3;

struct clap_audio_port_info_t {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    // One of the CLAP_PORT_ names or null. It has to agree with channel_count: 1 for mono, 2 for
    // stereo.
    const char* port_type;
    // The id of the port on the opposite side that may share its buffer with this one, or
    // CLAP_INVALID_ID for none. A pair lets the host pass the same memory as input and output.
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports_t {
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
};

// ---- extension: latency ---------------------------------------------------------------------

constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency_t {
    // Counted in samples. When the value changes, the plug-in reports it through
    // clap_host_latency_t::changed.
    uint32_t (*get)(const clap_plugin_t* plugin);
};

struct clap_host_latency_t {
    void (*changed)(const clap_host_t* host);
};

}  // extern "C"

// ---- layout checks (x86_64, LP64) -----------------------------------------------------------

#define TESSAPLATE_CLAP_LAYOUT(type, size_) static_assert(sizeof(type) == (size_), #type " size")
// A size check alone would pass if two fields of equal size were swapped, so single offsets are
// checked too. The field name is turned into text, and the failed assertion names it.
#define TESSAPLATE_CLAP_AT(type, field, off) static_assert(offsetof(type, field) == (off), #type "." #field)

TESSAPLATE_CLAP_LAYOUT(clap_version_t, 12);

TESSAPLATE_CLAP_LAYOUT(clap_host_t, 88);
TESSAPLATE_CLAP_AT(clap_host_t, host_data, 16);
TESSAPLATE_CLAP_AT(clap_host_t, name, 24);
TESSAPLATE_CLAP_AT(clap_host_t, vendor, 32);
TESSAPLATE_CLAP_AT(clap_host_t, url, 40);
TESSAPLATE_CLAP_AT(clap_host_t, version, 48);
TESSAPLATE_CLAP_AT(clap_host_t, get_extension, 56);
TESSAPLATE_CLAP_AT(clap_host_t, request_restart, 64);
TESSAPLATE_CLAP_AT(clap_host_t, request_process, 72);
TESSAPLATE_CLAP_AT(clap_host_t, request_callback, 80);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_descriptor_t, 88);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, id, 16);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, name, 24);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, vendor, 32);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, url, 40);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, manual_url, 48);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, support_url, 56);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, version, 64);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, description, 72);
TESSAPLATE_CLAP_AT(clap_plugin_descriptor_t, features, 80);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_t, 96);
TESSAPLATE_CLAP_AT(clap_plugin_t, plugin_data, 8);
TESSAPLATE_CLAP_AT(clap_plugin_t, init, 16);
TESSAPLATE_CLAP_AT(clap_plugin_t, destroy, 24);
TESSAPLATE_CLAP_AT(clap_plugin_t, activate, 32);
TESSAPLATE_CLAP_AT(clap_plugin_t, deactivate, 40);
TESSAPLATE_CLAP_AT(clap_plugin_t, start_processing, 48);
TESSAPLATE_CLAP_AT(clap_plugin_t, stop_processing, 56);
TESSAPLATE_CLAP_AT(clap_plugin_t, reset, 64);
TESSAPLATE_CLAP_AT(clap_plugin_t, process, 72);
TESSAPLATE_CLAP_AT(clap_plugin_t, get_extension, 80);
TESSAPLATE_CLAP_AT(clap_plugin_t, on_main_thread, 88);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_factory_t, 24);
TESSAPLATE_CLAP_AT(clap_plugin_factory_t, get_plugin_descriptor, 8);
TESSAPLATE_CLAP_AT(clap_plugin_factory_t, create_plugin, 16);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_entry_t, 40);
TESSAPLATE_CLAP_AT(clap_plugin_entry_t, init, 16);
TESSAPLATE_CLAP_AT(clap_plugin_entry_t, deinit, 24);
TESSAPLATE_CLAP_AT(clap_plugin_entry_t, get_factory, 32);

TESSAPLATE_CLAP_LAYOUT(clap_event_header_t, 16);
TESSAPLATE_CLAP_AT(clap_event_header_t, time, 4);
TESSAPLATE_CLAP_AT(clap_event_header_t, space_id, 8);
TESSAPLATE_CLAP_AT(clap_event_header_t, type, 10);
TESSAPLATE_CLAP_AT(clap_event_header_t, flags, 12);

TESSAPLATE_CLAP_LAYOUT(clap_event_note_t, 40);
TESSAPLATE_CLAP_AT(clap_event_note_t, note_id, 16);
TESSAPLATE_CLAP_AT(clap_event_note_t, port_index, 20);
TESSAPLATE_CLAP_AT(clap_event_note_t, channel, 22);
TESSAPLATE_CLAP_AT(clap_event_note_t, key, 24);
TESSAPLATE_CLAP_AT(clap_event_note_t, velocity, 32);

TESSAPLATE_CLAP_LAYOUT(clap_event_param_value_t, 56);
TESSAPLATE_CLAP_AT(clap_event_param_value_t, param_id, 16);
TESSAPLATE_CLAP_AT(clap_event_param_value_t, cookie, 24);
TESSAPLATE_CLAP_AT(clap_event_param_value_t, note_id, 32);
TESSAPLATE_CLAP_AT(clap_event_param_value_t, port_index, 36);
TESSAPLATE_CLAP_AT(clap_event_param_value_t, channel, 38);
TESSAPLATE_CLAP_AT(clap_event_param_value_t, key, 40);
TESSAPLATE_CLAP_AT(clap_event_param_value_t, value, 48);

TESSAPLATE_CLAP_LAYOUT(clap_event_param_mod_t, 56);
// With the size also 56, this pins the modulation record to the same shape as the value record.
TESSAPLATE_CLAP_AT(clap_event_param_mod_t, amount, 48);

TESSAPLATE_CLAP_LAYOUT(clap_event_param_gesture_t, 20);
TESSAPLATE_CLAP_AT(clap_event_param_gesture_t, param_id, 16);

// 16 bytes of header, 4 of flags and 4 of padding, nine 8-byte fields up to 96, then 4 + 2 + 2
// bytes make 104.
TESSAPLATE_CLAP_LAYOUT(clap_event_transport_t, 104);
TESSAPLATE_CLAP_AT(clap_event_transport_t, flags, 16);
TESSAPLATE_CLAP_AT(clap_event_transport_t, song_pos_beats, 24);
TESSAPLATE_CLAP_AT(clap_event_transport_t, song_pos_seconds, 32);
TESSAPLATE_CLAP_AT(clap_event_transport_t, tempo, 40);
TESSAPLATE_CLAP_AT(clap_event_transport_t, tempo_inc, 48);
TESSAPLATE_CLAP_AT(clap_event_transport_t, loop_start_beats, 56);
TESSAPLATE_CLAP_AT(clap_event_transport_t, loop_end_beats, 64);
TESSAPLATE_CLAP_AT(clap_event_transport_t, loop_start_seconds, 72);
TESSAPLATE_CLAP_AT(clap_event_transport_t, loop_end_seconds, 80);
TESSAPLATE_CLAP_AT(clap_event_transport_t, bar_start, 88);
TESSAPLATE_CLAP_AT(clap_event_transport_t, bar_number, 96);
TESSAPLATE_CLAP_AT(clap_event_transport_t, tsig_num, 100);
TESSAPLATE_CLAP_AT(clap_event_transport_t, tsig_denom, 102);

TESSAPLATE_CLAP_LAYOUT(clap_event_midi_t, 24);
TESSAPLATE_CLAP_AT(clap_event_midi_t, port_index, 16);
TESSAPLATE_CLAP_AT(clap_event_midi_t, data, 18);

TESSAPLATE_CLAP_LAYOUT(clap_input_events_t, 24);
TESSAPLATE_CLAP_AT(clap_input_events_t, size, 8);
TESSAPLATE_CLAP_AT(clap_input_events_t, get, 16);
TESSAPLATE_CLAP_LAYOUT(clap_output_events_t, 16);
TESSAPLATE_CLAP_AT(clap_output_events_t, try_push, 8);

TESSAPLATE_CLAP_LAYOUT(clap_audio_buffer_t, 32);
TESSAPLATE_CLAP_AT(clap_audio_buffer_t, data64, 8);
TESSAPLATE_CLAP_AT(clap_audio_buffer_t, channel_count, 16);
TESSAPLATE_CLAP_AT(clap_audio_buffer_t, latency, 20);
TESSAPLATE_CLAP_AT(clap_audio_buffer_t, constant_mask, 24);

TESSAPLATE_CLAP_LAYOUT(clap_process_t, 64);
TESSAPLATE_CLAP_AT(clap_process_t, frames_count, 8);
TESSAPLATE_CLAP_AT(clap_process_t, transport, 16);
TESSAPLATE_CLAP_AT(clap_process_t, audio_inputs, 24);
TESSAPLATE_CLAP_AT(clap_process_t, audio_outputs, 32);
TESSAPLATE_CLAP_AT(clap_process_t, audio_inputs_count, 40);
TESSAPLATE_CLAP_AT(clap_process_t, audio_outputs_count, 44);
TESSAPLATE_CLAP_AT(clap_process_t, in_events, 48);
TESSAPLATE_CLAP_AT(clap_process_t, out_events, 56);

TESSAPLATE_CLAP_LAYOUT(clap_istream_t, 16);
TESSAPLATE_CLAP_AT(clap_istream_t, read, 8);
TESSAPLATE_CLAP_LAYOUT(clap_ostream_t, 16);
TESSAPLATE_CLAP_AT(clap_ostream_t, write, 8);

TESSAPLATE_CLAP_LAYOUT(clap_host_log_t, 8);
TESSAPLATE_CLAP_LAYOUT(clap_host_thread_check_t, 16);

TESSAPLATE_CLAP_LAYOUT(clap_param_info_t, 1320);
TESSAPLATE_CLAP_AT(clap_param_info_t, flags, 4);
TESSAPLATE_CLAP_AT(clap_param_info_t, cookie, 8);
TESSAPLATE_CLAP_AT(clap_param_info_t, name, 16);
TESSAPLATE_CLAP_AT(clap_param_info_t, module, 272);
TESSAPLATE_CLAP_AT(clap_param_info_t, min_value, 1296);
TESSAPLATE_CLAP_AT(clap_param_info_t, max_value, 1304);
TESSAPLATE_CLAP_AT(clap_param_info_t, default_value, 1312);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_params_t, 48);
TESSAPLATE_CLAP_AT(clap_plugin_params_t, get_info, 8);
TESSAPLATE_CLAP_AT(clap_plugin_params_t, get_value, 16);
TESSAPLATE_CLAP_AT(clap_plugin_params_t, value_to_text, 24);
TESSAPLATE_CLAP_AT(clap_plugin_params_t, text_to_value, 32);
TESSAPLATE_CLAP_AT(clap_plugin_params_t, flush, 40);
TESSAPLATE_CLAP_LAYOUT(clap_host_params_t, 24);
TESSAPLATE_CLAP_AT(clap_host_params_t, clear, 8);
TESSAPLATE_CLAP_AT(clap_host_params_t, request_flush, 16);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_state_t, 16);
TESSAPLATE_CLAP_AT(clap_plugin_state_t, load, 8);
TESSAPLATE_CLAP_LAYOUT(clap_host_state_t, 8);

TESSAPLATE_CLAP_LAYOUT(clap_window_t, 16);
// Union members share one start, so checking a single member covers them all.
TESSAPLATE_CLAP_AT(clap_window_t, x11, 8);
TESSAPLATE_CLAP_LAYOUT(clap_gui_resize_hints_t, 12);
TESSAPLATE_CLAP_AT(clap_gui_resize_hints_t, can_resize_vertically, 1);
TESSAPLATE_CLAP_AT(clap_gui_resize_hints_t, preserve_aspect_ratio, 2);
TESSAPLATE_CLAP_AT(clap_gui_resize_hints_t, aspect_ratio_width, 4);
TESSAPLATE_CLAP_AT(clap_gui_resize_hints_t, aspect_ratio_height, 8);
TESSAPLATE_CLAP_LAYOUT(clap_plugin_gui_t, 120);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, get_preferred_api, 8);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, create, 16);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, destroy, 24);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, set_scale, 32);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, get_size, 40);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, can_resize, 48);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, get_resize_hints, 56);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, adjust_size, 64);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, set_size, 72);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, set_parent, 80);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, set_transient, 88);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, suggest_title, 96);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, show, 104);
TESSAPLATE_CLAP_AT(clap_plugin_gui_t, hide, 112);
TESSAPLATE_CLAP_LAYOUT(clap_host_gui_t, 40);
TESSAPLATE_CLAP_AT(clap_host_gui_t, request_resize, 8);
TESSAPLATE_CLAP_AT(clap_host_gui_t, closed, 32);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_timer_support_t, 8);
TESSAPLATE_CLAP_LAYOUT(clap_host_timer_support_t, 16);
TESSAPLATE_CLAP_AT(clap_host_timer_support_t, unregister_timer, 8);

TESSAPLATE_CLAP_LAYOUT(clap_note_port_info_t, 268);
TESSAPLATE_CLAP_AT(clap_note_port_info_t, supported_dialects, 4);
TESSAPLATE_CLAP_AT(clap_note_port_info_t, preferred_dialect, 8);
TESSAPLATE_CLAP_AT(clap_note_port_info_t, name, 12);
TESSAPLATE_CLAP_LAYOUT(clap_plugin_note_ports_t, 16);

// The id, name and two counts end at 268, padding moves the pointer to 272, and the last id ends
// at 284; pointer alignment rounds the total up to 288.
TESSAPLATE_CLAP_LAYOUT(clap_audio_port_info_t, 288);
TESSAPLATE_CLAP_AT(clap_audio_port_info_t, name, 4);
TESSAPLATE_CLAP_AT(clap_audio_port_info_t, flags, 260);
TESSAPLATE_CLAP_AT(clap_audio_port_info_t, channel_count, 264);
TESSAPLATE_CLAP_AT(clap_audio_port_info_t, port_type, 272);
TESSAPLATE_CLAP_AT(clap_audio_port_info_t, in_place_pair, 280);
TESSAPLATE_CLAP_LAYOUT(clap_plugin_audio_ports_t, 16);

TESSAPLATE_CLAP_LAYOUT(clap_plugin_latency_t, 8);
TESSAPLATE_CLAP_LAYOUT(clap_host_latency_t, 8);

#undef TESSAPLATE_CLAP_LAYOUT
#undef TESSAPLATE_CLAP_AT

}  // namespace tessaplate_clap::abi
