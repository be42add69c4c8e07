#include "processor/AutoRec.h"

#include "platform/Platform.h"

#include <algorithm>
#include <cmath>

// Thread-local because a listener callback runs on the thread that sets the parameter: a flag
// raised here silences our own sets, while a change made at the same moment on another thread is
// still seen.
thread_local bool AutoRec::inPlaybackSet = false;
thread_local bool AutoRec::inTimerSend = false;

namespace
{
constexpr int tickPeriodMs = 33;
// A move without a gesture has no release event, so its end is inferred: a move at 1000 ms keeps
// the lane writing until 1350 ms, and each further move pushes that end back.
constexpr double writeHoldMs = 350.0;
constexpr double echoWindowMs = 2000.0;
constexpr float echoTolerance = 2e-5f;
constexpr float hostChangeThreshold = 1e-5f;
constexpr float playedDeviation = 1e-4f;
constexpr double quietBeforePlaybackMs = 400.0;
constexpr double rearmWindowMs = 300.0;
constexpr double handOffLimitMs = 1500.0;
constexpr float handOffMovingThreshold = 0.002f;
constexpr double lateHostMs = 3000.0;
constexpr float lateHostTolerance = 0.01f;
constexpr float gestureResendThreshold = 1e-6f;
constexpr double estimateWindowMs = 200.0;

// A run restarts when the playhead went back by more than this (beats).
constexpr double jumpBackBeats = 0.05;
// Host moves further apart than this (beats or ms) start a new host-automation run.
constexpr double hostRunGapBeats = 2.0;
constexpr double hostRunGapMs = 1000.0;
constexpr double hostInRangeTailBeats = 0.25;
constexpr double hostMovingLookBackBeats = 0.5;
constexpr double gestureRangeMarginBeats = 0.5;
constexpr double longestTickMs = 200.0;
constexpr int immediateRetries = 20;

// Erases the points in (from, to] and returns where a point at `to` belongs.
std::vector<AutoRec::Point>::iterator punchIn(std::vector<AutoRec::Point>& points, double from, double to)
{
    // Both searches use upper_bound so that a point exactly at `from`, the one the previous write
    // left, survives and one exactly at `to` goes. With points at 1, 2 and 3, punching from 1 to 3
    // erases 2 and 3 and returns the place after 1. When `from` equals `to` nothing is erased.
    auto first = std::upper_bound(points.begin(), points.end(), from,
                                  [](double x, const AutoRec::Point& p) { return x < p.time; });
    auto last = std::upper_bound(first, points.end(), to, [](double x, const AutoRec::Point& p) { return x < p.time; });
    return points.erase(first, last);
}
} // namespace

// ---- echo ring ------------------------------------------------------------------------------

AutoRec::EchoRing::EchoRing()
{
    // Unused slots hold a value outside 0..1 and a time far in the past, so they can't match in
    // holds().
    for (auto& value : values)
        value.store(-1.0f);
    for (auto& time : times)
        time.store(-1e12);
}

void AutoRec::EchoRing::push(float value, double nowMs) noexcept
{
    // The mask clears the sign bit, which keeps the slot index in 0..31 even after the counter
    // wraps to negative numbers.
    const int slot = (counter.fetch_add(1) & 0x7fffffff) % size;
    // The value goes in before its time, and holds() reads the time first. A reader that sees the
    // fresh time therefore can't pair it with the value that the slot held before.
    values[static_cast<size_t>(slot)].exchange(value);
    times[static_cast<size_t>(slot)].exchange(nowMs);
}

bool AutoRec::EchoRing::holds(float value, double nowMs) const noexcept
{
    for (size_t slot = 0; slot < static_cast<size_t>(size); ++slot)
        if (nowMs - times[slot].load() < echoWindowMs && std::abs(values[slot].load() - value) <= echoTolerance)
            return true;
    return false;
}

// ---- life -----------------------------------------------------------------------------------

AutoRec::AutoRec(juce::AudioProcessor& owner, std::function<bool(const juce::String&)> isRecordable, Clock clockToUse)
    : clock(clockToUse ? std::move(clockToUse) : Clock(platform::highResolutionMs)), processor(owner)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const int index = ranged->getParameterIndex();
        if (index < 0)
            continue;
        if (static_cast<size_t>(index) >= laneOfParam.size())
            laneOfParam.resize(static_cast<size_t>(index) + 1, -1);
        laneOfParam[static_cast<size_t>(index)] = static_cast<int>(lanes.size());

        Lane lane;
        lane.param = ranged;
        lane.recordable = isRecordable != nullptr && isRecordable(ranged->paramID);
        lanes.push_back(std::move(lane));
    }

    const int count = getNumLanes();
    writing.allocate(count, false);
    lastHostValue.allocate(count, -1.0f);
    lastRealChangeMs.allocate(count, -1e12);
    lastEventMs.allocate(count, -1e12);
    playedValue.allocate(count, -1.0f);
    flMirror.allocate(count, false);
    flMuted.allocate(count, false);
    flMutedLastMs.allocate(count, -1e12);
    echoRings = std::make_unique<EchoRing[]>(static_cast<size_t>(count));
    eventBuffer.resize(static_cast<size_t>(eventCapacity));
    hostBuffer.resize(static_cast<size_t>(hostCapacity));

    for (auto& lane : lanes)
        if (lane.recordable)
            lane.param->addListener(this);

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer(tickPeriodMs);
}

AutoRec::~AutoRec()
{
    // Stopped first, so that no tick can open a gesture again while they are being closed below.
    stopTimer();

    // A host left inside an open gesture would keep its automation write mode on this
    // parameter; close what we opened while we are still its listener.
    inTimerSend = true;
    for (auto& lane : lanes)
        if (lane.gestureOpen)
        {
            lane.param->endChangeGesture();
            lane.gestureOpen = false;
        }
    inTimerSend = false;

    for (auto& lane : lanes)
        if (lane.recordable)
            lane.param->removeListener(this);
}

void AutoRec::startTimerIfNeeded()
{
    if (!isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer(tickPeriodMs);
}

bool AutoRec::onMessageThread() const
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}

int AutoRec::laneOfParameter(int parameterIndex) const noexcept
{
    if (parameterIndex < 0 || static_cast<size_t>(parameterIndex) >= laneOfParam.size())
        return -1;
    return laneOfParam[static_cast<size_t>(parameterIndex)];
}

// ---- lock -----------------------------------------------------------------------------------

void AutoRec::lockSpinning()
{
    // The lock is not re-entrant: playback holds it while it sets parameters, and only the
    // listener's early return keeps that thread from coming back here.
    jassert(!inPlaybackSet);
    if (lock.tryEnter())
        return;
    for (int attempt = 0; attempt < immediateRetries; ++attempt)
        if (lock.tryEnter())
            return;
    while (!lock.tryEnter())
        platform::yieldThread();
}

bool AutoRec::tryLockBriefly()
{
    // Makes up to 21 attempts without yielding and then gives up, for callers that may already
    // hold a lock which the owner of ours is waiting for.
    jassert(!inPlaybackSet);
    for (int attempt = 0; attempt <= immediateRetries; ++attempt)
        if (lock.tryEnter())
            return true;
    return false;
}

void AutoRec::markLanesChanged()
{
    bool any = false;
    for (const auto& lane : lanes)
        any = any || !lane.points.empty();
    // Lets sendToHostRecording skip its work without taking the lock, so it has to follow every
    // edit that adds or empties points.
    anyPoints.store(any);
    ++changeCounter;
}

void AutoRec::setClock(Clock newClock)
{
    clock = newClock ? std::move(newClock) : Clock(platform::highResolutionMs);
}

// ---- position -------------------------------------------------------------------------------

double AutoRec::nowPpq() const
{
    if (!playing.load())
        return blockPpq.load();
    // The estimate runs one block behind the clock. With a block at beat 8, 120 bpm, a 10 ms block
    // and 30 ms elapsed, it gives 8 + 20 / 60000 * 120 = 8.04. Elapsed time is capped at 200 ms,
    // so the position stops advancing when blocks stop arriving.
    const double elapsed = juce::jlimit(0.0, estimateWindowMs, now() - blockMs.load());
    const double p = blockPpq.load() + (elapsed - blockSeconds.load() * 1000.0) / 60000.0 * bpm.load();
    // Just after a block starts the lag puts the estimate before the block itself; the floor
    // limits how far back it may reach.
    return std::max(p, jumpFloor.load());
}

// ---- listener -------------------------------------------------------------------------------

void AutoRec::parameterValueChanged(int parameterIndex, float newValue)
{
    // Our own sets come back through here; they must return before anything touches the lock.
    if (inPlaybackSet || inTimerSend)
        return;
    const int index = laneOfParameter(parameterIndex);
    if (index < 0)
        return;
    auto& lane = lanes[static_cast<size_t>(index)];
    const double nowMs = now();

    if (onMessageThread())
    {
        // Remembered even when nothing is recorded, because the host may send this value back on
        // another thread, where it must not pass for host automation.
        echoRings[static_cast<size_t>(index)].push(newValue, nowMs);
        if (armed.load() && playing.load() && lane.recordable)
        {
            if (!lane.touched)
            {
                // Only the first move of a hold starts a new run. Later moves continue it, so the
                // points between them are punched over without a gap.
                if (lane.holdUntilMs <= 0.0)
                    lane.writeFrom = -1.0;
                lane.holdUntilMs = nowMs + writeHoldMs;
                writing[index].store(true);
            }
            writeNow(index, true);
            startTimerIfNeeded();
        }
        return;
    }

    if (!lane.recordable)
        return;

    // An echo still updates the last host value, so the next genuine value is compared with what
    // the host really sent last, but it counts neither as an event nor as a change.
    if (echoRings[static_cast<size_t>(index)].holds(newValue, nowMs))
    {
        lastHostValue[index].store(newValue);
        return;
    }

    const float previous = lastHostValue[index].exchange(newValue);
    const bool changed = previous >= 0.0f && std::abs(newValue - previous) > hostChangeThreshold;

    if (flMuted[index].load())
    {
        // After a hand-off a single change is not enough to give the lane back to the host.
        // Changes at 0 and 400 ms leave it muted; changes at 0 and 250 ms lift the mute, and the
        // second one is then handled as a normal move.
        if (!changed)
            return;
        const double previousMutedMove = flMutedLastMs[index].exchange(nowMs);
        if (nowMs - previousMutedMove >= rearmWindowMs)
            return;
        flMuted[index].store(false);
    }

    const float played = playedValue[index].load();
    // Catches a host that repeats its old value while playback has set another: the value is
    // unchanged for the host, yet it disagrees with what was played.
    const bool deviates = played >= 0.0f && std::abs(newValue - played) > playedDeviation;

    if (changed || deviates)
        lastRealChangeMs[index].store(nowMs);
    lastEventMs[index].store(nowMs);

    // The time stamps above are kept while stopped as well; only the capture of points needs a
    // running song.
    if (!playing.load())
        return;
    // A repeated value is forwarded only if the host already drives the lane or really moved it
    // within the last 400 ms. Flat stretches of a live host lane are thus captured, while idle
    // repeats do not claim a lane.
    if (!changed && !deviates && !flMirror[index].load() &&
        !(nowMs - lastRealChangeMs[index].load() < quietBeforePlaybackMs))
        return;

    const auto scope = hostFifo.write(1);
    // When the queue is full there is no block to write to and the move is dropped, as this thread
    // must not wait.
    if (scope.blockSize1 > 0)
        hostBuffer[static_cast<size_t>(scope.startIndex1)] = Event{index, newValue, 0.0};
}

void AutoRec::parameterGestureChanged(int parameterIndex, bool gestureIsStarting)
{
    if (inTimerSend)
        return;
    const int index = laneOfParameter(parameterIndex);
    if (index < 0)
        return;
    auto& lane = lanes[static_cast<size_t>(index)];
    if (!lane.recordable)
        return;

    if (gestureIsStarting)
    {
        // Set even when not recording, so that writeHeldControls can start writing if the song
        // starts or REC is armed while the control is still held.
        lane.touched = true;
        lane.writeFrom = -1.0;
        if (armed.load() && playing.load())
        {
            writing[index].store(true);
            writeNow(index, true);
        }
        startTimerIfNeeded();
        return;
    }

    // Writes the release position before the flags are cleared, so the run reaches the moment of
    // release instead of ending at the last tick.
    if (writing[index].load() && armed.load() && playing.load())
        writeNow(index, true);
    lane.touched = false;
    lane.writeFrom = -1.0;
    writing[index].store(false);
}

// ---- writing --------------------------------------------------------------------------------

void AutoRec::writeNow(int index, bool fromListener)
{
    // Punches the parameter's current value in at the estimated position, replacing what lay
    // between the previous write and now. Calls from the listener and from the timer share
    // lane.writeFrom, so together they form one continuous run.
    auto& lane = lanes[static_cast<size_t>(index)];
    const double p = nowPpq();
    const float v = lane.param->getValue();

    // Inside a parameter callback this thread holds the parameter's own listener lock, which
    // playback may be waiting for while it holds ours: never wait here. The lane is writing,
    // so the next tick writes the point instead.
    if (fromListener)
    {
        if (!tryLockBriefly())
            return;
    }
    else
    {
        lockSpinning();
    }

    // The first write of a pass copies all lanes before touching any, under the same lock, so that
    // one undo step restores the state before the whole pass.
    LaneSet passStep;
    const bool passStarts = !passStepTaken;
    if (passStarts)
    {
        passStep = currentLaneSet();
        passStepTaken = true;
    }

    // A write by the user takes the lane back from the host, and the captured host points are
    // discarded.
    if (lane.fl)
    {
        lane.fl = false;
        flMirror[index].store(false);
        lane.flPoints.clear();
    }
    ++changeCounter;

    double from = lane.writeFrom;
    // A small step back is treated as jitter of the estimate. With writeFrom at 4.00, a position
    // of 3.98 writes at 4.00 again, but 3.90 starts a new run there, as after a loop.
    if (from < 0.0 || p < from - jumpBackBeats)
        lane.writeFrom = from = p;
    const double to = std::max(from, p);

    auto& points = lane.points;
    const auto place = punchIn(points, from, to);
    const auto before = place - points.begin();
    // The time test makes sure that the last point came from this run. Otherwise a drawn point of
    // equal value further back would be dragged forward. With 0.3 at beats 1.0 and 1.5, writing
    // 0.3 at 2.0 moves the second point to 2.0.
    if (before >= 2 && (place - 1)->value == v && (place - 2)->value == v && (place - 1)->time >= lane.writeFrom - 1e-9)
        (place - 1)->time = to; // a flat run stays two points
    else
        points.insert(place, Point{to, v, 0.0f});

    lane.writeFrom = to;
    anyPoints.store(true);
    unlock();

    // Done after unlocking, so that the history work does not keep playback out of the lock.
    if (passStarts)
        pushHistoryStep(std::move(passStep));
}

void AutoRec::applyEvent(const Event& event, double nowMs)
{
    auto& lane = lanes[static_cast<size_t>(event.lane)];
    if (!lane.recordable || writing[event.lane].load())
        return; // the user's own write wins

    ScopedLaneLock hold(*this);
    // From here on the lane counts as host-driven. Its drawn points stay untouched and come back
    // into use when handOffHostLanes gives the lane up.
    lane.fl = true;
    flMirror[event.lane].store(true);
    lane.handOffMs = 0.0;
    ++changeCounter;

    double from = lane.flWriteFrom;
    // Unlike in writeNow, a forward gap also starts a new run. After a jump from beat 4 to beat
    // 20, continuing the old run would erase all captured points in between.
    if (from < 0.0 || event.ppq < from - jumpBackBeats || event.ppq - from > hostRunGapBeats ||
        nowMs - lane.flLastEventMs > hostRunGapMs)
        from = lane.flWriteFrom = event.ppq;
    const double to = std::max(from, event.ppq);

    const auto place = punchIn(lane.flPoints, from, to);
    lane.flPoints.insert(place, Point{to, event.value, 0.0f});

    lane.flWriteFrom = to;
    lane.flLastEventMs = nowMs;
}

// ---- timer ----------------------------------------------------------------------------------

void AutoRec::timerCallback()
{
    const double nowMs = now();
    dropStaleHistory();
    if (!(armed.load() && playing.load()))
        passStepTaken = false; // the pass is over: the next write starts another one

    while (eventFifo.getNumReady() > 0)
    {
        Event event;
        {
            // The inner scope ends the read and frees the slot before applyEvent, which may have
            // to wait for the lock.
            const auto scope = eventFifo.read(1);
            event = eventBuffer[static_cast<size_t>(scope.startIndex1)];
        }
        applyEvent(event, nowMs);
    }

    // The first tick counts as 0 ms, and a stalled message thread adds at most 200 ms, so one long
    // pause can't by itself use up the hand-off limit.
    double dtMs = 0.0;
    if (lastTickMs > 0.0 && nowMs - lastTickMs >= 0.0)
        dtMs = std::min(nowMs - lastTickMs, longestTickMs);
    lastTickMs = nowMs;

    // Runs after the queue is drained, so that a lane is judged with the latest host moves already
    // in it.
    if (playing.load())
        handOffHostLanes(nowMs, dtMs);
    sendToHostRecording(nowMs);
    writeHeldControls(nowMs);
}

void AutoRec::handOffHostLanes(double nowMs, double dtMs)
{
    const double p = nowPpq();
    // At 120 bpm this is 250 + 300 = 550 ms. The floor of 20 bpm bounds it at 1800 ms and avoids a
    // division by zero.
    const double staleAfterMs = 30000.0 / std::max(bpm.load(), 20.0) + 300.0; // half a beat + 300 ms

    // One try only: a busy lock just postpones the decision to the next tick.
    if (!lock.tryEnter())
        return;

    bool dropped = false;
    for (int index = 0; index < getNumLanes(); ++index)
    {
        auto& lane = lanes[static_cast<size_t>(index)];
        auto& host = lane.flPoints;
        if (!lane.fl || host.empty())
        {
            lane.handOffMs = 0.0;
            continue;
        }

        const bool steps = lane.steps();
        const bool inRange = p >= host.front().time && p <= host.back().time + hostInRangeTailBeats;
        bool moving = false;
        if (inRange)
        {
            const float a = evalLane(host, steps, p - hostMovingLookBackBeats);
            const float b = evalLane(host, steps, p);
            float low = std::min(a, b), high = std::max(a, b);
            // The two ends alone would miss a bump: a curve going 0.2, 0.8, 0.2 within the half
            // beat has equal ends but is moving.
            for (const auto& point : host)
                if (point.time >= p - hostMovingLookBackBeats && point.time <= p)
                {
                    low = std::min(low, point.value);
                    high = std::max(high, point.value);
                }
            moving = high - low > handOffMovingThreshold;
        }

        const bool stale = nowMs - lastEventMs[index].load() > staleAfterMs;
        const float firstValue = host.front().value;
        const bool flat = std::all_of(host.begin(), host.end(),
                                      [firstValue](const Point& point)
                                      { return std::abs(point.value - firstValue) <= handOffMovingThreshold; });

        bool lateHostDrop = false;
        // Covers a host that has sent nothing since playback started, for example because its
        // automation was removed. A flat lane, or a parameter more than 0.01 away from the
        // captured curve, then skips the normal count by going straight past the limit.
        if (nowMs - playStartMs.load() > lateHostMs && playStartMs.load() > lastEventMs[index].load())
        {
            const float deviation = std::abs(lane.param->getValue() - evalLane(host, steps, p));
            if (flat || deviation > lateHostTolerance)
            {
                lane.handOffMs = 1e9;
                lateHostDrop = true;
            }
        }

        if (!lateHostDrop)
        {
            // Silence counts only where the captured curve says that the host should be moving. A
            // silent host on a flat or passed stretch leaves the count as it is, and any recent
            // event outside such a moving stretch resets it.
            if (inRange && moving)
                lane.handOffMs = stale ? lane.handOffMs + dtMs : 0.0;
            else if (!stale)
                lane.handOffMs = 0.0;
        }

        if (lane.handOffMs > handOffLimitMs)
        {
            host.clear();
            lane.fl = false;
            flMirror[index].store(false);
            lane.handOffMs = 0.0;
            // The old played value must go, or the next host value would be compared with it and
            // taken for a deviation.
            playedValue[index].store(-1.0f);
            flMuted[index].store(true);
            dropped = true;
        }
    }
    lock.exit();

    if (dropped)
    {
        ++changeCounter;
        clearedAtMs.store(nowMs);
    }
}

// Keeps a change gesture open for each lane near its points while the host records, and closes it
// once a condition fails, including when the song stops.
void AutoRec::sendToHostRecording(double nowMs)
{
    const bool sending = hostRecording.load() && playing.load() && playbackOn.load() && anyPoints.load();
    const double p = nowPpq();
    int counted = 0;

    for (int index = 0; index < getNumLanes(); ++index)
    {
        auto& lane = lanes[static_cast<size_t>(index)];
        bool want = false;
        // Lanes that the user is writing, or that the host moved within the last 400 ms, are left
        // alone so that two sources do not compete.
        if (sending && lane.recordable && !writing[index].load() &&
            nowMs - lastRealChangeMs[index].load() >= quietBeforePlaybackMs)
        {
            if (lock.tryEnter())
            {
                want = !lane.points.empty() && p >= lane.points.front().time - gestureRangeMarginBeats &&
                       p <= lane.points.back().time + gestureRangeMarginBeats;
                lock.exit();
            }
            else
            {
                // With the lock busy the range is unknown, so the gesture stays as it was; closing
                // it for one tick would split the host's recording.
                want = lane.gestureOpen;
            }
        }

        if (!want && !lane.gestureOpen)
            continue;

        inTimerSend = true;
        if (want)
        {
            if (!lane.gestureOpen)
            {
                lane.param->beginChangeGesture();
                lane.gestureOpen = true;
                // No real value is near -1, so the first value of each gesture is always sent.
                lane.lastSentValue = -1.0f;
            }
            const float v = lane.param->getValue();
            if (std::abs(v - lane.lastSentValue) > gestureResendThreshold)
            {
                // Pushed before the host is notified, as its echo may arrive on another thread
                // before setValueNotifyingHost returns.
                echoRings[static_cast<size_t>(index)].push(v, nowMs);
                lane.param->setValueNotifyingHost(v);
                lane.lastSentValue = v;
            }
            ++counted;
        }
        else
        {
            lane.param->endChangeGesture();
            lane.gestureOpen = false;
        }
        inTimerSend = false;
    }
    gestureLaneCount.store(counted);
}

void AutoRec::writeHeldControls(double nowMs)
{
    const bool live = armed.load() && playing.load();
    for (int index = 0; index < getNumLanes(); ++index)
    {
        auto& lane = lanes[static_cast<size_t>(index)];
        if (lane.touched)
        {
            if (live)
            {
                // Reached when the control was grabbed before recording became live: the run
                // starts at the current position, not at the time of the grab.
                if (!writing[index].load())
                {
                    writing[index].store(true);
                    lane.writeFrom = -1.0;
                }
                // Writes on every tick even if the control rests, so a held value keeps replacing
                // older automation under the playhead.
                writeNow(index, false);
            }
            else if (writing[index].load())
            {
                writing[index].store(false);
                lane.writeFrom = -1.0;
            }
        }
        else if (lane.holdUntilMs > 0.0)
        {
            if (lane.holdUntilMs > nowMs && live)
            {
                writeNow(index, false);
            }
            else
            {
                // Ends the run when the hold expires or recording stops. Clearing `writing` lets
                // host moves and sendToHostRecording use the lane again.
                lane.holdUntilMs = 0.0;
                lane.writeFrom = -1.0;
                writing[index].store(false);
            }
        }
    }
}
