#include "AutoRecTestSupport.h"

#include <cmath>
#include <limits>

using autorectest::RecorderTest;

namespace
{
std::vector<AutoRec::Point> flat(float value)
{
    return {{0.0, value, 0.0f}, {16.0, value, 0.0f}};
}
} // namespace

TEST_F(RecorderTest, PlaysOnlyLanesThatNeitherTheRecorderNorTheHostDrives)
{
    const float hostLevel = 0.2f;
    for (const auto& [id, value] :
         std::vector<std::pair<const char*, float>>{{"rev_mix", 0.8f},     // free: plays
                                                    {"rev_l1", 0.7f},      // driven by the host's automation
                                                    {"dly_mix", 0.6f},     // the host just changed it
                                                    {"rev_l2", 0.9f},      // being written by the recorder
                                                    {"duck_depth", 0.9f},  // never recorded, so never played
                                                    {"mix", 1.0f - 5e-6f}, // within 1e-5 of the parameter: left alone
                                                    {"space_duck", 1.0f - 2e-5f}})
        rec->setLanePoints(lane(id), flat(value), false);

    autorectest::CountingListener counting;
    param("rev_mix").addListener(&counting);
    const float duckBefore = param("duck_depth").getValue();

    block(1.0);
    hostSends(param("rev_l1"), 0.1f);
    hostSends(param("rev_l1"), hostLevel);
    step(50.0, 1.1); // the timer takes the host's move: rev_l1 is host-driven
    ASSERT_TRUE(rec->lanes[static_cast<size_t>(lane("rev_l1"))].fl);

    advance(300.0);
    hostSends(param("dly_mix"), 0.1f);
    hostSends(param("dly_mix"), hostLevel);

    param("rev_l2").setValueNotifyingHost(0.3f);
    rec->armed = true;
    param("rev_l2").beginChangeGesture();
    rec->armed = false; // keeps the gesture writing without punching in at the next blocks

    advance(200.0); // 500 ms after rev_l1's move, 200 ms after dly_mix's
    block(1.5);
    rec->playLanes();

    EXPECT_FLOAT_EQ(param("rev_mix").getValue(), 0.8f);
    EXPECT_FLOAT_EQ(param("rev_l1").getValue(), hostLevel);
    EXPECT_FLOAT_EQ(param("dly_mix").getValue(), hostLevel);
    EXPECT_FLOAT_EQ(param("rev_l2").getValue(), 0.3f);
    EXPECT_FLOAT_EQ(param("duck_depth").getValue(), duckBefore);
    EXPECT_EQ(param("mix").getValue(), 1.0f);
    EXPECT_FLOAT_EQ(param("space_duck").getValue(), 1.0f - 2e-5f);
    EXPECT_FLOAT_EQ(rec->playedValue[lane("rev_mix")].load(), 0.8f);
    EXPECT_EQ(counting.values.load(), 1);
    EXPECT_EQ(counting.begins.load() + counting.ends.load(), 0); // playback sets without a gesture

    advance(199.0);
    block(1.9);
    rec->playLanes();
    EXPECT_FLOAT_EQ(param("dly_mix").getValue(), hostLevel);

    advance(1.0); // 400 ms after the host's last change of dly_mix
    block(2.0);
    rec->playLanes();
    EXPECT_FLOAT_EQ(param("dly_mix").getValue(), 0.6f);
    EXPECT_FLOAT_EQ(param("rev_l2").getValue(), 0.3f);
    EXPECT_EQ(counting.values.load(), 1); // the value already matches: nothing sent again

    param("rev_l2").endChangeGesture();
    param("rev_mix").removeListener(&counting);
}

TEST_F(RecorderTest, PlaybackSkipsTheBlockWhenTheLockIsBusyOrThereIsNothingToPlay)
{
    rec->setLanePoints(lane("rev_mix"), flat(0.8f), false);
    const float before = param("rev_mix").getValue();
    block(1.0);

    rec->lock.enter(); // an editor is swapping points
    rec->playLanes();
    rec->lock.exit();
    EXPECT_FLOAT_EQ(param("rev_mix").getValue(), before);

    rec->playbackOn = false;
    rec->playLanes();
    EXPECT_FLOAT_EQ(param("rev_mix").getValue(), before);

    rec->playbackOn = true;
    block(1.1, false); // stopped
    rec->playLanes();
    EXPECT_FLOAT_EQ(param("rev_mix").getValue(), before);

    block(1.2);
    rec->playLanes();
    EXPECT_FLOAT_EQ(param("rev_mix").getValue(), 0.8f);
}

TEST_F(RecorderTest, TransportTracksJumpsAndEstimatesThePositionBetweenBlocks)
{
    rec->blockSeconds = 0.01;
    block(4.0);
    EXPECT_DOUBLE_EQ(rec->jumpFloor.load(), 4.0);
    advance(10.0);
    block(4.02);
    EXPECT_DOUBLE_EQ(rec->lastAdvance.load(), 4.02 - 4.0);

    // 60 ms after the block, less one block length, at 120 bpm: 0.1 beats on.
    advance(60.0);
    EXPECT_NEAR(rec->nowPpq(), 4.02 + 0.1, 1e-9);
    advance(1000.0); // the estimate looks no further than 200 ms ahead
    EXPECT_NEAR(rec->nowPpq(), 4.02 + (200.0 - 10.0) / 500.0, 1e-9);

    block(8.0); // a jump forward
    EXPECT_DOUBLE_EQ(rec->jumpFloor.load(), 8.0);
    EXPECT_DOUBLE_EQ(rec->nowPpq(), 8.0); // never before the jump

    processor.setPlayHead(nullptr); // no host position: stopped at 0
    rec->takeTransport();
    EXPECT_FALSE(rec->playing.load());
    EXPECT_EQ(rec->nowPpq(), 0.0);
    EXPECT_EQ(rec->bpm.load(), 120.0);
}

TEST_F(RecorderTest, PositionOrTempoThatIsNoNumberIsTakenAsNotGiven)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        double ppq, bpm;
        bool playing;
        double expectedPpq, expectedBpm;
    };
    const std::vector<Case> cases{
        {"position NaN", nan, 100.0, false, 0.0, 120.0}, {"position infinite", -inf, 100.0, false, 0.0, 120.0},
        {"tempo NaN", 3.0, nan, true, 3.0, 120.0},       {"tempo infinite", 3.0, inf, true, 3.0, 120.0},
        {"both usable", 3.0, 90.0, true, 3.0, 90.0},
    };
    for (const auto& c : cases)
    {
        block(0.0, false);
        head.bpm = c.bpm;
        advance(10.0);
        block(c.ppq);
        EXPECT_EQ(rec->playing.load(), c.playing) << c.what;
        EXPECT_EQ(rec->blockPpq.load(), c.expectedPpq) << c.what;
        EXPECT_EQ(rec->bpm.load(), c.expectedBpm) << c.what;
        advance(50.0);
        EXPECT_TRUE(std::isfinite(rec->nowPpq())) << c.what;
    }
}

TEST_F(RecorderTest, HostValueWithin1e4OfThePlayedOneIsNoRealChange)
{
    const int index = lane("rev_mix");
    rec->setLanePoints(index, flat(0.8f), false);
    block(1.0);
    rec->playLanes();
    ASSERT_FLOAT_EQ(rec->playedValue[index].load(), 0.8f);

    for (const auto& [value, realChange] : std::vector<std::pair<float, bool>>{{0.80009f, false}, {0.8002f, true}})
    {
        rec->lastHostValue[index] = -1.0f; // the first value the host reports
        rec->lastRealChangeMs[index] = -1e12;
        hostSends(param("rev_mix"), value);
        EXPECT_EQ(rec->lastRealChangeMs[index].load() > 0.0, realChange) << value;
    }
}

TEST_F(RecorderTest, TransportJumpIsMoreThanTwiceTheLastAdvanceOrAnyStepBack)
{
    struct Case
    {
        double lastAdvance, step;
        bool jump;
    };
    const std::vector<Case> cases{
        {0.03125, 0.07, false},  {0.03125, 0.075, true}, // 2 × 1/32 + 0.01 = 0.0725
        {0.001, 0.025, false},   {0.001, 0.035, true},   // advances below 0.01 count as 0.01
        {0.03125, -1e-7, false}, {0.03125, -1e-5, true},
    };
    for (const auto& c : cases)
    {
        block(10.0);
        rec->lastAdvance = c.lastAdvance;
        rec->jumpFloor = -1e9;
        block(10.0 + c.step);
        EXPECT_EQ(rec->jumpFloor.load() == 10.0 + c.step, c.jump) << c.lastAdvance << " then " << c.step;
    }

    rec->lastAdvance = 0.03125;
    block(15.0); // leaps of 4 beats or more are no advance to go by
    block(19.0);
    EXPECT_EQ(rec->lastAdvance.load(), 0.03125);
    EXPECT_EQ(rec->jumpFloor.load(), 19.0);
}

TEST_F(RecorderTest, HostEchoOfPlaybackIsNotTakenForItsAutomation)
{
    const int index = lane("rev_mix");
    rec->setLanePoints(index, flat(0.8f), false);
    hostSends(param("rev_mix"), 0.2f); // the host's last word while stopped
    block(1.0);
    rec->playLanes();
    hostSends(param("rev_mix"), 0.8f); // the host hands the played value back
    step(50.0, 1.1);
    EXPECT_TRUE(hostPoints("rev_mix").empty());
    EXPECT_LT(rec->lastRealChangeMs[index].load(), 0.0);
}

TEST_F(RecorderTest, HostRecordsOnlyWhileItPlays)
{
    head.recording = true;
    block(1.0, false);
    EXPECT_FALSE(rec->hostRecording.load());
    block(1.0);
    EXPECT_TRUE(rec->hostRecording.load());
}
