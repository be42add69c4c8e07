/*
 * Follows a right-click on a control to the host's own parameter menu, or to a fallback menu when
 * the host offers none. A test hands a mouse-up to HostParamMenu and then runs the message queue,
 * because the real work is deferred to a posted message. FakeHost records which parameter was
 * asked for and where a menu was shown, while a HostView counts the gestures and changes the host
 * would see. Checks made between the click and the queue see the state before the deferred step.
 */
#include "ui/kit/HostParamMenu.h"
#include "platform/Platform.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

using namespace ombry::ui;

namespace
{
class PlainEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlainEditor(juce::AudioProcessor& p) : juce::AudioProcessorEditor(p) { setSize(400, 300); }
};

// The menu object belongs to whoever asked for it and may be gone before a test looks, so it
// writes into a list that the host keeps.
class RecordingMenu : public juce::HostProvidedContextMenu
{
public:
    explicit RecordingMenu(std::vector<juce::Point<int>>& shownAt) : shown(shownAt) {}
    juce::PopupMenu getEquivalentPopupMenu() const override { return {}; }
    void showNativeMenu(juce::Point<int> pos) const override { shown.push_back(pos); }

private:
    std::vector<juce::Point<int>>& shown;
};

// A host that records what it is asked for; `offersMenu` false answers with no menu at all.
class FakeHost : public juce::AudioProcessorEditorHostContext
{
public:
    std::unique_ptr<juce::HostProvidedContextMenu>
    getContextMenuForParameter(const juce::AudioProcessorParameter* p) const override
    {
        // Recorded before the refusal, so a test can tell a host that was asked and had no menu
        // from one that was never asked.
        asked.push_back(p);
        if (!offersMenu)
            return nullptr;
        return std::make_unique<RecordingMenu>(shownAt);
    }

    bool offersMenu = true;
    // Mutable because the host context's query is a const method.
    mutable std::vector<const juce::AudioProcessorParameter*> asked;
    mutable std::vector<juce::Point<int>> shownAt;
};

class HostParamMenuTest : public ::testing::Test
{
protected:
    HostParamMenuTest()
    {
        editor.setHostContext(&host);
        editor.addAndMakeVisible(control);
        control.setBounds(50, 60, 100, 100);
        // The id sits on the outer control alone. A click on inner, which has none, must therefore
        // find it on its parent.
        control.getProperties().set(componentProperty::param, "rev_mix");
        control.addAndMakeVisible(inner);
        inner.setBounds(10, 10, 40, 40);
        editor.addAndMakeVisible(plain);
        plain.setBounds(200, 60, 50, 50);
        menu.state = &controltest::stateOf(processor);
        menu.root = &editor;
        editor.addMouseListener(&menu, true);
    }

    ~HostParamMenuTest() override
    {
        // The listener goes first, then open menus are dismissed and their messages run, all while
        // the editor, the controls and the menu still exist.
        editor.removeMouseListener(&menu);
        juce::PopupMenu::dismissAllActiveMenus();
        controltest::runPendingMessages();
    }

    // Calls mouseUp directly, bypassing JUCE's own dispatch. A dragged click is released at (5, 5)
    // after a press at (35, 5).
    void click(juce::Component& target, juce::ModifierKeys mods, bool dragged)
    {
        const juce::Point<float> at(5.0f, 5.0f);
        menu.mouseUp(controltest::mouseEvent(target, at, mods, dragged ? at.translated(30, 0) : at, dragged));
    }

    juce::RangedAudioParameter& reverb() { return controltest::parameter(processor, "rev_mix"); }

    // Comes first because the editor is built on it and must be destroyed before it.
    KorvaneProcessor processor;
    PlainEditor editor{processor};
    FakeHost host;
    juce::Component control, inner, plain;
    HostParamMenu menu;
};
} // namespace

TEST_F(HostParamMenuTest, RightClickSendsOneUnchangedGestureThenShowsTheHostMenu)
{
    // Set before the HostView starts listening, so this change is not counted.
    reverb().setValueNotifyingHost(0.42f);
    controltest::HostView view(reverb());

    click(inner, controltest::rightButton(), false);
    EXPECT_EQ(view.begins, 0) << "the work is deferred past the mouse-up";

    controltest::runPendingMessages();
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(view.ends, 1);
    // The single change carries the value the parameter already had, so the host sees the
    // parameter touched while its setting stays at 0.42.
    EXPECT_EQ(view.changes, 1);
    EXPECT_TRUE(view.changesInsideGestures);
    EXPECT_FLOAT_EQ(view.lastValue, 0.42f);
    EXPECT_FLOAT_EQ(reverb().getValue(), 0.42f);

    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0], &reverb());
    ASSERT_EQ(host.shownAt.size(), 1u);
    // The point (5, 5) in inner, plus inner's offset (10, 10) and the control's (50, 60), gives
    // (65, 75).
    EXPECT_EQ(host.shownAt[0], juce::Point<int>(65, 75)) << "the click in the window's coordinates";
}

TEST_F(HostParamMenuTest, OtherClicksDoNothing)
{
    struct ClickCase
    {
        const char* what;
        juce::Component* target;
        juce::ModifierKeys mods;
        bool dragged;
    };
    // Each case breaks one condition of the click that works: the button, the stillness of the
    // mouse or a component with an id. The last one clicks the root itself, which has no id.
    const std::vector<ClickCase> cases = {
        {"left click", &inner, controltest::leftButton(), false},
        {"dragged right-click", &inner, controltest::rightButton(), true},
        {"right-click without param", &plain, controltest::rightButton(), false},
        {"right-click on the window itself", &editor, controltest::rightButton(), false},
    };

    controltest::HostView view(reverb());
    // The counts are never reset, so the first case to fail is the one to look at; later cases can
    // fail just because of it.
    for (const auto& c : cases)
    {
        click(*c.target, c.mods, c.dragged);
        controltest::runPendingMessages();
        EXPECT_EQ(view.begins, 0) << c.what;
        EXPECT_EQ(view.changes, 0) << c.what;
        EXPECT_TRUE(host.asked.empty()) << c.what;
    }
}

TEST_F(HostParamMenuTest, UnknownIdOrUnsetMenuDoesNothing)
{
    controltest::HostView view(reverb());
    control.getProperties().set(componentProperty::param, "no_such_param");
    click(inner, controltest::rightButton(), false);
    controltest::runPendingMessages();
    EXPECT_TRUE(host.asked.empty());

    // The valid id is put back first, so that the null state alone must stop the second click.
    control.getProperties().set(componentProperty::param, "rev_mix");
    menu.state = nullptr;
    click(inner, controltest::rightButton(), false);
    controltest::runPendingMessages();
    EXPECT_TRUE(host.asked.empty());
    EXPECT_EQ(view.begins, 0);
}

TEST_F(HostParamMenuTest, WindowClosedBeforeTheDeferredStepDoesNothing)
{
    controltest::HostView view(reverb());
    auto doomed = std::make_unique<PlainEditor>(processor);
    doomed->setHostContext(&host);
    juce::Component child;
    child.getProperties().set(componentProperty::param, "rev_mix");
    doomed->addAndMakeVisible(child);
    menu.root = doomed.get();

    click(child, controltest::rightButton(), false);
    // Taken out before the window dies, so the clicked component lives on with a valid id and the
    // window is the one thing missing.
    doomed->removeChildComponent(&child);
    // Closes the window between the click and its deferred step, which the queue runs only
    // afterwards.
    doomed.reset();
    controltest::runPendingMessages();

    EXPECT_EQ(view.begins, 0);
    EXPECT_TRUE(host.asked.empty());
}

TEST_F(HostParamMenuTest, HostWithoutAMenuGetsTheHintInstead)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display for the pop-up menu";

    host.offersMenu = false;
    LookAndFeel look;
    editor.setLookAndFeel(&look);
    controltest::HostView view(reverb());
    click(inner, controltest::rightButton(), false);
    // A pop-up closes itself at its first tick when no window of this process has the focus, and
    // a bare display gives it none: on a busy machine that tick can come before the check. So the
    // messages run only until the deferred step has put the menu on the desktop.
    auto& desktop = juce::Desktop::getInstance();
    // Counted after the click but before any message runs, so the deferred menu is not yet
    // included.
    const int windowsBefore = desktop.getNumComponents();
    for (int i = 0; i < 1000 && desktop.getNumComponents() == windowsBefore; ++i)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            break;

    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(host.asked.size(), 1u);
    EXPECT_TRUE(host.shownAt.empty());
    int menusInTheWindowsLook = 0;
    // Compares addresses, so a menu drawn with a different LookAndFeel object is not counted.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent(i); c != nullptr && c->getName() == "menu")
            menusInTheWindowsLook += &c->getLookAndFeel() == &look ? 1 : 0;
    EXPECT_EQ(menusInTheWindowsLook, 1) << "the fallback menu wears the window's look, not JUCE's";
    // The call returns true only if a menu was open to dismiss.
    EXPECT_TRUE(juce::PopupMenu::dismissAllActiveMenus()) << "the fallback menu is open";
    controltest::runPendingMessages();
    // The look is a local and dies with this test body, while the editor belongs to the fixture
    // and outlives it.
    editor.setLookAndFeel(nullptr);
}

TEST(HostParamMenu, FallbackMenuNamesTheParameterAndGivesTheHintInEitherLanguage)
{
    juce::AudioParameterFloat longName(
        juce::ParameterID{"long", 1}, "A parameter whose name runs well past forty-eight characters", 0.0f, 1.0f, 0.5f);
    // fromUTF8 is needed because juce::String's plain constructor expects ASCII, and these texts
    // hold multi-byte characters.
    const std::vector<std::pair<bool, juce::String>> hints = {
        {false, juce::String::fromUTF8("To automate it: in FL, Tools menu \xe2\x86\x92 Last tweaked \xe2\x86\x92 "
                                       "Create automation clip")},
        {true, juce::String::fromUTF8("Pour l'automatiser : dans FL, menu Tools \xe2\x86\x92 Last tweaked "
                                      "\xe2\x86\x92 Create automation clip")},
    };
    for (const auto& [french, hint] : hints)
    {
        auto fallback = HostParamMenu::fallbackMenu(longName, french);
        std::vector<juce::PopupMenu::Item> items;
        // PopupMenu gives no access by index, so the items are copied out through its iterator.
        for (juce::PopupMenu::MenuItemIterator it(fallback); it.next();)
            items.push_back(it.getItem());

        ASSERT_EQ(items.size(), 2u);
        EXPECT_TRUE(items[0].isSectionHeader);
        EXPECT_EQ(items[0].text, longName.getName(48));
        // The full name has 60 characters, so the header is cut after "forty-eigh".
        EXPECT_EQ(items[0].text.length(), 48);
        // JUCE uses 0 for a menu closed without a choice, so an item's ID must be something else.
        EXPECT_EQ(items[1].itemID, 1);
        EXPECT_EQ(items[1].text, hint);
        // The hint is there to be read; being disabled, it cannot be chosen.
        EXPECT_FALSE(items[1].isEnabled);
    }
}
