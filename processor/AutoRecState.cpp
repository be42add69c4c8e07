/*
 * Turns the recorder's lanes into an AUTOREC tree, with a LANE child for each lane that has
 * something to keep, and back again. Saving appends that tree to the processor's state and writes
 * the whole as XML in binary form; restoring lets the processor take the data first and then reads
 * the AUTOREC child from its state. Points travel as 16-byte little-endian records and are cleaned
 * after reading. Lanes are read and replaced under the recorder's lock, and the undo history is
 * dropped after that lock is released.
 */
#include "processor/AutoRecState.h"

#include "processor/StateChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace autorecstate
{
const juce::Identifier autorecType{"AUTOREC"};
const juce::Identifier laneType{"LANE"};

namespace
{
const juce::Identifier readProperty{"read"};
const juce::Identifier versionProperty{"pv"};
const juce::Identifier idProperty{"id"};
const juce::Identifier pointsProperty{"pts"};
const juce::Identifier hostPointsProperty{"flpts"};
const juce::Identifier hostDrivenProperty{"fl"};
const juce::Identifier mutedProperty{"flmute"};

constexpr size_t pointBytes = 16;

// Shifting instead of copying memory keeps the stored bytes the same on any machine: 1.0f has the
// bits 0x3f800000 and is written as 00 00 80 3f.
void putLittleEndian(std::uint64_t bits, int byteCount, char* out)
{
    for (int i = 0; i < byteCount; ++i)
        out[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
}

// The input must be unsigned: a signed byte of 0x80 or more would extend its sign over the higher
// bits.
std::uint64_t getLittleEndian(const unsigned char* in, int byteCount)
{
    std::uint64_t bits = 0;
    for (int i = 0; i < byteCount; ++i)
        bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return bits;
}

// Copies the bit pattern through memcpy, as reading a float through an integer pointer would be
// undefined behaviour.
template <typename To, typename From> To bitCast(From from)
{
    static_assert(sizeof(To) == sizeof(From), "same width");
    To to;
    std::memcpy(&to, &from, sizeof(To));
    return to;
}

// A blob property as points, or nothing when it is no blob or not whole points.
bool readBlob(const juce::var& value, bool allowEmpty, std::vector<AutoRec::Point>& out)
{
    const auto* blob = value.getBinaryData();
    if (blob == nullptr || blob->getSize() % pointBytes != 0 || (!allowEmpty && blob->getSize() == 0))
        return false;
    // Reached only with a valid blob, so a rejected one leaves the caller's points as they were.
    out = pointsFromBlob(*blob);
    return true;
}

// Leaves finite, time-ordered points, as evalLane's binary search needs. Non-finite times go
// before the sort, because a NaN would break its ordering. The sort is stable, so of two points at
// beat 4 the one stored later still wins there. A value of 1.2 becomes 1, and a shape that is
// unusable or from older data becomes 0, a straight segment.
void clean(std::vector<AutoRec::Point>& points, bool shapesStored)
{
    points.erase(std::remove_if(points.begin(), points.end(),
                                [](const AutoRec::Point& p)
                                { return !std::isfinite(p.time) || !std::isfinite(p.value); }),
                 points.end());
    for (auto& p : points)
    {
        p.value = juce::jlimit(0.0f, 1.0f, p.value);
        if (!shapesStored || !std::isfinite(p.shape))
            p.shape = 0.0f;
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const AutoRec::Point& a, const AutoRec::Point& b) { return a.time < b.time; });
}

// The caller holds the lane lock. The atomics are reset with the lane so that lock-free readers
// don't keep the previous project's flags.
void clearLane(AutoRec& rec, int index)
{
    auto& lane = rec.lanes[static_cast<size_t>(index)];
    lane.points.clear();
    lane.flPoints.clear();
    lane.shown = false;
    lane.fl = false;
    rec.flMirror[index].store(false);
    rec.flMuted[index].store(false);
}

// Expects a lane that clearLane has just emptied: a missing or malformed blob changes nothing, so
// the lane then simply stays empty.
void restoreLane(AutoRec& rec, int index, const juce::ValueTree& stored, bool shapesStored)
{
    auto& lane = rec.lanes[static_cast<size_t>(index)];
    rec.flMuted[index].store(static_cast<bool>(stored.getProperty(mutedProperty, false)));

    // An empty blob is valid here, since a lane with only host points or a mute is saved with one.
    if (readBlob(stored.getProperty(pointsProperty), true, lane.points))
        clean(lane.points, shapesStored);

    if (readBlob(stored.getProperty(hostPointsProperty), false, lane.flPoints))
    {
        clean(lane.flPoints, shapesStored);
        // Host points that cleaning emptied would leave the lane driven by nothing: the hand-off
        // only ever frees lanes that have host points, so the drawn curve would never play again.
        lane.fl = !lane.flPoints.empty() && static_cast<bool>(stored.getProperty(hostDrivenProperty, true));
        rec.flMirror[index].store(lane.fl);
    }
}
} // namespace

// Each record holds the time at byte 0, the value at 8 and the shape at 12; pointsFromBlob reads
// the same offsets.
juce::MemoryBlock pointsToBlob(const std::vector<AutoRec::Point>& points)
{
    juce::MemoryBlock blob(points.size() * pointBytes, false);
    auto* out = static_cast<char*>(blob.getData());
    for (const auto& p : points)
    {
        putLittleEndian(bitCast<std::uint64_t>(p.time), 8, out);
        putLittleEndian(bitCast<std::uint32_t>(p.value), 4, out + 8);
        putLittleEndian(bitCast<std::uint32_t>(p.shape), 4, out + 12);
        out += pointBytes;
    }
    return blob;
}

// Bytes after the last whole record are ignored: a 40-byte blob gives two points.
std::vector<AutoRec::Point> pointsFromBlob(const juce::MemoryBlock& blob)
{
    std::vector<AutoRec::Point> points(blob.getSize() / pointBytes);
    const auto* in = static_cast<const unsigned char*>(blob.getData());
    for (auto& p : points)
    {
        p.time = bitCast<double>(getLittleEndian(in, 8));
        p.value = bitCast<float>(static_cast<std::uint32_t>(getLittleEndian(in + 8, 4)));
        p.shape = bitCast<float>(static_cast<std::uint32_t>(getLittleEndian(in + 12, 4)));
        in += pointBytes;
    }
    return points;
}

juce::ValueTree saveLanes(AutoRec& rec)
{
    juce::ValueTree tree(autorecType);
    tree.setProperty(readProperty, rec.playbackOn.load(), nullptr);
    tree.setProperty(versionProperty, pointBlobVersion, nullptr);

    AutoRec::ScopedLaneLock hold(rec);
    for (int index = 0; index < rec.getNumLanes(); ++index)
    {
        const auto& lane = rec.lanes[static_cast<size_t>(index)];
        const bool muted = rec.flMuted[index].load();
        // A muted lane is kept even without points, or its mute would be lost on reload.
        if (lane.points.empty() && lane.flPoints.empty() && !muted)
            continue;

        juce::ValueTree stored(laneType);
        stored.setProperty(idProperty, lane.param->paramID, nullptr);
        stored.setProperty(pointsProperty, pointsToBlob(lane.points), nullptr);
        if (!lane.flPoints.empty())
        {
            stored.setProperty(hostPointsProperty, pointsToBlob(lane.flPoints), nullptr);
            stored.setProperty(hostDrivenProperty, lane.fl, nullptr);
        }
        if (muted)
            stored.setProperty(mutedProperty, true, nullptr);
        tree.appendChild(stored, nullptr);
    }
    return tree;
}

// The caller holds the lane lock, which must not be taken again in here because it is not
// re-entrant.
static void restoreLanesLocked(AutoRec& rec, const juce::ValueTree& autorec)
{
    for (int index = 0; index < rec.getNumLanes(); ++index)
        clearLane(rec, index);

    // With an invalid tree the lanes stay empty and playbackOn keeps its current value.
    if (autorec.isValid())
    {
        rec.playbackOn.store(static_cast<bool>(autorec.getProperty(readProperty, true)));
        // Data without a version counts as version 1; below pointBlobVersion the stored shapes are
        // discarded.
        const bool shapesStored = ombry::propertyAsInt(autorec.getProperty(versionProperty, 1)) >= pointBlobVersion;
        for (const auto& stored : autorec)
        {
            const auto id = stored.getProperty(idProperty).toString();
            for (int index = 0; index < rec.getNumLanes(); ++index)
            {
                const auto& lane = rec.lanes[static_cast<size_t>(index)];
                if (lane.recordable && lane.param->paramID == id)
                    restoreLane(rec, index, stored, shapesStored);
            }
        }
    }
    // Must follow the last lane change and still run under the lock, as it recomputes anyPoints,
    // which playLanes tests before it plays anything.
    rec.markLanesChanged();
}

void restoreLanes(AutoRec& rec, const juce::ValueTree& autorec)
{
    {
        AutoRec::ScopedLaneLock hold(rec);
        restoreLanesLocked(rec, autorec);
    }
    // The history belongs to the lanes that were just replaced.
    rec.forgetHistory();
}

void saveStateWithLanes(ombry::ProcessorBase& processor, AutoRec& rec, juce::MemoryBlock& destData)
{
    // Old AUTOREC children are removed until none is left, because restoring takes the first one
    // it finds and would otherwise pick up outdated lanes.
    auto state = processor.copyStateTree();
    // A restored tree still carries the recorder's old child; the chunk holds only the current.
    for (auto old = state.getChildWithName(autorecType); old.isValid(); old = state.getChildWithName(autorecType))
        state.removeChild(old, nullptr);
    state.appendChild(saveLanes(rec), nullptr);
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary(*xml, destData);
}

void restoreStateWithLanes(ombry::ProcessorBase& processor, AutoRec& rec, const void* data, int sizeInBytes)
{
    // Data the processor refuses leaves the lanes and their history untouched.
    if (!processor.restoreParameterState(data, sizeInBytes))
        return;
    // Read only after the parameter restore has filled the state. Accepted data without an AUTOREC
    // child gives an invalid tree, which empties the lanes.
    restoreLanes(rec, processor.getParameterState()->state.getChildWithName(autorecType));
}
} // namespace autorecstate
