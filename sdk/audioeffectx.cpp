/*
 * Answers the 2.x requests and hands the others down to the base dispatcher. Each request maps to
 * a virtual method that a plug-in overrides, and text requests report 1 only if the method filled
 * the buffer. Resuming also asks the host for MIDI when the plug-in says it can take it.
 */
#include "audioeffectx.h"

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffect(audioMaster, numPrograms, numParams)
{
}

void AudioEffectX::resume()
{
    // A writable array, because canDo takes a non-const char pointer.
    static char receiveMidi[] = "receiveVstMidiEvent";
    // Only an answer of exactly 1 counts as yes; the default canDo returns 0, so a plain effect
    // asks for nothing.
    if (canDo(receiveMidi) == 1 && audioMaster != nullptr) audioMaster(&cEffect, audioMasterWantMidi, 0, 1, nullptr, 0);
}

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBlockSizeAndSampleRate:
        setBlockSizeAndSampleRate(static_cast<VstInt32>(value), opt);
        return 0;
    case effGetEffectName:
        // The null test comes first, so an override never sees a null buffer.
        return text != nullptr && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text != nullptr && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text != nullptr && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        return canDo(text);
    case effGetVstVersion:
        return getVstVersion();
    case effGetCurrentMidiProgram:
        return getCurrentMidiProgram(index, ptr);
    case effSetTotalSampleToProcess:
        return setTotalSampleToProcess(static_cast<VstInt32>(value));
    default:
        break;
    }
    // Requests of the 1.0 interface; the base answers every other request with 0.
    return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
}
