// The VST3 edition: one object is the component, the audio processor and the edit controller,
// with one parameter store, so a value the host sets through the controller is in the very next
// saved state. All audio goes through the edition core.
#pragma once

#include <atomic>
#include <cstdint>

#include "EditionCore.h"
#include "Fernlow2Meta.h"
#include "Vst3Interface.h"

namespace fernlow2 {

// The bypass, after the five equaliser parameters (their IDs are their indices).
constexpr vst3::ParamID kBypassId = 0x62797073u;  // "byps"
constexpr int32_t kVst3ParamCount = kNumParams + 1;

extern const vst3::Uid kVst3ClassId;

class Vst3Plugin;

// Each side's state calls go to their own routine: the component carries the 20-byte chunk, the
// controller the bypass (the one value the chunk has no room for).
class ComponentSide : public vst3::IComponent {
public:
    vst3::tresult VST3_API setState(vst3::IBStream* state) noexcept override;
    vst3::tresult VST3_API getState(vst3::IBStream* state) noexcept override;
};

class ControllerSide : public vst3::IEditController {
public:
    vst3::tresult VST3_API setState(vst3::IBStream* state) noexcept override;
    vst3::tresult VST3_API getState(vst3::IBStream* state) noexcept override;
};

class Vst3Plugin final : public ComponentSide,
                         public vst3::IAudioProcessor,
                         public ControllerSide,
                         public vst3::IProcessContextRequirements {
public:
    // Null when memory is short. The object starts with one reference.
    static Vst3Plugin* create() noexcept;

    vst3::tresult VST3_API queryInterface(const char* iid, void** obj) noexcept override;
    uint32_t VST3_API addRef() noexcept override;
    uint32_t VST3_API release() noexcept override;

    vst3::tresult VST3_API initialize(vst3::FUnknown* context) noexcept override;
    vst3::tresult VST3_API terminate() noexcept override;

    // IComponent
    vst3::tresult VST3_API getControllerClassId(char* classId) noexcept override;
    vst3::tresult VST3_API setIoMode(vst3::IoMode mode) noexcept override;
    int32_t VST3_API getBusCount(vst3::MediaType type, vst3::BusDirection dir) noexcept override;
    vst3::tresult VST3_API getBusInfo(vst3::MediaType type, vst3::BusDirection dir, int32_t index,
                                      vst3::BusInfo* bus) noexcept override;
    vst3::tresult VST3_API getRoutingInfo(vst3::RoutingInfo* in, vst3::RoutingInfo* out) noexcept override;
    vst3::tresult VST3_API activateBus(vst3::MediaType type, vst3::BusDirection dir, int32_t index,
                                       vst3::TBool state) noexcept override;
    vst3::tresult VST3_API setActive(vst3::TBool state) noexcept override;

    // IAudioProcessor
    vst3::tresult VST3_API setBusArrangements(vst3::SpeakerArrangement* inputs, int32_t numIns,
                                              vst3::SpeakerArrangement* outputs, int32_t numOuts) noexcept override;
    vst3::tresult VST3_API getBusArrangement(vst3::BusDirection dir, int32_t index,
                                             vst3::SpeakerArrangement* arr) noexcept override;
    vst3::tresult VST3_API canProcessSampleSize(int32_t symbolicSampleSize) noexcept override;
    uint32_t VST3_API getLatencySamples() noexcept override;
    vst3::tresult VST3_API setupProcessing(vst3::ProcessSetup* setup) noexcept override;
    vst3::tresult VST3_API setProcessing(vst3::TBool state) noexcept override;
    vst3::tresult VST3_API process(vst3::ProcessData* data) noexcept override;
    uint32_t VST3_API getTailSamples() noexcept override;

    // IProcessContextRequirements: an equaliser needs no transport information.
    uint32_t VST3_API getProcessContextRequirements() noexcept override { return 0; }

    // IEditController
    vst3::tresult VST3_API setComponentState(vst3::IBStream* state) noexcept override;
    int32_t VST3_API getParameterCount() noexcept override { return kVst3ParamCount; }
    vst3::tresult VST3_API getParameterInfo(int32_t paramIndex, vst3::ParameterInfo* info) noexcept override;
    vst3::tresult VST3_API getParamStringByValue(vst3::ParamID id, vst3::ParamValue valueNormalized,
                                                 vst3::TChar* string) noexcept override;
    vst3::tresult VST3_API getParamValueByString(vst3::ParamID id, vst3::TChar* string,
                                                 vst3::ParamValue* valueNormalized) noexcept override;
    vst3::ParamValue VST3_API normalizedParamToPlain(vst3::ParamID id, vst3::ParamValue value) noexcept override;
    vst3::ParamValue VST3_API plainParamToNormalized(vst3::ParamID id, vst3::ParamValue value) noexcept override;
    vst3::ParamValue VST3_API getParamNormalized(vst3::ParamID id) noexcept override;
    vst3::tresult VST3_API setParamNormalized(vst3::ParamID id, vst3::ParamValue value) noexcept override;
    vst3::tresult VST3_API setComponentHandler(vst3::IComponentHandler* handler) noexcept override;
    vst3::IPlugView* VST3_API createView(vst3::FIDString name) noexcept override;

    // process() on a stack the Windows x64 library has aligned first.
    vst3::tresult processOnce(vst3::ProcessData* data) noexcept;

    // The sides' state routines.
    vst3::tresult readChunk(vst3::IBStream* state) noexcept;
    vst3::tresult writeChunk(vst3::IBStream* state) noexcept;
    vst3::tresult readControllerState(vst3::IBStream* state) noexcept;
    vst3::tresult writeControllerState(vst3::IBStream* state) noexcept;

private:
    Vst3Plugin() noexcept;
    ~Vst3Plugin() = default;

    std::atomic<float>* parameter(vst3::ParamID id) noexcept;
    Parameters readParameters() const noexcept;
    template <typename Sample>
    void runAudio(vst3::ProcessData& data, Sample** in, Sample** out) noexcept;
    // A block with parameter queues: in parts between their points. Returns the latency.
    template <typename Sample>
    int32_t runAudioInParts(vst3::ProcessData& data, int32_t queues, Sample** in, Sample** out) noexcept;
    void applyAllPoints(vst3::IParameterChanges* changes) noexcept;
    // Main thread: tells the host when the latency is no longer what it last read.
    void reportLatencyIfMoved() noexcept;
    int32_t currentLatency() const noexcept;

    std::atomic<uint32_t> references{1};
    // The one parameter store: host threads and the audio thread's queue points write it.
    std::atomic<float> values[kNumParams];
    std::atomic<float> bypass{0.f};
    std::atomic<float> sampleRate{44100.f};
    // The latency the host last read, and whether the audio thread saw another since.
    std::atomic<int32_t> reportedLatency{-1};
    std::atomic<bool> latencyMoved{false};
    vst3::IComponentHandler* handler = nullptr;  // main thread only
    int32_t sampleSize = vst3::kSample32;
    EditionCore core;
};

static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free,
              "the store and the count are plain atomic words");

}  // namespace fernlow2
