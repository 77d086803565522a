// A library that looks like a VST 2.4 plug-in to a loader but is unfit for the renderer:
// built once with one input and one output, once with a record that lacks the magic number.
#include "sdk/aeffect.h"

#include <cstring>

namespace {

VstIntPtr VSTCALLBACK dispatcher(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
void VSTCALLBACK process(AEffect*, float**, float**, VstInt32) {}
void VSTCALLBACK setParameter(AEffect*, VstInt32, float) {}
float VSTCALLBACK getParameter(AEffect*, VstInt32) { return 0; }

AEffect effect;

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    std::memset(&effect, 0, sizeof effect);
    effect.magic = FAKE_MAGIC;
    effect.dispatcher = dispatcher;
    effect.process = process;
    effect.processReplacing = process;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numInputs = FAKE_CHANNELS;
    effect.numOutputs = FAKE_CHANNELS;
    effect.flags = effFlagsCanReplacing;
    effect.uniqueID = fourCharCode('f', 'a', 'k', 'e');
    return &effect;
}
