/*
 * Edits the recorded lanes, reports on them for display and keeps their undo history. Methods that
 * touch the points hold the lane lock, and playback skips a block while it is held, so work under
 * the lock stays short. The lock is not re-entrant: an edit first calls pushUndo, which takes and
 * releases it, and only then locks for its own change. Changes to lanes end with markLanesChanged
 * while the lock is still held. The history holds lane points only, not host points or flags.
 */
#include "processor/AutoRec.h"

#include <algorithm>

namespace
{
constexpr int nameLength = 40;
constexpr int valueTextLength = 24;
constexpr size_t historySteps = 40;
// Same span as in playLanes, so a row shows as host driven for as long as playback holds back.
constexpr double quietBeforePlaybackMs = 400.0;
constexpr double movesHereSpanBeats = 1.0;
constexpr float movesHereThreshold = 0.002f;

// Tells whether the curve changes within one beat either side of p. With points 0.0 at beat 0 and
// 1.0 at beat 8 on a straight segment, p = 4 compares 0.375 with 0.625 and counts as moving,
// though no point lies in the window.
bool movesAround(const AutoRec::Lane& lane, double p)
{
    const auto& points = lane.points;
    // Outside its first and last point a lane holds their values, so a window wholly beyond them
    // is flat.
    if (points.size() < 2 || points.front().time > p + movesHereSpanBeats ||
        points.back().time < p - movesHereSpanBeats)
        return false;

    const float before = lane.valueAt(p - movesHereSpanBeats);
    const float after = lane.valueAt(p + movesHereSpanBeats);
    float low = std::min(before, after), high = std::max(before, after);
    // The two ends alone would miss a peak between them: 0.5 at beats 3 and 5 with 0.9 at beat 4
    // has equal ends.
    for (const auto& point : points)
        if (point.time >= p - movesHereSpanBeats && point.time <= p + movesHereSpanBeats)
        {
            low = std::min(low, point.value);
            high = std::max(high, point.value);
        }
    return high - low > movesHereThreshold;
}

float clampUnit(float value)
{
    // The negated comparison sends NaN to 0, since NaN is not greater than anything.
    return !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
}
} // namespace

std::vector<AutoRec::LaneSummary> AutoRec::getLaneSummaries()
{
    // Position and time are read once, so that all rows are judged at the same moment.
    const double p = nowPpq();
    const double nowMs = now();
    std::vector<LaneSummary> rows;

    ScopedLaneLock hold(*this);
    for (int index = 0; index < getNumLanes(); ++index)
    {
        const auto& lane = lanes[static_cast<size_t>(index)];
        if (lane.points.empty() && lane.flPoints.empty())
            continue;

        LaneSummary row;
        // Empty lanes are skipped, so a row's place in the list is not its lane number.
        row.laneIndex = index;
        row.name = lane.param->getName(nameLength);
        if (lane.points.empty())
        {
            row.movesHere = true;
            row.hostDriven = true;
        }
        else
        {
            row.pointCount = static_cast<int>(lane.points.size());
            row.recordingNow = writing[index].load() && armed.load() && playing.load();
            // A real change at 1000 ms keeps the row host driven up to, but not including, 1400
            // ms.
            row.hostDriven = lane.fl || nowMs - lastRealChangeMs[index].load() < quietBeforePlaybackMs;
            row.movesHere = row.recordingNow || row.hostDriven || movesAround(lane, p);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reads just the writing flags and needs no lane lock.
bool AutoRec::isRecordingAnyLane() const
{
    for (int index = 0; index < getNumLanes(); ++index)
        if (writing[index].load())
            return true;
    return false;
}

void AutoRec::clearLane(int laneIndex)
{
    if (laneIndex < 0 || laneIndex >= getNumLanes())
        return;
    // Must come before the lock below, because pushUndo takes the same lock.
    pushUndo();

    ScopedLaneLock hold(*this);
    auto& lane = lanes[static_cast<size_t>(laneIndex)];
    lane.points.clear();
    lane.flPoints.clear();
    lane.shown = false;
    lane.fl = false;
    flMirror[laneIndex].store(false);
    flMuted[laneIndex].store(false);
    markLanesChanged();
}

void AutoRec::clearAllLanes()
{
    // One step covers all lanes, so a single undo brings all their points back.
    pushUndo();

    ScopedLaneLock hold(*this);
    for (int index = 0; index < getNumLanes(); ++index)
    {
        auto& lane = lanes[static_cast<size_t>(index)];
        lane.points.clear();
        lane.flPoints.clear();
        lane.shown = false;
        lane.fl = false;
        flMirror[index].store(false);
        flMuted[index].store(false);
    }
    markLanesChanged();
}

std::vector<AutoRec::LaneCopy> AutoRec::copyLanes()
{
    std::vector<LaneCopy> copies;
    ScopedLaneLock hold(*this);
    for (int index = 0; index < getNumLanes(); ++index)
    {
        const auto& lane = lanes[static_cast<size_t>(index)];
        // Unlike the summaries, a lane that is shown but still empty is copied too.
        if (lane.points.empty() && lane.flPoints.empty() && !lane.shown)
            continue;
        LaneCopy copy;
        copy.laneIndex = index;
        copy.name = lane.param->getName(nameLength);
        copy.points = lane.points;
        copy.hostPoints = lane.flPoints;
        copy.hostDriven = lane.fl;
        // Carried along so that the copy can be evaluated as stepped or smooth without its
        // parameter.
        copy.steps = lane.steps();
        copies.push_back(std::move(copy));
    }
    return copies;
}

// Replaces the drawn points and shows the lane, even when the new list is empty. Passing false for
// pushHistory lets a caller fold several calls into one undo step.
void AutoRec::setLanePoints(int laneIndex, std::vector<Point> newPoints, bool pushHistory)
{
    if (laneIndex < 0 || laneIndex >= getNumLanes())
        return;
    if (pushHistory)
        pushUndo();

    // Sorting and clamping happen before the lock, so that playback misses as little as possible.
    std::stable_sort(newPoints.begin(), newPoints.end(),
                     [](const Point& a, const Point& b) { return a.time < b.time; });
    for (auto& point : newPoints)
        point.value = clampUnit(point.value);

    {
        ScopedLaneLock hold(*this);
        auto& lane = lanes[static_cast<size_t>(laneIndex)];
        lane.points.swap(newPoints);
        lane.shown = true;
        markLanesChanged();
    }
    // The lane's old points leave with newPoints, outside the lock.
}

std::vector<std::pair<int, juce::String>> AutoRec::getRecordableLanes() const
{
    std::vector<std::pair<int, juce::String>> result;
    for (int index = 0; index < getNumLanes(); ++index)
    {
        const auto& lane = lanes[static_cast<size_t>(index)];
        if (lane.recordable)
            result.emplace_back(index, lane.param->getName(nameLength));
    }
    return result;
}

juce::String AutoRec::getValueText(int laneIndex, float normalisedValue) const
{
    if (laneIndex < 0 || laneIndex >= getNumLanes())
        return {};
    const auto* param = lanes[static_cast<size_t>(laneIndex)].param;
    const auto text = param->getText(clampUnit(normalisedValue), valueTextLength);
    const auto label = param->getLabel();
    // The unit is added only when the text lacks it: "-6.0" with label "dB" becomes "-6.0 dB",
    // while "-6.0 dB" stays.
    if (label.isNotEmpty() && !text.endsWith(label))
        return text + " " + label;
    return text;
}

// The caller must hold the lane lock. Empty lanes get an entry too, because stepHistory matches
// entries to lanes by index.
AutoRec::LaneSet AutoRec::currentLaneSet() const
{
    LaneSet set;
    set.reserve(lanes.size());
    for (const auto& lane : lanes)
        set.push_back(lane.points);
    return set;
}

void AutoRec::dropStaleHistory()
{
    // The exchange takes the request and resets it in one step, so a request that arrives later
    // stays set for the next call.
    if (historyStale.exchange(false))
    {
        undoStack.clear();
        redoStack.clear();
        passStepTaken = false;
    }
}

// Off the message thread this only leaves a request; the stacks are then cleared by the next push
// or step.
void AutoRec::forgetHistory()
{
    historyStale.store(true);
    if (onMessageThread())
        dropStaleHistory();
}

void AutoRec::pushHistoryStep(LaneSet set)
{
    // Stale steps go first; otherwise the new step would be thrown away with them later.
    dropStaleHistory();
    undoStack.push_back(std::move(set));
    // The 41st step pushes out the oldest.
    if (undoStack.size() > historySteps)
        undoStack.erase(undoStack.begin());
    redoStack.clear();
}

void AutoRec::pushUndo()
{
    LaneSet set;
    {
        ScopedLaneLock hold(*this);
        set = currentLaneSet();
    }
    pushHistoryStep(std::move(set));
    // An edit ends the recording pass: what is recorded after it is a step of its own.
    passStepTaken = false;
}

// Serves both directions: the present points go onto one stack and the newest set of the other
// takes their place.
void AutoRec::stepHistory(std::vector<LaneSet>& from, std::vector<LaneSet>& to)
{
    dropStaleHistory();
    passStepTaken = false;
    if (from.empty())
        return;

    ScopedLaneLock hold(*this);
    to.push_back(currentLaneSet());
    auto& newest = from.back();
    // Guards against a set whose size differs from the number of lanes.
    const size_t count = std::min(lanes.size(), newest.size());
    for (size_t index = 0; index < count; ++index)
        lanes[index].points = std::move(newest[index]);
    from.pop_back();
    markLanesChanged();
}

// Drops the host's points and leaves the drawn ones, so that the lane's own curve can play again.
// It makes no undo step.
void AutoRec::takeBackFromHost(int laneIndex)
{
    if (laneIndex < 0 || laneIndex >= getNumLanes())
        return;

    ScopedLaneLock hold(*this);
    auto& lane = lanes[static_cast<size_t>(laneIndex)];
    lane.flPoints.clear();
    lane.fl = false;
    flMirror[laneIndex].store(false);
    lane.handOffMs = 0.0;
    // Lies outside 0..1, so it equals no value that a lane can play.
    playedValue[laneIndex].store(-1.0f);
    // A time this far back passes the quiet test at once, so playback need not wait 400 ms.
    lastRealChangeMs[laneIndex].store(-1e12);
    flMuted[laneIndex].store(true);
    markLanesChanged();
}
