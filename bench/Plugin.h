// The bench's side of hosting: the answers a host gives to the requests plug-ins make while
// loading, and one instance per object, opened and switched on as a workstation does it.
#pragma once

#include "Vst2Host.h"

#include <cstring>
#include <string>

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
    case audioMasterGetVendorString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "fernlow2-bench");
        return 1;
    case audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "bench");
        return 1;
    case audioMasterGetVendorVersion:
        return 1;
    default:
        return 0;
    }
}

class Plugin {
public:
    // Loads the library and creates one instance; ok() tells whether that worked and error() why not.
    explicit Plugin(const std::string& path) : library_(path)
    {
        // Left loaded: some libraries start threads or register handlers that outlive their
        // instances, and unloading them mid-process is not what a host does either.
        library_.keepLoaded();
        if (!library_.loaded()) {
            error_ = library_.error();
            return;
        }
        if (library_.entry() == nullptr) {
            error_ = "no VSTPluginMain";
            return;
        }
        instance_ = host::Instance(library_.entry(), hostCallback);
        if (effect() == nullptr) {
            error_ = "entry point gave no effect";
            return;
        }
        dispatch(effOpen);
    }

    bool ok() const { return effect() != nullptr; }
    const std::string& error() const { return error_; }
    AEffect* effect() const { return instance_.effect(); }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f)
    {
        return instance_.dispatch(opcode, index, value, ptr, opt);
    }

    // Suspends if running, tells rate and block size, resumes: what a host does on a settings change.
    void start(float sampleRate, VstInt32 blockSize)
    {
        instance_.stop();
        hostInfo().sampleRate = sampleRate;
        hostInfo().blockSize = blockSize;
        instance_.setSampleRate(sampleRate);
        instance_.setBlockSize(blockSize);
        instance_.start();
    }

    std::string paramName(VstInt32 i) const { return instance_.text(effGetParamName, i); }
    std::string paramDisplay(VstInt32 i) const { return instance_.text(effGetParamDisplay, i); }

private:
    host::Library library_;  // first, so that it outlives the instance
    host::Instance instance_;
    std::string error_;
};

}  // namespace bench
