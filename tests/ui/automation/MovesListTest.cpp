/*
 * Drives the list of recorded moves against a recorder and checks which lanes it shows, how its
 * rows are laid out and scrolled, and what a click does. Tests put drawn or host points into
 * lanes, place the playhead with stopAt() and call refresh(), which makes the list take a new
 * snapshot when one is due. Clicks act on the recorder, as an erase or an undo, or reach the
 * onOpenEditor callback, whose arguments the fixture keeps in opened. The 16-beat passage holding
 * the playhead limits the list until the scope is the whole song. The curve path and random mouse
 * use have tests of their own.
 */
#include "ui/automation/AutomationTestSupport.h"
#include "ui/automation/HereList.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using automationtest::Points;
using automationtest::pts;
using quarn::autodraw::HereList;

// The list as the drawer lays it out in a window of design height 780 (290 - 64 by 780 - 258).
constexpr int listWidth = 226;
constexpr int listHeight = 522;

// Holds the last onOpenEditor call. -2 means that nothing was opened; -1 is a real argument,
// passed by the bottom button when it opens the editor without a lane.
struct Opened
{
    int lane = -2;
    double from = -1.0, to = -1.0;
};

class MovesList : public automationtest::AutomationTest
{
protected:
    // The base class runs first because the list is built on its recorder. TearDown() goes the
    // other way, so the list is gone before the recorder it refers to.
    void SetUp() override
    {
        AutomationTest::SetUp();
        list = std::make_unique<HereList>(*rec);
        list->setSize(listWidth, listHeight);
        list->onOpenEditor = [this](int laneIndex, double from, double to) { opened = {laneIndex, from, to}; };
    }

    void TearDown() override
    {
        list.reset();
        AutomationTest::TearDown();
    }

    std::vector<int> listedLanes() const
    {
        std::vector<int> out;
        for (const auto& row : list->getRows())
            out.push_back(row.lane);
        return out;
    }

    // The row showing a lane, -1 when it is not listed.
    int rowIndex(const juce::String& id) const
    {
        const auto& rows = list->getRows();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].lane == lane(id))
                return static_cast<int>(i);
        return -1;
    }

    // A point inside the row of a lane, left of its erase zone.
    juce::Point<int> inRow(const juce::String& id) const
    {
        // The lane must be listed, since rowIndex() gives -1 otherwise and there is no such row.
        const auto bounds = list->rowBounds(rowIndex(id));
        return {bounds.getX() + 50, bounds.getCentreY()};
    }

    // The result points into the current rows, so fetch it again after a refresh. It is null when
    // the lane is not listed.
    const HereList::Row* rowOf(const juce::String& id) const
    {
        for (const auto& row : list->getRows())
            if (row.lane == lane(id))
                return &row;
        return nullptr;
    }

    // Fills the list with this many lanes, each moving inside the first passage.
    void fillLanes(int count)
    {
        // There are twelve names, so count must not exceed 12. Lanes past count are left as they
        // were, not cleared.
        const char* ids[] = {"rev_mix", "rev_time", "rev_size",    "rev_hf",     "rev_pre", "dly_mix",
                             "dly_fb",  "dly_tone", "space_level", "space_time", "mix",     "sortie"};
        for (int i = 0; i < count; ++i)
            draw(ids[i], pts({{1.0, 0.1f}, {3.0, 0.9f}}));
        list->refresh(true);
    }

    std::unique_ptr<HereList> list;
    Opened opened;
};

// ---- which lanes are listed ---------------------------------------------------------------------

TEST_F(MovesList, ListsTheLanesThatMoveInThePassageOrInTheWholeSong)
{
    struct Case
    {
        const char* what;
        Points drawn;
        Points host;
        double playhead;
        bool listedHere;
    };
    // Playheads at 18 and 20 give the passage from 16 up to but not including 32, so a point on 16
    // counts and one on 32 does not. With no point inside, a lane is listed only when its value
    // changes across the passage, as the ramp from 4 to 40 does.
    const std::vector<Case> cases = {
        {"a point inside the passage", pts({{20.0, 0.3f}}), {}, 18.0, true},
        {"points before it, constant across it", pts({{2.0, 0.2f}, {6.0, 0.8f}}), {}, 20.0, false},
        {"a ramp spanning the passage", pts({{4.0, 0.0f}, {40.0, 1.0f}}), {}, 20.0, true},
        {"constant across the passage", pts({{4.0, 0.5f}, {40.0, 0.5f}}), {}, 20.0, false},
        {"a point on the passage's end only", pts({{32.0, 0.7f}}), {}, 20.0, false},
        {"a point on the passage's start", pts({{16.0, 0.7f}}), {}, 20.0, true},
        {"host points inside the passage", {}, pts({{17.0, 0.1f}, {18.0, 0.9f}}), 20.0, true},
        {"drawn points still, host points moving", pts({{1.0, 0.5f}}), pts({{17.0, 0.1f}, {18.0, 0.9f}}), 20.0, true},
        {"host points before the passage", {}, pts({{1.0, 0.1f}, {2.0, 0.9f}}), 20.0, false},
        {"a negative playhead counts as beat 0", pts({{3.0, 0.4f}}), {}, -6.0, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        rec->clearAllLanes();
        if (!c.drawn.empty())
            draw("rev_mix", c.drawn);
        if (!c.host.empty())
            hostDraw("rev_mix", c.host);
        stopAt(c.playhead);

        // No refresh() follows, so setScopeAll() has to renew the rows itself.
        list->setScopeAll(false);
        EXPECT_EQ(listedLanes(), c.listedHere ? std::vector<int>{lane("rev_mix")} : std::vector<int>{});
        // This count covers the whole song, so it is 1 even when the passage shows no row.
        EXPECT_EQ(list->getLanesWithContent(), 1);

        list->setScopeAll(true);
        EXPECT_EQ(listedLanes(), std::vector<int>{lane("rev_mix")});
    }
}

TEST_F(MovesList, ALaneBeingRecordedIsListedWhereverItsPointsAre)
{
    draw("dly_mix", pts({{100.0, 0.2f}, {104.0, 0.2f}}));
    block(4.0, true);
    list->refresh(true);
    EXPECT_TRUE(list->getRows().empty());

    // Flat points at 100 and 104 are no reason to list the lane at beat 4, but recording is. The
    // test sets both flags: armed for the recorder and writing for this lane.
    rec->armed.store(true);
    rec->writing[lane("dly_mix")].store(true);
    list->refresh(true);
    ASSERT_NE(rowOf("dly_mix"), nullptr);
    EXPECT_TRUE(rowOf("dly_mix")->recordingNow);
}

TEST_F(MovesList, ThePassageFollowsThePlayheadInSixteenBeatSteps)
{
    struct Case
    {
        double playhead;
        double start;
        const char* english;
        const char* french;
    };
    // The start is the playhead, taken as 0 when negative, rounded down to a multiple of 16: 70
    // gives 64. At four beats a bar the first bar is 64 / 4 + 1 = 17, and the last is three bars
    // on.
    const std::vector<Case> cases = {
        {0.0, 0.0, "Bars 1 → 4", "Mesures 1 → 4"},       {15.999, 0.0, "Bars 1 → 4", "Mesures 1 → 4"},
        {16.0, 16.0, "Bars 5 → 8", "Mesures 5 → 8"},     {-3.0, 0.0, "Bars 1 → 4", "Mesures 1 → 4"},
        {70.0, 64.0, "Bars 17 → 20", "Mesures 17 → 20"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.playhead);
        stopAt(c.playhead);
        list->refresh(false);
        EXPECT_DOUBLE_EQ(list->getWindowStart(), c.start);
        EXPECT_DOUBLE_EQ(list->getWindowEnd(), c.start + 16.0);
        EXPECT_EQ(list->scopeText(false), juce::String::fromUTF8(c.english));
        EXPECT_EQ(list->scopeText(true), juce::String::fromUTF8(c.french));
    }
    list->setScopeAll(true);
    EXPECT_EQ(list->scopeText(false), "Whole song");
    EXPECT_EQ(list->scopeText(true), "Tout le morceau");
}

TEST_F(MovesList, RowsAreASnapshotTakenWhenTheLanesOrThePassageChange)
{
    draw("rev_mix", pts({{2.0, 0.2f}, {6.0, 0.8f}}));
    list->refresh(true);
    ASSERT_EQ(list->getRows().size(), 1u);

    // A lane edited behind the counter's back is not seen while the passage stays...
    {
        // Writing straight into the vector leaves the change counter alone. The inner braces
        // release the lane lock before the list is refreshed.
        AutoRec::ScopedLaneLock hold(*rec);
        rec->lanes[static_cast<size_t>(lane("rev_mix"))].points.push_back({8.0, 0.1f, 0.0f});
    }
    // Beat 10 is still in the passage from 0 to 16, so refresh(false) sees nothing new and keeps
    // the two old points.
    stopAt(10.0);
    list->refresh(false);
    EXPECT_EQ(list->getRows()[0].points.size(), 2u);

    // ...and is once the counter moves.
    draw("mix", pts({{3.0, 0.5f}}));
    // Drawing in mix moves the counter, and the whole snapshot is renewed, so the point slipped
    // into rev_mix turns up as well.
    list->refresh(false);
    EXPECT_EQ(rowOf("rev_mix")->points.size(), 3u);
    EXPECT_NE(rowOf("mix"), nullptr);
}

TEST_F(MovesList, SpansRunFromTheFirstPointToTheLastChangeAndShortOnesAreWidened)
{
    struct Case
    {
        const char* what;
        Points drawn;
        Points host;
        double start, end;
    };
    // A span shorter than 0.25 beat grows by 2 beats on each side: the point at 10 gives 8 to 12,
    // and 5 to 5.2 gives 3 to 7.2. A flat lane ends where it starts, at 6, and becomes 4 to 8. The
    // limit case uses 5 and 5.25, which are exact in binary, so rounding cannot tip it.
    const std::vector<Case> cases = {
        {"a single point", pts({{10.0, 0.4f}}), {}, 8.0, 12.0},
        {"a flat tail does not count", pts({{4.0, 0.2f}, {8.0, 0.9f}, {20.0, 0.9f}, {30.0, 0.9f}}), {}, 4.0, 8.0},
        {"a tail within 1e-5 is flat", pts({{4.0, 0.2f}, {8.0, 0.9f}, {20.0, 0.900005f}}), {}, 4.0, 8.0},
        {"host points widen the span", pts({{4.0, 0.2f}, {8.0, 0.9f}}), pts({{1.0, 0.3f}, {12.0, 0.6f}}), 1.0, 12.0},
        {"0.2 beats is short", pts({{5.0, 0.2f}, {5.2, 0.9f}}), {}, 3.0, 7.2},
        {"0.25 beats is not", pts({{5.0, 0.2f}, {5.25, 0.9f}}), {}, 5.0, 5.25},
        {"an entirely flat lane", pts({{6.0, 0.5f}, {9.0, 0.5f}}), {}, 4.0, 8.0},
    };
    list->setScopeAll(true);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        rec->clearAllLanes();
        if (!c.drawn.empty())
            draw("rev_mix", c.drawn);
        if (!c.host.empty())
            hostDraw("rev_mix", c.host);
        list->refresh(true);
        ASSERT_NE(rowOf("rev_mix"), nullptr);
        EXPECT_NEAR(rowOf("rev_mix")->spanStart, c.start, 1e-9);
        EXPECT_NEAR(rowOf("rev_mix")->spanEnd, c.end, 1e-9);
    }
}

// ---- geometry and scrolling ---------------------------------------------------------------------

TEST_F(MovesList, RowsAreaFollowsTheListSize)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> area;
    };
    // Margins take 12 from the width and 94 from the height: 226 - 12 = 214 and 522 - 94 = 428.
    // The height is held at 48 or more, which is reached at 142, while the width may shrink to 0.
    const std::vector<Case> cases = {
        {226, 522, {6, 48, 214, 428}}, {226, 143, {6, 48, 214, 49}}, {226, 142, {6, 48, 214, 48}},
        {226, 60, {6, 48, 214, 48}},   {13, 300, {6, 48, 1, 206}},   {12, 300, {6, 48, 0, 206}},
    };
    for (const auto& c : cases)
    {
        list->setSize(c.w, c.h);
        EXPECT_EQ(list->rowsArea(), c.area) << c.w << " x " << c.h;
    }
}

TEST_F(MovesList, ManyRowsScrollAndNarrowForTheScrollBar)
{
    fillLanes(7); // 7 x 54 - 4 = 374 fits in 428
    EXPECT_FALSE(list->isScrollable());
    // Rows are 50 high with a gap of 4, so row 1 starts at 48 + 54 = 102. The erase zone is the
    // last 34 pixels of the row's width.
    EXPECT_EQ(list->rowBounds(1), juce::Rectangle<int>(6, 102, 214, 50));
    EXPECT_EQ(list->eraseZone(1), juce::Rectangle<int>(186, 102, 34, 50));

    fillLanes(12); // 644 - 428 = 216
    ASSERT_TRUE(list->isScrollable());
    EXPECT_FLOAT_EQ(list->maxScroll(), 216.0f);
    // The scroll bar takes 10 pixels from the row width, and the erase zone moves left with the
    // row's edge.
    EXPECT_EQ(list->rowBounds(0).getWidth(), 204);
    EXPECT_EQ(list->eraseZone(0).getRight(), 210);

    list->setScroll(100.4f);
    // Rows sit on whole pixels, so a scroll of 100.4 shifts them by 100.
    EXPECT_EQ(list->rowBounds(2).getY(), 48 + 108 - 100);
    list->setScroll(1000.0f);
    EXPECT_FLOAT_EQ(list->getScroll(), 216.0f);
    list->setScroll(-5.0f);
    EXPECT_FLOAT_EQ(list->getScroll(), 0.0f);

    // Fewer rows pull the scroll back into range.
    list->setScroll(216.0f);
    rec->clearLane(lane("sortie"));
    rec->clearLane(lane("mix"));
    // Ten rows take 536 pixels and leave 536 - 428 = 108 to scroll. Only refresh() runs here, so
    // it has to bring the old 216 down.
    list->refresh(false);
    EXPECT_FLOAT_EQ(list->getScroll(), 108.0f);
}

TEST_F(MovesList, TheWheelScrollsTheRowsAndPassesOnElsewhere)
{
    fillLanes(12);
    struct Case
    {
        float deltaY;
        bool smooth, reversed;
        float expected;
    };
    // A row step is 54 pixels, so a quarter unit of a stepped wheel moves 0.25 x 8 x 54 = 108. Ten
    // units would give 4320 and stop at the maximum of 216.
    const std::vector<Case> cases = {
        {-0.5f, true, false, 80.0f},    // 160 per unit for smooth wheels
        {-0.25f, false, false, 108.0f}, // 8 rows per unit otherwise
        {-0.5f, true, true, 0.0f},      // reversed wheels go the other way, clamped
        {-10.0f, false, false, 216.0f},
    };
    for (const auto& c : cases)
    {
        list->setScroll(0.0f);
        juce::MouseWheelDetails wheel{};
        wheel.deltaY = c.deltaY;
        wheel.isSmooth = c.smooth;
        wheel.isReversed = c.reversed;
        list->mouseWheelMove(at(*list, 100, 200, {}), wheel);
        EXPECT_FLOAT_EQ(list->getScroll(), c.expected) << c.deltaY << " " << c.smooth << " " << c.reversed;
    }

    // Over the title, the wheel does not scroll the rows.
    list->setScroll(0.0f);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = -1.0f;
    list->mouseWheelMove(at(*list, 100, 10, {}), wheel);
    EXPECT_FLOAT_EQ(list->getScroll(), 0.0f);
}

TEST_F(MovesList, DraggingTheRowsScrollsAndAShortDragIsAClick)
{
    fillLanes(12);
    const int row0 = list->getRows()[0].lane;

    // 3 pixels: still a click on the first row.
    list->mouseDown(at(*list, 60, 70));
    list->mouseDrag(at(*list, 60, 67, controltest::leftButton(), {60, 70}, true));
    EXPECT_FLOAT_EQ(list->getScroll(), 0.0f);
    list->mouseUp(at(*list, 60, 67));
    EXPECT_EQ(opened.lane, row0);

    // 30 pixels up: the rows follow the pointer and nothing opens.
    opened = {};
    list->mouseDown(at(*list, 60, 300));
    // The scroll takes in the full 30 pixels, including the first few that could still have been a
    // click. As nothing is opened by the end, the press itself does not open a row; that waits for
    // the release.
    list->mouseDrag(at(*list, 60, 270, controltest::leftButton(), {60, 300}, true));
    EXPECT_FLOAT_EQ(list->getScroll(), 30.0f);
    EXPECT_EQ(list->getHover(), -1);
    list->mouseUp(at(*list, 60, 270));
    EXPECT_EQ(opened.lane, -2);
    EXPECT_EQ(list->getDragMode(), 0);
}

TEST_F(MovesList, TheScrollStripJumpsAndDragsTheThumb)
{
    fillLanes(12);
    const auto area = list->rowsArea();
    const int stripX = area.getRight() - 4;
    // The track has a margin of 2 pixels at each end. What the thumb leaves free is the distance
    // its top can travel over the whole scroll range.
    const float room = static_cast<float>(area.getHeight()) - 4.0f - list->thumbHeight();

    // A press below the thumb centres the thumb on it.
    const int y = area.getY() + 300;
    list->mouseDown(at(*list, stripX, y));
    // To be centred on the press, the thumb's top must lie half a thumb above it, counted from the
    // margin. Its share of room is then the share of the maximum scroll.
    const float expected =
        juce::jlimit(0.0f, 216.0f, (300.0f - 2.0f - list->thumbHeight() / 2.0f) / room * list->maxScroll());
    EXPECT_NEAR(list->getScroll(), expected, 1e-3);
    list->mouseUp(at(*list, stripX, y));
    EXPECT_EQ(opened.lane, -2);

    // Dragging the thumb moves the rows in proportion.
    list->setScroll(0.0f);
    // thumbTop() depends on the scroll, so the scroll is reset first. A press on the thumb must
    // not centre it, or the rows would jump before the drag began.
    const int onThumb = static_cast<int>(list->thumbTop()) + 5;
    list->mouseDown(at(*list, stripX, onThumb));
    EXPECT_FLOAT_EQ(list->getScroll(), 0.0f);
    list->mouseDrag(at(*list, stripX, onThumb + 20, controltest::leftButton(), {stripX, onThumb}, true));
    EXPECT_NEAR(list->getScroll(), 20.0f / room * 216.0f, 1e-3);
    list->mouseUp(at(*list, stripX, onThumb + 20));
    EXPECT_EQ(opened.lane, -2);
}

// ---- clicks -------------------------------------------------------------------------------------

TEST_F(MovesList, ARowOpensTheLaneEditorOnItsStretch)
{
    draw("rev_mix", pts({{10.0, 0.4f}}));
    draw("mix", pts({{5.0, 0.2f}, {37.0, 0.8f}}));
    stopAt(4.0);
    list->refresh(true);
    ASSERT_EQ(list->getRows().size(), 2u);

    // In passage scope the editor opens on the passage, 0 to 16, and not on the move's own span.
    click(*list, inRow("rev_mix").x, inRow("rev_mix").y);
    EXPECT_EQ(opened.lane, lane("rev_mix"));
    EXPECT_DOUBLE_EQ(opened.from, 0.0);
    EXPECT_DOUBLE_EQ(opened.to, 16.0);

    // In song scope it opens on the span, widened to whole bars and to at least 16 beats. The
    // point at 10 has the span 8 to 12 and opens 8 to 24; the move from 5 to 37 opens 4 to 40.
    list->setScopeAll(true);
    click(*list, inRow("rev_mix").x, inRow("rev_mix").y);
    EXPECT_EQ(opened.lane, lane("rev_mix"));
    EXPECT_DOUBLE_EQ(opened.from, 8.0);
    EXPECT_DOUBLE_EQ(opened.to, 24.0);

    click(*list, inRow("mix").x, inRow("mix").y);
    EXPECT_EQ(opened.lane, lane("mix"));
    EXPECT_DOUBLE_EQ(opened.from, 4.0);
    EXPECT_DOUBLE_EQ(opened.to, 40.0);

    // The gap between two rows opens nothing.
    opened = {};
    // Row 0 ends at y = 98 and row 1 begins at 102, so y = 100 hits neither.
    click(*list, 60, 100);
    EXPECT_EQ(opened.lane, -2);
}

TEST_F(MovesList, TheEraseZoneErasesOneLaneAsOneHistoryStep)
{
    draw("rev_mix", pts({{1.0, 0.4f}, {2.0, 0.6f}}));
    draw("mix", pts({{3.0, 0.2f}, {4.0, 0.9f}}));
    list->refresh(true);
    const auto zone = list->eraseZone(rowIndex("rev_mix"));

    // getX() is the first pixel inside the zone. No refresh() follows, so the click has to renew
    // the rows itself.
    click(*list, zone.getX(), zone.getCentreY());
    EXPECT_TRUE(points("rev_mix").empty());
    EXPECT_EQ(points("mix").size(), 2u);
    EXPECT_EQ(rec->undoStack.size(), 1u);
    EXPECT_EQ(listedLanes(), std::vector<int>{lane("mix")});
    EXPECT_EQ(opened.lane, -2);

    // One pixel left of the zone opens the lane editor instead.
    const auto mixZone = list->eraseZone(rowIndex("mix"));
    click(*list, mixZone.getX() - 1, mixZone.getCentreY());
    EXPECT_EQ(opened.lane, lane("mix"));
    EXPECT_EQ(points("mix").size(), 2u);
}

TEST_F(MovesList, BottomButtonsOpenEverythingEraseAllAndUndo)
{
    const int barY = listHeight - 20;
    const int rightX = listWidth * 62 / 100 + 10;

    // An empty project: no right-hand button, and a click there does nothing.
    list->refresh(true);
    EXPECT_FALSE(list->showsRightButton());
    // Erasing nothing must not add a step, or the next undo would appear to do nothing.
    click(*list, rightX, barY);
    EXPECT_TRUE(rec->undoStack.empty());

    stopAt(20.0);
    list->refresh(false);
    // This button belongs to no lane, so it passes -1 along with the current passage, 16 to 32 for
    // beat 20.
    click(*list, 10, barY);
    EXPECT_EQ(opened.lane, -1);
    EXPECT_DOUBLE_EQ(opened.from, 16.0);
    EXPECT_DOUBLE_EQ(opened.to, 32.0);

    draw("rev_mix", pts({{1.0, 0.4f}, {2.0, 0.6f}}));
    draw("mix", pts({{3.0, 0.2f}}));
    hostDraw("mix", pts({{3.0, 0.1f}, {5.0, 0.7f}}));
    list->refresh(true);
    ASSERT_TRUE(list->showsRightButton());
    EXPECT_FALSE(list->rightButtonUndoes());

    // Erase all: every lane, drawn and host points, in one history step.
    click(*list, rightX, barY);
    EXPECT_TRUE(points("rev_mix").empty());
    EXPECT_TRUE(points("mix").empty());
    EXPECT_TRUE(hostPoints("mix").empty());
    EXPECT_FALSE(rec->flMirror[lane("mix")].load());
    EXPECT_EQ(rec->undoStack.size(), 1u);
    EXPECT_EQ(list->getLanesWithContent(), 0);
    // No lane has content now but the history holds a step, so the same button offers the undo.
    EXPECT_TRUE(list->rightButtonUndoes());

    // Undo brings the drawn points back; host points stay erased.
    click(*list, rightX, barY);
    EXPECT_EQ(points("rev_mix").size(), 2u);
    // Of the three points mix had, the step holds just the drawn one. With lanes filled again, the
    // button goes back to erasing.
    EXPECT_EQ(points("mix").size(), 1u);
    EXPECT_TRUE(hostPoints("mix").empty());
    EXPECT_TRUE(rec->undoStack.empty());
    EXPECT_EQ(list->getLanesWithContent(), 2);
    EXPECT_FALSE(list->rightButtonUndoes());

    // The button's last two pixels and the gap before it do nothing.
    click(*list, rightX, listHeight - 1);
    click(*list, listWidth * 62 / 100 + 3, barY);
    // A click that landed would have erased everything again, so the two points show that both
    // missed.
    EXPECT_EQ(points("rev_mix").size(), 2u);
}

TEST_F(MovesList, ScopeButtonsSwitchBetweenThePassageAndTheSong)
{
    draw("rev_mix", pts({{40.0, 0.4f}, {41.0, 0.6f}}));
    list->refresh(true);
    EXPECT_TRUE(list->getRows().empty());
    EXPECT_EQ(list->countText(false), "0 control");

    // At a width of 226, x = 178 falls on the song button, 176 in the gap and 130 on the passage
    // button.
    click(*list, listWidth - 48, 10);
    EXPECT_TRUE(list->isScopeAll());
    EXPECT_EQ(list->getRows().size(), 1u);
    EXPECT_EQ(list->countText(true), juce::String::fromUTF8("1 réglage"));

    click(*list, listWidth - 50, 10); // between the buttons
    EXPECT_TRUE(list->isScopeAll());
    click(*list, listWidth - 96, 19);
    EXPECT_FALSE(list->isScopeAll());
    EXPECT_TRUE(list->getRows().empty());
}

TEST_F(MovesList, TooltipsNameWhatAClickDoes)
{
    draw("rev_mix", pts({{1.0, 0.4f}, {2.0, 0.6f}}));
    hostDraw("mix", pts({{3.0, 0.1f}, {5.0, 0.7f}}));
    list->refresh(true);
    ASSERT_EQ(list->getRows().size(), 2u);
    const auto drawn = inRow("rev_mix");
    const auto host = inRow("mix");
    const auto zone = list->eraseZone(rowIndex("rev_mix")).getCentre();

    struct Case
    {
        int x, y;
        const char* english;
    };
    // Inside a row the erase zone comes before the row's own text, and a lane with host points
    // gets the clip text instead of the edit one. The two rows end at y = 152, so y = 300 is empty
    // space and has no tooltip.
    const std::vector<Case> cases = {
        {zone.x, zone.y, "Erases this control's moves (can be undone)."},
        {drawn.x, drawn.y, "Click: edit this move in the advanced view."},
        {host.x, host.y,
         "An FL automation clip drives this control: it comes before what is recorded here. Click: open the "
         "advanced view."},
        {10, listHeight - 20,
         "Opens the timeline of recorded effects over the plugin: move, add, erase points, "
         "snapped to the grid."},
        {listWidth - 96, 5, "The controls recorded in the 4-bar passage you are in."},
        {listWidth - 3, 19, "Every control recorded in the song."},
        {listWidth - 49, 5, ""},
        {60, 300, ""},
    };
    for (const auto& c : cases)
    {
        // getTooltip() takes no position and answers for the last mouse move, so the move has to
        // come first.
        list->mouseMove(at(*list, c.x, c.y, {}));
        EXPECT_EQ(list->getTooltip(), juce::String::fromUTF8(c.english)) << c.x << ", " << c.y;
    }
    EXPECT_EQ(list->tooltipAt(zone, true), juce::String::fromUTF8("Efface les mouvements de ce réglage (annulable)."));

    list->mouseMove(at(*list, host.x, host.y, {}));
    EXPECT_EQ(list->getHover(), rowIndex("mix"));
    list->mouseExit(at(*list, host.x, host.y, {}));
    EXPECT_EQ(list->getHover(), -1);
}

// ---- the curve ----------------------------------------------------------------------------------

TEST(LanePath, SamplesTheLaneOncePerPixelColumn)
{
    using quarn::autodraw::lanePath;
    juce::Path path;
    const auto ramp = pts({{0.0, 0.0f}, {16.0, 1.0f}});

    // A value of 0 lies on the bottom edge and 1 on the top, so this ramp fills the rectangle. Its
    // 100 pixels make 100 segments, hence 101 vertices.
    lanePath(path, ramp, false, 0.0, 16.0, {10.0f, 20.0f, 100.0f, 50.0f});
    EXPECT_EQ(path.getBounds(), juce::Rectangle<float>(10.0f, 20.0f, 100.0f, 50.0f));
    juce::Path::Iterator it(path);
    int vertices = 0;
    while (it.next())
        ++vertices;
    EXPECT_EQ(vertices, 101);

    // Narrow areas still get 8 segments; a held lane draws flat.
    lanePath(path, ramp, false, 0.0, 16.0, {0.0f, 0.0f, 4.0f, 10.0f});
    juce::Path::Iterator narrow(path);
    vertices = 0;
    while (narrow.next())
        ++vertices;
    // lanePath() starts the path afresh; if it added to the old curve, the count would be 110.
    EXPECT_EQ(vertices, 9);
    // A quarter of the way up from the bottom is 40 x 0.75 = 30.
    lanePath(path, pts({{0.0, 0.25f}, {4.0, 0.25f}}), true, 0.0, 4.0, {0.0f, 0.0f, 40.0f, 40.0f});
    EXPECT_FLOAT_EQ(path.getBounds().getY(), 30.0f);
    EXPECT_FLOAT_EQ(path.getBounds().getHeight(), 0.0f);

    // The path still holds the last curve here, so an empty lane must clear it and not just
    // return. The same goes for a stretch of no length, which gives no scale from beats to pixels.
    lanePath(path, {}, false, 0.0, 16.0, {0.0f, 0.0f, 40.0f, 40.0f});
    EXPECT_TRUE(path.isEmpty());
    lanePath(path, ramp, false, 8.0, 8.0, {0.0f, 0.0f, 40.0f, 40.0f});
    EXPECT_TRUE(path.isEmpty());
}

// ---- random use ---------------------------------------------------------------------------------

TEST_F(MovesList, RandomMouseUseKeepsTheListConsistent)
{
    // The seed is fixed, so the same build repeats the same steps and a failure can be traced.
    std::mt19937 random(20261226);
    const char* ids[] = {"rev_mix", "rev_time", "dly_mix", "dly_time", "space_level", "mix", "sortie", "rev_on"};
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    juce::Point<int> down;

    for (int step = 0; step < 4000; ++step)
    {
        // Now and then the recorder changes under the list, as recording would.
        if (pick(20) == 0)
        {
            const auto* id = ids[pick(8)];
            const double t = pick(64);
            // The second point comes 0 to 7 beats after the first, so two points on one beat occur
            // too.
            draw(id, pts({{t, 0.01f * static_cast<float>(pick(100))}, {t + pick(8), 0.5f}}));
        }
        if (pick(40) == 0)
            stopAt(pick(80) - 8);
        if (pick(60) == 0)
            list->setSize(20 + pick(300), 40 + pick(700));

        // Positions reach 10 pixels beyond the list's first size, whatever size it has been given
        // since.
        const juce::Point<int> p(pick(listWidth + 20) - 10, pick(listHeight + 20) - 10);
        // Events come in no sensible order: a drag or release may arrive without a press, and a
        // tick may fall in mid-drag.
        switch (pick(7))
        {
        case 0:
            list->mouseMove(at(*list, p.x, p.y, {}));
            break;
        case 1:
            down = p;
            list->mouseDown(at(*list, p.x, p.y));
            break;
        case 2:
            list->mouseDrag(at(*list, p.x, p.y, controltest::leftButton(), down, true));
            break;
        case 3:
            list->mouseUp(at(*list, p.x, p.y, controltest::leftButton(), down));
            break;
        case 4:
        {
            juce::MouseWheelDetails wheel{};
            wheel.deltaY = (pick(200) - 100) / 50.0f;
            wheel.isSmooth = pick(2) == 0;
            list->mouseWheelMove(at(*list, p.x, p.y, {}), wheel);
            break;
        }
        case 5:
            list->tick();
            break;
        default:
            list->mouseExit(at(*list, p.x, p.y, {}));
            break;
        }

        const int rows = static_cast<int>(list->getRows().size());
        // These must hold after each single step, so a change of rows or size has to correct hover
        // and scroll at once. With no rows, -1 is the only hover allowed.
        ASSERT_GE(list->getHover(), -1);
        ASSERT_LT(list->getHover(), rows);
        ASSERT_GE(list->getScroll(), 0.0f);
        ASSERT_LE(list->getScroll(), list->maxScroll());
        ASSERT_LE(list->getLanesWithContent(), rec->getNumLanes());
        // Nothing is armed in this test, so a listed lane must have content.
        ASSERT_LE(rows, list->getLanesWithContent());
        ASSERT_LE(rec->undoStack.size(), 40u);
        for (const auto& row : list->getRows())
            ASSERT_LE(row.spanStart, row.spanEnd);
        ASSERT_GE(list->getDragMode(), 0);
        ASSERT_LE(list->getDragMode(), 2);
    }

    // Paints the state the run ended in to exercise the drawing code; the picture is not compared
    // with anything.
    juce::Image image(juce::Image::ARGB, std::max(1, list->getWidth()), std::max(1, list->getHeight()), true);
    juce::Graphics g(image);
    list->paintEntireComponent(g, false);
}
} // namespace
