// Cost of the recorder's two audio-thread steps per block, with every recordable lane holding a
// long recorded ramp: once while the played values move every block (each lane is set on the
// host side), once while they already match (evaluation and comparison only).

#include "processor/AutoRec.h"
#include "processor/KorvaneProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int pointsPerLane = 2000;
constexpr double beatsPerBlock = 512.0 / 48000.0 * 2.0; // 512 samples at 48 kHz, 120 bpm

class MovingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition(ppq);
        info.setBpm(120.0);
        info.setIsPlaying(true);
        return info;
    }

    double ppq = 0.0;
};

void fillLanes(AutoRec& rec, bool moving)
{
    for (const auto& [index, name] : rec.getRecordableLanes())
    {
        std::vector<AutoRec::Point> points;
        for (int i = 0; i < pointsPerLane; ++i)
        {
            const float value = moving ? static_cast<float>(i % 2) : 0.5f;
            points.push_back({static_cast<double>(i), value, 0.0f});
        }
        rec.setLanePoints(index, std::move(points), false);
    }
}

void runBlocks(benchmark::State& state, bool moving)
{
    juce::ScopedJuceInitialiser_GUI juce;
    KorvaneProcessor processor;
    MovingPlayHead head;
    processor.setPlayHead(&head);
    auto& rec = *processor.getAutoRec();
    fillLanes(rec, moving);

    for (auto _ : state)
    {
        head.ppq += beatsPerBlock;
        if (head.ppq > pointsPerLane - 1)
            head.ppq = 0.0;
        rec.takeTransport();
        rec.playLanes();
    }
    processor.setPlayHead(nullptr);
}

void playLanesWhileValuesMove(benchmark::State& state)
{
    runBlocks(state, true);
}

void playLanesWhileValuesMatch(benchmark::State& state)
{
    runBlocks(state, false);
}
} // namespace

BENCHMARK(playLanesWhileValuesMove);
BENCHMARK(playLanesWhileValuesMatch);
