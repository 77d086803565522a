// The renderer's side of hosting a VST 2.4 plug-in library, over the host library: failures
// become Failure(kExitPlugin) with the renderer's messages, and its host answers as an offline one.
#pragma once

#include "Vst2Host.h"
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
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const std::string& path() const { return library_.path(); }
    host::EntryProc entry() const
    {
        return vst3Entry_ != nullptr ? vst3Entry_ : clapEntry_ != nullptr ? clapEntry_ : library_.entry();
    }

private:
    explicit PluginLibrary(const std::string& path) : library_(path) {}
    host::Library library_;
    host::EntryProc vst3Entry_ = nullptr;  // a VST3 bundle's effect behind AEffect records (Vst3Bridge.h)
    host::EntryProc clapEntry_ = nullptr;  // a CLAP library's plug-in behind a VST 2.4 entry (ClapBridge.h)
};

struct ParamInfo {
    std::string name, label, display;
    float value;
};

class PluginInstance {
public:
    // Creates an instance and opens it; the sample rate and block size are set at once and
    // stay for the instance's life, so they reach the plug-in before it is switched on.
    // Rendering needs stereo in and out; only describing the plug-in (requireStereo false) takes any.
    PluginInstance(std::shared_ptr<PluginLibrary> library, double sampleRate, int blockSize,
                   bool requireStereo = true);
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    bool isStereo() const { return effect()->numInputs == 2 && effect()->numOutputs == 2; }
    AEffect* effect() const { return instance_.effect(); }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const
    {
        return instance_.dispatch(opcode, index, value, ptr, opt);
    }

    std::string effectName() const;
    std::string vendor() const;
    std::string product() const;
    int vendorVersion() const;
    int vstVersion() const;
    int category() const;
    bool canDouble() const;
    bool canSingle() const;
    bool programsAreChunks() const;

    int numParams() const { return effect()->numParams; }
    ParamInfo param(int index) const;
    void setParam(int index, float value) { instance_.setParameter(index, value); }
    float getParam(int index) const { return instance_.getParameter(index); }
    std::string programName() const;
    void setProgramName(const std::string& name);

    std::vector<uint8_t> getChunk() const;
    void setChunk(const std::vector<uint8_t>& chunk);

    // Switches processing on (effMainsChanged, effStartProcess) or off again.
    void start(bool doublePrecision);
    void stop() { instance_.stop(); }
    void process(float** in, float** out, int frames) { instance_.process(in, out, frames); }
    void process(double** in, double** out, int frames) { instance_.process(in, out, frames); }

private:
    std::shared_ptr<PluginLibrary> library_;  // first, so that it outlives the instance
    host::Instance instance_;
};

std::string fourCharText(VstInt32 id);

}  // namespace render
