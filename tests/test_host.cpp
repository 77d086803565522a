// The plug-in as a host sees it: entry point, AEffect record, identity and dispatcher answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PluginHost.h"

namespace {

// Drives the plug-in through the C interface a host uses: the fixture makes one instance per test
// from the shared library, and the tests read its AEffect record or send requests to its
// dispatcher. The log is installed before the instance is created and removed after it is gone, so
// callbacks at both ends of its life have somewhere to go. Requests with fixed answers run from
// tables, and text buffers are prefilled so that stray writes show.
class Host : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sharedLibrary().loaded()) << pluginPath() << ": " << sharedLibrary().error();
        // The entry point asks the host's version while the instance is being made. Installed any
        // later, the log would miss the one call that the first test counts.
        currentHostLog() = &log;
        instance = std::make_unique<Instance>();
        ASSERT_NE(instance->effect(), nullptr);
    }
    void TearDown() override
    {
        instance.reset();
        currentHostLog() = nullptr;
    }

    HostLog log;
    std::unique_ptr<Instance> instance;
};

TEST_F(Host, EntryPointIsExportedTwiceAsOneRoutine)
{
    EXPECT_NE(sharedLibrary().vstPluginMain(), nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(sharedLibrary().vstPluginMain()), reinterpret_cast<void*>(sharedLibrary().mainEntry()));
    // The single call comes from the instance made in SetUp, so the count is read before viaMain
    // adds its own.
    EXPECT_EQ(log.versionCalls, 1) << "the entry point asks the host's version";
    Instance viaMain(sharedLibrary().mainEntry());
    ASSERT_NE(viaMain.effect(), nullptr);
    EXPECT_EQ(viaMain.effect()->uniqueID, 0x666E6C77);
}

TEST_F(Host, NoInstanceForAHostThatAnswersVersionZero)
{
    log.versionAnswer = 0;
    EXPECT_EQ(sharedLibrary().entry()(fakeHostCallback), nullptr);
    EXPECT_EQ(sharedLibrary().entry()(nullptr), nullptr);
}

TEST_F(Host, RecordFields)
{
    const AEffect& e = *instance->effect();
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numPrograms, 0);
    EXPECT_EQ(e.numParams, 5);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    // An exact comparison: bits 4, 5 and 12 are set, and one more or one fewer fails, since a host
    // decides from these bits what it may call.
    EXPECT_EQ(e.flags, 0x1030);
    EXPECT_EQ(e.uniqueID, 0x666E6C77);
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    for (char c : e.future) EXPECT_EQ(c, 0);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.process, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_NE(e.processDoubleReplacing, nullptr);
}

TEST_F(Host, InstancesAreIndependentRecords)
{
    Instance other;
    ASSERT_NE(other.effect(), nullptr);
    EXPECT_NE(other.effect(), instance->effect());
    // 0.9 differs from the default of 0.5, so parameter storage shared between instances would
    // show up in the first one.
    other.setParameter(0, 0.9f);
    EXPECT_EQ(instance->getParameter(0), 0.5f);
}

struct IdentityCase {
    VstInt32 opcode;
    const char* text;
    // Last index the copy writes: the text is followed by zeros up to and including this position,
    // so the host's buffer needs limit + 1 bytes.
    size_t limit;
};

TEST_F(Host, IdentityTextsUseTheirBoundedCopy)
{
    const IdentityCase cases[] = {
        {effGetEffectName, "Fernlow2", 32},
        {effGetVendorString, "mossgrove", 64},
        {effGetProductString, "mossgrove Fernlow2", 64},
    };
    for (const IdentityCase& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[128];
        std::memset(buffer, 0x7F, sizeof buffer);
        EXPECT_EQ(instance->dispatch(c.opcode, 0, 0, buffer), 1);
        EXPECT_STREQ(buffer, c.text);
        // For "Fernlow2" with limit 32, the 8 characters fill bytes 0 to 7, bytes 8 to 32 must be
        // zero and byte 33 must keep its 0x7F. The nonzero fill tells padding from bytes never
        // written.
        for (size_t i = std::strlen(c.text); i <= c.limit; ++i) ASSERT_EQ(buffer[i], 0) << i;
        EXPECT_EQ(buffer[c.limit + 1], 0x7F) << "no byte beyond limit + 1";
    }
}

struct CanDoCase {
    const char* text;
    VstIntPtr expected;
};

// The matches are exact: a change of case, a space at either end or a missing last letter gives
// -1, the same answer as an unrelated or empty string.
const CanDoCase kCanDoCases[] = {
    {"plugAsChannelInsert", 1}, {"plugAsSend", 1},  {"x2in2out", 1},  {"plugassend", -1},
    {"PlugAsSend", -1},         {"plugAsSend ", -1}, {" plugAsSend", -1}, {"plugAsSen", -1},
    {"", -1},                   {"receiveVstMidiEvent", -1}, {"sendVstEvents", -1}, {"bypass", -1},
};

TEST_F(Host, CanDoAnswersOnlyKnownStrings)
{
    for (const CanDoCase& c : kCanDoCases) {
        SCOPED_TRACE(c.text);
        // The dispatcher takes a writable pointer, so each literal is copied first. For the empty
        // case &text[0] is still valid and points at the terminator.
        std::string text = c.text;
        EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, &text[0]), c.expected);
    }
    EXPECT_EQ(instance->dispatch(effCanDo, 0, 0, nullptr), -1);
}

struct NumberCase {
    const char* name;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    VstIntPtr expected;
};

// Besides real answers, the table pins what is ignored. Index 99 counts as automatable though
// there are only five parameters, the total sample count comes back as sent, and unsupported or
// unknown opcodes, negative ones included, give 0.
const NumberCase kNumberCases[] = {
    {"vendor version", effGetVendorVersion, 0, 0, 1000},
    {"category", effGetPlugCategory, 0, 0, 1},
    {"interface version", effGetVstVersion, 0, 0, 2400},
    {"identify", effIdentify, 0, 0, 0x4E764566},
    {"automatable 0", effCanBeAutomated, 0, 0, 1},
    {"automatable 4", effCanBeAutomated, 4, 0, 1},
    {"automatable 99", effCanBeAutomated, 99, 0, 1},
    {"current midi program", effGetCurrentMidiProgram, 0, 0, -1},
    {"total samples", effSetTotalSampleToProcess, 0, 4321, 4321},
    {"open", effOpen, 0, 0, 0},
    {"program", effGetProgram, 0, 0, 0},
    {"set program", effSetProgram, 0, 3, 0},
    {"tail size", effGetTailSize, 0, 0, 0},
    {"bypass", effSetBypass, 0, 1, 0},
    {"precision", effSetProcessPrecision, 0, kVstProcessPrecision64, 0},
    {"start", effStartProcess, 0, 0, 0},
    {"stop", effStopProcess, 0, 0, 0},
    {"editor rect", effEditGetRect, 0, 0, 0},
    {"editor open", effEditOpen, 0, 0, 0},
    {"editor idle", effEditIdle, 0, 0, 0},
    {"keys", effKeysRequired, 0, 0, 0},
    {"midi inputs", effGetNumMidiInputChannels, 0, 0, 0},
    {"string to parameter", effString2Parameter, 0, 0, 0},
    {"speaker arrangement", effGetSpeakerArrangement, 0, 0, 0},
    {"vendor specific", effVendorSpecific, 0, 0, 0},
    {"unknown 80", 80, 0, 0, 0},
    {"unknown -1", -1, 0, 0, 0},
    {"unknown 12345", 12345, 0, 0, 0},
};

TEST_F(Host, NumericAnswers)
{
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(c.name);
        // All rows go to the same instance with a null pointer, so no request here may depend on
        // one, and the check after the loop covers their combined effect.
        EXPECT_EQ(instance->dispatch(c.opcode, c.index, c.value, nullptr), c.expected);
    }
    EXPECT_EQ(instance->getParameter(0), 0.5f) << "none of the requests changed a parameter";
}

TEST_F(Host, ResumeDoesNotAskForMidi)
{
    // The rate travels in the float argument and the block length in the value argument. Both are
    // set before effMainsChanged switches processing on with 1 and off again with 0.
    EXPECT_EQ(instance->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.f), 0);
    EXPECT_EQ(instance->dispatch(effSetBlockSize, 0, 512), 0);
    EXPECT_EQ(instance->dispatch(effMainsChanged, 0, 1), 0);
    EXPECT_EQ(instance->dispatch(effMainsChanged, 0, 0), 0);
    EXPECT_EQ(log.wantMidiCalls, 0);
}

TEST_F(Host, NullTextPointersChangeNothing)
{
    const VstInt32 textRequests[] = {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                                     effGetParamName,   effGetEffectName,  effGetVendorString, effGetProductString,
                                     effGetChunk,       effSetChunk};
    for (VstInt32 opcode : textRequests) {
        SCOPED_TRACE(opcode);
        // The value 20 is the full length of a state chunk, five floats of 4 bytes, so effSetChunk
        // cannot turn this request down for its length and has to notice the null pointer.
        EXPECT_EQ(instance->dispatch(opcode, 0, 20, nullptr), 0);
    }
    EXPECT_EQ(instance->text(effGetProgramName), "Default");
    EXPECT_EQ(instance->getParameter(0), 0.5f);
}

TEST_F(Host, CloseAnswersOne)
{
    // The effect is taken out of its wrapper because the test sends effClose itself; TearDown must
    // not close it a second time. Nothing may use the pointer after that call.
    AEffect* effect = instance->release();
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0), 1);
}

TEST_F(Host, DeprecatedProcessDoesNothing)
{
    // The outputs start at 9, a value found in neither input, so copying the input or adding to
    // the output would both change the first sample.
    float inL[4] = {1, 2, 3, 4}, inR[4] = {1, 2, 3, 4}, outL[4] = {9, 9, 9, 9}, outR[4] = {9, 9, 9, 9};
    float* in[2] = {inL, inR};
    float* out[2] = {outL, outR};
    instance->effect()->process(instance->effect(), in, out, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(outL[i], 9.f);
}

}  // namespace
