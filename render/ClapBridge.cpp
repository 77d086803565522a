/*
 * Makes a CLAP plug-in look like a VST 2.4 effect. clapBridgeEntry loads the library, keeps its
 * factory and first descriptor in file-wide variables and returns createBridge, which wraps each
 * new instance in a Bridge. The caller then holds only the AEffect inside it, and the callbacks
 * find their way back from that record and translate each call. Activation is put off: sample rate
 * and block size are merely stored until start hands them to the plug-in. Parameter changes are
 * queued while processing runs and flushed directly otherwise.
 */
#include "ClapBridge.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Fernlow2Meta.h"
#include "clap/clap.h"

namespace render {

namespace {

// File-wide because createBridge has the fixed VST entry signature, with no room for a context.
// clapBridgeEntry sets both before it returns createBridge; a later call for another library
// replaces them, so one library is bridged at a time.
const clap_plugin_factory_t* factory = nullptr;
const clap_plugin_descriptor_t* descriptor = nullptr;

const clap_host_t kHost = {
    CLAP_VERSION_INIT, nullptr, "fernlow2-render", "mossgrove", "", "1.0.0",
    [](const clap_host_t*, const char*) -> const void* { return nullptr; },
    [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {},
};

// One CLAP instance behind an AEffect; the record is the first member, so the two agree.
struct Bridge {
    AEffect effect{};
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    std::vector<clap_id> ids;  // the VST index of each parameter the bridge shows
    double rate = 44100.0;
    uint32_t maxFrames = 1024;
    // The two steps of CLAP's life cycle: processing is true only while active is.
    bool active = false, processing = false;
    std::vector<clap_event_param_value_t> pending;  // changes for the next block
    std::vector<uint8_t> chunk;                      // the last effGetChunk's block

    static Bridge* of(AEffect* e) { return reinterpret_cast<Bridge*>(e); }
    void updateDelay()
    {
        if (latency != nullptr) effect.initialDelay = static_cast<VstInt32>(latency->get(plugin));
    }
    // Undoes start in reverse, since CLAP wants processing stopped before deactivation. On a
    // bridge already stopped it only refreshes the delay.
    void stop()
    {
        if (processing) plugin->stop_processing(plugin);
        if (active) plugin->deactivate(plugin);
        processing = active = false;
        updateDelay();
    }
    // Takes CLAP's steps in order, activate and then start_processing, skipping those already
    // done. After effStopProcess the plug-in is still active, so a new rate or block size waits
    // until stop has run. If start_processing fails, the activation is kept and the next call
    // retries only the second step.
    bool start()
    {
        if (processing) return true;
        if (!active) active = plugin->activate(plugin, rate, 1, maxFrames);
        updateDelay();
        processing = active && plugin->start_processing(plugin);
        return processing;
    }
};

// Presents a vector of events as a CLAP input list. The context pointer refers to this very
// object, so it must not be copied or moved, and the vector has to outlive the plug-in call that
// reads it.
struct EventList {
    const std::vector<clap_event_param_value_t>* events;
    clap_input_events_t in{this,
                           [](const clap_input_events_t* l) {
                               return static_cast<uint32_t>(static_cast<const EventList*>(l->ctx)->events->size());
                           },
                           [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                               return &(*static_cast<const EventList*>(l->ctx)->events)[i].header;
                           }};
};
const clap_output_events_t kNoOutput = {nullptr, [](const clap_output_events_t*, const clap_event_header_t*) {
                                            return true;
                                        }};

// While processing runs, the change waits in pending for the next block; otherwise flush delivers
// it at once. The index check also covers a plug-in without the parameter extension: its ids stay
// empty, so params is not null beyond that point.
void setParameter(AEffect* e, VstInt32 index, float value)
{
    Bridge* b = Bridge::of(e);
    if (index < 0 || index >= static_cast<VstInt32>(b->ids.size())) return;
    clap_event_param_value_t event{};
    event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = b->ids[index];
    // In CLAP -1 is the wildcard: the value is meant for no particular note, port, channel or key.
    event.note_id = -1;
    event.port_index = event.channel = event.key = -1;
    event.value = value;
    if (b->processing) {
        b->pending.push_back(event);
        return;
    }
    const std::vector<clap_event_param_value_t> one = {event};
    EventList list{&one};
    b->params->flush(b->plugin, &list.in, &kNoOutput);
    b->updateDelay();
}

float getParameter(AEffect* e, VstInt32 index)
{
    Bridge* b = Bridge::of(e);
    for (auto it = b->pending.rbegin(); it != b->pending.rend(); ++it)
        if (index >= 0 && index < static_cast<VstInt32>(b->ids.size()) && it->param_id == b->ids[index])
            return static_cast<float>(it->value);
    double value = 0.0;
    if (index >= 0 && index < static_cast<VstInt32>(b->ids.size())) b->params->get_value(b->plugin, b->ids[index], &value);
    return static_cast<float>(value);
}

template <typename Sample>
void process(AEffect* e, Sample** in, Sample** out, VstInt32 frames)
{
    Bridge* b = Bridge::of(e);
    // Starts the plug-in if effStartProcess was not sent. If that fails, the output buffers are
    // left untouched.
    if (frames <= 0 || !b->start()) return;
    clap_audio_buffer_t input{}, output{};
    if constexpr (sizeof(Sample) == sizeof(float)) {
        input.data32 = in;
        output.data32 = out;
    } else {
        input.data64 = in;
        output.data64 = out;
    }
    input.channel_count = output.channel_count = 2;
    EventList list{&b->pending};
    clap_process_t p{};
    p.steady_time = -1;
    p.frames_count = static_cast<uint32_t>(frames);
    p.audio_inputs = &input;
    p.audio_outputs = &output;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = &list.in;
    p.out_events = &kNoOutput;
    b->plugin->process(b->plugin, &p);
    // The event list reads this vector during process, so it is emptied only afterwards; left
    // full, it would send the same changes again with the next block.
    b->pending.clear();
}

// The buffer needs limit + 1 bytes, as the terminator goes to out[limit]. strncpy adds none to a
// text that fills the limit: with a limit of 8, ten characters become the first 8 and a zero.
void copyText(void* ptr, const char* text, size_t limit)
{
    if (ptr == nullptr) return;
    char* out = static_cast<char*>(ptr);
    std::strncpy(out, text != nullptr ? text : "", limit);
    out[limit] = 0;
}

VstIntPtr VSTCALLBACK dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    Bridge* b = Bridge::of(e);
    const bool isParameter = index >= 0 && index < static_cast<VstInt32>(b->ids.size());
    switch (opcode) {
    case effClose:
        // CLAP wants a plug-in deactivated before it is destroyed. The AEffect is part of the
        // Bridge, so e is invalid after the delete.
        b->stop();
        b->plugin->destroy(b->plugin);
        delete b;
        return 1;
    case effSetSampleRate: b->rate = opt; return 0;
    case effSetBlockSize: b->maxFrames = static_cast<uint32_t>(std::max<VstIntPtr>(value, 1)); return 0;
    case effMainsChanged:
        if (value == 0) b->stop();
        return 0;
    case effStartProcess: return b->start() ? 1 : 0;
    case effStopProcess:
        if (b->processing) b->plugin->stop_processing(b->plugin);
        b->processing = false;
        return 0;
    case effGetParamName:
    case effGetParamLabel:
    case effGetParamDisplay: {
        if (!isParameter || ptr == nullptr) return 0;
        char text[CLAP_NAME_SIZE] = {};
        if (opcode == effGetParamName) {
            clap_param_info_t info{};
            b->params->get_info(b->plugin, static_cast<uint32_t>(index), &info);
            std::memcpy(text, info.name, sizeof text);
        } else if (opcode == effGetParamDisplay) {
            b->params->value_to_text(b->plugin, b->ids[index], getParameter(e, index), text, sizeof text);
        }
        copyText(ptr, text, kVstMaxParamStrLen);
        return 0;
    }
    case effGetChunk: {
        if (ptr == nullptr || b->state == nullptr) return 0;
        // The caller's pointer from the previous request leads into this vector, so it is good
        // only until here or effClose.
        b->chunk.clear();
        // The plug-in may save in several writes; each is appended and reported as taken in full.
        clap_ostream_t out{&b->chunk, [](const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t {
                               auto* bytes = static_cast<std::vector<uint8_t>*>(s->ctx);
                               const uint8_t* d = static_cast<const uint8_t*>(data);
                               bytes->insert(bytes->end(), d, d + size);
                               return static_cast<int64_t>(size);
                           }};
        if (!b->state->save(b->plugin, &out)) return 0;
        *static_cast<void**>(ptr) = b->chunk.data();
        return static_cast<VstIntPtr>(b->chunk.size());
    }
    case effSetChunk: {
        if (ptr == nullptr || b->state == nullptr || value < 0) return 0;
        struct Source {
            const uint8_t* data;
            uint64_t size, at;
        } source{static_cast<const uint8_t*>(ptr), static_cast<uint64_t>(value), 0};
        clap_istream_t in{&source, [](const clap_istream_t* s, void* data, uint64_t size) -> int64_t {
                              Source* src = static_cast<Source*>(s->ctx);
                              // Hands out no more than is left, then 0, which CLAP reads as the
                              // end: for a 20-byte state read 16 bytes at a time, the calls return
                              // 16, 4 and 0.
                              const uint64_t n = std::min(size, src->size - src->at);
                              std::memcpy(data, src->data + src->at, n);
                              src->at += n;
                              return static_cast<int64_t>(n);
                          }};
        b->state->load(b->plugin, &in);
        b->updateDelay();
        return 0;
    }
    case effGetEffectName: copyText(ptr, descriptor->name, kVstMaxEffectNameLen); return 1;
    case effGetVendorString: copyText(ptr, descriptor->vendor, kVstMaxVendorStrLen); return 1;
    case effGetProductString: {
        const std::string product = std::string(descriptor->vendor != nullptr ? descriptor->vendor : "") + " " +
                                    descriptor->name;
        copyText(ptr, product.c_str(), kVstMaxProductStrLen);
        return 1;
    }
    case effGetVendorVersion: return std::strcmp(descriptor->id, fernlow2::kClapId) == 0 ? fernlow2::kVendorVersion : 0;
    case effGetPlugCategory: return kPlugCategEffect;
    case effGetVstVersion: return 2400;
    case effSetProcessPrecision: return 1;
    default: return 0;
    }
}

// The extensions are asked for only after init has succeeded, as CLAP requires, and a plug-in
// whose init fails still has to be destroyed. The Bridge belongs to the effect from here on:
// effClose frees it.
AEffect* VSTCALLBACK createBridge(audioMasterCallback)
{
    const clap_plugin_t* plugin = factory->create_plugin(factory, &kHost, descriptor->id);
    if (plugin == nullptr) return nullptr;
    if (!plugin->init(plugin)) {
        plugin->destroy(plugin);
        return nullptr;
    }
    Bridge* b = new Bridge;
    b->plugin = plugin;
    b->params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
    b->state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
    b->latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
    // The bypass is the host's business in VST 2.4: the bridge shows the other parameters only.
    const uint32_t count = b->params != nullptr ? b->params->count(plugin) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        if (b->params->get_info(plugin, i, &info) && !(info.flags & CLAP_PARAM_IS_BYPASS)) b->ids.push_back(info.id);
    }
    // Counts the channels of the first port in one direction; without the extension or a port the
    // answer is 0.
    auto channels = [&](bool input) {
        clap_audio_port_info_t info{};
        return ports != nullptr && ports->count(plugin, input) > 0 && ports->get(plugin, 0, input, &info)
                   ? static_cast<VstInt32>(info.channel_count)
                   : 0;
    };
    AEffect& e = b->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatch;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.numPrograms = 0;
    e.numParams = static_cast<VstInt32>(b->ids.size());
    e.numInputs = channels(true);
    e.numOutputs = channels(false);
    // Chunks are offered only if the plug-in has the state extension; without it both chunk
    // opcodes return 0.
    e.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing | (b->state != nullptr ? effFlagsProgramChunks : 0);
    e.ioRatio = 1.f;
    e.object = b;
    e.uniqueID = std::strcmp(descriptor->id, fernlow2::kClapId) == 0 ? fernlow2::kUniqueID : 0;
    e.processReplacing = process<float>;
    e.processDoubleReplacing = process<double>;
    b->updateDelay();
    return &e;
}

}  // namespace

host::EntryProc clapBridgeEntry(const std::string& path, std::string& error)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const auto* entry = handle != nullptr ? static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry")) : nullptr;
    // The order matters: the version is checked before anything in the entry is called, and init
    // has to succeed before get_factory may be used.
    if (entry == nullptr || !clap_version_is_compatible(entry->clap_version) || !entry->init(path.c_str())) {
        error = "no CLAP entry";
        if (handle != nullptr) dlclose(handle);
        return nullptr;
    }
    factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    descriptor = factory != nullptr && factory->get_plugin_count(factory) > 0
                     ? factory->get_plugin_descriptor(factory, 0)
                     : nullptr;
    if (descriptor == nullptr) {
        error = "a CLAP library without plug-ins";
        return nullptr;
    }
    return createBridge;  // the library stays loaded and initialised: instances may come any time
}

}  // namespace render
