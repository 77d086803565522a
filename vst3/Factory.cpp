// The module's entry points and its factory of one class: the equaliser as an audio effect.
#include <atomic>

#include "Fernlow2Meta.h"
#include "Fernlow2Vst3.h"

using namespace vst3;

namespace {

// Fills the whole field: text longer than size - 1 is cut, and the remainder is zeroed, so the
// result is terminated and no old bytes stay behind. src must not be null.
void copyText(char* dst, const char* src, int size)
{
    int i = 0;
    for (; i < size - 1 && src[i] != 0; ++i) dst[i] = src[i];
    for (; i < size; ++i) dst[i] = 0;
}

// The step through unsigned char keeps bytes above 0x7F from being sign-extended where char is
// signed: 0xE9 becomes 0x00E9, not 0xFFE9.
void copyText(char16_t* dst, const char* src, int size)
{
    int i = 0;
    for (; i < size - 1 && src[i] != 0; ++i) dst[i] = static_cast<char16_t>(static_cast<unsigned char>(src[i]));
    for (; i < size; ++i) dst[i] = 0;
}

// "1.0.0.0" from the vendor version's digits (1000).
struct VersionText {
    char text[16];
};

VersionText versionText()
{
    const int32_t v = fernlow2::kVendorVersion;
    const int32_t parts[4] = {v / 1000, v / 100 % 10, v / 10 % 10, v % 10};
    VersionText out{};
    int at = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) out.text[at++] = '.';
        char digits[12];
        int n = 0;
        int32_t x = parts[i];
        // The digits come out lowest first and are copied back in reverse. The test stands at the
        // end so that a part of 0 still yields one digit.
        do {
            digits[n++] = static_cast<char>('0' + x % 10);
            x /= 10;
        } while (x > 0 && n < 11);
        while (n > 0 && at < 15) out.text[at++] = digits[--n];
    }
    return out;
}

constexpr const char* kSdkVersion = "VST 3.7.0";

class Factory final : public IPluginFactory3 {
public:
    // The four interfaces form one inheritance chain, so the same pointer answers for each of
    // them. A refused or invalid request leaves *obj null whenever obj itself is given.
    tresult VST3_API queryInterface(const char* iid, void** obj) noexcept override
    {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (iid == nullptr) return kInvalidArgument;
        if (!sameUid(iid, FUnknown::iid) && !sameUid(iid, IPluginFactory::iid) && !sameUid(iid, IPluginFactory2::iid) &&
            !sameUid(iid, IPluginFactory3::iid))
            return kNoInterface;
        *obj = this;
        addRef();
        return kResultOk;
    }
    // The factory is the module's own static object: counted, as hosts expect, never freed.
    uint32_t VST3_API addRef() noexcept override { return references.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Counts down but stops at zero, so a surplus release cannot wrap the unsigned count. A failed
    // exchange reloads now and the loop tries again; after a successful one, now still holds the
    // old count, hence now - 1.
    uint32_t VST3_API release() noexcept override
    {
        uint32_t now = references.load(std::memory_order_relaxed);
        while (now > 0 && !references.compare_exchange_weak(now, now - 1, std::memory_order_acq_rel)) {
        }
        return now > 0 ? now - 1 : 0;
    }

    tresult VST3_API getFactoryInfo(PFactoryInfo* info) noexcept override
    {
        if (info == nullptr) return kInvalidArgument;
        __builtin_memset(info, 0, sizeof *info);
        copyText(info->vendor, fernlow2::kVendor, 64);
        info->flags = kUnicode;
        return kResultOk;
    }
    int32_t VST3_API countClasses() noexcept override { return 1; }
    tresult VST3_API getClassInfo(int32_t index, PClassInfo* info) noexcept override { return describe(index, info); }
    // Clears *obj before any later check, so the host finds null there on a wrong class ID or a
    // failed allocation.
    tresult VST3_API createInstance(FIDString cid, FIDString iid, void** obj) noexcept override
    {
        if (obj == nullptr) return kInvalidArgument;
        *obj = nullptr;
        if (cid == nullptr || iid == nullptr) return kInvalidArgument;
        if (!sameUid(cid, fernlow2::kVst3ClassId)) return kNoInterface;
        fernlow2::Vst3Plugin* plugin = fernlow2::Vst3Plugin::create();
        if (plugin == nullptr) return kOutOfMemory;
        // The host's reference is the one its interface gives; ours goes, so a refused IID frees it.
        const tresult result = plugin->queryInterface(iid, obj);
        plugin->release();
        return result;
    }
    tresult VST3_API getClassInfo2(int32_t index, PClassInfo2* info) noexcept override
    {
        return describeFully(index, info);
    }
    tresult VST3_API getClassInfoUnicode(int32_t index, PClassInfoW* info) noexcept override
    {
        return describeFully(index, info);
    }
    tresult VST3_API setHostContext(FUnknown*) noexcept override { return kResultOk; }

private:
    // The three class records share their first fields; the two longer ones the rest too.
    template <typename Info>
    static tresult describe(int32_t index, Info* info)
    {
        // countClasses reports one class, so index 0 is the single valid one.
        if (info == nullptr || index != 0) return kInvalidArgument;
        __builtin_memset(info, 0, sizeof *info);
        __builtin_memcpy(info->cid, fernlow2::kVst3ClassId.bytes, 16);
        info->cardinality = kManyInstances;
        copyText(info->category, kAudioEffectClass, 32);
        copyText(info->name, fernlow2::kEffectName, 64);
        return kResultOk;
    }
    template <typename Info>
    static tresult describeFully(int32_t index, Info* info)
    {
        // Has to run before the fields below are filled, because describe clears the whole record,
        // these fields included.
        const tresult result = describe(index, info);
        if (result != kResultOk) return result;
        // The field's type picks the copyText overload: char in PClassInfo2, char16_t in the
        // Unicode record where the field is wide.
        copyText(info->subCategories, fernlow2::kVst3SubCategories, 128);
        copyText(info->vendor, fernlow2::kVendor, 64);
        // The temporary VersionText lives until the end of this statement, so its text is still
        // there while copyText reads it.
        copyText(info->version, versionText().text, 64);
        copyText(info->sdkVersion, kSdkVersion, 64);
        return kResultOk;
    }

    std::atomic<uint32_t> references{0};
};

Factory factory;
std::atomic<int32_t> moduleEntries{0};

}  // namespace

#define FERNLOW2_EXPORT extern "C" __attribute__((visibility("default")))

// The reference added here belongs to the caller, who gives it back through release.
FERNLOW2_EXPORT IPluginFactory* VST3_API GetPluginFactory()
{
    factory.addRef();
    return &factory;
}

// Nothing to set up or tear down: the module needs no more than the loader gives it. The count
// keeps entries and exits paired for hosts that call them more than once.
#if defined(_WIN32)
FERNLOW2_EXPORT bool InitDll()
{
    moduleEntries.fetch_add(1, std::memory_order_relaxed);
    return true;
}

FERNLOW2_EXPORT bool ExitDll()
{
    // fetch_sub returns the count before the subtraction, so the exit that matches a single entry
    // sees 1 and reports true.
    return moduleEntries.fetch_sub(1, std::memory_order_relaxed) > 0;
}
#else
FERNLOW2_EXPORT bool ModuleEntry(void*)
{
    moduleEntries.fetch_add(1, std::memory_order_relaxed);
    return true;
}

FERNLOW2_EXPORT bool ModuleExit()
{
    // As in ExitDll, the old count is compared: one entry followed by one exit compares 1 with 0
    // and gives true.
    return moduleEntries.fetch_sub(1, std::memory_order_relaxed) > 0;
}
#endif
