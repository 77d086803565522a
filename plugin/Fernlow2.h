// Fernlow2: a stereo three-band equaliser. One instance is the whole plug-in as a host sees it.
#pragma once

#include <atomic>
#include <cstdint>

#include "Fernlow2Meta.h"
#include "Equaliser.h"
#include "audioeffectx.h"

// The metadata's names, unqualified, for the plug-in and the code that includes its header.
using fernlow2::kChunkSize;
using fernlow2::kNumParams;
using fernlow2::ParameterIndex;
using fernlow2::kTreble;
using fernlow2::kTrebleCrossover;
using fernlow2::kMid;
using fernlow2::kBassCrossover;
using fernlow2::kBass;

// Capability strings canDo answers yes to: a constant sorted table, so building it cannot fail.
struct CapabilitySet {
    const char* const* texts;
    int count;
    bool contains(const char* text) const;
};

class Fernlow2 : public AudioEffectX {
public:
    explicit Fernlow2(audioMasterCallback audioMaster);
    ~Fernlow2() override;

    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames) override;

    // Host threads, possibly mid-block. Only stores; the next block picks the value up.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;

    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;
    VstInt32 getPlugCategory() override;

    // Instances live in memory from callocAligned (see createEffectInstance), for the workspace.
    static void operator delete(void* p) noexcept;

    // For the checks that reach the instance through AEffect::object; defined on their side.
    friend const SignalState& signalStateOf(const Fernlow2& instance);
    friend const LoopWorkspace& workspaceOf(const Fernlow2& instance);
    friend FrameLoop frameLoopOf(const Fernlow2& instance);

private:
    template <typename Sample>
    static void processSamples(Fernlow2* self, Sample** inputs, Sample** outputs, VstInt32 sampleFrames);
    template <typename Sample>
    void processOnAlignedStack(Sample** inputs, Sample** outputs, VstInt32 sampleFrames);
    std::atomic<float>* parameter(VstInt32 index);
    Parameters readParameters() const;

    char programName[kVstMaxProgNameLen + 1];
    CapabilitySet canDoSet;
    std::atomic<float> treble, trebleCrossover, mid, bassCrossover, bass;
    SignalState signal;  // trebleStage, bassStage, noiseStateL, noiseStateR
    LoopWorkspace workspace;  // the loops' own, processing thread only
    BlockSettingsCache settingsCache;  // processing thread only
    // The last block getChunk handed out; freed by the next call or on close. Swapped atomically so
    // that two host threads saving at once cannot free one block twice.
    std::atomic<void*> chunkBlock;
    const FrameLoop frameLoop;  // the library's choice at load
};

static_assert(std::atomic<float>::is_always_lock_free, "parameters are plain 32-bit stores");
