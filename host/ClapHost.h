// A small CLAP host for the tests and the benchmark host: loads a .clap through clap_entry, gives
// each instance a host record that counts what the plug-in asks of it, and drives the instance's
// life cycle, events, streams and blocks as a workstation does.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "clap/clap.h"

namespace claphost {

// A null factory after construction means some step of loading failed, so check it before making
// an Instance. The Library has to outlive its instances, whose function pointers lead into the
// loaded module.
class Library {
public:
    explicit Library(const std::string& path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA(path.c_str());
        if (handle != nullptr)
            entry = reinterpret_cast<const clap_plugin_entry_t*>(
                reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), "clap_entry")));
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
#endif
        // A failed load leaves entry null, and a failed init leaves factory null, so neither is
        // called any further.
        if (entry != nullptr && entry->init(path.c_str()))
            factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~Library()
    {
        // A factory implies that init succeeded, which is what deinit has to match. It goes before
        // the unload because entry points into the module.
        if (factory != nullptr) entry->deinit();
#if defined(_WIN32)
        if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
#else
        if (handle != nullptr) dlclose(handle);
#endif
    }
    // A copy would call deinit and release the handle a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

// The host record of one instance. Which extensions it offers, and its version, are the test's.
struct Host {
    // The record carries this object's address to the callbacks, so the Host must stay in place
    // for as long as a plug-in holds the record. The atomic members already rule out copying.
    explicit Host(clap_version_t version = CLAP_VERSION_INIT, bool offerExtensions = true)
        : offerExtensions(offerExtensions)
    {
        record.clap_version = version;
        record.host_data = this;
        record.name = "fernlow2 test host";
        record.vendor = "mossgrove";
        record.url = "";
        record.version = "1.0.0";
        record.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            Host* self = of(h);
            // Noted before the offer is checked, so a refused query is counted too.
            self->extensionQueries.push_back(id);
            if (!self->offerExtensions) return nullptr;
            // Compared as text, because the plug-in's copy of the id string has another address
            // than the host's.
            if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &paramsTable;
            if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latencyTable;
            return nullptr;
        };
        // Requests are counted and not acted on. CLAP allows them from any thread, hence the
        // atomic counters; the plain ints below belong to calls CLAP keeps on the main thread.
        record.request_restart = [](const clap_host_t* h) { ++of(h)->restartRequests; };
        record.request_process = [](const clap_host_t*) {};
        record.request_callback = [](const clap_host_t* h) { ++of(h)->callbackRequests; };
    }
    static Host* of(const clap_host_t* h) { return static_cast<Host*>(h->host_data); }

    clap_host_t record{};
    bool offerExtensions;
    std::vector<std::string> extensionQueries;
    std::atomic<int> restartRequests{0};
    std::atomic<int> callbackRequests{0};
    int latencyChanges = 0;
    int valueRescans = 0;
    int otherRescans = 0;
    // Set while the test is inside state.load: a latency change reported then is a fault.
    bool inLoad = false;
    int latencyChangesInLoad = 0;

    static const clap_host_params_t paramsTable;
    static const clap_host_latency_t latencyTable;
};

// Inline, so that several sources can include this header and still share one table.
inline const clap_host_params_t Host::paramsTable = {
    [](const clap_host_t* h, clap_param_rescan_flags flags) {
        // The whole flag word is compared, not one bit: values together with text counts as one
        // other rescan and no value rescan.
        if (flags == CLAP_PARAM_RESCAN_VALUES)
            ++of(h)->valueRescans;
        else
            ++of(h)->otherRescans;
    },
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t*) {},
};
inline const clap_host_latency_t Host::latencyTable = {[](const clap_host_t* h) {
    ++of(h)->latencyChanges;
    // Counted in both totals, so latencyChanges includes the changes made during a load.
    if (of(h)->inLoad) ++of(h)->latencyChangesInLoad;
}};

// Parameter value events in the host's list, in time order.
struct Events {
    // Events go out in the order they were added, with no sorting, so add them by rising time. The
    // list record points at this object: pass it by reference.
    std::vector<clap_event_param_value_t> list;
    clap_input_events_t in{this, [](const clap_input_events_t* l) { return static_cast<uint32_t>(self(l)->list.size()); },
                           [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
                               // Points into the vector, so an add() that reallocates invalidates
                               // it; add nothing while a block reads the list.
                               return i < self(l)->list.size() ? &self(l)->list[i].header : nullptr;
                           }};
    static Events* self(const clap_input_events_t* l) { return static_cast<Events*>(l->ctx); }

    void add(uint32_t time, clap_id id, double value)
    {
        clap_event_param_value_t e{};
        e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        e.param_id = id;
        // In CLAP -1 is the wildcard for note, port, channel and key, so the value applies to the
        // whole parameter and not to one voice.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = value;
        list.push_back(e);
    }
};

struct NoOutput {
    // Answers true, so the plug-in takes each event as accepted, though it is dropped.
    clap_output_events_t out{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
};

// A stream that moves at most `step` bytes a call, and fails (-1) from byte `failAt` on.
struct OutStream {
    std::vector<uint8_t> bytes;
    uint64_t step = 1u << 20;
    uint64_t failAt = UINT64_MAX;
    clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                              OutStream* self = static_cast<OutStream*>(s->ctx);
                              // Tested before the write, so a call that starts below failAt still
                              // completes. With step 8 and failAt 10, a 20-byte save writes 8,
                              // then 8 more, and the third call fails at 16.
                              if (self->bytes.size() >= self->failAt) return -1;
                              // A short count obliges the plug-in to call again for the rest.
                              const uint64_t n = std::min(size, self->step);
                              const uint8_t* b = static_cast<const uint8_t*>(buffer);
                              self->bytes.insert(self->bytes.end(), b, b + n);
                              return static_cast<int64_t>(n);
                          }};
};

struct InStream {
    std::vector<uint8_t> bytes;
    uint64_t step = 1u << 20;
    uint64_t failAt = UINT64_MAX;
    uint64_t position = 0;
    clap_istream_t stream{this, [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
                              InStream* self = static_cast<InStream*>(s->ctx);
                              if (self->position >= self->failAt) return -1;
                              // The position stops at the size, so the subtraction cannot wrap.
                              // With 20 bytes and step 8 the calls give 8, 8, 4 and then 0, which
                              // CLAP reads as the end of the stream.
                              const uint64_t n = std::min({size, self->step, self->bytes.size() - self->position});
                              // An empty vector may have a null data pointer, which memcpy must
                              // not be given.
                              if (n > 0) std::memcpy(buffer, self->bytes.data() + self->position, n);
                              self->position += n;
                              return static_cast<int64_t>(n);
                          }};
};

// The clap_process_t of one stereo block and all it points to, filled before the call, so that a
// host can time the call alone. Not to be copied: the record points into it.
struct StereoBlock {
    StereoBlock() = default;
    StereoBlock(const StereoBlock&) = delete;
    StereoBlock& operator=(const StereoBlock&) = delete;

    template <typename Sample>
    void set(Sample** in, Sample** out, uint32_t frames, int64_t steadyTime, const Events* events = nullptr)
    {
        // Clearing both buffers first leaves just one of data32 and data64 set, even when a block
        // is reused with the other sample type.
        input = output = clap_audio_buffer_t{};
        assign(input, in);
        assign(output, out);
        input.channel_count = output.channel_count = 2;
        process = clap_process_t{};
        process.steady_time = steadyTime;
        process.frames_count = frames;
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        process.audio_inputs_count = process.audio_outputs_count = 1;
        // Without events the plug-in still gets a valid, empty list.
        process.in_events = events != nullptr ? &events->in : &none.in;
        process.out_events = &noOutput.out;
    }

    clap_audio_buffer_t input{}, output{};
    clap_process_t process{};

private:
    // The overload picks the 32-bit or 64-bit pointer from the sample type.
    static void assign(clap_audio_buffer_t& b, float** channels) { b.data32 = channels; }
    static void assign(clap_audio_buffer_t& b, double** channels) { b.data64 = channels; }
    Events none;
    NoOutput noOutput;
};

// One instance, destroyed (deactivated first if need be) when the object goes.
class Instance {
public:
    Instance(const Library& library, Host& host, const char* id)
    {
        // The plug-in receives the address of the host's record, so the Host must outlive this
        // object.
        plugin = library.factory->create_plugin(library.factory, &host.record, id);
        // After a failed init the extension pointers stay null, but plugin is kept so that the
        // destructor can destroy it.
        if (plugin == nullptr || !plugin->init(plugin)) return;
        ports = static_cast<const clap_plugin_audio_ports_t*>(plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        latency = static_cast<const clap_plugin_latency_t*>(plugin->get_extension(plugin, CLAP_EXT_LATENCY));
    }
    ~Instance()
    {
        if (plugin == nullptr) return;
        // CLAP's order: stop processing, deactivate, destroy.
        if (processing) plugin->stop_processing(plugin);
        if (active) plugin->deactivate(plugin);
        plugin->destroy(plugin);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool start(double rate, uint32_t maxFrames = 8192)
    {
        active = plugin->activate(plugin, rate, 1, maxFrames);
        // If processing does not start, active stays true, and stop() or the destructor still
        // deactivates.
        processing = active && plugin->start_processing(plugin);
        return processing;
    }
    void stop()
    {
        if (processing) plugin->stop_processing(plugin);
        if (active) plugin->deactivate(plugin);
        processing = active = false;
    }

    template <typename Sample>
    clap_process_status process(Sample* inL, Sample* inR, Sample* outL, Sample* outR, uint32_t frames,
                                const Events* events = nullptr)
    {
        Sample* in[2] = {inL, inR};
        Sample* out[2] = {outL, outR};
        StereoBlock block;
        block.set(in, out, frames, steadyTime, events);
        // Advances after the block is filled, so blocks of 512 frames start at 0, 512 and 1024.
        // stop() does not reset it.
        steadyTime += frames;
        return plugin->process(plugin, &block.process);
    }
    // For a block filled beforehand; the caller supplies the steady time, and this object's own
    // count stays as it is.
    clap_process_status process(const clap_process_t& p) { return plugin->process(plugin, &p); }

    void flush(const Events& events) { params->flush(plugin, &events.in, &noOutput.out); }
    double value(clap_id id) const
    {
        // Remains -1 if the plug-in writes no value.
        double v = -1.0;
        params->get_value(plugin, id, &v);
        return v;
    }
    std::vector<uint8_t> save() const
    {
        OutStream out;
        // A failed save returns an empty vector and drops the bytes already written.
        return state->save(plugin, &out.stream) ? out.bytes : std::vector<uint8_t>();
    }
    bool load(const std::vector<uint8_t>& bytes, uint64_t step = 1u << 20)
    {
        InStream in;
        in.bytes = bytes;
        // A small step tests that the plug-in gathers partial reads: with step 1 each call yields
        // one byte at most.
        in.step = step;
        return state->load(plugin, &in.stream);
    }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_audio_ports_t* ports = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_latency_t* latency = nullptr;
    bool active = false, processing = false;

private:
    int64_t steadyTime = 0;
    NoOutput noOutput;
};

}  // namespace claphost
