/*
 * Takes the host transport at the start of a block, passes queued host moves on to the timer and
 * sets parameters to the values of their drawn lanes. takeTransport has to run before
 * playDrawnLanes, which reads the position and time it left in blockPpq and blockMs. Neither step
 * waits: a busy lock or a full queue costs a skipped block or a dropped move.
 */
#include "processor/AutoRec.h"

#include <cmath>
#include <limits>

namespace
{
// A lane whose last real change is 399 ms old stays silent; at 400 ms it plays again.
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

void AutoRec::forwardHostMoves(const Transport& host)
{
    while (hostFifo.getNumReady() > 0)
    {
        // The inner scope ends the read and frees the slot before the loop asks for the next move.
        Event event;
        {
            const auto scope = hostFifo.read(1);
            event = hostBuffer[static_cast<size_t>(scope.startIndex1)];
        }
        // Tested after the read, so a stopped song still drains the queue and no old move gets
        // stamped with a later position.
        if (!host.isPlaying)
            continue;
        event.ppq = host.ppq;
        const auto scope = eventFifo.write(1);
        if (scope.blockSize1 > 0)
            eventBuffer[static_cast<size_t>(scope.startIndex1)] = event;
    }
}

void AutoRec::playDrawnLanes()
{
    jassert(!inPlaybackSet); // the lock is not re-entrant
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
            // setValueNotifyingHost calls its listeners before it returns, so the played value and
            // its echo entry must be in place first.
            playedValue[index].store(v);
            echoRings[static_cast<size_t>(index)].push(v, ms);
            lane.param->setValueNotifyingHost(v);
        }
    }
    inPlaybackSet = false;
    lock.exit();
}
