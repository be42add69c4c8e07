#include "processor/LinkTable.h"

#include "core/Utf8Bytes.h"
#include "platform/Platform.h"
#include "platform/SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>

#if !defined(KORVANE_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64))
#define KORVANE_LINK_SSE2 1
#include <emmintrin.h>
#endif

namespace
{
constexpr const char* linkBlockName = "QuarnLink_v2";
constexpr std::int64_t aliveMs = 3000;
constexpr int samplesPerBlock = 32;

// The slot fields are shared with other processes, so std::atomic objects of this process cannot
// guard them; the compiler's atomic builtins act on the mapped memory itself and are lock-free
// for these aligned 32- and 64-bit fields, which makes them atomic across processes too.
template <typename T> T atomicLoad(const T* field) noexcept
{
    return __atomic_load_n(field, __ATOMIC_ACQUIRE);
}

template <typename T> void atomicExchange(T* field, T value) noexcept
{
    (void)__atomic_exchange_n(field, value, __ATOMIC_ACQ_REL);
}

// For the fields only the slot's owner writes while it holds the slot: readers only need what
// was written before a value to be visible once they see it, which a release store gives without
// the locked instruction of an exchange (a plain store on x86).
template <typename T> void atomicPublish(T* field, T value) noexcept
{
    __atomic_store_n(field, value, __ATOMIC_RELEASE);
}

template <typename T> bool atomicCompareExchange(T* field, T expected, T desired) noexcept
{
    return __atomic_compare_exchange_n(field, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

static_assert(__atomic_always_lock_free(sizeof(std::int64_t), nullptr));
static_assert(__atomic_always_lock_free(sizeof(std::int32_t), nullptr));

// The clock a test put in place of the wall clock; null for the wall clock itself, which the
// publish of every block then reads without a call through the pointer.
std::atomic<LinkClock> testLinkClock{nullptr};

bool isAllZero(const LinkTable& table) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&table);
    return std::all_of(bytes, bytes + sizeof(LinkTable), [](unsigned char b) { return b == 0; });
}

// Makes a mapped block usable: an all-zero block (new, or made by another process a moment ago)
// only gets its header; a block that carries anything but our magic belongs to something else
// and is wiped first. A block with our magic is used as it is, whatever its version says.
void prepareBlock(LinkTable& table) noexcept
{
    const auto magic = atomicLoad(&table.header.magic);
    if (magic == LinkHeader::expectedMagic)
        return;

    if (magic != 0 || !isAllZero(table))
        std::memset(static_cast<void*>(&table), 0, sizeof(LinkTable));

    // Stamping by compare-and-swap keeps two processes that open a fresh block together from
    // wiping each other's first claims.
    atomicExchange(&table.header.version, LinkHeader::currentVersion);
    atomicCompareExchange(&table.header.magic, std::int32_t{0}, LinkHeader::expectedMagic);
}

// The block's name; only tests ever change it, before or between their uses of the table.
std::string& blockName()
{
    static std::string name{linkBlockName};
    return name;
}

// The view of the open mapping, or null. Kept outside the mapping: the audio thread's operations
// look here first, so that they skip the static's guard once the table is open.
std::atomic<LinkTable*> openTable{nullptr};

class LinkMapping
{
public:
    LinkMapping() { open(blockName().c_str()); }
    ~LinkMapping() { close(); }

    LinkTable* view() const noexcept { return openTable.load(std::memory_order_acquire); }

    void open(const char* name)
    {
        memory = platform::openSharedMemory(name, sizeof(LinkTable));
        if (memory.data == nullptr || memory.size < sizeof(LinkTable))
        {
            platform::closeSharedMemory(memory);
            return;
        }
        auto* mapped = static_cast<LinkTable*>(memory.data);
        prepareBlock(*mapped);
        openTable.store(mapped, std::memory_order_release);
    }

    void close()
    {
        openTable.store(nullptr, std::memory_order_release);
        platform::closeSharedMemory(memory);
    }

private:
    platform::SharedMemory memory;
};

LinkMapping& mapping()
{
    static LinkMapping instance;
    return instance;
}

LinkSlot* slotAt(int slot) noexcept
{
    if (slot < 0 || slot >= LinkTable::slotCount)
        return nullptr;
    auto* table = openTable.load(std::memory_order_acquire);
    if (table == nullptr)
        table = getLinkTable();
    return table != nullptr ? &table->slots[slot] : nullptr;
}

bool isAlive(const LinkSlot& slot, std::int64_t now) noexcept
{
    return atomicLoad(&slot.owner) != 0 && now - atomicLoad(&slot.heartbeatMs) < aliveMs;
}

bool isOwnedBy(const LinkSlot& slot, std::uint64_t instanceId) noexcept
{
    return instanceId != 0 && atomicLoad(&slot.owner) == static_cast<std::int64_t>(instanceId);
}

// The ring index of a block; a mask rather than %, so that no block number, however wrong, reads
// outside the ring.
int ringIndex(std::int64_t block) noexcept
{
    return static_cast<int>(block & (LinkSlot::ringSize - 1));
}

// The largest |x|, four running maxima at a time; a sample that is no number is passed over.
float peakOf(const float* x, int count) noexcept
{
    float m0 = 0.0f, m1 = 0.0f, m2 = 0.0f, m3 = 0.0f;
    int i = 0;
#if KORVANE_LINK_SSE2
    // The four maxima as the lanes of one register: max(|x|, kept) keeps the running value where
    // |x| is no number, as std::max(kept, |x|) does.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 m = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4)
        m = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + i), magnitude), m);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, m);
    m0 = lanes[0];
    m1 = lanes[1];
    m2 = lanes[2];
    m3 = lanes[3];
#else
    for (; i + 4 <= count; i += 4)
    {
        m0 = std::max(m0, std::abs(x[i]));
        m1 = std::max(m1, std::abs(x[i + 1]));
        m2 = std::max(m2, std::abs(x[i + 2]));
        m3 = std::max(m3, std::abs(x[i + 3]));
    }
#endif
    for (; i < count; ++i)
        m0 = std::max(m0, std::abs(x[i]));
    return std::max(std::max(m0, m1), std::max(m2, m3));
}

// A private copy of a slot's name, so that one reading sees one state of bytes that another
// process may be rewriting.
struct NameCopy
{
    explicit NameCopy(const LinkSlot& slot) noexcept
    {
        std::memcpy(bytes, slot.name, sizeof(bytes));
        length = boundedUtf8Length(bytes, sizeof(bytes));
    }

    char bytes[LinkSlot::nameBytes];
    std::size_t length = 0;
};
} // namespace

LinkTable* getLinkTable()
{
    return mapping().view();
}

void closeLinkTable()
{
    mapping().close();
}

std::string reopenLinkTableForTesting(const char* newBlockName)
{
    auto previous = blockName();
    blockName() = newBlockName;
    auto& table = mapping();
    table.close();
    table.open(newBlockName);
    return previous;
}

std::int64_t linkNowMs()
{
    if (const auto testClock = testLinkClock.load(std::memory_order_relaxed); __builtin_expect(testClock != nullptr, 0))
        return testClock();
    // Every publish stamps the heartbeat, and liveness is judged in seconds: the wall clock as of
    // the last timer tick does, at a fraction of the cost of a precise reading.
    return platform::coarseWallClockMs();
}

void setLinkClockForTesting(LinkClock clock)
{
    testLinkClock.store(clock, std::memory_order_relaxed);
}

bool isLinkSlotAlive(int slot)
{
    const auto* s = slotAt(slot);
    return s != nullptr && isAlive(*s, linkNowMs());
}

int claimLinkSlot(std::uint64_t instanceId)
{
    auto* table = getLinkTable();
    if (table == nullptr || instanceId == 0)
        return -1;
    const auto token = static_cast<std::int64_t>(instanceId);

    // A slot the instance already holds is returned as it is, even when a lower slot has died
    // meanwhile: one instance never holds two slots.
    for (int i = 0; i < LinkTable::slotCount; ++i)
        if (atomicLoad(&table->slots[i].owner) == token)
            return i;

    for (int i = 0; i < LinkTable::slotCount; ++i)
    {
        auto& slot = table->slots[i];
        const auto now = linkNowMs();
        const auto owner = atomicLoad(&slot.owner);
        if (owner != 0 && isAlive(slot, now))
            continue;

        // The heartbeat is refreshed before the swap: between the swap and a later refresh a
        // third instance would still see the old heartbeat, think the slot dead and take it
        // from us. A failed swap leaves a heartbeat that the winner rewrites anyway, and a free
        // slot is free whatever its heartbeat says.
        atomicExchange(&slot.heartbeatMs, now);
        if (!atomicCompareExchange(&slot.owner, owner, token))
            continue;

        atomicExchange(&slot.heartbeatMs, now);
        atomicExchange(&slot.lastBlock, std::int64_t{-1});
        atomicExchange(&slot.kind, std::int32_t{0});
        slot.reserved[0] = -1;
        slot.reserved[1] = 0;
        slot.reserved[2] = 0;
        std::memset(slot.name, 0, sizeof(slot.name));
        return i;
    }
    return -1;
}

void releaseLinkSlot(int slot, std::uint64_t instanceId)
{
    if (auto* s = slotAt(slot); s != nullptr && instanceId != 0)
        atomicCompareExchange(&s->owner, static_cast<std::int64_t>(instanceId), std::int64_t{0});
}

void writeLinkName(int slot, std::uint64_t instanceId, const juce::String& name, int kind)
{
    auto* s = slotAt(slot);
    if (s == nullptr || !isOwnedBy(*s, instanceId))
        return;

    // Built aside and copied in one go, so that a reader never finds the name emptied.
    char bytes[LinkSlot::nameBytes]{};
    const auto utf8 = name.substring(0, LinkSlot::nameCharacters).toStdString();
    std::memcpy(bytes, utf8.data(), std::min(utf8.size(), sizeof(bytes) - 1));
    std::memcpy(s->name, bytes, sizeof(bytes));
    atomicExchange(&s->kind, static_cast<std::int32_t>(kind));
}

int findLinkSlotByName(const char* utf8Name, int ownSlot)
{
    auto* table = getLinkTable();
    if (table == nullptr || utf8Name == nullptr || utf8Name[0] == 0)
        return -1;
    // A name longer than the field can never match; stop counting there.
    std::size_t wantedLength = 0;
    while (wantedLength <= static_cast<std::size_t>(LinkSlot::nameBytes) && utf8Name[wantedLength] != 0)
        ++wantedLength;
    if (wantedLength > static_cast<std::size_t>(LinkSlot::nameBytes))
        return -1;

    const auto now = linkNowMs();
    for (int i = 0; i < LinkTable::slotCount; ++i)
    {
        if (i == ownSlot || !isAlive(table->slots[i], now))
            continue;
        const NameCopy stored(table->slots[i]);
        if (stored.length == wantedLength && std::memcmp(stored.bytes, utf8Name, wantedLength) == 0)
            return i;
    }
    return -1;
}

std::vector<LinkPeer> listLinkPeers(int ownSlot)
{
    std::vector<LinkPeer> peers;
    auto* table = getLinkTable();
    if (table == nullptr)
        return peers;

    const auto now = linkNowMs();
    for (int i = 0; i < LinkTable::slotCount; ++i)
    {
        const auto& slot = table->slots[i];
        if (i == ownSlot || !isAlive(slot, now))
            continue;
        auto name = readLinkName(slot);
        if (name.isEmpty())
            continue;

        LinkPeer peer;
        peer.slot = i;
        peer.name = name;
        const auto newest = atomicLoad(&slot.lastBlock);
        peer.level = newest >= 0 ? slot.peaks[ringIndex(newest)] : 0.0f;
        peer.isTolletKey = atomicLoad(&slot.kind) == 1;
        peers.push_back(std::move(peer));
    }
    return peers;
}

float readLinkLevel(int slot, std::int64_t position, std::int64_t lookBack)
{
    const auto* s = slotAt(slot);
    if (s == nullptr || !isAlive(*s, linkNowMs()))
        return 0.0f;
    const auto newest = atomicLoad(&s->lastBlock);
    if (newest < 0)
        return 0.0f;

    const auto wanted = position >= 0 ? position / samplesPerBlock : newest;
    auto block = newest;
    if (newest < wanted)
    {
        // The source has not written that far yet: read the same place one look-back earlier.
        // Early in the song that place lies before the start; the newest block stands in then.
        if (lookBack > 0)
        {
            const auto earlier = wanted - lookBack / samplesPerBlock;
            if (earlier >= 0 && newest >= earlier && newest - LinkSlot::usableDepth < earlier)
                block = earlier;
        }
    }
    else if (wanted >= newest - LinkSlot::usableDepth)
    {
        block = wanted;
    }
    return s->peaks[ringIndex(block)];
}

void publishLinkLevels(int slot, std::uint64_t instanceId, std::int64_t position, const float* samples, int count)
{
    auto* s = slotAt(slot);
    if (s == nullptr || !isOwnedBy(*s, instanceId))
        return;

    atomicPublish(&s->heartbeatMs, linkNowMs());
    if (samples == nullptr || count <= 0)
        return;

    const auto stored = atomicLoad(&s->lastBlock);
    if (position < 0)
        position = stored * samplesPerBlock + samplesPerBlock;

    int start = 0;
    while (start < count)
    {
        const auto block = (position + start) / samplesPerBlock;
        const auto end = static_cast<int>(std::min<std::int64_t>(count, (block + 1) * samplesPerBlock - position));
        auto value = peakOf(samples + start, end - start);
        // A block split between two calls keeps the larger of its two parts.
        if (start == 0 && block == stored)
            value = std::max(value, s->peaks[ringIndex(block)]);
        s->peaks[ringIndex(block)] = value;
        atomicPublish(&s->lastBlock, block);
        start = end;
    }
}

void prefetchLinkSlot(int slot) noexcept
{
    if (const auto* s = slotAt(slot))
        __builtin_prefetch(s, 1);
}

juce::String readLinkName(const LinkSlot& slot)
{
    const NameCopy copy(slot);
    return utf8FromBytes(copy.bytes, copy.length);
}
