// Prints what a host sees of a VST 2.4 plug-in library: identity, channels, flags, parameters.
#include <cstdio>
#include <string>

#include "PluginHost.h"

// Exits with 1 when the library or its plug-in cannot be had, otherwise with 0 after printing.
int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : pluginPath();
    // Declared before the instance and so destroyed after it, since the plug-in's code lives in
    // this library.
    PluginLibrary library(path);
    if (!library.loaded() || library.entry() == nullptr) {
        std::fprintf(stderr, "%s: not a VST 2.4 plug-in library (%s)\n", path.c_str(), library.error().c_str());
        return 1;
    }
    Instance instance(library.entry());
    // The null test must come first, as the magic number is read through the pointer.
    if (instance.effect() == nullptr || instance.effect()->magic != kEffectMagic) {
        std::fprintf(stderr, "%s: the entry point gave no plug-in\n", path.c_str());
        return 1;
    }
    const AEffect& e = *instance.effect();
    const unsigned id = static_cast<unsigned>(e.uniqueID);
    std::printf("library     %s\n", path.c_str());
    std::printf("effect      %s\n", instance.text(effGetEffectName).c_str());
    std::printf("vendor      %s\n", instance.text(effGetVendorString).c_str());
    std::printf("product     %s\n", instance.text(effGetProductString).c_str());
    std::printf("version     %ld\n", static_cast<long>(instance.dispatch(effGetVendorVersion)));
    // The ID's four bytes print as characters from the highest down, so 0x41424344 shows as
    // 'ABCD'. Unsigned keeps the shifts free of sign bits.
    std::printf("unique ID   '%c%c%c%c' (0x%08X)\n", (id >> 24) & 0xFF, (id >> 16) & 0xFF, (id >> 8) & 0xFF, id & 0xFF, id);
    std::printf("category    %ld\n", static_cast<long>(instance.dispatch(effGetPlugCategory)));
    std::printf("channels    %d in, %d out\n", e.numInputs, e.numOutputs);
    std::printf("flags       0x%X\n", static_cast<unsigned>(e.flags));
    std::printf("program     %s\n", instance.text(effGetProgramName).c_str());
    // The index goes along with each text request; with numParams at 0 nothing is printed. Names
    // are padded to eight characters, not cut.
    for (VstInt32 i = 0; i < e.numParams; ++i) {
        std::printf("param %d     %-8s %s %s\n", i, instance.text(effGetParamName, i).c_str(),
                    instance.text(effGetParamDisplay, i).c_str(), instance.text(effGetParamLabel, i).c_str());
    }
    return 0;
}
