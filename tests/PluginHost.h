// The tests' side of hosting: the library under test, a fake host callback that records what the
// plug-in asks, and the replay of the noise seeds an instance draws.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CoreRecords.h"
#include "Vst2Host.h"

// The library under test: FERNLOW2_PLUGIN in the environment, else the one this build made.
inline std::string pluginPath()
{
    if (const char* env = std::getenv("FERNLOW2_PLUGIN")) return env;
#ifdef FERNLOW2_PLUGIN_PATH
    return FERNLOW2_PLUGIN_PATH;
#else
    return "";
#endif
}

using PluginLibrary = host::Library;

// What the fake host saw and how it answers.
struct HostLog {
    VstIntPtr versionAnswer = 2400;
    int versionCalls = 0;
    int wantMidiCalls = 0;
    int otherCalls = 0;
};

inline HostLog*& currentHostLog()
{
    static HostLog* log = nullptr;
    return log;
}

inline VstIntPtr VSTCALLBACK fakeHostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    HostLog* log = currentHostLog();
    if (log == nullptr) return opcode == audioMasterVersion ? 2400 : 0;
    switch (opcode) {
    case audioMasterVersion: ++log->versionCalls; return log->versionAnswer;
    case audioMasterWantMidi: ++log->wantMidiCalls; return 0;
    default: ++log->otherCalls; return 0;
    }
}

// The process-wide library, loaded once: a host keeps a plug-in library loaded while it has
// instances, and some tests count instances since load.
inline PluginLibrary& sharedLibrary()
{
    static PluginLibrary library(pluginPath());
    return library;
}

// The two seeds an instance takes from a sequence of draws, left first.
template <typename Draw>
NoiseSeeds seedsFromDraws(Draw draw)
{
    const uint32_t l = seedNoise([&] { return draw(); });
    const uint32_t r = seedNoise([&] { return draw(); });
    return {l, r};
}

// The classic linear congruential rand: the Windows library's own generator, state 1 at load.
inline int classicRand(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

#if defined(_WIN32)
// A copy of the shared library's generator state, kept in step by every instance created there.
inline uint32_t& libraryRandState()
{
    static uint32_t state = 1;
    return state;
}
#endif

// One instance, created through the entry point with the fake host callback and closed when the
// object goes.
class Instance : public host::Instance {
public:
    Instance() : Instance(sharedLibrary().entry()) {}
    explicit Instance(host::EntryProc entry) : host::Instance(entry, fakeHostCallback)
    {
#if defined(_WIN32)
        PluginLibrary& shared = sharedLibrary();
        if (effect() != nullptr && (entry == shared.vstPluginMain() || entry == shared.mainEntry()))
            seedsFromDraws([] { return classicRand(libraryRandState()); });
#endif
    }
};

// Seeds the C library's generator so that the next instance's noise seeds are known, and returns
// them. On Linux the library shares this process's C library, so its draws are the ones replayed
// here. The Windows library has a rand of its own that no srand of this process reaches; there the
// seeds follow from the instances created since load, and srandSeed plays no part.
inline NoiseSeeds seedNextInstance(unsigned srandSeed)
{
#if defined(_WIN32)
    (void)srandSeed;
    uint32_t state = libraryRandState();
    return seedsFromDraws([&] { return classicRand(state); });
#else
    std::srand(srandSeed);
    const NoiseSeeds seeds = seedsFromDraws([] { return std::rand(); });
    std::srand(srandSeed);
    return seeds;
#endif
}
