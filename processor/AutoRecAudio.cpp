#include "processor/AutoRec.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double positionEpsilonBeats = 1e-6;
constexpr double smallestAdvanceBeats = 0.01;
constexpr double largestAdvanceBeats = 4.0;
constexpr double quietBeforePlaybackMs = 400.0;
constexpr float playbackThreshold = 1e-5f;
} // namespace

void AutoRec::takeTransport()
{
    auto* head = processor.getPlayHead();
    const auto position = head != nullptr ? head->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>{};
    if (!position.hasValue())
        return takeTransport(Transport{});
    constexpr double notGiven = std::numeric_limits<double>::quiet_NaN();
    takeTransport(transportOf(position->getPpqPosition().orFallback(notGiven), position->getBpm().orFallback(notGiven),
                              position->getIsPlaying(), position->getIsRecording()));
}

void AutoRec::takeTransport(const Transport& host, double nowMs)
{
    // The values taken here are each read on their own by the timer and the editors, so release
    // stores publish them: no reader needs an order among them beyond what a release gives.
    const bool wasPlaying = playing.load();
    const double previousPpq = blockPpq.load();

    if (host.isPlaying)
    {
        const double advance = host.ppq - previousPpq;
        if (!wasPlaying || host.ppq < previousPpq - positionEpsilonBeats ||
            advance > std::max(lastAdvance.load(), smallestAdvanceBeats) * 2.0 + smallestAdvanceBeats)
            jumpFloor.store(host.ppq, std::memory_order_release);
        if (!wasPlaying)
            playStartMs.store(nowMs, std::memory_order_release);
        if (wasPlaying && host.ppq > previousPpq && advance < largestAdvanceBeats)
            lastAdvance.store(advance, std::memory_order_release);
    }

    blockPpq.store(host.ppq, std::memory_order_release);
    bpm.store(host.tempo, std::memory_order_release);
    playing.store(host.isPlaying, std::memory_order_release);
    hostRecording.store(host.isRecording && host.isPlaying, std::memory_order_release);

    if (hostFifo.getNumReady() > 0)
        forwardHostMoves(host);

    blockMs.store(nowMs, std::memory_order_release);
}

void AutoRec::forwardHostMoves(const Transport& host)
{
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
}

void AutoRec::playLanes()
{
    jassert(!inPlaybackSet); // the lock is not re-entrant
    // Without any drawn point there is nothing to play: asked first, as most sessions have none.
    if (!anyPoints.load() || !playing.load() || !playbackOn.load())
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
