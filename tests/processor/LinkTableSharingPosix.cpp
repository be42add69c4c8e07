#include "processor/LinkTableFixture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace
{
constexpr int perProcess = LinkTable::slotCount / 2;

std::uint64_t parentId(int i)
{
    return 0x10001 + 2 * static_cast<std::uint64_t>(i);
}

std::uint64_t childId(int i)
{
    return 0x20001 + 2 * static_cast<std::uint64_t>(i);
}

// The child opens the block by its name, as another host process would, and reports by its exit
// code: 0 when it saw the parent's slot and did all its own work.
int runChild(const std::string& blockName)
{
    reopenLinkTableForTesting(blockName.c_str());
    setLinkClockForTesting(nullptr);
    if (getLinkTable() == nullptr)
        return 10;
    if (findLinkSlotByName("Parent", -1) < 0)
        return 11;

    int first = -1;
    for (int i = 0; i < perProcess; ++i)
    {
        const int slot = claimLinkSlot(childId(i));
        if (slot < 0)
            return 12;
        if (first < 0)
            first = slot;
    }
    writeLinkName(first, childId(0), "Child", 0);
    const float samples[64] = {0.0f, 0.625f};
    publishLinkLevels(first, childId(0), 0, samples, 64);
    return 0;
}
} // namespace

TEST_F(LinkTableTest, ShorterBlockLeftByAnotherBuildIsGrown)
{
    const std::string shortName = blockName + "_short";
    auto shortBlock = platform::openSharedMemory(shortName.c_str(), 4096);
    ASSERT_NE(shortBlock.data, nullptr);
    static_cast<std::int32_t*>(shortBlock.data)[0] = LinkHeader::expectedMagic;
    platform::closeSharedMemory(shortBlock);

    reopenLinkTableForTesting(shortName.c_str());
    ASSERT_NE(getLinkTable(), nullptr);
    // A POSIX object is grown in place: the last byte of the last slot is reachable, and zero.
    EXPECT_EQ(slot(23).reserved[2], 0);
    EXPECT_EQ(claimLinkSlot(0x1001), 0);
    closeLinkTable();
    platform::removeSharedMemory(shortName.c_str());
}

TEST_F(LinkTableTest, BlockOtherUsersCouldReachIsNotUsed)
{
    const std::string name = blockName + "_open";
    auto block = platform::openSharedMemory(name.c_str(), 4096);
    ASSERT_NE(block.data, nullptr);
    platform::closeSharedMemory(block);

    // As if another user had made the object first and left it open to everyone.
    const auto path = "/" + name + "_" + std::to_string(static_cast<unsigned long>(::geteuid()));
    const int fd = ::shm_open(path.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);

    block = platform::openSharedMemory(name.c_str(), 4096);
    EXPECT_EQ(block.data, nullptr);
    platform::closeSharedMemory(block);
    platform::removeSharedMemory(name.c_str());
}

TEST_F(LinkTableTest, TwoProcessesShareOneTable)
{
    setLinkClockForTesting(nullptr);
    const int parentSlot = claimLinkSlot(parentId(0));
    ASSERT_EQ(parentSlot, 0);
    writeLinkName(parentSlot, parentId(0), "Parent", 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(runChild(blockName));

    // Both processes claim at the same time; no slot may end up with two owners.
    for (int i = 1; i < perProcess; ++i)
        EXPECT_GE(claimLinkSlot(parentId(i)), 0);

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::set<std::int64_t> owners;
    for (const auto& s : getLinkTable()->slots)
        owners.insert(s.owner);
    EXPECT_EQ(owners.size(), static_cast<size_t>(LinkTable::slotCount)) << "every slot has its own owner";
    EXPECT_EQ(owners.count(0), 0u);
    EXPECT_EQ(claimLinkSlot(0x7777), -1);

    const int childSlot = findLinkSlotByName("Child", parentSlot);
    ASSERT_GE(childSlot, 0);
    EXPECT_FLOAT_EQ(readLinkLevel(childSlot, 0, 0), 0.625f);
    EXPECT_FLOAT_EQ(readLinkLevel(childSlot, 40, 0), 0.0f);
    const auto peers = listLinkPeers(parentSlot);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].name, "Child");
}
