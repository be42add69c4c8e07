/*
 * Checks the table of slots through which processor instances, also in different processes, share
 * names and peak levels. An instance claims a slot with its id and passes that id with every later
 * write, so a slot that has changed hands ignores its former owner. Publishing folds samples into
 * one peak per 32-sample block, stores it in the slot's ring and renews the heartbeat; readers
 * treat a slot as silent once that heartbeat is 3000 ms old. The tests also edit slots directly to
 * set up states.
 */
#include "processor/LinkTableFixture.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint64_t idA = 0x1001, idB = 0x2003, idC = 0x3005;

juce::String repeated(const char* utf8Piece, int times)
{
    juce::String text;
    for (int i = 0; i < times; ++i)
        text << juce::String::fromUTF8(utf8Piece);
    return text;
}
} // namespace

TEST_F(LinkTableTest, FreshBlockCarriesHeaderAndFreeSlots)
{
    auto* table = getLinkTable();
    // Processes map the same bytes, so the size is part of the contract: a field added or widened
    // would shift the slots for a process using the old layout.
    EXPECT_EQ(sizeof(LinkTable), 1575368u);
    EXPECT_EQ(table->header.magic, 0x5A454E54);
    // On a little-endian machine the lowest byte, 0x54 or 'T', comes first, so the number reads as
    // "TNEZ" in memory.
    EXPECT_EQ(std::memcmp(&table->header.magic, "TNEZ", 4), 0);
    EXPECT_EQ(table->header.version, 2);
    for (const auto& s : table->slots)
        EXPECT_EQ(s.owner, 0);
}

TEST_F(LinkTableTest, ReopenKeepsOurBlockAndWipesAForeignOne)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    reopenLinkTableForTesting(blockName.c_str());
    EXPECT_EQ(slot(0).owner, static_cast<std::int64_t>(idA)) << "a block with our magic is used as it is";

    getLinkTable()->header.magic = 0x12345678;
    // This mark sits in a slot nobody claimed, which shows that the wipe covers the whole block
    // and not just the header or the owned slots.
    slot(3).peaks[7] = 0.5f;
    reopenLinkTableForTesting(blockName.c_str());
    EXPECT_EQ(getLinkTable()->header.magic, LinkHeader::expectedMagic);
    EXPECT_EQ(slot(0).owner, 0);
    EXPECT_EQ(slot(3).peaks[7], 0.0f);
}

TEST_F(LinkTableTest, ClaimReleaseAndClaimAgain)
{
    EXPECT_EQ(claimLinkSlot(idA), 0);
    EXPECT_EQ(claimLinkSlot(idB), 1);

    writeLinkName(0, idA, "Lead", 0);
    // A block number no publish has written, so a claim that reset the slot would show.
    slot(0).lastBlock = 77;
    EXPECT_EQ(claimLinkSlot(idA), 0) << "a second claim returns the held slot";
    EXPECT_STREQ(slot(0).name, "Lead") << "and clears nothing";
    EXPECT_EQ(slot(0).lastBlock, 77);

    releaseLinkSlot(0, idB);
    EXPECT_EQ(slot(0).owner, static_cast<std::int64_t>(idA)) << "only the owner releases";
    releaseLinkSlot(0, idA);
    EXPECT_EQ(slot(0).owner, 0);
    EXPECT_EQ(claimLinkSlot(idC), 0);
}

TEST_F(LinkTableTest, HeartbeatKeepsASlotAliveForUnder3000Ms)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    const std::vector<std::pair<std::int64_t, bool>> cases{{0, true}, {2999, true}, {3000, false}, {10000, false}};
    const auto claimedAt = fakeNowMs;
    for (const auto& [age, alive] : cases)
    {
        // Set from the claim time rather than added up, so each age stands on its own.
        fakeNowMs = claimedAt + age;
        EXPECT_EQ(isLinkSlotAlive(0), alive) << "age " << age;
    }
}

TEST_F(LinkTableTest, DeadSlotIsTakenOverAndReset)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    writeLinkName(0, idA, "Old", 1);
    slot(0).lastBlock = 12;
    slot(0).reserved[0] = 9;

    fakeNowMs += 2999;
    EXPECT_EQ(claimLinkSlot(idB), 1) << "still alive at 2999 ms";
    // Slot 0 is now exactly 3000 ms old while slot 1 was claimed 1 ms ago, so only slot 0 can be
    // taken over.
    fakeNowMs += 1;
    EXPECT_EQ(claimLinkSlot(idC), 0) << "dead at 3000 ms";
    EXPECT_EQ(slot(0).owner, static_cast<std::int64_t>(idC));
    EXPECT_EQ(slot(0).heartbeatMs, fakeNowMs);
    // -1 means that no block has been written since the claim; 0 would already name a real block.
    EXPECT_EQ(slot(0).lastBlock, -1);
    EXPECT_EQ(slot(0).kind, 0);
    EXPECT_EQ(slot(0).name[0], 0);
    EXPECT_EQ(slot(0).reserved[0], -1);
    EXPECT_EQ(slot(0).reserved[1], 0);
    EXPECT_EQ(slot(0).reserved[2], 0);
}

TEST_F(LinkTableTest, TheOldOwnerOfATakenSlotWritesNothing)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    fakeNowMs += 3000;
    ASSERT_EQ(claimLinkSlot(idB), 0);
    writeLinkName(0, idB, "New", 0);

    // One full block: if the stale publish got through, peaks[0] would become 0.9 and lastBlock 0.
    // The calls that follow try the other two writes with the old id.
    const float loud[32] = {0.9f};
    publishLinkLevels(0, idA, 0, loud, 32);
    writeLinkName(0, idA, "Stale", 1);
    releaseLinkSlot(0, idA);

    EXPECT_EQ(slot(0).owner, static_cast<std::int64_t>(idB));
    EXPECT_STREQ(slot(0).name, "New");
    EXPECT_EQ(slot(0).kind, 0);
    EXPECT_EQ(slot(0).lastBlock, -1);
    EXPECT_EQ(slot(0).peaks[0], 0.0f);
}

TEST_F(LinkTableTest, TwentyFifthInstanceGetsNoSlot)
{
    // The ids are distinct and never 0, since an owner of 0 marks a free slot. The clock stands
    // still during the loop, so all slots later die at the same moment.
    for (int i = 0; i < LinkTable::slotCount; ++i)
        EXPECT_EQ(claimLinkSlot(0x100 + 2 * static_cast<std::uint64_t>(i) + 1), i);
    EXPECT_EQ(claimLinkSlot(0x9999), -1);
    fakeNowMs += 3000;
    EXPECT_EQ(claimLinkSlot(0x9999), 0) << "once the others stall, the first dead slot is taken";
}

TEST_F(LinkTableTest, InstancesClaimingTogetherGetDifferentSlots)
{
    // -2 differs from both a slot index and the -1 of a failed claim, so a thread that stored
    // nothing would be noticed. Each thread writes only its own element.
    std::vector<int> claimed(LinkTable::slotCount, -2);
    std::vector<std::thread> threads;
    for (int i = 0; i < LinkTable::slotCount; ++i)
        threads.emplace_back(
            [i, &claimed]
            { claimed[static_cast<size_t>(i)] = claimLinkSlot(0x5001 + 2 * static_cast<std::uint64_t>(i)); });
    for (auto& t : threads)
        t.join();

    // As many distinct values as slots, with 0 the lowest and slotCount - 1 the highest, mean that
    // each index was handed out exactly once.
    const std::set<int> distinct(claimed.begin(), claimed.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(LinkTable::slotCount));
    EXPECT_EQ(*distinct.begin(), 0);
    EXPECT_EQ(*distinct.rbegin(), LinkTable::slotCount - 1);
}

TEST_F(LinkTableTest, NamesAreCutTo40CharactersAnd63Bytes)
{
    struct Case
    {
        juce::String name;
        std::string stored;
    };
    const auto euro = std::string("\xe2\x82\xac");
    std::string twentyOneEuros;
    for (int i = 0; i < 21; ++i)
        twentyOneEuros += euro;

    // The limit of 40 characters comes first, then the one of 63 bytes. Forty euro signs take 120
    // bytes and are cut to 21 whole ones, exactly 63 bytes. Forty two-byte letters take 80 bytes;
    // 31 of them fill 62 and the 63rd byte is the first half of the next letter.
    const std::vector<Case> cases{
        {juce::String::fromUTF8("Lead vox \xc2\xb7 Korvane"), "Lead vox \xc2\xb7 Korvane"},
        {repeated("a", 50), std::string(40, 'a')},
        {repeated("\xe2\x82\xac", 40), twentyOneEuros},
        {repeated("\xc3\xa9", 40), std::string(repeated("\xc3\xa9", 31).toRawUTF8()) + "\xc3"},
    };

    ASSERT_EQ(claimLinkSlot(idA), 0);
    for (const auto& c : cases)
    {
        // Filling the field with x first exposes any byte that writeLinkName leaves unwritten
        // behind a short name.
        std::memset(slot(0).name, 'x', sizeof(slot(0).name));
        writeLinkName(0, idA, c.name, 1);
        const std::string stored(slot(0).name, ::strnlen(slot(0).name, 64));
        EXPECT_EQ(stored, c.stored) << c.name;
        EXPECT_LE(stored.size(), 63u);
        for (size_t i = stored.size(); i < 64; ++i)
            ASSERT_EQ(slot(0).name[i], 0) << "zero-filled, byte " << i;
        EXPECT_EQ(slot(0).kind, 1);
    }
}

// A peer must be alive, have a name and not be the slot passed in. The name lookup skips the slot
// in its second argument in the same way and wants the full name, so "Toll" does not find
// "Tollet".
TEST_F(LinkTableTest, PeersAreOtherAliveNamedSlots)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    ASSERT_EQ(claimLinkSlot(idB), 1);
    ASSERT_EQ(claimLinkSlot(idC), 2);
    ASSERT_EQ(claimLinkSlot(0x4007), 3);
    writeLinkName(0, idA, "Own", 0);
    writeLinkName(1, idB, "Tollet", 1);
    // slot 2 stays unnamed
    writeLinkName(3, 0x4007, "Quiet", 0);
    const float samples[32] = {0.25f};
    publishLinkLevels(1, idB, -1, samples, 32);

    auto peers = listLinkPeers(0);
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].slot, 1);
    EXPECT_EQ(peers[0].name, "Tollet");
    EXPECT_FLOAT_EQ(peers[0].level, 0.25f);
    EXPECT_TRUE(peers[0].isTolletKey);
    EXPECT_EQ(peers[1].slot, 3);
    EXPECT_EQ(peers[1].level, 0.0f) << "nothing published yet";
    EXPECT_FALSE(peers[1].isTolletKey);

    EXPECT_EQ(findLinkSlotByName("Tollet", 0), 1);
    EXPECT_EQ(findLinkSlotByName("Tollet", 1), -1) << "never the own slot";
    EXPECT_EQ(findLinkSlotByName("Own", 1), 0);
    EXPECT_EQ(findLinkSlotByName("", 0), -1);
    EXPECT_EQ(findLinkSlotByName("Toll", 0), -1);

    fakeNowMs += 3000;
    EXPECT_TRUE(listLinkPeers(0).empty());
    EXPECT_EQ(findLinkSlotByName("Tollet", 0), -1);
}

TEST_F(LinkTableTest, ReadersSurviveNamesOtherProcessesBroke)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    ASSERT_EQ(claimLinkSlot(idB), 1);

    // No terminating zero and no valid UTF-8 at all.
    std::memset(slot(0).name, 0xFF, sizeof(slot(0).name));
    // Each of the 64 bad bytes is read as one replacement character, and reading stops at the end
    // of the field although no zero is there.
    const auto garbage = readLinkName(slot(0));
    EXPECT_EQ(garbage.length(), 64);
    EXPECT_TRUE(garbage.containsOnly(juce::String::charToString(0xFFFD)));
    EXPECT_EQ(findLinkSlotByName("x", 1), -1);

    // A name whose last character the 63-byte limit cut is listed, and found, without it.
    writeLinkName(0, idA, repeated("\xc3\xa9", 40), 0);
    auto peers = listLinkPeers(1);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers[0].name, repeated("\xc3\xa9", 31));
    // The slot holds 63 bytes but the listed name has only 62, so the search has to compare the
    // name as it is read, not the raw bytes.
    EXPECT_EQ(findLinkSlotByName(peers[0].name.toRawUTF8(), 1), 0);
}

TEST_F(LinkTableTest, PublishingSplitsSamplesOnBlockBoundaries)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    // A rising ramp: each block's peak is its last sample, which shows where the block ended.
    std::vector<float> ramp(100);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = -static_cast<float>(i + 1) / 1000.0f;
    // Position 40 lies in block 1, which ends at 63 and so takes 24 samples with a peak of 0.024.
    // Blocks 2 and 3 take 32 each, up to 0.056 and 0.088, and block 4 gets the last 12. The ramp
    // is negative, so the peaks must be magnitudes.
    publishLinkLevels(0, idA, 40, ramp.data(), 100);

    const std::vector<std::pair<int, float>> expected{{1, 0.024f}, {2, 0.056f}, {3, 0.088f}, {4, 0.100f}};
    for (const auto& [block, peak] : expected)
        EXPECT_FLOAT_EQ(slot(0).peaks[block], peak) << "block " << block;
    EXPECT_EQ(slot(0).peaks[0], 0.0f);
    EXPECT_EQ(slot(0).peaks[5], 0.0f);
    EXPECT_EQ(slot(0).lastBlock, 4);

    // The rest of block 4 arrives in the next call: the block keeps the larger part.
    std::vector<float> quiet(20, 0.05f);
    // Positions 140 to 159 complete block 4, which covers 128 to 159. Its peak of 0.1 beats the
    // new 0.05 and stays.
    publishLinkLevels(0, idA, 140, quiet.data(), 20);
    EXPECT_FLOAT_EQ(slot(0).peaks[4], 0.100f);
    std::vector<float> loud(20, 0.3f);
    slot(0).lastBlock = 4;
    publishLinkLevels(0, idA, 140, loud.data(), 20);
    EXPECT_FLOAT_EQ(slot(0).peaks[4], 0.3f);
    EXPECT_EQ(slot(0).lastBlock, 4);
}

TEST_F(LinkTableTest, PublishingWhileStoppedContinuesAfterTheLastBlock)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    const float samples[32] = {0.5f, 0.7f};
    // Moving the clock after the claim tells a heartbeat renewed by publishing from the one the
    // claim set.
    fakeNowMs += 1234;
    publishLinkLevels(0, idA, -1, samples, 32);
    EXPECT_EQ(slot(0).lastBlock, 0) << "after a claim the first block is 0";
    EXPECT_FLOAT_EQ(slot(0).peaks[0], 0.7f);
    EXPECT_EQ(slot(0).heartbeatMs, fakeNowMs);

    // Position 320 is the start of block 10, so the stopped call after it must write block 11. A
    // negative position means that the transport is stopped.
    publishLinkLevels(0, idA, 320, samples, 32);
    publishLinkLevels(0, idA, -1, samples, 32);
    EXPECT_EQ(slot(0).lastBlock, 11);
    EXPECT_FLOAT_EQ(slot(0).peaks[11], 0.7f);
}

TEST_F(LinkTableTest, ReadingPicksTheBlockTheRingStillHolds)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    // Each peak equals its own index, so the value read back tells which ring entry was chosen.
    for (int i = 0; i < LinkSlot::ringSize; ++i)
        slot(0).peaks[i] = static_cast<float>(i);

    struct Case
    {
        std::int64_t newest, position, lookBack, block;
    };
    const std::int64_t bar = 4 * 32 * 100; // a look-back of 400 blocks
    // A position is divided by 32 to get its block. Block 20100 is not written yet, so 400 blocks
    // back gives 19700; 20500 leads to 20100, still ahead of 20000, and falls back to the newest.
    // For block 20 the result would be -380, so the newest block 10 is used.
    const std::vector<Case> cases{
        {20000, -1, bar, 20000},                           // stopped: the newest block
        {20000, 19000 * 32 + 31, bar, 19000},              // written already
        {20000, (20000 - 16320) * 32, bar, 20000 - 16320}, // the deepest block the ring keeps
        {20000, (20000 - 16321) * 32, bar, 20000},         // one deeper: overwritten, the newest instead
        {20000, 20100 * 32, bar, 20100 - 400},             // not written yet: one bar earlier
        {20000, 20500 * 32, bar, 20000},                   // one bar earlier is still ahead
        {20000, 20100 * 32, 0, 20000},                     // no look-back
        {10, 20 * 32, bar, 10},                            // first bar: one bar earlier is before the song
        {10, 0, bar, 0},
    };
    for (const auto& c : cases)
    {
        slot(0).lastBlock = c.newest;
        // The mask turns a running block number into a ring index, which works only while ringSize
        // is a power of two.
        EXPECT_EQ(readLinkLevel(0, c.position, c.lookBack), static_cast<float>(c.block & (LinkSlot::ringSize - 1)))
            << "newest " << c.newest << " position " << c.position << " look-back " << c.lookBack;
    }
}

TEST_F(LinkTableTest, ReadingADeadOrEmptySlotGivesSilence)
{
    ASSERT_EQ(claimLinkSlot(idA), 0);
    // With every peak at 0.5, a result of 0 can only come from the checks on lastBlock, heartbeat
    // and slot index, not from an unwritten entry.
    std::fill(std::begin(slot(0).peaks), std::end(slot(0).peaks), 0.5f);
    EXPECT_EQ(readLinkLevel(0, 64, 0), 0.0f) << "nothing written since the claim";
    slot(0).lastBlock = 2;
    EXPECT_EQ(readLinkLevel(0, 64, 0), 0.5f);
    fakeNowMs += 3000;
    EXPECT_EQ(readLinkLevel(0, 64, 0), 0.0f);
    EXPECT_EQ(readLinkLevel(-1, 64, 0), 0.0f);
    // Slots run from 0 to 23, so 24 is the first index past the end.
    EXPECT_EQ(readLinkLevel(24, 64, 0), 0.0f);
}

// Each call must cope with a null table: claims and searches give -1, lists are empty, levels are
// 0, and writes and releases simply return.
TEST_F(LinkTableTest, WithoutATableEveryOperationDoesNothing)
{
    closeLinkTable();
    ASSERT_EQ(getLinkTable(), nullptr);
    const float samples[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    EXPECT_EQ(claimLinkSlot(idA), -1);
    EXPECT_FALSE(isLinkSlotAlive(0));
    writeLinkName(0, idA, "x", 0);
    publishLinkLevels(0, idA, 0, samples, 4);
    releaseLinkSlot(0, idA);
    EXPECT_EQ(findLinkSlotByName("x", -1), -1);
    EXPECT_TRUE(listLinkPeers(-1).empty());
    EXPECT_EQ(readLinkLevel(0, 0, 0), 0.0f);
}
