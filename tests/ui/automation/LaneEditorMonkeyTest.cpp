/*
 * Throws random input at the editor and checks after each step that lanes, view, scroll and
 * history keep their limits. One draw per step picks the kind of event, and a flag for the held
 * button keeps presses, drags and releases in a possible order, while menu answers, recorder
 * changes and transport moves come in between. A second, shorter run on a tiny editor drops that
 * order, and a paint ends the test.
 */
#include "tests/ui/automation/LaneEditorFixture.h"

#include <cmath>

using namespace lanetest;

namespace
{
// What must hold after every event, whatever the user did.
void expectInvariants(LaneEditor& editor, AutoRec& rec, int step)
{
    // Equal times are allowed, falling ones are not. ASSERT leaves only this function, so the
    // caller has to check HasFatalFailure() itself.
    for (const auto& lane : rec.lanes)
    {
        for (size_t k = 0; k < lane.points.size(); ++k)
        {
            const auto& p = lane.points[k];
            ASSERT_TRUE(std::isfinite(p.time) && p.time >= 0.0) << step;
            ASSERT_TRUE(p.value >= 0.0f && p.value <= 1.0f) << step;
            if (k > 0)
            {
                ASSERT_LE(lane.points[k - 1].time, p.time) << step;
            }
        }
    }
    ASSERT_GE(editor.viewStart, 0.0) << step;
    // The view spans from half a beat to 4096 beats; the 1e-9 allows for rounding.
    ASSERT_GE(editor.viewSpan(), 0.5 - 1e-9) << step;
    ASSERT_LE(editor.viewSpan(), 4096.0 + 1e-9) << step;
    ASSERT_GE(editor.scroll, 0.0f) << step;
    ASSERT_LE(editor.scroll, editor.maxScroll() + 0.01f) << step;
    ASSERT_LE(rec.undoStack.size(), 40u) << step;
    ASSERT_GE(editor.gridIndex, 0);
    ASSERT_LE(editor.gridIndex, 4);
    // chosen holds one flag per point of the selected lane's row. The sizes are compared only when
    // that lane has a row and no gesture is running.
    const int row = editor.rowOfLane(editor.selectedLane);
    if (row >= 0 && editor.dragMode == LaneEditor::dragNone)
    {
        ASSERT_EQ(editor.chosen.size(), editor.rows[static_cast<size_t>(row)].points.size()) << step;
    }
    // The cast keeps the comparison signed: against an unsigned size, a hoverRow of -1 would turn
    // into a huge number and fail.
    ASSERT_LT(editor.hoverRow, static_cast<int>(editor.rows.size())) << step;
}
} // namespace

TEST_F(LaneEditorTest, MonkeyKeepsLanesSortedIndicesValidAndHistoryBounded)
{
    // The fixed seed gives the same draws on each run, so the step number in a failure can be
    // found again.
    juce::Random random(20261226);
    editor->setVisible(true);
    const char* ids[] = {"rev_mix", "dly_time", "rev_on", "sortie", "space_level"};
    for (auto* id : ids)
    {
        std::vector<Point> list;
        for (int k = 0; k < 12; ++k)
            list.push_back({k * 1.5, random.nextFloat(), k % 5 == 0 ? 3.0f : 0.0f});
        rec().setLanePoints(lane(id), list, false);
    }
    editor->syncFromRecorder(true);
    editor->selectLane(lane("rev_mix"), false);

    // Menus are answered at random, later, as a user would.
    std::vector<std::function<void(int)>> pendingMenus;
    editor->showMenu = [&](const LaneEditor::Menu&, std::function<void(int)> onResult)
    { pendingMenus.push_back(std::move(onResult)); };

    const int keys[] = {'z',
                        'y',
                        'a',
                        'c',
                        'v',
                        'd',
                        'p',
                        's',
                        juce::KeyPress::deleteKey,
                        juce::KeyPress::backspaceKey,
                        juce::KeyPress::leftKey,
                        juce::KeyPress::rightKey,
                        juce::KeyPress::upKey,
                        juce::KeyPress::downKey,
                        juce::KeyPress::pageUpKey,
                        juce::KeyPress::pageDownKey,
                        juce::KeyPress::homeKey,
                        juce::KeyPress::endKey};
    const int modifierSets[] = {0, juce::ModifierKeys::commandModifier, juce::ModifierKeys::shiftModifier,
                                juce::ModifierKeys::altModifier,
                                juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier};
    const auto anywhere = [&] { return juce::Point<int>(random.nextInt(1000), random.nextInt(780)); };
    // Most events land on the lanes, where the editing happens.
    const auto onLanes = [&] { return juce::Point<int>(180 + random.nextInt(800), 100 + random.nextInt(640)); };

    int gestureSteps = 0;
    // Read after the lanes were filled, so that only changes made by the run count.
    const int startCounter = rec().changeCounter.load();
    // Whether a button is held. Together with buttons it keeps a gesture whole: no second press
    // before the release, and drags carry the button and modifiers that began it.
    bool down = false;
    juce::ModifierKeys buttons;
    for (int step = 0; step < 4000; ++step)
    {
        // The branches are tried in order, so the odds depend on down. With no button held, 0 to
        // 17 presses and 18 to 69 hovers; with one held, 0 to 49 drags, 50 to 61 releases and 62
        // to 69 hovers.
        const int what = random.nextInt(100);
        const int mods = modifierSets[random.nextInt(5)];
        const auto p = random.nextInt(4) == 0 ? anywhere() : onLanes();
        if (what < 18 && !down)
        {
            // Draws 0 to 6 are the left button, 7 and 8 the right, 9 the middle.
            const int button = random.nextInt(10);
            buttons = juce::ModifierKeys((button < 7 ? juce::ModifierKeys::leftButtonModifier
                                                     : (button < 9 ? juce::ModifierKeys::rightButtonModifier
                                                                   : juce::ModifierKeys::middleButtonModifier)) |
                                         mods);
            press(p, buttons);
            down = true;
        }
        else if (what < 50 && down)
        {
            drag(p, buttons);
        }
        else if (what < 62 && down)
        {
            release(p, buttons);
            down = false;
        }
        else if (what < 70)
        {
            hover(p);
        }
        else if (what < 76)
        {
            juce::MouseWheelDetails wheel{};
            wheel.deltaY = random.nextFloat() - 0.5f;
            wheel.deltaX = random.nextInt(4) == 0 ? random.nextFloat() - 0.5f : 0.0f;
            wheel.isSmooth = random.nextBool();
            editor->mouseWheelMove(event(p, juce::ModifierKeys(mods)), wheel);
        }
        else if (what < 86)
        {
            key(keys[random.nextInt(static_cast<int>(std::size(keys)))], mods);
            // A key can hide the editor; it is opened again with its own lane and view, so the
            // later steps run on a visible one.
            if (!editor->isVisible())
                editor->open(editor->selectedLane, editor->viewStart, editor->viewEnd);
        }
        else if (what < 88)
        {
            doubleClick(p, juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | mods));
        }
        else if (what < 92 && !pendingMenus.empty())
        {
            // A copy of the newest callback, taken before the list is cleared. The call itself may
            // open another menu and add to the list.
            auto result = pendingMenus.back();
            pendingMenus.clear();
            const int id = random.nextInt(16);
            result(id == 12 ? 0 : id); // "Type the value" opens a window: the dialog has its own test
        }
        else if (what < 95)
        {
            // The recorder changes the lanes under the editor: a lane comes or goes.
            const int id = random.nextInt(static_cast<int>(std::size(ids)));
            // No sync is called here, so the editor has to cope with a selected lane that has
            // changed or gone.
            if (random.nextBool())
                rec().clearLane(lane(ids[id]));
            else
                rec().setLanePoints(lane(ids[id]), {{random.nextFloat() * 20.0, random.nextFloat(), 0.0f}}, false);
        }
        else
        {
            block(random.nextFloat() * 64.0, random.nextBool());
            editor->follow = random.nextBool();
            editor->tick();
        }
        expectInvariants(*editor, rec(), step);
        if (HasFatalFailure())
            return;
        if (editor->dragMode != LaneEditor::dragNone)
            ++gestureSteps;
    }
    // The run really edited: gestures ran and the lanes changed many times.
    EXPECT_GT(gestureSteps, 400);
    EXPECT_GT(rec().changeCounter.load() - startCounter, 300);

    // A tiny editor: every division is guarded, nothing is indexed out of range.
    editor->setSize(150, 190);
    for (int step = 0; step < 600; ++step)
    {
        // Reaches up to 10 pixels past the right and bottom edges. Nothing tracks the button here,
        // so drags and releases may come without a press.
        const juce::Point<int> p(random.nextInt(160), random.nextInt(200));
        switch (random.nextInt(5))
        {
        case 0:
            press(p, random.nextBool() ? left() : right());
            break;
        case 1:
            drag(p);
            break;
        case 2:
            release(p);
            break;
        case 3:
        {
            juce::MouseWheelDetails wheel{};
            wheel.deltaY = random.nextFloat() - 0.5f;
            editor->mouseWheelMove(event(p, {}), wheel);
            break;
        }
        default:
            hover(p);
            break;
        }
        if (!pendingMenus.empty())
            pendingMenus.clear();
        // Numbered on from the first run, so step 5 here reports as 4005.
        expectInvariants(*editor, rec(), 4000 + step);
        if (HasFatalFailure())
            return;
    }
    juce::Image image(juce::Image::ARGB, 150, 190, true, juce::SoftwareImageType());
    juce::Graphics g(image);
    editor->paintEntireComponent(g, false);
}
