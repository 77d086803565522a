// Parameters, their names and display texts, the program name and the state chunk, through the
// host interface.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "TestKit.h"
#include "PluginHost.h"

namespace {

// Exercises the parameter state through the host interface: single values by index, their texts,
// the program name and the chunk that saves all five values at once. Each fixture test starts from
// a new instance with default values. Setting a parameter stores it as given, whereas loading a
// chunk limits it to 0 to 1, so the tests follow values along both routes. Chunks are compared
// with bytes built independently by littleEndianFloats.
class Params : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sharedLibrary().loaded()) << pluginPath() << ": " << sharedLibrary().error();
        instance = std::make_unique<Instance>();
        ASSERT_NE(instance->effect(), nullptr);
    }

    // Reads back all the parameters, so one comparison also catches a change to a parameter the
    // test never touched.
    std::vector<float> values()
    {
        std::vector<float> v;
        for (VstInt32 i = 0; i < fernlow2::kNumParams; ++i) v.push_back(instance->getParameter(i));
        return v;
    }

    std::unique_ptr<Instance> instance;
};

// The defaults a host sees, written out once: the one check that the table in meta/ holds them.
const std::vector<float> kDefaults = {0.5f, 0.75f, 0.5f, 0.25f, 0.5f};

// Builds the expected chunk: four bytes per value, lowest first, in parameter order. 0.5f has the
// bits 0x3F000000 and becomes 00 00 00 3F. Shifting the bits keeps the result independent of the
// machine's byte order.
std::vector<uint8_t> littleEndianFloats(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes;
    for (float v : values) {
        const uint32_t b = testkit::bitsOf(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(b >> (8 * i)));
    }
    return bytes;
}

struct ParameterRow {
    // The parameter's name in kFreshParameters, but only a label for failure messages in
    // DisplayShowsTheStoredValue.
    const char* name;
    float value;
    const char* display;
};

const ParameterRow kFreshParameters[] = {
    {"Treble", 0.5f, "0.500000"}, {"x", 0.75f, "0.750000"}, {"Mid", 0.5f, "0.500000"},
    {"x", 0.25f, "0.250000"},     {"Bass", 0.5f, "0.500000"},
};

TEST_F(Params, FreshInstanceTable)
{
    for (VstInt32 i = 0; i < fernlow2::kNumParams; ++i) {
        SCOPED_TRACE(i);
        const ParameterRow& row = kFreshParameters[i];
        EXPECT_EQ(instance->getParameter(i), row.value);
        EXPECT_EQ(instance->text(effGetParamName, i), row.name);
        EXPECT_EQ(instance->text(effGetParamDisplay, i), row.display);

        char label[16];
        std::memset(label, 0x7F, sizeof label);
        instance->dispatch(effGetParamLabel, i, 0, label);
        // The label is empty, yet nine bytes are cleared, 0 to 8, so a host has to provide at
        // least that many.
        for (int b = 0; b <= 8; ++b) EXPECT_EQ(label[b], 0) << "label byte " << b;
        EXPECT_EQ(label[9], 0x7F);
    }
    EXPECT_EQ(instance->text(effGetProgramName), "Default");
}

TEST_F(Params, IndicesOutsideTheTableChangeAndWriteNothing)
{
    // 5 is the first index past the table. The negative ones would slip through a signed check
    // against the upper bound alone.
    for (VstInt32 index : {5, -1, 6, 1000, std::numeric_limits<VstInt32>::min()}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(instance->getParameter(index), 0.0f);
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            char buffer[32];
            std::memset(buffer, 0x5A, sizeof buffer);
            instance->dispatch(opcode, index, 0, buffer);
            for (char c : buffer) ASSERT_EQ(c, 0x5A) << "request " << opcode;
        }
        instance->setParameter(index, 0.9f);
    }
    // Checked after all the writes, both by index and through the chunk, so a value that landed in
    // a neighbouring field would be noticed.
    EXPECT_EQ(values(), kDefaults);
    EXPECT_EQ(instance->chunk(), littleEndianFloats(kDefaults));
}

TEST_F(Params, SetParameterStoresUnclampedAndTheChunkClampsOnLoad)
{
    instance->setParameter(0, 1.5f);
    EXPECT_EQ(instance->getParameter(0), 1.5f);
    EXPECT_EQ(instance->text(effGetParamDisplay, 0), "1.500000");
    const std::vector<uint8_t> saved = instance->chunk();
    // Saving does not clamp either: 1.5 is in the chunk as stored, and only loading it back turns
    // it into 1.0.
    EXPECT_EQ(saved, littleEndianFloats({1.5f, 0.75f, 0.5f, 0.25f, 0.5f}));
    EXPECT_EQ(instance->setChunk(saved.data(), saved.size()), 0);
    EXPECT_EQ(instance->getParameter(0), 1.0f);
}

TEST_F(Params, DisplayShowsTheStoredValue)
{
    // Numbers fill eight characters and are cut, not rounded: 0.7f is really 0.69999998..., hence
    // 0.699999. A sign or a second leading digit costs a decimal, as in -0.50000 and 12.25000.
    // Values too large for the field, infinities included, read Huge!, and NaN reads as zero.
    const ParameterRow cases[] = {
        {"0.7", 0.7f, "0.699999"},
        {"-0.5", -0.5f, "-0.50000"},
        {"12.25", 12.25f, "12.25000"},
        {"NaN", std::numeric_limits<float>::quiet_NaN(), "0.000000"},
        {"inf", std::numeric_limits<float>::infinity(), "Huge!"},
        {"-inf", -std::numeric_limits<float>::infinity(), "Huge!"},
        {"2e8", 2e8f, "Huge!"},
    };
    for (VstInt32 index = 0; index < fernlow2::kNumParams; ++index) {
        for (const ParameterRow& c : cases) {
            SCOPED_TRACE(c.name);
            instance->setParameter(index, c.value);
            EXPECT_EQ(instance->text(effGetParamDisplay, index), c.display);
        }
    }
}

TEST_F(Params, LoadingAChunkClampsEachValue)
{
    // Values on both sides of the range: 1.5 and 2.0 come down to 1, -0.2 and -1.0 go up to 0, and
    // 0.3 is already inside and stays exact.
    const std::vector<uint8_t> block = littleEndianFloats({1.5f, -0.2f, 0.3f, 2.0f, -1.0f});
    EXPECT_EQ(instance->setChunk(block.data(), block.size(), false), 0);
    EXPECT_EQ(values(), (std::vector<float>{1.0f, 0.0f, 0.3f, 1.0f, 0.0f}));
    const std::vector<uint8_t> preset = littleEndianFloats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    EXPECT_EQ(instance->setChunk(preset.data(), preset.size(), true), 0);
    EXPECT_EQ(values(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
}

TEST_F(Params, ChunkFromAFreshInstance)
{
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(instance->dispatch(effGetChunk, 0, 0, &first), 20);
    // Copied before the next request, because the plug-in keeps only the latest block and the
    // first may be gone once the second is handed out.
    const std::vector<uint8_t> firstBytes(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + 20);
    EXPECT_EQ(instance->dispatch(effGetChunk, 1, 0, &second), 20);
    EXPECT_NE(first, second) << "every call hands out a new block";
    EXPECT_EQ(firstBytes, littleEndianFloats(kDefaults));
    EXPECT_EQ(std::memcmp(second, firstBytes.data(), 20), 0) << "isPreset makes no difference";
}

TEST_F(Params, ShortOrMissingChunksChangeNothing)
{
    // Moved off its default of 0.5, so that a rejected chunk which reset the parameters would be
    // caught as well as one partly loaded.
    instance->setParameter(2, 0.8f);
    const std::vector<uint8_t> full = littleEndianFloats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    // Exactly as long as the host says, so a read beyond it would be caught by the sanitizers.
    for (size_t size : {0u, 1u, 4u, 19u}) {
        SCOPED_TRACE(size);
        std::unique_ptr<uint8_t[]> block(new uint8_t[size + 1]);
        // At 19 bytes four values are complete, yet none may be taken: a chunk is loaded whole or
        // not at all.
        std::memcpy(block.get(), full.data(), size);
        EXPECT_EQ(instance->setChunk(block.get(), static_cast<VstIntPtr>(size)), 0);
    }
    // A negative length must be refused while it is still signed; converted to an unsigned size it
    // would look more than long enough.
    EXPECT_EQ(instance->setChunk(full.data(), -20), 0);
    EXPECT_EQ(instance->setChunk(nullptr, 20), 0);
    EXPECT_EQ(values(), (std::vector<float>{0.5f, 0.75f, 0.8f, 0.25f, 0.5f}));
    // A longer block is read for its first 20 bytes.
    std::vector<uint8_t> longer = full;
    longer.resize(64, 0xEE);
    EXPECT_EQ(instance->setChunk(longer.data(), longer.size()), 0);
    EXPECT_EQ(values(), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f}));
}

TEST_F(Params, NotANumberInAChunkIsKept)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is neither below 0 nor above 1, so clamping by comparison leaves it alone.
    const std::vector<uint8_t> block = littleEndianFloats({nan, 0.2f, 0.3f, 0.4f, 0.5f});
    instance->setChunk(block.data(), block.size());
    EXPECT_TRUE(std::isnan(instance->getParameter(0)));
    EXPECT_EQ(instance->text(effGetParamDisplay, 0), "0.000000");
}

TEST_F(Params, ProgramName)
{
    std::string name = "abcdefghijklmnopqrstuvwxyz0123";  // 30 characters
    instance->dispatch(effSetProgramName, 0, 0, &name[0]);
    // The name is cut to its first 24 characters, a to x.
    EXPECT_EQ(instance->text(effGetProgramName), "abcdefghijklmnopqrstuvwx");

    char buffer[40];
    std::memset(buffer, 0x7F, sizeof buffer);
    instance->dispatch(effGetProgramName, 0, 0, buffer);
    // 24 characters and the terminator make up the 25 bytes written.
    EXPECT_EQ(buffer[24], 0);
    EXPECT_EQ(buffer[25], 0x7F) << "program name copy writes 25 bytes";

    const std::vector<uint8_t> block = littleEndianFloats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    instance->setChunk(block.data(), block.size());
    EXPECT_EQ(instance->text(effGetProgramName), "abcdefghijklmnopqrstuvwx") << "a chunk leaves the name";

    std::string shorter = "Warm";
    // A shorter name over a longer one: none of the old tail may remain behind it.
    instance->dispatch(effSetProgramName, 0, 0, &shorter[0]);
    EXPECT_EQ(instance->text(effGetProgramName), "Warm");
    // No programs are declared: one name whatever program the host believes current.
    instance->dispatch(effSetProgram, 0, 3);
    EXPECT_EQ(instance->text(effGetProgramName), "Warm");
}

TEST_F(Params, ChunkSavedByOneInstanceLoadsInAnother)
{
    instance->setParameter(0, 0.9f);
    instance->setParameter(3, 0.05f);
    const std::vector<uint8_t> saved = instance->chunk();
    Instance other;
    other.setChunk(saved.data(), saved.size());
    // Both values lie within 0 to 1, so the clamp on loading leaves them exact and the two chunks
    // can be compared byte for byte.
    EXPECT_EQ(other.getParameter(0), 0.9f);
    EXPECT_EQ(other.getParameter(3), 0.05f);
    EXPECT_EQ(other.chunk(), saved);
}

// Run under the leak checker by the test command: keeping only the last block means a host that
// saves often does not leak, and closing releases the last one.
TEST(ChunkLifetime, ThousandChunksThenCloseLeaveNothing)
{
    ASSERT_TRUE(sharedLibrary().loaded()) << sharedLibrary().error();
    Instance instance;
    ASSERT_NE(instance.effect(), nullptr);
    void* previous = nullptr;
    for (int i = 0; i < 1000; ++i) {
        void* block = nullptr;
        // i & 1 alternates between the bank and the preset request, which share the same storage
        // for the last block.
        ASSERT_EQ(instance.dispatch(effGetChunk, i & 1, 0, &block), 20);
        ASSERT_NE(block, nullptr);
        // A new address each time means the next block is allocated before the previous one is
        // released.
        ASSERT_NE(block, previous);
        // Index 1 is the second parameter, whose default is 0.75, so this reads real contents from
        // each block.
        ASSERT_EQ(static_cast<float*>(block)[1], 0.75f);
        previous = block;
    }
    instance.close();
}

}  // namespace
