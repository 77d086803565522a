// Where the noise seeds come from: the C library's rand on Linux, shared with the host; on
// Windows the library's own classic generator, which starts at state 1 whenever it is loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#if defined(_WIN32)
#include <windows.h>
#endif

#include "InstanceState.h"
#include "PluginHost.h"

namespace {

NoiseSeeds seedsOf(const Instance& instance)
{
    const SignalState& st = signalStateOf(instance.effect());
    return {st.noiseStateL, st.noiseStateR};
}

#if defined(_WIN32)
// A copy under another name is a module of its own, loaded afresh: its generator is at state 1.
class FreshLibrary {
public:
    FreshLibrary()
    {
        char dir[MAX_PATH], file[MAX_PATH];
        if (GetTempPathA(MAX_PATH, dir) != 0 && GetTempFileNameA(dir, "fnl", 0, file) != 0) {
            path = std::string(file) + ".dll";
            DeleteFileA(file);
            if (!CopyFileA(pluginPath().c_str(), path.c_str(), FALSE)) path.clear();
        }
        if (!path.empty()) library.reset(new PluginLibrary(path));
    }
    ~FreshLibrary()
    {
        library.reset();
        if (!path.empty()) DeleteFileA(path.c_str());
    }
    std::string path;
    std::unique_ptr<PluginLibrary> library;
};

TEST(LibraryRand, FreshlyLoadedLibraryDrawsTheClassicSequence)
{
    std::srand(12345);  // the host's generator has no say
    FreshLibrary fresh;
    ASSERT_NE(fresh.library, nullptr) << "could not copy " << pluginPath();
    ASSERT_TRUE(fresh.library->loaded()) << fresh.library->error();
    // Draws 41, 18467, then 6334, 26500, then 19169, 15724: each seed is 2^32 minus its draw.
    const NoiseSeeds expected[] = {{4294967255u, 4294948829u}, {4294960962u, 4294940796u}, {4294948127u, 4294951572u}};
    for (const NoiseSeeds& e : expected) {
        Instance instance(fresh.library->entry());
        ASSERT_NE(instance.effect(), nullptr);
        const NoiseSeeds got = seedsOf(instance);
        EXPECT_EQ(got.l, e.l);
        EXPECT_EQ(got.r, e.r);
    }
}

TEST(LibraryRand, SharedLibraryFollowsTheInstancesCreatedSinceLoad)
{
    for (int i = 0; i < 3; ++i) {
        const NoiseSeeds expected = seedNextInstance(0);
        Instance instance;
        ASSERT_NE(instance.effect(), nullptr);
        EXPECT_EQ(seedsOf(instance).l, expected.l);
        EXPECT_EQ(seedsOf(instance).r, expected.r);
    }
}
#else
TEST(LibraryRand, DrawsFromTheHostsCLibrary)
{
    std::srand(1);
    const uint32_t firstDraw = static_cast<uint32_t>(std::rand());
    const uint32_t secondDraw = static_cast<uint32_t>(std::rand());
    std::srand(1);
    Instance instance;
    ASSERT_NE(instance.effect(), nullptr);
    EXPECT_EQ(seedsOf(instance).l, 0u - firstDraw);
    EXPECT_EQ(seedsOf(instance).r, 0u - secondDraw);
    EXPECT_NE(std::rand(), static_cast<int>(firstDraw)) << "the instance's draws came from this generator";
}
#endif

}  // namespace
