// Any request with any index, value and opt, ptr always what the request allows: a buffer of the
// size the interface gives for texts, a text, a chunk, a pointer slot or a zeroed record, and
// null where the request takes no pointer. Short blocks in between show that no request leaves the
// instance unable to process.
#include <string>
#include <vector>

#include "FuzzSupport.h"

namespace {

enum class Arg {
    None,         // ptr null
    TextOut,      // ptr a buffer of limit + 1 bytes
    TextIn,       // ptr a zero-terminated text
    ChunkOut,     // ptr the address of a void*
    ChunkIn,      // ptr a block of value bytes
    Slot,         // ptr the address of a pointer the plug-in may set
    Record,       // ptr a zeroed record
    Arrangement,  // value and ptr both records
};

struct Request {
    Arg arg;
    size_t size;  // text limit + 1, or record size
};

constexpr size_t kRecord = 512;  // larger than any record of the interface

Request requestFor(VstInt32 opcode)
{
    switch (opcode) {
    case effSetProgramName:
    case effString2Parameter:
    case effCanDo: return {Arg::TextIn, 0};
    case effGetProgramName:
    case effGetProgramNameIndexed: return {Arg::TextOut, kVstMaxProgNameLen + 1};
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName: return {Arg::TextOut, kVstMaxParamStrLen + 1};
    case effGetEffectName: return {Arg::TextOut, kVstMaxEffectNameLen + 1};
    case effGetVendorString: return {Arg::TextOut, kVstMaxVendorStrLen + 1};
    case effGetProductString:
    case effShellGetNextPlugin: return {Arg::TextOut, kVstMaxProductStrLen + 1};
    case effGetErrorText: return {Arg::TextOut, 256};
    case effGetChunk: return {Arg::ChunkOut, 0};
    case effSetChunk: return {Arg::ChunkIn, 0};
    case effEditGetRect: return {Arg::Slot, 0};
    case effSetSpeakerArrangement:
    case effGetSpeakerArrangement: return {Arg::Arrangement, kRecord};
    case effEditOpen:
    case effEditDraw:
    case effProcessEvents:
    case effGetInputProperties:
    case effGetOutputProperties:
    case effOfflineNotify:
    case effOfflinePrepare:
    case effOfflineRun:
    case effProcessVarIo:
    case effVendorSpecific:
    case effGetParameterProperties:
    case effGetMidiProgramName:
    case effGetCurrentMidiProgram:
    case effGetMidiProgramCategory:
    case effGetMidiKeyName:
    case effBeginLoadBank:
    case effBeginLoadProgram: return {Arg::Record, kRecord};
    default: return {Arg::None, 0};
    }
}

VstInt32 anyOpcode(FuzzedDataProvider& in)
{
    VstInt32 opcode = in.ConsumeBool() ? in.ConsumeIntegralInRange<VstInt32>(0, effGetNumMidiOutputChannels + 2)
                                       : in.ConsumeIntegral<VstInt32>();
    // Closing ends the instance; the harness does that once, at the end.
    return opcode == effClose ? effOpen : opcode;
}

VstIntPtr anyValue(FuzzedDataProvider& in)
{
    static const VstIntPtr kEdges[] = {0, 1, -1, 2, 20, 19, 21, 1024, INTPTR_MAX, INTPTR_MIN, INT32_MAX, INT32_MIN};
    if (in.ConsumeBool())
        return pick(in, kEdges);
    return in.ConsumeIntegral<VstIntPtr>();
}

void request(FuzzInstance& fx, FuzzedDataProvider& in)
{
    const VstInt32 opcode = anyOpcode(in);
    const VstInt32 index = anyIndex(in);
    VstIntPtr value = anyValue(in);
    const float opt = anyFloat(in);
    const Request r = requestFor(opcode);

    switch (r.arg) {
    case Arg::None:
        fx.dispatch(opcode, index, value, nullptr, opt);
        break;
    case Arg::TextOut: {
        // A text written into the buffer must end inside it.
        std::vector<char> text(r.size, '\x5a');
        fx.dispatch(opcode, index, value, text.data(), opt);
        bool touched = false, terminated = false;
        for (char c : text) {
            touched = touched || c != '\x5a';
            terminated = terminated || c == 0;
        }
        if (touched && !terminated) fuzzFault("text request left no terminating zero");
        break;
    }
    case Arg::TextIn: {
        std::string text = in.ConsumeRandomLengthString(64);
        // Now and then no text at all: the plug-in must not depend on the host getting it right.
        fx.dispatch(opcode, index, value, in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : &text[0], opt);
        break;
    }
    case Arg::ChunkOut: {
        void* block = nullptr;
        const VstIntPtr bytes = fx.dispatch(opcode, index, value, &block, opt);
        if (bytes < 0 || (bytes > 0 && block == nullptr)) fuzzFault("chunk size without a block");
        // The block stays valid until the next request: read all of it now.
        volatile uint8_t sum = 0;
        for (VstIntPtr i = 0; i < bytes; ++i) sum = sum + static_cast<const uint8_t*>(block)[i];
        break;
    }
    case Arg::ChunkIn: {
        std::vector<uint8_t> block = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 48));
        fx.dispatch(opcode, index, static_cast<VstIntPtr>(block.size()), block.data(), opt);
        break;
    }
    case Arg::Slot: {
        void* slot = nullptr;
        fx.dispatch(opcode, index, value, &slot, opt);
        break;
    }
    case Arg::Record: {
        std::vector<uint8_t> record(r.size, 0);
        fx.dispatch(opcode, index, value, record.data(), opt);
        break;
    }
    case Arg::Arrangement: {
        std::vector<uint8_t> input(r.size, 0), output(r.size, 0);
        value = reinterpret_cast<VstIntPtr>(input.data());
        fx.dispatch(opcode, index, value, output.data(), opt);
        break;
    }
    }
}

// Whatever was asked before, the instance still processes on both paths.
void processShortBlocks(FuzzInstance& fx)
{
    float f[2][32] = {};
    double d[2][32] = {};
    float* fp[2] = {f[0], f[1]};
    double* dp[2] = {d[0], d[1]};
    fx.process(fp, fp, 32);
    fx.process(dp, dp, 32);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzInstance fx;
    for (int step = 0; step < 256 && in.remaining_bytes() > 0; ++step) {
        if (in.ConsumeIntegralInRange<int>(0, 7) == 0)
            processShortBlocks(fx);
        else
            request(fx, in);
        fx.checkStages();
    }
    processShortBlocks(fx);
    fx.checkStages();
    return 0;
}
