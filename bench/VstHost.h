// A minimal VST 2.4 host for the benchmark: loads a library through its entry point, answers the
// few host requests plug-ins make while loading, and wraps the dispatcher calls a host needs.
#pragma once

#include "aeffect.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// What every instance asks the host; set before loading.
struct HostInfo {
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 512;
};
inline HostInfo& hostInfo()
{
    static HostInfo info;
    return info;
}

// Requests beyond these are answered 0, which plug-ins read as "not supported".
inline VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(hostInfo().sampleRate);
    case audioMasterGetBlockSize:
        return hostInfo().blockSize;
    case 32:  // audioMasterGetVendorString
        if (ptr) std::strcpy(static_cast<char*>(ptr), "fernlow2-bench");
        return 1;
    case 33:  // audioMasterGetProductString
        if (ptr) std::strcpy(static_cast<char*>(ptr), "bench");
        return 1;
    case 34:  // audioMasterGetVendorVersion
        return 1;
    default:
        return 0;
    }
}

class Plugin {
public:
    // Loads the library and creates one instance; ok() tells whether that worked and error() why not.
    explicit Plugin(const std::string& path) : path_(path)
    {
        lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib_) {
            error_ = dlerror();
            return;
        }
        using Entry = AEffect* (*)(audioMasterCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(lib_, "VSTPluginMain"));
        if (!entry) entry = reinterpret_cast<Entry>(dlsym(lib_, "main"));
        if (!entry) {
            error_ = "no VSTPluginMain";
            return;
        }
        effect_ = entry(hostCallback);
        if (!effect_ || effect_->magic != kEffectMagic) {
            effect_ = nullptr;
            error_ = "entry point gave no effect";
            return;
        }
        dispatch(effOpen);
    }

    ~Plugin()
    {
        if (effect_) {
            if (running_) dispatch(effMainsChanged, 0, 0);
            dispatch(effClose);
        }
        // Left loaded: some libraries start threads or register handlers that outlive their
        // instances, and unloading them mid-process is not what a host does either.
    }

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    bool ok() const { return effect_ != nullptr; }
    const std::string& error() const { return error_; }
    AEffect* effect() const { return effect_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f)
    {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    // Suspends if running, tells rate and block size, resumes: what a host does on a settings change.
    void start(float sampleRate, VstInt32 blockSize)
    {
        if (running_) {
            dispatch(effStopProcess);
            dispatch(effMainsChanged, 0, 0);
        }
        hostInfo().sampleRate = sampleRate;
        hostInfo().blockSize = blockSize;
        dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
        dispatch(effSetBlockSize, 0, blockSize);
        dispatch(effMainsChanged, 0, 1);
        dispatch(effStartProcess);
        running_ = true;
    }

    std::string text(VstInt32 opcode, VstInt32 index)
    {
        char buf[256] = {};
        dispatch(opcode, index, 0, buf);
        buf[sizeof buf - 1] = 0;
        return buf;
    }
    std::string paramName(VstInt32 i) { return text(effGetParamName, i); }
    std::string paramDisplay(VstInt32 i) { return text(effGetParamDisplay, i); }
    std::string paramLabel(VstInt32 i) { return text(effGetParamLabel, i); }
    std::string effectName() { return text(effGetEffectName, 0); }

    // Index of the first parameter with this name, or -1.
    VstInt32 findParam(const std::string& name)
    {
        for (VstInt32 i = 0; i < effect_->numParams; ++i)
            if (paramName(i) == name) return i;
        return -1;
    }

private:
    std::string path_;
    std::string error_;
    void* lib_ = nullptr;
    AEffect* effect_ = nullptr;
    bool running_ = false;
};

}  // namespace bench
