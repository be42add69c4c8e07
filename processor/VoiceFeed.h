#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace ombry
{
// One anti-alias section in transposed direct form II. Starts as a pass-through.
struct FeedLowPass
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process(float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }
};

// The low-passed, decimated mono input that the audio thread hands to the pitch scan. The audio
// thread is the single producer, the scan on the message thread the single consumer.
struct VoiceFeed
{
    static constexpr int capacity = 0x20000;

    VoiceFeed() : ring(static_cast<float*>(::operator new[](sizeof(float) * capacity, std::align_val_t(32))))
    {
        std::fill(ring.get(), ring.get() + capacity, 0.0f);
    }

    // Audio thread: filter, decimate and push one mono sample (dropped when the ring is full).
    void push(float sample) noexcept
    {
        const float filtered = lowPass2.process(lowPass1.process(sample));
        if (++decimationCounter < decimation.load(std::memory_order_relaxed))
            return;
        decimationCounter = 0;
        int start1, size1, start2, size2;
        fifo.prepareToWrite(1, start1, size1, start2, size2);
        if (size1 > 0)
        {
            ring[static_cast<size_t>(start1)] = filtered;
            fifo.finishedWrite(1);
        }
    }

    struct AlignedDelete
    {
        void operator()(float* p) const noexcept { ::operator delete[](p, std::align_val_t(32)); }
    };

    juce::AbstractFifo fifo{capacity};
    std::unique_ptr<float[], AlignedDelete> ring;
    std::atomic<bool> enabled{false};
    // Written by the preparation thread, read by the audio thread and by the scan on the message
    // thread: atomics, so that no reader ever sees a torn or stale-forever value.
    std::atomic<int> decimation{4};
    int decimationCounter = 0;
    FeedLowPass lowPass1, lowPass2;
    std::atomic<double> analysisRate{44100.0};
    std::vector<float> analysisBuffer;
    std::vector<float> pitchList;
    float lastPitch = 0.0f;
};
} // namespace ombry
