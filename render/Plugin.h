// Hosting a VST 2.4 plug-in library: loading it, creating instances through its entry point and
// talking to them the way a workstation does.
#pragma once

#include "aeffect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace render {

// A loaded library. Instances keep it loaded through a shared pointer.
class PluginLibrary {
public:
    // Throws Failure(kExitPlugin) when the file is not a loadable VST 2.4 plug-in.
    static std::shared_ptr<PluginLibrary> open(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return path_; }
    AEffect* (*entry() const)(audioMasterCallback) { return entry_; }

private:
    PluginLibrary() = default;
    std::string path_;
    void* handle_ = nullptr;
    AEffect* (*entry_)(audioMasterCallback) = nullptr;
};

struct ParamInfo {
    std::string name, label, display;
    float value;
};

class PluginInstance {
public:
    // Creates an instance and opens it; the sample rate and block size are set at once and
    // stay for the instance's life, so they reach the plug-in before it is switched on.
    PluginInstance(std::shared_ptr<PluginLibrary> library, double sampleRate, int blockSize);
    ~PluginInstance();
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    AEffect* effect() const { return effect_; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;

    std::string effectName() const;
    std::string vendor() const;
    std::string product() const;
    int vendorVersion() const;
    int vstVersion() const;
    int category() const;
    bool canDouble() const;
    bool canSingle() const;
    bool programsAreChunks() const;

    int numParams() const { return effect_->numParams; }
    ParamInfo param(int index) const;
    void setParam(int index, float value) { effect_->setParameter(effect_, index, value); }
    float getParam(int index) const { return effect_->getParameter(effect_, index); }
    std::string programName() const;
    void setProgramName(const std::string& name);

    std::vector<uint8_t> getChunk() const;
    void setChunk(const std::vector<uint8_t>& chunk);

    // Switches processing on (effMainsChanged, effStartProcess) or off again.
    void start(bool doublePrecision);
    void stop();
    void process(float** in, float** out, int frames) { effect_->processReplacing(effect_, in, out, frames); }
    void process(double** in, double** out, int frames)
    {
        effect_->processDoubleReplacing(effect_, in, out, frames);
    }

private:
    std::string text(VstInt32 opcode, VstInt32 index, size_t room) const;

    std::shared_ptr<PluginLibrary> library_;
    AEffect* effect_ = nullptr;
    bool running_ = false;
};

std::string fourCharText(VstInt32 id);

}  // namespace render
