#include "Plugin.h"

#include "Errors.h"

#include <dlfcn.h>

#include <cstring>

namespace render {

namespace {

// What the plug-ins of this process may ask their host. The renderer runs every instance at
// one rate and block size, so plain process-wide values serve all of them, also during the
// entry call when no AEffect exists yet.
double hostSampleRate = 44100.0;
VstIntPtr hostBlockSize = 1024;

constexpr VstInt32 kProcessLevelOffline = 4;

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(hostSampleRate);
    case audioMasterGetBlockSize:
        return hostBlockSize;
    case audioMasterGetCurrentProcessLevel:
        return kProcessLevelOffline;
    case audioMasterCanDo:
        return ptr && std::strcmp(static_cast<const char*>(ptr), "offline") == 0 ? 1 : 0;
    default:
        return 0;  // no time info, no MIDI, automation changes need no answer
    }
}

}  // namespace

std::string fourCharText(VstInt32 id)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

std::shared_ptr<PluginLibrary> PluginLibrary::open(const std::string& path)
{
    std::shared_ptr<PluginLibrary> lib(new PluginLibrary);
    lib->path_ = path;
    // dlopen searches the library path for bare names; a file name is meant as a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    lib->handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle_) {
        const char* why = dlerror();
        throw Failure(kExitPlugin, "cannot load plug-in library '" + path + "': " + (why ? why : "unknown error"));
    }
    void* sym = dlsym(lib->handle_, "VSTPluginMain");
    if (!sym)
        sym = dlsym(lib->handle_, "main");
    if (!sym)
        throw Failure(kExitPlugin, "'" + path + "' is not a VST 2.4 plug-in: it has no VSTPluginMain entry point");
    lib->entry_ = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(sym);
    return lib;
}

PluginLibrary::~PluginLibrary()
{
    if (handle_)
        dlclose(handle_);
}

PluginInstance::PluginInstance(std::shared_ptr<PluginLibrary> library, double sampleRate, int blockSize)
    : library_(std::move(library))
{
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;
    const std::string& path = library_->path();
    effect_ = library_->entry()(hostCallback);
    if (!effect_)
        throw Failure(kExitPlugin, "plug-in '" + path + "' refused to create an instance");
    if (effect_->magic != kEffectMagic) {
        effect_ = nullptr;  // not ours to close: we cannot know what it is
        throw Failure(kExitPlugin, "'" + path + "' is not a VST 2.4 plug-in: its entry point gave no effect record");
    }
    dispatch(effOpen);
    if (effect_->numInputs != 2 || effect_->numOutputs != 2) {
        const std::string what = std::to_string(effect_->numInputs) + " inputs and " +
                                 std::to_string(effect_->numOutputs) + " outputs";
        dispatch(effClose);
        effect_ = nullptr;
        throw Failure(kExitPlugin, "plug-in '" + path + "' has " + what + "; the renderer needs stereo in and out");
    }
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, blockSize);
}

PluginInstance::~PluginInstance()
{
    if (!effect_)
        return;
    stop();
    dispatch(effClose);
}

VstIntPtr PluginInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const
{
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string PluginInstance::text(VstInt32 opcode, VstInt32 index, size_t room) const
{
    // Plug-ins often write past the standard limits; give them plenty of room.
    std::vector<char> buffer(room + 256, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

std::string PluginInstance::effectName() const { return text(effGetEffectName, 0, kVstMaxEffectNameLen); }
std::string PluginInstance::vendor() const { return text(effGetVendorString, 0, kVstMaxVendorStrLen); }
std::string PluginInstance::product() const { return text(effGetProductString, 0, kVstMaxProductStrLen); }
int PluginInstance::vendorVersion() const { return static_cast<int>(dispatch(effGetVendorVersion)); }
int PluginInstance::vstVersion() const { return static_cast<int>(dispatch(effGetVstVersion)); }
int PluginInstance::category() const { return static_cast<int>(dispatch(effGetPlugCategory)); }
bool PluginInstance::canDouble() const
{
    return (effect_->flags & effFlagsCanDoubleReplacing) && effect_->processDoubleReplacing;
}
bool PluginInstance::canSingle() const { return (effect_->flags & effFlagsCanReplacing) && effect_->processReplacing; }
bool PluginInstance::programsAreChunks() const { return effect_->flags & effFlagsProgramChunks; }

ParamInfo PluginInstance::param(int index) const
{
    ParamInfo p;
    p.name = text(effGetParamName, index, kVstMaxParamStrLen);
    p.label = text(effGetParamLabel, index, kVstMaxParamStrLen);
    p.display = text(effGetParamDisplay, index, kVstMaxParamStrLen);
    p.value = getParam(index);
    return p;
}

std::string PluginInstance::programName() const { return text(effGetProgramName, 0, kVstMaxProgNameLen); }

void PluginInstance::setProgramName(const std::string& name)
{
    char buffer[kVstMaxProgNameLen + 1] = {};
    std::strncpy(buffer, name.c_str(), kVstMaxProgNameLen);
    dispatch(effSetProgramName, 0, 0, buffer);
}

std::vector<uint8_t> PluginInstance::getChunk() const
{
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 1, 0, &data);
    if (size <= 0 || !data)
        return {};
    // The block stays the plug-in's and is valid only until the next request: copy it now.
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

void PluginInstance::setChunk(const std::vector<uint8_t>& chunk)
{
    std::vector<uint8_t> copy = chunk;  // the plug-in gets a block it may not keep; ours stays alive
    dispatch(effSetChunk, 1, static_cast<VstIntPtr>(copy.size()), copy.data());
}

void PluginInstance::start(bool doublePrecision)
{
    if (running_)
        return;
    dispatch(effSetProcessPrecision, 0, doublePrecision ? kVstProcessPrecision64 : kVstProcessPrecision32);
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    running_ = true;
}

void PluginInstance::stop()
{
    if (!running_)
        return;
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    running_ = false;
}

}  // namespace render
