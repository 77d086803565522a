// Libraries that look like VST 2.4 plug-ins to a loader, for what the real one cannot show:
// one with a single input and output and two parameters of long names (which overrun the
// eight characters hosts are promised, as many do), one whose record lacks the magic number,
// and a stereo one that halves its input and logs every request to the file named by
// FAKE_PLUGIN_LOG.
#include "aeffect.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

AEffect effect;

void log(const char* format, double a, double b)
{
    if (const char* path = std::getenv("FAKE_PLUGIN_LOG"))
        if (FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, format, a, b);
            std::fclose(f);
        }
}

const char* const kParamTexts[2][3] = {{"Input Trim Level", "decibels", "-12.5 (soft)"}, {"Wet", "%", "100"}};

VstIntPtr VSTCALLBACK dispatcher(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case effGetParamName:
    case effGetParamLabel:
    case effGetParamDisplay:
        if (index >= 0 && index < 2)
            std::strcpy(static_cast<char*>(ptr),
                        kParamTexts[index][opcode == effGetParamName ? 0 : opcode == effGetParamLabel ? 1 : 2]);
        break;
    case effOpen: log("open\n", 0, 0); break;
    case effClose: log("close\n", 0, 0); break;
    case effSetSampleRate: log("rate %g\n", opt, 0); break;
    case effSetBlockSize: log("block size %g\n", double(value), 0); break;
    case effMainsChanged: log("mains %g\n", double(value), 0); break;
    case effSetProcessPrecision: log("precision %g\n", double(value), 0); break;
    case effStartProcess: log("start\n", 0, 0); break;
    case effStopProcess: log("stop\n", 0, 0); break;
    default: break;
    }
    return 0;
}

template <typename Sample>
void halve(Sample** in, Sample** out, VstInt32 frames)
{
    for (VstInt32 i = 0; i < frames; ++i) {
        out[0][i] = in[0][i] * Sample(0.5);
        out[1][i] = in[1][i] * Sample(0.5);
    }
}

void VSTCALLBACK process32(AEffect*, float** in, float** out, VstInt32 frames)
{
    log("process32 %g\n", frames, 0);
    halve(in, out, frames);
}

void VSTCALLBACK process64(AEffect*, double** in, double** out, VstInt32 frames)
{
    log("process64 %g\n", frames, 0);
    halve(in, out, frames);
}

void VSTCALLBACK setParameter(AEffect*, VstInt32, float) {}
float VSTCALLBACK getParameter(AEffect*, VstInt32) { return 0; }

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback)
{
    std::memset(&effect, 0, sizeof effect);
    effect.magic = FAKE_KIND == 1 ? 0 : kEffectMagic;
    effect.dispatcher = dispatcher;
    effect.processReplacing = process32;
    effect.processDoubleReplacing = process64;
    effect.setParameter = setParameter;
    effect.getParameter = getParameter;
    effect.numParams = FAKE_KIND == 0 ? 2 : 0;
    effect.numInputs = FAKE_KIND == 0 ? 1 : 2;
    effect.numOutputs = FAKE_KIND == 0 ? 1 : 2;
    effect.flags = effFlagsCanReplacing | effFlagsCanDoubleReplacing;
    effect.uniqueID = fourCharCode('f', 'a', 'k', 'e');
    return &effect;
}
