/*
 * Loads a VST 2 library and drives the effects it creates through their AEffect dispatcher.
 * Library resolves the entry points, Instance calls one of them and owns the record it returns,
 * and effect_ together with running_ decides which closing calls are still due. An Instance runs
 * code from its library, so it must be closed before that Library unloads.
 */
#include "Vst2Host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <utility>

namespace host {

namespace {

// A bare name would send the loader searching the library path; a file name is meant as a file.
std::string asFile(const std::string& path)
{
#if defined(_WIN32)
    return path.find_first_of("/\\") == std::string::npos ? ".\\" + path : path;
#else
    // "gain.so" becomes "./gain.so", while "sub/gain.so" already has a separator and stays as it
    // is.
    return path.find('/') == std::string::npos ? "./" + path : path;
#endif
}

#if defined(_WIN32)
EntryProc lookUp(void* handle, const char* name)
{
    return reinterpret_cast<EntryProc>(reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name)));
}
#else
EntryProc lookUp(void* handle, const char* name)
{
    return reinterpret_cast<EntryProc>(dlsym(handle, name));
}
#endif

}  // namespace

// A missing entry point is not a load failure: loaded() is then true and entry() may still be
// null.
Library::Library(const std::string& path) : path_(path)
{
    const std::string file = asFile(path);
#if defined(_WIN32)
    handle_ = LoadLibraryA(file.c_str());
    if (handle_ == nullptr) error_ = "LoadLibrary error " + std::to_string(GetLastError());
#else
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        error_ = why != nullptr ? why : "unknown error";
    }
#endif
    if (handle_ == nullptr) return;
    vstPluginMain_ = lookUp(handle_, "VSTPluginMain");
    mainEntry_ = lookUp(handle_, "main");
}

Library::~Library()
{
    if (handle_ == nullptr || keep_) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
}

bool Library::isLoaded(const std::string& path)
{
    const std::string file = asFile(path);
#if defined(_WIN32)
    return GetModuleHandleA(file.c_str()) != nullptr;
#else
    // RTLD_NOLOAD yields a handle only for a library already resident, but it also adds a
    // reference, which the dlclose below gives back.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
#endif
}

// The early returns leave status_ at its default, refused. The plug-in may use the callback while
// entry is still running, before effect_ is set.
Instance::Instance(EntryProc entry, audioMasterCallback callback)
{
    if (entry == nullptr) return;
    effect_ = entry(callback);
    if (effect_ == nullptr) return;
    if (effect_->magic != kEffectMagic) {
        effect_ = nullptr;  // we cannot know what it is, so there is nothing to close
        status_ = Status::notAnEffect;
        return;
    }
    status_ = Status::ok;
}

// Taking effect_ and running_ away from the source makes its later close() do nothing, so the
// effect is closed once.
Instance::Instance(Instance&& other) noexcept
    : effect_(std::exchange(other.effect_, nullptr)), status_(other.status_), running_(std::exchange(other.running_, false))
{
}

Instance& Instance::operator=(Instance&& other) noexcept
{
    // Without this test, self-assignment would close the very effect it is meant to keep.
    if (this != &other) {
        close();
        effect_ = std::exchange(other.effect_, nullptr);
        status_ = other.status_;
        running_ = std::exchange(other.running_, false);
    }
    return *this;
}

// Processing must stop before effClose, after which the record may be gone. Clearing effect_ makes
// a second call harmless.
void Instance::close()
{
    if (effect_ == nullptr) return;
    stop();
    dispatch(effClose);
    effect_ = nullptr;
}

// Needs an effect, since dispatch() does not test for null. The flag keeps repeated calls from
// reaching the plug-in, and stop() sends the opposite requests in reverse order.
void Instance::start()
{
    if (running_) return;
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    running_ = true;
}

void Instance::stop()
{
    if (!running_) return;
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    running_ = false;
}

std::string Instance::text(VstInt32 opcode, VstInt32 index, size_t room) const
{
    // With room 0 the buffer holds 256 bytes, so at most 255 characters come back; zero filling
    // makes an unanswered request an empty string.
    std::vector<char> buffer(room + 256, '\0');
    dispatch(opcode, index, 0, buffer.data());
    buffer.back() = '\0';
    return buffer.data();
}

std::vector<uint8_t> Instance::chunk(bool isPreset) const
{
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
    // No block, or a size of zero or less, gives an empty vector, so the range below is never
    // built from a negative size.
    if (data == nullptr || size <= 0) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

VstIntPtr VSTCALLBACK minimalCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

}  // namespace host
