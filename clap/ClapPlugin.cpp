/*
 * Adapts a stereo audio core to the CLAP plugin interface. The C entries recover the instance from
 * the host's record and forward to its methods. Parameter values and bypass are atomics, written
 * by events and state loading and read afresh as audio is processed. The host calls init, then
 * activate, startProcessing and process; a block travels through runAligned to run, which splits
 * it where events fall. The delay told to the host is fixed at activation, so when processing
 * finds a different one, run asks for a restart instead of changing it.
 */
#include "ClapPlugin.h"

#include <cstring>

#include "AlignedCall.h"
#include "AlignedMemory.h"
#include "ParameterText.h"
#include "StateChunk.h"

namespace fernlow2clap {

// Null equals nothing, not even another null. The loop stops at the first difference or at the end
// of a, so the last comparison is true only when both texts end together: "On" against "Only"
// stops at 0 against 'l'.
bool sameText(const char* a, const char* b) noexcept
{
    if (a == nullptr || b == nullptr) return false;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

namespace {

using fernlow2::kNumParams;
using fernlow2::kParameters;

// Cuts the text to fit and ends it with a zero: "Input" with capacity 4 becomes "Inp". The
// terminator is written even for capacity 0, so callers must pass at least 1.
void copyText(char* dst, const char* src, uint32_t capacity)
{
    uint32_t i = 0;
    for (; i + 1 < capacity && src[i] != 0; ++i) dst[i] = src[i];
    dst[i] = 0;
}

// Hosts built for 1.2 may hear latency.changed() inside activate; 1.1 hosts only while inactive.
bool allowsLatencyChangedInActivate(const clap_host_t* host)
{
    const clap_version_t v = host->clap_version;
    return v.major > 1 || (v.major == 1 && v.minor >= 2);
}

// Qtractor 0.9.31 re-creates the instance inside request_restart when it comes outside an engine
// cycle, and waits forever for one that comes inside an export: it never hears the request.
bool restartIsSafe(const clap_host_t* host)
{
    return !sameText(host->name, "qtractorClapPlugin");
}

// NaN fails both comparisons and would pass through unchanged, so applyEvent and valueToText
// refuse it before calling this.
float unitValue(double value)
{
    return value < 0.0 ? 0.f : value > 1.0 ? 1.f : static_cast<float>(value);
}

// Indexed by the bypass state, 0 or 1. valueToText and textToValue share the table, so a text
// shown to the host reads back as the same state.
const char* const kBypassTexts[] = {"Off", "On"};

// ---- the C entries of clap_plugin and its extensions: each forwards to the instance

bool CLAP_ABI pluginInit(const clap_plugin_t* p)
{
    return Plugin::of(p)->init();
}

// The instance lives in memory that freeAligned releases, so the destructor is run by hand first;
// a plain delete would not match. The record p belongs to the instance and is gone afterwards.
void CLAP_ABI pluginDestroy(const clap_plugin_t* p)
{
    Plugin* self = Plugin::of(p);
    if (self == nullptr) return;
    self->~Plugin();
    freeAligned(self);
}

bool CLAP_ABI pluginActivate(const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
{
    return Plugin::of(p)->activate(rate, minFrames, maxFrames);
}

void CLAP_ABI pluginDeactivate(const clap_plugin_t* p)
{
    Plugin::of(p)->deactivate();
}

bool CLAP_ABI pluginStartProcessing(const clap_plugin_t* p)
{
    return Plugin::of(p)->startProcessing();
}

void CLAP_ABI pluginStopProcessing(const clap_plugin_t* p)
{
    Plugin::of(p)->stopProcessing();
}

void CLAP_ABI pluginReset(const clap_plugin_t* p)
{
    Plugin::of(p)->reset();
}

clap_process_status CLAP_ABI pluginProcess(const clap_plugin_t* p, const clap_process_t* process)
{
    return Plugin::of(p)->process(process);
}

const void* CLAP_ABI pluginExtension(const clap_plugin_t* p, const char* id)
{
    return Plugin::of(p)->extension(id);
}

// Nothing here asks the host for a main-thread callback, so there is no work to do.
void CLAP_ABI pluginOnMainThread(const clap_plugin_t*) {}

uint32_t CLAP_ABI portsCount(const clap_plugin_t*, bool isInput)
{
    return Plugin::portCount(isInput);
}

bool CLAP_ABI portsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    return Plugin::portInfo(index, isInput, info);
}

uint32_t CLAP_ABI paramsCount(const clap_plugin_t*)
{
    return kParamCount;
}

bool CLAP_ABI paramsInfo(const clap_plugin_t*, uint32_t index, clap_param_info_t* info)
{
    return Plugin::paramInfo(index, info);
}

bool CLAP_ABI paramsValue(const clap_plugin_t* p, clap_id id, double* value)
{
    return Plugin::of(p)->paramValue(id, value);
}

bool CLAP_ABI paramsValueToText(const clap_plugin_t*, clap_id id, double value, char* text, uint32_t capacity)
{
    return Plugin::valueToText(id, value, text, capacity);
}

bool CLAP_ABI paramsTextToValue(const clap_plugin_t*, clap_id id, const char* text, double* value)
{
    return Plugin::textToValue(id, text, value);
}

void CLAP_ABI paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t*)
{
    Plugin::of(p)->flush(in);
}

bool CLAP_ABI stateSave(const clap_plugin_t* p, const clap_ostream_t* stream)
{
    return Plugin::of(p)->save(stream);
}

bool CLAP_ABI stateLoad(const clap_plugin_t* p, const clap_istream_t* stream)
{
    return Plugin::of(p)->load(stream);
}

uint32_t CLAP_ABI latencyGet(const clap_plugin_t* p)
{
    return Plugin::of(p)->latency();
}

// These tables have static storage, so the pointers extension() hands out do not depend on any
// instance's lifetime. Entries are positional and must follow the member order of the CLAP
// structs.
const clap_plugin_audio_ports_t kAudioPorts = {portsCount, portsGet};
const clap_plugin_params_t kParams = {paramsCount,       paramsInfo,        paramsValue,
                                      paramsValueToText, paramsTextToValue, paramsFlush};
const clap_plugin_state_t kState = {stateSave, stateLoad};
const clap_plugin_latency_t kLatency = {latencyGet};

}  // namespace

// The record keeps this as its plugin_data, which is how of() finds the instance again, so the
// object must not be copied or moved elsewhere. The host pointer is only stored; its functions are
// first called in init.
Plugin::Plugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor) noexcept
    : plugin{descriptor,        this,           pluginInit,      pluginDestroy,   pluginActivate,
             pluginDeactivate,  pluginStartProcessing, pluginStopProcessing, pluginReset, pluginProcess,
             pluginExtension,   pluginOnMainThread},
      host(host)
{
    for (int32_t i = 0; i < kNumParams; ++i) values[i].store(kParameters[i].defaultValue, std::memory_order_relaxed);
}

Plugin* Plugin::of(const clap_plugin_t* record) noexcept
{
    return record != nullptr ? static_cast<Plugin*>(record->plugin_data) : nullptr;
}

// The throw-away instances some hosts make answer no extension: everything here is optional.
bool Plugin::init() noexcept
{
    if (host->get_extension != nullptr) {
        hostParams = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
        hostLatency = static_cast<const clap_host_latency_t*>(host->get_extension(host, CLAP_EXT_LATENCY));
    }
    // The baseline for activate's comparison. While inactive, latency() computes it from the
    // current rate and parameter values.
    lastLatencyReported = latency();
    return true;
}

// Every value is loaded on its own, so a call that overlaps load() may see some old and some new
// values; the next call picks up the rest. The index order must agree with the array in load().
Parameters Plugin::parameters() const noexcept
{
    return {values[0].load(std::memory_order_relaxed), values[1].load(std::memory_order_relaxed),
            values[2].load(std::memory_order_relaxed), values[3].load(std::memory_order_relaxed),
            values[4].load(std::memory_order_relaxed)};
}

bool Plugin::activate(double rate, uint32_t, uint32_t) noexcept
{
    // Written as a negated range test so that a NaN rate is refused too. A second activate without
    // a deactivate between them also fails.
    if (active || !(rate >= 1.0 && rate <= 1e7)) return false;
    sampleRate = static_cast<float>(rate);
    // Fixes the delay for this activation: once active is set, latency() returns this number even
    // if parameters move.
    activeLatency.store(static_cast<uint32_t>(EditionCore::latency(sampleRate, parameters())),
                        std::memory_order_relaxed);
    active = true;
    // A new activation may ask for one more restart.
    restartRequested = false;
    const uint32_t now = latency();
    // Runs after active and activeLatency are set, so a host that queries the latency inside the
    // callback gets the new value. If init found 64 and this rate gives 128, the host is called;
    // another activation at 128 stays silent.
    if (now != lastLatencyReported && hostLatency != nullptr && hostLatency->changed != nullptr &&
        allowsLatencyChangedInActivate(host))
        hostLatency->changed(host);
    lastLatencyReported = now;
    return true;
}

// Clearing processing as well keeps the rule that processing implies active, which process()
// relies on by testing processing alone.
void Plugin::deactivate() noexcept
{
    active = false;
    processing = false;
}

bool Plugin::startProcessing() noexcept
{
    if (!active) return false;
    processing = true;
    return true;
}

void Plugin::stopProcessing() noexcept
{
    processing = false;
}

// Reaches only the core: the parameter values, the bypass state and the fixed delay stay as they
// are.
void Plugin::reset() noexcept
{
    if (active) core.reset();
}

void Plugin::applyEvent(const clap_event_header_t* event) noexcept
{
    // Type numbers have meaning only within their event space, so the space is tested as well. The
    // size test guarantees that the copy below reads no further than the event extends.
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value_t))
        return;
    clap_event_param_value_t change;
    std::memcpy(&change, event, sizeof change);  // the host's list need not align its events
    // Only NaN differs from itself. Without this test unitValue would let it into the values the
    // core reads.
    if (!(change.value == change.value)) return;
    // Parameter ids are indexes into values. Ids that are neither an index nor kBypassId are
    // ignored.
    if (change.param_id < static_cast<clap_id>(kNumParams))
        values[change.param_id].store(unitValue(change.value), std::memory_order_relaxed);
    else if (change.param_id == kBypassId)
        bypassed.store(change.value >= 0.5, std::memory_order_relaxed);
}

// Most blocks come without events: they run in one part, none of the event work.
template <typename Sample>
void Plugin::run(Sample* const* in, Sample* const* out, const clap_input_events_t* events, int32_t frames) noexcept
{
    // A list that is missing or lacks either function counts as empty, which selects the
    // single-part path.
    const uint32_t eventCount =
        events != nullptr && events->size != nullptr && events->get != nullptr ? events->size(events) : 0;
    const uint32_t latencyNow =
        eventCount > 0 || frames <= 0 ? runInParts(in, out, events, eventCount, frames)
                       : static_cast<uint32_t>(core.process(sampleRate, parameters(),
                                                            bypassed.load(std::memory_order_relaxed), in[0], in[1],
                                                            out[0], out[1], frames));
    // The delay reported stays until the host activates again; ask for that from here, where a
    // request cannot come back into the host's own state changes.
    if (latencyNow != activeLatency.load(std::memory_order_relaxed) && !restartRequested &&
        host->request_restart != nullptr && restartIsSafe(host)) {
        // Set before the call, because a host that reactivates inside request_restart clears the
        // flag in activate; setting it afterwards would block later requests. It also limits the
        // request to one per activation while blocks keep coming.
        restartRequested = true;
        host->request_restart(host);
    }
}

// With 64 frames and events at 0, 16 and 80, the first applies at once, frames 0 to 15 run, the
// second applies, frames 16 to 63 run, and the third applies after the block.
template <typename Sample>
__attribute__((noinline)) uint32_t Plugin::runInParts(Sample* const* in, Sample* const* out,
                                                      const clap_input_events_t* events, uint32_t eventCount,
                                                      int32_t frames) noexcept
{
    int32_t done = 0;
    uint32_t next = 0;
    // Returned unchanged when no part runs, so run() then sees no difference and asks for no
    // restart.
    uint32_t latencyNow = activeLatency.load(std::memory_order_relaxed);
    while (done < frames || next < eventCount) {
        // Events at the frame reached apply before it; a part runs up to the next event's frame.
        int32_t end = frames;
        for (; next < eventCount; ++next) {
            const clap_event_header_t* event = events->get(events, next);
            // An event whose time is already behind the frame reached applies right away, so an
            // unsorted list cannot move the position backwards. The comparison is unsigned, and
            // the time is narrowed to int32_t only once it is known to be below frames.
            if (event != nullptr && event->time > static_cast<uint32_t>(done)) {
                end = event->time < static_cast<uint32_t>(frames) ? static_cast<int32_t>(event->time) : frames;
                break;
            }
            applyEvent(event);
        }
        if (end <= done) {
            // Only events at or past the block's end are left: they apply after its last frame.
            for (; next < eventCount; ++next) applyEvent(events->get(events, next));
            break;
        }
        // Parameters and bypass are read again for every part, which is how the events just
        // applied take effect. The delay kept is that of the last part.
        latencyNow = static_cast<uint32_t>(core.process(sampleRate, parameters(), bypassed.load(std::memory_order_relaxed),
                                                        in[0] + done, in[1] + done, out[0] + done, out[1] + done,
                                                        end - done));
        done = end;
    }
    return latencyNow;
}

// Restores the types that runAligned erased. The signature must match the arguments given to
// alignedCall, with io[0] the input channels and io[1] the output channels.
template <typename Sample>
void Plugin::runCall(void* self, void* channels, void* events, int32_t frames)
{
    Sample* const* const* io = static_cast<Sample* const* const*>(channels);
    static_cast<Plugin*>(self)->run(io[0], io[1], static_cast<const clap_input_events_t*>(events), frames);
}

template <typename Sample>
void Plugin::runAligned(Sample* const* in, Sample* const* out, const clap_input_events_t* events, int32_t frames) noexcept
{
#if defined(FERNLOW2_ALIGNED_CALL)
    // This array sits on the caller's stack, so it is valid only for the duration of the call. The
    // const removed from events below is put back in runCall.
    Sample* const* io[2] = {in, out};
    alignedCall(reinterpret_cast<void*>(&runCall<Sample>), this, io, const_cast<clap_input_events_t*>(events), frames);
#else
    run(in, out, events, frames);
#endif
}

clap_process_status Plugin::process(const clap_process_t* p) noexcept
{
    if (!processing || p == nullptr) return CLAP_PROCESS_ERROR;
    // The rest of the code counts frames in int32_t, so a larger count is refused before the cast.
    if (p->frames_count > 0x7FFFFFFFu) return CLAP_PROCESS_ERROR;
    const int32_t frames = static_cast<int32_t>(p->frames_count);
    const bool audio = frames > 0 && p->audio_inputs_count == 1 && p->audio_outputs_count == 1 &&
                       p->audio_inputs != nullptr && p->audio_outputs != nullptr &&
                       p->audio_inputs->channel_count == 2 && p->audio_outputs->channel_count == 2;
    const clap_audio_buffer_t* in = audio ? p->audio_inputs : nullptr;
    const clap_audio_buffer_t* out = audio ? p->audio_outputs : nullptr;
    // Input and output must both have their two channels in the same sample size; a mix of 32 and
    // 64 bits matches neither branch. If both sizes are complete, 32 bits is used.
    auto complete = [](auto* const* channels) { return channels != nullptr && channels[0] && channels[1]; };
    if (in != nullptr && complete(in->data32) && complete(out->data32)) {
        runAligned(in->data32, out->data32, p->in_events, frames);
        return CLAP_PROCESS_CONTINUE;
    }
    if (in != nullptr && complete(in->data64) && complete(out->data64)) {
        runAligned(in->data64, out->data64, p->in_events, frames);
        return CLAP_PROCESS_CONTINUE;
    }
    // No audio to touch: the parameter changes still count.
    flush(p->in_events);
    // A block of zero frames is a valid way to deliver events; frames without usable stereo
    // buffers are an error, though their parameter changes have been applied.
    return frames == 0 ? CLAP_PROCESS_CONTINUE : CLAP_PROCESS_ERROR;
}

const void* Plugin::extension(const char* id) const noexcept
{
    if (sameText(id, CLAP_EXT_AUDIO_PORTS)) return &kAudioPorts;
    if (sameText(id, CLAP_EXT_PARAMS)) return &kParams;
    if (sameText(id, CLAP_EXT_STATE)) return &kState;
    if (sameText(id, CLAP_EXT_LATENCY)) return &kLatency;
    return nullptr;
}

uint32_t Plugin::portCount(bool) noexcept
{
    return 1;
}

bool Plugin::portInfo(uint32_t index, bool isInput, clap_audio_port_info_t* info) noexcept
{
    if (index != 0 || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    copyText(info->name, isInput ? "Input" : "Output", sizeof info->name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN | CLAP_AUDIO_PORT_SUPPORTS_64BITS | CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    // Pairs the input with the output of the same id, so the host may pass one buffer for both.
    // The core must therefore cope with in and out being the same memory.
    info->in_place_pair = 0;
    return true;
}

// Ids equal indexes, and an index from kNumParams on is described as the bypass, so it has to
// equal kBypassId for the other methods to recognise it. The cleared cookie stays null; applyEvent
// looks parameters up by id.
bool Plugin::paramInfo(uint32_t index, clap_param_info_t* info) noexcept
{
    if (index >= kParamCount || info == nullptr) return false;
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->min_value = 0.0;
    info->max_value = 1.0;
    if (index < static_cast<uint32_t>(kNumParams)) {
        info->flags = CLAP_PARAM_IS_AUTOMATABLE;
        copyText(info->name, kParameters[index].name, sizeof info->name);
        info->default_value = kParameters[index].defaultValue;
    } else {
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
        copyText(info->name, "Bypass", sizeof info->name);
        info->default_value = 0.0;
    }
    return true;
}

bool Plugin::paramValue(clap_id id, double* value) const noexcept
{
    if (value == nullptr) return false;
    if (id < static_cast<clap_id>(kNumParams)) {
        *value = values[id].load(std::memory_order_relaxed);
        return true;
    }
    if (id == kBypassId) {
        *value = bypassed.load(std::memory_order_relaxed) ? 1.0 : 0.0;
        return true;
    }
    return false;
}

bool Plugin::valueToText(clap_id id, double value, char* text, uint32_t capacity) noexcept
{
    if (text == nullptr || capacity == 0 || !(value == value)) return false;
    if (id < static_cast<clap_id>(kNumParams)) {
        // Formatted at full size first, since the host's buffer may be smaller; copyText then cuts
        // it to capacity.
        char shown[fernlow2::kValueTextSize];
        fernlow2::valueText(unitValue(value), shown);
        copyText(text, shown, capacity);
        return true;
    }
    if (id == kBypassId) {
        copyText(text, kBypassTexts[value >= 0.5 ? 1 : 0], capacity);
        return true;
    }
    return false;
}

bool Plugin::textToValue(clap_id id, const char* text, double* value) noexcept
{
    if (text == nullptr || value == nullptr) return false;
    if (id < static_cast<clap_id>(kNumParams)) {
        float v;
        if (!fernlow2::valueOfText(text, 0.f, 1.f, &v)) return false;
        *value = v;
        return true;
    }
    if (id == kBypassId) {
        // The words must match exactly, including case. Other text is tried as a number and split
        // at one half, so a text read as 0.7 gives 1.0.
        for (int on = 0; on < 2; ++on)
            if (sameText(text, kBypassTexts[on])) {
                *value = on;
                return true;
            }
        float v;
        if (!fernlow2::valueOfText(text, 0.f, 1.f, &v)) return false;
        *value = v >= 0.5f ? 1.0 : 0.0;
        return true;
    }
    return false;
}

// Applies the whole list at once, ignoring event times. Both the host's own flush and blocks
// without usable audio come through here.
void Plugin::flush(const clap_input_events_t* in) noexcept
{
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    const uint32_t count = in->size(in);
    for (uint32_t i = 0; i < count; ++i) applyEvent(in->get(in, i));
}

bool Plugin::save(const clap_ostream_t* stream) const noexcept
{
    if (stream == nullptr || stream->write == nullptr) return false;
    uint8_t chunk[fernlow2::kChunkSize];
    edition::writeChunk(parameters(), chunk);
    // The stream may take fewer bytes than offered, so writing goes on from where it stopped.
    // Zero, an error or a count above the remainder ends the save as failed, which keeps done
    // within the chunk.
    for (uint64_t done = 0; done < sizeof chunk;) {
        const int64_t n = stream->write(stream, chunk + done, sizeof chunk - done);
        if (n <= 0 || static_cast<uint64_t>(n) > sizeof chunk - done) return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

// Main thread, maybe while processing: only the parameter values change. A delay that moves with
// them is reported after the next activate (the next block asks for one); the host's latency
// callback is never made from here, as some hosts tear the instance down inside it.
bool Plugin::load(const clap_istream_t* stream) noexcept
{
    if (stream == nullptr || stream->read == nullptr) return false;
    uint8_t chunk[fernlow2::kChunkSize];
    // Reads may also come in pieces. A stream that ends early fails here, before any parameter has
    // been touched.
    for (uint64_t done = 0; done < sizeof chunk;) {
        const int64_t n = stream->read(stream, chunk + done, sizeof chunk - done);
        if (n <= 0 || static_cast<uint64_t>(n) > sizeof chunk - done) return false;
        done += static_cast<uint64_t>(n);
    }
    Parameters p;
    // Values are stored only once the chunk is accepted, so a refused one leaves the current
    // settings in place.
    if (!edition::readChunk(chunk, p)) return false;
    const float loaded[kNumParams] = {p.treble, p.trebleCrossover, p.mid, p.bassCrossover, p.bass};
    for (int32_t i = 0; i < kNumParams; ++i) values[i].store(loaded[i], std::memory_order_relaxed);
    // Tells the host to read the values again, as they changed without events from it.
    if (hostParams != nullptr && hostParams->rescan != nullptr) hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

// While active, the answer is the number fixed by activate, so the host sees a steady delay;
// otherwise it follows the current rate and parameters.
uint32_t Plugin::latency() const noexcept
{
    if (active) return activeLatency.load(std::memory_order_relaxed);
    return static_cast<uint32_t>(EditionCore::latency(sampleRate, parameters()));
}

}  // namespace fernlow2clap
