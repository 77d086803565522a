// What the plug-in does when memory runs out: no instance, no chunk, nothing written elsewhere.
// This program replaces the C library's calloc so that a test can make it fail on demand.
#include <gtest/gtest.h>

#include <cstddef>

#include "PluginHost.h"

extern "C" void* __libc_calloc(size_t count, size_t size);

namespace {
int failingCallocs = 0;
}

extern "C" void* calloc(size_t count, size_t size)
{
    if (failingCallocs > 0) {
        --failingCallocs;
        return nullptr;
    }
    return __libc_calloc(count, size);
}

namespace {

TEST(OutOfMemory, NoInstanceMeansANullRecord)
{
    ASSERT_TRUE(sharedLibrary().loaded()) << sharedLibrary().error();
    failingCallocs = 1;
    EXPECT_EQ(sharedLibrary().entry()(fakeHostCallback), nullptr);
    failingCallocs = 0;
    Instance instance;
    EXPECT_NE(instance.effect(), nullptr) << "memory back, instances come back";
}

TEST(OutOfMemory, NoChunkBlockAnswersZeroAndLeavesThePointerNull)
{
    ASSERT_TRUE(sharedLibrary().loaded()) << sharedLibrary().error();
    Instance instance;
    ASSERT_NE(instance.effect(), nullptr);
    void* earlier = nullptr;
    ASSERT_EQ(instance.dispatch(effGetChunk, 0, 0, &earlier), 20);
    void* block = &block;
    failingCallocs = 1;
    EXPECT_EQ(instance.dispatch(effGetChunk, 0, 0, &block), 0);
    failingCallocs = 0;
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(static_cast<float*>(earlier)[0], 0.5f) << "the earlier block stays valid";
    EXPECT_EQ(instance.dispatch(effGetChunk, 1, 0, &block), 20);
    EXPECT_NE(block, nullptr);
}

}  // namespace
