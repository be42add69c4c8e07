/*
 * Drives the lane editor with simulated mouse, wheel and key events and checks the points that end
 * up in the recorder. Most tests fill a lane with give, turn beats and values into pixels with at
 * or where, then send press, drag and release in that order. The default view shows 16 beats at 48
 * pixels each, starting at x = 196, which is where the pixel distances come from. Undo steps are
 * counted too, since a whole gesture should make one. The editor's copy of the lanes is refreshed
 * by tick, and several tests change the recorder between ticks or in the middle of a drag.
 */
#include "tests/ui/automation/LaneEditorFixture.h"

#include "platform/Platform.h"
#include "ui/kit/ControlTestSupport.h"

#include <cmath>

using namespace lanetest;

TEST_F(LaneEditorTest, MoveStartsAtThreePixelsWithOneHistoryStep)
{
    give("rev_mix", {{2.0, 0.2f, 0.0f}, {6.0, 0.2f, 0.0f}, {10.0, 0.7f, 0.0f}});
    // With the magnet off the distances below translate straight into beats, with no pull to the
    // grid.
    editor->snap = false;
    const auto p = at("rev_mix", 1);
    press(p, left(juce::ModifierKeys::altModifier));
    // Two pixels are still a click: no history step is made and the point stays at beat 6.
    drag(p + juce::Point<int>(2, 0), left(juce::ModifierKeys::altModifier));
    EXPECT_EQ(undoSteps(), 0u);
    EXPECT_DOUBLE_EQ(points("rev_mix")[1].time, 6.0);

    drag(p + juce::Point<int>(24, 0), left(juce::ModifierKeys::altModifier));
    // 48 pixels are one beat, so the point goes from 6 to 7; 20 pixels up raise its value. Both
    // drags count from the press and share one history step.
    drag(p + juce::Point<int>(48, -20), left(juce::ModifierKeys::altModifier));
    release(p + juce::Point<int>(48, -20), left(juce::ModifierKeys::altModifier));
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_NEAR(points("rev_mix")[1].time, 7.0, 1e-9);
    EXPECT_GT(points("rev_mix")[1].value, 0.2f);

    key('z', juce::ModifierKeys::commandModifier);
    EXPECT_DOUBLE_EQ(points("rev_mix")[1].time, 6.0);
    EXPECT_FLOAT_EQ(points("rev_mix")[1].value, 0.2f);
}

TEST_F(LaneEditorTest, LoneMoveStopsJustBeforeItsNeighbour)
{
    give("rev_mix", {{2.0, 0.2f, 0.0f}, {4.0, 0.5f, 0.0f}, {6.0, 0.2f, 0.0f}});
    const auto p = at("rev_mix", 1);
    press(p);
    // Five beats to the right would put the point at 9, past its neighbour at 6. It stops 1e-4
    // beat short, at 5.9999, so the times stay in order.
    drag(p + juce::Point<int>(5 * 48, 0), left(juce::ModifierKeys::altModifier));
    release(p + juce::Point<int>(5 * 48, 0));
    ASSERT_EQ(points("rev_mix").size(), 3u);
    EXPECT_NEAR(points("rev_mix")[1].time, 6.0 - 1e-4, 1e-9);
}

TEST_F(LaneEditorTest, BlockMoveOverwritesWhatItLandsOnAndUndoBringsItBack)
{
    give("rev_mix", {{1.0, 0.2f, 0.0f}, {2.0, 0.3f, 0.0f}, {4.5, 0.9f, 0.0f}, {7.0, 0.9f, 0.0f}});
    // With two points chosen the move acts on both. Three beats take them from 1 and 2 to 4 and 5;
    // the point at 4.5 falls between and is dropped, while the one at 7 stays.
    editor->chosen = {true, true, false, false};
    const auto p = at("rev_mix", 0);
    press(p);
    drag(p + juce::Point<int>(3 * 48, 0));
    release(p + juce::Point<int>(3 * 48, 0));
    const auto& moved = points("rev_mix");
    ASSERT_EQ(moved.size(), 3u) << "the point at beat 4.5 lay under the block";
    EXPECT_DOUBLE_EQ(moved[0].time, 4.0);
    EXPECT_DOUBLE_EQ(moved[1].time, 5.0);
    EXPECT_FLOAT_EQ(moved[0].value, 0.2f);
    EXPECT_EQ(undoSteps(), 1u);
    key('z', juce::ModifierKeys::commandModifier);
    EXPECT_EQ(points("rev_mix").size(), 4u);
}

TEST_F(LaneEditorTest, MagnetsPullTheMovedPointAndAltFreesIt)
{
    give("rev_mix", {{2.0, 0.2f, 0.0f}, {8.0, 0.2f, 0.0f}});
    const auto p = at("rev_mix", 0);
    // 1.1 beat right lands 0.1 beat (4.8 pixels) from beat 3; 0.51 is 5 pixels from the middle.
    const auto target = where("rev_mix", 3.1, 0.503);
    press(p);
    drag(target);
    // The guides hold the time and value the magnet has caught; -1 in either means that none is
    // shown.
    EXPECT_DOUBLE_EQ(editor->guideTime, 3.0);
    EXPECT_FLOAT_EQ(editor->guideValue, 0.5f);
    release(target);
    EXPECT_DOUBLE_EQ(points("rev_mix")[0].time, 3.0);
    EXPECT_FLOAT_EQ(points("rev_mix")[0].value, 0.5f);

    const auto q = at("rev_mix", 0);
    const auto alt = left(juce::ModifierKeys::altModifier);
    press(q, alt);
    // Five pixels are about 0.1 beat, near enough for the magnet to pull the point back to beat 3.
    // That it ends elsewhere shows that Alt switched the pull off.
    drag(q + juce::Point<int>(5, 3), alt);
    EXPECT_DOUBLE_EQ(editor->guideTime, -1.0);
    EXPECT_FLOAT_EQ(editor->guideValue, -1.0f);
    release(q + juce::Point<int>(5, 3), alt);
    EXPECT_NE(points("rev_mix")[0].time, 3.0);
}

TEST_F(LaneEditorTest, EveryWriterQuantisesToWhatTheParameterCanHold)
{
    // A boolean and a nine-step choice; a continuous lane keeps its value.
    struct Case
    {
        const char* id;
        float typed;
        float expected;
    };
    // The boolean rounds 0.6 to 1. Nine states lie 1/8 apart, so 0.3 is 2.4 steps and becomes 2/8
    // = 0.25.
    const Case cases[] = {{"rev_on", 0.6f, 1.0f}, {"dly_time", 0.3f, 0.25f}, {"sortie", 0.3f, 0.3f}};
    for (const auto& c : cases)
    {
        // Moving a point.
        give(c.id, {{2.0, 0.0f, 0.0f}, {10.0, 0.0f, 0.0f}});
        editor->chosen = {true, false};
        // moveSelected works from the points and choice kept at the start of a drag, so the test
        // fills both by hand. The point starts at 0, which makes the value offset equal to the
        // value aimed for.
        editor->dragPoints = editor->rows[static_cast<size_t>(row(c.id))].points;
        editor->dragChosen = editor->chosen;
        editor->moveSelected(row(c.id), 0.0, c.typed);
        EXPECT_FLOAT_EQ(points(c.id)[0].value, c.expected) << c.id << " move";

        // Setting a value.
        editor->setPointValue(lane(c.id), 1, c.typed);
        EXPECT_FLOAT_EQ(points(c.id)[1].value, c.expected) << c.id << " set";

        // The pencil's fill: the points between two far mouse positions.
        give(c.id, {});
        editor->tool = 1;
        press(where(c.id, 0.0, 0.0));
        // Twice the typed value puts the line's middle at that value, so the filled points pass
        // through levels a stepped parameter cannot hold. For the boolean the end is 1.2, above
        // the lane.
        drag(where(c.id, 8.0, 2.0 * c.typed));
        release(where(c.id, 8.0, 2.0 * c.typed));
        editor->tool = 0;
        // The exact levels depend on pixels, so the test asks instead that quantising a written
        // value once more leaves it unchanged.
        for (const auto& q : points(c.id))
            EXPECT_FLOAT_EQ(q.value, rec().quantiseValue(lane(c.id), q.value)) << c.id << " pencil at " << q.time;
    }
    // Played back, a quantised choice lane is set once, not at every block.
    auto& time = *rec().lanes[static_cast<size_t>(lane("dly_time"))].param;
    give("dly_time", {{0.0, 0.3f, 0.0f}}, false);
    EXPECT_FLOAT_EQ(points("dly_time")[0].value, 0.3f) << "setLanePoints itself does not quantise";
    // This edit replaces the raw 0.3 with 0.25, a value the parameter can return exactly. A value
    // it could not return would look different at each block and be sent again.
    editor->setPointValue(lane("dly_time"), 0, 0.3f);
    block(1.0);
    // The first pass may set the parameter, so the listener is added after it and counts just the
    // second pass, where nothing has changed.
    rec().playLanes();
    const float first = time.getValue();
    block(1.1);
    int sets = 0;
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int* n;
        void parameterValueChanged(int, float) override { ++*n; }
        void parameterGestureChanged(int, bool) override {}
    } counter;
    counter.n = &sets;
    time.addListener(&counter);
    rec().playLanes();
    // The counter is a local object and has to be taken off the parameter before it goes out of
    // scope.
    time.removeListener(&counter);
    EXPECT_EQ(sets, 0) << "value " << first;
}

TEST_F(LaneEditorTest, PencilFillsSkippedGridStepsOnTheLine)
{
    give("sortie", {});
    editor->tool = 1;
    press(where("sortie", 0.0, 0.0));
    drag(where("sortie", 8.0, 0.8));
    release(where("sortie", 8.0, 0.8));
    const auto& drawn = points("sortie");
    // The mouse jumps from beat 0 to 8 in one event. The pencil fills beats 1 to 7 itself, so a
    // fast stroke leaves no gaps.
    ASSERT_EQ(drawn.size(), 9u) << "7 filled between the two";
    for (size_t k = 0; k < drawn.size(); ++k)
    {
        EXPECT_DOUBLE_EQ(drawn[k].time, static_cast<double>(k));
        // The line is measured against the last point's stored value because 0.8 was rounded to a
        // pixel on the way. At beat 4 half of it is expected.
        EXPECT_NEAR(drawn[k].value, drawn.back().value * k / 8.0, 1e-4);
    }
    EXPECT_EQ(undoSteps(), 1u);

    editor->snap = false;
    give("sortie", {});
    press(where("sortie", 1.0, 0.5));
    drag(where("sortie", 1.5, 0.5));
    release(where("sortie", 1.5, 0.5));
    // Half a beat in steps of 1/16 gives 8 intervals, so 9 points with both ends.
    EXPECT_EQ(points("sortie").size(), 9u) << "a point every 1/16 beat without the magnet";
}

TEST_F(LaneEditorTest, RightDragWithThePencilErasesWithOneStep)
{
    std::vector<Point> many;
    for (int k = 0; k < 16; ++k)
        many.push_back({k * 0.5, 0.5f, 0.0f});
    give("sortie", many);
    editor->tool = 1;
    press(where("sortie", 2.05, 0.2), right());
    // Steps of 1/6 beat are 8 pixels. The limit is a little above 4.05 so that rounding in the sum
    // cannot lose the last step.
    for (double t = 2.05; t <= 4.06; t += 1.0 / 6.0)
        drag(where("sortie", t, 0.2), right());
    release(where("sortie", 4.05, 0.2), right());
    // The mouse runs at 0.2 while the points lie at 0.5: erasing goes by time, not by height. The
    // five points from 2.0 to 4.0 vanish, which leaves 11 of 16.
    for (const auto& q : points("sortie"))
        EXPECT_TRUE(q.time < 1.8 || q.time > 4.3) << q.time;
    EXPECT_EQ(points("sortie").size(), 11u);
    EXPECT_EQ(undoSteps(), 1u);
}

TEST_F(LaneEditorTest, BendsFollowTheHandleForEveryShape)
{
    // The same upward drag gives opposite signs on rising and falling segments, since the bend is
    // stored relative to the segment's direction. A smooth segment keeps its base of 3 and adds to
    // it, 3.5, and a huge drag stops at the limit of -1.
    const struct
    {
        float shape;
        float from, to; // values of the segment's ends
        int dy;         // pixels, negative = up
        float expected;
    } cases[] = {
        {0.0f, 0.2f, 0.8f, -135, -0.5f}, // rising, dragged up: bowed upwards (starts quickly)
        {0.0f, 0.8f, 0.2f, -135, 0.5f},  // falling, dragged up
        {3.0f, 0.2f, 0.8f, -135, 3.5f},  // smooth S gets steeper
        {5.0f, 0.2f, 0.8f, -135, -0.5f}, // a held segment bent becomes a single curve
        {0.0f, 0.2f, 0.8f, -2000, -1.0f},
    };
    for (const auto& c : cases)
    {
        give("sortie", {{2.0, c.from, c.shape}, {10.0, c.to, 0.0f}});
        // Beat 6 is halfway between the ends at 2 and 10, and 0.5 is halfway between their values
        // in each case.
        const auto start = where("sortie", 6.0, 0.5);
        // Alt bends the segment under the mouse, handle or not.
        const auto alt = left(juce::ModifierKeys::altModifier);
        press(start, alt);
        ASSERT_EQ(editor->dragMode, LaneEditor::dragBend) << c.shape;
        EXPECT_EQ(editor->bentSegment, 0);
        drag(start + juce::Point<int>(0, c.dy), alt);
        EXPECT_NEAR(editor->rows[static_cast<size_t>(row("sortie"))].points[0].shape, c.expected, 0.01f)
            << "the row follows the bend as it goes";
        release(start + juce::Point<int>(0, c.dy), alt);
        EXPECT_NEAR(points("sortie")[0].shape, c.expected, 0.01f) << c.shape << " " << c.dy;
    }
}

TEST_F(LaneEditorTest, DoubleClickStraightensAHandleAndAddsOnAnEmptySpot)
{
    give("sortie", {{2.0, 0.2f, 0.6f}, {10.0, 0.8f, 3.7f}, {14.0, 0.1f, 0.0f}});
    const auto handleOf = [&](int k)
    {
        // A copy: every edit replaces the snapshot.
        const auto pts = editor->rows[static_cast<size_t>(row("sortie"))].points;
        // The handle sits at the middle of the segment in time, on the curve itself. For the first
        // segment that is beat 6, with the height taken from evalLane, as a bent curve does not
        // pass through the average value.
        const double m = (pts[static_cast<size_t>(k)].time + pts[static_cast<size_t>(k) + 1].time) / 2.0;
        return where("sortie", m, evalLane(pts, false, m));
    };
    doubleClick(handleOf(0));
    EXPECT_FLOAT_EQ(points("sortie")[0].shape, 0.0f);
    doubleClick(handleOf(1));
    // Straightening removes the bend but keeps the kind of curve: 3.7 goes back to 3, not to 0.
    EXPECT_FLOAT_EQ(points("sortie")[1].shape, 3.0f);

    doubleClick(where("sortie", 5.05, 0.9));
    ASSERT_EQ(points("sortie").size(), 4u);
    // The click at 5.05 is pulled to beat 5, and the new point takes index 1, between 2 and 10. It
    // is chosen at once, so the next edit acts on it.
    EXPECT_DOUBLE_EQ(points("sortie")[1].time, 5.0);
    EXPECT_TRUE(editor->chosen[1]);
}

TEST_F(LaneEditorTest, RubberBandChoosesPointsAndSurvivesALaneAppearing)
{
    give("sortie", {{2.0, 0.5f, 0.0f}, {4.0, 0.5f, 0.0f}, {6.0, 0.5f, 0.0f}, {12.0, 0.5f, 0.0f}});
    press(where("sortie", 1.0, 0.9));
    // The band spans beats 1 to 7 and nearly the full height, so it holds the first three points
    // and leaves out the one at 12.
    drag(where("sortie", 7.0, 0.1));
    // Meanwhile the host starts automating a control that comes before this one.
    auto& early = *rec().lanes[static_cast<size_t>(lane("rev_mix"))].param;
    block(1.0);
    hostSends(early, 0.3f);
    advance(40.0);
    hostSends(early, 0.6f);
    block(1.1);
    rec().timerCallback();
    editor->tick();
    EXPECT_GE(editor->rowOfLane(lane("rev_mix")), 0);
    // The new row may have shifted this one, so the release position is worked out again. The
    // choice must still belong to this lane and match its number of points.
    release(where("sortie", 7.0, 0.1));
    ASSERT_EQ(editor->chosen.size(), editor->rows[static_cast<size_t>(row("sortie"))].points.size());
    EXPECT_EQ(editor->chosen, (std::vector<bool>{true, true, true, false}));
}

TEST_F(LaneEditorTest, CopyValueKeyAfterTheHoveredRowVanishedDoesNothing)
{
    give("rev_mix", {{2.0, 0.5f, 0.0f}});
    give("sortie", {{2.0, 0.25f, 0.0f}});
    hover(at("sortie", 0));
    ASSERT_GE(editor->hoverPoint, 0);
    // Both lanes go while the mouse rests on a point, so the remembered row and point no longer
    // exist. The key must still be taken, without reading past the end of the rows.
    rec().clearLane(lane("sortie"));
    rec().clearLane(lane("rev_mix"));
    editor->tick();
    EXPECT_TRUE(key('c', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier));
}

TEST_F(LaneEditorTest, RecorderChangesWaitUntilTheDragEnds)
{
    give("sortie", {{2.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}});
    const auto p = at("sortie", 0);
    press(p);
    drag(p + juce::Point<int>(10, 0));
    rec().setLanePoints(lane("rev_mix"), {{1.0, 0.1f, 0.0f}}, false);
    editor->tick();
    // A negative row means the lane has none yet. Rows may not be rebuilt under a drag, because
    // the gesture refers to them by index.
    EXPECT_LT(editor->rowOfLane(lane("rev_mix")), 0);
    release(p + juce::Point<int>(10, 0));
    // No tick comes between the release and this check, so ending the drag has to catch up by
    // itself.
    EXPECT_GE(editor->rowOfLane(lane("rev_mix")), 0);
}

TEST_F(LaneEditorTest, EditKeysWaitForTheGestureAndHidingEndsIt)
{
    give("sortie", {{2.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}});
    editor->snap = false;
    const auto p = at("sortie", 0);
    press(p);
    drag(p + juce::Point<int>(30, 0));
    // The history step exists as soon as the move begins, not at the release, so the undo key
    // would have something to take back in mid-drag.
    ASSERT_EQ(undoSteps(), 1u);
    EXPECT_TRUE(key('z', juce::ModifierKeys::commandModifier)) << "taken...";
    EXPECT_TRUE(key(juce::KeyPress::deleteKey));
    EXPECT_EQ(undoSteps(), 1u) << "...and left alone";
    EXPECT_EQ(points("sortie").size(), 2u);

    // The editor has to be visible first, so that close really hides it and the gesture ends that
    // way.
    editor->setVisible(true);
    editor->close();
    EXPECT_EQ(editor->dragMode, LaneEditor::dragNone);
    rec().setLanePoints(lane("rev_mix"), {{1.0, 0.1f, 0.0f}}, false);
    editor->tick();
    EXPECT_GE(editor->rowOfLane(lane("rev_mix")), 0) << "the snapshot is no longer held back";
}

TEST_F(LaneEditorTest, KeyMap)
{
    give("sortie", {{2.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}});
    const int ctrl = juce::ModifierKeys::commandModifier, shift = juce::ModifierKeys::shiftModifier,
              alt = juce::ModifierKeys::altModifier;
    EXPECT_TRUE(key('P', ctrl));
    EXPECT_EQ(editor->tool, 1);
    // False means the key was not taken and may travel on to the host. The tool must stay the
    // pencil, since S counts only without Ctrl or Alt.
    EXPECT_FALSE(key('s', ctrl)) << "the host's save";
    EXPECT_FALSE(key('s', alt));
    EXPECT_EQ(editor->tool, 1);
    EXPECT_TRUE(key('S'));
    EXPECT_EQ(editor->tool, 0);
    EXPECT_FALSE(key(' ')) << "Space goes on to the host";
    EXPECT_FALSE(key(juce::KeyPress::escapeKey, shift));

    EXPECT_TRUE(key('a', ctrl));
    EXPECT_EQ(editor->chosen, (std::vector<bool>{true, true}));
    // With points chosen the arrows edit: right moves by one beat, 2 to 3, and Shift with up adds
    // 0.1 to the value.
    EXPECT_TRUE(key(juce::KeyPress::rightKey));
    EXPECT_DOUBLE_EQ(points("sortie")[0].time, 3.0);
    EXPECT_TRUE(key(juce::KeyPress::upKey, shift));
    EXPECT_NEAR(points("sortie")[0].value, 0.6f, 1e-6);
    EXPECT_EQ(undoSteps(), 2u) << "one step per arrow key";
    EXPECT_TRUE(key('z', ctrl));
    EXPECT_NEAR(points("sortie")[0].value, 0.5f, 1e-6);
    EXPECT_TRUE(key('z', ctrl | shift)) << "redo";
    EXPECT_NEAR(points("sortie")[0].value, 0.6f, 1e-6);

    // With nothing chosen the same arrow scrolls the view instead, by 4 beats. Page down adds a
    // whole view of 16, which makes 20 in all.
    editor->chosen.assign(editor->chosen.size(), false);
    const double start = editor->viewStart;
    EXPECT_TRUE(key(juce::KeyPress::rightKey));
    EXPECT_DOUBLE_EQ(editor->viewStart, start + 4.0);
    EXPECT_TRUE(key(juce::KeyPress::pageDownKey));
    EXPECT_DOUBLE_EQ(editor->viewStart, start + 20.0);
    EXPECT_TRUE(key(juce::KeyPress::homeKey));
    EXPECT_DOUBLE_EQ(editor->viewStart, 0.0);

    editor->setVisible(true);
    EXPECT_TRUE(key(juce::KeyPress::escapeKey));
    EXPECT_FALSE(editor->isVisible());
}

TEST_F(LaneEditorTest, WheelScrollsNamesZoomsLanesAndPansWithShift)
{
    // Seven lanes give the list something to scroll; the expected value is still limited by
    // maxScroll in case the rows nearly fit.
    const char* ids[] = {"rev_mix", "rev_time", "rev_hf", "rev_pre", "rev_size", "rev_mod", "sortie"};
    for (auto* id : ids)
        rec().setLanePoints(lane(id), {{1.0, 0.5f, 0.0f}}, false);
    editor->syncFromRecorder(true);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -0.5f;
    editor->mouseWheelMove(event({100, 300}, {}), wheel);
    EXPECT_FLOAT_EQ(editor->scroll, std::min(2.0f * 112.0f, editor->maxScroll()));

    wheel.deltaY = 0.5f;
    // x = 196 + 384 is the middle of the lanes. The span shrinks by the factor 0.5 to the power
    // 0.7, from 16 to about 9.85 beats.
    editor->mouseWheelMove(event({196 + 384, 300}, {}), wheel);
    EXPECT_NEAR(editor->viewSpan(), 16.0 * std::pow(0.5, 0.7), 1e-9);

    // The zoom has changed the view, so it is set back to 16 beats before panning. The wheel then
    // moves it by 16 * 0.25 * 0.6 = 2.4 beats, to 18.4.
    editor->viewStart = 16.0;
    editor->viewEnd = 32.0;
    wheel.deltaY = -0.25f;
    editor->mouseWheelMove(event({196 + 384, 300}, juce::ModifierKeys(juce::ModifierKeys::shiftModifier)), wheel);
    EXPECT_DOUBLE_EQ(editor->viewStart, 16.0 + 16.0 * 0.25 * 0.6);
}

TEST_F(LaneEditorTest, PencilFillNeverWritesMoreStepsThanTheLaneShows)
{
    give("sortie", {});
    editor->tool = 1;
    press(where("sortie", 1.0, 0.5));
    // The view jumps a million beats away mid-stroke (a wheel, a page key): the fill is capped.
    editor->viewStart = 1e6;
    editor->viewEnd = 1e6 + 16.0;
    drag(where("sortie", 1e6 + 8.0, 0.5));
    release(where("sortie", 1e6 + 8.0, 0.5));
    // One point per beat from the start of the stroke would be about a million. The fill has to
    // stay near the visible 16 beats and still end where the mouse is.
    EXPECT_LE(points("sortie").size(), 20u);
    EXPECT_DOUBLE_EQ(points("sortie").back().time, 1e6 + 8.0);
}

TEST_F(LaneEditorTest, OneShotEditsKeepWhatTheRecorderJustWrote)
{
    give("sortie", {{2.0, 0.2f, 0.0f}, {6.0, 0.8f, 0.0f}});
    // The recorder writes before the editor's next tick has seen it.
    rec().setLanePoints(lane("sortie"), {{2.0, 0.2f, 0.0f}, {6.0, 0.8f, 0.0f}, {7.0, 0.4f, 0.0f}}, false);
    // Index -1 stands for the whole lane. Working from the editor's older copy would write back
    // two points and lose the one at beat 7.
    editor->applyShape(lane("sortie"), -1, LaneEditor::smoothS);
    ASSERT_EQ(points("sortie").size(), 3u);
    EXPECT_FLOAT_EQ(points("sortie")[2].shape, 3.0f);

    rec().setLanePoints(lane("sortie"), {{1.0, 0.1f, 0.0f}, {2.0, 0.2f, 3.0f}, {6.0, 0.8f, 3.0f}, {7.0, 0.4f, 3.0f}},
                        false);
    doubleClick(where("sortie", 12.05, 0.5));
    // Four points from the recorder and one from the double click. The point at beat 1, which the
    // editor had not seen yet, must still be the first.
    EXPECT_EQ(points("sortie").size(), 5u);
    EXPECT_DOUBLE_EQ(points("sortie")[0].time, 1.0);
}

// A move whose release never comes (a parent hidden, the window without the focus or off the
// screen) ends as a release would: the snapshot is no longer held back and the move is one step.
TEST_F(LaneEditorTest, MoveWhoseReleaseNeverComesEndsAsAReleaseWould)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";

    enum class Loss
    {
        parentHidden,
        windowFocusLost,
        windowRemoved
    };
    for (const auto loss : {Loss::parentHidden, Loss::windowFocusLost, Loss::windowRemoved})
    {
        SCOPED_TRACE(static_cast<int>(loss));
        // The same recorder serves all three passes, so its history is cleared for the undo count
        // to start from zero.
        rec().forgetHistory();
        give("rev_mix", {{2.0, 0.2f, 0.0f}, {6.0, 0.2f, 0.0f}, {10.0, 0.7f, 0.0f}});
        // The holder sits between window and editor, so one case can hide a parent while the
        // editor's own visible flag stays set.
        juce::Component window, holder;
        window.setSize(1000, 780);
        holder.setBounds(window.getLocalBounds());
        window.addAndMakeVisible(holder);
        holder.addAndMakeVisible(*editor);
        editor->setVisible(true);
        window.addToDesktop(0);
        window.setVisible(true);
        window.toFront(true);
        controltest::runPendingMessages();

        const auto p = at("rev_mix", 1);
        press(p, left(juce::ModifierKeys::altModifier));
        drag(p + juce::Point<int>(48, 0), left(juce::ModifierKeys::altModifier));
        controltest::runPendingMessages();
        ASSERT_NE(editor->dragMode, LaneEditor::dragNone);

        switch (loss)
        {
        case Loss::parentHidden:
            holder.setVisible(false);
            break;
        case Loss::windowFocusLost:
            // Without the focus the editor would have none to lose, and the case would prove
            // nothing.
            ASSERT_TRUE(editor->hasKeyboardFocus(true));
            // The peer is told directly, as the platform would do it, so the test does not depend
            // on another window taking the focus.
            window.getPeer()->handleFocusLoss();
            break;
        case Loss::windowRemoved:
            window.removeFromDesktop();
            break;
        }
        controltest::runPendingMessages();
        EXPECT_EQ(editor->dragMode, LaneEditor::dragNone);
        EXPECT_EQ(undoSteps(), 1u);

        // The release that finally arrives moves nothing more.
        const auto moved = points("rev_mix");
        drag(p + juce::Point<int>(96, -30), left(juce::ModifierKeys::altModifier));
        release(p + juce::Point<int>(96, -30), left(juce::ModifierKeys::altModifier));
        ASSERT_EQ(points("rev_mix").size(), moved.size());
        for (size_t k = 0; k < moved.size(); ++k)
        {
            EXPECT_EQ(points("rev_mix")[k].time, moved[k].time);
            EXPECT_EQ(points("rev_mix")[k].value, moved[k].value);
        }
        EXPECT_EQ(undoSteps(), 1u);
        // The editor belongs to the fixture and is used again in the next pass, so it is detached
        // before this pass's holder and window are destroyed.
        holder.removeChildComponent(editor.get());
    }
}
