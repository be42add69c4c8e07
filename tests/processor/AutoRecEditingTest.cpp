/*
 * Drives the recorder's editing side: setting and clearing drawn points, undo and redo, taking a
 * lane back from the host, and the summary rows and value texts. A lane has two point lists, the
 * drawn one and flPoints from the host, and undo restores only the drawn one. An edit with its
 * last argument true first stores the lanes on undoStack; stepHistory then takes a state from its
 * first stack and puts the current one on the second. Tests that write into a lane directly hold
 * ScopedLaneLock, and those that look at summaries run a block first to place the playhead.
 */
#include "AutoRecTestSupport.h"

#include <algorithm>

using autorectest::RecorderTest;
using Points = std::vector<AutoRec::Point>;

TEST_F(RecorderTest, UndoKeepsFortyStepsAndDropsTheOldest)
{
    const int index = lane("rev_mix");
    for (int step = 0; step <= 40; ++step) // 41 steps; the first one stored the empty lanes
        rec->setLanePoints(index, {{0.0, static_cast<float>(step) / 100.0f, 0.0f}}, true);

    // Each push stores the state before its edit. Step 0 stored the empty lanes, step 1 stored
    // 0.00 and step 40 stored 0.39. The 41st push drops the empty state, so 0.00 is now the
    // oldest, while 0.40 is live and not on the stack.
    ASSERT_EQ(rec->undoStack.size(), 40u);
    const auto& oldest = rec->undoStack.front()[static_cast<size_t>(index)];
    ASSERT_EQ(oldest.size(), 1u);
    EXPECT_FLOAT_EQ(oldest.front().value, 0.0f);
    EXPECT_FLOAT_EQ(rec->undoStack.back()[static_cast<size_t>(index)].front().value, 0.39f);
}

TEST_F(RecorderTest, UndoAndRedoRestoreDrawnPointsAndLeaveHostPoints)
{
    const int index = lane("rev_mix");
    const Points drawn{{1.0, 0.25f, 3.0f}, {2.0, 0.75f, 0.0f}};
    rec->setLanePoints(index, drawn, true);
    {
        AutoRec::ScopedLaneLock hold(*rec);
        // Written past the undo system, after the first edit and before the second, so that both
        // history steps below run with a host point in place.
        rec->lanes[static_cast<size_t>(index)].flPoints = {{5.0, 0.5f, 0.0f}};
    }
    rec->setLanePoints(index, {{3.0, 0.1f, 0.0f}}, true);

    // Goes back to the two drawn points, including their shapes, and moves the state with the
    // single point to redo.
    rec->stepHistory(rec->undoStack, rec->redoStack);
    ASSERT_EQ(points("rev_mix").size(), 2u);
    EXPECT_FLOAT_EQ(points("rev_mix")[0].shape, 3.0f);
    EXPECT_EQ(hostPoints("rev_mix").size(), 1u);
    EXPECT_EQ(rec->redoStack.size(), 1u);

    // Swapping the two stacks turns the same call into redo.
    rec->stepHistory(rec->redoStack, rec->undoStack);
    ASSERT_EQ(points("rev_mix").size(), 1u);
    EXPECT_DOUBLE_EQ(points("rev_mix")[0].time, 3.0);
    EXPECT_EQ(hostPoints("rev_mix").size(), 1u);

    // Fills redo again, so that the check after pushUndo cannot pass on a stack that was empty
    // anyway.
    rec->stepHistory(rec->undoStack, rec->redoStack);
    ASSERT_FALSE(rec->redoStack.empty());
    rec->pushUndo(); // a new step empties redo
    EXPECT_TRUE(rec->redoStack.empty());
}

TEST_F(RecorderTest, UndoOrRedoOnAnEmptyStackChangesNothing)
{
    // The false keeps this edit off the undo stack, so both stacks are empty for the calls below.
    rec->setLanePoints(lane("rev_mix"), {{1.0, 0.5f, 0.0f}}, false);
    const int counter = rec->changeCounter.load();

    rec->stepHistory(rec->undoStack, rec->redoStack);
    rec->stepHistory(rec->redoStack, rec->undoStack);

    // A step from an empty stack must not count as a change.
    EXPECT_EQ(rec->changeCounter.load(), counter);
    EXPECT_TRUE(rec->undoStack.empty());
    EXPECT_TRUE(rec->redoStack.empty());
    EXPECT_EQ(points("rev_mix").size(), 1u);
}

TEST_F(RecorderTest, SetLanePointsSortsStablyAndClampsValuesOnly)
{
    const int index = lane("rev_mix");
    // The points come unsorted and include two at beat 1, which must keep their given order
    // because the order of equal times decides which way a jump goes. Values are clamped to 0..1,
    // so 1.3 becomes 1.0 and -0.2 becomes 0.0. The shapes 5.0 and -0.5 are stored as they are.
    rec->setLanePoints(index, {{2.0, 1.3f, 5.0f}, {1.0, -0.2f, 3.0f}, {1.0, 0.5f, -0.5f}}, false);

    const auto& stored = points("rev_mix");
    ASSERT_EQ(stored.size(), 3u);
    const std::vector<std::tuple<double, float, float>> expected{
        {1.0, 0.0f, 3.0f}, {1.0, 0.5f, -0.5f}, {2.0, 1.0f, 5.0f}};
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(stored[i].time, std::get<0>(expected[i])) << i;
        EXPECT_FLOAT_EQ(stored[i].value, std::get<1>(expected[i])) << i;
        EXPECT_FLOAT_EQ(stored[i].shape, std::get<2>(expected[i])) << i;
    }
    EXPECT_TRUE(rec->anyPoints.load());

    // The number of lanes is one past the last index. The call must return before it stores an
    // undo step, even though it asks for one.
    rec->setLanePoints(rec->getNumLanes(), {{1.0, 0.5f, 0.0f}}, true); // out of range: ignored
    EXPECT_TRUE(rec->undoStack.empty());
}

TEST_F(RecorderTest, EmptiedLaneStaysListedUntilCleared)
{
    const int index = lane("dly_fb");
    // An empty list is still an edit of the lane: copyLanes goes on listing it, while the
    // summaries and anyPoints look for actual points.
    rec->setLanePoints(index, {}, false);
    auto copies = rec->copyLanes();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].laneIndex, index);
    EXPECT_EQ(copies[0].name, "Echo repeats");
    EXPECT_TRUE(rec->getLaneSummaries().empty()); // no points: not a recorded move
    EXPECT_FALSE(rec->anyPoints.load());

    rec->clearLane(index);
    EXPECT_TRUE(rec->copyLanes().empty());
    // Only clearLane stored a step, since the edit above asked for none.
    EXPECT_EQ(rec->undoStack.size(), 1u);
}

TEST_F(RecorderTest, ClearAllLanesIsOneUndoStep)
{
    rec->setLanePoints(lane("rev_mix"), {{1.0, 0.5f, 0.0f}}, false);
    rec->setLanePoints(lane("dly_mix"), {{2.0, 0.4f, 0.0f}}, false);

    // Both edits above left the undo stack empty, so the single step back below can only be the
    // one stored here. It has to bring back both lanes and anyPoints.
    rec->clearAllLanes();
    EXPECT_TRUE(rec->copyLanes().empty());
    EXPECT_FALSE(rec->anyPoints.load());

    rec->stepHistory(rec->undoStack, rec->redoStack);
    EXPECT_EQ(points("rev_mix").size(), 1u);
    EXPECT_EQ(points("dly_mix").size(), 1u);
    EXPECT_TRUE(rec->anyPoints.load());
}

TEST_F(RecorderTest, SummariesListHostOnlyLanesAndMovesAroundThePlayhead)
{
    rec->setLanePoints(lane("rev_mix"), {{0.0, 0.2f, 0.0f}, {8.0, 0.8f, 0.0f}}, false);
    rec->setLanePoints(lane("dly_mix"), {{0.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}}, false);
    {
        AutoRec::ScopedLaneLock hold(*rec);
        rec->lanes[static_cast<size_t>(lane("rev_l3"))].flPoints = {{1.0, 0.5f, 0.0f}};
    }
    // Puts the playhead at beat 4, halfway between the points at 0 and 8. There rev_mix is rising
    // from 0.2 to 0.8, while dly_mix stays at 0.5 and so does not move.
    block(4.0, false);

    const auto rows = rec->getLaneSummaries();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].laneIndex, lane("rev_mix"));
    EXPECT_TRUE(rows[0].movesHere);
    // The rows don't follow the order of the edits: rev_l3 was filled last but comes before
    // dly_mix. Its pointCount is 0 because only drawn points are counted.
    EXPECT_EQ(rows[0].pointCount, 2);
    EXPECT_EQ(rows[1].laneIndex, lane("rev_l3"));
    EXPECT_EQ(rows[1].pointCount, 0);
    EXPECT_TRUE(rows[1].movesHere);
    EXPECT_TRUE(rows[1].hostDriven);
    EXPECT_EQ(rows[2].laneIndex, lane("dly_mix"));
    EXPECT_FALSE(rows[2].movesHere);
    EXPECT_FALSE(rows[2].hostDriven);
}

TEST_F(RecorderTest, TakingALaneBackFromTheHostMutesItsMoves)
{
    const int index = lane("rev_mix");
    {
        // Sets up each trace of host control that takeBackFromHost has to remove, including a
        // change made just now on the test clock.
        AutoRec::ScopedLaneLock hold(*rec);
        auto& mixLane = rec->lanes[static_cast<size_t>(index)];
        mixLane.flPoints = {{1.0, 0.5f, 0.0f}};
        mixLane.fl = true;
        rec->flMirror[index] = true;
        rec->lastRealChangeMs[index] = clockMs.load();
        mixLane.handOffMs = 900.0;
        rec->playedValue[index] = 0.4f;
    }
    rec->takeBackFromHost(index);
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_FALSE(rec->lanes[static_cast<size_t>(index)].fl);
    EXPECT_FALSE(rec->flMirror[index].load());
    EXPECT_TRUE(rec->flMuted[index].load());
    // A negative time means that no host change is on record. In the same way, the -1 in
    // playedValue lies outside 0..1 and cannot be mistaken for a value that was played.
    EXPECT_LT(rec->lastRealChangeMs[index].load(), 0.0);
    EXPECT_EQ(rec->lanes[static_cast<size_t>(index)].handOffMs, 0.0);
    EXPECT_EQ(rec->playedValue[index].load(), -1.0f);

    rec->clearLane(index); // clearing a lane also lets the host in again
    EXPECT_FALSE(rec->flMuted[index].load());
}

TEST_F(RecorderTest, SummariesSeeMovesWithinABeatOfThePlayhead)
{
    struct Case
    {
        const char* id;
        std::vector<AutoRec::Point> points;
        // Whether the value changes between beats 3 and 5, one beat either side of the playhead.
        // The last two cases enclose the smallest change that counts, which lies between 0.001 and
        // 0.003.
        bool movesHere;
    };
    // The playhead stands at beat 4.
    const std::vector<Case> cases{
        {"rev_mix", {{5.5, 0.2f, 0.0f}, {9.0, 0.8f, 0.0f}}, false},  // starts more than a beat ahead
        {"dly_mix", {{0.0, 0.2f, 0.0f}, {2.5, 0.8f, 0.0f}}, false},  // ended more than a beat ago
        {"rev_l1", {{4.5, 0.2f, 0.0f}, {9.0, 0.8f, 0.0f}}, true},    // starts within the beat
        {"rev_l2", {{3.0, 0.5f, 0.0f}, {5.0, 0.501f, 0.0f}}, false}, // changes by 0.001
        {"rev_l3", {{3.0, 0.5f, 0.0f}, {5.0, 0.503f, 0.0f}}, true},  // changes by 0.003
    };
    for (const auto& c : cases)
        rec->setLanePoints(lane(c.id), c.points, false);
    block(4.0, false);

    const auto rows = rec->getLaneSummaries();
    for (const auto& c : cases)
    {
        // Looked up by lane, because the rows need not come in the order of the cases.
        const auto row =
            std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.laneIndex == lane(c.id); });
        ASSERT_NE(row, rows.end()) << c.id;
        EXPECT_EQ(row->movesHere, c.movesHere) << c.id;
        EXPECT_FALSE(row->hostDriven) << c.id;
        EXPECT_FALSE(row->recordingNow) << c.id;
    }
}

TEST_F(RecorderTest, SummariesShowRecordingOnlyWhileArmedAndPlayingAndTheHostsRecentMoves)
{
    const int mix = lane("rev_mix"), echo = lane("dly_mix");
    rec->setLanePoints(mix, {{0.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}}, false);
    rec->setLanePoints(echo, {{0.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}}, false);
    rec->armed = true;
    block(1.0);
    // Both lanes are drawn flat, so movesHere can only become true through the open gesture on one
    // and the host's changes on the other.
    param("rev_mix").beginChangeGesture();
    hostSends(param("dly_mix"), 0.2f);
    hostSends(param("dly_mix"), 0.3f);

    auto rows = rec->getLaneSummaries();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].recordingNow);
    EXPECT_TRUE(rows[0].movesHere);
    EXPECT_TRUE(rows[1].hostDriven);
    EXPECT_TRUE(rows[1].movesHere);

    // The gesture is still open, so disarming alone has to end recordingNow. Advancing the clock
    // by 400 makes the host's last change too old to count as recent.
    rec->armed = false;
    advance(400.0);
    rows = rec->getLaneSummaries();
    EXPECT_FALSE(rows[0].recordingNow);
    EXPECT_FALSE(rows[1].hostDriven);
    // JUCE asserts in debug builds when a processor is destroyed with a gesture still open.
    param("rev_mix").endChangeGesture();
}

TEST_F(RecorderTest, ValueTextsCarryTheUnitOnce)
{
    struct Case
    {
        const char* id;
        float value;
        const char* expected;
    };
    // Values are normalised to 0..1 and clamped before they become text, so 1.7 reads as 100 %.
    // For dly_time, 0.375 is 3/8, the fourth of nine choices.
    const std::vector<Case> cases{
        {"rev_pre", 1.0f / 3.0f, "40 ms"},
        {"rev_mix", 0.31f, "31 %"},
        {"rev_mix", 1.7f, "100 %"},
        {"dly_time", 0.375f, "1/4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rec->getValueText(lane(c.id), c.value), c.expected) << c.id;
    // An index on either side of the valid range gives an empty text.
    EXPECT_EQ(rec->getValueText(-1, 0.5f), "");
    EXPECT_EQ(rec->getValueText(rec->getNumLanes(), 0.5f), "");
}
