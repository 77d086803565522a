// The VST3 bundle through its module entry, driven as a workstation drives it, against the VST 2.4
// library driven by the same schedule: the same bits, the same state bytes, the same texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EditionCore.h"
#include "Fernlow2Meta.h"
#include "PluginHost.h"
#include "ShiftedCall.h"
#include "TestKit.h"
#include "Vst3Host.h"

using namespace vst3;
using testkit::sameSample;
using testkit::Xorshift64;

namespace {

// Compares the VST3 build with the VST 2.4 library sample by sample, and checks the VST3
// interfaces on their own. An audio comparison takes a Schedule of block sizes and parameter
// changes, makes seeded input for it, runs it through viaVst2 and viaVst3, and compares the two
// outputs. The seeds an instance draws depend on how many its library has made before, so newVst2
// and newVst3 keep counts, and inStep must even them out before a pair is compared. A test that
// makes an object straight from the factory has to add to vst3Made itself. The remaining tests
// drive one object through references, buses, state, latency, misuse, restarts and threads.
constexpr ParamID kBypass = 0x62797073u;

// The environment variable wins over the path compiled in. A variable that is set but empty still
// counts as set, because only a null from getenv falls through to the macro.
std::string bundlePath()
{
    if (const char* env = std::getenv("FERNLOW2_VST3")) return env;
    return FERNLOW2_VST3_BUNDLE;
}

host::Vst3Module& module()
{
    // The library is loaded at the first call and shared by every test in the process. That is why
    // the instance counts below run over the whole program and not over one test.
    static host::Vst3Module shared(bundlePath());
    return shared;
}

const Uid& classId()
{
    // Built from the same four words that the factory test prints as text, so the byte order of
    // the ID is left to makeUid and is not repeated here.
    static const Uid cid = makeUid(fernlow2::kVst3ClassIdWords[0], fernlow2::kVst3ClassIdWords[1],
                                   fernlow2::kVst3ClassIdWords[2], fernlow2::kVst3ClassIdWords[3]);
    return cid;
}

// Instances made in each library since load. On Windows each library draws its seeds from a
// generator of its own, so the n-th instance of one has the seeds of the n-th of the other; on
// Linux both draw from this process's rand, seeded before each.
int vst2Made = 0, vst3Made = 0;

std::unique_ptr<host::Vst3Effect> newVst3(unsigned seed = 1)
{
    // The seed has to be set before the constructor runs, since making the instance is what draws
    // from rand. The count goes up even when the new object turns out not to be ok().
    std::srand(seed);
    ++vst3Made;
    return std::unique_ptr<host::Vst3Effect>(new host::Vst3Effect(module().factory(), classId().bytes));
}

std::unique_ptr<Instance> newVst2(unsigned seed = 1)
{
    std::srand(seed);
    ++vst2Made;
    return std::unique_ptr<Instance>(new Instance());
}

// Brings both libraries to the same count, so that the next instance of each draws the same seeds.
void inStep()
{
    while (vst2Made < vst3Made) newVst2();
    while (vst3Made < vst2Made) newVst3();
}

// Keeps the low byte of each UTF-16 unit, so the result is right for plain ASCII texts only. The
// text must end in a zero, as nothing else stops the loop.
std::string ascii(const TChar* text)
{
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

// Widens each character and fills up with zeros to 128 units, the length of a String128. The text
// must be shorter than 128 characters to keep its closing zero. Callers may pass utf16(...).data()
// straight into a call, because the temporary lives until that call has returned.
std::vector<TChar> utf16(const std::string& text)
{
    std::vector<TChar> out(text.begin(), text.end());
    out.resize(128, 0);
    return out;
}

// One parameter change: the offset counts frames from the start of its block and the value is
// normalised. viaVst2 uses the ID as a parameter index, so a bypass change can go through viaVst3
// only.
struct Change {
    int32_t block;
    int32_t offset;
    ParamID id;
    double value;
};

struct Schedule {
    const char* name;
    float rate;
    std::vector<int32_t> blocks;
    // The order within a block matters to viaVst2, which only moves forward through the frames. A
    // change listed after one with a later offset would be applied late there, while the VST3
    // queues carry its true offset, and the two outputs would part.
    std::vector<Change> changes;  // in block and offset order
};

// Interleaved stereo, the same for the same seed. The right channel is the left one's tone
// inverted, with noise of its own, so swapped or merged channels change the output.
template <typename Sample>
std::vector<Sample> testInput(size_t frames, uint64_t seed)
{
    Xorshift64 random{seed};
    std::vector<Sample> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double tone = 0.5 * std::sin(static_cast<double>(i) * 0.031);
        samples[2 * i] = static_cast<Sample>(tone + 0.3 * random.signedUnit());
        samples[2 * i + 1] = static_cast<Sample>(-tone + 0.3 * random.signedUnit());
    }
    return samples;
}

size_t totalFrames(const Schedule& s)
{
    size_t n = 0;
    for (int32_t b : s.blocks) n += static_cast<size_t>(b);
    return n;
}

// Interleaved in, interleaved out, one block at a time through separate channel buffers.
template <typename Sample, typename Run>
std::vector<Sample> runBlocks(const Schedule& s, const std::vector<Sample>& input, Run run)
{
    std::vector<Sample> output(input.size());
    // Counts the frames already done. With blocks of 1, 7 and 333 frames the third block starts at
    // frame 8, so its left channel begins at input[16] and its right at input[17].
    size_t at = 0;
    for (size_t b = 0; b < s.blocks.size(); ++b) {
        const int32_t frames = s.blocks[b];
        // The one spare element keeps data() a real pointer even for a block of no frames.
        std::vector<Sample> l(static_cast<size_t>(frames) + 1), r(static_cast<size_t>(frames) + 1);
        for (int32_t i = 0; i < frames; ++i) {
            l[static_cast<size_t>(i)] = input[2 * (at + static_cast<size_t>(i))];
            r[static_cast<size_t>(i)] = input[2 * (at + static_cast<size_t>(i)) + 1];
        }
        run(static_cast<int32_t>(b), l.data(), r.data(), frames);  // in place, as Ardour processes
        for (int32_t i = 0; i < frames; ++i) {
            output[2 * (at + static_cast<size_t>(i))] = l[static_cast<size_t>(i)];
            output[2 * (at + static_cast<size_t>(i)) + 1] = r[static_cast<size_t>(i)];
        }
        at += static_cast<size_t>(frames);
    }
    return output;
}

// The VST3 edition: each block's changes go in its parameter queues.
template <typename Sample>
std::vector<Sample> viaVst3(const Schedule& s, const std::vector<Sample>& input, unsigned seed)
{
    // Both editions are given 8192 as their block size, and one schedule has a block of 9000
    // frames. That case therefore also covers a host that sends more than it announced.
    auto effect = newVst3(seed);
    EXPECT_TRUE(effect->ok());
    const int32_t size = sizeof(Sample) == 8 ? kSample64 : kSample32;
    EXPECT_TRUE(effect->start(s.rate, 8192, size));
    return runBlocks<Sample>(s, input, [&](int32_t block, Sample* l, Sample* r, int32_t frames) {
        // The queues are made new for each block, so a point is never sent twice. Offsets need no
        // adjusting, since a queue point counts from the start of its block as Change does.
        host::ParamChanges changes;
        for (const Change& c : s.changes)
            if (c.block == block) changes.add(c.id, c.offset, c.value);
        Sample* channels[2] = {l, r};
        EXPECT_EQ(effect->process(channels, channels, frames, &changes), kResultOk);
    });
}

// The VST 2.4 edition: each block in sub-blocks split at the changes, the value set in between.
template <typename Sample>
std::vector<Sample> viaVst2(const Schedule& s, const std::vector<Sample>& input, unsigned seed)
{
    // Rate, block size and precision are set before start(), the same order a host follows, so the
    // instance starts with the settings viaVst3 passes to its own start call.
    auto instance = newVst2(seed);
    instance->setSampleRate(s.rate);
    instance->setBlockSize(8192);
    instance->setProcessPrecision(sizeof(Sample) == 8);
    instance->start();
    return runBlocks<Sample>(s, input, [&](int32_t block, Sample* l, Sample* r, int32_t frames) {
        // Frames of this block already processed. For a 480-frame block with changes at 0, 17, 17
        // and 301, the first is set before any audio, then 17 frames run, two values are set, 284
        // frames run, the last value is set, and the closing call does the remaining 179.
        int32_t done = 0;
        for (const Change& c : s.changes) {
            if (c.block != block) continue;
            // A change at a frame already reached starts no call of zero frames. Several changes
            // at one offset are simply set one after another.
            if (c.offset > done) {
                Sample* channels[2] = {l + done, r + done};
                instance->process(channels, channels, c.offset - done);
                done = c.offset;
            }
            instance->setParameter(static_cast<VstInt32>(c.id), static_cast<float>(c.value));
        }
        Sample* channels[2] = {l + done, r + done};
        // The rest of the block after its last change. A change at offset 479 of a 480-frame block
        // leaves a single frame here, and a block without changes runs whole.
        if (frames > done) instance->process(channels, channels, frames - done);
    });
}

// Reports the first difference only, since one wrong sample in a filter usually spoils those that
// follow. Index 35 is reported as frame 17, channel 1. The size check returns from this function
// and not from the test that called it.
template <typename Sample>
void expectSameBits(const std::vector<Sample>& a, const std::vector<Sample>& b, const char* what)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (!sameSample(a[i], b[i])) {
            ADD_FAILURE() << what << ": first difference at frame " << i / 2 << " channel " << i % 2 << ": " << a[i]
                          << " against " << b[i];
            return;
        }
}

// The change lists aim at the edges: offset 0 comes before any audio, offset 1 leaves a part of
// one frame, offsets 479 and 999 are the last frames of their blocks, and the pair at offset 17
// moves two parameters at one frame. Points at 100 and 101 of one parameter must not be merged or
// smoothed together.
const std::vector<Schedule>& schedules()
{
    static const std::vector<Schedule> all = {
        {"defaults, 512-frame blocks", 44100.f, {512, 512, 512, 512}, {}},
        {"one frame, then odd blocks", 48000.f, {1, 7, 333, 1024, 2049, 5}, {}},
        {"a block longer than the edition core's part", 44100.f, {9000, 64}, {}},
        {"changes at odd offsets",
         44100.f,
         {480, 480, 480, 480},
         {{0, 0, 0, 0.9},
          {0, 17, 1, 0.6},
          {0, 17, 4, 0.1},
          {0, 301, 3, 0.4},
          {1, 1, 2, 0.05},
          {1, 479, 0, 0.2},
          {2, 0, 3, 0.1},
          {2, 123, 3, 0.3},
          {2, 250, 1, 0.95},
          {3, 77, 4, 1.0}}},
        {"several points of one parameter in a block",
         96000.f,
         {256, 1000},
         {{0, 3, 1, 0.2}, {0, 100, 1, 0.8}, {0, 101, 1, 0.5}, {1, 999, 4, 0.7}}},
    };
    return all;
}

// The test parameter is an index into schedules().
class Audio : public ::testing::TestWithParam<size_t> {};

TEST_P(Audio, SameBitsAsTheVst2EditionInBothPrecisions)
{
    // Stops here when the library did not load, with the loader's own message, instead of going on
    // to a factory that is not there.
    ASSERT_TRUE(module().loaded()) << module().error();
    const Schedule& s = schedules()[GetParam()];
    SCOPED_TRACE(s.name);
    const size_t frames = totalFrames(s);
    {
        const std::vector<float> input = testInput<float>(frames, 7);
        // Must come before either instance of the pair is made. Which of the two runs first does
        // not matter, because each library counts its own instances.
        inStep();
        const std::vector<float> reference = viaVst2(s, input, 11);
        const std::vector<float> got = viaVst3(s, input, 11);
        expectSameBits(got, reference, "32-bit");
    }
    {
        const std::vector<double> input = testInput<double>(frames, 8);
        inStep();
        const std::vector<double> reference = viaVst2(s, input, 12);
        const std::vector<double> got = viaVst3(s, input, 12);
        expectSameBits(got, reference, "64-bit");
    }
}

// The range ends before 5, so it gives indices 0 to 4, one for each schedule. A schedule added to
// the list is not run until this bound grows with it.
INSTANTIATE_TEST_SUITE_P(Schedules, Audio, ::testing::Range<size_t>(0, 5));

// Bypassed, the input comes out delayed by the reported latency; switching fades over 10 ms, and
// once the fade is back every bit is the unbypassed run's again.
TEST(Bypass, DelaysTheInputByTheLatencyAndFadesBack)
{
    ASSERT_TRUE(module().loaded()) << module().error();
    const float rate = 44100.f;
    const int32_t fade = EditionCore::fadeFrames(rate);
    // 10 ms at 44100 Hz is 441 frames. The number is pinned because the stretches checked below
    // start where a fade of this length has ended.
    ASSERT_EQ(fade, 441);
    Schedule plain{"", rate, {600, 600, 600, 600}, {{0, 5, 1, 0.6}}};
    // A copy of the plain schedule with the bypass switched on and off. Both runs share input,
    // seed and the early crossover change, so the bypass is the only difference between them.
    Schedule bypassed = plain;
    bypassed.changes.push_back({1, 100, kBypass, 1.0});
    bypassed.changes.push_back({2, 300, kBypass, 0.0});
    const std::vector<float> input = testInput<float>(totalFrames(plain), 3);
    inStep();
    const std::vector<float> reference = viaVst2(plain, input, 5);
    const std::vector<float> got = viaVst3(bypassed, input, 5);

    // The default settings with parameter 1 at the 0.6 that the schedule sets at frame 5. That
    // change lies well before the bypass goes on, so one latency holds for the whole bypassed
    // stretch.
    const Parameters p{0.5f, 0.6f, 0.5f, 0.25f, 0.5f};
    const int32_t latency = EditionCore::latency(rate, p);
    ASSERT_GT(latency, 0);
    // Frames counted from the start of the run: 700 for switching on and 1500 for switching off.
    // The samples are interleaved, so a frame number is doubled to index them.
    const size_t on = 600 + 100, off = 1200 + 300;
    for (size_t i = 0; i < on; ++i) ASSERT_EQ(bitsOf(got[i]), bitsOf(reference[i])) << "sample " << i;
    // The fade ends at frame 1141, and from there to frame 1499 the output is the input alone. The
    // delay is doubled as well: a latency of 7 frames means looking 14 samples back, which stays
    // in the same channel.
    for (size_t i = 2 * (on + fade); i < 2 * off; ++i)
        ASSERT_EQ(bitsOf(got[i]), bitsOf(input[i - 2 * latency])) << "sample " << i;
    // From frame 1941 to the end the output must equal a run that was never bypassed. That holds
    // only if the equaliser goes on processing while bypassed, because a paused filter would
    // return with old history.
    for (size_t i = 2 * (off + fade); i < got.size(); ++i) ASSERT_EQ(bitsOf(got[i]), bitsOf(reference[i])) << i;
    // In between the output moves from one to the other, never beyond both.
    for (size_t i = 2 * on; i < 2 * (on + fade); ++i) {
        const float a = reference[i], b = input[i - 2 * latency];
        // The small margin is for rounding: a weighted sum of two floats can land just outside the
        // two values it is mixed from.
        ASSERT_GE(got[i], std::min(a, b) - 1e-6f);
        ASSERT_LE(got[i], std::max(a, b) + 1e-6f);
    }
}

TEST(Bypass, BypassedFromTheFirstFrameNeedsNoFade)
{
    auto effect = newVst3();
    ASSERT_TRUE(effect->ok());
    // Set before the start, so the first block is already bypassed. A fade from the equalised
    // signal here would show up in the first samples.
    ASSERT_EQ(effect->controller->setParamNormalized(kBypass, 1.0), kResultOk);
    ASSERT_TRUE(effect->start(48000.0, 1024, kSample64));
    const uint32_t latency = effect->processor->getLatencySamples();
    std::vector<double> input = testInput<double>(1000, 9), l(1000), r(1000);
    for (size_t i = 0; i < 1000; ++i) l[i] = input[2 * i], r[i] = input[2 * i + 1];
    double* channels[2] = {l.data(), r.data()};
    ASSERT_EQ(effect->process(channels, channels, 1000, nullptr), kResultOk);
    for (size_t i = 0; i < 1000; ++i) {
        // The delay starts out empty, so the first frames are exact zeros and the input follows
        // unchanged. With a latency of 7, frame 6 would be zero and frame 7 would equal input
        // frame 0.
        const double expectL = i < latency ? 0.0 : input[2 * (i - latency)];
        ASSERT_EQ(bitsOf(l[i]), bitsOf(expectL)) << i;
    }
}

TEST(Factory, DescribesOneAudioEffectFromTheMetadata)
{
    ASSERT_TRUE(module().loaded()) << module().error();
    IPluginFactory* f = module().factory();
    PFactoryInfo info;
    ASSERT_EQ(f->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, fernlow2::kVendor);
    // One class only: the controller is another interface of the component object, reached by a
    // query, so there is no separate controller class to list.
    ASSERT_EQ(f->countClasses(), 1);
    PClassInfo c;
    ASSERT_EQ(f->getClassInfo(0, &c), kResultOk);
    EXPECT_EQ(std::memcmp(c.cid, classId().bytes, 16), 0);
    EXPECT_STREQ(c.category, "Audio Module Class");
    EXPECT_STREQ(c.name, "Fernlow2");
    EXPECT_EQ(c.cardinality, kManyInstances);

    // A query that succeeds hands over a reference, so f2 and f3 are each released once they have
    // been checked. Without that the factory's count would stay too high.
    auto* f2 = host::queryAs<IPluginFactory2>(f);
    ASSERT_NE(f2, nullptr);
    PClassInfo2 c2;
    ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
    EXPECT_STREQ(c2.subCategories, "Fx|EQ");
    EXPECT_STREQ(c2.vendor, fernlow2::kVendor);
    EXPECT_STREQ(c2.version, "1.0.0.0");
    // Compares the first six characters only, so a later 3.x interface version still passes.
    EXPECT_EQ(std::strncmp(c2.sdkVersion, "VST 3.", 6), 0);
    f2->release();
    auto* f3 = host::queryAs<IPluginFactory3>(f);
    ASSERT_NE(f3, nullptr);
    PClassInfoW w;
    ASSERT_EQ(f3->getClassInfoUnicode(0, &w), kResultOk);
    EXPECT_EQ(ascii(w.name), "Fernlow2");
    EXPECT_EQ(std::memcmp(w.cid, classId().bytes, 16), 0);
    f3->release();

    // The text form hosts print, from the four words.
    char text[33];
    // Four words of eight hex digits make 32 characters, and the 33rd element of the array holds
    // the closing zero.
    std::snprintf(text, sizeof text, "%08X%08X%08X%08X", fernlow2::kVst3ClassIdWords[0],
                  fernlow2::kVst3ClassIdWords[1], fernlow2::kVst3ClassIdWords[2], fernlow2::kVst3ClassIdWords[3]);
    EXPECT_STREQ(text, fernlow2::kVst3ClassIdText);
    // The first word must stay equal to kUniqueID, so neither constant can be changed alone.
    EXPECT_EQ(fernlow2::kVst3ClassIdWords[0], static_cast<uint32_t>(fernlow2::kUniqueID));
}

TEST(Factory, RefusesWhatItDoesNotMake)
{
    IPluginFactory* f = module().factory();
    ASSERT_NE(f, nullptr);
    // Its own address serves as a non-null marker. After a refused call the pointer must be null,
    // which tells a callee that cleared it from one that left it alone. The marker is set again
    // before later checks for the same reason.
    void* obj = &obj;
    const Uid other = makeUid(1, 2, 3, 4);
    EXPECT_EQ(f->createInstance(other.bytes, IComponent::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    obj = &obj;
    // The class is right but the interface is unknown, so an object is made and then has to be
    // freed inside the call, as the caller gets no pointer to release.
    EXPECT_EQ(f->createInstance(classId().bytes, other.bytes, &obj), kNoInterface);
    ++vst3Made;  // made, and freed again when the interface was refused
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(f->createInstance(nullptr, IComponent::iid.bytes, &obj), kInvalidArgument);
    EXPECT_EQ(f->createInstance(classId().bytes, IComponent::iid.bytes, nullptr), kInvalidArgument);
    obj = &obj;
    EXPECT_EQ(f->queryInterface(other.bytes, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // The factory is an object of its own and does not answer for the component, which can only be
    // had through createInstance.
    EXPECT_EQ(f->queryInterface(IComponent::iid.bytes, &obj), kNoInterface);
    EXPECT_EQ(f->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(f->queryInterface(FUnknown::iid.bytes, nullptr), kInvalidArgument);
    EXPECT_EQ(f->getClassInfo(1, nullptr), kInvalidArgument);
    PClassInfo c;
    EXPECT_EQ(f->getClassInfo(-1, &c), kInvalidArgument);
    EXPECT_EQ(f->getFactoryInfo(nullptr), kInvalidArgument);
}

// Each GetPluginFactory call and each answered query is one reference for the caller.
TEST(References, CountedOncePerReferenceAndFreedAtTheLast)
{
    IPluginFactory* f = module().factory();
    ASSERT_NE(f, nullptr);
    // addRef returns the new count, so one less is the count before it. The starting count is
    // measured and not assumed, because the loader and other tests may hold the factory too.
    const uint32_t base = f->addRef() - 1;
    EXPECT_EQ(f->release(), base);

    void* obj = nullptr;
    ASSERT_EQ(f->createInstance(classId().bytes, IAudioProcessor::iid.bytes, &obj), kResultOk);
    ++vst3Made;
    auto* processor = static_cast<IAudioProcessor*>(obj);
    // The new object comes with exactly one reference for its caller, so the first addRef gives 2.
    EXPECT_EQ(processor->addRef(), 2u);
    EXPECT_EQ(processor->release(), 1u);
    // Every interface is one object: FUnknown gives one pointer whatever it was asked through.
    auto* unknown1 = host::queryAs<FUnknown>(processor);
    auto* component = host::queryAs<IComponent>(processor);
    auto* controller = host::queryAs<IEditController>(component);
    auto* unknown2 = host::queryAs<FUnknown>(controller);
    auto* base2 = host::queryAs<IPluginBase>(controller);
    auto* needs = host::queryAs<IProcessContextRequirements>(controller);
    ASSERT_TRUE(unknown1 && component && controller && unknown2 && base2 && needs);
    EXPECT_EQ(unknown1, unknown2);
    EXPECT_EQ(needs->getProcessContextRequirements(), 0u);
    // One reference from createInstance and six from the queries above make 7, and this call makes
    // 8.
    EXPECT_EQ(processor->addRef(), 8u);
    EXPECT_EQ(processor->release(), 7u);
    // Refused: no separate controller, units, or second controller interface.
    for (const Uid* refused : {&kConnectionPointIid, &kEditController2Iid, &kUnitInfoIid, &IPluginFactory::iid}) {
        void* none = &none;
        EXPECT_EQ(component->queryInterface(refused->bytes, &none), kNoInterface);
        EXPECT_EQ(none, nullptr);
    }

    // The handler starts with one reference of its own, and the plugin's makes 2. Setting the same
    // handler again must not add a third, or the handler would never be let go.
    host::ComponentHandler handler;
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.references, 2u);
    ASSERT_EQ(controller->setComponentHandler(&handler), kResultOk);
    EXPECT_EQ(handler.references, 2u);
    // The six queried references are given back through six different interface pointers. They all
    // lower the one shared count, so a single reference, the one held by processor, is left.
    for (FUnknown* p : std::vector<FUnknown*>{unknown1, component, controller, unknown2, base2, needs})
        p->release();
    EXPECT_EQ(handler.references, 2u) << "kept while the object lives";
    // At zero the object is gone and no pointer to it may be used again. The handler can still be
    // read because it belongs to the test and outlives the plugin.
    EXPECT_EQ(processor->release(), 0u);
    EXPECT_EQ(handler.references, 1u) << "let go with the object";
}

TEST(Buses, OneStereoMainBusEachWayAndStereoOnly)
{
    auto effect = newVst3();
    ASSERT_TRUE(effect->ok());
    IComponent* c = effect->component;
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(c->getBusCount(kEvent, kOutput), 0);
    for (BusDirection dir : {kInput, kOutput}) {
        BusInfo a, b;
        // The two fill bytes differ in every bit, so a byte that getBusInfo leaves unwritten, such
        // as the unused end of the name, makes the two structures differ.
        std::memset(&a, 0xA5, sizeof a);
        std::memset(&b, 0x5A, sizeof b);
        ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, &a), kResultOk);
        ASSERT_EQ(c->getBusInfo(kAudio, dir, 0, &b), kResultOk);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "every byte written, the same each time";
        EXPECT_EQ(a.channelCount, 2);
        EXPECT_EQ(a.busType, kMain);
        EXPECT_EQ(a.flags, static_cast<uint32_t>(kDefaultActive));
        EXPECT_FALSE(ascii(a.name).empty());
        SpeakerArrangement arr = 0;
        ASSERT_EQ(effect->processor->getBusArrangement(dir, 0, &arr), kResultOk);
        EXPECT_EQ(arr, kArrStereo);
        EXPECT_EQ(c->activateBus(kAudio, dir, 0, 1), kResultOk);
        EXPECT_EQ(c->activateBus(kAudio, dir, 1, 1), kInvalidArgument);
        EXPECT_EQ(c->getBusInfo(kAudio, dir, 1, &a), kInvalidArgument);
        EXPECT_EQ(c->getBusInfo(kEvent, dir, 0, &a), kInvalidArgument);
        EXPECT_EQ(c->getBusInfo(kAudio, dir, 0, nullptr), kInvalidArgument);
    }
    SpeakerArrangement arr;
    EXPECT_EQ(effect->processor->getBusArrangement(kInput, 1, &arr), kInvalidArgument);
    EXPECT_EQ(effect->processor->getBusArrangement(kOutput, 0, nullptr), kInvalidArgument);

    struct Case {
        std::vector<SpeakerArrangement> in, out;
        tresult expected;
    };
    const SpeakerArrangement st = kArrStereo, mono = kArrMono;
    const Case cases[] = {
        {{st}, {st}, kResultOk},          {{mono}, {mono}, kResultFalse}, {{st}, {mono}, kResultFalse},
        {{kArrEmpty}, {st}, kResultFalse}, {{st, st}, {st}, kResultFalse}, {{st}, {st, st}, kResultFalse},
        {{}, {st}, kResultFalse},          {{st}, {}, kResultFalse},        {{0x7}, {0x7}, kResultFalse},
    };
    for (const Case& k : cases) {
        // Copied because the call takes pointers it could write through. An empty list goes in
        // with a count of zero and must be refused as an arrangement, with kResultFalse; a null
        // pointer with a count of one, checked after the loop, is a bad argument instead.
        std::vector<SpeakerArrangement> in = k.in, out = k.out;
        EXPECT_EQ(effect->processor->setBusArrangements(in.data(), static_cast<int32_t>(in.size()), out.data(),
                                                        static_cast<int32_t>(out.size())),
                  k.expected)
            << in.size() << " in, " << out.size() << " out";
        ASSERT_EQ(effect->processor->getBusArrangement(kOutput, 0, &arr), kResultOk);
        EXPECT_EQ(arr, kArrStereo) << "a refused arrangement leaves stereo";
    }
    EXPECT_EQ(effect->processor->setBusArrangements(nullptr, 1, &arr, 1), kInvalidArgument);
    EXPECT_EQ(effect->processor->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(effect->processor->canProcessSampleSize(kSample64), kResultOk);
    EXPECT_EQ(effect->processor->canProcessSampleSize(2), kResultFalse);
}

// The VST 2.4 edition's names, defaults and display texts; the bypass after them.
TEST(Parameters, NamesDefaultsAndTextsOfTheVst2Edition)
{
    auto effect = newVst3();
    auto vst2 = newVst2();
    inStep();
    IEditController* c = effect->controller;
    ASSERT_EQ(c->getParameterCount(), 6);
    std::vector<std::string> shortTitles;
    std::vector<ParamID> ids;
    for (int32_t i = 0; i < 6; ++i) {
        ParameterInfo info;
        ASSERT_EQ(c->getParameterInfo(i, &info), kResultOk);
        shortTitles.push_back(ascii(info.shortTitle));
        ids.push_back(info.id);
        EXPECT_EQ(info.unitId, 0);
        EXPECT_TRUE(info.defaultNormalizedValue >= 0.0 && info.defaultNormalizedValue <= 1.0);
        if (i < 5) {
            EXPECT_EQ(info.id, static_cast<ParamID>(i));
            EXPECT_EQ(ascii(info.title), vst2->text(effGetParamName, i));
            // Compared without tolerance: turning the VST 2.4 float into a double loses nothing,
            // so the defaults must agree exactly.
            EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(vst2->getParameter(i)));
            EXPECT_EQ(c->getParamNormalized(info.id), info.defaultNormalizedValue);
            EXPECT_EQ(info.stepCount, 0);
            EXPECT_EQ(info.flags, kCanAutomate);
        } else {
            // Checked against this test's own copy of the ID. Hosts store parameter IDs in
            // projects and automation, so a changed ID would lose both. A step count of 1 marks a
            // switch with two states.
            EXPECT_EQ(info.id, kBypass);
            EXPECT_EQ(info.stepCount, 1);
            EXPECT_EQ(info.flags, kCanAutomate | kIsBypass);
            EXPECT_EQ(info.defaultNormalizedValue, 0.0);
        }
    }
    EXPECT_EQ(shortTitles, (std::vector<std::string>{"Treble", "Treble x", "Mid", "Bass x", "Bass", "Bypass"}));
    ParameterInfo info;
    EXPECT_EQ(c->getParameterInfo(6, &info), kInvalidArgument);
    EXPECT_EQ(c->getParameterInfo(-1, &info), kInvalidArgument);
    EXPECT_EQ(c->getParameterInfo(0, nullptr), kInvalidArgument);

    // The texts, and the values read back from them, at values across the range.
    for (double v : {0.0, 1.0, 0.5, 0.25, 0.123456789, 1.0 / 3.0, 0.999999, 1e-7, 0.75}) {
        for (int32_t i = 0; i < 5; ++i) {
            vst2->setParameter(i, static_cast<float>(v));
            String128 text;
            ASSERT_EQ(c->getParamStringByValue(static_cast<ParamID>(i), v, text), kResultOk);
            EXPECT_EQ(ascii(text), vst2->text(effGetParamDisplay, i)) << v;
            ParamValue back = -1;
            ASSERT_EQ(c->getParamValueByString(static_cast<ParamID>(i), text, &back), kResultOk) << ascii(text);
            String128 again;
            ASSERT_EQ(c->getParamStringByValue(static_cast<ParamID>(i), back, again), kResultOk);
            EXPECT_EQ(ascii(again), ascii(text)) << "the inverse gives the value that shows the same";
            // The value comes back through a text with a limited number of digits, so it need not
            // be the same number. It only has to lie this close and show the same text again.
            EXPECT_LE(std::fabs(back - v), 2e-6);
        }
    }
    String128 text;
    ASSERT_EQ(c->getParamStringByValue(kBypass, 1.0, text), kResultOk);
    EXPECT_EQ(ascii(text), "On");
    ParamValue v = -1;
    ASSERT_EQ(c->getParamValueByString(kBypass, text, &v), kResultOk);
    EXPECT_EQ(v, 1.0);
    EXPECT_EQ(c->getParamValueByString(kBypass, utf16("Off").data(), &v), kResultOk);
    EXPECT_EQ(v, 0.0);
    // A number followed by other characters is refused as a whole: "0.5x" does not count as 0.5.
    for (const char* bad : {"", "x", "0.5x", "1..2", "Huge!", "."})
        EXPECT_EQ(c->getParamValueByString(0, utf16(bad).data(), &v), kResultFalse) << bad;
    // A well-formed number outside the range is a different case from a malformed text: it is
    // accepted and limited, so 7 gives 1.0.
    EXPECT_EQ(c->getParamValueByString(0, utf16("7").data(), &v), kResultOk);
    EXPECT_EQ(v, 1.0) << "kept in range";
    EXPECT_EQ(c->getParamStringByValue(99, 0.5, text), kInvalidArgument);
    EXPECT_EQ(c->getParamStringByValue(0, 0.5, nullptr), kInvalidArgument);
    EXPECT_EQ(c->getParamValueByString(0, nullptr, &v), kInvalidArgument);
    EXPECT_EQ(c->getParamValueByString(0, text, nullptr), kInvalidArgument);
    // Plain and normalised values are the same scale here, so both conversions return their
    // argument.
    EXPECT_EQ(c->normalizedParamToPlain(1, 0.3), 0.3);
    EXPECT_EQ(c->plainParamToNormalized(1, 0.3), 0.3);
    EXPECT_EQ(c->setParamNormalized(99, 0.5), kInvalidArgument);
    // NaN compares false with everything, so a simple limit to the range might let it through. It
    // has to be refused before it reaches the stored value.
    EXPECT_EQ(c->setParamNormalized(0, std::nan("")), kInvalidArgument);
    EXPECT_EQ(c->getParamNormalized(0), 0.5) << "a refused value leaves the old one";
    // There is no editor window. A null view leaves the host to show its own controls for the
    // parameters.
    EXPECT_EQ(c->createView("editor"), nullptr);
}

// Packs the values as they are, four bytes each, with no range check, so it can also make the
// out-of-range chunks that the state tests need.
std::vector<uint8_t> chunkOf(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());  // the targets are little-endian
    return bytes;
}

TEST(State, TheVst2ChunkBothWays)
{
    auto effect = newVst3();
    auto vst2 = newVst2();
    inStep();
    const std::vector<float> values = {0.1f, 0.9f, 0.3f, 0.05f, 0.77f};
    for (int32_t i = 0; i < 5; ++i) vst2->setParameter(i, values[static_cast<size_t>(i)]);
    const std::vector<uint8_t> chunk = vst2->chunk();
    ASSERT_EQ(chunk.size(), 20u);
    ASSERT_EQ(effect->setState(chunk), kResultOk);
    // The exact comparison is sound because the store holds floats: each value goes through the
    // chunk and out as a double without any rounding.
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(effect->controller->getParamNormalized(i), values[static_cast<size_t>(i)]);
    EXPECT_EQ(effect->state(), chunk);

    // A value set through the controller is in the very next state, with no process call between.
    ASSERT_EQ(effect->controller->setParamNormalized(2, 0.625), kResultOk);
    vst2->setParameter(2, 0.625f);
    EXPECT_EQ(effect->state(), vst2->chunk());

    // Written at the stream's position, after what the host put there; read likewise.
    host::MemoryStream stream(std::vector<uint8_t>(48, 0xEE));
    // The position is at the end of the 48 bytes already there, so the 20 bytes of the chunk bring
    // the stream to 68. A writer that went back to the start would overwrite the host's bytes.
    stream.position = 48;
    ASSERT_EQ(effect->component->getState(&stream), kResultOk);
    ASSERT_EQ(stream.data.size(), 68u);
    EXPECT_EQ(std::vector<uint8_t>(stream.data.begin() + 48, stream.data.end()), vst2->chunk());
    EXPECT_EQ(std::vector<uint8_t>(stream.data.begin(), stream.data.begin() + 48), std::vector<uint8_t>(48, 0xEE));

    // A stream that hands out three bytes a time still gives the whole chunk.
    auto other = newVst3();
    host::MemoryStream slow(chunk);
    // At three bytes a time the 20 bytes take seven reads, the last of two bytes. A setState that
    // took the first short read for the end of the stream would refuse a good chunk.
    slow.maxPerRead = 3;
    ASSERT_EQ(other->component->setState(&slow), kResultOk);
    EXPECT_EQ(other->state(), chunk);
    // Out of range values are kept in range, as the VST 2.4 edition does.
    ASSERT_EQ(other->setState(chunkOf({-1.f, 2.f, 0.5f, 0.5f, 0.5f})), kResultOk);
    EXPECT_EQ(other->controller->getParamNormalized(0), 0.0);
    EXPECT_EQ(other->controller->getParamNormalized(1), 1.0);
}

TEST(State, AShortOrDamagedStreamLeavesTheSettings)
{
    auto effect = newVst3();
    const std::vector<uint8_t> good = chunkOf({0.2f, 0.7f, 0.4f, 0.3f, 0.6f});
    ASSERT_EQ(effect->setState(good), kResultOk);
    std::vector<uint8_t> nan = good, inf = good;
    const float q = std::nanf(""), i = INFINITY;
    // Byte 8 is the third value and byte 16 the fifth. With the damage in the last value, the four
    // good ones before it must not have been stored either, so a chunk has to be checked whole
    // before anything changes.
    std::memcpy(nan.data() + 8, &q, 4);
    std::memcpy(inf.data() + 16, &i, 4);
    const std::vector<std::vector<uint8_t>> bad = {
        {}, std::vector<uint8_t>(good.begin(), good.begin() + 19), std::vector<uint8_t>(good.begin(), good.begin() + 4),
        nan, inf};
    for (const auto& bytes : bad) {
        host::MemoryStream stream(bytes);
        EXPECT_EQ(effect->component->setState(&stream), kResultFalse) << bytes.size() << " bytes";
        // A new stream is needed because the first one's position has moved. The controller's
        // setComponentState reads the same chunk and must refuse it in the same way.
        host::MemoryStream again(bytes);
        EXPECT_EQ(effect->controller->setComponentState(&again), kResultFalse);
        EXPECT_EQ(effect->state(), good);
    }
    EXPECT_EQ(effect->component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(effect->component->getState(nullptr), kInvalidArgument);
    EXPECT_EQ(effect->controller->setComponentState(nullptr), kInvalidArgument);
    EXPECT_EQ(effect->state(), good);
}

// The bypass has no room in the 20 bytes: it travels in the controller's state.
TEST(State, TheBypassTravelsInTheControllerState)
{
    auto effect = newVst3();
    ASSERT_EQ(effect->controller->setParamNormalized(kBypass, 1.0), kResultOk);
    host::MemoryStream saved;
    ASSERT_EQ(effect->controller->getState(&saved), kResultOk);
    EXPECT_EQ(effect->state().size(), 20u);
    // Switched off before loading, so the 1.0 read afterwards can only have come from the saved
    // stream.
    ASSERT_EQ(effect->controller->setParamNormalized(kBypass, 0.0), kResultOk);
    saved.position = 0;
    ASSERT_EQ(effect->controller->setState(&saved), kResultOk);
    EXPECT_EQ(effect->controller->getParamNormalized(kBypass), 1.0);
    // An empty controller state is accepted and changes nothing. Two bytes, tried next, are more
    // than nothing but not a whole value, so they are refused and the bypass also stays as it was.
    host::MemoryStream empty;
    EXPECT_EQ(effect->controller->setState(&empty), kResultOk);
    EXPECT_EQ(effect->controller->getParamNormalized(kBypass), 1.0);
    host::MemoryStream partial(std::vector<uint8_t>{0, 0});
    EXPECT_EQ(effect->controller->setState(&partial), kResultFalse);
    EXPECT_EQ(effect->controller->getParamNormalized(kBypass), 1.0);
    EXPECT_EQ(effect->controller->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(effect->controller->getState(nullptr), kInvalidArgument);
}

// The latency is the edition core's at the settings; when a crossover moves it, the host hears
// of it on the main thread, and never from inside a state load or a process call.
TEST(Latency, ReportedAndAnnouncedFromTheMainThreadOnly)
{
    auto effect = newVst3();
    ASSERT_TRUE(effect->start(44100.0, 512, kSample32));
    const Parameters defaults{0.5f, 0.75f, 0.5f, 0.25f, 0.5f};
    EXPECT_EQ(effect->processor->getLatencySamples(), static_cast<uint32_t>(EditionCore::latency(44100.f, defaults)));
    // Pins the number as well. The line above would still pass if the core's own latency formula
    // changed.
    EXPECT_EQ(effect->processor->getLatencySamples(), 7u);
    std::vector<int32_t>& restarts = effect->handler.restarts;

    ASSERT_EQ(effect->controller->setParamNormalized(0, 0.9), kResultOk);
    EXPECT_TRUE(restarts.empty()) << "a gain does not move the latency";
    ASSERT_EQ(effect->controller->setParamNormalized(1, 0.2), kResultOk);
    ASSERT_EQ(restarts, std::vector<int32_t>{kLatencyChanged});
    // The latency moves again, but the host has not read it since the first notice, so a second
    // notice would tell it nothing new.
    ASSERT_EQ(effect->controller->setParamNormalized(1, 0.1), kResultOk);
    EXPECT_EQ(restarts.size(), 1u) << "once until the host has read the new value";
    const Parameters moved{0.9f, 0.1f, 0.5f, 0.25f, 0.5f};
    // Stopping, starting and reading the latency is how a host answers the notice. The read is
    // also what lets the next move be announced.
    effect->stop();
    ASSERT_TRUE(effect->start(44100.0, 512, kSample32));
    EXPECT_EQ(effect->processor->getLatencySamples(), static_cast<uint32_t>(EditionCore::latency(44100.f, moved)));

    // A load that moves it: not during the load, at the next main-thread call after it.
    restarts.clear();
    ASSERT_EQ(effect->setState(chunkOf({0.5f, 0.75f, 0.5f, 0.6f, 0.5f})), kResultOk);
    EXPECT_TRUE(restarts.empty());
    // The value is not used. The call is made because it comes from the main thread, which is
    // where the pending notice can be sent.
    effect->controller->getParamNormalized(0);
    EXPECT_EQ(restarts, std::vector<int32_t>{kLatencyChanged});
    // Reads the new latency so that the automation below can cause a notice of its own. Without
    // this read the earlier notice would still stand for it.
    effect->processor->getLatencySamples();

    // Automation that moves it: not from process.
    restarts.clear();
    host::ParamChanges changes;
    // Moves parameter 3 from 0.6 to 0.1 inside the block. The audio thread may only note that the
    // latency moved; the main-thread call further down sends the notice.
    changes.add(3, 5, 0.1);
    std::vector<float> l(64), r(64);
    float* ch[2] = {l.data(), r.data()};
    ASSERT_EQ(effect->process(ch, ch, 64, &changes), kResultOk);
    EXPECT_TRUE(restarts.empty());
    effect->controller->getParamNormalized(3);
    EXPECT_EQ(restarts, std::vector<int32_t>{kLatencyChanged});
}

// Calls a careless host might make: none may fail to answer or touch what it should not.
TEST(Misuse, BadArgumentsAreRefusedAndFlushesOnlyMoveParameters)
{
    auto effect = newVst3();
    ASSERT_TRUE(effect->start(44100.0, 256, kSample32));
    IAudioProcessor* p = effect->processor;
    EXPECT_EQ(p->process(nullptr), kInvalidArgument);
    EXPECT_EQ(p->setupProcessing(nullptr), kInvalidArgument);
    // An unknown sample size is something the plugin does not support and gives kResultFalse. A
    // rate that is negative or not a number is a bad argument and gives kInvalidArgument.
    ProcessSetup setup{kRealtime, 7, 256, 44100.0};
    EXPECT_EQ(p->setupProcessing(&setup), kResultFalse);
    setup = {kRealtime, kSample32, 256, -1.0};
    EXPECT_EQ(p->setupProcessing(&setup), kInvalidArgument);
    setup = {kRealtime, kSample32, 256, std::nan("")};
    EXPECT_EQ(p->setupProcessing(&setup), kInvalidArgument);
    TUID cid;
    // No controller class exists apart from the component. This answer makes a host query the
    // component itself for the controller interface.
    EXPECT_EQ(effect->component->getControllerClassId(cid), kNotImplemented);
    void* obj = &obj;
    EXPECT_EQ(effect->component->queryInterface(nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(effect->component->queryInterface(IComponent::iid.bytes, nullptr), kInvalidArgument);

    // Flushes: no frames or no buffers, only the queues' values arrive.
    host::ParamChanges changes;
    changes.add(0, 0, 0.25);
    // The second point of the same parameter. In a flush no frame separates the points, so they
    // apply in order and the last one, 0.125, stays.
    changes.add(0, 9, 0.125);
    changes.add(12345, 0, 0.5);  // unknown: ignored
    // Zeroed, so there are no frames and no buses. Only the parameter queues are filled in, which
    // is how hosts pass on changes without running audio.
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &changes;
    EXPECT_EQ(p->process(&data), kResultOk);
    EXPECT_EQ(effect->controller->getParamNormalized(0), 0.125);

    // Buses without two channels, or with null channel pointers: nothing is touched.
    float l[16] = {}, r[16] = {};
    float* channels[2] = {l, r};
    float* holes[2] = {l, nullptr};
    AudioBusBuffers mono{};
    mono.numChannels = 1;
    mono.channelBuffers32 = channels;
    AudioBusBuffers broken{};
    broken.numChannels = 2;
    broken.channelBuffers32 = holes;
    for (AudioBusBuffers* bus : {&mono, &broken}) {
        // A marker in the only channel that is always valid. Input and output are the same bus, so
        // any processing would change it; it must still be 1 after the call.
        l[0] = 1.f;
        data.numSamples = 16;
        data.numInputs = data.numOutputs = 1;
        data.inputs = data.outputs = bus;
        data.inputParameterChanges = nullptr;
        EXPECT_EQ(p->process(&data), kResultOk);
        EXPECT_EQ(l[0], 1.f);
    }
    // No input bus: the output is the equaliser's answer to silence.
    AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = channels;
    // The marker must now be overwritten: with no input bus the output still has to be written,
    // and the old contents of the buffer must not pass for input.
    l[0] = 1.f;
    data.numInputs = 0;
    data.inputs = nullptr;
    data.outputs = &out;
    EXPECT_EQ(p->process(&data), kResultOk);
    EXPECT_LT(std::fabs(l[0]), 1e-3f);
}

// The function tables as a C host sees them: slots by number, `self` first, the interface's
// calling convention, declared here apart from the interface header. A wrong slot answers wrongly;
// a callee that did not pop its arguments on Windows x86 would wreck the stack over the loop.
TEST(Abi, SlotsAndConventionAsACHostCallsThem)
{
#if defined(_WIN32)
#define CALLCONV __stdcall
#else
#define CALLCONV
#endif
    typedef tresult(CALLCONV * Query)(void*, const void*, void**);
    typedef uint32_t(CALLCONV * Count)(void*);
    typedef int32_t(CALLCONV * Size)(void*);
    typedef int32_t(CALLCONV * BusCount)(void*, int32_t, int32_t);
    typedef tresult(CALLCONV * WithInt)(void*, int32_t);
    typedef tresult(CALLCONV * WithPointer)(void*, void*);
    typedef double(CALLCONV * GetValue)(void*, uint32_t);
    typedef void*(CALLCONV * View)(void*, const char*);
    // The first word of an interface pointer leads to its function table. Slots 0 to 2 are
    // queryInterface, addRef and release in every interface, and the interface's own methods
    // follow in the order they are declared.
    auto slot = [](void* object, int index) { return (*static_cast<void***>(object))[index]; };

    void* factory = module().factory();
    void* component = nullptr;
    ASSERT_EQ(reinterpret_cast<tresult(CALLCONV*)(void*, const void*, const void*, void**)>(slot(factory, 6))(
                  factory, classId().bytes, IComponent::iid.bytes, &component),
              kResultOk);
    ++vst3Made;
    void *processor = nullptr, *controller = nullptr, *needs = nullptr;
    // initialize is called a thousand times here with no terminate between, and each call must
    // succeed. The many rounds also make a small stack error per call add up until it shows.
    for (int n = 0; n < 1000; ++n) {
        ASSERT_EQ(reinterpret_cast<Size>(slot(factory, 4))(factory), 1);
        ASSERT_EQ(reinterpret_cast<WithPointer>(slot(component, 3))(component, nullptr), kResultOk);  // initialize
        ASSERT_EQ(reinterpret_cast<BusCount>(slot(component, 7))(component, kAudio, kOutput), 1);
        ASSERT_EQ(reinterpret_cast<Query>(slot(component, 0))(component, IAudioProcessor::iid.bytes, &processor),
                  kResultOk);
        ASSERT_EQ(reinterpret_cast<WithInt>(slot(processor, 5))(processor, kSample64), kResultOk);
        ASSERT_EQ(reinterpret_cast<WithInt>(slot(processor, 5))(processor, 5), kResultFalse);
        ASSERT_EQ(reinterpret_cast<Query>(slot(processor, 0))(processor, IEditController::iid.bytes, &controller),
                  kResultOk);
        ASSERT_EQ(reinterpret_cast<Size>(slot(controller, 8))(controller), 6);  // getParameterCount
        ASSERT_EQ(reinterpret_cast<GetValue>(slot(controller, 14))(controller, 1), 0.75);
        ASSERT_EQ(reinterpret_cast<View>(slot(controller, 17))(controller, "editor"), nullptr);
        ASSERT_EQ(reinterpret_cast<Query>(slot(controller, 0))(controller, IProcessContextRequirements::iid.bytes, &needs),
                  kResultOk);
        ASSERT_EQ(reinterpret_cast<Count>(slot(needs, 3))(needs), 0u);
        // Gives back the three references queried in this round. The two releases at the end of
        // the test then see exactly 1 and 0, which also shows that no round kept one.
        for (void* p : {processor, controller, needs}) reinterpret_cast<Count>(slot(p, 2))(p);
    }
    host::MemoryStream stream;
    ASSERT_EQ(reinterpret_cast<WithPointer>(slot(component, 13))(component, &stream), kResultOk);  // getState
    EXPECT_EQ(stream.data.size(), 20u);
    ProcessSetup setup{kRealtime, kSample32, 64, 44100.0};
    ASSERT_EQ(reinterpret_cast<Query>(slot(component, 0))(component, IAudioProcessor::iid.bytes, &processor), kResultOk);
    ASSERT_EQ(reinterpret_cast<WithPointer>(slot(processor, 7))(processor, &setup), kResultOk);
    EXPECT_EQ(reinterpret_cast<Count>(slot(processor, 6))(processor), 7u);  // getLatencySamples
    EXPECT_EQ(reinterpret_cast<Count>(slot(processor, 2))(processor), 1u);
    EXPECT_EQ(reinterpret_cast<Count>(slot(component, 2))(component), 0u);
#undef CALLCONV
}

// The state transitions hosts go through: suspend and resume, terminate and initialize again on
// a live object, a second initialize through the controller; each round starts as a new instance.
TEST(Lifecycle, RoundsOfSetupActivationAndInitialisationStartAfresh)
{
    auto effect = newVst3();
    const std::vector<float> input = testInput<float>(500, 4);
    std::vector<float> first;
    for (int round = 0; round < 4; ++round) {
        if (round == 2) {
            ASSERT_EQ(effect->component->terminate(), kResultOk);
            ASSERT_EQ(effect->component->initialize(nullptr), kResultOk);
            ASSERT_EQ(effect->controller->initialize(nullptr), kResultOk);
            // Sets the same handler again after the terminate. The final count of 2 shows that
            // this neither adds a second reference nor loses the first.
            ASSERT_EQ(effect->controller->setComponentHandler(&effect->handler), kResultOk);
        }
        // A full setup, activation and deactivation with no audio between, before the real start.
        // It must leave nothing behind that changes the output.
        ProcessSetup setup{kRealtime, kSample32, 512, 44100.0};
        ASSERT_EQ(effect->processor->setupProcessing(&setup), kResultOk);
        ASSERT_EQ(effect->component->setActive(1), kResultOk);
        ASSERT_EQ(effect->component->setActive(0), kResultOk);
        ASSERT_TRUE(effect->start(44100.0, 512, kSample32));
        std::vector<float> l(500), r(500);
        for (size_t i = 0; i < 500; ++i) l[i] = input[2 * i], r[i] = input[2 * i + 1];
        float* ch[2] = {l.data(), r.data()};
        ASSERT_EQ(effect->process(ch, ch, 500, nullptr), kResultOk);
        effect->stop();
        // The first round sets the standard. Later rounds match only if each activation clears the
        // filter history and starts the seeds over.
        if (round == 0)
            first = l;
        else
            EXPECT_EQ(l, first) << "round " << round;
    }
    EXPECT_EQ(effect->handler.references, 2u) << "the handler is held once, whatever was called twice";
}

// Rates a host's validation may set, odd ones included, in both precisions and blocks of odd
// sizes after an empty one: every call succeeds and every sample is a number of audio size.
TEST(Rates, ProcessesAtEveryRateAHostMaySet)
{
    auto effect = newVst3();
    const std::vector<float> input = testInput<float>(8191, 13);
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 1234.5678,
                        12345.678, 123456.78, 1234567.8}) {
        // One instance goes through all 24 pairs of rate and sample size, so each start must also
        // undo what the previous pair left in the object.
        for (int32_t size : {kSample32, kSample64}) {
            ASSERT_TRUE(effect->start(rate, 8192, size)) << rate;
            const uint32_t latency = effect->processor->getLatencySamples();
            EXPECT_LE(latency, static_cast<uint32_t>(EditionCore::kMaxLatency)) << rate;
            for (int32_t frames : {0, 64, 1, 8191, 3}) {
                std::vector<float> l(input.begin(), input.begin() + frames), r = l;
                // Both precisions are prepared from the same samples, and only the one set in
                // start is passed on. The empty block comes first and must succeed without a frame
                // to work on.
                std::vector<double> dl(l.begin(), l.end()), dr = dl;
                float* ch[2] = {l.data(), r.data()};
                double* dch[2] = {dl.data(), dr.data()};
                const tresult result = size == kSample64 ? effect->process(dch, dch, frames, nullptr)
                                                         : effect->process(ch, ch, frames, nullptr);
                ASSERT_EQ(result, kResultOk) << rate << " Hz, " << frames << " frames";
                for (int32_t i = 0; i < frames; ++i) {
                    const double y = size == kSample64 ? dl[i] : l[i];
                    // NaN and infinity both fail this comparison, so the one test covers them
                    // together with output that has grown too large.
                    ASSERT_TRUE(std::fabs(y) < 16.0) << rate << " Hz, frame " << i << ": " << y;
                }
            }
        }
    }
}

// Many instances on many threads, each its own: the output of one depends on nothing but its
// own seeds and input, so an instance run again from a fresh activation repeats itself.
TEST(Threads, ManyInstancesOnManyThreads)
{
    constexpr int kThreads = 6, kPerThread = 4;
    std::vector<std::unique_ptr<host::Vst3Effect>> effects;
    // All instances are made here on one thread, because newVst3 uses the process-wide rand and
    // counters that have no lock.
    for (int i = 0; i < kThreads * kPerThread; ++i) effects.push_back(newVst3(static_cast<unsigned>(100 + i)));
    // One slot for each thread, so the counts need no atomics. They are read only after every
    // thread has been joined.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::vector<float> input = testInput<float>(700, static_cast<uint64_t>(t + 1));
            for (int k = 0; k < kPerThread; ++k) {
                // Gives every thread four instances of its own: thread 2 with k 3 takes number 11.
                // No two threads use the same one.
                host::Vst3Effect& e = *effects[static_cast<size_t>(t * kPerThread + k)];
                std::vector<float> first;
                for (int round = 0; round < 2; ++round) {
                    if (!e.start(48000.0, 128, kSample32)) ++failures[static_cast<size_t>(t)];
                    std::vector<float> out;
                    for (int b = 0; b < 7; ++b) {
                        std::vector<float> l(100), r(100);
                        for (int i = 0; i < 100; ++i) l[i] = input[2 * (100 * b + i)], r[i] = input[2 * (100 * b + i) + 1];
                        host::ParamChanges changes;
                        // The offsets run from 0 to 78, always inside the 100-frame block, and the
                        // values from 0 to 0.6. Seven blocks use up the 700 input frames.
                        changes.add(static_cast<ParamID>(b % 5), 13 * b, 0.1 * b);
                        float* ch[2] = {l.data(), r.data()};
                        if (e.process(ch, ch, 100, &changes) != kResultOk) ++failures[static_cast<size_t>(t)];
                        out.insert(out.end(), l.begin(), l.end());
                        // The main thread's side at the same time: a save and a read.
                        if (e.state().size() != 20u) ++failures[static_cast<size_t>(t)];
                    }
                    if (round == 0) {
                        first = out;
                        // The automation has left the parameters moved, and a fresh start does not
                        // put them back. Without this reset the second round would begin from
                        // other settings and its output would differ.
                        for (int i = 0; i < 5; ++i) e.controller->setParamNormalized(i, fernlow2::kParameters[i].defaultValue);
                    } else if (out != first) {
                        ++failures[static_cast<size_t>(t)];
                    }
                }
                // References taken and dropped from many threads at once.
                for (int n = 0; n < 1000; ++n) {
                    e.processor->addRef();
                    e.processor->release();
                }
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
    for (auto& e : effects) {
        EXPECT_EQ(e->processor->addRef(), 4u) << "component, processor and controller, and this one";
        e->processor->release();
    }
}

// The host's main thread saves, loads and sets values while its audio thread processes with
// queues: every state read is a whole chunk of values in range, and every call succeeds.
TEST(Threads, MainThreadCallsWhileAudioRuns)
{
    auto effect = newVst3();
    ASSERT_TRUE(effect->start(48000.0, 256, kSample64));
    std::atomic<bool> done{false};
    // Atomic because the audio thread counts while the main thread is running. mainFailures is
    // touched by one thread only and needs no such care.
    std::atomic<int> audioFailures{0};
    std::thread audio([&] {
        std::vector<double> l(256, 0.25), r(256, -0.25);
        double* ch[2] = {l.data(), r.data()};
        for (int b = 0; b < 400; ++b) {
            host::ParamChanges changes;
            changes.add(static_cast<ParamID>(b % 5), b % 256, (b % 7) / 7.0);
            // Every 50th block switches the bypass, in turn off and on: 0 at block 0, 1 at block
            // 50, 0 at block 100. The crossfade therefore runs while the main thread is changing
            // values.
            if (b % 50 == 0) changes.add(kBypass, 10, (b / 50) % 2);
            if (effect->process(ch, ch, 256, &changes) != kResultOk) ++audioFailures;
        }
        done = true;
    });
    int mainFailures = 0;
    for (int n = 0; !done; ++n) {
        if (effect->controller->setParamNormalized(static_cast<ParamID>(n % 5), (n % 11) / 11.0) != kResultOk)
            ++mainFailures;
        const std::vector<uint8_t> chunk = effect->state();
        if (chunk.size() != 20u) {
            ++mainFailures;
            continue;
        }
        float values[5];
        std::memcpy(values, chunk.data(), 20);
        // Written as a negated range check so that NaN counts as a failure too.
        for (float v : values)
            if (!(v >= 0.f && v <= 1.f)) ++mainFailures;
        // Loads back the chunk just read, so whole-state writes also meet the audio thread's own
        // changes to the same values.
        if (effect->setState(chunk) != kResultOk) ++mainFailures;
    }
    audio.join();
    EXPECT_EQ(audioFailures, 0);
    EXPECT_EQ(mainFailures, 0);
}

#if defined(FERNLOW2_SHIFTED_CALLS)
// A host whose stack is off the alignment its convention promises gets the same bits.
TEST(MisalignedStack, ProcessGivesTheSameBitsAtEveryShift)
{
    const std::vector<float> input = testInput<float>(3000, 21);
    std::vector<std::vector<float>> outputs;
    auto effect = newVst3(3);
    ASSERT_EQ(effect->controller->setParamNormalized(3, 0.05), kResultOk);
    for (intptr_t shift : kShifts) {
        ASSERT_TRUE(effect->start(44100.0, 4096, kSample32));  // activated afresh: the same seeds each time
        std::vector<float> l(3000), r(3000);
        for (size_t i = 0; i < 3000; ++i) l[i] = input[2 * i], r[i] = input[2 * i + 1];
        float* channels[2] = {l.data(), r.data()};
        // The process data is built by hand because the call has to go through shiftedCall, which
        // moves the stack before it enters the plugin.
        AudioBusBuffers bus{};
        bus.numChannels = 2;
        bus.channelBuffers32 = channels;
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = 3000;
        data.numInputs = data.numOutputs = 1;
        data.inputs = data.outputs = &bus;
        // process is slot 9 of the processor interface: three base methods and six others come
        // before it. The object goes first among the arguments, as a method call would pass it.
        void** table = *reinterpret_cast<void***>(effect->processor);
        const uintptr_t clobbered = shiftedCall(table[9], effect->processor, &data, nullptr, 0, shift);
        EXPECT_EQ(clobbered, 0u) << "registers the routine must preserve came back changed, shift " << shift;
        outputs.push_back(l);
    }
    // Every shift is compared with the first one in kShifts, so the loop starts at the second
    // output.
    for (size_t k = 1; k < outputs.size(); ++k) EXPECT_EQ(outputs[k], outputs[0]) << "shift " << kShifts[k];
}
#endif

}  // namespace
