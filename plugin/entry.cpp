// The library's one entry point; the library exports it a second time as main (see CMakeLists.txt).
#include "Fernlow2.h"

#if defined(_WIN32)
#define FERNLOW2_EXPORT
#else
#define FERNLOW2_EXPORT __attribute__((visibility("default")))
#endif

extern "C" FERNLOW2_EXPORT AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster)
{
    if (audioMaster == nullptr) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
    AudioEffect* effect = createEffectInstance(audioMaster);
    return effect != nullptr ? effect->getAeffect() : nullptr;
}
