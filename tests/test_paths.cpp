// Which forms of the vector loops run, read from the counters of the tests' build of the loops:
// the bit tests alone would pass if a change quietly switched the tables or a delay form off.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "LoopDrivers.h"
#include "Schedules.h"

namespace {

const FrameLoop kVectorLoops[] = {FrameLoop::sse2, FrameLoop::avx};

TEST(Paths, EveryFormRunsInTheRandomSchedules)
{
    for (FrameLoop loop : kVectorLoops) {
        if (!frameLoopAvailable(loop)) continue;
        SCOPED_TRACE(frameLoopName(loop));
        auto subject = std::make_unique<LoopDriver>(loop, NoiseSeeds{123456789u, 987654321u});
        const LoopDriver& driver = *subject;
        Differential p(std::move(subject));
        for (unsigned trial = 0; trial < 4; ++trial) {
            std::mt19937 random(500 + trial);
            ASSERT_TRUE(runRandomSchedule(p, random, trial == 3, 150000));
        }
        const PathCounts& runs = driver.workspace().paths;
        EXPECT_GT(loop == FrameLoop::avx ? runs.staggered : runs.tabled, 0) << "parts read from tables";
        EXPECT_GT(runs.added, 0) << "parts that add their positions";
        EXPECT_GT(runs.ring, 0);
        EXPECT_GT(runs.through, 0);
        EXPECT_GT(runs.sequential, 0);
    }
}

// A host at the defaults, block after block: once the settings have lasted a block, every block
// reads its tables, but for the 256-bit loop's 32-bit path, which adds its positions by design.
TEST(Paths, SteadyBlocksAtTheDefaultsReadTheirTables)
{
    for (FrameLoop loop : kVectorLoops) {
        if (!frameLoopAvailable(loop)) continue;
        for (bool single : {false, true}) {
            SCOPED_TRACE(::testing::Message() << frameLoopName(loop) << (single ? ", 32-bit" : ", 64-bit"));
            LoopDriver driver(loop, NoiseSeeds{123456789u, 987654321u});
            std::mt19937 random(9);
            std::vector<float> l32(512), r32(512), out32L(512), out32R(512);
            std::vector<double> l64(512), r64(512), out64L(512), out64R(512);
            PathCounts before = {};
            for (int b = 0; b < 6; ++b) {
                if (b == 2) before = driver.workspace().paths;
                if (single) {
                    fillInput(random, l32, r32, false);
                    driver.process(l32.data(), r32.data(), out32L.data(), out32R.data(), 512);
                } else {
                    fillInput(random, l64, r64, false);
                    driver.process(l64.data(), r64.data(), out64L.data(), out64R.data(), 512);
                }
            }
            const PathCounts& after = driver.workspace().paths;
            const bool adds = loop == FrameLoop::avx && single;
            const long tabled = loop == FrameLoop::avx ? after.staggered - before.staggered : after.tabled - before.tabled;
            EXPECT_EQ(tabled, adds ? 0 : 4) << "one tabled part a block";
            EXPECT_EQ(after.added - before.added, adds ? 4 : 0);
        }
    }
}

}  // namespace
