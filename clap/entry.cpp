// The library's one export, clap_entry, and the factory behind it.
#include <atomic>
#include <new>

#include "AlignedMemory.h"
#include "ClapPlugin.h"

#if defined(_WIN32)
#define FERNLOW2_EXPORT
#else
// Marks the symbol for the dynamic symbol table even when the build hides symbols by default.
#define FERNLOW2_EXPORT __attribute__((visibility("default")))
#endif

namespace {

using fernlow2clap::Plugin;
using fernlow2clap::sameText;

// Carries no count: readers walk it up to the closing null, so that entry must stay last.
const char* const kFeatures[] = {"audio-effect", "equalizer", "stereo", nullptr};

// Has static storage because its address leaves the library, through factoryDescriptor and in each
// Plugin created, and must stay valid for both.
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    fernlow2::kClapId,
    fernlow2::kEffectName,
    fernlow2::kVendor,
    "",
    "",
    "",
    fernlow2::kVersionText.text,
    "Stereo three-band equaliser",
    kFeatures,
};

// Hosts nest init and deinit; nothing here needs doing on either, but the count keeps the rule.
std::atomic<int> initCount{0};

bool CLAP_ABI entryInit(const char*)
{
    // Relaxed order is enough, since no other data is published through the count.
    initCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void CLAP_ABI entryDeinit()
{
    initCount.fetch_sub(1, std::memory_order_relaxed);
}

uint32_t CLAP_ABI factoryCount(const clap_plugin_factory_t*)
{
    return 1;
}

const clap_plugin_descriptor_t* CLAP_ABI factoryDescriptor(const clap_plugin_factory_t*, uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}

// Calls nothing of the host's: that waits for the instance's init.
const clap_plugin_t* CLAP_ABI factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
    // The null test comes first because the version test reads through host; sameText already
    // turns a null id into a mismatch.
    if (host == nullptr || !sameText(id, kDescriptor.id) || !clap_version_is_compatible(host->clap_version))
        return nullptr;
    // Storage is requested at Plugin's own alignment, and running out of memory becomes a null
    // return instead of an exception crossing the C interface.
    void* memory = callocAligned(sizeof(Plugin), alignof(Plugin));
    if (memory == nullptr) return nullptr;
    return (new (memory) Plugin(host, &kDescriptor))->record();
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

const void* CLAP_ABI entryFactory(const char* id)
{
    return sameText(id, CLAP_PLUGIN_FACTORY_ID) ? &kFactory : nullptr;
}

}  // namespace

extern "C" FERNLOW2_EXPORT const clap_plugin_entry_t clap_entry;
extern "C" FERNLOW2_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit,
                                                                   entryFactory};
