/*
 * Loads a plug-in library, creates an instance from it and passes the renderer's calls on to the
 * host library. PluginLibrary::open settles on a VST3, CLAP or native entry point, and
 * PluginInstance takes whichever entry() returns, so the code after that deals only with AEffect
 * records. The constructor fills in the process-wide rate and block size that hostCallback
 * reports, then creates and opens the effect, checks its channels and sets both values on it.
 * Switching processing on is left to start.
 */
#include "Plugin.h"

#include "ClapBridge.h"
#include "Errors.h"
#include "Vst3Bridge.h"

#include <cstring>

namespace render {

namespace {

// What the plug-ins of this process may ask their host. The renderer runs every instance at
// one rate and block size, so plain process-wide values serve all of them, also during the
// entry call when no AEffect exists yet.
double hostSampleRate = 44100.0;
VstIntPtr hostBlockSize = 1024;

// The answer to audioMasterGetCurrentProcessLevel, which tells a plug-in that asks that it is not
// running in real time.
constexpr VstInt32 kProcessLevelOffline = 4;

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetSampleRate:
        // The cast drops any fraction, so 44100.5 is reported as 44100; the constructor also gives
        // the plug-in the rate as a float.
        return static_cast<VstIntPtr>(hostSampleRate);
    case audioMasterGetBlockSize:
        return hostBlockSize;
    case audioMasterGetCurrentProcessLevel:
        return kProcessLevelOffline;
    case audioMasterCanDo:
        // Only "offline" is answered with 1; a null pointer or any other text gives 0.
        return ptr && std::strcmp(static_cast<const char*>(ptr), "offline") == 0 ? 1 : 0;
    default:
        return 0;  // no time info, no MIDI, automation changes need no answer
    }
}

}  // namespace

// The highest byte comes first, so 0x41424344 reads "ABCD". Unprintable bytes become '?', which
// keeps the result at four characters that can go into a message.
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
    // Uses new because the constructor is private and std::make_shared could not reach it.
    std::shared_ptr<PluginLibrary> lib(new PluginLibrary(path));
    // This branch comes before the loaded() test, so a VST3 path is judged by openVst3 alone and
    // not by the state of library_.
    if (isVst3Path(path)) {
        std::string why;
        lib->vst3Entry_ = openVst3(path, &why);
        if (lib->vst3Entry_ == nullptr) throw Failure(kExitPlugin, "cannot load VST3 plug-in '" + path + "': " + why);
        return lib;
    }
    if (!lib->library_.loaded())
        throw Failure(kExitPlugin, "cannot load plug-in library '" + path + "': " + lib->library_.error());
    std::string notClap;
    // CLAP is tried only when there is no native entry, so a library offering both runs as VST
    // 2.4.
    if (!lib->library_.entry()) lib->clapEntry_ = clapBridgeEntry(path, notClap);
    if (!lib->entry())
        throw Failure(kExitPlugin, "'" + path + "' is not a VST 2.4 plug-in: it has no VSTPluginMain entry point");
    return lib;
}

PluginInstance::PluginInstance(std::shared_ptr<PluginLibrary> library, double sampleRate, int blockSize,
                               bool requireStereo)
    : library_(std::move(library))
{
    // Set before the entry call, since the plug-in may already ask for them from inside it. A
    // later instance with other values changes the answers for all earlier ones too.
    hostSampleRate = sampleRate;
    hostBlockSize = blockSize;
    // Read through library_, because the constructor's parameter has been moved from and is empty.
    const std::string& path = library_->path();
    instance_ = host::Instance(library_->entry(), hostCallback);
    if (instance_.status() == host::Status::refused)
        throw Failure(kExitPlugin, "plug-in '" + path + "' refused to create an instance");
    if (instance_.status() == host::Status::notAnEffect)
        throw Failure(kExitPlugin, "'" + path + "' is not a VST 2.4 plug-in: its entry point gave no effect record");
    dispatch(effOpen);
    if (requireStereo && !isStereo()) {
        // The text is built before close, while the effect record can still be read.
        const std::string what = std::to_string(effect()->numInputs) + " inputs and " +
                                 std::to_string(effect()->numOutputs) + " outputs";
        instance_.close();
        throw Failure(kExitPlugin, "plug-in '" + path + "' has " + what + "; the renderer needs stereo in and out");
    }
    instance_.setSampleRate(static_cast<float>(sampleRate));
    instance_.setBlockSize(blockSize);
}

std::string PluginInstance::effectName() const { return instance_.text(effGetEffectName, 0, kVstMaxEffectNameLen); }
std::string PluginInstance::vendor() const { return instance_.text(effGetVendorString, 0, kVstMaxVendorStrLen); }
std::string PluginInstance::product() const { return instance_.text(effGetProductString, 0, kVstMaxProductStrLen); }
int PluginInstance::vendorVersion() const { return static_cast<int>(dispatch(effGetVendorVersion)); }
int PluginInstance::vstVersion() const { return static_cast<int>(dispatch(effGetVstVersion)); }
int PluginInstance::category() const { return static_cast<int>(dispatch(effGetPlugCategory)); }
bool PluginInstance::canDouble() const
{
    // The flag alone is not enough: a plug-in could set it and leave the function pointer null,
    // and calling that would crash.
    return (effect()->flags & effFlagsCanDoubleReplacing) && effect()->processDoubleReplacing;
}
bool PluginInstance::canSingle() const
{
    return (effect()->flags & effFlagsCanReplacing) && effect()->processReplacing;
}
bool PluginInstance::programsAreChunks() const { return effect()->flags & effFlagsProgramChunks; }

ParamInfo PluginInstance::param(int index) const
{
    ParamInfo p;
    p.name = instance_.text(effGetParamName, index, kVstMaxParamStrLen);
    p.label = instance_.text(effGetParamLabel, index, kVstMaxParamStrLen);
    p.display = instance_.text(effGetParamDisplay, index, kVstMaxParamStrLen);
    p.value = getParam(index);
    return p;
}

std::string PluginInstance::programName() const { return instance_.text(effGetProgramName, 0, kVstMaxProgNameLen); }

void PluginInstance::setProgramName(const std::string& name)
{
    // One byte longer than the limit and zeroed, so a name that strncpy cuts off is still
    // terminated.
    char buffer[kVstMaxProgNameLen + 1] = {};
    std::strncpy(buffer, name.c_str(), kVstMaxProgNameLen);
    dispatch(effSetProgramName, 0, 0, buffer);
}

std::vector<uint8_t> PluginInstance::getChunk() const { return instance_.chunk(true); }

void PluginInstance::setChunk(const std::vector<uint8_t>& chunk)
{
    std::vector<uint8_t> copy = chunk;  // the plug-in gets a block it may not keep; ours stays alive
    instance_.setChunk(copy.data(), static_cast<VstIntPtr>(copy.size()), true);
}

void PluginInstance::start(bool doublePrecision)
{
    // A second call while running changes nothing, not even the precision; call stop first to
    // switch between float and double.
    if (instance_.running())
        return;
    instance_.setProcessPrecision(doublePrecision);
    instance_.start();
}

}  // namespace render
