/*
 * Follows a named shared memory block from creation to its last close, within one process and
 * across two. MappedBlock ties a mapping to a scope, and privateBlockName keeps the tests apart.
 * For the second process, runPeer starts a helper that opens the same name, checks the bytes the
 * test wrote and leaves an answer for the test to read.
 */
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
// A random name keeps parallel runs from meeting in one block, which would upset the checks on
// created.
std::string privateBlockName()
{
    return ("KorvaneShmTest_" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64())).toStdString();
}

// The destructor also runs after a failed open, so closing has to accept an unmapped result.
struct MappedBlock
{
    MappedBlock(const std::string& name, std::size_t size) : memory(platform::openSharedMemory(name.c_str(), size)) {}
    ~MappedBlock() { platform::closeSharedMemory(memory); }
    unsigned char* bytes() const { return static_cast<unsigned char*>(memory.data); }

    platform::SharedMemory memory;
};

// Returns the peer's exit code, -1 if it did not start or -2 if it ran longer than 60 seconds. The
// peer must lie beside the test executable.
int runPeer(const std::string& name, std::size_t size)
{
    const auto peer = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                          .getSiblingFile("korvane_shared_memory_peer.exe");
    juce::ChildProcess process;
    if (!process.start(juce::StringArray{peer.getFullPathName(), juce::String(name), juce::String(size)}, 0))
        return -1;
    if (!process.waitForProcessToFinish(60000))
    {
        process.kill();
        return -2;
    }
    return static_cast<int>(process.getExitCode());
}
} // namespace

TEST(SharedMemoryWin32, NewBlockIsZeroedAndSharedWithinTheProcess)
{
    const auto name = privateBlockName();
    // 384 pages of 4096 bytes plus 2504, so the reported size must be the requested one, not one
    // rounded up to pages.
    constexpr std::size_t size = 1575368;
    MappedBlock first(name, size);
    ASSERT_NE(first.bytes(), nullptr);
    EXPECT_TRUE(first.memory.created);
    EXPECT_EQ(first.memory.size, size);
    EXPECT_EQ(first.bytes()[0], 0);
    EXPECT_EQ(first.bytes()[size - 1], 0);

    first.bytes()[100] = 42;
    MappedBlock second(name, size);
    ASSERT_NE(second.bytes(), nullptr);
    EXPECT_FALSE(second.memory.created);
    // Two views at different addresses show the same memory.
    EXPECT_NE(second.bytes(), first.bytes());
    EXPECT_EQ(second.bytes()[100], 42);
}

TEST(SharedMemoryWin32, AnotherProcessSeesAndAnswersInTheBlock)
{
    const auto name = privateBlockName();
    constexpr std::size_t size = 4096;
    MappedBlock block(name, size);
    ASSERT_NE(block.bytes(), nullptr);
    std::memcpy(block.bytes(), "TEST", 4);
    block.bytes()[size - 1] = 0x5a;

    // The block stays open here while the peer runs; otherwise the peer would create a new one and
    // exit with 4.
    EXPECT_EQ(runPeer(name, size), 0);
    EXPECT_EQ(std::memcmp(block.bytes() + 8, "PEER", 4), 0);
}

TEST(SharedMemoryWin32, ABlockShorterThanAskedIsNotMapped)
{
    const auto name = privateBlockName();
    MappedBlock small(name, 4096);
    ASSERT_NE(small.bytes(), nullptr);

    // Asks for 1 MiB of a block that has 4096 bytes. The failed open must not leave a handle
    // behind either.
    MappedBlock larger(name, 1 << 20);
    EXPECT_EQ(larger.bytes(), nullptr);
    EXPECT_EQ(larger.memory.handle, 0);
}

TEST(SharedMemoryWin32, ClosingLeavesAnUnmappedResult)
{
    auto memory = platform::openSharedMemory(privateBlockName().c_str(), 4096);
    ASSERT_NE(memory.data, nullptr);
    platform::closeSharedMemory(memory);
    EXPECT_EQ(memory.data, nullptr);
    EXPECT_EQ(memory.handle, 0);
    // Closing a second time must do nothing.
    platform::closeSharedMemory(memory);
}

TEST(SharedMemoryWin32, LastCloseForgetsTheBlock)
{
    const auto name = privateBlockName();
    {
        MappedBlock block(name, 4096);
        ASSERT_NE(block.bytes(), nullptr);
        block.bytes()[0] = 7;
    }
    // Windows drops the block with its last handle, so the same name now gives a new, zeroed block
    // without the 7.
    platform::removeSharedMemory(name.c_str());
    MappedBlock again(name, 4096);
    ASSERT_NE(again.bytes(), nullptr);
    EXPECT_TRUE(again.memory.created);
    EXPECT_EQ(again.bytes()[0], 0);
}
