#include "processor/AutoRec.h"

#include <cmath>

namespace
{
constexpr double positionEpsilonBeats = 1e-6;
constexpr double smallestAdvanceBeats = 0.01;
constexpr double largestAdvanceBeats = 4.0;
constexpr double quietBeforePlaybackMs = 400.0;
constexpr float playbackThreshold = 1e-5f;

struct HostTransport
{
    double ppq = 0.0;
    double tempo = 120.0;
    bool isPlaying = false;
    bool isRecording = false;
};

// Without a position in beats the transport counts as stopped at 0 beats and 120 bpm: nothing
// could be written at a meaningful place. A position or tempo that is no finite number counts as
// not given, so that no lane ever holds a point at such a time.
HostTransport readHostTransport(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    HostTransport transport;
    if (!position.hasValue())
        return transport;
    const auto ppq = position->getPpqPosition();
    if (!ppq.hasValue() || !std::isfinite(*ppq))
        return transport;

    transport.ppq = *ppq;
    if (const auto tempo = position->getBpm(); tempo.hasValue() && std::isfinite(*tempo))
        transport.tempo = *tempo;
    transport.isPlaying = position->getIsPlaying();
    transport.isRecording = position->getIsRecording();
    return transport;
}
} // namespace

void AutoRec::takeTransport()
{
    auto* head = processor.getPlayHead();
    takeTransport(head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>{});
}

void AutoRec::takeTransport(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position)
{
    const auto host = readHostTransport(position);
    const double nowMs = now();
    const bool wasPlaying = playing.load();
    const double previousPpq = blockPpq.load();

    if (host.isPlaying)
    {
        const double advance = host.ppq - previousPpq;
        if (!wasPlaying || host.ppq < previousPpq - positionEpsilonBeats ||
            advance > std::max(lastAdvance.load(), smallestAdvanceBeats) * 2.0 + smallestAdvanceBeats)
            jumpFloor.store(host.ppq);
        if (!wasPlaying)
            playStartMs.store(nowMs);
        if (wasPlaying && host.ppq > previousPpq && advance < largestAdvanceBeats)
            lastAdvance.store(advance);
    }

    blockPpq.store(host.ppq);
    bpm.store(host.tempo);
    playing.store(host.isPlaying);
    hostRecording.store(host.isRecording && host.isPlaying);

    while (hostFifo.getNumReady() > 0)
    {
        Event event;
        {
            const auto scope = hostFifo.read(1);
            event = hostBuffer[static_cast<size_t>(scope.startIndex1)];
        }
        if (!host.isPlaying)
            continue;
        event.ppq = host.ppq;
        const auto scope = eventFifo.write(1);
        if (scope.blockSize1 > 0)
            eventBuffer[static_cast<size_t>(scope.startIndex1)] = event;
    }

    blockMs.store(nowMs);
}

void AutoRec::playLanes()
{
    jassert(!inPlaybackSet); // the lock is not re-entrant
    if (!playing.load() || !playbackOn.load() || !anyPoints.load())
        return;
    if (!lock.tryEnter())
        return; // an editor or the state holds the lanes: skip this block

    inPlaybackSet = true;
    const double ppq = blockPpq.load();
    const double ms = blockMs.load();
    for (int index = 0; index < getNumLanes(); ++index)
    {
        const auto& lane = lanes[static_cast<size_t>(index)];
        // Lanes that may not record are not played either ("duck" stays the key strip's).
        if (!lane.recordable || lane.points.empty() || lane.fl || writing[index].load() ||
            ms - lastRealChangeMs[index].load() < quietBeforePlaybackMs)
            continue;

        const float v = lane.valueAt(ppq);
        if (std::abs(v - lane.param->getValue()) > playbackThreshold)
        {
            playedValue[index].store(v);
            echoRings[static_cast<size_t>(index)].push(v, ms);
            lane.param->setValueNotifyingHost(v);
        }
    }
    inPlaybackSet = false;
    lock.exit();
}
