// The VST3 binary interface, as far as a stereo effect with parameters, bypass and latency and
// no editor needs it: basic types, result codes, interface IDs, the function tables in slot order
// and the records, with their sizes and offsets checked for Linux x86-64 and i686 and Windows x64
// and x86. Both the plug-in and our test hosts include it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// On 32-bit Windows this makes the called method pop its own arguments, so caller and method have
// to agree on it or the stack pointer is wrong after the call. An overriding method in an
// implementing class needs it too. For x64 the compilers accept the word and ignore it.
#define VST3_API __stdcall
#else
#define VST3_API
#endif

namespace vst3 {

// Failure codes are negative on Windows but mostly positive elsewhere, so a result has to be
// compared with the named constants and never judged by its sign.
typedef int32_t tresult;
// One byte rather than bool, so a caller can send values other than 0 and 1. Test it against zero
// instead of comparing it with 1.
typedef uint8_t TBool;
// An array type, so as a parameter it would decay to a pointer; the methods below therefore take
// IDs as plain char pointers to 16 raw bytes with no terminating zero.
typedef char TUID[16];
typedef const char* FIDString;
typedef char16_t TChar;
typedef TChar String128[128];
typedef uint32_t ParamID;
typedef double ParamValue;
typedef double SampleRate;
typedef float Sample32;
typedef double Sample64;
typedef int64_t TSamples;
typedef uint64_t SpeakerArrangement;
typedef int32_t MediaType;
typedef int32_t BusDirection;
typedef int32_t BusType;
typedef int32_t IoMode;
typedef int32_t UnitID;

#if defined(_WIN32)
// The unsigned literal does not fit int32_t, and the cast keeps its bit pattern: 0x80004002
// becomes -2147467262.
constexpr tresult kNoInterface = static_cast<tresult>(0x80004002u);
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
// A "no" answer, not an error, and it is positive on both platforms. A Windows-style test for
// negative codes would take it for success, so yes-or-no methods need a comparison with
// kResultTrue.
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057u);
constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001u);
constexpr tresult kInternalError = static_cast<tresult>(0x80004005u);
constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFFu);
constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000Eu);
#else
// The only negative code in this branch. The same name has another value on Windows, so a literal
// number in calling code would be right on one platform only.
constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;
#endif

// An interface or class ID: four words, laid out in bytes as the platform's COM order has it on
// Windows (first word and the halves of the second least significant byte first) and most
// significant byte first elsewhere.
struct Uid {
    // The array sits in a struct because a constexpr function can return a struct by value but not
    // an array. The struct adds no bytes, so its address serves as the address of the ID.
    char bytes[16];
};

// Moves the wanted byte to the bottom and cuts off the rest: for 0x22888DDB and shift 8 the
// shifted word is 0x22888D and the result 0x8D. The shift must stay within 0..31. Where char is
// signed, the result can be negative, so compare it only with other chars.
constexpr char byteOf(uint32_t word, int shift)
{
    return static_cast<char>(static_cast<uint8_t>(word >> shift));
}

constexpr Uid makeUid(uint32_t l1, uint32_t l2, uint32_t l3, uint32_t l4)
{
#if defined(_WIN32)
    // For the words 0x22888DDB and 0x156E45AE the first eight bytes come out as DB 8D 88 22 6E 15
    // AE 45. The third and fourth words are laid out as in the other branch.
    return {{byteOf(l1, 0), byteOf(l1, 8), byteOf(l1, 16), byteOf(l1, 24), byteOf(l2, 16), byteOf(l2, 24),
             byteOf(l2, 0), byteOf(l2, 8), byteOf(l3, 24), byteOf(l3, 16), byteOf(l3, 8), byteOf(l3, 0),
             byteOf(l4, 24), byteOf(l4, 16), byteOf(l4, 8), byteOf(l4, 0)}};
#else
    // The bytes follow the hex digits as written: 0x22888DDB and 0x156E45AE give 22 88 8D DB 15 6E
    // 45 AE.
    return {{byteOf(l1, 24), byteOf(l1, 16), byteOf(l1, 8), byteOf(l1, 0), byteOf(l2, 24), byteOf(l2, 16),
             byteOf(l2, 8), byteOf(l2, 0), byteOf(l3, 24), byteOf(l3, 16), byteOf(l3, 8), byteOf(l3, 0),
             byteOf(l4, 24), byteOf(l4, 16), byteOf(l4, 8), byteOf(l4, 0)}};
#endif
}

// Takes void* so that the char pointers handed to queryInterface or createInstance fit without a
// cast. The first argument must point to 16 readable bytes; null is not checked.
inline bool sameUid(const void* a, const Uid& b)
{
    const char* p = static_cast<const char*>(a);
    // Counts to 16 instead of stopping at a zero byte, because zeros are ordinary ID bytes: the ID
    // of FUnknown begins with eight of them, and a string comparison would end at the first.
    for (int i = 0; i < 16; ++i)
        if (p[i] != b.bytes[i]) return false;
    return true;
}

// --- constants ---------------------------------------------------------------------------------

enum MediaTypes : int32_t { kAudio = 0, kEvent = 1 };
// The plural enums only name values; fields and parameters carry the plain integer types declared
// above. A number outside the enum can therefore arrive, and a switch over it needs a default.
enum BusDirections : int32_t { kInput = 0, kOutput = 1 };
enum BusTypes : int32_t { kMain = 0, kAux = 1 };
enum BusFlags : uint32_t { kDefaultActive = 1u << 0, kIsControlVoltage = 1u << 1 };
enum SymbolicSampleSizes : int32_t { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32_t { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
constexpr SpeakerArrangement kSpeakerL = 1u << 0;
constexpr SpeakerArrangement kSpeakerR = 1u << 1;
constexpr SpeakerArrangement kArrEmpty = 0;
// Mono has a bit of its own, not the left speaker's, so it is no subset of stereo (1 | 2 = 3).
// Compare whole arrangements; testing for kSpeakerL would miss mono.
constexpr SpeakerArrangement kArrMono = 1u << 19;
constexpr SpeakerArrangement kArrStereo = kSpeakerL | kSpeakerR;
constexpr uint32_t kNoTail = 0;

// Bits to be joined with | in ParameterInfo::flags. An automatable bypass is 1 | 65536 = 65537,
// which no longer fits 16 bits.
enum ParameterFlags : int32_t {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,
};
constexpr UnitID kRootUnitId = 0;
constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// The argument of IComponentHandler::restartComponent. Several changes can go in one call: new
// values and new latency together are 4 | 8 = 12.
enum RestartFlags : int32_t {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
};

enum SeekModes : int32_t { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };

enum FactoryFlags : int32_t {
    kNoFactoryFlags = 0,
    kClassesDiscardable = 1 << 0,
    kComponentNonDiscardable = 1 << 3,
    kUnicode = 1 << 4,
};
constexpr int32_t kManyInstances = 0x7FFFFFFF;
// Goes into the category field of the class records. With its terminating zero it takes 19 of the
// 32 bytes there.
constexpr const char* kAudioEffectClass = "Audio Module Class";

// --- records -----------------------------------------------------------------------------------

struct PFactoryInfo {
    char vendor[64];
    char url[256];
    char email[128];
    int32_t flags;
};

// These four fields also open PClassInfo2 in the same order, which is why classFlags there starts
// at 116, the full size of this record.
struct PClassInfo {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
};

struct PClassInfo2 {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char name[64];
    uint32_t classFlags;
    char subCategories[128];
    char vendor[64];
    char version[64];
    char sdkVersion[64];
};

// Only name, vendor, version and sdkVersion are wide here; category and subCategories remain 8-bit
// text. Filling this record from PClassInfo2 needs a conversion for the first group and a byte
// copy for the second.
struct PClassInfoW {
    TUID cid;
    int32_t cardinality;
    char category[32];
    char16_t name[64];
    uint32_t classFlags;
    char subCategories[128];
    char16_t vendor[64];
    char16_t version[64];
    char16_t sdkVersion[64];
};

struct BusInfo {
    MediaType mediaType;
    BusDirection direction;
    int32_t channelCount;
    String128 name;
    BusType busType;
    uint32_t flags;
};

struct RoutingInfo {
    MediaType mediaType;
    int32_t busIndex;
    int32_t channel;
};

struct ParameterInfo {
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32_t stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32_t flags;
};

// The three integers end at byte 12. Where double is aligned to 8, four bytes of padding follow
// and sampleRate starts at 16; i686 Linux aligns it to 4 within a struct, so it starts at 12.
struct ProcessSetup {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32_t numChannels;
    uint64_t silenceFlags;
    // Both names share one pointer, and nothing in this record tells which is meant.
    // ProcessData::symbolicSampleSize decides; the wrong choice reads floats as doubles or the
    // reverse.
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct FrameRate {
    uint32_t framesPerSecond;
    uint32_t flags;
};

struct Chord {
    uint8_t keyNote;
    uint8_t rootNote;
    int16_t chordMask;
};

struct ProcessContext {
    uint32_t state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64_t systemTime;
    TSamples continousTimeSamples;
    double projectTimeMusic;
    double barPositionMusic;
    double cycleStartMusic;
    double cycleEndMusic;
    double tempo;
    int32_t timeSigNumerator;
    int32_t timeSigDenominator;
    Chord chord;
    int32_t smpteOffsetSubframes;
    FrameRate frameRate;
    int32_t samplesToNextClock;
};

// Declared ahead because ProcessData holds pointers to it, while the class itself follows further
// down.
class IParameterChanges;
class IEventList;

struct ProcessData {
    int32_t processMode;
    int32_t symbolicSampleSize;
    int32_t numSamples;
    int32_t numInputs;
    int32_t numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// --- interfaces --------------------------------------------------------------------------------
// Abstract classes whose virtual tables are the interface's function tables: no destructor (one
// would take slots), methods in slot order, every one with the interface's calling convention.

class FUnknown {
public:
    // These three methods fill slots 0 to 2 of every interface here, so a pointer to any of them
    // can be asked for another. The ID is 16 raw bytes, to be matched with sameUid.
    virtual tresult VST3_API queryInterface(const char* iid, void** obj) = 0;
    virtual uint32_t VST3_API addRef() = 0;
    virtual uint32_t VST3_API release() = 0;
    // A static member adds neither a slot nor object bytes. Each derived interface hides it with
    // its own; one that left it out would silently answer to its base's ID. Passing it to sameUid
    // binds a reference, for which C++17 supplies the definition.
    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

// Base of both IComponent and IEditController. An object implementing both holds it, and FUnknown,
// twice: a direct cast to FUnknown is ambiguous and has to go through one chosen interface, the
// same one each time.
class IPluginBase : public FUnknown {
public:
    virtual tresult VST3_API initialize(FUnknown* context) = 0;
    virtual tresult VST3_API terminate() = 0;
    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32_t VST3_API countClasses() = 0;
    virtual tresult VST3_API getClassInfo(int32_t index, PClassInfo* info) = 0;
    // Both FIDString arguments are raw 16-byte IDs despite the text-like type, so neither may be
    // printed or measured as a string.
    virtual tresult VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;
    static constexpr Uid iid = makeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

// Appends to its base's table instead of changing it: the new method takes slot 7, after slots 0
// to 6. One object and one table can thus serve callers that know only the older interface.
class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult VST3_API getClassInfo2(int32_t index, PClassInfo2* info) = 0;
    static constexpr Uid iid = makeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult VST3_API getClassInfoUnicode(int32_t index, PClassInfoW* info) = 0;
    virtual tresult VST3_API setHostContext(FUnknown* context) = 0;
    static constexpr Uid iid = makeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

class IBStream : public FUnknown {
public:
    // The count comes back separately from the result code, so a read can deliver fewer bytes than
    // asked. Check numBytesRead before using the buffer.
    virtual tresult VST3_API read(void* buffer, int32_t numBytes, int32_t* numBytesRead) = 0;
    virtual tresult VST3_API write(void* buffer, int32_t numBytes, int32_t* numBytesWritten) = 0;
    virtual tresult VST3_API seek(int64_t pos, int32_t mode, int64_t* result) = 0;
    virtual tresult VST3_API tell(int64_t* pos) = 0;
    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

class IComponent : public IPluginBase {
public:
    virtual tresult VST3_API getControllerClassId(char* classId) = 0;
    virtual tresult VST3_API setIoMode(IoMode mode) = 0;
    // Returns the count itself, so an unsupported media type or direction must give 0. An error
    // code would be read as a number: kInvalidArgument outside Windows would mean two buses.
    virtual int32_t VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult VST3_API getBusInfo(MediaType type, BusDirection dir, int32_t index, BusInfo* bus) = 0;
    virtual tresult VST3_API getRoutingInfo(RoutingInfo* in, RoutingInfo* out) = 0;
    virtual tresult VST3_API activateBus(MediaType type, BusDirection dir, int32_t index, TBool state) = 0;
    virtual tresult VST3_API setActive(TBool state) = 0;
    virtual tresult VST3_API setState(IBStream* state) = 0;
    virtual tresult VST3_API getState(IBStream* state) = 0;
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// Derived from FUnknown, not from IComponent, so it has a separate table. The pointer must come
// from queryInterface; casting a component's raw address would call the wrong slots.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult VST3_API setBusArrangements(SpeakerArrangement* inputs, int32_t numIns,
                                                SpeakerArrangement* outputs, int32_t numOuts) = 0;
    virtual tresult VST3_API getBusArrangement(BusDirection dir, int32_t index, SpeakerArrangement* arr) = 0;
    virtual tresult VST3_API canProcessSampleSize(int32_t symbolicSampleSize) = 0;
    // There is no way to report failure here, only a number of samples. When it changes, the host
    // learns of it through restartComponent with kLatencyChanged.
    virtual uint32_t VST3_API getLatencySamples() = 0;
    virtual tresult VST3_API setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult VST3_API setProcessing(TBool state) = 0;
    virtual tresult VST3_API process(ProcessData* data) = 0;
    virtual uint32_t VST3_API getTailSamples() = 0;
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32_t VST3_API getProcessContextRequirements() = 0;
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

// Calls run the other way here: the host implements it and the plug-in calls it, after receiving
// it in setComponentHandler. One gesture is beginEdit, any number of performEdit calls, then
// endEdit, all with the same ID.
class IComponentHandler : public FUnknown {
public:
    virtual tresult VST3_API beginEdit(ParamID id) = 0;
    virtual tresult VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult VST3_API endEdit(ParamID id) = 0;
    virtual tresult VST3_API restartComponent(int32_t flags) = 0;
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IPlugView;

class IEditController : public IPluginBase {
public:
    virtual tresult VST3_API setComponentState(IBStream* state) = 0;
    // Has the same signature as setState in IComponent, as does getState below. In an object that
    // is both, one override fills both tables and cannot tell which interface was called.
    virtual tresult VST3_API setState(IBStream* state) = 0;
    virtual tresult VST3_API getState(IBStream* state) = 0;
    virtual int32_t VST3_API getParameterCount() = 0;
    // Goes by position, 0 to getParameterCount() - 1, while the methods below go by the ID found
    // in ParameterInfo::id. The two numbers need not be equal.
    virtual tresult VST3_API getParameterInfo(int32_t paramIndex, ParameterInfo* info) = 0;
    // No buffer length is passed. The text has to fit a String128, that is 127 characters and the
    // terminating zero.
    virtual tresult VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) = 0;
    virtual tresult VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) = 0;
    // The return value is the converted number, so an unknown ID cannot be reported as an error
    // and still needs some value.
    virtual ParamValue VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue VST3_API getParamNormalized(ParamID id) = 0;
    virtual tresult VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    // Null is the answer of an effect without an editor.
    virtual IPlugView* VST3_API createView(FIDString name) = 0;
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IParamValueQueue : public FUnknown {
public:
    virtual ParamID VST3_API getParameterId() = 0;
    virtual int32_t VST3_API getPointCount() = 0;
    virtual tresult VST3_API getPoint(int32_t index, int32_t* sampleOffset, ParamValue* value) = 0;
    virtual tresult VST3_API addPoint(int32_t sampleOffset, ParamValue value, int32_t* index) = 0;
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

// Read in two levels: getParameterData gives one queue per changed parameter, and getPoint then
// gives that queue's values with their sample offsets in the block.
class IParameterChanges : public FUnknown {
public:
    virtual int32_t VST3_API getParameterCount() = 0;
    virtual IParamValueQueue* VST3_API getParameterData(int32_t index) = 0;
    virtual IParamValueQueue* VST3_API addParameterData(const ParamID* id, int32_t* index) = 0;
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

class IHostApplication : public FUnknown {
public:
    virtual tresult VST3_API getName(TChar* name) = 0;
    // The IDs are not const here, so a constexpr Uid needs a copy or a const_cast before it can be
    // passed.
    virtual tresult VST3_API createInstance(char* cid, char* iid, void** obj) = 0;
    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

// Asked for and refused: one object is component and controller, so there is nothing to connect.
constexpr Uid kConnectionPointIid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
// Recognising a request takes the ID alone, so no class with a function table is declared for it.
constexpr Uid kEditController2Iid = makeUid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
constexpr Uid kUnitInfoIid = makeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);

// The module's entry points.
typedef IPluginFactory*(VST3_API* GetFactoryProc)();
// This type and the three below carry no VST3_API, unlike GetFactoryProc. On 32-bit Windows the
// two conventions differ, so the pointer types must not be interchanged.
typedef bool (*ModuleEntryProc)(void*);
typedef bool (*ModuleExitProc)();
typedef bool (*InitDllProc)();
typedef bool (*ExitDllProc)();

// --- layout checks -----------------------------------------------------------------------------

#if defined(__x86_64__) || defined(_WIN64)
#define VST3_LAYOUT(w64, lin32, win32) (w64)
#elif defined(_WIN32)
// Reached only after the _WIN64 test, since 64-bit Windows defines _WIN32 as well. The first
// column serves both 64-bit systems.
#define VST3_LAYOUT(w64, lin32, win32) (win32)
#else
// Other processors land here too. One that aligns double to 8 gives ProcessSetup 24 bytes instead
// of 20, and the build stops at that check.
#define VST3_LAYOUT(w64, lin32, win32) (lin32)
#endif

static_assert(sizeof(TUID) == 16 && sizeof(String128) == 256, "basic types");
static_assert(sizeof(Uid) == 16, "an ID is its 16 bytes");
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448, "PFactoryInfo");
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, name) == 52, "PClassInfo");
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
                  offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
                  offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376,
              "PClassInfo2");
// Wide text doubles the name to 128 bytes: 52 + 128 = 180 for classFlags, where PClassInfo2 has
// 116.
static_assert(sizeof(PClassInfoW) == 696 && offsetof(PClassInfoW, classFlags) == 180 &&
                  offsetof(PClassInfoW, subCategories) == 184 && offsetof(PClassInfoW, vendor) == 312 &&
                  offsetof(PClassInfoW, version) == 440 && offsetof(PClassInfoW, sdkVersion) == 568,
              "PClassInfoW");
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
                  offsetof(BusInfo, flags) == 272,
              "BusInfo");
static_assert(sizeof(RoutingInfo) == 12, "RoutingInfo");
// The ID and three texts end at 4 + 3 * 256 = 772, and stepCount brings the double to 776, a
// multiple of 8. No padding arises, so one set of numbers holds on all targets.
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, shortTitle) == 260 &&
                  offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
                  offsetof(ParameterInfo, defaultNormalizedValue) == 776 && offsetof(ParameterInfo, unitId) == 784 &&
                  offsetof(ParameterInfo, flags) == 788,
              "ParameterInfo");
static_assert(sizeof(FrameRate) == 8 && sizeof(Chord) == 4, "FrameRate, Chord");
static_assert(sizeof(ProcessSetup) == VST3_LAYOUT(24, 20, 24) &&
                  offsetof(ProcessSetup, sampleRate) == VST3_LAYOUT(16, 12, 16),
              "ProcessSetup");
// Win32 needs 20 bytes up to the end of the pointer but is rounded up to 24, because silenceFlags
// is aligned to 8. The size is also the step from one bus to the next in an array.
static_assert(sizeof(AudioBusBuffers) == VST3_LAYOUT(24, 16, 24) &&
                  offsetof(AudioBusBuffers, silenceFlags) == VST3_LAYOUT(8, 4, 8) &&
                  offsetof(AudioBusBuffers, channelBuffers32) == VST3_LAYOUT(16, 12, 16) &&
                  offsetof(AudioBusBuffers, channelBuffers64) == VST3_LAYOUT(16, 12, 16),
              "AudioBusBuffers");
// Five integers end at 20. Eight-byte pointers must start at 24, so seven of them end at 80;
// four-byte ones start at 20 and end at 48.
static_assert(sizeof(ProcessData) == VST3_LAYOUT(80, 48, 48) && offsetof(ProcessData, numOutputs) == 16 &&
                  offsetof(ProcessData, inputs) == VST3_LAYOUT(24, 20, 20) &&
                  offsetof(ProcessData, outputs) == VST3_LAYOUT(32, 24, 24) &&
                  offsetof(ProcessData, inputParameterChanges) == VST3_LAYOUT(40, 28, 28) &&
                  offsetof(ProcessData, outputParameterChanges) == VST3_LAYOUT(48, 32, 32) &&
                  offsetof(ProcessData, inputEvents) == VST3_LAYOUT(56, 36, 36) &&
                  offsetof(ProcessData, outputEvents) == VST3_LAYOUT(64, 40, 40) &&
                  offsetof(ProcessData, processContext) == VST3_LAYOUT(72, 44, 44),
              "ProcessData");
// On i686 Linux the fields after state sit four bytes lower, as no padding follows it. The end
// differs as well: 108 is rounded up to 112 elsewhere, while 104 stands as it is.
static_assert(sizeof(ProcessContext) == VST3_LAYOUT(112, 104, 112) &&
                  offsetof(ProcessContext, sampleRate) == VST3_LAYOUT(8, 4, 8) &&
                  offsetof(ProcessContext, projectTimeSamples) == VST3_LAYOUT(16, 12, 16) &&
                  offsetof(ProcessContext, projectTimeMusic) == VST3_LAYOUT(40, 36, 40) &&
                  offsetof(ProcessContext, tempo) == VST3_LAYOUT(72, 68, 72) &&
                  offsetof(ProcessContext, timeSigNumerator) == VST3_LAYOUT(80, 76, 80) &&
                  offsetof(ProcessContext, chord) == VST3_LAYOUT(88, 84, 88) &&
                  offsetof(ProcessContext, frameRate) == VST3_LAYOUT(96, 92, 96) &&
                  offsetof(ProcessContext, samplesToNextClock) == VST3_LAYOUT(104, 100, 104),
              "ProcessContext");

#undef VST3_LAYOUT

}  // namespace vst3
