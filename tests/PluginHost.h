// A minimal host for tests: loads a VST 2.4 library, calls its entry point with a fake host
// callback and drives the AEffect record only as a host would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "aeffect.h"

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

class PluginLibrary {
public:
    typedef AEffect*(VSTCALLBACK* EntryProc)(audioMasterCallback);

    explicit PluginLibrary(const std::string& path)
    {
#if defined(_WIN32)
        handle = LoadLibraryA(path.c_str());
        if (handle != nullptr) {
            entry = reinterpret_cast<EntryProc>(reinterpret_cast<void*>(GetProcAddress(handle, "VSTPluginMain")));
            mainEntry = reinterpret_cast<EntryProc>(reinterpret_cast<void*>(GetProcAddress(handle, "main")));
        }
#else
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            entry = reinterpret_cast<EntryProc>(dlsym(handle, "VSTPluginMain"));
            mainEntry = reinterpret_cast<EntryProc>(dlsym(handle, "main"));
        }
#endif
    }
    ~PluginLibrary()
    {
#if defined(_WIN32)
        if (handle != nullptr) FreeLibrary(handle);
#else
        if (handle != nullptr) dlclose(handle);
#endif
    }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    static std::string lastError()
    {
#if defined(_WIN32)
        return "LoadLibrary error " + std::to_string(GetLastError());
#else
        const char* e = dlerror();
        return e != nullptr ? e : "";
#endif
    }

    bool loaded() const { return handle != nullptr; }
    EntryProc entry = nullptr;
    EntryProc mainEntry = nullptr;

private:
#if defined(_WIN32)
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
};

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

struct NoiseSeeds {
    uint32_t l, r;
};

// The two seeds an instance takes from a sequence of draws, each drawn again until usable.
template <typename Draw>
NoiseSeeds seedsFromDraws(Draw draw)
{
    auto seed = [&] {
        uint32_t s;
        do {
            s = static_cast<uint32_t>(draw()) * 4294967295u;
        } while (s < 16386u);
        return s;
    };
    const uint32_t l = seed();
    const uint32_t r = seed();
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

// One instance, created through the entry point and closed when the object goes.
class Instance {
public:
    Instance() : Instance(sharedLibrary().entry) {}
    explicit Instance(PluginLibrary::EntryProc entry)
    {
        if (entry != nullptr) effect = entry(fakeHostCallback);
#if defined(_WIN32)
        PluginLibrary& shared = sharedLibrary();
        if (effect != nullptr && (entry == shared.entry || entry == shared.mainEntry))
            seedsFromDraws([] { return classicRand(libraryRandState()); });
#endif
    }
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void close()
    {
        if (effect != nullptr) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
        effect = nullptr;
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void setParameter(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
    float getParameter(VstInt32 index) { return effect->getParameter(effect, index); }
    void setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }

    std::string text(VstInt32 opcode, VstInt32 index = 0)
    {
        char buffer[256] = {};
        dispatch(opcode, index, 0, buffer);
        return buffer;
    }

    std::vector<uint8_t> chunk(bool isPreset = false)
    {
        void* data = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
        if (data == nullptr || size <= 0) return {};
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(bytes, bytes + size);
    }
    VstIntPtr setChunk(const void* data, VstIntPtr size, bool isPreset = false)
    {
        return dispatch(effSetChunk, isPreset ? 1 : 0, size, const_cast<void*>(data));
    }

    void process(float* inL, float* inR, float* outL, float* outR, VstInt32 frames)
    {
        float* in[2] = {inL, inR};
        float* out[2] = {outL, outR};
        effect->processReplacing(effect, in, out, frames);
    }
    void process(double* inL, double* inR, double* outL, double* outR, VstInt32 frames)
    {
        double* in[2] = {inL, inR};
        double* out[2] = {outL, outR};
        effect->processDoubleReplacing(effect, in, out, frames);
    }

    AEffect* effect = nullptr;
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
