#include "ui/automation/Side.h"
#include "support/TestEnvironment.h"
#include "ui/automation/AutomationTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using automationtest::pts;
using quarn::autodraw::Side;

// Stands in for the plug-in window: its side slot and the calls the side makes on it.
struct FakeWindow : juce::Component
{
    // addChildComponent leaves the drawer's visibility alone, so it stays hidden until setSideOpen
    // shows it. The width is only noted; no layout is done here.
    void registerSide(juce::Component& drawer, int width)
    {
        sideComponent = &drawer;
        sideWidth = width;
        addChildComponent(drawer);
    }

    // The call is logged even when no drawer is registered, so tests can check both the number and
    // the order of calls.
    void setSideOpen(bool open)
    {
        calls.push_back(open);
        if (sideComponent != nullptr)
            sideComponent->setVisible(open);
    }

    juce::Component* sideComponent = nullptr;
    int sideWidth = 0;
    std::vector<bool> calls;
};

class AutomationSide : public automationtest::AutomationTest
{
protected:
    void SetUp() override
    {
        AutomationTest::SetUp();
        // 1000 by 780 panel units against an 800 by 624 window is a scale of 0.8.
        panel.setSize(1000, 780);
        window.setSize(800, 624);
    }

    juce::ValueTree state() { return controltest::stateOf(processor).state; }

    std::unique_ptr<Side> attached()
    {
        auto side = std::make_unique<Side>(processor, *rec);
        side->attach(window, panel, 0, 0);
        return side;
    }

    FakeWindow window;
    juce::Component panel;
};

TEST_F(AutomationSide, TheDrawerOpensWhenTheProjectOrTheEnvironmentSaysSo)
{
    struct Case
    {
        juce::var stored;
        // nullptr leaves the variable unset, while "" sets it to nothing; neither forces the
        // drawer open.
        const char* env;
        bool open;
    };
    // A non-empty variable wins over the project, as in false with "any". Otherwise the stored
    // value decides, and text such as "yes?" counts as closed.
    const std::vector<Case> cases = {
        {juce::var(), nullptr, false},   {juce::var(true), nullptr, true}, {juce::var(false), nullptr, false},
        {juce::var("1"), nullptr, true}, {juce::var("0"), nullptr, false}, {juce::var("yes?"), nullptr, false},
        {juce::var(), "1", true},        {juce::var(false), "any", true},  {juce::var(), "", false},
        {juce::var(true), "", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString() + " / " + (c.env == nullptr ? "unset" : c.env));
        testenv::ScopedEnv env("QUARN_AUTO_DRAWER", c.env);
        // The state lives through the whole loop, so a void case has to remove what an earlier
        // case stored.
        if (c.stored.isVoid())
            state().removeProperty("auto_drawer", nullptr);
        else
            state().setProperty("auto_drawer", c.stored, nullptr);
        window.calls.clear();

        auto side = attached();
        EXPECT_EQ(side->handle.open, c.open);
        // The braces build a one-element list: attach must call setSideOpen exactly once, even
        // when the drawer stays closed.
        EXPECT_EQ(window.calls, std::vector<bool>{c.open});
        EXPECT_EQ(side->drawer.isVisible(), c.open);
    }
}

TEST_F(AutomationSide, AttachPutsTheDrawerInTheSideSlotAndTheTabOnThePanel)
{
    testenv::ScopedEnv env("QUARN_AUTO_DRAWER", nullptr);
    auto side = attached();
    EXPECT_EQ(window.sideComponent, &side->drawer);
    EXPECT_EQ(window.sideWidth, 290);
    EXPECT_EQ(side->drawer.getParentComponent(), &window);
    EXPECT_FALSE(side->drawer.isVisible());

    EXPECT_EQ(side->handle.getParentComponent(), &panel);
    EXPECT_EQ(side->handle.getBounds(), juce::Rectangle<int>(979, 140, 18, 548));
    EXPECT_TRUE(side->handle.isVisible());
    EXPECT_EQ(side->laneEditor.getParentComponent(), &panel);
    EXPECT_FALSE(side->laneEditor.isVisible());

    // The tab sits in front of what the panel held; only the hidden lane editor goes above it.
    EXPECT_EQ(panel.getIndexOfChildComponent(&side->handle), panel.getNumChildComponents() - 1 - 1);
}

TEST_F(AutomationSide, TheTabTogglesTheDrawerAndTheProjectRemembersIt)
{
    testenv::ScopedEnv env("QUARN_AUTO_DRAWER", nullptr);
    state().removeProperty("auto_drawer", nullptr);
    auto side = attached();

    click(side->handle, 9, 300);
    EXPECT_TRUE(side->handle.open);
    EXPECT_TRUE(side->drawer.isVisible());
    EXPECT_TRUE(state().getProperty("auto_drawer").isBool());
    EXPECT_TRUE(static_cast<bool>(state().getProperty("auto_drawer")));

    side->toggleDrawer();
    EXPECT_FALSE(side->handle.open);
    EXPECT_FALSE(static_cast<bool>(state().getProperty("auto_drawer")));
    // The first false comes from attach, the other two from the click and the direct toggle.
    EXPECT_EQ(window.calls, (std::vector<bool>{false, true, false}));

    // The next window of this project opens as the last one was left.
    side->toggleDrawer();
    // The old side goes first, so the new one can learn the state only from the project.
    side.reset();
    window.calls.clear();
    auto next = attached();
    EXPECT_TRUE(next->handle.open);
    EXPECT_EQ(window.calls, std::vector<bool>{true});
}

TEST_F(AutomationSide, ARowOpensTheLaneEditorOverThePanelOnItsLane)
{
    testenv::ScopedEnv env("QUARN_AUTO_DRAWER", nullptr);
    const char* ids[] = {"rev_mix", "rev_time", "rev_size", "rev_hf", "rev_pre",
                         "dly_mix", "dly_fb",   "dly_tone", "mix",    "sortie"};
    for (auto* id : ids)
        draw(id, pts({{10.0, 0.2f}, {10.1, 0.8f}}));
    auto side = attached();
    side->drawer.setBounds(0, 0, 290, 780);
    auto& list = side->drawer.list;
    list.setScopeAll(true);
    ASSERT_EQ(list.getRows().size(), 10u);

    // The editor is 780 high: 572 pixels of rows, 10 rows of 112, scrolling by up to 548.
    struct Case
    {
        int row;
        float scroll;
    };
    // Row 3 starts at 3 x 112 = 336 and the editor scrolls to 326, 10 pixels above it. Row 0 would
    // give -10 and is held at 0; row 6 would give 662 and is held at 548.
    for (const auto& c : std::vector<Case>{{0, 0.0f}, {3, 326.0f}, {6, 548.0f}})
    {
        const auto bounds = list.rowBounds(c.row);
        list.setScroll(static_cast<float>(c.row * 54));
        // Row bounds move with the list's scroll, so the click point is taken after scrolling.
        const auto onRow = list.rowBounds(c.row);
        ASSERT_TRUE(list.rowsArea().contains(onRow.getCentre())) << bounds.toString();
        click(list, onRow.getX() + 40, onRow.getCentreY());

        auto& editor = side->laneEditor;
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(editor.getBounds(), panel.getLocalBounds());
        EXPECT_EQ(editor.selectedLane, list.getRows()[static_cast<size_t>(c.row)].lane);
        EXPECT_DOUBLE_EQ(editor.viewStart, 8.0);
        EXPECT_DOUBLE_EQ(editor.viewEnd, 24.0);
        EXPECT_FLOAT_EQ(editor.scroll, c.scroll) << "row " << c.row;
        EXPECT_TRUE(editor.isTimerRunning());
        // Closing here lets the next pass prove that its own click opened the editor.
        editor.close();
    }

    // The Here scope opens on the passage; "Advanced view" opens on no lane.
    list.setScopeAll(false);
    // The curves lie between 10 and 10.1, so the Here scope has no rows at 20.
    stopAt(20.0);
    list.refresh(false);
    ASSERT_TRUE(list.getRows().empty());
    click(list, 10, list.getHeight() - 20);
    EXPECT_EQ(side->laneEditor.selectedLane, -1);
    EXPECT_DOUBLE_EQ(side->laneEditor.viewStart, 16.0);
    EXPECT_DOUBLE_EQ(side->laneEditor.viewEnd, 32.0);
    EXPECT_FLOAT_EQ(side->laneEditor.scroll, 0.0f);

    // A lane without a row leaves the scroll at the top; a short stretch is widened to 4 beats.
    side->laneEditor.scroll = 200.0f;
    // The start of -3 is held at 0 and the end becomes 4.
    side->openLaneEditor(lane("space_time"), -3.0, 1.0);
    EXPECT_FLOAT_EQ(side->laneEditor.scroll, 0.0f);
    EXPECT_DOUBLE_EQ(side->laneEditor.viewStart, 0.0);
    EXPECT_DOUBLE_EQ(side->laneEditor.viewEnd, 4.0);
}
} // namespace
