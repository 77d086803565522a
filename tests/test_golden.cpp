// The same session gives the same bytes on every target: Linux x86-64 and i686, Windows x64 and
// x86. One long fixed session (input, parameter schedule, sample rates, block sizes, both paths)
// runs through the built library, and the digests of its 32-bit and 64-bit output and of the
// parameter display texts must equal the ones recorded in tests/golden_session.inc.
//
// The session's noise seeds are those of the first instance since load under the classic rand:
// on Windows that is the library's own generator; on Linux this program replaces the C library's
// rand with the same generator, and the library draws from it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TestKit.h"
#include "InstanceState.h"
#include "PluginHost.h"

#if !defined(_WIN32)
extern "C" int rand()
{
    static uint32_t state = 1;
    return classicRand(state);
}
#endif

namespace {

struct Digest {
    const char* stream;  // "out32", "out64" or "display"
    int segment;
    long items;          // frames or texts in the segment
    uint64_t fnv;        // 64-bit FNV-1a of the segment's bytes
};

const Digest kGolden[] = {
#include "golden_session.inc"
};

// Digests of one stream, one per segment.
class Recorder {
public:
    explicit Recorder(const char* stream) : stream(stream) {}
    void add(const void* data, size_t size, long count)
    {
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3u;
        items += count;
    }
    void endSegment()
    {
        digests.push_back({stream, static_cast<int>(digests.size()), items, hash});
        hash = kOffset;
        items = 0;
    }
    std::vector<Digest> digests;

private:
    static constexpr uint64_t kOffset = 0xCBF29CE484222325u;
    const char* stream;
    uint64_t hash = kOffset;
    long items = 0;
};

// splitmix64: a fixed sequence on every target, unlike the standard distributions.
struct Sequence {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }  // [0, 1), exact
    double signedUnit() { return unit() * 2.0 - 1.0; }
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Input of every finite kind: noise, silence, tiny values below and around the denormal guard's
// threshold, denormals, loud values, a constant.
void fillInput(Sequence& random, std::vector<double>& l, std::vector<double>& r)
{
    const int kind = random.below(8);
    for (size_t i = 0; i < l.size(); ++i) {
        double a = random.signedUnit(), b = random.signedUnit();
        switch (kind) {
        case 2: a = b = 0.0; break;
        case 3: a *= 1e-30; b *= 4.9e-324; break;
        case 4: a = (a > 0 ? 1.18e-23 : -1.18e-23) * (1.0 + a * 1e-9); b = a * 0.5; break;
        case 5: a *= 1000.0; b = -b * 1000.0; break;
        case 6: a = a * 0x1p-70; b = b * 0x1p-1030; break;
        case 7: a = 0.25; b = -1.0; break;
        default: break;
        }
        l[i] = a;
        r[i] = b;
    }
}

float scheduleValue(Sequence& random)
{
    const float special[] = {0.f, 1.f, 0.5f, 0.00004f, 0.01f, -0.25f, 1.75f};
    if (random.below(5) == 0) return special[random.below(7)];
    return static_cast<float>(random.unit());
}

constexpr int kBlocksPerSegment = 40;

// One block through the 32-bit (float) or the 64-bit (double) path; the output frames go to rec.
template <typename Sample>
void processBlock(Instance& instance, const std::vector<double>& l, const std::vector<double>& r, Recorder& rec)
{
    const int frames = static_cast<int>(l.size());
    std::vector<Sample> inL(l.begin(), l.end()), inR(r.begin(), r.end()), outL(frames), outR(frames);
    instance.process(inL.data(), inR.data(), outL.data(), outR.data(), frames);
    for (int i = 0; i < frames; ++i) {
        const Sample frame[2] = {outL[i], outR[i]};
        rec.add(frame, sizeof frame, 1);
    }
}

// The whole session: parameters, rates and block sizes change between blocks, each block takes
// the 32-bit or the 64-bit path, and both paths continue one state.
void runSession(Instance& instance, Recorder& out32, Recorder& out64)
{
    const float rates[] = {44100.f, 48000.f, 96000.f, 22050.f, 192000.f, 8000.f, 44100.5f, 88200.f};
    Sequence random{20261222};
    std::vector<double> l, r;
    for (int block = 0; block < 12 * kBlocksPerSegment; ++block) {
        if (random.below(4) == 0)
            for (VstInt32 i = 0; i < kNumParams; ++i)
                if (random.below(2) == 0) instance.setParameter(i, scheduleValue(random));
        if (random.below(25) == 0) instance.setSampleRate(rates[random.below(8)]);
        int frames = 1 + random.below(1200);
        if (random.below(30) == 0) frames = 0;
        if (random.below(30) == 0) frames = 4096 + random.below(3000);
        l.assign(frames, 0.0);
        r.assign(frames, 0.0);
        fillInput(random, l, r);
        if (random.below(2) == 0)
            processBlock<float>(instance, l, r, out32);
        else
            processBlock<double>(instance, l, r, out64);
        if ((block + 1) % kBlocksPerSegment == 0) {
            out32.endSegment();
            out64.endSegment();
        }
    }
}

// Display texts of float values of every kind, both signs, all binades, NaN and infinity.
void runDisplay(Instance& instance, Recorder& display)
{
    const uint64_t kStride = 65521;  // prime: every binade and many mantissa patterns
    long count = 0;
    for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += kStride) {
        const float value = testkit::floatOfBits(static_cast<uint32_t>(bits));
        instance.setParameter(kMid, value);
        char text[16];
        std::memset(text, 0, sizeof text);
        instance.dispatch(effGetParamDisplay, kMid, 0, text);
        display.add(text, sizeof text, 1);
        if (++count % 8192 == 0) display.endSegment();
    }
    const float exact[] = {0.7f, 0.1f, 12.25f, 1234567.f, 12345678.f, 9999999.f, -9999999.f, 99999999.f,
                           1e-45f, -0.f, 0.0000001f, 65535.99f, -123.456f};
    for (float value : exact) {
        instance.setParameter(kMid, value);
        char text[16] = {};
        instance.dispatch(effGetParamDisplay, kMid, 0, text);
        display.add(text, sizeof text, 1);
    }
    display.endSegment();
}

// FERNLOW2_GOLDEN_OUT=<file> writes the table instead of comparing; the recorded table comes from
// the Linux x86-64 build:
//   FERNLOW2_GOLDEN_OUT=tests/golden_session.inc build/native/tests/fernlow2_golden_tests
void writeTable(const char* path, const std::vector<Digest>& digests)
{
    FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr) << path;
    std::fprintf(f, "// Digests of the session in test_golden.cpp, recorded by the Linux x86-64 build:\n");
    std::fprintf(f, "//   FERNLOW2_GOLDEN_OUT=tests/golden_session.inc build/native/tests/fernlow2_golden_tests\n");
    for (const Digest& d : digests)
        std::fprintf(f, "{\"%s\", %d, %ld, 0x%016llXu},\n", d.stream, d.segment, d.items,
                     static_cast<unsigned long long>(d.fnv));
    std::fclose(f);
}

TEST(Golden, SessionGivesTheRecordedBytes)
{
    ASSERT_TRUE(sharedLibrary().loaded()) << sharedLibrary().error();
    std::vector<Digest> digests;
    {
        Instance instance;
        ASSERT_NE(instance.effect(), nullptr);
        const SignalState& st = signalStateOf(instance.effect());
        // Draws 41 and 18467: anything else means this is not the first instance since load.
        ASSERT_EQ(st.noiseStateL, 4294967255u);
        ASSERT_EQ(st.noiseStateR, 4294948829u);
        Recorder out32("out32"), out64("out64"), display("display");
        runSession(instance, out32, out64);
        runDisplay(instance, display);
        for (const Recorder* rec : {&out32, &out64, &display})
            digests.insert(digests.end(), rec->digests.begin(), rec->digests.end());
    }

    if (const char* path = std::getenv("FERNLOW2_GOLDEN_OUT")) {
        writeTable(path, digests);
        GTEST_SKIP() << "wrote " << path;
    }
    ASSERT_EQ(digests.size(), sizeof kGolden / sizeof kGolden[0]);
    for (size_t i = 0; i < digests.size(); ++i) {
        const Digest& got = digests[i];
        const Digest& want = kGolden[i];
        EXPECT_TRUE(std::string(got.stream) == want.stream && got.segment == want.segment && got.items == want.items &&
                    got.fnv == want.fnv)
            << got.stream << " segment " << got.segment << ": " << got.items << " items, digest " << std::hex << got.fnv
            << "; recorded " << std::dec << want.items << " items, digest " << std::hex << want.fnv;
    }
}

}  // namespace
