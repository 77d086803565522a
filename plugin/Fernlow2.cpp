/*
 * Connects a VST 2.4 host to the equaliser core. Five atomic floats hold the settings; each audio
 * call loads them afresh and passes them with the signal state to processHostBlock. Single
 * parameter calls and whole chunks meet in the same atomics, because setChunk and getChunk go
 * through setParameter and getParameter. Instances begin in createEffectInstance, in aligned
 * memory, and have to end in the class's own operator delete. Parameter order, names and defaults
 * come from the metadata table.
 */
#include "Fernlow2.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "AlignedCall.h"
#include "AlignedMemory.h"
#include "Fernlow2Meta.h"
#include "vststring.h"

namespace {

const char* const kCapabilities[] = {"plugAsChannelInsert", "plugAsSend", "x2in2out"};

bool isParameter(VstInt32 index)
{
    return index >= 0 && index < kNumParams;
}

float clampUnit(float value)
{
    if (value < 0.f) return 0.f;
    if (value > 1.f) return 1.f;
    return value;
}

}  // namespace

bool CapabilitySet::contains(const char* text) const
{
    for (int i = 0; i < count; ++i)
        if (vst_strequal(texts[i], text)) return true;
    return false;
}

// Takes memory at the class's own alignment and builds the object in place. Null means there was
// no memory, and VSTPluginMain passes that on to the host.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster)
{
    void* memory = callocAligned(sizeof(Fernlow2), alignof(Fernlow2));
    if (memory == nullptr) return nullptr;
    return new (memory) Fernlow2(audioMaster);
}

// The destructor is virtual, so a delete through a base pointer ends here too. Memory from
// callocAligned has to go back through freeAligned, not the global operator delete.
void Fernlow2::operator delete(void* p) noexcept
{
    freeAligned(p);
}

Fernlow2::Fernlow2(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, 0, kNumParams),
      canDoSet{nullptr, 0},
      treble(fernlow2::kParameters[kTreble].defaultValue),
      trebleCrossover(fernlow2::kParameters[kTrebleCrossover].defaultValue),
      mid(fernlow2::kParameters[kMid].defaultValue),
      bassCrossover(fernlow2::kParameters[kBassCrossover].defaultValue),
      bass(fernlow2::kParameters[kBass].defaultValue),
      chunkBlock(nullptr),
      frameLoop(fastestFrameLoop())
{
    clearState(signal);
    // Runs after clearState, so that what it sets is not cleared again.
    seedState(signal, std::rand);
    canDoSet = {kCapabilities, static_cast<int>(sizeof kCapabilities / sizeof kCapabilities[0])};
    setNumInputs(2);
    setNumOutputs(2);
    setUniqueID(fernlow2::kUniqueID);
    canProcessReplacing(true);
    canDoubleReplacing(true);
    programsAreChunks(true);
    vst_strncpy(programName, "Default", kVstMaxProgNameLen);
}

Fernlow2::~Fernlow2()
{
    // Still null if no chunk was ever handed out, and free then does nothing.
    std::free(chunkBlock.load(std::memory_order_acquire));
}

// Null for an index outside 0 to 4: setParameter and getParameter use that as their range check.
std::atomic<float>* Fernlow2::parameter(VstInt32 index)
{
    switch (index) {
    case kTreble: return &treble;
    case kTrebleCrossover: return &trebleCrossover;
    case kMid: return &mid;
    case kBassCrossover: return &bassCrossover;
    case kBass: return &bass;
    default: return nullptr;
    }
}

Parameters Fernlow2::readParameters() const
{
    // The values are positional, so their order has to match the fields of Parameters.
    return {treble.load(std::memory_order_relaxed), trebleCrossover.load(std::memory_order_relaxed),
            mid.load(std::memory_order_relaxed), bassCrossover.load(std::memory_order_relaxed),
            bass.load(std::memory_order_relaxed)};
}

// Some hosts call the process routines with the stack 8 bytes off the 16 the x64 calling
// convention promises: the block runs through alignedCall there (AlignedCall.h).

template <typename Sample>
void Fernlow2::processSamples(Fernlow2* self, Sample** inputs, Sample** outputs, VstInt32 sampleFrames)
{
    // The instance comes in as an ordinary argument because alignedCall takes a plain code
    // address, which a pointer to a member function cannot supply.
    processHostBlock(self->settingsCache, self->signal, self->workspace, self->getSampleRate(), self->readParameters(), inputs[0],
                     inputs[1], outputs[0], outputs[1], sampleFrames, self->frameLoop);
}

template <typename Sample>
void Fernlow2::processOnAlignedStack(Sample** inputs, Sample** outputs, VstInt32 sampleFrames)
{
#if defined(FERNLOW2_ALIGNED_CALL)
    // The cast drops the signature, so the compiler cannot check these arguments: they must match
    // processSamples in number, order and type.
    alignedCall(reinterpret_cast<void*>(&processSamples<Sample>), this, inputs, outputs, sampleFrames);
#else
    processSamples(this, inputs, outputs, sampleFrames);
#endif
}

void Fernlow2::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    processOnAlignedStack(inputs, outputs, sampleFrames);
}

void Fernlow2::processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames)
{
    processOnAlignedStack(inputs, outputs, sampleFrames);
}

void Fernlow2::setParameter(VstInt32 index, float value)
{
    if (std::atomic<float>* p = parameter(index)) p->store(value, std::memory_order_relaxed);
}

float Fernlow2::getParameter(VstInt32 index)
{
    const std::atomic<float>* p = parameter(index);
    return p != nullptr ? p->load(std::memory_order_relaxed) : 0.f;
}

void Fernlow2::setProgramName(char* name)
{
    if (name != nullptr) vst_strncpy(programName, name, kVstMaxProgNameLen);
}

void Fernlow2::getProgramName(char* name)
{
    if (name != nullptr) vst_strncpy(name, programName, kVstMaxProgNameLen);
}

void Fernlow2::getParameterLabel(VstInt32 index, char* label)
{
    if (label != nullptr && isParameter(index)) vst_strncpy(label, "", kVstMaxParamStrLen);
}

void Fernlow2::getParameterDisplay(VstInt32 index, char* text)
{
    if (text != nullptr && isParameter(index)) float2string(getParameter(index), text, kVstMaxParamStrLen);
}

void Fernlow2::getParameterName(VstInt32 index, char* text)
{
    if (text != nullptr && isParameter(index)) vst_strncpy(text, fernlow2::kParameters[index].name, kVstMaxParamStrLen);
}

// The host only reads the block, until its next request; keeping just the last one means a host
// that saves often does not leak. The new block is taken before the old one is released, so two
// calls never return the same address.
VstInt32 Fernlow2::getChunk(void** data, bool /*isPreset*/)
{
    if (data == nullptr) return 0;
    float* block = static_cast<float*>(std::calloc(1, kChunkSize));
    if (block == nullptr) {
        *data = nullptr;
        return 0;
    }
    for (VstInt32 i = 0; i < kNumParams; ++i) block[i] = getParameter(i);
    std::free(chunkBlock.exchange(block, std::memory_order_acq_rel));
    *data = block;
    return kChunkSize;
}

VstInt32 Fernlow2::setChunk(void* data, VstInt32 byteSize, bool /*isPreset*/)
{
    // A block shorter than the 20 bytes of five floats is refused before any value changes; in a
    // longer one the rest is ignored.
    if (data == nullptr || byteSize < kChunkSize) return 0;
    float values[kNumParams];
    std::memcpy(values, data, sizeof values);  // the host's block need not be aligned
    // Saved values are limited on the way in: 1.5 is stored as 1, and -0.2 as 0.
    for (VstInt32 i = 0; i < kNumParams; ++i) setParameter(i, clampUnit(values[i]));
    return 0;
}

bool Fernlow2::getEffectName(char* name)
{
    vst_strncpy(name, fernlow2::kEffectName, kVstMaxEffectNameLen);
    return true;
}

bool Fernlow2::getVendorString(char* text)
{
    vst_strncpy(text, fernlow2::kVendor, kVstMaxVendorStrLen);
    return true;
}

bool Fernlow2::getProductString(char* text)
{
    vst_strncpy(text, fernlow2::kProduct, kVstMaxProductStrLen);
    return true;
}

VstInt32 Fernlow2::getVendorVersion()
{
    return fernlow2::kVendorVersion;
}

VstInt32 Fernlow2::canDo(char* text)
{
    if (text == nullptr) return -1;
    // In VST 2.4, 1 means yes and -1 means no; 0 would mean "don't know".
    return canDoSet.contains(text) ? 1 : -1;
}

VstInt32 Fernlow2::getPlugCategory()
{
    return kPlugCategEffect;
}
