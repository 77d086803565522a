// Instances and chunk blocks over a long life: ten thousand instances, hundreds alive at once, each
// keeping its own state; a million saves; the library loaded and unloaded again and again. Leaks
// show under LeakSanitizer (build/asan) and under valgrind (the Lifetime.NoLeakUnderValgrind test,
// with FERNLOW2_LIFETIME_DIVISOR shrinking the counts).
#include <array>
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "TestKit.h"
#include "PluginHost.h"

namespace {

int divisor()
{
    const char* env = std::getenv("FERNLOW2_LIFETIME_DIVISOR");
    int d = 1;
    if (env != nullptr && !testkit::parseNumber(env, d)) {
        ADD_FAILURE() << "FERNLOW2_LIFETIME_DIVISOR is not a whole number: '" << env << "'";
        return 1;
    }
    return d > 0 ? d : 1;
}

constexpr int kVoices = 16;
constexpr int kBlocks = 3;
constexpr int kFrames = 64;

// What instance number i is given: one of 16 parameter sets and input signals.
struct Voice {
    float values[5];
    double input[2][kBlocks * kFrames];
};

std::vector<Voice> makeVoices()
{
    std::vector<Voice> voices(kVoices);
    std::mt19937 random(2024);
    std::uniform_real_distribution<float> unit(0.f, 1.f);
    std::uniform_real_distribution<double> sample(0.001, 1.0);
    for (Voice& v : voices) {
        for (float& p : v.values) p = unit(random);
        // Never near zero, so the denormal guard (and with it the noise seeds) plays no part on
        // the 64-bit path.
        for (auto& channel : v.input)
            for (double& x : channel) x = random() % 2 ? sample(random) : -sample(random);
    }
    return voices;
}

// Bytes the heap has handed out and not taken back: the process heap on Windows, where the
// library allocates; the C library's heap elsewhere (under a sanitizer, whose allocator answers 0,
// its leak check covers that build).
size_t heapInUse()
{
#if defined(_WIN32)
    HANDLE heap = GetProcessHeap();
    size_t busy = 0;
    PROCESS_HEAP_ENTRY entry = {};
    HeapLock(heap);
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    HeapUnlock(heap);
    return busy;
#else
    return mallinfo2().uordblks;
#endif
}

struct Output {
    double samples[2][kBlocks * kFrames];
    bool operator==(const Output& o) const { return std::memcmp(samples, o.samples, sizeof samples) == 0; }
};

void setUp(Instance& fx, const Voice& v, int number)
{
    for (int p = 0; p < fernlow2::kNumParams; ++p) fx.setParameter(p, v.values[p]);
    char name[32];
    std::snprintf(name, sizeof name, "no %d", number);
    fx.dispatch(effSetProgramName, 0, 0, name);
}

void processBlock(Instance& fx, const Voice& v, int block, Output& out)
{
    const int at = block * kFrames;
    double in[2][kFrames];
    std::memcpy(in[0], v.input[0] + at, sizeof in[0]);
    std::memcpy(in[1], v.input[1] + at, sizeof in[1]);
    fx.process(in[0], in[1], out.samples[0] + at, out.samples[1] + at, kFrames);
}

// First, so that in a single run the library is not yet held by the tests after it.
TEST(Lifetime, LibraryLoadsAndUnloadsRepeatedly)
{
    const int loads = 200 / std::min(divisor(), 20);
    std::vector<float> first;
    for (int n = 0; n < loads; ++n) {
        // Really gone after each round, so the next load starts the library afresh.
        ASSERT_FALSE(PluginLibrary::isLoaded(pluginPath())) << "load " << n;
        PluginLibrary library(pluginPath());
        ASSERT_TRUE(library.loaded()) << library.error();
        ASSERT_NE(library.entry(), nullptr);
        seedNextInstance(1);  // the same noise seeds on every round
        // The records themselves, not Instance: that one may load the shared library copy.
        AEffect* a = library.entry()(fakeHostCallback);
        AEffect* b = library.entry()(fakeHostCallback);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        std::vector<float> in(256), out(512);
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(i % 17) / 17.f - 0.4f;
        a->setParameter(a, 0, 0.9f);
        b->setParameter(b, 4, 0.1f);
        float* inA[2] = {in.data(), in.data()};
        float* outA[2] = {out.data(), out.data() + 128};
        float* inB[2] = {in.data() + 128, in.data() + 128};
        float* outB[2] = {out.data() + 256, out.data() + 384};
        a->processReplacing(a, inA, outA, 128);
        b->processReplacing(b, inB, outB, 128);
        void* block = nullptr;
        EXPECT_EQ(a->dispatcher(a, effGetChunk, 0, 0, &block, 0.f), 20);
        EXPECT_EQ(b->dispatcher(b, effGetChunk, 0, 0, &block, 0.f), 20);
        a->dispatcher(a, effClose, 0, 0, nullptr, 0.f);
        b->dispatcher(b, effClose, 0, 0, nullptr, 0.f);
        if (first.empty()) first = out;
        ASSERT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0) << "load " << n;
    }
}

TEST(Lifetime, TenThousandInstancesEachKeepTheirOwnState)
{
    ASSERT_TRUE(sharedLibrary().loaded()) << sharedLibrary().error();
    const std::vector<Voice> voices = makeVoices();

    // Each voice alone in its own instance.
    std::vector<Output> expected(kVoices);
    for (int v = 0; v < kVoices; ++v) {
        Instance fx;
        ASSERT_NE(fx.effect(), nullptr);
        setUp(fx, voices[v], v);
        for (int b = 0; b < kBlocks; ++b) processBlock(fx, voices[v], b, expected[v]);
    }

    const int total = 10000 / divisor();
    const int alive = std::min(total, 500);
    std::mt19937 random(7);
    int created = 0;
    while (created < total) {
        const int batch = std::min(alive, total - created);
        std::vector<std::unique_ptr<Instance>> instances;
        std::vector<Output> outputs(batch);
        for (int i = 0; i < batch; ++i) {
            instances.emplace_back(new Instance);
            ASSERT_NE(instances.back()->effect(), nullptr) << "instance " << created + i;
            setUp(*instances.back(), voices[(created + i) % kVoices], created + i);
        }
        // Block by block across all of them, so any state shared between instances would mix.
        for (int b = 0; b < kBlocks; ++b)
            for (int i = 0; i < batch; ++i) processBlock(*instances[i], voices[(created + i) % kVoices], b, outputs[i]);
        for (int i = 0; i < batch; ++i) {
            const int number = created + i;
            const Voice& v = voices[number % kVoices];
            Instance& fx = *instances[i];
            ASSERT_TRUE(outputs[i] == expected[number % kVoices]) << "instance " << number;
            for (int p = 0; p < fernlow2::kNumParams; ++p) ASSERT_EQ(fx.getParameter(p), v.values[p]) << "instance " << number;
            char name[32];
            std::snprintf(name, sizeof name, "no %d", number);
            ASSERT_EQ(fx.text(effGetProgramName), name);
        }
        // Closed in an order unrelated to creation.
        std::shuffle(instances.begin(), instances.end(), random);
        instances.clear();
        created += batch;
    }
    std::printf("instances created and closed: %d, at most %d alive at once\n", created, alive);
}

TEST(Lifetime, MillionChunkSavesHoldTheValuesAndKeepNoMemory)
{
    ASSERT_TRUE(sharedLibrary().loaded()) << sharedLibrary().error();
    Instance fx;
    ASSERT_NE(fx.effect(), nullptr);
    const int saves = 1000000 / divisor();
    auto values = fernlow2::defaultsAs<std::array<float, fernlow2::kNumParams>>();
    size_t heldAfterFirst = 0;
    for (int i = 0; i < saves; ++i) {
        if (i % 1000 == 999) {
            values[i % fernlow2::kNumParams] = static_cast<float>(i % 997) / 996.f;
            fx.setParameter(i % fernlow2::kNumParams, values[i % fernlow2::kNumParams]);
        }
        void* block = nullptr;
        ASSERT_EQ(fx.dispatch(effGetChunk, i & 1, 0, &block), 20) << "save " << i;
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(std::memcmp(block, values.data(), sizeof values), 0) << "save " << i;
        if (i == 0) heldAfterFirst = heapInUse();
    }
    // The heap in use must not grow with the number of saves.
    EXPECT_LE(heapInUse(), heldAfterFirst + 4096);
    std::printf("chunks saved: %d\n", saves);
}

}  // namespace
