/*
 * Exercises what gets written into a lane: the user's moves into points, the host's automation
 * into flPoints, and when the host points are dropped again. A move arrives through
 * setValueNotifyingHost, from the test thread as the user's or from the hostSends thread as the
 * host's, and timerCallback carries runs on at the position of the last block. The fl and flMirror
 * flags mark a lane as the host's, flMuted one that was taken back from it. Other tests cover the
 * gestures sent while the host records. Clock and position move separately, so limits in
 * milliseconds and in beats can be approached independently.
 */
#include "AutoRecTestSupport.h"

#include "processor/AutoRecState.h"

#include <limits>

using autorectest::RecorderTest;

namespace
{
// ASSERT_EQ leaves just this helper when the sizes differ: it keeps the loop from indexing past
// the end, but the calling test runs on. Points are compared in order, so two at the same time
// must also come in the expected order.
void expectTimes(const std::vector<AutoRec::Point>& points, const std::vector<std::pair<double, float>>& expected)
{
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(points[i].time, expected[i].first) << "point " << i;
        EXPECT_FLOAT_EQ(points[i].value, expected[i].second) << "point " << i;
        EXPECT_EQ(points[i].shape, 0.0f) << "point " << i;
    }
}
} // namespace

TEST_F(RecorderTest, HeldGestureWritesEveryTickAndAFlatRunStaysTwoPoints)
{
    auto& mix = param("rev_mix");
    mix.setValueNotifyingHost(0.5f); // not armed yet: nothing is written
    EXPECT_TRUE(points("rev_mix").empty());

    rec->armed = true;
    block(0.0);
    mix.beginChangeGesture();
    expectTimes(points("rev_mix"), {{0.0, 0.5f}});

    for (int k = 1; k <= 4; ++k) // 120 bpm: half a beat every 250 ms
    {
        step(250.0, 0.5 * k);
        EXPECT_DOUBLE_EQ(points("rev_mix").back().time, 0.5 * k);
    }
    // The ticks at 0.5, 1.0 and 1.5 leave no points behind: while the value holds, the end point
    // of the run moves along, here to 2.0.
    expectTimes(points("rev_mix"), {{0.0, 0.5f}, {2.0, 0.5f}});

    // No time has passed since the block at 2.0, so the new value lands on the beat where the old
    // run ends, and the pair {2.0, 0.5}, {2.0, 0.8} forms a step instead of a slope.
    mix.setValueNotifyingHost(0.8f);
    step(250.0, 2.5);
    step(250.0, 3.0);
    advance(100.0);
    // The transport moves without a tick here, so the point at 3.2 can come from nothing but the
    // release.
    block(3.2);
    mix.endChangeGesture(); // the release writes once more, at the playhead
    expectTimes(points("rev_mix"), {{0.0, 0.5f}, {2.0, 0.5f}, {2.0, 0.8f}, {3.2, 0.8f}});
    EXPECT_FALSE(rec->isRecordingAnyLane());

    step(250.0, 3.5); // released: no more writes
    EXPECT_DOUBLE_EQ(points("rev_mix").back().time, 3.2);

    step(250.0, 4.0);
    mix.beginChangeGesture(); // a new run at the same value does not stretch the old one
    mix.endChangeGesture();
    expectTimes(points("rev_mix"), {{0.0, 0.5f}, {2.0, 0.5f}, {2.0, 0.8f}, {3.2, 0.8f}, {4.0, 0.8f}});

    mix.beginChangeGesture();
    mix.setValueNotifyingHost(0.9f); // a move inside a gesture starts no hold
    mix.endChangeGesture();
    // 100 ms lies well within the 350 ms that a move without a gesture is held for, so a hold
    // wrongly started by the 0.9 would show as a point at 4.2.
    step(100.0, 4.2);
    EXPECT_DOUBLE_EQ(points("rev_mix").back().time, 4.0);
}

TEST_F(RecorderTest, StepsBackOfUpTo005BeatsKeepTheRun)
{
    struct Case
    {
        double back;
        std::vector<std::pair<double, float>> expected;
    };
    // A held run from 1 to 3 beats ahead of an older point at 4; then the song steps back a little.
    const std::vector<Case> cases{
        {0.04, {{1.0, 0.5f}, {3.0, 0.5f}, {4.0, 0.2f}}},
        {0.06, {{1.0, 0.5f}, {2.94, 0.5f}, {3.0, 0.5f}, {4.0, 0.2f}}},
    };
    auto& mix = param("rev_mix");
    mix.setValueNotifyingHost(0.5f);
    rec->armed = true;
    for (const auto& c : cases)
    {
        rec->setLanePoints(lane("rev_mix"), {{4.0, 0.2f, 0.0f}}, false);
        step(50.0, 1.0);
        mix.beginChangeGesture();
        step(50.0, 3.0);
        // 3.0 - 0.04 = 2.96 is within the tolerance, so the run still ends at 3.0. 3.0 - 0.06 =
        // 2.94 is not, so a second run starts there and puts its own point before the old end.
        step(50.0, 3.0 - c.back);
        mix.endChangeGesture();
        SCOPED_TRACE(c.back);
        expectTimes(points("rev_mix"), c.expected);
    }
}

TEST_F(RecorderTest, JumpingBackWhileHeldStartsANewRunThatOverwrites)
{
    auto& mix = param("rev_mix");
    mix.setValueNotifyingHost(0.5f);
    rec->armed = true;
    block(4.0);
    mix.beginChangeGesture();
    step(250.0, 4.5);
    step(250.0, 5.0);
    expectTimes(points("rev_mix"), {{4.0, 0.5f}, {5.0, 0.5f}});

    advance(250.0);
    block(2.0); // the song moved back more than 0.05 beats
    // Set before any tick at the new position, so the new run begins at 2.0 with 0.8 and not with
    // the held 0.5.
    mix.setValueNotifyingHost(0.8f);
    for (double ppq = 2.5; ppq <= 4.5; ppq += 0.5)
        step(250.0, ppq);
    mix.endChangeGesture();

    expectTimes(points("rev_mix"), {{2.0, 0.8f}, {4.5, 0.8f}, {5.0, 0.5f}});
}

TEST_F(RecorderTest, MoveWithoutGestureKeepsWritingFor350Ms)
{
    auto& mix = param("rev_mix");
    rec->armed = true;
    block(0.0);
    mix.setValueNotifyingHost(0.6f);
    EXPECT_TRUE(rec->isRecordingAnyLane());

    step(100.0, 0.2);
    step(100.0, 0.4);
    step(100.0, 0.6); // 300 ms: still held
    EXPECT_TRUE(rec->isRecordingAnyLane());
    // The limit itself is already outside the hold: the tick at 350 ms writes nothing, so the run
    // ends at 0.6, where the 300 ms tick left it.
    step(50.0, 0.7); // 350 ms: the hold is over
    EXPECT_FALSE(rec->isRecordingAnyLane());
    step(100.0, 0.9);

    expectTimes(points("rev_mix"), {{0.0, 0.6f}, {0.6, 0.6f}});
}

TEST_F(RecorderTest, HostEchoOfAUserMoveIsNotRecorded)
{
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    block(1.0);
    // Gives the host a first value to compare with. The 0.45 it sends later differs from this 0.2,
    // so it takes the memory of the user's move to tell the echo from automation.
    hostSends(mix, 0.2f);
    mix.setValueNotifyingHost(0.45f); // the user's move, on the message thread
    advance(100.0);
    hostSends(mix, 0.45f); // the host hands it back
    step(50.0, 1.1);
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_FALSE(rec->flMirror[index].load());
    EXPECT_LT(rec->lastRealChangeMs[index].load(), 0.0);

    hostSends(mix, 0.55f); // a real host move
    step(50.0, 1.2);
    expectTimes(hostPoints("rev_mix"), {{1.2, 0.55f}});
    EXPECT_TRUE(rec->flMirror[index].load());

    advance(1800.0); // 2000 ms after the user's move its value is no echo any more
    hostSends(mix, 0.45f);
    step(50.0, 1.3);
    expectTimes(hostPoints("rev_mix"), {{1.2, 0.55f}, {1.3, 0.45f}});

    rec->armed = true;
    mix.beginChangeGesture(); // the user takes the lane back, without muting the host
    mix.endChangeGesture();
    // Taking over by hand clears the host's points and flags but leaves flMuted off, unlike
    // takeBackFromHost, which sets it.
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_FALSE(rec->lanes[static_cast<size_t>(index)].fl);
    EXPECT_FALSE(rec->flMirror[index].load());
    EXPECT_FALSE(rec->flMuted[index].load());
    EXPECT_FALSE(points("rev_mix").empty());
}

TEST_F(RecorderTest, HostPointsAreDroppedAfter1500MsOfMissingMoves)
{
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    block(0.0);
    for (int k = 1; k <= 40; ++k) // the host's clip ramps the parameter over four beats
    {
        advance(50.0);
        hostSends(mix, 0.1f + 0.02f * static_cast<float>(k));
        block(0.1 * k);
        rec->timerCallback();
    }
    const double lastHostMove = clockMs.load();
    ASSERT_FALSE(hostPoints("rev_mix").empty());
    ASSERT_TRUE(rec->lanes[static_cast<size_t>(index)].fl);

    // The clip is deleted: the song loops back and nothing arrives any more. The moves count as
    // missing after half a beat + 300 ms (550 ms), then 1500 ms of them drop the host points.
    for (int j = 1; j <= 41; ++j)
        step(50.0, 0.1 * j);
    // 41 ticks of 50 ms make 550 + 1500 = 2050 ms, the last tick at which the points still stand;
    // the one at 2100 ms drops them.
    EXPECT_DOUBLE_EQ(clockMs.load() - lastHostMove, 2050.0);
    EXPECT_TRUE(rec->lanes[static_cast<size_t>(index)].fl);

    const int counter = rec->changeCounter.load();
    rec->playedValue[index] = 0.4f;
    step(50.0, 4.2);
    EXPECT_FALSE(rec->lanes[static_cast<size_t>(index)].fl);
    EXPECT_FALSE(rec->flMirror[index].load());
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_TRUE(rec->flMuted[index].load());
    EXPECT_EQ(rec->playedValue[index].load(), -1.0f);
    EXPECT_DOUBLE_EQ(rec->clearedAtMs.load(), clockMs.load());
    EXPECT_GT(rec->changeCounter.load(), counter);
}

TEST_F(RecorderTest, HostPointsAreDropped3SecondsAfterPlaybackStartsWithNothingFromTheHost)
{
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    block(8.0);
    for (int k = 1; k <= 40; ++k)
    {
        advance(50.0);
        hostSends(mix, 0.1f + 0.02f * static_cast<float>(k));
        block(8.0 + 0.1 * k);
        rec->timerCallback();
    }
    advance(50.0);
    block(12.0, false); // stop
    advance(50.0);
    block(0.0); // play again, before the host points: the regular hand-off never sees them
    const double started = clockMs.load();

    // 60 ticks of 50 ms reach exactly 3000 ms and the lane is kept; the rule fires on the tick
    // after. The song gets no further than beat 6.1, short of the host points, which lie between 8
    // and 12.
    for (int j = 1; j <= 60; ++j)
        step(50.0, 0.1 * j);
    EXPECT_DOUBLE_EQ(clockMs.load() - started, 3000.0);
    EXPECT_TRUE(rec->lanes[static_cast<size_t>(index)].fl);

    step(50.0, 6.1); // the parameter (0.9) disagrees with the host points (0.14 there)
    EXPECT_FALSE(rec->lanes[static_cast<size_t>(index)].fl);
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_TRUE(rec->flMuted[index].load());
}

TEST_F(RecorderTest, MutedLaneNeedsTwoHostMovesWithin300Ms)
{
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    rec->takeBackFromHost(index);
    ASSERT_TRUE(rec->flMuted[index].load());
    block(0.0);

    hostSends(mix, 0.2f); // first value seen: no change yet
    advance(50.0);
    hostSends(mix, 0.3f); // one real move
    advance(300.0);
    hostSends(mix, 0.35f); // the next comes 300 ms later: still muted
    step(50.0, 0.5);
    EXPECT_TRUE(rec->flMuted[index].load());
    EXPECT_TRUE(hostPoints("rev_mix").empty());

    advance(200.0);
    hostSends(mix, 0.4f); // 250 ms after the previous move: listening again
    EXPECT_FALSE(rec->flMuted[index].load());
    step(50.0, 1.0);
    // The 0.3 and 0.35 sent while muted leave no points; the run starts with the move that ended
    // the muting.
    expectTimes(hostPoints("rev_mix"), {{1.0, 0.4f}});
}

TEST_F(RecorderTest, RecordableFilterLeavesOutBypassVoicePitchAndDucking)
{
    const std::vector<std::pair<const char*, bool>> cases{
        {"bypass", false}, {"voix_hz", false}, {"duck", false},    {"duck_depth", false},
        {"rev_on", true},  {"rev_mix", true},  {"dly_time", true}, {"sortie", true},
    };
    for (const auto& [id, recordable] : cases)
    {
        EXPECT_EQ(KorvaneProcessor::isRecordableParameter(id), recordable) << id;
        EXPECT_EQ(rec->lanes[static_cast<size_t>(lane(id))].recordable, recordable) << id;
    }
    // The filter does not remove lanes: 41 less the four left out above gives 37. Code that walks
    // the lanes by index therefore has to look at recordable itself.
    EXPECT_EQ(rec->getNumLanes(), 41);
    EXPECT_EQ(rec->getRecordableLanes().size(), 37u);

    rec->armed = true;
    block(0.0);
    auto& duck = param("duck_depth");
    duck.beginChangeGesture();
    duck.setValueNotifyingHost(0.9f);
    step(250.0, 0.5);
    duck.endChangeGesture();
    EXPECT_TRUE(points("duck_depth").empty());
}

TEST_F(RecorderTest, HostRecordingWrapsPlayedLanesInAGestureThatEndsWithTheRecorder)
{
    auto& mix = param("rev_mix");
    autorectest::CountingListener counting;
    mix.addListener(&counting);

    rec->setLanePoints(lane("rev_mix"), {{0.0, 0.7f, 0.0f}, {8.0, 0.7f, 0.0f}}, false);
    head.recording = true;
    step(50.0, 1.0);
    rec->playLanes();
    step(50.0, 1.1);
    EXPECT_EQ(counting.begins.load(), 1);
    EXPECT_EQ(counting.ends.load(), 0);
    EXPECT_EQ(rec->gestureLaneCount.load(), 1);
    EXPECT_TRUE(points("rev_mix").size() == 2); // our own sends are not recorded

    // Destroying the recorder must close the gesture it left open, or listeners would never hear
    // its end. mix belongs to the processor and outlives rec, and the reset in TearDown then finds
    // an empty pointer and does nothing.
    rec.reset();
    EXPECT_EQ(counting.ends.load(), 1);
    mix.removeListener(&counting);
}

TEST_F(RecorderTest, MoveWhilePlaybackHoldsTheLockIsWrittenAtTheNextTick)
{
    // Playback holds the lock while it waits for the parameter that the user's move is being
    // announced on: the move must not wait for the lock, and the timer writes it instead.
    auto& mix = param("rev_mix");
    rec->armed = true;
    block(1.0);

    rec->lock.enter();
    mix.setValueNotifyingHost(0.6f);
    rec->lock.exit();
    EXPECT_TRUE(points("rev_mix").empty());
    // The move starts its hold although nothing could be written, and the next tick then writes it
    // at 1.1, not at the 1.0 where the move happened.
    EXPECT_TRUE(rec->isRecordingAnyLane());

    step(50.0, 1.1);
    expectTimes(points("rev_mix"), {{1.1, 0.6f}});
}

TEST_F(RecorderTest, StoredHostPointsThatAreAllUnusableLeaveTheLaneToItsDrawnCurve)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    juce::ValueTree stored(autorecstate::laneType);
    stored.setProperty("id", "rev_mix", nullptr);
    stored.setProperty("pts", autorecstate::pointsToBlob({{0.0, 0.8f, 0.0f}, {16.0, 0.8f, 0.0f}}), nullptr);
    // The single host point has no usable time, so restoring discards it. Were fl set over the
    // empty list, the lane would count as the host's and playLanes would leave it alone; instead
    // it plays the drawn 0.8.
    stored.setProperty("flpts", autorecstate::pointsToBlob({{nan, 0.3f, 0.0f}}), nullptr);
    juce::ValueTree autorec(autorecstate::autorecType);
    autorec.setProperty("pv", autorecstate::pointBlobVersion, nullptr);
    autorec.appendChild(stored, nullptr);

    autorecstate::restoreLanes(*rec, autorec);
    const int index = lane("rev_mix");
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_FALSE(rec->lanes[static_cast<size_t>(index)].fl);
    EXPECT_FALSE(rec->flMirror[index].load());

    block(1.0);
    rec->playLanes();
    EXPECT_FLOAT_EQ(param("rev_mix").getValue(), 0.8f);
}

TEST_F(RecorderTest, HostRecordingGestureCoversTheLaneWithHalfABeatEitherSide)
{
    auto& mix = param("rev_mix");
    autorectest::CountingListener counting;
    mix.addListener(&counting);
    rec->setLanePoints(lane("rev_mix"), {{4.0, 0.7f, 0.0f}, {8.0, 0.3f, 0.0f}}, false);
    head.recording = true;

    struct Case
    {
        const char* what;
        double ppq;
        int begins, ends;
    };
    // Counts add up over the cases, so their order matters. The lane spans 4.0 to 8.0, which gives
    // a gesture from 3.5 to 8.5 with both ends included: it opens once, stays open through 6.0 and
    // closes at 8.6.
    const std::vector<Case> cases{
        {"before the lane", 3.4, 0, 0}, {"half a beat before its first point", 3.5, 1, 0},
        {"inside", 6.0, 1, 0},          {"half a beat after its last point", 8.5, 1, 0},
        {"after the lane", 8.6, 1, 1},
    };
    for (const auto& c : cases)
    {
        step(50.0, c.ppq);
        EXPECT_EQ(counting.begins.load(), c.begins) << c.what;
        EXPECT_EQ(counting.ends.load(), c.ends) << c.what;
    }
    mix.removeListener(&counting);
}

TEST_F(RecorderTest, HostEchoOfAGestureSendIsNotTakenForItsAutomation)
{
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    rec->setLanePoints(index, {{0.0, 0.7f, 0.0f}, {8.0, 0.3f, 0.0f}}, false);
    hostSends(mix, 0.2f); // the host's last word while stopped
    mix.setValue(0.6f);   // changed without telling anybody, so only the gesture send reports it
    head.recording = true;
    step(50.0, 1.0);
    ASSERT_EQ(rec->gestureLaneCount.load(), 1);

    // 0.6 differs from the host's last value of 0.2, so without a record of what the gesture sent
    // it would look like a real move and leave a host point at 1.1.
    hostSends(mix, 0.6f); // the host hands the sent value back
    step(50.0, 1.1);
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_LT(rec->lastRealChangeMs[index].load(), 0.0);
}

TEST_F(RecorderTest, HostRecordingGestureWaits400MsAfterTheHostsOwnMoveAndSendsOnlyChanges)
{
    auto& mix = param("rev_mix");
    autorectest::CountingListener counting;
    mix.addListener(&counting);
    rec->setLanePoints(lane("rev_mix"), {{0.0, 0.7f, 0.0f}, {8.0, 0.3f, 0.0f}}, false);
    head.recording = true;

    step(50.0, 1.0);
    ASSERT_EQ(counting.begins.load(), 1);
    const int sent = counting.values.load();
    step(50.0, 1.1); // the value did not change: nothing is sent again
    EXPECT_EQ(counting.values.load(), sent);

    hostSends(mix, 0.2f);
    hostSends(mix, 0.25f); // a real move of the host's own
    const double hostMove = clockMs.load();
    step(50.0, 1.2);
    EXPECT_EQ(counting.ends.load(), 1);
    // Brings the clock to 399 ms after the host's move, 50 from the step above and 349 here, so
    // the single millisecond added below reaches the limit.
    advance(hostMove + 399.0 - clockMs.load());
    block(1.3);
    rec->timerCallback();
    EXPECT_EQ(counting.begins.load(), 1);
    step(1.0, 1.3); // 400 ms after it
    EXPECT_EQ(counting.begins.load(), 2);
    mix.removeListener(&counting);
}

TEST_F(RecorderTest, HostMovesPunchInTheirRunUntilAJumpOrAGap)
{
    struct Case
    {
        const char* what;
        double gapMs, ppq;
        std::vector<std::pair<double, float>> expected;
    };
    // Older host points lie every beat at 0.1; a host run starts at beat 1 with 0.3, then 0.5
    // arrives after the gap at the position.
    const std::vector<Case> cases{
        {"2 beats on, 1000 ms later: same run",
         1000.0,
         3.0,
         {{0.0, 0.1f}, {1.0, 0.1f}, {1.0, 0.3f}, {3.0, 0.5f}, {4.0, 0.1f}}},
        {"1001 ms later: new run",
         1001.0,
         3.0,
         {{0.0, 0.1f}, {1.0, 0.1f}, {1.0, 0.3f}, {2.0, 0.1f}, {3.0, 0.1f}, {3.0, 0.5f}, {4.0, 0.1f}}},
        {"more than 2 beats on: new run",
         50.0,
         3.01,
         {{0.0, 0.1f}, {1.0, 0.1f}, {1.0, 0.3f}, {2.0, 0.1f}, {3.0, 0.1f}, {3.01, 0.5f}, {4.0, 0.1f}}},
        {"0.04 beats back: same run",
         50.0,
         0.96,
         {{0.0, 0.1f}, {1.0, 0.1f}, {1.0, 0.3f}, {1.0, 0.5f}, {2.0, 0.1f}, {3.0, 0.1f}, {4.0, 0.1f}}},
        {"0.06 beats back: new run",
         50.0,
         0.94,
         {{0.0, 0.1f}, {0.94, 0.5f}, {1.0, 0.1f}, {1.0, 0.3f}, {2.0, 0.1f}, {3.0, 0.1f}, {4.0, 0.1f}}},
    };
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    for (const auto& c : cases)
    {
        {
            AutoRec::ScopedLaneLock hold(*rec);
            auto& mixLane = rec->lanes[static_cast<size_t>(index)];
            mixLane.flPoints.clear();
            for (int beat = 0; beat <= 4; ++beat)
                mixLane.flPoints.push_back({static_cast<double>(beat), 0.1f, 0.0f});
            mixLane.flWriteFrom = -1.0;
            mixLane.fl = true;
            rec->flMirror[index] = true; // every host value counts
        }
        block(0.9);
        hostSends(mix, 0.3f);
        step(50.0, 1.0);
        advance(c.gapMs);
        hostSends(mix, 0.5f);
        block(c.ppq);
        rec->timerCallback();
        SCOPED_TRACE(c.what);
        expectTimes(hostPoints("rev_mix"), c.expected);
    }
}

TEST_F(RecorderTest, LateHostDropsHostPointsThatAreFlatOrDisagreeByMoreThan001)
{
    const std::vector<AutoRec::Point> ramp{{0.0, 0.2f, 0.0f}, {8.0, 0.6f, 0.0f}}; // 0.6 past its end
    const std::vector<AutoRec::Point> level{{0.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}};
    struct Case
    {
        const char* what;
        std::vector<AutoRec::Point> host;
        float value;
        bool hostSentSinceStart, dropped;
    };
    // Past beat 8 the ramp holds 0.6, so 0.609 is off by 0.009 and 0.611 by 0.011, on either side
    // of the limit. The last case is 0.3 off and still kept, because a host event since the start
    // rules the late-host drop out.
    const std::vector<Case> cases{
        {"agrees within 0.01", ramp, 0.609f, false, false},
        {"disagrees by more", ramp, 0.611f, false, true},
        {"flat points go even when they agree", level, 0.5f, false, true},
        {"the host sent something since the start", ramp, 0.9f, true, false},
    };
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    for (const auto& c : cases)
    {
        {
            AutoRec::ScopedLaneLock hold(*rec);
            auto& mixLane = rec->lanes[static_cast<size_t>(index)];
            mixLane.flPoints = c.host;
            mixLane.fl = true;
            rec->flMirror[index] = true;
        }
        mix.setValueNotifyingHost(c.value);
        block(0.0, false);
        advance(50.0);
        block(20.0); // playback starts past the host points: only the late-host rule can drop them
        rec->lastEventMs[index] = c.hostSentSinceStart ? clockMs.load() : -1e12;
        for (int tick = 1; tick <= 60; ++tick)
            step(50.0, 20.0);
        EXPECT_TRUE(rec->lanes[static_cast<size_t>(index)].fl) << c.what << ": not before 3000 ms";
        step(50.0, 20.0);
        EXPECT_EQ(rec->lanes[static_cast<size_t>(index)].fl, !c.dropped) << c.what;
    }
}

TEST_F(RecorderTest, HandOffCountsAtMost200MsPerTick)
{
    auto& mix = param("rev_mix");
    const int index = lane("rev_mix");
    block(0.0);
    for (int k = 1; k <= 40; ++k)
    {
        advance(50.0);
        hostSends(mix, 0.1f + 0.02f * static_cast<float>(k));
        block(0.1 * k);
        rec->timerCallback();
    }
    // The silence passes 550 ms at the first tick, but a tick adds 200 ms at most: seven give
    // 1400, below 1500. Counted in full, two such ticks would already drop the points.
    for (int tick = 1; tick <= 7; ++tick) // the message thread stalls a second between ticks
        step(1000.0, 2.0);
    EXPECT_TRUE(rec->lanes[static_cast<size_t>(index)].fl);
    step(1000.0, 2.0); // 8 × 200 ms of missing moves
    EXPECT_FALSE(rec->lanes[static_cast<size_t>(index)].fl);
}

TEST_F(RecorderTest, HandOffCountsOnlyWhileThePlayheadIsInsideMovingHostPoints)
{
    const std::vector<AutoRec::Point> ramp{{0.0, 0.2f, 0.0f}, {8.0, 0.6f, 0.0f}};
    const std::vector<AutoRec::Point> slow{{0.0, 0.5f, 0.0f}, {8.0, 0.5024f, 0.0f}}; // 0.00015 per half beat
    const std::vector<AutoRec::Point> brisk{{0.0, 0.5f, 0.0f}, {8.0, 0.54f, 0.0f}};  // 0.0025 per half beat
    const std::vector<AutoRec::Point> settled{
        {0.0, 0.2f, 0.0f}, {3.0, 0.2f, 0.0f}, {3.2, 0.6f, 0.0f}, {8.0, 0.6f, 0.0f}};
    struct Case
    {
        const char* what;
        std::vector<AutoRec::Point> host;
        double ppq;
        bool dropped;
    };
    // Over the half beat before the playhead the ramp moves 0.4 / 8 * 0.5 = 0.025, far above
    // 0.002. settled is flat from 3.2 on, so at 3.8 the stretch from 3.3 shows no change, although
    // the curve as a whole moves.
    const std::vector<Case> cases{
        {"inside a ramp", ramp, 4.0, true},      {"a quarter beat past the last point", ramp, 8.25, true},
        {"further past it", ramp, 8.3, false},   {"a change below 0.002 over the last half beat", slow, 4.0, false},
        {"a change above it", brisk, 4.0, true}, {"settled for the last half beat", settled, 3.8, false},
    };
    const int index = lane("rev_mix");
    for (const auto& c : cases)
    {
        {
            AutoRec::ScopedLaneLock hold(*rec);
            auto& mixLane = rec->lanes[static_cast<size_t>(index)];
            mixLane.flPoints = c.host;
            mixLane.fl = true;
            mixLane.handOffMs = 0.0;
            rec->flMirror[index] = true;
        }
        block(0.0, false);
        advance(50.0);
        block(c.ppq);
        rec->lastEventMs[index] = clockMs.load(); // the host's last move, then nothing
        // 50 ticks last 2500 ms: longer than the 550 + 1500 ms that the hand-off needs and shorter
        // than the 3000 ms of the late-host rule, so a drop here can be put down to the hand-off.
        for (int tick = 1; tick <= 50; ++tick)
            step(50.0, c.ppq);
        EXPECT_EQ(rec->lanes[static_cast<size_t>(index)].fl, !c.dropped) << c.what;
    }
}
