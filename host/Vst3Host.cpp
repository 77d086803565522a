/*
 * Loads a VST3 module, creates its audio effect and supplies the host objects the effect talks to.
 * Vst3Module resolves the binary and obtains the factory, findEffect() picks a class ID, and
 * Vst3Effect creates that class and takes it through setup, processing and shutdown. Streams carry
 * state and parameter queues carry automation as plain host-owned objects, whose release() never
 * deletes them. Effects must be destroyed before their module, because their code lives in its
 * library.
 */
#include "Vst3Host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

#include <cstring>

namespace host {

using namespace vst3;

namespace {

// A path that cannot be examined counts as no folder, so vst3Binary() returns it unchanged and the
// loader reports the error.
bool isFolder(const std::string& path)
{
#if defined(_WIN32)
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

void* symbol(void* handle, const char* name)
{
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

// Shared by the host objects' queryInterface: each answers to FUnknown and its own interface.
// Success adds a reference for the caller to release; a refusal nulls the output.
template <typename Interface>
tresult answer(Interface* self, const char* iid, void** obj)
{
    if (obj == nullptr) return kInvalidArgument;
    if (iid != nullptr && (sameUid(iid, FUnknown::iid) || sameUid(iid, Interface::iid))) {
        *obj = self;
        self->addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace

// On 64-bit Linux the folder "/p/Gain.vst3/" gives "/p/Gain.vst3/Contents/x86_64-linux/Gain.so":
// trailing separators go first, or the name after the last one would be empty.
std::string vst3Binary(const std::string& bundle)
{
    if (!isFolder(bundle)) return bundle;
    std::string folder = bundle;
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
    // the name.
    std::string name = folder.substr(folder.find_last_of("/\\") + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) name.resize(name.size() - 5);
#if defined(_WIN32)
#if defined(_WIN64)
    return folder + "\\Contents\\x86_64-win\\" + name + ".vst3";
#else
    return folder + "\\Contents\\x86-win\\" + name + ".vst3";
#endif
#elif defined(__x86_64__)
    return folder + "/Contents/x86_64-linux/" + name + ".so";
#else
    return folder + "/Contents/i386-linux/" + name + ".so";
#endif
}

// loaded() looks at factory_, so each early return below means not loaded even though handle_ may
// be set; the destructor still closes that handle.
Vst3Module::Vst3Module(const std::string& path)
{
    std::string file = vst3Binary(path);
#if defined(_WIN32)
    if (file.find_first_of("/\\") == std::string::npos) file = ".\\" + file;
    handle_ = LoadLibraryA(file.c_str());
    if (handle_ == nullptr) {
        error_ = "LoadLibrary error " + std::to_string(GetLastError()) + " for " + file;
        return;
    }
    // InitDll is optional: a Windows module without it goes straight on to its factory, but one
    // that reports failure is given up.
    if (auto init = reinterpret_cast<InitDllProc>(symbol(handle_, "InitDll"))) {
        if (!init()) {
            error_ = "InitDll failed";
            return;
        }
    }
#else
    // Without a slash dlopen would search the library path instead of the current folder.
    if (file.find('/') == std::string::npos) file = "./" + file;
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "unknown error";
        return;
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(symbol(handle_, "ModuleEntry"));
    // Both functions are demanded before either is called, so a module that could not be shut down
    // again is never entered.
    if (entry == nullptr || symbol(handle_, "ModuleExit") == nullptr) {
        error_ = "no ModuleEntry or ModuleExit in " + file;
        return;
    }
    if (!entry(handle_)) {
        error_ = "ModuleEntry failed";
        return;
    }
#endif
    auto getFactory = reinterpret_cast<GetFactoryProc>(symbol(handle_, "GetPluginFactory"));
    if (getFactory == nullptr) {
        error_ = "no GetPluginFactory in " + file;
        return;
    }
    factory_ = getFactory();
    if (factory_ == nullptr) error_ = "GetPluginFactory gave no factory";
}

// The factory is released while its code is still mapped, then the module's exit function runs,
// and unloading comes last.
Vst3Module::~Vst3Module()
{
    if (handle_ == nullptr) return;
    if (factory_ != nullptr) factory_->release();
#if defined(_WIN32)
    if (auto exitDll = reinterpret_cast<ExitDllProc>(symbol(handle_, "ExitDll"))) exitDll();
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (auto exit = reinterpret_cast<ModuleExitProc>(symbol(handle_, "ModuleExit"))) exit();
    dlclose(handle_);
#endif
}

// Takes the first class whose category matches, skipping entries that cannot be read. When it
// returns false, cid and name are left untouched.
bool Vst3Module::findEffect(TUID cid, std::string* name) const
{
    if (factory_ == nullptr) return false;
    const int32_t count = factory_->countClasses();
    for (int32_t i = 0; i < count; ++i) {
        PClassInfo info;
        if (factory_->getClassInfo(i, &info) != kResultOk) continue;
        if (std::strncmp(info.category, kAudioEffectClass, sizeof info.category) != 0) continue;
        std::memcpy(cid, info.cid, sizeof(TUID));
        // The name is a fixed-size array that may be filled to its end without a terminator, hence
        // the bounded length.
        if (name != nullptr) name->assign(info.name, strnlen(info.name, sizeof info.name));
        return true;
    }
    return false;
}

tresult MemoryStream::queryInterface(const char* iid, void** obj)
{
    return answer<IBStream>(this, iid, obj);
}

// Gives the smallest of what is left, what was asked and maxPerRead. With 10 bytes and position 8,
// a request for 4 yields 2. A short read is still kResultOk, so the caller must look at
// numBytesRead.
tresult MemoryStream::read(void* buffer, int32_t numBytes, int32_t* numBytesRead)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    size_t n = data.size() - position;
    if (n > static_cast<size_t>(numBytes)) n = static_cast<size_t>(numBytes);
    if (n > static_cast<size_t>(maxPerRead)) n = static_cast<size_t>(maxPerRead);
    if (n > 0) std::memcpy(buffer, data.data() + position, n);
    position += n;
    if (numBytesRead != nullptr) *numBytesRead = static_cast<int32_t>(n);
    return kResultOk;
}

// Overwrites from position and grows the vector only when needed: 10 bytes, position 8 and 4 more
// give 12. Writing in the middle keeps the tail, and a gap left by seeking past the end is filled
// with zeros.
tresult MemoryStream::write(void* buffer, int32_t numBytes, int32_t* numBytesWritten)
{
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) return kInvalidArgument;
    if (data.size() < position + numBytes) data.resize(position + numBytes);
    if (numBytes > 0) std::memcpy(data.data() + position, buffer, static_cast<size_t>(numBytes));
    position += static_cast<size_t>(numBytes);
    if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64_t pos, int32_t mode, int64_t* result)
{
    // An unknown mode gives base -1 and is refused below. With 10 bytes, kIBSeekEnd and pos -4
    // lead to position 6; a target before the start is refused and leaves position unchanged.
    int64_t base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? static_cast<int64_t>(position)
                                         : mode == kIBSeekEnd ? static_cast<int64_t>(data.size()) : -1;
    if (base < 0 || base + pos < 0) return kInvalidArgument;
    position = static_cast<size_t>(base + pos);
    if (result != nullptr) *result = static_cast<int64_t>(position);
    return kResultOk;
}

tresult MemoryStream::tell(int64_t* pos)
{
    if (pos == nullptr) return kInvalidArgument;
    *pos = static_cast<int64_t>(position);
    return kResultOk;
}

tresult ParamQueue::queryInterface(const char* iid, void** obj)
{
    return answer<IParamValueQueue>(this, iid, obj);
}

tresult ParamQueue::getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value)
{
    if (index < 0 || index >= getPointCount() || sampleOffset == nullptr || value == nullptr) return kInvalidArgument;
    *sampleOffset = points_[static_cast<size_t>(index)].offset;
    *value = points_[static_cast<size_t>(index)].value;
    return kResultOk;
}

// Points stay in the order of the calls and are not sorted by offset, so the caller adds them in
// the order the plug-in is to read them.
tresult ParamQueue::addPoint(int32_t sampleOffset, ParamValue value, int32_t* index)
{
    points_.push_back({sampleOffset, value});
    if (index != nullptr) *index = getPointCount() - 1;
    return kResultOk;
}

tresult ParamChanges::queryInterface(const char* iid, void** obj)
{
    return answer<IParameterChanges>(this, iid, obj);
}

IParamValueQueue* ParamChanges::getParameterData(int32_t index)
{
    if (index < 0 || index >= getParameterCount()) return nullptr;
    return &queues_[static_cast<size_t>(index)];
}

// Keeps one queue per parameter: a known ID returns its existing queue and index, a new one is
// appended. The pointer leads into queues_, so a later addition or clear() can invalidate it.
IParamValueQueue* ParamChanges::addParameterData(const ParamID* id, int32_t* index)
{
    if (id == nullptr) return nullptr;
    for (size_t i = 0; i < queues_.size(); ++i)
        if (queues_[i].getParameterId() == *id) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return &queues_[i];
        }
    queues_.emplace_back(*id);
    if (index != nullptr) *index = getParameterCount() - 1;
    return &queues_.back();
}

void ParamChanges::add(ParamID id, int32_t offset, double value)
{
    // The result needs no null test, because only a null ID pointer is refused and this one is the
    // address of a local.
    addParameterData(&id, nullptr)->addPoint(offset, value, nullptr);
}

tresult ComponentHandler::queryInterface(const char* iid, void** obj)
{
    return answer<IComponentHandler>(this, iid, obj);
}

// On failure the interface pointers stay null and ok() is false. The controller is asked of the
// component itself, so an effect whose controller is a separate class leaves controller null and
// ok() false too.
Vst3Effect::Vst3Effect(IPluginFactory* factory, const TUID cid)
{
    void* obj = nullptr;
    if (factory == nullptr || factory->createInstance(cid, IComponent::iid.bytes, &obj) != kResultOk || !obj) return;
    component = static_cast<IComponent*>(obj);
    if (component->initialize(nullptr) != kResultOk) {
        // An uninitialised component is released without terminate(); nulling the pointer keeps
        // the destructor from touching it again.
        component->release();
        component = nullptr;
        return;
    }
    processor = queryAs<IAudioProcessor>(component);
    controller = queryAs<IEditController>(component);
    if (controller != nullptr) {
        controller->initialize(nullptr);  // as a workstation does through the second pointer
        controller->setComponentHandler(&handler);
    }
}

// Processing ends first, while the interfaces are still held. The handler is a member of this
// object, so the controller is made to forget it before it is released. Each successful queryAs()
// is matched by one release.
Vst3Effect::~Vst3Effect()
{
    stop();
    if (controller != nullptr) {
        controller->setComponentHandler(nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor != nullptr) processor->release();
    if (component != nullptr) {
        component->terminate();
        component->release();
    }
}

bool Vst3Effect::start(double rate, int32_t maxBlock, int32_t sampleSize)
{
    if (!ok()) return false;
    // Bus arrangements and setup may only change while the component is inactive, so a restart
    // with another rate or block size first goes through stop().
    stop();
    SpeakerArrangement in = kArrStereo, out = kArrStereo;
    if (processor->setBusArrangements(&in, 1, &out, 1) != kResultOk) return false;
    ProcessSetup setup{kRealtime, sampleSize, maxBlock, rate};
    if (processor->canProcessSampleSize(sampleSize) != kResultOk || processor->setupProcessing(&setup) != kResultOk)
        return false;
    component->activateBus(kAudio, kInput, 0, 1);
    component->activateBus(kAudio, kOutput, 0, 1);
    if (component->setActive(1) != kResultOk) return false;
    // Recorded before setProcessing, so that if the plug-in refuses that call, the next stop() or
    // the destructor still deactivates the component.
    active_ = true;
    processor->getLatencySamples();
    processing_ = processor->setProcessing(1) == kResultOk;
    sampleSize_ = sampleSize;
    return processing_;
}

// Reverses start(): processing off, then inactive. The flags limit it to what was switched on, so
// it does nothing on an effect that never started or was never created.
void Vst3Effect::stop()
{
    if (processing_) processor->setProcessing(0);
    if (active_) component->setActive(0);
    processing_ = active_ = false;
}

void StereoBlock::setCommon(int32_t size, int32_t frames, IParameterChanges* changes)
{
    input.numChannels = output.numChannels = 2;
    // Clears what an earlier set() left, so a block can be reused; fields not assigned below keep
    // their defaults.
    data = ProcessData{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = size;
    data.numSamples = frames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = changes;
}

void StereoBlock::set(float** in, float** out, int32_t frames, IParameterChanges* changes)
{
    // The buses are reset before the channel pointers go in, since setCommon() afterwards touches
    // only their channel counts. in and out must each hold two channel pointers, which stay the
    // caller's.
    input = output = AudioBusBuffers{};
    input.channelBuffers32 = in;
    output.channelBuffers32 = out;
    setCommon(kSample32, frames, changes);
}

void StereoBlock::set(double** in, double** out, int32_t frames, IParameterChanges* changes)
{
    input = output = AudioBusBuffers{};
    input.channelBuffers64 = in;
    output.channelBuffers64 = out;
    setCommon(kSample64, frames, changes);
}

// Needs an effect that start() accepted with 32-bit samples; neither is checked here. The block
// lives on the stack, so its records are valid only during the call.
tresult Vst3Effect::process(float** in, float** out, int32_t frames, IParameterChanges* changes)
{
    StereoBlock block;
    block.set(in, out, frames, changes);
    return processor->process(&block.data);
}

tresult Vst3Effect::process(double** in, double** out, int32_t frames, IParameterChanges* changes)
{
    StereoBlock block;
    block.set(in, out, frames, changes);
    return processor->process(&block.data);
}

// An empty result means no component, a refused request or a plug-in that wrote nothing; the
// caller cannot tell these apart.
std::vector<uint8_t> Vst3Effect::state()
{
    MemoryStream stream;
    if (component == nullptr || component->getState(&stream) != kResultOk) return {};
    return stream.data;
}

// Needs a component. The component takes the bytes first, and its refusal is returned before the
// controller sees them.
tresult Vst3Effect::setState(const std::vector<uint8_t>& bytes)
{
    MemoryStream stream(bytes);
    const tresult result = component->setState(&stream);
    if (result != kResultOk) return result;
    // The component has moved the first stream's position by reading, so the controller gets a
    // fresh stream that starts at 0.
    MemoryStream again(bytes);
    return controller != nullptr ? controller->setComponentState(&again) : result;
}

}  // namespace host
