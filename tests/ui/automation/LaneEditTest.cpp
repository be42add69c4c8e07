/*
 * Drives the lane editor through copy, paste, duplicate, simplify, shapes, menus and the toolbar,
 * then checks the points left in the recorder's lanes, the choice and the undo steps. Most cases
 * fill a lane with give(), set editor->chosen with one flag per point, act, and read the lane back
 * with points(). Menus do not block: a click or call fills shownMenu or menuResult, and the test
 * calls menuResult with an entry's id to play the user's pick. That gap lets a test change a lane,
 * or destroy the editor, between opening and picking. Buttons are addressed by their index in
 * buttons().
 */
#include "support/TestEnvironment.h"
#include "tests/ui/automation/LaneEditorFixture.h"

using namespace lanetest;

namespace
{
// Keeps the list's order, so comparing the result checks the sorting and the number of points as
// well as the times. The comparison is exact, without a tolerance.
std::vector<double> timesOf(const std::vector<Point>& list)
{
    std::vector<double> times;
    for (const auto& p : list)
        times.push_back(p.time);
    return times;
}

// Passes over entries of another kind even when their id matches. The result points into `menu`: a
// menu returned as a temporary lasts just to the end of the full expression, so keep the menu in a
// variable when the entry is needed for longer.
const LaneEditor::MenuEntry* entry(const LaneEditor::Menu& menu, int id)
{
    for (const auto& e : menu)
        if (e.kind == LaneEditor::MenuEntry::item && e.id == id)
            return &e;
    return nullptr;
}
} // namespace

// The first point lands on the paste time and the others keep their distances: 4, 5, 7 pasted at
// 12 become 12, 13, 15. The old point at 12.5 lies inside 12 to 15 and goes; the one at 16 lies
// outside and stays.
TEST_F(LaneEditorTest, PastedPassageReplacesWhatLayUnderIt)
{
    give("sortie", {{4.0, 0.1f, 0.0f}, {5.0, 0.2f, 3.0f}, {7.0, 0.3f, 0.0f}, {12.5, 0.9f, 0.0f}, {16.0, 0.4f, 0.0f}});
    editor->chosen = {true, true, true, false, false};
    editor->copyPassage();
    editor->pastePassage(12.0);
    EXPECT_EQ(timesOf(points("sortie")), (std::vector<double>{4.0, 5.0, 7.0, 12.0, 13.0, 15.0, 16.0}));
    // Index 4 is the pasted point at 13, copied from beat 5: the shape travels with its point.
    EXPECT_FLOAT_EQ(points("sortie")[4].shape, 3.0f);
    // The choice moves from the originals to the pasted points, and its flags again match the
    // lane's new length of seven.
    EXPECT_EQ(editor->chosen, (std::vector<bool>{false, false, false, true, true, true, false}));
    EXPECT_EQ(undoSteps(), 1u);
}

// With the grid at one beat, the last chosen point at 3 puts the copy's start at 4, so 2 and 3 are
// repeated as 4 and 5.
TEST_F(LaneEditorTest, DuplicateLandsOneGridStepAfterTheLastChosenPoint)
{
    give("sortie", {{2.0, 0.1f, 0.0f}, {3.0, 0.2f, 0.0f}});
    editor->chosen = {true, true};
    EXPECT_TRUE(key('d', juce::ModifierKeys::commandModifier));
    EXPECT_EQ(timesOf(points("sortie")), (std::vector<double>{2.0, 3.0, 4.0, 5.0}));

    // Duplicating has lengthened the lane, so the flags are cleared at their present size rather
    // than replaced by a list of two.
    editor->chosen.assign(editor->chosen.size(), false);
    editor->copyPassage();
    EXPECT_TRUE(LaneEditor::copiedPoints().empty()) << "copying nothing empties the clipboard";
    EXPECT_FALSE(entry(editor->laneMenuItems(lane("sortie")), 6)->enabled);
}

// Both values move to the nearest eighth: 0.3 * 8 = 2.4 rounds to 2, giving 0.25, and 0.62 * 8 =
// 4.96 rounds to 5, giving 0.625.
TEST_F(LaneEditorTest, PasteIntoAStepsLaneQuantises)
{
    give("sortie", {{0.0, 0.3f, 0.0f}, {1.0, 0.62f, 0.0f}});
    editor->chosen = {true, true};
    editor->copyPassage();
    // pastePassage takes a time but no lane, so the target has to be set up after the copy; an
    // empty lane is a valid target.
    give("dly_time", {});
    editor->pastePassage(8.0);
    ASSERT_EQ(points("dly_time").size(), 2u);
    EXPECT_FLOAT_EQ(points("dly_time")[0].value, 0.25f);
    EXPECT_FLOAT_EQ(points("dly_time")[1].value, 0.625f);
}

// Lanes store values from 0 to 1, and the same number can mean different amounts on two
// parameters. The copy therefore carries its text too, and the target parameter reads that text: 6
// dB is converted to whatever position means 6 dB there.
TEST_F(LaneEditorTest, CopiedValueCrossesLanesThroughItsText)
{
    give("rev_duck", {{1.0, 0.0f, 0.0f}});
    auto& duck = *rec().lanes[static_cast<size_t>(lane("rev_duck"))].param;
    const float value = duck.convertTo0to1(6.0f);
    give("rev_duck", {{1.0, value, 0.0f}});
    editor->copyValue(row("rev_duck"), 0);
    EXPECT_TRUE(LaneEditor::copiedValue().hasValue);
    // Back on its own lane the value returns unchanged, with no loss from the trip through text.
    EXPECT_FLOAT_EQ(editor->pasteValueFor(lane("rev_duck")), value);
    auto& echoDuck = *rec().lanes[static_cast<size_t>(lane("dly_duck"))].param;
    EXPECT_NEAR(echoDuck.convertFrom0to1(editor->pasteValueFor(lane("dly_duck"))), 6.0f, 0.01f)
        << "6 dB stays 6 dB on another gain";

    // Pasted on the chosen points: all of them take it.
    give("dly_duck", {{1.0, 0.1f, 0.0f}, {2.0, 0.1f, 0.0f}, {3.0, 0.1f, 0.0f}, {4.0, 0.1f, 0.0f}});
    editor->chosen = {true, false, true, true};
    EXPECT_TRUE(key('v', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier));
    for (size_t k : {0u, 2u, 3u})
        EXPECT_NEAR(echoDuck.convertFrom0to1(points("dly_duck")[k].value), 6.0f, 0.01f);
    EXPECT_FLOAT_EQ(points("dly_duck")[1].value, 0.1f);
    EXPECT_EQ(editor->chosen, (std::vector<bool>{true, false, true, true})) << "the choice survives";
}

// The text is read in the parameter's own unit, so "3" is stored as the 0 to 1 position of 3. The
// dialog names its point by time, not by index: nothing lies at 1.5, so "9" is dropped instead of
// landing on the nearest point.
TEST_F(LaneEditorTest, TypedValuesGoThroughTheParameterAndItsSteps)
{
    auto& duck = *rec().lanes[static_cast<size_t>(lane("rev_duck"))].param;
    give("rev_duck", {{1.0, 0.5f, 0.0f}});
    editor->onTypedValue(lane("rev_duck"), 1.0, "3");
    EXPECT_NEAR(duck.convertFrom0to1(points("rev_duck")[0].value), 3.0f, 0.01f);
    const float before = points("rev_duck")[0].value;
    editor->onTypedValue(lane("rev_duck"), 1.0, "abc");
    EXPECT_FLOAT_EQ(points("rev_duck")[0].value, before) << "an unreadable text changes nothing";
    editor->onTypedValue(lane("rev_duck"), 1.5, "9");
    EXPECT_FLOAT_EQ(points("rev_duck")[0].value, before) << "the point is found again by its time";
}

TEST_F(LaneEditorTest, SimplifyKeepsTheCurve)
{
    // Builds n points 0.1 beat apart, rising from 0 to 0.8, with the middle one lifted by `bump`.
    // With n = 5 and a bump of 0.007, the point at 0.2 has 0.407 where the straight line has 0.4;
    // that is enough for it to be kept.
    const auto ramp = [](int n, float bump)
    {
        std::vector<Point> list;
        for (int k = 0; k < n; ++k)
            list.push_back({k * 0.1, k / float(n - 1) * 0.8f + (k == n / 2 ? bump : 0.0f), 0.0f});
        return list;
    };
    // The switch lane keeps 0, 2 and 4, where its value changes, and loses 1 and 3, which repeat
    // the value before them. In the last case all values lie on one line, yet just the point at 1
    // goes: the segment from 2 is curved (shape 3), so both its ends must stay.
    const struct
    {
        const char* id;
        std::vector<Point> input;
        std::vector<double> keptTimes;
    } cases[] = {
        {"sortie", ramp(5, 0.0f), {0.0, 0.4}},
        {"sortie", ramp(5, 0.007f), {0.0, 0.2, 0.4}},
        {"rev_on",
         {{0.0, 0.0f, 0.0f}, {1.0, 0.0f, 0.0f}, {2.0, 1.0f, 0.0f}, {3.0, 1.0f, 0.0f}, {4.0, 0.0f, 0.0f}},
         {0.0, 2.0, 4.0}},
        // A held segment on the chord keeps its end: dropping the middle point would hold to beat 4.
        {"sortie", {{0.0, 0.0f, 5.0f}, {2.0, 0.5f, 0.0f}, {4.0, 1.0f, 0.0f}}, {0.0, 2.0, 4.0}},
        {"sortie",
         {{0.0, 0.0f, 0.0f}, {1.0, 0.25f, 0.0f}, {2.0, 0.5f, 3.0f}, {3.0, 0.75f, 0.0f}, {4.0, 1.0f, 0.0f}},
         {0.0, 2.0, 3.0, 4.0}},
    };
    for (const auto& c : cases)
    {
        // The same lane id returns in several cases, so what the previous case left is cleared
        // first.
        rec().clearAllLanes();
        give(c.id, c.input);
        editor->simplify();
        EXPECT_EQ(timesOf(points(c.id)), c.keptTimes) << c.id << " " << c.input.size();
    }

    // 500 recorded points on a straight ramp become two.
    rec().clearAllLanes();
    give("sortie", ramp(500, 0.0f));
    editor->simplify();
    EXPECT_EQ(points("sortie").size(), 2u);
}

TEST_F(LaneEditorTest, SimplifyTakesAStepOnlyWhenSomethingChanges)
{
    give("sortie", {{0.0, 0.0f, 0.0f}, {1.0, 1.0f, 0.0f}, {2.0, 0.0f, 0.0f}});
    // Read after the lane is filled, so that the comparison covers simplify() alone. The peak at
    // beat 1 cannot be dropped, and a call that removes nothing must not leave an undo step that
    // does nothing.
    const size_t before = undoSteps();
    editor->simplify();
    EXPECT_EQ(undoSteps(), before);

    // A row with fewer than three points is left alone, so a host-only row never becomes drawn.
    editor->selectedLane = -1;
    give("rev_mix", {{0.0, 0.2f, 0.0f}, {1.0, 0.2f, 0.0f}}, false);
    editor->simplify();
    EXPECT_EQ(undoSteps(), before);

    std::vector<Point> many;
    for (int k = 0; k < 8000; ++k)
        many.push_back({k * 0.01, (k % 2) ? 0.9f : 0.1f, 0.0f});
    give("dly_mix", many);
    editor->simplify(); // a zigzag keeps every point: the deepest split, without deep recursion
    EXPECT_EQ(points("dly_mix").size(), many.size());
}

TEST_F(LaneEditorTest, ShapesGoOnTheChosenPointsOrTheWholeLine)
{
    give("sortie", {{0.0, 0.0f, 0.0f}, {1.0, 1.0f, 0.4f}, {2.0, 0.0f, 0.0f}, {3.0, 1.0f, 0.0f}});
    // Index -1 stands for the whole line, so hold (shape 5) also overwrites the 0.4 of the second
    // point.
    editor->applyShape(lane("sortie"), -1, LaneEditor::hold);
    for (const auto& p : points("sortie"))
        EXPECT_FLOAT_EQ(p.shape, 5.0f);
    editor->chosen = {false, true, true, false};
    // Point 1 belongs to the choice, so point 2 changes with it while point 0 keeps its hold.
    editor->applyShape(lane("sortie"), 1, LaneEditor::singleCurve);
    EXPECT_EQ((std::vector<float>{points("sortie")[0].shape, points("sortie")[1].shape, points("sortie")[2].shape}),
              (std::vector<float>{5.0f, 0.0f, 0.0f}));
    editor->applyShape(lane("sortie"), 0, LaneEditor::smoothS);
    EXPECT_FLOAT_EQ(points("sortie")[0].shape, 3.0f);
    EXPECT_FLOAT_EQ(points("sortie")[1].shape, 0.0f) << "an unchosen point only shapes itself";
}

// A lane without points gets two at the control's present value, a flat line that changes nothing
// audible until it is edited. If points arrived while the menu was open, the pick just selects the
// lane.
TEST_F(LaneEditorTest, AddAControlWritesAFlatLineOrSelectsALaneThatGainedPoints)
{
    auto& mix = *rec().lanes[static_cast<size_t>(lane("rev_mix"))].param;
    mix.setValueNotifyingHost(0.4f);
    editor->addLaneMenu();
    // Menu ids are the lane index plus one, because JUCE reports 0 for a menu closed without a
    // pick.
    ASSERT_NE(entry(shownMenu, lane("rev_mix") + 1), nullptr);
    EXPECT_EQ(entry(shownMenu, lane("bypass") + 1), nullptr) << "not recordable";
    menuResult(lane("rev_mix") + 1);
    ASSERT_EQ(points("rev_mix").size(), 2u);
    EXPECT_DOUBLE_EQ(points("rev_mix")[0].time, 4.0);
    EXPECT_DOUBLE_EQ(points("rev_mix")[1].time, 12.0);
    EXPECT_FLOAT_EQ(points("rev_mix")[0].value, 0.4f);
    EXPECT_EQ(editor->selectedLane, lane("rev_mix"));

    editor->addLaneMenu();
    EXPECT_EQ(entry(shownMenu, lane("rev_mix") + 1), nullptr) << "already shown";
    ASSERT_NE(entry(shownMenu, lane("sortie") + 1), nullptr);
    // Stands for a recording made while the menu is open: three points must survive, where a flat
    // line would leave two.
    rec().setLanePoints(lane("sortie"), {{1.0, 0.9f, 0.0f}, {2.0, 0.1f, 0.0f}, {3.0, 0.9f, 0.0f}}, false);
    menuResult(lane("sortie") + 1);
    EXPECT_EQ(points("sortie").size(), 3u) << "what was recorded meanwhile stays";
    EXPECT_EQ(editor->selectedLane, lane("sortie"));
}

TEST_F(LaneEditorTest, MenusReadInBothLanguages)
{
    give("sortie", {{0.0, 0.0f, 0.0f}, {4.0, 1.0f, 3.2f}, {8.0, 0.0f, 0.0f}});
    {
        // The language is switched through the environment, and the object's scope puts the old
        // value back before the French block begins.
        testenv::ScopedEnv english("QUARN_LANG", "en");
        const auto menu = editor->pointMenuItems(lane("sortie"), 1, true);
        ASSERT_NE(entry(menu, 11), nullptr);
        EXPECT_EQ(entry(menu, 11)->text, "Paste the value (nothing copied)");
        EXPECT_FALSE(entry(menu, 11)->enabled);
        // The shape is 3.2, not exactly 3, and still counts as smooth: the tick must not depend on
        // an exact match.
        EXPECT_TRUE(entry(menu, 2)->ticked) << "smooth";
        EXPECT_EQ(entry(menu, 5)->text, "Erase this point");
        EXPECT_EQ(editor->pointMenuItems(lane("sortie"), 1, false).size(), 5u) << "a handle: the shapes only";
        EXPECT_EQ(LaneEditor::gridLabel(0), "1 bar");
        // Grid ids are the grid index plus one, so the tick on 3 means index 2.
        EXPECT_TRUE(entry(editor->gridMenuItems(), 3)->ticked);
    }
    {
        testenv::ScopedEnv french("QUARN_LANG", "fr");
        const auto menu = editor->laneMenuItems(lane("sortie"));
        EXPECT_EQ(entry(menu, 1)->text, juce::String::fromUTF8("Ajouter un point ici"));
        // The accent needs fromUTF8: a juce::String built from a plain char pointer expects ASCII.
        EXPECT_EQ(entry(menu, 4)->text, juce::String::fromUTF8("Effacer ce réglage"));
        EXPECT_EQ(LaneEditor::shapeMenuItems()[3].text, juce::String::fromUTF8("Palier (tient la valeur, puis saute)"));
        EXPECT_EQ(LaneEditor::gridLabel(0), "1 mesure");
    }
}

// A menu result arrives later than the click, so it must look its point up by time, cope with a
// cleared lane and check that the editor still exists.
TEST_F(LaneEditorTest, MenuResultsFindTheirPointAgainAndIgnoreAVanishedLane)
{
    give("sortie", {{2.0, 0.2f, 0.0f}, {4.0, 0.6f, 0.0f}, {8.0, 0.9f, 0.0f}});
    click(at("sortie", 1), right());
    ASSERT_TRUE(menuResult);
    // The recorder writes a point before it meanwhile: the captured index now names another.
    rec().setLanePoints(lane("sortie"), {{1.0, 0.1f, 0.0f}, {2.0, 0.2f, 0.0f}, {4.0, 0.6f, 0.0f}, {8.0, 0.9f, 0.0f}},
                        false);
    menuResult(5); // erase this point
    // The click was on the point at 4, index 1. After the insertion index 1 is the point at 2, so
    // erasing by index would have left 1, 4 and 8.
    EXPECT_EQ(timesOf(points("sortie")), (std::vector<double>{1.0, 2.0, 8.0}));

    click(at("sortie", 1), right());
    rec().clearLane(lane("sortie"));
    menuResult(13);
    EXPECT_TRUE(points("sortie").empty());

    // A result after the editor is gone does nothing.
    give("sortie", {{2.0, 0.2f, 0.0f}});
    click(where("sortie", 6.0, 0.8), right());
    auto late = menuResult;
    editor.reset();
    // Id 4 erases the control in the lane menu, so the surviving point shows that the late pick
    // did not act.
    late(4);
    EXPECT_EQ(points("sortie").size(), 1u);
}

// Indexes 0 to 8 run from the left of the first row, 9 and 10 hang from its right edge, and 11 to
// 20 hang from the right edge of the second row. A button added in between shifts the indexes used
// by the toolbar tests.
TEST_F(LaneEditorTest, ToolbarLayoutAtFullAndNarrowWidths)
{
    auto buttons = editor->buttons();
    ASSERT_EQ(buttons.size(), 21u);
    const int firstRow[] = {20, 126, 174, 228, 326, 422, 530, 646, 762};
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ(buttons[i].r.getX(), firstRow[i]) << i;
        EXPECT_EQ(buttons[i].r.getY(), 16);
        EXPECT_EQ(buttons[i].r.getHeight(), 40);
    }
    EXPECT_EQ(buttons[9].r.getX(), 1000 - 60);
    EXPECT_EQ(buttons[10].r.getX(), 1000 - 106);
    const int secondRow[] = {60, 104, 148, 192, 244, 282, 320, 364, 408, 464};
    for (size_t i = 0; i < 10; ++i)
    {
        EXPECT_EQ(buttons[11 + i].r.getX(), 1000 - secondRow[i]) << i;
        EXPECT_EQ(buttons[11 + i].r.getY(), 64);
    }

    // At 300 wide the row must end by 280, a margin of 20. The full widths add up to 706, so
    // buttons have to shrink, down to zero width if need be, but never below it.
    editor->setSize(300, 780);
    buttons = editor->buttons();
    int used = 0;
    for (size_t i = 0; i < 9; ++i)
    {
        EXPECT_GE(buttons[i].r.getWidth(), 0);
        EXPECT_LE(buttons[i].r.getRight(), 280) << "no wrap, no overflow";
        used += buttons[i].r.getWidth();
    }
    EXPECT_LT(used, 92 + 40 + 40 + 90 + 88 + 100 + 108 + 108 + 40);
    EXPECT_EQ(buttons[20].r.getWidth(), 0) << "the last of the second row has no room left";
}

TEST_F(LaneEditorTest, ToolbarStatesAndActions)
{
    testenv::ScopedEnv english("QUARN_LANG", "en");
    auto buttons = editor->buttons();
    EXPECT_EQ(buttons[4].label, "Grid 1/4");
    EXPECT_FALSE(buttons[5].enabled) << "Shape without a selected row";
    EXPECT_FALSE(buttons[6].enabled) << "Simplify without rows";
    EXPECT_FALSE(buttons[8].enabled) << "trash with nothing chosen";
    EXPECT_FALSE(buttons[9].enabled);
    EXPECT_FALSE(buttons[10].enabled);
    EXPECT_FALSE(buttons[18].enabled);
    EXPECT_FALSE(buttons[20].enabled);

    give("sortie", {{2.0, 0.2f, 0.0f}, {4.0, 0.6f, 0.0f}});
    editor->chosen = {false, true};
    // The buttons were fetched before the points existed, so this copy still says the trash is
    // disabled; its position is all the click uses.
    click(buttons[8].r.getCentre()); // trash, rebuilt at the press
    EXPECT_EQ(points("sortie").size(), 1u);
    buttons = editor->buttons();
    EXPECT_TRUE(buttons[10].enabled) << "undo after an edit";
    click(buttons[10].r.getCentre());
    EXPECT_EQ(points("sortie").size(), 2u);
    EXPECT_TRUE(editor->buttons()[9].enabled) << "redo after an undo";

    click(editor->buttons()[15].r.getCentre()); // » one passage
    EXPECT_DOUBLE_EQ(editor->viewStart, 16.0);
    EXPECT_TRUE(editor->buttons()[20].enabled);
    click(editor->buttons()[20].r.getCentre()); // 1: back to the start
    EXPECT_DOUBLE_EQ(editor->viewStart, 0.0);
    EXPECT_DOUBLE_EQ(editor->viewSpan(), 16.0);

    click(editor->buttons()[13].r.getCentre());
    click(editor->buttons()[14].r.getCentre());
    EXPECT_NEAR(editor->viewSpan(), 16.0, 1e-9) << "zoom in then out";

    // The transport stands at beat 37. Passages are 16 beats long, so turning follow on shows the
    // third one, from 32 to 48.
    block(37.0, false);
    click(editor->buttons()[11].r.getCentre()); // follow on
    EXPECT_TRUE(editor->follow);
    EXPECT_DOUBLE_EQ(editor->viewStart, 32.0);

    click(editor->buttons()[4].r.getCentre()); // grid menu
    menuResult(1);
    EXPECT_EQ(editor->gridIndex, 0);
    EXPECT_TRUE(editor->snap);
    click(editor->buttons()[2].r.getCentre());
    EXPECT_EQ(editor->tool, 1);
}

TEST_F(LaneEditorTest, ValueFromAGainPastedOnAChoiceIsQuantised)
{
    give("sortie", {{1.0, 0.3f, 0.0f}});
    editor->copyValue(row("sortie"), 0);
    give("dly_time", {{1.0, 0.0f, 0.0f}, {2.0, 0.0f, 0.0f}});
    editor->setPointValue(lane("dly_time"), 1, editor->pasteValueFor(lane("dly_time")));
    const float pasted = points("dly_time")[1].value;
    // Quantising a value that already sits on a step returns it unchanged, so this holds without
    // naming the step.
    EXPECT_FLOAT_EQ(pasted, rec().quantiseValue(lane("dly_time"), pasted)) << "a value the choice can take";
    EXPECT_FLOAT_EQ(points("dly_time")[0].value, 0.0f);
}

TEST_F(LaneEditorTest, ATextTheChoiceCannotReadTakesTheCopiedValue)
{
    // "On" copied from a switch is no echo division: the copied value itself is pasted, as the
    // choice can take it, and typed into the point dialog it changes nothing.
    give("rev_on", {{1.0, 1.0f, 0.0f}});
    editor->copyValue(row("rev_on"), 0);
    ASSERT_EQ(LaneEditor::copiedValue().text, rec().getValueText(lane("rev_on"), 1.0f));
    give("dly_time", {{1.0, 0.5f, 0.0f}});
    const float pasted = editor->pasteValueFor(lane("dly_time"));
    // The copied 1.0 lands on the choice's last step. Treating the unreadable text as a zero would
    // have given the first.
    EXPECT_FLOAT_EQ(rec().quantiseValue(lane("dly_time"), pasted), 1.0f) << "not the choice's first step";

    const float before = points("dly_time")[0].value;
    // Typing has no copied value to fall back on: the same text that pastes as 1.0 leaves the
    // point at 0.5 here.
    editor->onTypedValue(lane("dly_time"), 1.0, LaneEditor::copiedValue().text);
    EXPECT_FLOAT_EQ(points("dly_time")[0].value, before);
    editor->onTypedValue(lane("dly_time"), 1.0, "quarter");
    EXPECT_FLOAT_EQ(points("dly_time")[0].value, before);
}

TEST_F(LaneEditorTest, RemoveButtonErasesTheControlWithOneStepAndAStatus)
{
    testenv::ScopedEnv english("QUARN_LANG", "en");
    give("sortie", {{1.0, 0.5f, 0.0f}});
    click(editor->removeButton(row("sortie")).getCentre());
    // A lane without points has no row, which row() reports as -1. The single undo step must bring
    // the point back.
    EXPECT_EQ(row("sortie"), -1);
    EXPECT_EQ(undoSteps(), 1u);
    EXPECT_TRUE(editor->statusText.startsWith("Control erased"));
    key('z', juce::ModifierKeys::commandModifier);
    EXPECT_EQ(points("sortie").size(), 1u);
}
