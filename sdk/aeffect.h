// Declarations of the VST 2.4 binary interface: the AEffect record, the request numbers and
// the constants a plug-in and its host exchange. Written from the published numbers of the
// interface; every value here is part of the binary contract and must not change.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// _WIN32 is defined for 64-bit Windows as well, hence the second test. Only 32-bit x86 has several
// calling conventions to choose from; a mismatch there would corrupt the stack when host and
// plug-in call each other.
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

typedef int32_t VstInt32;
// Wide enough for a pointer, because requests and their results may carry an address as well as a
// number. A 32-bit type would cut addresses in a 64-bit build.
typedef intptr_t VstIntPtr;

// Declared ahead because the function types below take an AEffect pointer, and the record itself
// then holds pointers of those types.
struct AEffect;

// Calls from the plug-in to the host. It has the same shape as the dispatcher, which goes the
// other way; in both, the opcode decides what index, value, ptr and opt mean.
typedef VstIntPtr(VSTCALLBACK* audioMasterCallback)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                     VstIntPtr value, void* ptr, float opt);
typedef VstIntPtr(VSTCALLBACK* AEffectDispatcherProc)(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                                       VstIntPtr value, void* ptr, float opt);
// inputs and outputs are arrays with one pointer per channel, each to sampleFrames samples.
typedef void(VSTCALLBACK* AEffectProcessProc)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectProcessDoubleProc)(AEffect* effect, double** inputs, double** outputs,
                                                    VstInt32 sampleFrames);
typedef void(VSTCALLBACK* AEffectSetParameterProc)(AEffect* effect, VstInt32 index, float parameter);
typedef float(VSTCALLBACK* AEffectGetParameterProc)(AEffect* effect, VstInt32 index);

// Packs the first character into the highest byte, so 'V', 's', 't', 'P' give 0x56737450, and
// writing the number big-endian yields the readable text. The step through unsigned char prevents
// sign extension, and shifting as uint32_t keeps the shift out of a signed type's sign bit.
constexpr VstInt32 fourCharCode(char a, char b, char c, char d)
{
    return static_cast<VstInt32>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                 (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                 (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                 static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

constexpr VstInt32 kEffectMagic = fourCharCode('V', 's', 't', 'P');

// Shared memory layout between separately built binaries: order, types and padding of the fields
// must stay as they are. With 8-byte pointers, 4 bytes of padding follow magic and another 4
// follow flags.
struct AEffect {
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process;  // deprecated accumulating process
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // A combination of VstAEffectFlags bits. A host looks here before it relies on an optional
    // ability such as processDoubleReplacing.
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Reserved tail that brings the record to its fixed size: on 64-bit it starts at 136, and 136
    // + 56 = 192.
    char future[56];
};

// Stops the build if a field is added, resized or packed differently. The expected size follows
// the pointer width, 192 bytes for 8-byte pointers and 144 otherwise.
static_assert(sizeof(void*) == 8 ? sizeof(AEffect) == 192 : sizeof(AEffect) == 144,
              "AEffect layout is part of the binary interface");
// The total size alone would miss two fields that traded places, so this offset and the next pin
// positions inside the record as well.
static_assert(sizeof(void*) == 8 ? __builtin_offsetof(AEffect, object) == 96
                                 : __builtin_offsetof(AEffect, object) == 64,
              "object offset");
static_assert(sizeof(void*) == 8 ? __builtin_offsetof(AEffect, uniqueID) == 112
                                 : __builtin_offsetof(AEffect, uniqueID) == 72,
              "uniqueID offset");

// Single bits, to be joined with | and tested with &: effFlagsCanReplacing and
// effFlagsProgramChunks together are 16 + 32 = 48.
enum VstAEffectFlags : VstInt32 {
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Plug-in requests, numbered without gaps.
enum AEffectOpcodes : VstInt32 {
    // Only this value is written out; the rest count up from it. Inserting or removing an entry
    // would renumber all that follow, so obsolete requests keep their place. The numbers in the
    // margin are checkpoints for counting: effGetChunk, three after effEditTop at 20, is 23.
    effOpen = 0,
    effClose,
    effSetProgram,
    effGetProgram,
    effSetProgramName,
    effGetProgramName,
    effGetParamLabel,
    effGetParamDisplay,
    effGetParamName,
    effGetVu,
    effSetSampleRate,  // 10
    effSetBlockSize,
    effMainsChanged,
    effEditGetRect,
    effEditOpen,
    effEditClose,
    effEditDraw,
    effEditMouse,
    effEditKey,
    effEditIdle,
    effEditTop,  // 20
    effEditSleep,
    effIdentify,
    effGetChunk,
    effSetChunk,
    effProcessEvents,
    effCanBeAutomated,
    effString2Parameter,
    effGetNumProgramCategories,
    effGetProgramNameIndexed,
    effCopyProgram,  // 30
    effConnectInput,
    effConnectOutput,
    effGetInputProperties,
    effGetOutputProperties,
    effGetPlugCategory,
    effGetCurrentPosition,
    effGetDestinationBuffer,
    effOfflineNotify,
    effOfflinePrepare,
    effOfflineRun,  // 40
    effProcessVarIo,
    effSetSpeakerArrangement,
    effSetBlockSizeAndSampleRate,
    effSetBypass,
    effGetEffectName,
    effGetErrorText,
    effGetVendorString,
    effGetProductString,
    effGetVendorVersion,
    effVendorSpecific,  // 50
    effCanDo,
    effGetTailSize,
    effIdle,
    effGetIcon,
    effSetViewPosition,
    effGetParameterProperties,
    effKeysRequired,
    effGetVstVersion,
    effEditKeyDown,
    effEditKeyUp,  // 60
    effSetEditKnobMode,
    effGetMidiProgramName,
    effGetCurrentMidiProgram,
    effGetMidiProgramCategory,
    effHasMidiProgramsChanged,
    effGetMidiKeyName,
    effBeginSetProgram,
    effEndSetProgram,
    effGetSpeakerArrangement,
    effShellGetNextPlugin,  // 70
    effStartProcess,
    effStopProcess,
    effSetTotalSampleToProcess,
    effSetPanLaw,
    effBeginLoadBank,
    effBeginLoadProgram,
    effSetProcessPrecision,
    effGetNumMidiInputChannels,
    effGetNumMidiOutputChannels,  // 79
};

// Host requests the plug-in or our hosts use.
enum AudioMasterOpcodes : VstInt32 {
    // This list leaves numbers out, so each entry carries its own value and can't be derived from
    // its neighbour.
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterWantMidi = 6,
    audioMasterGetTime = 7,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

enum VstPlugCategory : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
};

enum VstProcessPrecision : VstInt32 {
    // Sent with effSetProcessPrecision to choose between float and double processing.
    kVstProcessPrecision32 = 0,
    kVstProcessPrecision64 = 1,
};

// Version 2.4 in the form effGetVstVersion returns it.
constexpr VstInt32 kVstVersion = 2400;
// The reply to effIdentify, not to be confused with kEffectMagic, which marks the record itself.
constexpr VstInt32 kVstIdentifyAnswer = fourCharCode('N', 'v', 'E', 'f');

enum VstStringConstants : VstInt32 {
    // Text limits for the strings exchanged through the ptr argument, where no buffer size is
    // passed along.
    kVstMaxProgNameLen = 24,
    kVstMaxParamStrLen = 8,
    kVstMaxVendorStrLen = 64,
    kVstMaxProductStrLen = 64,
    kVstMaxEffectNameLen = 32,
};
