/*
 * Drives the automation drawer and its tab against a recorder with a fake clock and transport, and
 * checks texts, hit zones, playback switch and language. Tests set the recorder's atomics directly
 * or send mouse events, then call tick or updateTexts by hand where the drawer has to pick a
 * change up. The last test mixes these inputs at random and checks bounds that must hold after
 * each event delivered.
 */
#include "ui/automation/Drawer.h"
#include "support/TestEnvironment.h"
#include "ui/automation/AutomationTestSupport.h"
#include "ui/automation/Handle.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
using quarn::autodraw::Drawer;
using quarn::autodraw::Handle;

// The drawer at its size in the window: 290 by 780 design pixels.
constexpr int drawerWidth = 290;
constexpr int drawerHeight = 780;

class AutomationDrawer : public automationtest::AutomationTest
{
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        drawer = std::make_unique<Drawer>(*rec);
        drawer->setSize(drawerWidth, drawerHeight);
    }

    void TearDown() override
    {
        // The drawer was built on the recorder, so it goes before the base fixture is torn down.
        drawer.reset();
        AutomationTest::TearDown();
    }

    std::unique_ptr<Drawer> drawer;
};

TEST_F(AutomationDrawer, StateTextTellsWhatTheRecorderDoesNow)
{
    // One recorder state with the sentence expected in both languages. clearedAgoMs is an age,
    // turned into a moment on the fake clock when the case runs.
    struct Case
    {
        bool armed, playing, hostRecording, writing;
        int gestureLanes;
        double clearedAgoMs;
        const char* english;
        const char* french;
    };
    // Far beyond the 6000 ms for which the notice of a deleted clip shows.
    const double never = 1e9;
    // The rows fix which state wins when several apply. In the second, moves going to the host
    // beat a notice 100 ms old; in the third, a notice of 5999 ms beats the host's recording; in
    // the fifth, at 6000 ms, the notice is over. In the seventh, armed writing wins although the
    // host records and three gesture lanes are active.
    const std::vector<Case> cases = {
        {false, true, true, false, 0, never, "FL is recording · nothing to send here",
         "FL enregistre · rien à lui envoyer ici"},
        {false, true, true, false, 2, 100.0, "● FL is recording: your moves go into its automation",
         "● FL enregistre : tes tracés partent dans son automation"},
        {true, true, true, false, 0, 5999.0, "FL clip deleted: the move recorded here takes over again.",
         "Clip FL supprimé : le tracé d'ici reprend."},
        {false, false, false, false, 0, 0.0, "FL clip deleted: the move recorded here takes over again.",
         "Clip FL supprimé : le tracé d'ici reprend."},
        {false, false, false, false, 0, 6000.0, "Arm REC, play the song, move a control.",
         "Arme REC, lance le morceau, bouge un réglage."},
        {false, true, false, true, 0, never, "Arm REC, play the song, move a control.",
         "Arme REC, lance le morceau, bouge un réglage."},
        {true, true, true, true, 3, never, "● recording what you move", "● enregistre ce que tu bouges"},
        {true, true, false, false, 0, never, "Ready · touch a control to write it",
         "Prêt · touche un réglage pour l'écrire"},
        {true, false, false, true, 0, never, "Armed · start playback in FL", "Armé · lance la lecture dans FL"},
        {true, false, false, false, 0, 7000.0, "Armed · start playback in FL", "Armé · lance la lecture dans FL"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.english);
        rec->armed.store(c.armed);
        rec->playing.store(c.playing);
        rec->hostRecording.store(c.hostRecording);
        rec->writing[lane("rev_mix")].store(c.writing);
        rec->gestureLaneCount.store(c.gestureLanes);
        rec->clearedAtMs.store(clockMs.load() - c.clearedAgoMs);

        drawer->updateTexts(false);
        EXPECT_EQ(drawer->stateText(), juce::String::fromUTF8(c.english));
        drawer->updateTexts(true);
        EXPECT_EQ(drawer->stateText(), juce::String::fromUTF8(c.french));
        // All three flags are needed: the sixth row writes while unarmed and the ninth while
        // stopped, and neither counts as writing.
        EXPECT_EQ(drawer->isWriting(), c.armed && c.playing && c.writing);
    }
}

TEST_F(AutomationDrawer, TheClearedNoticeEndsSixSecondsLaterOnTheRecordersClock)
{
    rec->clearedAtMs.store(clockMs.load());
    drawer->updateTexts(false);
    EXPECT_EQ(drawer->stateText(), "FL clip deleted: the move recorded here takes over again.");
    // No further updateTexts call is made here, so the sentence has to follow the clock: 5999 ms
    // still shows the notice, one more millisecond ends it.
    advance(5999.0);
    EXPECT_EQ(drawer->stateText(), "FL clip deleted: the move recorded here takes over again.");
    advance(1.0);
    EXPECT_EQ(drawer->stateText(), "Arm REC, play the song, move a control.");
}

TEST_F(AutomationDrawer, OnlyTheRecZoneArmsRecording)
{
    struct Case
    {
        int x, y;
        bool inside;
    };
    // The zone covers x from 24 to 249 and y from 60 to 105. With a width of 290, drawerWidth - 41
    // is 249, the last column inside, and drawerWidth - 40 is the first outside.
    const std::vector<Case> cases = {
        {24, 60, true},
        {drawerWidth - 41, 105, true},
        {150, 80, true},
        {drawerWidth - 40, 80, false},
        {drawerWidth - 30, 80, false},
        {23, 80, false},
        {150, 59, false},
        {150, 106, false},
        {150, 130, false},
    };
    for (const auto& c : cases)
    {
        // A click toggles, so each case starts disarmed; otherwise a hit after an earlier hit
        // would switch recording off.
        rec->armed.store(false);
        click(*drawer, c.x, c.y);
        EXPECT_EQ(rec->armed.load(), c.inside) << c.x << ", " << c.y;

        // The empty modifiers make this a plain hover, and the tooltip must cover the same
        // rectangle as the click.
        drawer->mouseMove(at(*drawer, c.x, c.y, {}));
        EXPECT_EQ(drawer->getTooltip().startsWith("Arms recording: while the song plays"), c.inside);
    }

    // A second click disarms.
    click(*drawer, 100, 80);
    click(*drawer, 100, 80);
    EXPECT_FALSE(rec->armed.load());
}

TEST_F(AutomationDrawer, PlayBackSwitchIsTheRecordersPlayback)
{
    // Switch and list span the same columns as the REC zone: 24 + 226 is 250, which is 40 short of
    // the drawer's right edge.
    EXPECT_EQ(drawer->playToggle.getBounds(), juce::Rectangle<int>(24, 156, 226, 28));
    EXPECT_EQ(drawer->list.getBounds(), juce::Rectangle<int>(24, 206, 226, 522));
    EXPECT_TRUE(drawer->playToggle.getToggleState());
    EXPECT_TRUE(drawer->playToggle.getProperties().contains("plate"));

    drawer->playToggle.triggerClick();
    // triggerClick posts a message instead of clicking at once, so the recorder changes when the
    // queue is run.
    controltest::runPendingMessages();
    EXPECT_FALSE(rec->playbackOn.load());

    // A change from elsewhere (a restored project) reaches the switch while the drawer shows,
    // without clicking it.
    rec->playbackOn.store(true);
    // A hidden drawer skips the update: the switch stays off although playback is on again, and
    // catches up at the first tick after it shows.
    drawer->setVisible(false);
    drawer->tick();
    EXPECT_FALSE(drawer->playToggle.getToggleState());
    drawer->setVisible(true);
    drawer->tick();
    EXPECT_TRUE(drawer->playToggle.getToggleState());
    EXPECT_TRUE(rec->playbackOn.load());
}

TEST_F(AutomationDrawer, TextsFollowTheLanguageOnTheNextTick)
{
    {
        // The inner scope restores the variable before the English one is set, and the language is
        // read at the tick, not when the drawer is built.
        testenv::ScopedEnv lang("QUARN_LANG", "fr");
        drawer->tick();
        EXPECT_EQ(drawer->playToggle.getButtonText(), "Relire");
        EXPECT_TRUE(drawer->playToggle.getTooltip().startsWith(juce::String::fromUTF8("Allumé")));
        EXPECT_EQ(drawer->stateText(), juce::String::fromUTF8("Arme REC, lance le morceau, bouge un réglage."));
    }
    testenv::ScopedEnv lang("QUARN_LANG", "en");
    drawer->tick();
    EXPECT_EQ(drawer->playToggle.getButtonText(), "Play back");
    EXPECT_TRUE(drawer->playToggle.getTooltip().startsWith("On: the recorded moves"));
}

TEST_F(AutomationDrawer, TabClicksInsideOnlyAndSpeaksTheCurrentLanguage)
{
    Handle handle(*rec);
    handle.setSize(18, 548);
    int clicks = 0;

    // A release before a callback is set must not call the empty function.
    handle.mouseUp(at(handle, 5, 5));
    EXPECT_EQ(clicks, 0) << "nothing to call yet";
    handle.onClick = [&clicks] { ++clicks; };
    // The tab is 18 by 548, so (17, 547) is its last pixel. A release at x 18, y 548 or x -1 lies
    // outside and leaves the count at 2.
    handle.mouseUp(at(handle, 0, 0));
    handle.mouseUp(at(handle, 17, 547));
    handle.mouseUp(at(handle, 18, 100));
    handle.mouseUp(at(handle, 5, 548));
    handle.mouseUp(at(handle, -1, 100));
    EXPECT_EQ(clicks, 2);

    {
        testenv::ScopedEnv lang("QUARN_LANG", "fr");
        handle.tick();
        EXPECT_EQ(handle.getTooltip(), "Automation : ouvrir / fermer le volet de droite.");
    }
    testenv::ScopedEnv lang("QUARN_LANG", "en");
    handle.tick();
    EXPECT_EQ(handle.getTooltip(), "Automation: open / close the right-hand drawer.");
}
TEST_F(AutomationDrawer, RandomUseOfTheDrawerKeepsRecorderAndListConsistent)
{
    using automationtest::pts;
    // The fixed seed lets a failing sequence be run again with the same build.
    std::mt19937 random(7031);
    // Yields 0 to n - 1; n must be above zero, since it is the divisor.
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char* ids[] = {"rev_mix", "dly_time", "space_level", "rev_on", "mix"};
    drawer->setVisible(true);
    juce::Point<int> down;
    juce::Image image(juce::Image::ARGB, drawerWidth, drawerHeight, true);

    for (int step = 0; step < 3000; ++step)
    {
        // The song moves, stops, records; lanes change under the drawer.
        switch (pick(30))
        {
        case 0:
            block(pick(64), pick(2) == 0);
            break;
        case 1:
            // The first time is at most 39 and the second at least 41, so the points go in already
            // sorted by time.
            draw(ids[pick(5)], pts({{static_cast<double>(pick(40)), 0.5f}, {pick(40) + 41.0, 0.01f * pick(100)}}));
            break;
        case 2:
            rec->writing[lane(ids[pick(5)])].store(pick(2) == 0);
            break;
        case 3:
            rec->hostRecording.store(pick(2) == 0);
            break;
        default:
            break;
        }

        // The mouse goes to whatever is under it, as on screen.
        const juce::Point<int> p(pick(drawerWidth), pick(drawerHeight));
        auto* target = drawer->getComponentAt(p);
        // Skipping also leaves out the checks and the painting below for this step.
        if (target == nullptr)
            continue;
        const auto local = target->getLocalPoint(drawer.get(), p);
        // The press is kept in drawer coordinates, because a later drag or release may land on
        // another child; it is converted for whichever component gets the event. Drags without a
        // press before them occur too.
        const auto localDown = target->getLocalPoint(drawer.get(), down);
        switch (pick(6))
        {
        case 0:
            target->mouseMove(at(*target, local.x, local.y, {}));
            break;
        case 1:
            down = p;
            target->mouseDown(at(*target, local.x, local.y));
            break;
        case 2:
            target->mouseDrag(at(*target, local.x, local.y, controltest::leftButton(), localDown, true));
            break;
        case 3:
            target->mouseUp(at(*target, local.x, local.y, controltest::leftButton(), localDown));
            break;
        case 4:
            drawer->tick();
            drawer->list.tick();
            break;
        default:
        {
            juce::MouseWheelDetails wheel{};
            // Ranges from -2.0 to 1.98, well past one wheel notch in both directions, to push the
            // scroll against its limits.
            wheel.deltaY = (pick(200) - 100) / 50.0f;
            target->mouseWheelMove(at(*target, local.x, local.y, {}), wheel);
            break;
        }
        }

        const auto& list = drawer->list;
        ASSERT_GE(list.getHover(), -1);
        // Hover is -1 when no row is under the mouse. The cast keeps the comparison signed; as an
        // unsigned number, -1 would be larger than the size and fail here.
        ASSERT_LT(list.getHover(), static_cast<int>(list.getRows().size()));
        ASSERT_GE(list.getScroll(), 0.0f);
        ASSERT_LE(list.getScroll(), list.maxScroll());
        // The history stays bounded at 40 entries however many edits the clicks cause.
        ASSERT_LE(rec->undoStack.size(), 40u);
        // Painting is slow, so it happens on a sample of steps; it lets the paint code meet odd
        // states without judging the picture.
        if (step % 300 == 0)
        {
            juce::Graphics g(image);
            drawer->paintEntireComponent(g, false);
        }
    }
}
} // namespace
