// The host interface and every build of the frame loop this processor can run, each beside the
// scalar loop, bit for bit: random schedules of parameters, sample rates, block sizes, paths and
// inputs chosen so that each delay runs in every form the loops have (passed straight through,
// short rings, long runs, a length that changes under a stale index) and segments end on block
// edges.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "Drivers.h"

namespace {

// Crossovers for every delay form at 44100 Hz: 0 (through) from 0.5 up, short rings below,
// runs of 64 frames and more near 0; and values outside 0..1 and not a number.
float pickCrossover(std::mt19937& random)
{
    const float values[] = {0.75f, 0.5f, 0.25f, 0.2f, 0.1f, 0.05f, 0.01f, 0.005f, 0.0f, 1e-6f,
                            1.0f,  0.6f, 0.3f,  1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN()};
    if (random() % 4 == 0) return std::uniform_real_distribution<float>(0.f, 1.f)(random);
    return values[random() % (sizeof values / sizeof values[0])];
}

float pickGain(std::mt19937& random)
{
    const float values[] = {0.5f, 0.0f, 1.0f, 0.00005f, 0.00006f, 0.65f, 1.7f, 1.5f, -0.2f, -0.4f, 1e-6f};
    if (random() % 3 == 0) return std::uniform_real_distribution<float>(0.f, 1.f)(random);
    return values[random() % (sizeof values / sizeof values[0])];
}

float pickRate(std::mt19937& random)
{
    const float rates[] = {44100.f, 48000.f, 96000.f, 22050.f, 192000.f, 8000.f, 44100.5f, 0.f, -44100.f};
    return rates[random() % (sizeof rates / sizeof rates[0])];
}

// Block edges around every length the loops treat apart, long blocks, and empty ones.
int pickFrames(std::mt19937& random)
{
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 17, 63, 64, 65, 511, 512, 513, 1025, 2048, 4096, 4097, 5000, 0, -1, -3};
    if (random() % 2 == 0) return 1 + static_cast<int>(random() % 700);
    return sizes[random() % (sizeof sizes / sizeof sizes[0])];
}

TEST(FrameLoop, TheFastestBuildIsOneThatRunsHere)
{
    EXPECT_TRUE(frameLoopAvailable(fastestFrameLoop()));
    EXPECT_TRUE(frameLoopAvailable(FrameLoop::plain)) << "every build has the scalar loop";
}

TEST(FrameLoop, RandomSchedulesMatchTheScalarLoopBitForBit)
{
    forEachDriver(kComparedDrivers, [](DriverKind kind) {
        for (unsigned trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial);
            std::mt19937 random(500 + trial);
            Differential p(kind, trial + 7);
            const bool nonFinite = trial == 3;
            long total = 0;
            for (int b = 0; total < 150000; ++b) {
                if (random() % 3 == 0)
                    for (VstInt32 i = 0; i < 5; ++i)
                        p.setParameter(i, i == kTrebleCrossover || i == kBassCrossover ? pickCrossover(random)
                                                                                     : pickGain(random));
                if (random() % 20 == 0) p.setSampleRate(pickRate(random));
                const int frames = pickFrames(random);
                const bool inPlace = random() % 2 == 0;
                const bool single = random() % 2 == 0;
                const int n = frames > 0 ? frames : 0;
                ::testing::AssertionResult same = ::testing::AssertionSuccess();
                if (frames <= 0) {
                    same = single ? p.emptyBlock<float>(frames) : p.emptyBlock<double>(frames);
                } else if (single) {
                    std::vector<float> l(n), r(n);
                    fillInput(random, l, r, nonFinite);
                    same = p.block(l, r, inPlace);
                } else {
                    std::vector<double> l(n), r(n);
                    fillInput(random, l, r, nonFinite);
                    same = p.block(l, r, inPlace);
                }
                ASSERT_TRUE(same) << "block " << b << " of " << frames << " frames, "
                                  << (single ? "32-bit" : "64-bit") << (inPlace ? ", in place" : "");
                total += n;
            }
        }
    });
}

// The state is a plain value wherever it lies: a copy at another address, whose segment tables
// start at another offset in their stores, carries on with the same bits as the original.
TEST(FrameLoop, ACopyCarriesOnAtAnyAlignment)
{
    const Parameters defaults = {0.5f, 0.75f, 0.5f, 0.25f, 0.5f}, shortSegments = {0.65f, 0.3f, 0.45f, 0.2f, 0.6f};
    for (FrameLoop loop : {FrameLoop::plain, FrameLoop::sse2, FrameLoop::avx}) {
        if (!frameLoopAvailable(loop)) continue;
        for (const Parameters& p : {defaults, shortSegments}) {
            SCOPED_TRACE(::testing::Message() << frameLoopName(loop) << ", treble crossover " << p.trebleCrossover);
            const BlockSettings k = blockSettings(44100.f, p);
            std::mt19937 random(3);
            const int32_t n = 512;
            std::vector<double> l(n), r(n), outL(n), outR(n);
            auto original = std::make_unique<EqualiserState>();
            clearState(*original);
            original->noiseStateL = 123456789u;
            original->noiseStateR = 987654321u;
            for (int b = 0; b < 3; ++b) {  // long enough for the settings to last and get their tables
                fillInput(random, l, r, false);
                processBlock(k, *original, l.data(), r.data(), outL.data(), outR.data(), n, loop);
            }
            fillInput(random, l, r, false);
            // Copies 8, 16 and 24 bytes further from a 32-byte boundary than the original, each
            // taking the next block.
            struct Copy {
                std::vector<unsigned char> room = std::vector<unsigned char>(sizeof(EqualiserState) + 32);
                EqualiserState* state = nullptr;
                std::vector<double> l, r;
            } copies[3];
            for (uintptr_t c = 0; c < 3; ++c) {
                Copy& copy = copies[c];
                const uintptr_t start = reinterpret_cast<uintptr_t>(copy.room.data());
                const uintptr_t want = (reinterpret_cast<uintptr_t>(original.get()) + 8 * (c + 1)) % 32;
                copy.state = new (copy.room.data() + (want + 32 - start % 32) % 32) EqualiserState(*original);
                copy.l.resize(n);
                copy.r.resize(n);
                processBlock(k, *copy.state, l.data(), r.data(), copy.l.data(), copy.r.data(), n, loop);
            }
            processBlock(k, *original, l.data(), r.data(), outL.data(), outR.data(), n, loop);
            for (Copy& copy : copies) {
                EXPECT_EQ(std::memcmp(outL.data(), copy.l.data(), n * sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(outR.data(), copy.r.data(), n * sizeof(double)), 0);
                EXPECT_TRUE(sameState(*copy.state, *original));
                copy.state->~EqualiserState();
            }
        }
    }
}

}  // namespace
