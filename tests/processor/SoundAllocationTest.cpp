// A second line behind the RealtimeSanitizer test: a counting allocator for the paths that test
// cannot watch (automation playback sets parameters, and JUCE's parameter listeners take a lock
// the sanitizer would report). Counts every allocation made on this thread while a block runs.

#include "SoundTestSupport.h"
#include "processor/AutoRec.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingHere = false;
std::atomic<int> allocationsCounted{0};

void* allocate(std::size_t size)
{
    if (countingHere)
        allocationsCounted.fetch_add(1);
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (countingHere)
        allocationsCounted.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (countingHere)
        allocationsCounted.fetch_add(1);
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

using namespace soundtest;

namespace
{
int laneOf(AutoRec& rec, const juce::String& id)
{
    for (int index = 0; index < rec.getNumLanes(); ++index)
        if (rec.lanes[static_cast<size_t>(index)].param->paramID == id)
            return index;
    return -1;
}
} // namespace

TEST(SoundAllocation, TheCounterSeesAnAllocation)
{
    allocationsCounted.store(0);
    countingHere = true;
    void* memory = ::operator new(16);
    countingHere = false;
    ::operator delete(memory);
    EXPECT_EQ(allocationsCounted.load(), 1);
}

TEST(SoundAllocation, BlocksWithAutomationPlaybackAndSettingChangesAllocateNothing)
{
    Rig rig;
    auto& rec = *rig.processor.getAutoRec();
    // A moving lane on a watched parameter and one on a smoothed one.
    rec.setLanePoints(laneOf(rec, "rev_time"), {{0.0, 0.1f, 0.0f}, {64.0, 0.9f, 0.0f}}, false);
    rec.setLanePoints(laneOf(rec, "mix"), {{0.0, 1.0f, 3.0f}, {32.0, 0.0f, 3.0f}}, false);
    rig.set("rev_l1", 1.0f);
    rig.set("rev_l2", 1.0f);
    rig.prepare(48000.0, 64);

    juce::AudioBuffer<float> buffer = noise(20000, 0.5f);
    juce::MidiBuffer midi;
    const float before = rig.processor.getParameterState()->getParameter("rev_time")->getValue();
    allocationsCounted.store(0);
    for (int block = 0; block < 40; ++block)
    {
        countingHere = true;
        rig.processor.processBlock(buffer, midi);
        countingHere = false;
        rig.head.timeInSamples += buffer.getNumSamples();
    }
    EXPECT_EQ(allocationsCounted.load(), 0);
    EXPECT_NE(rig.processor.getParameterState()->getParameter("rev_time")->getValue(), before) << "the lanes did play";
}
