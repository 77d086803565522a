// The host interface and every build of the frame loop this processor can run, each beside the
// scalar loop, bit for bit, on random schedules (Schedules.h); and the signal state and the
// workspace apart: the state copies as bytes, the workspace can be thrown away at any block.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Drivers.h"
#include "Schedules.h"

namespace {

TEST(FrameLoop, TheFastestBuildIsOneThatRunsHere)
{
    EXPECT_TRUE(frameLoopAvailable(fastestFrameLoop()));
    EXPECT_TRUE(frameLoopAvailable(FrameLoop::scalar)) << "every build has the scalar loop";
}

TEST(FrameLoop, RandomSchedulesMatchTheScalarLoopBitForBit)
{
    forEachDriver(kComparedDrivers, [](DriverKind kind) {
        for (unsigned trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE(::testing::Message() << "trial " << trial);
            std::mt19937 random(500 + trial);
            Differential p(kind, trial + 7);
            ASSERT_TRUE(runRandomSchedule(p, random, trial == 3, 150000));
        }
    });
}

// The workspace holds nothing of the signal: reset before every block, the loops give the scalar
// loop's bits all the same, only without their tables.
TEST(FrameLoop, AFreshWorkspaceBeforeEveryBlockChangesNoBit)
{
    for (FrameLoop loop : {FrameLoop::sse2, FrameLoop::avx}) {
        if (!frameLoopAvailable(loop)) continue;
        SCOPED_TRACE(frameLoopName(loop));
        for (unsigned trial = 0; trial < 2; ++trial) {
            std::mt19937 random(500 + trial);
            Differential p(std::make_unique<LoopDriver>(loop, NoiseSeeds{123456789u + trial, 987654321u}, true));
            ASSERT_TRUE(runRandomSchedule(p, random, trial == 1, 60000));
        }
    }
}

// The signal state is a plain value: copied as bytes to another address, beside a workspace of
// its own, it carries on with the same bits as the original.
TEST(FrameLoop, ASignalStateCopiedAsBytesCarriesOn)
{
    const Parameters defaults = fernlow2::defaultsAs<Parameters>(), shortSegments = {0.65f, 0.3f, 0.45f, 0.2f, 0.6f};
    for (FrameLoop loop : {FrameLoop::scalar, FrameLoop::sse2, FrameLoop::avx}) {
        if (!frameLoopAvailable(loop)) continue;
        for (const Parameters& p : {defaults, shortSegments}) {
            SCOPED_TRACE(::testing::Message() << frameLoopName(loop) << ", treble crossover " << p.trebleCrossover);
            const BlockSettings k = blockSettings(44100.f, p);
            std::mt19937 random(3);
            const int32_t n = 512;
            std::vector<double> l(n), r(n), outL(n), outR(n), copyL(n), copyR(n);
            auto original = std::make_unique<SignalState>();
            auto workspace = std::make_unique<LoopWorkspace>();
            clearState(*original);
            original->noiseStateL = 123456789u;
            original->noiseStateR = 987654321u;
            for (int b = 0; b < 3; ++b) {  // long enough for the settings to last and get their tables
                fillInput(random, l, r, false);
                processBlock(k, *original, *workspace, l.data(), r.data(), outL.data(), outR.data(), n, loop);
            }
            fillInput(random, l, r, false);
            // 8 bytes past a 32-byte boundary: no alignment beyond a double's.
            std::vector<unsigned char> room(sizeof(SignalState) + 64);
            unsigned char* at = room.data() + (40 - reinterpret_cast<uintptr_t>(room.data()) % 32);
            std::memcpy(at, original.get(), sizeof(SignalState));
            SignalState* copy = reinterpret_cast<SignalState*>(at);
            auto freshWorkspace = std::make_unique<LoopWorkspace>();
            processBlock(k, *copy, *freshWorkspace, l.data(), r.data(), copyL.data(), copyR.data(), n, loop);
            processBlock(k, *original, *workspace, l.data(), r.data(), outL.data(), outR.data(), n, loop);
            EXPECT_EQ(std::memcmp(outL.data(), copyL.data(), n * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(outR.data(), copyR.data(), n * sizeof(double)), 0);
            EXPECT_TRUE(sameState(*copy, *original));
        }
    }
}

}  // namespace

// The 256-bit loop leaves where its stages stopped, so that the next block at the same settings
// starts without asking the segment tables. Another loop on the same workspace may make a table
// again for other settings meanwhile; a state back at the stopped positions must then not start
// from what was left.
TEST(FrameLoop, WhatABlockLeftIsNotTakenOnceTheTablesWereMadeAgain)
{
    if (!frameLoopAvailable(FrameLoop::avx)) GTEST_SKIP() << "no 256-bit loop here";
    // Treble segments of 3 frames, then of 5: positions that a treble segment of 1 frame would
    // round off alike.
    Parameters p = fernlow2::defaultsAs<Parameters>(), otherTreble = p;
    p.trebleCrossover = 0.3f;
    otherTreble.trebleCrossover = 0.2f;
    const BlockSettings k = blockSettings(44100.f, p), other = blockSettings(44100.f, otherTreble);
    const int32_t n = 64;
    std::mt19937 random(11);
    std::vector<double> l(n), r(n), outL(n), outR(n), wantL(n), wantR(n);
    auto st = std::make_unique<SignalState>(), scratch = std::make_unique<SignalState>();
    auto ws = std::make_unique<LoopWorkspace>(), scalarWs = std::make_unique<LoopWorkspace>();
    clearState(*st);
    st->noiseStateL = 123456789u;
    st->noiseStateR = 987654321u;
    for (int b = 0; b < 3; ++b) {
        fillInput(random, l, r, false);
        processBlock(k, *st, *ws, l.data(), r.data(), outL.data(), outR.data(), n, FrameLoop::avx);
    }
    const auto stopped = std::make_unique<SignalState>(*st);  // large: not on the stack
    *scratch = *stopped;
    clearState(*scratch);  // from a segment's start, so that the SSE2 loop makes its tables
    for (int b = 0; b < 3; ++b) {
        fillInput(random, l, r, false);
        processBlock(other, *scratch, *ws, l.data(), r.data(), outL.data(), outR.data(), n, FrameLoop::sse2);
    }
    ASSERT_TRUE(holds(ws->trebleTable, other.trebleStage)) << "the fixture needs the treble table made again";
    *st = *stopped;
    auto want = std::make_unique<SignalState>(*stopped);
    // Blocks of several lengths, so that the stages stop at every entry of the treble table.
    for (int32_t frames = n - 3; frames <= n; ++frames) {
        SCOPED_TRACE(frames);
        fillInput(random, l, r, false);
        processBlock(k, *st, *ws, l.data(), r.data(), outL.data(), outR.data(), frames, FrameLoop::avx);
        processBlock(k, *want, *scalarWs, l.data(), r.data(), wantL.data(), wantR.data(), frames, FrameLoop::scalar);
        EXPECT_EQ(std::memcmp(outL.data(), wantL.data(), frames * sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(outR.data(), wantR.data(), frames * sizeof(double)), 0);
        EXPECT_EQ(signalDifference(*st, *want), "");
    }
}
