/*
 * Checks how undo and redo treat recorded passes and project restores. Edits and passes push steps
 * on undoStack, stepHistory moves a step from its first stack to its second, and restoreLanes
 * drops both stacks. The fixture supplies clock, transport and timer ticks, so a pass begins and
 * ends where the test puts it.
 */
#include "processor/AutoRecState.h"
#include "tests/processor/AutoRecTestSupport.h"

using autorectest::RecorderTest;

TEST_F(RecorderTest, ARecordingPassIsOneUndoStepTakenBeforeItsFirstWrite)
{
    // Passing true makes this edit an undo step, so the pass below starts from one entry and not
    // from an empty stack.
    rec->setLanePoints(lane("rev_mix"), {{1.0, 0.2f, 0.0f}}, true);
    const auto before = points("rev_mix");
    ASSERT_EQ(rec->undoStack.size(), 1u);

    rec->armed.store(true);
    block(8.0);
    auto& mix = param("rev_mix");
    mix.beginChangeGesture();
    for (int i = 0; i < 10; ++i)
    {
        mix.setValueNotifyingHost(0.3f + 0.05f * static_cast<float>(i));
        step(33.0, 8.0 + 0.066 * (i + 1));
    }
    mix.endChangeGesture();
    ASSERT_GT(points("rev_mix").size(), before.size());
    EXPECT_EQ(rec->undoStack.size(), 2u) << "the whole pass is one step";

    rec->stepHistory(rec->undoStack, rec->redoStack);
    ASSERT_EQ(points("rev_mix").size(), before.size());
    EXPECT_DOUBLE_EQ(points("rev_mix")[0].time, 1.0);
    rec->stepHistory(rec->redoStack, rec->undoStack);
    EXPECT_GT(points("rev_mix").size(), before.size()) << "and redo brings the pass back";

    // Stopping ends the pass: the next one is a step of its own.
    block(9.0, false);
    rec->timerCallback();
    block(20.0);
    mix.beginChangeGesture();
    mix.setValueNotifyingHost(0.9f);
    step(33.0, 20.1);
    mix.endChangeGesture();
    EXPECT_EQ(rec->undoStack.size(), 3u);
}

TEST_F(RecorderTest, RestoringAProjectStateEmptiesBothHistoryStacks)
{
    rec->setLanePoints(lane("rev_mix"), {{1.0, 0.2f, 0.0f}}, true);
    rec->setLanePoints(lane("rev_mix"), {{2.0, 0.4f, 0.0f}}, true);
    // Two edits less one undone leave a step on either stack, so the emptiness checks after the
    // restore prove something.
    rec->stepHistory(rec->undoStack, rec->redoStack);
    ASSERT_FALSE(rec->undoStack.empty());
    ASSERT_FALSE(rec->redoStack.empty());

    juce::ValueTree other(autorecstate::autorecType);
    autorecstate::restoreLanes(*rec, other);
    EXPECT_TRUE(rec->undoStack.empty());
    EXPECT_TRUE(rec->redoStack.empty());
    rec->stepHistory(rec->undoStack, rec->redoStack);
    EXPECT_TRUE(points("rev_mix").empty()) << "the old project's lanes never come back";
}

TEST_F(RecorderTest, RestoreOffTheMessageThreadEmptiesTheHistoryAtTheNextCall)
{
    rec->setLanePoints(lane("rev_mix"), {{1.0, 0.2f, 0.0f}}, true);
    std::thread other([this] { autorecstate::restoreLanes(*rec, juce::ValueTree(autorecstate::autorecType)); });
    other.join();
    // The restore on the other thread leaves the clearing to this call, which must empty the
    // history before it would undo anything.
    rec->stepHistory(rec->undoStack, rec->redoStack);
    EXPECT_TRUE(points("rev_mix").empty());
    EXPECT_TRUE(rec->undoStack.empty());
}

TEST_F(RecorderTest, NowMsReadsTheRecordersOwnClock)
{
    EXPECT_DOUBLE_EQ(rec->nowMs(), 10000.0);
    advance(250.0);
    EXPECT_DOUBLE_EQ(rec->nowMs(), 10250.0);
}
