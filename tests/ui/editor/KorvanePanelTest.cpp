/*
 * Checks the panel against tables of expected positions, page changes and texts, using a fixture
 * that owns a processor and the panel built on it. Input goes in through the panel's callbacks or
 * through synthetic mouse events, and results are read from the components, the stored page and
 * the parameters. Where a change has to reach the host, a HostView on the parameter counts gesture
 * starts and ends. Work that the panel queues or leaves to its timer does not happen by itself
 * here, so tests run the pending messages or call the sync method first.
 */
#include "support/TestEnvironment.h"
#include "ui/editor/KorvanePanelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{
using controltest::leftButton;
using controltest::rightButton;

// One row of knobs inside a window: the ids from left to right, the first one's x, the step
// between them and their width; all at the window's top plus 40, 152 high.
struct KnobRow
{
    std::vector<const char*> ids;
    // Knob j sits at x0 + j * step. The rows are centred on x 634, the middle of the 640 px window
    // that starts at 314: four knobs of 152 with a step of 156 span 620 px, so they start at 324,
    // and five of 120 with a step of 124 span 616 px and start at 326.
    int y, x0, step, width;
};

// One page in one view: the knob rows from top to bottom, then whether the division pills and the
// toggle in the second window are shown.
struct ViewCase
{
    int page;
    bool advanced;
    std::vector<KnobRow> rows;
    bool divisionPills;
    bool upFrontToggle;
};

// Keyed by parameter id, so a comparison ignores the order of the knob table but reports a
// missing, extra or misplaced knob.
std::map<juce::String, juce::Rectangle<int>> visibleKnobs(KorvanePanel& panel)
{
    std::map<juce::String, juce::Rectangle<int>> shown;
    for (const auto& [knob, id] : panel.getKnobTable())
        if (knob->isVisible())
            shown[id] = knob->getBounds();
    return shown;
}
} // namespace

TEST(KorvanePanel, EachPageAndViewShowsExactlyItsControls)
{
    // clang-format off
    const ViewCase cases[] = {
        { 0, false, { { { "rev_mix", "rev_time", "rev_pre", "rev_duck" }, 240, 324, 156, 152 },
                      { { "rev_l1", "rev_l2", "rev_l3", "rev_l4" },       448, 324, 156, 152 } }, false, true },
        { 0, true,  { { { "rev_mix", "rev_time", "rev_pre", "rev_duck", "rev_clear" }, 240, 326, 124, 120 },
                      { { "rev_size", "rev_hf", "rev_lowcut", "rev_mod" },            448, 324, 156, 152 } }, false, false },
        { 1, false, { { { "dly_mix", "dly_fb", "dly_duck", "dly_width" }, 240, 324, 156, 152 } }, true, false },
        { 1, true,  { { { "dly_mix", "dly_fb", "dly_duck", "dly_width" }, 240, 324, 156, 152 },
                      { { "dly_tone", "dly_lowcut", "dly_spread" },       448, 402, 156, 152 } }, false, false },
        { 2, false, { { { "space_level", "space_duck" }, 240, 480, 156, 152 },
                      { { "space_time", "space_pre" },   448, 480, 156, 152 } }, false, false },
        { 2, true,  { { { "space_level", "space_duck", "space_time", "space_pre" },            240, 324, 156, 152 },
                      { { "space_size", "space_hp", "space_lp", "space_mod", "space_width" }, 448, 326, 124, 120 } },
          false, false },
    };
    // clang-format on

    PanelFixture t;
    auto& panel = *t.panel;
    // The same panel goes through all the cases in turn, so a control that stays visible from the
    // previous page or view fails the next case.
    for (const auto& c : cases)
    {
        panel.setPage(c.page);
        panel.setAdvancedView(c.advanced);
        const auto where = juce::String("page ") + juce::String(c.page) + (c.advanced ? " advanced" : " simple");

        std::map<juce::String, juce::Rectangle<int>> expected;
        // In the first row of page 0, the third knob comes out at 324 + 2 * 156 = 636.
        for (const auto& row : c.rows)
            for (size_t j = 0; j < row.ids.size(); ++j)
                expected[row.ids[j]] = {row.x0 + static_cast<int>(j) * row.step, row.y, row.width, 152};
        EXPECT_EQ(visibleKnobs(panel), expected) << where;

        // An assertion, because the next lines index both windows.
        ASSERT_EQ(panel.getWindows().size(), 2u) << where;
        EXPECT_EQ(panel.getWindows()[0].bounds(), juce::Rectangle<int>(314, 200, 640, 196)) << where;
        EXPECT_EQ(panel.getWindows()[1].bounds(), juce::Rectangle<int>(314, 408, 640, 196)) << where;

        for (int i = 0; i < numKorvaneDelayDivisions; ++i)
        {
            // Positions are compared just where the pills are shown. With a pitch of 70 and a
            // width of 64, the ninth pill starts at 322 + 560 = 882 and ends at 946, inside the
            // window's right edge at 954.
            const auto& pill = panel.divisionPills[static_cast<size_t>(i)];
            EXPECT_EQ(pill.isVisible(), c.divisionPills) << where << " pill " << i;
            if (c.divisionPills)
            {
                EXPECT_EQ(pill.getBounds(), juce::Rectangle<int>(322 + 70 * i, 504, 64, 40)) << where;
            }
        }
        EXPECT_EQ(panel.layersToggle.isVisible(), c.upFrontToggle) << where;
        if (c.upFrontToggle)
        {
            // The toggle sits in the second window's title band: it spans 413 to 441, above the
            // knobs that start at 448.
            EXPECT_EQ(panel.layersToggle.getBounds(), juce::Rectangle<int>(792, 413, 150, 28));
        }
        EXPECT_EQ(panel.backPill.isVisible(), c.advanced) << where;
        // The bounds are checked while the pill is hidden as well. From here on the positions do
        // not depend on the page or the view.
        EXPECT_EQ(panel.backPill.getBounds(), juce::Rectangle<int>(784, 154, 170, 34)) << where;

        EXPECT_TRUE(panel.outputPill.isVisible() && panel.mixPill.isVisible()) << where;
        EXPECT_EQ(panel.outputPill.getBounds(), juce::Rectangle<int>(24, 700, 469, 38)) << where;
        EXPECT_EQ(panel.mixPill.getBounds(), juce::Rectangle<int>(507, 700, 469, 38)) << where;
        EXPECT_EQ(panel.chainView.getBounds(), juce::Rectangle<int>(46, 200, 250, 468)) << where;
        EXPECT_EQ(panel.allSettingsArea(), juce::Rectangle<int>(314, 614, 640, 30)) << where;
        EXPECT_EQ(panel.updateNotice.getBounds(), juce::Rectangle<int>(0, 750, 1000, 30)) << where;
    }
}

TEST(KorvanePanel, ViewChangeTable)
{
    // The three tabs come first and in page order, because the test subtracts tab0 from the action
    // to get the page index.
    enum Action
    {
        tab0,
        tab1,
        tab2,
        backPill,
        clickFirstWindow,
        clickSecondWindow,
        clickAllSettings,
        clickCardHeader,
        rightClickFirstWindow,
        draggedClickFirstWindow
    };
    struct Case
    {
        int page;
        bool advanced;
        Action action;
        int pageAfter;
        bool advancedAfter;
    };
    // clang-format off
    const Case cases[] = {
        { 0, false, tab1,                    1, false },
        { 0, true,  tab2,                    2, false },
        { 0, true,  tab0,                    0, false }, // the page's own tab leaves the advanced view
        { 0, false, tab0,                    0, false },
        { 1, true,  backPill,                1, false },
        { 0, false, clickFirstWindow,        0, true  }, // "Reverb"
        { 0, false, clickSecondWindow,       0, false }, // "Layers" is not clickable
        { 1, false, clickSecondWindow,       1, false }, // nor "Time"
        { 2, false, clickSecondWindow,       2, true  }, // "Room"
        { 1, false, clickAllSettings,        1, true  },
        { 0, false, clickCardHeader,         0, false },
        { 0, false, rightClickFirstWindow,   0, false },
        { 0, false, draggedClickFirstWindow, 0, false },
        { 2, true,  clickAllSettings,        2, true  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // A new panel for each case, so that neither the page nor the view carries over from the
        // one before.
        PanelFixture t;
        auto& panel = *t.panel;
        panel.setPage(c.page);
        // The view is set after the page, so the case starts in its own view whatever the page
        // change did to it.
        panel.setAdvancedView(c.advanced);
        switch (c.action)
        {
        case tab0:
        case tab1:
        case tab2:
            // Calls the callback that the chain view uses for a tab, without going through the
            // tab's position on screen.
            panel.chainView.onSelect(static_cast<int>(c.action - tab0));
            break;
        case backPill:
            panel.backPill.onClick();
            break;
        case clickFirstWindow:
            // The middle of the first window: 314 + 320 across and 200 + 98 down. It also falls in
            // the gap between two knobs, so the click is meant for the window itself.
            t.click({634, 298});
            break;
        case clickSecondWindow:
            // The same point in the second window, 408 + 98 = 506. Whether it opens the advanced
            // view depends on the page.
            t.click({634, 506});
            break;
        case clickAllSettings:
            // The middle of the settings line, which runs from 614 to 644.
            t.click({634, 629});
            break;
        case clickCardHeader:
            t.click({100, 160});
            break;
        case rightClickFirstWindow:
            t.click({634, 298}, rightButton());
            break;
        case draggedClickFirstWindow:
            // The last argument marks the mouse as moved. A release after a drag must not count as
            // a click on the window.
            t.click({634, 298}, leftButton(), true);
            break;
        }
        EXPECT_EQ(panel.getPage(), c.pageAfter) << "case " << (&c - cases);
        EXPECT_EQ(panel.isAdvanced(), c.advancedAfter) << "case " << (&c - cases);
        // The stored page has to follow each change, because the next panel built on this
        // processor starts from it.
        EXPECT_EQ(static_cast<int>(t.storedPage()), c.pageAfter) << "case " << (&c - cases);
    }
}

TEST(KorvanePanel, HoverHighlightsTheWindowOrEveryClickableOne)
{
    PanelFixture t;
    auto& panel = *t.panel;
    // Press and current point are the same and the moved flag is off, so this is a plain pointer
    // move with no button held.
    auto moveTo = [&](juce::Point<float> p) { panel.mouseMove(controltest::mouseEvent(panel, p, {}, p, false)); };
    moveTo({634, 298});
    EXPECT_EQ(panel.getHovered(), 0);
    moveTo({634, 506});
    // On page 0 the second window cannot be clicked, so moving onto it also has to remove the
    // highlight of the first.
    EXPECT_EQ(panel.getHovered(), -1);
    moveTo({634, 629});
    EXPECT_EQ(panel.getHovered(), KorvanePanel::allSettingsHover);
    // Leaving the panel clears the highlight, whatever position the event carries.
    panel.mouseExit(controltest::mouseEvent(panel, {0, 0}, {}, {0, 0}, false));
    EXPECT_EQ(panel.getHovered(), -1);
    EXPECT_EQ(panel.windowAt({634, 298}), 0);
    // One pixel left of the window's edge at 314, so the hit test must already miss.
    EXPECT_EQ(panel.windowAt({313, 298}), -1);
}

TEST(KorvanePanel, StartsOnTheStoredPageUnlessTheSnapVariableSaysOtherwise)
{
    struct Case
    {
        // An empty var stands for a project with no stored page. Numbers outside the range are
        // moved to the nearest page, so 7 gives 2 and -1 gives 0, while text without a number and
        // NaN give 0.
        juce::var stored;
        // When this is set it wins over the stored page, even if it cannot be read: a stored 2
        // with "abc" starts on page 0. A null pointer marks the cases without the variable.
        const char* snapPage;
        const char* snapAdvanced;
        int page;
        bool advanced;
    };
    // clang-format off
    const Case cases[] = {
        { juce::var(),                nullptr, nullptr, 0, false },
        { 2,                          nullptr, nullptr, 2, false },
        { "2",                        nullptr, nullptr, 2, false }, // as a restored project holds it
        { 7,                          nullptr, nullptr, 2, false },
        { -1,                         nullptr, nullptr, 0, false },
        { std::nan(""),               nullptr, nullptr, 0, false },
        { "abc",                      nullptr, nullptr, 0, false },
        { 2,                          "1",     nullptr, 1, false },
        { 0,                          "7",     nullptr, 2, false },
        { 2,                          "-1",    nullptr, 0, false },
        { 2,                          "abc",   nullptr, 0, false },
        { 0,                          "99999999999999999999", nullptr, 2, false },
        { 1,                          nullptr, "1",     1, true  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Both variables are set before the panel is built and stay in place until it is gone,
        // because they are declared ahead of the fixture.
        testenv::ScopedEnv snapPage("QUARN_SNAP_PAGE", c.snapPage);
        testenv::ScopedEnv snapAdvanced("QUARN_SNAP_ADV", c.snapAdvanced);
        PanelFixture t;
        // The fixture comes with a panel already built. It is destroyed and built again so that
        // the constructor sees the stored value put in between.
        t.destroy();
        t.processor.getParameterState()->state.setProperty("page", c.stored, nullptr);
        t.build();
        const auto where = c.stored.toString() + " / " + (c.snapPage != nullptr ? c.snapPage : "-");
        EXPECT_EQ(t.panel->getPage(), c.page) << where;
        EXPECT_EQ(t.panel->chainView.page, c.page) << where;
        EXPECT_EQ(t.panel->isAdvanced(), c.advanced) << where;
        // The page finally chosen is written back, so a stored 7 becomes 2 and a page from the
        // variable replaces the stored one.
        EXPECT_EQ(static_cast<int>(t.storedPage()), c.page) << where;
    }
}

TEST(KorvanePanel, SnapPageReadsLikeAtolWithoutOverflow)
{
    // Leading blanks and a sign are accepted, reading stops at the first character that is not a
    // digit, and text without digits gives 0. The result is then limited to 0 to 2. The
    // twenty-digit numbers do not fit in 64 bits and must end up at the limit on their own side
    // instead of wrapping round.
    const std::pair<const char*, int> cases[] = {
        {"0", 0},
        {"1", 1},
        {"2", 2},
        {"7", 2},
        {"-1", 0},
        {"abc", 0},
        {" 1", 1},
        {"1x", 1},
        {"+2", 2},
        {"", 0},
        {"-", 0},
        {"99999999999999999999", 2},
        {"-99999999999999999999", 0},
        {"00001", 1},
    };
    for (const auto& [text, page] : cases)
        EXPECT_EQ(KorvanePanel::snapPageFromText(text), page) << text;
}

TEST(KorvanePanel, DivisionPillsFollowAndSetTheEchoTime)
{
    PanelFixture t;
    auto& panel = *t.panel;
    auto& time = t.parameter("dly_time");
    controltest::HostView host(time);

    // There are nine choices, so index 3 has the normalised value 3 / 8 = 0.375, shown as "1/4".
    panel.divisionPills[3].onClick();
    EXPECT_FLOAT_EQ(time.getValue(), 0.375f);
    EXPECT_EQ(time.getCurrentValueAsText(), "1/4");
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    // The change must lie between the start and the end of the gesture, or a host recording
    // automation could miss it.
    EXPECT_TRUE(host.changesInsideGestures);

    time.setValueNotifyingHost(1.0f); // the host picks the last choice
    // A change from the host's side reaches the pills through this sync. A value of 1.0 is index
    // 8, the last pill, and the one set before must go out.
    panel.syncDelayDivision();
    for (int i = 0; i < numKorvaneDelayDivisions; ++i)
        EXPECT_EQ(panel.divisionPills[static_cast<size_t>(i)].getToggleState(), i == 8) << i;
}

TEST(KorvanePanel, AModuleLightFlipsItsSwitchInOneGestureWithoutChangingThePage)
{
    PanelFixture t;
    auto& panel = *t.panel;
    auto& echoOn = t.parameter("dly_on");
    controltest::HostView host(echoOn);
    // The module has to be on at the start, or the check after the click would not prove that
    // anything was flipped.
    ASSERT_GT(echoOn.getValue(), 0.5f);

    // The light's position is in the chain view's own coordinates, so the event is sent to that
    // view and not to the panel.
    const auto light = panel.chainView.lightBounds(1).getCentre();
    // The release alone triggers the switch. The light lies on a module's tab, so the page check
    // below makes sure the click was not also taken as a page choice.
    panel.chainView.mouseUp(controltest::mouseEvent(panel.chainView, light, leftButton(), light, false));
    EXPECT_LT(echoOn.getValue(), 0.5f);
    EXPECT_EQ(panel.getPage(), 0);
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_TRUE(host.changesInsideGestures);

    // A second flip brings the switch back on, this time through the panel's method that takes the
    // module index.
    panel.toggleModule(1);
    EXPECT_GT(echoOn.getValue(), 0.5f);
}

TEST(KorvanePanel, TypedValuesGoToTheParameterInOneGesture)
{
    PanelFixture t;
    auto& panel = *t.panel;
    auto& output = t.parameter("sortie");
    controltest::HostView host(output);

    // Accepts a decimal comma and a trailing unit. The parameter holds a normalised value, so it
    // is converted back before being compared in dB.
    panel.outputPill.onValueTyped("-3,5 dB");
    EXPECT_NEAR(output.convertFrom0to1(output.getValue()), -3.5f, 1e-4f);
    EXPECT_EQ(host.begins, 1);
    EXPECT_TRUE(host.changesInsideGestures);

    // Text that cannot be read leaves the value alone and must not open a gesture either, so the
    // count of begins stays at 1.
    panel.outputPill.onValueTyped("abc");
    EXPECT_NEAR(output.convertFrom0to1(output.getValue()), -3.5f, 1e-4f);
    EXPECT_EQ(host.begins, 1);

    // Through the field itself: typed, then Return.
    panel.outputPill.openEditor();
    ASSERT_NE(panel.outputPill.getEditor(), nullptr);
    panel.outputPill.getEditor()->setText("2,5", false);
    panel.outputPill.getEditor()->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
    // Return takes effect through the message queue, so the field is gone only after the pending
    // messages have run.
    controltest::runPendingMessages();
    EXPECT_NEAR(output.convertFrom0to1(output.getValue()), 2.5f, 1e-4f);
    EXPECT_EQ(host.begins, 2);
    EXPECT_EQ(panel.outputPill.getEditor(), nullptr);

    panel.onValueTyped("mix", "40");
    // The mix is typed in percent, so 40 becomes 0.4.
    EXPECT_NEAR(t.parameter("mix").getValue(), 0.4f, 1e-6f);
    panel.onValueTyped("no_such_id", "1"); // nothing to set, nothing happens
}

TEST(KorvanePanel, PillsAreBoundAsTheHostParameterMenuExpects)
{
    PanelFixture t;
    auto& panel = *t.panel;
    // The id is kept as a property on the component, where code that only has the component can
    // find out which parameter it belongs to.
    EXPECT_EQ(panel.outputPill.getProperties()["param"].toString(), "sortie");
    EXPECT_EQ(panel.mixPill.getProperties()["param"].toString(), "mix");
    EXPECT_FALSE(panel.outputPill.isScrollWheelEnabled());
    EXPECT_TRUE(panel.outputPill.isDoubleClickReturnEnabled());
    // A double click resets to these values: 0 for the output and 1.0, fully mixed, for the mix.
    EXPECT_DOUBLE_EQ(panel.outputPill.getDoubleClickReturnValue(), 0.0);
    EXPECT_DOUBLE_EQ(panel.mixPill.getDoubleClickReturnValue(), 1.0);
    EXPECT_TRUE(panel.layersToggle.getProperties().contains("plate"));
    // Building the panel asks for exactly one update check, which the fixture counts.
    EXPECT_EQ(t.updateChecks, 1);

    // The toggle follows "rev_front" both ways.
    auto& upFront = t.parameter("rev_front");
    // The toggle is read straight after the change, with no message run in between, so the link
    // from parameter to button has to work synchronously on this thread.
    upFront.setValueNotifyingHost(0.0f);
    EXPECT_FALSE(panel.layersToggle.getToggleState());
    panel.layersToggle.setToggleState(true, juce::sendNotificationSync);
    EXPECT_GT(upFront.getValue(), 0.5f);
}

TEST(KorvanePanel, TextsFollowTheLanguageWithinOneTick)
{
    PanelFixture t;
    auto& panel = *t.panel;
    // Reads the components anew on each call. The order must match the two lists below, because
    // they are compared position by position.
    auto texts = [&panel]
    {
        return std::vector<juce::String>{panel.layersToggle.getButtonText(),
                                         panel.backPill.getButtonText(),
                                         panel.divisionPills[3].getTooltip(),
                                         panel.findKnob("rev_time")->caption,
                                         panel.findKnob("rev_time")->slider.getTooltip(),
                                         panel.outputPill.label,
                                         panel.outputPill.getTooltip(),
                                         panel.mixPill.label};
    };
    const std::vector<juce::String> english{"UP FRONT",
                                            "SIMPLE VIEW",
                                            "Quarter note (one beat), in time with your beat.",
                                            "Decay",
                                            "How long the reverb rings.",
                                            "Output",
                                            "Output level.",
                                            "Mix"};
    // One literal below is split in the middle of a word on purpose: a hex escape takes in as many
    // hex digits as follow it, so an "e" right after the escape would become part of it.
    const std::vector<juce::String> french{"EN AVANT",
                                           "VUE SIMPLE",
                                           "Noire (un temps), au tempo de ta prod.",
                                           juce::String::fromUTF8("Dur\xc3\xa9"
                                                                  "e"),
                                           juce::String::fromUTF8("Combien de temps la r\xc3\xa9verbe r\xc3\xa9sonne."),
                                           "Sortie",
                                           "Volume de sortie.",
                                           "Mix"};

    // Set explicitly, because the language the panel starts in is not fixed by this test. The sync
    // call then does the part of a tick that passes the flag on to the texts and the chain view.
    panel.controls.french = false;
    panel.syncDelayDivision();
    EXPECT_EQ(texts(), english);
    EXPECT_FALSE(panel.chainView.french);

    panel.controls.french = true;
    panel.syncDelayDivision();
    EXPECT_EQ(texts(), french);
    EXPECT_TRUE(panel.chainView.french);
}

TEST(KorvanePanel, BuiltAndDestroyedWithAPillFieldOpenAndACloseJobPending)
{
    PanelFixture t;
    for (int i = 0; i < 20; ++i)
    {
        t.build();
        // Even rounds use the output pill and odd ones the mix pill. Every third round also opens
        // the mix field: in round 0 that is a second field beside the closing one, in round 3 it
        // is the same pill opened again with its close still queued.
        auto& pill = (i % 2 == 0) ? t.panel->outputPill : t.panel->mixPill;
        pill.openEditor();
        ASSERT_NE(pill.getEditor(), nullptr);
        pill.getEditor()->setText("1", false);
        pill.closeEditor(true); // its job is still queued when the panel goes
        if (i % 3 == 0)
            t.panel->mixPill.openEditor(); // and another field stays open
        t.destroy();
    }
    // The jobs left by the twenty destroyed panels run here. One that still used its pill would
    // touch freed memory, so getting past this line is the result of the test.
    controltest::runPendingMessages();
    SUCCEED();
}

TEST(KorvanePanel, ThePromotionOpensTheBrowserThroughTheSeamOnly)
{
    PanelFixture t;
    auto& chain = t.panel->chainView;
    // A point on the promotion card, in the chain view's coordinates and not the panel's.
    const juce::Point<float> card{70, 290};
    chain.mouseUp(controltest::mouseEvent(chain, card, leftButton(), card, false));
    // The fixture records the address instead of starting a browser. Exactly one entry is
    // expected, and the assertion protects the index that follows.
    ASSERT_EQ(t.opened.size(), 1u);
    EXPECT_TRUE(t.opened[0].contains("bravik.html"));
}
