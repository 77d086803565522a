// The 2.x extension of the base class: identity, capability and category requests.
#pragma once

#include "audioeffect.h"

// A plug-in derives from this class and overrides the answers it needs; the defaults describe an
// effect of unknown category with no names.
class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // An override that still wants MIDI requested must call this one.
    void resume() override;

    // Returning true tells the dispatcher that the buffer was filled.
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 canDo(char* /*text*/) { return 0; }
    virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
    virtual VstInt32 getCurrentMidiProgram(VstInt32 /*channel*/, void* /*currentProgram*/) { return -1; }
    // Sets both fields directly, without calling setBlockSize or setSampleRate, so a plug-in that
    // reacts to those must override this as well.
    virtual void setBlockSizeAndSampleRate(VstInt32 newBlockSize, float newSampleRate)
    {
        blockSize = newBlockSize;
        sampleRate = newSampleRate;
    }
    virtual VstInt32 setTotalSampleToProcess(VstInt32 value) { return value; }
};
