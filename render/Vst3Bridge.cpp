/*
 * Presents a VST3 audio effect as a VST 2.4 AEffect record. openVst3 loads the module, keeps it
 * with the effect's class ID in file-level variables and returns bridgeEntry, which builds a
 * Bridge from them and fills in the record. The record's object field points back to its Bridge,
 * and the plain callback functions use it to reach the right instance. A parameter change goes to
 * the controller at once and waits in a queue for the next processed block. The host owns the
 * record until it sends effClose, which deletes the Bridge.
 */
#include "Vst3Bridge.h"

#include <cstring>
#include <memory>
#include <vector>

#include "Vst3Host.h"

namespace render {

using namespace vst3;

namespace {

// The renderer loads one plug-in per run; the entry point below has no room for more context.
std::unique_ptr<host::Vst3Module> module;
// Both are filled by findEffect in openVst3 and read when a Bridge is built, so openVst3 must have
// succeeded first.
TUID effectId;
std::string effectName;

// Stops at the first zero or after size units. A unit outside ASCII becomes one '?', so a
// character stored as a surrogate pair gives two.
std::string ascii(const TChar* text, size_t size)
{
    std::string out;
    for (size_t i = 0; i < size && text[i] != 0; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// room does not count the closing zero: up to room bytes of text are copied and one zero follows,
// so ptr must have space for room + 1. Longer text is cut.
void put(void* ptr, const std::string& text, size_t room)
{
    if (ptr == nullptr) return;
    const size_t n = text.size() < room ? text.size() : room;
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = 0;
}

struct Bridge {
    AEffect effect{};
    // Built from the file-level module as the Bridge is constructed, which is why bridgeEntry
    // tests module before it creates one.
    host::Vst3Effect vst3{module->factory(), effectId};
    std::vector<ParamID> ids;  // the parameters a VST 2.4 host sees: all but the bypass
    host::ParamChanges pending;  // set since the last block; the block's queues at its first frame
    std::vector<uint8_t> chunk;
    std::string programName = "Default";
    std::string vendor, version;
    // rate, block and wide are just remembered when the host sends them. They reach the effect at
    // the next effMainsChanged with a nonzero value, so a host has to set them before it switches
    // on.
    double rate = 44100.0;
    int32_t block = 1024;
    bool wide = false;

    static Bridge* of(AEffect* e) { return static_cast<Bridge*>(e->object); }

    ParamID id(VstInt32 index) const { return ids[static_cast<size_t>(index)]; }
    bool isParam(VstInt32 index) const { return index >= 0 && static_cast<size_t>(index) < ids.size(); }

    template <typename Sample>
    void run(Sample** in, Sample** out, VstInt32 frames)
    {
        // The queued changes go out with this block and are then cleared, so each is delivered
        // once. The template serves both sample sizes.
        vst3.process(in, out, frames, &pending);
        pending.clear();
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
    {
        switch (opcode) {
        // The AEffect record is a member of this object, so the host's pointer is dead once this
        // call returns.
        case effClose: delete this; return 0;
        case effSetSampleRate: rate = opt; return 0;
        case effSetBlockSize: block = static_cast<int32_t>(value); return 0;
        case effSetProcessPrecision: wide = value == kVstProcessPrecision64; return 1;
        case effMainsChanged:
            if (value != 0)
                vst3.start(rate, block, wide ? kSample64 : kSample32);
            else
                vst3.stop();
            return 0;
        case effGetParamName:
        case effGetParamLabel:
        case effGetParamDisplay: {
            if (!isParam(index)) return 0;
            String128 text = {};
            if (opcode == effGetParamDisplay) {
                vst3.controller->getParamStringByValue(id(index), vst3.controller->getParamNormalized(id(index)), text);
                put(ptr, ascii(text, 128), 127);
            } else {
                ParameterInfo info{};
                // The host's index cannot be passed on, because ids leaves out the bypass. If the
                // bypass is the controller's parameter 0, the host's 0 is the controller's 1, so
                // the way goes through the ID.
                vst3.controller->getParameterInfo(indexOf(id(index)), &info);
                put(ptr, ascii(opcode == effGetParamName ? info.title : info.units, 128), 127);
            }
            return 0;
        }
        case effGetEffectName: put(ptr, effectName, kVstMaxEffectNameLen); return 1;
        case effGetProductString: put(ptr, effectName, kVstMaxProductStrLen); return 1;
        case effGetVendorString: put(ptr, vendor, kVstMaxVendorStrLen); return 1;
        case effGetVendorVersion: return vendorVersion();
        case effGetVstVersion: return 2400;
        case effGetPlugCategory: return kPlugCategEffect;
        case effGetProgramName: put(ptr, programName, kVstMaxProgNameLen); return 0;
        case effSetProgramName:
            // strnlen bounds the read in case the host's text has no closing zero within the
            // allowed length.
            if (ptr != nullptr) programName.assign(static_cast<const char*>(ptr), strnlen(static_cast<const char*>(ptr), kVstMaxProgNameLen));
            return 0;
        case effGetChunk:
            if (ptr == nullptr) return 0;
            // The bytes are kept in the member because the host gets a pointer to them, not a
            // copy. It holds until the next effGetChunk or until the effect is closed.
            chunk = vst3.state();
            *static_cast<void**>(ptr) = chunk.empty() ? nullptr : chunk.data();
            return static_cast<VstIntPtr>(chunk.size());
        case effSetChunk:
            if (ptr == nullptr || value < 0) return 0;
            // The host's bytes are copied into a vector first, value of them from ptr on.
            vst3.setState(std::vector<uint8_t>(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + value));
            return 0;
        default: return 0;
        }
    }

    int32_t indexOf(ParamID wanted) const
    {
        const int32_t count = vst3.controller->getParameterCount();
        for (int32_t i = 0; i < count; ++i) {
            ParameterInfo info{};
            if (vst3.controller->getParameterInfo(i, &info) == kResultOk && info.id == wanted) return i;
        }
        return 0;
    }

    // "1.0.0.0" read as the VST 2.4 edition's number, a digit a part after the major one: 1000.
    VstIntPtr vendorVersion() const
    {
        // Parts that are absent count as 0 and characters other than digits and dots are ignored,
        // so "1.2.3" gives 1000 + 200 + 30 = 1230. Reading stops at a fourth dot.
        int parts[4] = {0, 0, 0, 0}, part = 0;
        for (char c : version) {
            if (c == '.') {
                if (++part == 4) break;
            } else if (c >= '0' && c <= '9') {
                parts[part] = parts[part] * 10 + (c - '0');
            }
        }
        return parts[0] * 1000 + parts[1] * 100 + parts[2] * 10 + parts[3];
    }
};

// AEffect holds plain function pointers, so this and the functions below find their Bridge through
// the record and pass the call on.
VstIntPtr VSTCALLBACK dispatchBridge(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return Bridge::of(e)->dispatch(opcode, index, value, ptr, opt);
}

void VSTCALLBACK processBridge(AEffect* e, float** in, float** out, VstInt32 frames)
{
    Bridge::of(e)->run(in, out, frames);
}

void VSTCALLBACK processDoubleBridge(AEffect* e, double** in, double** out, VstInt32 frames)
{
    Bridge::of(e)->run(in, out, frames);
}

void VSTCALLBACK setParameterBridge(AEffect* e, VstInt32 index, float value)
{
    Bridge* b = Bridge::of(e);
    if (!b->isParam(index)) return;
    // The controller is told at once, so getParameterBridge returns the new value even before a
    // block has run. The processor gets it from pending, at frame 0 of the next block.
    b->vst3.controller->setParamNormalized(b->id(index), value);
    b->pending.add(b->id(index), 0, value);
}

float VSTCALLBACK getParameterBridge(AEffect* e, VstInt32 index)
{
    Bridge* b = Bridge::of(e);
    return b->isParam(index) ? static_cast<float>(b->vst3.controller->getParamNormalized(b->id(index))) : 0.f;
}

// The class ID's first word: for the VST3 edition, the VST 2.4 edition's unique ID.
VstInt32 firstWord(const TUID cid)
{
    // A class ID's first word is stored in either byte order, depending on how the SDK was built.
    // A known ID shows which: if its first byte is 1, the bytes 41 42 43 44 read as 0x41424344,
    // otherwise as 0x44434241.
    const Uid probe = makeUid(0x01020304, 0, 0, 0);
    const bool mostSignificantFirst = probe.bytes[0] == 1;
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= static_cast<uint32_t>(static_cast<uint8_t>(cid[i])) << (mostSignificantFirst ? 24 - 8 * i : 8 * i);
    return static_cast<VstInt32>(word);
}

AEffect* VSTCALLBACK bridgeEntry(audioMasterCallback)
{
    if (!module) return nullptr;
    // Owned here until the last line, so an early return frees the half-built Bridge.
    std::unique_ptr<Bridge> b(new Bridge());
    if (!b->vst3.ok()) return nullptr;
    const int32_t count = b->vst3.controller->getParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        ParameterInfo info{};
        // The order of this list is the host's parameter numbering, and its length becomes
        // numParams.
        if (b->vst3.controller->getParameterInfo(i, &info) == kResultOk && !(info.flags & kIsBypass))
            b->ids.push_back(info.id);
    }
    int32_t inputs = 0, outputs = 0;
    BusInfo bus{};
    // The first audio bus in each direction decides the channel counts. A bus the component does
    // not report leaves its count at 0.
    if (b->vst3.component->getBusInfo(kAudio, kInput, 0, &bus) == kResultOk) inputs = bus.channelCount;
    if (b->vst3.component->getBusInfo(kAudio, kOutput, 0, &bus) == kResultOk) outputs = bus.channelCount;
    // Vendor and version are in the class record of the second factory interface. Without that
    // interface both stay empty and the version number is 0.
    if (auto* f2 = host::queryAs<IPluginFactory2>(module->factory())) {
        for (int32_t i = 0; i < f2->countClasses(); ++i) {
            PClassInfo2 info{};
            if (f2->getClassInfo2(i, &info) == kResultOk && std::memcmp(info.cid, effectId, 16) == 0) {
                // The fields have a fixed size, so the length is bounded in case one is filled to
                // its end without a zero.
                b->vendor.assign(info.vendor, strnlen(info.vendor, sizeof info.vendor));
                b->version.assign(info.version, strnlen(info.version, sizeof info.version));
            }
        }
        f2->release();
    }
    AEffect& e = b->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatchBridge;
    e.setParameter = setParameterBridge;
    e.getParameter = getParameterBridge;
    e.processReplacing = processBridge;
    e.numPrograms = 1;
    e.numParams = static_cast<VstInt32>(b->ids.size());
    e.numInputs = inputs;
    e.numOutputs = outputs;
    e.flags = effFlagsCanReplacing | effFlagsProgramChunks;
    // The flag and the function are set together, so a host that tests the flag finds a function
    // to call.
    if (b->vst3.processor->canProcessSampleSize(kSample64) == kResultOk) {
        e.flags |= effFlagsCanDoubleReplacing;
        e.processDoubleReplacing = processDoubleBridge;
    }
    e.uniqueID = firstWord(effectId);
    e.version = static_cast<VstInt32>(b->vendorVersion());
    e.object = b.get();
    // Ownership passes to the host here. From now on effClose is what frees the Bridge.
    return &b.release()->effect;
}

}  // namespace

bool isVst3Path(const std::string& path)
{
    // Trailing separators go first, since a bundle is a folder: "Gain.vst3/" counts. The name must
    // be longer than the extension, so ".vst3" alone does not, and the comparison is
    // case-sensitive.
    std::string p = path;
    while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.pop_back();
    return p.size() > 5 && p.compare(p.size() - 5, 5, ".vst3") == 0;
}

host::EntryProc openVst3(const std::string& path, std::string* error)
{
    module.reset(new host::Vst3Module(path));
    if (!module->loaded()) {
        // The text comes from the module, so it is taken before the reset. Both failure paths
        // leave module null, which makes bridgeEntry return null.
        if (error != nullptr) *error = module->error();
        module.reset();
        return nullptr;
    }
    if (!module->findEffect(effectId, &effectName)) {
        if (error != nullptr) *error = "it holds no audio effect class";
        module.reset();
        return nullptr;
    }
    return bridgeEntry;
}

}  // namespace render
