#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The table that the maker's plug-ins share through named memory: every instance holds one slot,
// writes its name there and publishes the envelope of its input (the peak of every 32 samples,
// indexed by the song position in 32-sample blocks), so that an instance on another track can use
// it as a key without any routing in the host.
//
// Threads: getLinkTable's first use, claimLinkSlot, writeLinkName and releaseLinkSlot run on the
// host's preparation and message threads; listLinkPeers and isLinkSlotAlive on the message thread;
// publishLinkLevels, readLinkLevel and findLinkSlotByName also on the audio thread, where they
// neither allocate nor lock. Other processes write the same memory at any time.
//
// When the block is unavailable every operation does nothing and reads give 0, -1 or nothing;
// slot numbers outside 0..23 are ignored.

// Byte layout of the shared block. Every process of every build maps it, so the layout is fixed
// to the byte (little-endian, natural alignment, no padding).
struct LinkHeader
{
    static constexpr std::int32_t expectedMagic = 0x5A454E54; // the bytes "TNEZ"
    static constexpr std::int32_t currentVersion = 2;

    std::int32_t magic;
    std::int32_t version;
};

struct LinkSlot
{
    static constexpr int ringSize = 16384;
    // The ring's usable depth: the writer may be filling the blocks just past the newest one.
    static constexpr std::int64_t usableDepth = 16320;
    static constexpr int nameBytes = 64;
    static constexpr int nameCharacters = 40;

    std::int64_t heartbeatMs; // wall clock of the owner's last publish or of the claim
    std::int64_t owner;       // the owner's instance id, 0 = free; changed only by compare-and-swap
    std::int64_t lastBlock;   // last block written (song position in samples / 32), -1 after a claim
    std::int32_t kind;        // 0 for this product, 1 for the maker's Tollet key plug-in
    char name[nameBytes];     // UTF-8, at most 63 bytes, zero-filled (other writers may break that)
    float peaks[ringSize];    // block b is stored at b mod ringSize
    std::int32_t reserved[3];
};

struct LinkTable
{
    static constexpr int slotCount = 24;
    static constexpr std::size_t byteSize = 1575368;

    LinkHeader header;
    LinkSlot slots[slotCount];
};

static_assert(sizeof(LinkHeader) == 8);
static_assert(offsetof(LinkSlot, heartbeatMs) == 0);
static_assert(offsetof(LinkSlot, owner) == 8);
static_assert(offsetof(LinkSlot, lastBlock) == 16);
static_assert(offsetof(LinkSlot, kind) == 24);
static_assert(offsetof(LinkSlot, name) == 28);
static_assert(offsetof(LinkSlot, peaks) == 92);
static_assert(offsetof(LinkSlot, reserved) == 65628);
static_assert(sizeof(LinkSlot) == 65640);
static_assert(offsetof(LinkTable, slots) == 8);
static_assert(sizeof(LinkTable) == LinkTable::byteSize);

// One other instance as the key strip lists it.
struct LinkPeer
{
    int slot = -1;
    juce::String name;
    float level = 0.0f; // the peak of the slot's newest block, 0 before it wrote one
    bool isTolletKey = false;
};

// The process-wide mapping, opened on first use; null when the block is unavailable.
LinkTable* getLinkTable();

// Unmaps the table. The static that holds the mapping does this when the module unloads.
void closeLinkTable();

// Closes the current mapping and maps the block of another name instead, so that tests work on
// a private table and never on the one a real host shares; returns the name used before. Not for
// use while audio runs.
std::string reopenLinkTableForTesting(const char* blockName);

// Wall-clock milliseconds, the same clock in every process.
std::int64_t linkNowMs();

// Replaces the clock behind linkNowMs (nullptr restores the wall clock); for tests.
using LinkClock = std::int64_t (*)();
void setLinkClockForTesting(LinkClock clock);

// True when the slot has an owner whose last heartbeat is less than 3000 ms old.
bool isLinkSlotAlive(int slot);

// Takes a free or dead slot for the instance (or returns the one it already holds): 0..23, or -1.
int claimLinkSlot(std::uint64_t instanceId);

// Frees the slot if the instance still owns it.
void releaseLinkSlot(int slot, std::uint64_t instanceId);

// Stores the first 40 characters of the name (at most 63 bytes of UTF-8) and the kind, while the
// slot still belongs to the instance.
void writeLinkName(int slot, std::uint64_t instanceId, const juce::String& name, int kind);

// The first alive slot other than ownSlot whose name equals utf8Name; -1 when none or the name is
// empty. Audio thread safe.
int findLinkSlotByName(const char* utf8Name, int ownSlot);

// The other alive slots that carry a name. Message thread (allocates).
std::vector<LinkPeer> listLinkPeers(int ownSlot);

// The key source's peak at a song position in samples (negative when the song does not play),
// looking one look-back earlier when the source has not reached that position yet. Audio thread.
float readLinkLevel(int slot, std::int64_t position, std::int64_t lookBack);

// Stores the block peaks of `count` samples that start at a song position in samples (negative
// when the song does not play: then after the slot's last block) and refreshes the heartbeat,
// while the slot still belongs to the instance. Audio thread.
void publishLinkLevels(int slot, std::uint64_t instanceId, std::int64_t position, const float* samples, int count);

// Asks the cache for the slot's owner, heartbeat and last block, which the next publish reads
// and writes. Audio thread; changes nothing.
void prefetchLinkSlot(int slot) noexcept;

// The slot's name as a string: bounded to its 64 bytes, a character cut at the end dropped and
// invalid bytes replaced, whatever another process left there. Message thread (allocates).
juce::String readLinkName(const LinkSlot& slot);
