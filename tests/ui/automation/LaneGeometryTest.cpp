/*
 * Pins down the editor's numbers: time to pixels and back, grid and magnet, row heights, hit
 * distances, zoom limits, fit, paging and scrolling. Tests write the view, scroll or drag fields
 * directly or fill lanes through the recorder, call a method, and compare with values worked out
 * by hand, often at 48 pixels per beat. Paging and the status text depend on the play head and
 * clock, which move only when a test moves them.
 */
#include "tests/ui/automation/LaneEditorFixture.h"

#include <cmath>

using namespace lanetest;

namespace
{
TEST(LanePosition, ReadsBarAndBeat)
{
    // Bars and beats count from 1, four beats to a bar: 5.5 is one whole bar and 1.5 beats, so bar
    // 2, beat 2, with a plus for the rest. 7.0000005 shows no plus, as so small a rest counts as
    // none.
    const struct
    {
        double beats;
        const char* text;
    } cases[] = {{0.0, "1.1"}, {5.0, "2.2"}, {5.5, "2.2+"}, {3.5, "1.4+"}, {4.0, "2.1"}, {7.0000005, "2.4"}};
    for (const auto& c : cases)
        EXPECT_EQ(quarn::autodraw::positionText(c.beats), c.text) << c.beats;
}
} // namespace

TEST_F(LaneEditorTest, DefaultViewIsFortyEightPixelsPerBeat)
{
    EXPECT_DOUBLE_EQ(editor->timeToX(0.0), 196.0);
    EXPECT_DOUBLE_EQ(editor->timeToX(1.0), 244.0);
    EXPECT_DOUBLE_EQ(editor->xToTime(196.0 + 768.0), 16.0);
}

TEST_F(LaneEditorTest, TimeMagnetPullsWithinEightPixels)
{
    // 1/6 beat is exactly 8 pixels at 48 pixels per beat.
    const struct
    {
        double t;
        double expected;
    } cases[] = {{2.1, 2.0}, {2.16, 2.0}, {2.18, 2.18}, {2.5, 2.5}, {-0.3, 0.0}, {3.9, 4.0}};
    // 2.16 is 0.16 x 48 = 7.68 pixels from beat 2 and is pulled; 2.18 is 8.64 away and stays. -0.3
    // is 14.4 pixels from 0 but still gives 0, as times don't go below it.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(editor->snapTime(c.t), c.expected) << c.t;
    editor->snap = false;
    EXPECT_DOUBLE_EQ(editor->snapTime(2.1), 2.1);
    EXPECT_DOUBLE_EQ(editor->roundToGrid(2.4), 2.0) << "the grid rounds whether or not the magnet is on";
}

TEST_F(LaneEditorTest, RowHeightsAndScrollLimits)
{
    editor->setSize(1000, 608); // a rows area of 400 pixels
    const char* ids[] = {"rev_mix", "rev_time",  "rev_hf",  "rev_pre", "rev_size",
                         "rev_mod", "rev_clear", "dly_mix", "dly_fb",  "sortie"};
    // Rows share the 400 pixels but get no less than 112 each. Four would get 100, so they take
    // 112, and 4 x 112 - 400 leaves 48 to scroll. With no rows the height is the full 400, not a
    // division by zero.
    const struct
    {
        int rows;
        float height;
        float maxScroll;
    } cases[] = {{0, 400.0f, 0.0f}, {1, 400.0f, 0.0f}, {2, 200.0f, 0.0f}, {4, 112.0f, 48.0f}, {10, 112.0f, 720.0f}};
    for (const auto& c : cases)
    {
        rec().clearAllLanes();
        for (int i = 0; i < c.rows; ++i)
            rec().setLanePoints(lane(ids[i]), {{1.0, 0.5f, 0.0f}}, false);
        editor->syncFromRecorder(true);
        EXPECT_FLOAT_EQ(editor->rowHeight(), c.height) << c.rows;
        EXPECT_FLOAT_EQ(editor->maxScroll(), c.maxScroll) << c.rows;
    }
    // The ten rows of the last case are still there, so resized() has to bring the scroll back
    // into 0 to 720.
    editor->scroll = 5000.0f;
    editor->resized();
    EXPECT_FLOAT_EQ(editor->scroll, 720.0f);
    editor->scroll = -3.0f;
    editor->resized();
    EXPECT_FLOAT_EQ(editor->scroll, 0.0f);
}

TEST_F(LaneEditorTest, PointHitEndsJustBelowNinePixels)
{
    give("rev_mix", {{4.0, 0.5f, 0.0f}, {8.0, 0.5f, 0.0f}});
    const auto p = at("rev_mix", 0);
    const int r = row("rev_mix");
    EXPECT_EQ(editor->pointAt(r, p + juce::Point<int>(8, 4)), 0) << "8.94 pixels away";
    EXPECT_EQ(editor->pointAt(r, p + juce::Point<int>(9, 0)), -1) << "9 pixels away";
    EXPECT_EQ(editor->pointAt(r, p + juce::Point<int>(0, -8)), 0);

    // Two points at the same distance: the earlier one wins.
    give("rev_mix", {{4.0, 0.5f, 0.0f}, {4.25, 0.5f, 0.0f}});
    // A quarter beat is 12 pixels, so this spot is 6 from either point. p still holds, as the
    // first point didn't move.
    EXPECT_EQ(editor->pointAt(r, p + juce::Point<int>(6, 0)), 0);
}

TEST_F(LaneEditorTest, HandlesNeedARealSegmentOfTwentySixPixels)
{
    // Asks for a handle at the segment's middle time, at the height evalLane gives there. The
    // result is the segment's index or -1: 26 / 48 beats is 26 pixels and gets one, 24 pixels
    // don't.
    const auto handleOf = [&](const char* id, std::vector<Point> list)
    {
        give(id, std::move(list));
        const auto& pts = editor->rows[static_cast<size_t>(row(id))].points;
        const double m = (pts[0].time + pts[1].time) / 2.0;
        const juce::Point<int> h{juce::roundToInt(editor->timeToX(m)),
                                 juce::roundToInt(editor->valueToY(row(id), evalLane(pts, false, m)))};
        return editor->handleAt(row(id), h);
    };
    EXPECT_EQ(handleOf("rev_mix", {{0.0, 0.0f, 0.0f}, {26.0 / 48.0, 1.0f, 0.0f}}), 0);
    EXPECT_EQ(handleOf("rev_mix", {{0.0, 0.0f, 0.0f}, {24.0 / 48.0, 1.0f, 0.0f}}), -1);
    EXPECT_EQ(handleOf("rev_mix", {{0.0, 0.4f, 0.0f}, {4.0, 0.4f, 0.0f}}), -1) << "flat";
    EXPECT_EQ(handleOf("rev_mix", {{0.0, 0.0f, 5.0f}, {4.0, 1.0f, 0.0f}}), -1) << "hold";
    EXPECT_EQ(handleOf("dly_time", {{0.0, 0.0f, 0.0f}, {4.0, 1.0f, 0.0f}}), -1) << "steps lane";
}

TEST_F(LaneEditorTest, ContentLengthIgnoresFlatTails)
{
    give("rev_mix", {{0.0, 0.1f, 0.0f}, {37.0, 0.5f, 0.0f}, {39.0, 0.5f, 0.0f}, {40.0, 0.5f, 0.0f}});
    // The value last changes at 37, so the flat points after it don't count. 37 goes up to 48, and
    // below a view ending at 50 goes up to 64, both multiples of 16.
    EXPECT_DOUBLE_EQ(editor->contentLength(), 48.0);
    editor->viewEnd = 50.0;
    EXPECT_DOUBLE_EQ(editor->contentLength(), 64.0);
}

TEST_F(LaneEditorTest, ZoomStaysWithinItsLimits)
{
    editor->viewStart = 10.0;
    editor->viewEnd = 10.6;
    // 0.6 x 0.6 would be 0.36 beats, so the lower limit of 0.5 holds; further down 3000 x 5 / 3 =
    // 5000 is held at 4096.
    editor->zoomAround(10.3, 0.6);
    EXPECT_NEAR(editor->viewSpan(), 0.5, 1e-12);
    editor->viewStart = 0.0;
    editor->viewEnd = 3000.0;
    editor->zoomAround(0.0, 5.0 / 3.0);
    EXPECT_DOUBLE_EQ(editor->viewSpan(), 4096.0);
}

TEST_F(LaneEditorTest, FitShowsEverythingRecorded)
{
    give("rev_mix", {{5.0, 0.1f, 0.0f}, {9.5, 0.8f, 0.0f}, {12.0, 0.8f, 0.0f}});
    editor->follow = true;
    editor->zoomToFit();
    EXPECT_DOUBLE_EQ(editor->viewStart, 4.0);
    EXPECT_DOUBLE_EQ(editor->viewEnd, 16.0);
    EXPECT_FALSE(editor->follow);
}

TEST_F(LaneEditorTest, PointAtAHugeTimeKeepsFitAndPaintingBounded)
{
    give("rev_mix", {{0.0, 0.1f, 0.0f}, {1e12, 0.8f, 0.0f}});
    editor->zoomToFit();
    EXPECT_LE(editor->viewSpan(), 4096.0);
    juce::Image image(juce::Image::ARGB, 1000, 780, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    editor->paintEntireComponent(g, false); // returns: nothing loops over the whole song
    SUCCEED();
}

TEST_F(LaneEditorTest, GoToPlayheadPutsItsBarOneBarFromTheLeft)
{
    block(37.0, false);
    editor->goToPlayhead();
    // Beat 37 is in the bar that starts at 36, and one bar before that is 32.
    EXPECT_DOUBLE_EQ(editor->viewStart, 32.0);
    EXPECT_DOUBLE_EQ(editor->viewSpan(), 16.0);
}

TEST_F(LaneEditorTest, FollowTurnsThePageOnTheTickButNotDuringADrag)
{
    editor->follow = true;
    block(17.5);
    editor->tick();
    EXPECT_DOUBLE_EQ(editor->viewStart, 16.0);

    editor->dragMode = LaneEditor::dragBand;
    block(40.0);
    editor->tick();
    EXPECT_DOUBLE_EQ(editor->viewStart, 16.0) << "no page turn while a gesture runs";
    editor->dragMode = LaneEditor::dragNone;

    // A view shorter than a bar turns by its own span, so the playhead is always on screen.
    editor->viewStart = 0.0;
    editor->viewEnd = 1.0;
    block(41.25);
    editor->tick();
    EXPECT_LE(editor->viewStart, 41.25);
    EXPECT_GE(editor->viewEnd, 41.25);
}

TEST_F(LaneEditorTest, StatusShowsForItsTimeOnTheRecorderClock)
{
    editor->setStatus("hello");
    // 3000 ms after the text was set it still shows, at 3500 ms it doesn't.
    advance(3000.0);
    EXPECT_TRUE(editor->statusLive());
    advance(500.0);
    EXPECT_FALSE(editor->statusLive());
}

TEST_F(LaneEditorTest, OpeningScrollsToTheLaneAndResetsTheGesture)
{
    editor->setSize(1000, 608);
    const char* ids[] = {"rev_mix", "rev_time", "rev_hf", "rev_pre", "rev_size", "rev_mod"};
    for (auto* id : ids)
        rec().setLanePoints(lane(id), {{1.0, 0.5f, 0.0f}}, false);
    editor->dragMode = LaneEditor::dragMove;
    // The span of 4 from -3 to 1 is kept and moved to 0 to 4. No sync was called after the lanes
    // were filled, so open() itself has to bring in the rows. The scroll would be 5 x 112 - 10 =
    // 550 and is cut to 272.
    editor->open(lane("rev_mod"), -3.0, 1.0);
    EXPECT_EQ(editor->dragMode, LaneEditor::dragNone);
    EXPECT_DOUBLE_EQ(editor->viewStart, 0.0);
    EXPECT_DOUBLE_EQ(editor->viewEnd, 4.0);
    EXPECT_EQ(editor->selectedLane, lane("rev_mod"));
    EXPECT_FLOAT_EQ(editor->scroll, 272.0f) << "5 rows of 112 less 10, within 6 x 112 - 400";
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->isTimerRunning());
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(editor->isTimerRunning());
}
