#pragma once

#include "processor/AutoRec.h"
#include "processor/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace autorectest
{
// A host transport that the test moves by hand.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition(ppq);
        info.setBpm(bpm);
        info.setIsPlaying(playing);
        info.setIsRecording(recording);
        return info;
    }

    double ppq = 0.0;
    double bpm = 120.0;
    bool playing = false;
    bool recording = false;
};

// Counts what a parameter tells its listeners.
struct CountingListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    std::atomic<int> values{0}, begins{0}, ends{0};
};

// A recorder on the real parameter set, driven by a fake clock and play head: blocks and timer
// ticks happen only when the test calls them.
class RecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.setPlayHead(&head);
        rec = std::make_unique<AutoRec>(processor, &KorvaneProcessor::isRecordableParameter,
                                        [this] { return clockMs.load(); });
    }

    void TearDown() override
    {
        rec.reset();
        processor.setPlayHead(nullptr);
    }

    int lane(const juce::String& id) const
    {
        for (int index = 0; index < rec->getNumLanes(); ++index)
            if (rec->lanes[static_cast<size_t>(index)].param->paramID == id)
                return index;
        ADD_FAILURE() << "no lane for " << id;
        return -1;
    }

    juce::RangedAudioParameter& param(const juce::String& id) const
    {
        return *rec->lanes[static_cast<size_t>(lane(id))].param;
    }

    const std::vector<AutoRec::Point>& points(const juce::String& id) const
    {
        return rec->lanes[static_cast<size_t>(lane(id))].points;
    }

    const std::vector<AutoRec::Point>& hostPoints(const juce::String& id) const
    {
        return rec->lanes[static_cast<size_t>(lane(id))].flPoints;
    }

    void advance(double ms) { clockMs.store(clockMs.load() + ms); }

    // The audio thread's first step of a block at this position.
    void block(double ppq, bool playing = true)
    {
        head.ppq = ppq;
        head.playing = playing;
        rec->takeTransport();
    }

    // Time passes, a block arrives and the recorder's timer ticks.
    void step(double ms, double ppq)
    {
        advance(ms);
        block(ppq);
        rec->timerCallback();
    }

    // The host sets a parameter from its own thread (automation, or the echo of a user move).
    static void hostSends(juce::RangedAudioParameter& parameter, float value)
    {
        std::thread hostThread([&parameter, value] { parameter.setValueNotifyingHost(value); });
        hostThread.join();
    }

    KorvaneProcessor processor;
    FakePlayHead head;
    std::atomic<double> clockMs{10000.0};
    std::unique_ptr<AutoRec> rec;
};
} // namespace autorectest
