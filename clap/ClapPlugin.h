// The CLAP edition's instance: the parameters hosts see and the edition core that runs the audio.
// The record handed to the host is the first member, so its plugin_data and the object agree.
#pragma once

#include <atomic>
#include <cstdint>

#include "EditionCore.h"
#include "Fernlow2Meta.h"
#include "clap/clap.h"

namespace fernlow2clap {

// Parameter ids are their VST 2.4 indices; the bypass comes after them. Fixed forever: sessions
// store them.
constexpr clap_id kBypassId = fernlow2::kNumParams;
constexpr uint32_t kParamCount = fernlow2::kNumParams + 1;

// IDs are compared as texts; null matches nothing.
bool sameText(const char* a, const char* b) noexcept;

class Plugin {
public:
    Plugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor) noexcept;
    const clap_plugin_t* record() const noexcept { return &plugin; }
    static Plugin* of(const clap_plugin_t* record) noexcept;

    // clap_plugin
    bool init() noexcept;
    bool activate(double sampleRate, uint32_t minFrames, uint32_t maxFrames) noexcept;
    void deactivate() noexcept;
    bool startProcessing() noexcept;
    void stopProcessing() noexcept;
    void reset() noexcept;
    clap_process_status process(const clap_process_t* process) noexcept;
    const void* extension(const char* id) const noexcept;

    // audio-ports
    static uint32_t portCount(bool isInput) noexcept;
    static bool portInfo(uint32_t index, bool isInput, clap_audio_port_info_t* info) noexcept;
    // params
    static bool paramInfo(uint32_t index, clap_param_info_t* info) noexcept;
    bool paramValue(clap_id id, double* value) const noexcept;
    static bool valueToText(clap_id id, double value, char* text, uint32_t capacity) noexcept;
    static bool textToValue(clap_id id, const char* text, double* value) noexcept;
    void flush(const clap_input_events_t* in) noexcept;
    // state
    bool save(const clap_ostream_t* stream) const noexcept;
    bool load(const clap_istream_t* stream) noexcept;
    // latency
    uint32_t latency() const noexcept;

private:
    Parameters parameters() const noexcept;
    void applyEvent(const clap_event_header_t* event) noexcept;
    template <typename Sample>
    void run(Sample* const* in, Sample* const* out, const clap_input_events_t* events, int32_t frames) noexcept;
    // A block with events (or none at all): in parts between their frames. Returns the latency
    // at its end.
    template <typename Sample>
    uint32_t runInParts(Sample* const* in, Sample* const* out, const clap_input_events_t* events, uint32_t eventCount,
                        int32_t frames) noexcept;
    // The x64 Windows library runs blocks on a stack it aligns itself (AlignedCall.h).
    template <typename Sample>
    void runAligned(Sample* const* in, Sample* const* out, const clap_input_events_t* events, int32_t frames) noexcept;
    template <typename Sample>
    static void runCall(void* self, void* channels, void* events, int32_t frames);

    clap_plugin_t plugin;  // first: the host's pointer is this object's
    const clap_host_t* host;
    const clap_host_params_t* hostParams = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;

    // Written by the main thread (state, flush while inactive) and the audio thread (events), read
    // by both; the audio thread reads them afresh for each part of a block.
    std::atomic<float> values[fernlow2::kNumParams];
    std::atomic<bool> bypassed{false};

    // Main thread, while inactive.
    float sampleRate = 44100.f;
    bool active = false;
    uint32_t lastLatencyReported = 0;
    // Fixed from activate to deactivate: what latency() reports while active.
    std::atomic<uint32_t> activeLatency{0};
    // Audio thread.
    bool processing = false;
    bool restartRequested = false;
    EditionCore core;
};

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "values the audio thread reads are plain stores");

}  // namespace fernlow2clap
