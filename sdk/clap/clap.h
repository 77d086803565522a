// Our declarations of the CLAP 1.2 binary interface: the records, constants and IDs a stereo effect
// with parameters, a bypass, state and latency needs, with the layout asserted for every target we
// build (x86-64 Linux and Windows, i686 Linux, x86 Windows).
#pragma once

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32) || defined(__CYGWIN__)
// Function pointers crossing the interface need one agreed calling convention; on 32-bit Windows a
// mismatch would corrupt the stack.
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t clap_id;
// Marks "no such object", for instance a port without an in-place partner.
static const clap_id CLAP_INVALID_ID = 0xFFFFFFFFu;
// These sizes are part of the binary layout: the arrays sit inside records, so changing one moves
// every field after it.
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

// Twelve bytes at the head of the entry, descriptor and host records, which lets a reader check
// the version before relying on the rest.
typedef struct clap_version {
    uint32_t major, minor, revision;
} clap_version_t;

#define CLAP_VERSION_MAJOR 1
#define CLAP_VERSION_MINOR 2
#define CLAP_VERSION_REVISION 10
// A brace list, so it works only as an initializer, not in an assignment.
#define CLAP_VERSION_INIT {CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION}

// Looks at the major number alone: 1.0.0 passes and 0.26.0 does not, while minor and revision are
// ignored.
static inline bool clap_version_is_compatible(clap_version_t v)
{
    return v.major >= 1;
}

// ---- entry and factory

typedef struct clap_plugin_entry {
    clap_version_t clap_version;
    // Must succeed before get_factory is used; deinit is its counterpart.
    bool(CLAP_ABI* init)(const char* plugin_path);
    void(CLAP_ABI* deinit)(void);
    // The result is untyped: the caller casts it according to the ID it asked for, and null means
    // the ID is unknown.
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
} clap_plugin_entry_t;

// IDs are matched by their text, for example with strcmp. Being static, this array has its own
// copy in each translation unit, so comparing addresses would fail.
static const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    // Identifies the plug-in to the host and is what create_plugin receives, so it must stay the
    // same between releases.
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // An array of strings ended by a null pointer; there is no separate count.
    const char* const* features;
} clap_plugin_descriptor_t;

// Declared ahead of use because in C a struct first named inside a parameter list would be a
// different type, local to that prototype.
struct clap_host;
struct clap_plugin;
struct clap_process;

typedef struct clap_plugin_factory {
    // Bounds the index passed to get_plugin_descriptor, which runs from 0 to this count minus 1.
    uint32_t(CLAP_ABI* get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t*(CLAP_ABI* get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                                     uint32_t index);
    // Returns null on failure. The host must still call init on the result before using it
    // otherwise.
    const struct clap_plugin*(CLAP_ABI* create_plugin)(const struct clap_plugin_factory* factory,
                                                       const struct clap_host* host, const char* plugin_id);
} clap_plugin_factory_t;

// ---- host and plug-in

typedef struct clap_host {
    clap_version_t clap_version;
    // Belongs to the host; the plug-in leaves it alone and passes the whole record back in each
    // call.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Null means the host lacks the extension, so test the result before calling through it.
    const void*(CLAP_ABI* get_extension)(const struct clap_host* host, const char* extension_id);
    void(CLAP_ABI* request_restart)(const struct clap_host* host);
    void(CLAP_ABI* request_process)(const struct clap_host* host);
    // Can be called from any thread; the host answers later by calling the plug-in's
    // on_main_thread.
    void(CLAP_ABI* request_callback)(const struct clap_host* host);
} clap_host_t;

// A fixed 32-bit type for the return value, since the size of an enum is left to the compiler.
typedef int32_t clap_process_status;
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    // Lets the host stop calling once the output has gone quiet.
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// The instance as the host sees it, a table of function pointers plus plugin_data. The calls nest:
// init, activate, start_processing, process as often as needed, then stop_processing, deactivate
// and destroy.
typedef struct clap_plugin {
    const clap_plugin_descriptor_t* desc;
    // The plug-in's own pointer to its state, from which each function recovers the instance.
    void* plugin_data;
    bool(CLAP_ABI* init)(const struct clap_plugin* plugin);
    void(CLAP_ABI* destroy)(const struct clap_plugin* plugin);
    // The rate and the frame limits hold until deactivate, so buffers sized for max_frames_count
    // here are large enough for every later block.
    bool(CLAP_ABI* activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                             uint32_t max_frames_count);
    void(CLAP_ABI* deactivate)(const struct clap_plugin* plugin);
    bool(CLAP_ABI* start_processing)(const struct clap_plugin* plugin);
    void(CLAP_ABI* stop_processing)(const struct clap_plugin* plugin);
    // Clears running state such as delay lines and filter memory, but not the parameter values.
    void(CLAP_ABI* reset)(const struct clap_plugin* plugin);
    // Runs on the audio thread, so it should neither block nor allocate memory.
    clap_process_status(CLAP_ABI* process)(const struct clap_plugin* plugin, const struct clap_process* process);
    const void*(CLAP_ABI* get_extension)(const struct clap_plugin* plugin, const char* id);
    void(CLAP_ABI* on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

// ---- events

enum { CLAP_CORE_EVENT_SPACE_ID = 0 };
// Single bits, to be combined in the flags field of the event header.
enum { CLAP_EVENT_IS_LIVE = 1 << 0, CLAP_EVENT_DONT_RECORD = 1 << 1 };
enum {
    // The numbers are part of the interface; they have a meaning only together with the core event
    // space ID.
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    // A begin and an end event enclose one user gesture, so the host can record the value changes
    // between them as one movement.
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Stands first in every event record, so a pointer to it can be cast to the full event once
// space_id and type have been checked.
typedef struct clap_event_header {
    // Size in bytes of the whole event, header included, so that a reader can copy an event it
    // does not know.
    uint32_t size;
    // Offset in frames from the start of the block, which allows changes at an exact sample.
    uint32_t time;
    // Check this before type, because another space may give the same type number a different
    // meaning.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    // The pointer given in clap_param_info for this parameter, returned to spare a lookup by ID;
    // it may be null, so the ID must suffice.
    void* cookie;
    // In this field and the next three, -1 matches anything, so an event for the whole plug-in has
    // -1 in all four.
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    // In the parameter's own range from min_value to max_value, not scaled to 0..1.
    double value;
} clap_event_param_value_t;

// Laid out like the value event, but amount is an offset on top of the parameter's value and
// leaves that value itself unchanged.
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Only its address is passed around here.
typedef struct clap_event_transport clap_event_transport_t;

// A list read by index from 0 to size minus 1, with events in order of time; the list keeps
// ownership of what get returns.
typedef struct clap_input_events {
    void* ctx;
    uint32_t(CLAP_ABI* size)(const struct clap_input_events* list);
    const clap_event_header_t*(CLAP_ABI* get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void* ctx;
    // False means the event was not taken, for example because the list is full. The list copies
    // the event, so a local variable will do.
    bool(CLAP_ABI* try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// ---- process

typedef struct clap_audio_buffer {
    // One pointer per channel, so a sample is data32[channel][frame]; data64 serves instead when
    // the port runs in 64 bits.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    // Bit n says that channel n holds one value for the whole block; 3 marks both channels of a
    // stereo port. It is a hint, and the samples must still be written.
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef struct clap_process {
    // A running sample count, or -1 when the host has none.
    int64_t steady_time;
    uint32_t frames_count;
    // Null when the host offers no transport, so test it before use.
    const clap_event_transport_t* transport;
    const clap_audio_buffer_t* audio_inputs;
    // Not const, unlike the inputs, because the plug-in sets constant_mask here as well as writing
    // the samples.
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// ---- plug-in extensions

static const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// As with the factory ID, get_extension must compare these by text and return null for one it does
// not support.
static const char CLAP_EXT_PARAMS[] = "clap.params";
static const char CLAP_EXT_STATE[] = "clap.state";
static const char CLAP_EXT_LATENCY[] = "clap.latency";
static const char CLAP_EXT_LOG[] = "clap.log";
static const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
static const char CLAP_EXT_RENDER[] = "clap.render";
static const char CLAP_EXT_TAIL[] = "clap.tail";
static const char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";
// A port type is a string too, so compare its text and not the pointer.
static const char CLAP_PORT_STEREO[] = "stereo";
static const char CLAP_PORT_MONO[] = "mono";

enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// The caller supplies the record and the plug-in fills it; name is stored inline, whereas
// port_type is a pointer that must stay valid after the call.
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // ID of the port on the other side that may share its buffer, or CLAP_INVALID_ID. With a pair,
    // input and output may be the same memory, so read a sample before overwriting it.
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
    // Inputs and outputs are counted and indexed separately, so index 0 exists on both sides.
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin, bool is_input);
    bool(CLAP_ABI* get)(const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

enum {
    // Only whole numbers are meaningful, though the value still travels as a double.
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    // Marks the one parameter the host may tie to its own bypass button; it is stepped, with 0 for
    // off and 1 for on.
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};

typedef struct clap_param_info {
    // Saved automation refers to this ID, so it must stay fixed even if the parameter's index
    // changes.
    clap_id id;
    uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

// Only get_info goes by index; the functions after it that concern one parameter take the ID found
// there.
typedef struct clap_plugin_params {
    uint32_t(CLAP_ABI* count)(const clap_plugin_t* plugin);
    bool(CLAP_ABI* get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool(CLAP_ABI* get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // The capacity includes the ending zero, so a buffer of 8 holds at most 7 characters.
    bool(CLAP_ABI* value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                                  uint32_t out_buffer_capacity);
    bool(CLAP_ABI* text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                                  double* out_value);
    // Carries parameter changes in both directions when process is not running; it never runs at
    // the same time as process.
    void(CLAP_ABI* flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

typedef struct clap_istream {
    void* ctx;
    // Returns the bytes read, 0 at the end and -1 on error. It may deliver less than asked, so
    // load must loop: 100 wanted and 60 received leaves 40 to request.
    int64_t(CLAP_ABI* read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    void* ctx;
    // May also take only part of the data; save must go on from the returned count until all is
    // written, or stop at -1.
    int64_t(CLAP_ABI* write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state {
    bool(CLAP_ABI* save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool(CLAP_ABI* load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

// The delay in samples, which the host uses to line this plug-in up with other tracks.
typedef struct clap_plugin_latency {
    uint32_t(CLAP_ABI* get)(const clap_plugin_t* plugin);
} clap_plugin_latency_t;

// ---- host extensions

typedef int32_t clap_log_severity;
enum {
    CLAP_LOG_DEBUG = 0,
    CLAP_LOG_INFO = 1,
    CLAP_LOG_WARNING = 2,
    CLAP_LOG_ERROR = 3,
    CLAP_LOG_FATAL = 4,
    // Reports a breach of the interface by the host; the next value is the same for the plug-in.
    CLAP_LOG_HOST_MISBEHAVING = 5,
    CLAP_LOG_PLUGIN_MISBEHAVING = 6,
};

typedef struct clap_host_log {
    void(CLAP_ABI* log)(const clap_host_t* host, clap_log_severity severity, const char* msg);
} clap_host_log_t;

// Meant for checks that a call arrives on the thread the interface prescribes.
typedef struct clap_host_thread_check {
    bool(CLAP_ABI* is_main_thread)(const clap_host_t* host);
    bool(CLAP_ABI* is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;

typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;
// Bits that tell the host what to read again, from values alone up to the whole parameter list.
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
enum {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};

typedef struct clap_host_params {
    void(CLAP_ABI* rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void(CLAP_ABI* clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // Asks the host to call the plug-in's flush or process, so that changes made outside
    // processing get through.
    void(CLAP_ABI* request_flush)(const clap_host_t* host);
} clap_host_params_t;

typedef struct clap_host_state {
    // Tells the host that the saved state is out of date.
    void(CLAP_ABI* mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

typedef struct clap_host_latency {
    // The latency may change only during activate; an active plug-in calls request_restart first
    // to get there.
    void(CLAP_ABI* changed)(const clap_host_t* host);
} clap_host_latency_t;

typedef struct clap_host_audio_ports {
    bool(CLAP_ABI* is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    void(CLAP_ABI* rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

#ifdef __cplusplus
}  // extern "C"
#endif

// ---- layout: what hosts built from other declarations read at these places

#ifdef __cplusplus
#define CLAP_LAYOUT_ASSERT static_assert
#else
#define CLAP_LAYOUT_ASSERT _Static_assert
#endif

#if defined(__x86_64__) || defined(_WIN64)
// Picks the number for the target being built: 64-bit, i686 Linux, or 32-bit Windows. The 32-bit
// columns differ where a double is aligned to 4 bytes on Linux but to 8 on Windows.
#define CLAP_LAYOUT(x64, i686, x86w) (x64)
#elif defined(_WIN32) && defined(__i386__)
// Tested before the plain __i386__ case, which would otherwise catch 32-bit Windows builds and
// choose the Linux numbers.
#define CLAP_LAYOUT(x64, i686, x86w) (x86w)
#elif defined(__i386__)
#define CLAP_LAYOUT(x64, i686, x86w) (i686)
#else
#error "the CLAP layout is asserted for x86-64 and x86 only"
#endif
// Size of a record made only of pointers, which has no padding on any of the targets.
#define CLAP_P(slots) ((slots) * sizeof(void*))

// Callbacks return bool and take it as an argument, so both sides must agree on its width.
CLAP_LAYOUT_ASSERT(sizeof(bool) == 1, "bool is one byte");
CLAP_LAYOUT_ASSERT(sizeof(clap_version_t) == 12, "clap_version");
// With 64-bit pointers the 12-byte version gets 4 bytes of padding, so 16 + 3 * 8 = 40; with
// 32-bit ones it is 12 + 3 * 4 = 24.
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_entry_t) == CLAP_LAYOUT(40, 24, 24), "clap_plugin_entry");
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_entry_t, init) == CLAP_LAYOUT(16, 12, 12), "clap_plugin_entry.init");
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_entry_t, get_factory) == CLAP_LAYOUT(32, 20, 20), "get_factory");
// Nine pointers follow the version: 16 + 72 = 88, or 12 + 36 = 48.
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_descriptor_t) == CLAP_LAYOUT(88, 48, 48), "clap_plugin_descriptor");
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_descriptor_t, features) == CLAP_LAYOUT(80, 44, 44), "features");
CLAP_LAYOUT_ASSERT(sizeof(clap_host_t) == CLAP_LAYOUT(88, 48, 48), "clap_host");
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, get_extension) == CLAP_LAYOUT(56, 32, 32), "clap_host.get_extension");
CLAP_LAYOUT_ASSERT(offsetof(clap_host_t, request_callback) == CLAP_LAYOUT(80, 44, 44), "request_callback");
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_factory_t) == CLAP_P(3), "clap_plugin_factory");
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_t) == CLAP_P(12), "clap_plugin");
// Ten pointers come before it, which gives 80 or 40.
CLAP_LAYOUT_ASSERT(offsetof(clap_plugin_t, get_extension) == CLAP_LAYOUT(80, 40, 40), "clap_plugin.get_extension");
// On 64-bit, frames_count ends at 12 and 4 bytes of padding bring transport to 16; with 4-byte
// pointers no gap is needed.
CLAP_LAYOUT_ASSERT(sizeof(clap_process_t) == CLAP_LAYOUT(64, 40, 40), "clap_process");
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, audio_inputs) == CLAP_LAYOUT(24, 16, 16), "clap_process.audio_inputs");
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, in_events) == CLAP_LAYOUT(48, 32, 32), "clap_process.in_events");
CLAP_LAYOUT_ASSERT(offsetof(clap_process_t, out_events) == CLAP_LAYOUT(56, 36, 36), "clap_process.out_events");
// Two pointers and two 32-bit fields precede the 8-byte mask: 16 + 8 + 8 = 32, or 8 + 8 + 8 = 24.
CLAP_LAYOUT_ASSERT(sizeof(clap_audio_buffer_t) == CLAP_LAYOUT(32, 24, 24), "clap_audio_buffer");
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_buffer_t, constant_mask) == CLAP_LAYOUT(24, 16, 16), "constant_mask");
CLAP_LAYOUT_ASSERT(sizeof(clap_event_header_t) == 16, "clap_event_header");
// 4 + 4 + 2 bytes precede type.
CLAP_LAYOUT_ASSERT(offsetof(clap_event_header_t, type) == 10, "clap_event_header.type");
// On 32-bit targets key ends at 34. Linux puts the double at 36 and ends at 44; Windows moves it
// to 40 and ends at 48.
CLAP_LAYOUT_ASSERT(sizeof(clap_event_param_value_t) == CLAP_LAYOUT(56, 44, 48), "clap_event_param_value");
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, value) == CLAP_LAYOUT(48, 36, 40), "param_value.value");
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_value_t, key) == CLAP_LAYOUT(40, 32, 32), "param_value.key");
CLAP_LAYOUT_ASSERT(sizeof(clap_event_param_mod_t) == CLAP_LAYOUT(56, 44, 48), "clap_event_param_mod");
CLAP_LAYOUT_ASSERT(offsetof(clap_event_param_mod_t, amount) == CLAP_LAYOUT(48, 36, 40), "param_mod.amount");
// The same on all targets, as it holds neither a pointer nor a double: 16 + 4.
CLAP_LAYOUT_ASSERT(sizeof(clap_event_param_gesture_t) == 20, "clap_event_param_gesture");
CLAP_LAYOUT_ASSERT(sizeof(clap_input_events_t) == CLAP_P(3), "clap_input_events");
CLAP_LAYOUT_ASSERT(sizeof(clap_output_events_t) == CLAP_P(2), "clap_output_events");
// On 64-bit the last field ends at 284 and the size is rounded up to 288, a multiple of the
// pointer alignment.
CLAP_LAYOUT_ASSERT(sizeof(clap_audio_port_info_t) == CLAP_LAYOUT(288, 276, 276), "clap_audio_port_info");
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, flags) == 260, "clap_audio_port_info.flags");
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, port_type) == CLAP_LAYOUT(272, 268, 268), "port_type");
CLAP_LAYOUT_ASSERT(offsetof(clap_audio_port_info_t, in_place_pair) == CLAP_LAYOUT(280, 272, 272), "in_place_pair");
// With 4-byte pointers module ends at 12 + 256 + 1024 = 1292. Linux starts the doubles there,
// while Windows moves on to 1296, which makes the record 4 bytes longer.
CLAP_LAYOUT_ASSERT(sizeof(clap_param_info_t) == CLAP_LAYOUT(1320, 1316, 1320), "clap_param_info");
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, name) == CLAP_LAYOUT(16, 12, 12), "clap_param_info.name");
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, module) == CLAP_LAYOUT(272, 268, 268), "clap_param_info.module");
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, min_value) == CLAP_LAYOUT(1296, 1292, 1296), "min_value");
CLAP_LAYOUT_ASSERT(offsetof(clap_param_info_t, default_value) == CLAP_LAYOUT(1312, 1308, 1312), "default_value");
// From here on the records are pure pointer tables; the check catches an added or dropped entry,
// but not two that changed places.
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_params_t) == CLAP_P(6), "clap_plugin_params");
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_audio_ports_t) == CLAP_P(2), "clap_plugin_audio_ports");
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_state_t) == CLAP_P(2), "clap_plugin_state");
CLAP_LAYOUT_ASSERT(sizeof(clap_istream_t) == CLAP_P(2), "clap_istream");
CLAP_LAYOUT_ASSERT(sizeof(clap_ostream_t) == CLAP_P(2), "clap_ostream");
CLAP_LAYOUT_ASSERT(sizeof(clap_plugin_latency_t) == CLAP_P(1), "clap_plugin_latency");
CLAP_LAYOUT_ASSERT(sizeof(clap_host_log_t) == CLAP_P(1), "clap_host_log");
CLAP_LAYOUT_ASSERT(sizeof(clap_host_thread_check_t) == CLAP_P(2), "clap_host_thread_check");
CLAP_LAYOUT_ASSERT(sizeof(clap_host_params_t) == CLAP_P(3), "clap_host_params");
CLAP_LAYOUT_ASSERT(sizeof(clap_host_state_t) == CLAP_P(1), "clap_host_state");
CLAP_LAYOUT_ASSERT(sizeof(clap_host_latency_t) == CLAP_P(1), "clap_host_latency");
CLAP_LAYOUT_ASSERT(sizeof(clap_host_audio_ports_t) == CLAP_P(2), "clap_host_audio_ports");

#undef CLAP_P
#undef CLAP_LAYOUT
#undef CLAP_LAYOUT_ASSERT
