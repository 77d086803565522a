// The library's one entry point, exported as VSTPluginMain and a second time as main.
#include "plugin/Fernlow2.h"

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

// Test programs that link the plug-in in have a main of their own and leave the alias out.
#if !defined(_WIN32) && !defined(FERNLOW2_NO_MAIN_ALIAS)
// Older hosts look for main; same routine, same address.
extern "C" FERNLOW2_EXPORT AEffect* vstMainEntry(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
