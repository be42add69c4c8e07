/*
 * Drives one window through 3000 random actions and checks the state of processor, panel, top bar
 * and zoom after them. Each step draws a number that selects a kind of action, calls the
 * component's handlers directly and pumps the message queue where the reaction is queued. File
 * choosers, message boxes and the forwarding of Space are replaced first, so no step waits for a
 * person or a host. The first broken invariant ends the run and reports its step, which the fixed
 * seed makes repeatable.
 */
#include "processor/FactoryPresets.h"
#include "ui/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

// Thousands of random clicks, drags, wheel turns, keys and ticks from a fixed seed on the window,
// its panel and its top bar, with the invariants checked after each one.
namespace
{
using namespace ombry::ui;

// A small panel of its own: two sections with three knobs and one choice between them, enough for
// switching tabs to hide and show something.
std::vector<SectionSpec> monkeySections()
{
    std::vector<SectionSpec> sections;
    sections.push_back({"Reverb",
                        nullptr,
                        {{"rev_mix", "cloud", "Amount", nullptr, "Reverb amount.", nullptr},
                         {"rev_time", "clock", "Time", nullptr, "Reverb time.", nullptr}},
                        {{"dly_time", "Division", nullptr, "Echo time.", nullptr, {}}},
                        0,
                        0,
                        1.0f,
                        0});
    sections.push_back(
        {"Space", nullptr, {{"space_level", "planet", "Level", nullptr, "Space level.", nullptr}}, {}, 0, 1, 1.0f, 0});
    return sections;
}

// The scaled window around the small panel. Its design size of 1000 by 780 is also the range the
// random mouse positions are drawn from.
struct MonkeyWindow : ombry::ui::ScaledEditor<Panel>
{
    explicit MonkeyWindow(KorvaneProcessor& p)
        : ScaledEditor<Panel>(p, ombry::Txt{"Korvane", "Korvane"}, monkeySections(), 1000, 780, false)
    {
    }
};

// The assertions are fatal but leave only this function, so the caller has to ask for a fatal
// failure after each call.
void checkInvariants(KorvaneProcessor& processor, MonkeyWindow& window)
{
    auto& panel = window.panel;
    auto& bar = panel.controls;
    ASSERT_TRUE(panel.currentTab == 0 || panel.currentTab == 1);
    // Sections and their specs are parallel lists. A knob is visible exactly when its section
    // belongs to the current tab.
    for (size_t i = 0; i < panel.sections.size(); ++i)
        for (auto& knob : panel.sections[i].knobs)
            ASSERT_EQ(knob->isVisible(), panel.sectionSpecs[i].tab == panel.currentTab);

    // Undo and redo share one limit: a step moved from one stack to the other leaves the sum
    // unchanged.
    ASSERT_LE(processor.undoStack.size() + processor.redoStack.size(), (size_t)ombry::ProcessorBase::maxUndoSteps);
    ASSERT_TRUE(processor.abSide == 0 || processor.abSide == 1);
    const int id = bar.presetItemId();
    const int factory = static_cast<int>(processor.getFactoryPresets().size());
    // Two separate ranges of ids are valid: 0 up to the number of factory presets, and from
    // firstUserItemId one for each listed user preset. With two user presets the last valid id is
    // firstUserItemId + 1.
    ASSERT_TRUE((id >= 0 && id <= factory) ||
                (id >= Controls::firstUserItemId && id < Controls::firstUserItemId + bar.listedUserPresets().size()));
    for (auto* parameter : processor.getParameters())
    {
        const float value = parameter->getValue();
        ASSERT_TRUE(std::isfinite(value) && value >= 0.0f && value <= 1.0f) << parameter->getName(32);
    }
    // Whatever size the host keeps, the zoom the user chose stays in its range and the whole panel
    // shows in the window.
    ASSERT_GE(window.chosenZoom, zoom::minimum);
    ASSERT_LE(window.chosenZoom, zoom::maximum);
    // One pixel of slack on each side absorbs the rounding of the scaled panel.
    ASSERT_TRUE(window.getLocalBounds().toFloat().expanded(1.0f).contains(window.panel.getBoundsInParent().toFloat()));
    // The flag may be up only while the menu is being rebuilt; it must be down again once an
    // action has returned.
    ASSERT_FALSE(bar.rebuildingMenu);
}

TEST(Monkey, WindowPanelAndTopBarKeepTheirInvariants)
{
    editortest::DisplayAreaGuard display;
    KorvaneProcessor processor;
    // Presets left by an earlier run would change what the same seed does, so the folder starts
    // empty.
    processor.getUserPresetFolder().deleteRecursively();
    auto window = std::make_unique<MonkeyWindow>(processor);
    auto& panel = window->panel;
    auto& bar = panel.controls;
    panel.setVisible(true);
    bar.showMessage = [](juce::MessageBoxIconType, const juce::String&, const juce::String&) {};
    int saves = 0;
    // Answers at once in place of a file dialog. An import gets an empty file, as when the user
    // cancels; saves go round export0, export1 and export2, so the fourth one meets a name already
    // used.
    bar.chooseFile =
        [&](const juce::String&, const juce::File&, bool saving, std::function<void(const juce::File&)> done)
    {
        if (!saving)
            done(juce::File());
        else
            done(processor.getUserPresetFolder().getSiblingFile("export" + juce::String(saves++ % 3)));
    };
    // Claims that the host took the key, so Space is tested without one.
    window->forwardSpace = [](void*) { return true; };

    // A fixed seed replays the same actions, which is what makes a reported step useful.
    juce::Random random(20261226);
    std::vector<juce::Button*> buttons{
        &bar.prevButton,   &bar.nextButton,     &bar.undoButton, &bar.abButtons[0],    &bar.abButtons[1],
        &bar.bypassButton, &bar.languageButton, &bar.zoomButton, &panel.tabButtons[0], &panel.tabButtons[1]};
    const juce::KeyPress keys[] = {juce::KeyPress(juce::KeyPress::spaceKey), juce::KeyPress('a'),
                                   juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey),
                                   juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, ' ')};

    for (int step = 0; step < 3000; ++step)
    {
        // A number from 0 to 99, so the bounds below read as percentages: 20 button clicks, 35
        // mouse gestures, 10 wheel turns, 10 keys, 10 preset choices, 3 saves, 2 resizes and 10
        // timer ticks.
        const int action = random.nextInt(100);
        if (action < 20)
        {
            // triggerClick only posts the click; the pending messages deliver it before the
            // invariants are checked.
            buttons[(size_t)random.nextInt((int)buttons.size())]->triggerClick();
            controltest::runPendingMessages();
        }
        else if (action < 55)
        {
            // A mouse event somewhere on the panel, delivered to what lies there (not the preset
            // box, whose list is a window of its own).
            const juce::Point<int> at{random.nextInt(1000), random.nextInt(780)};
            auto* target = panel.getComponentAt(at);
            // The box's own children count as the box too, hence the look at the parent. Nothing
            // has been changed at this point, so the step is skipped without a check.
            if (target == nullptr || dynamic_cast<juce::ComboBox*>(target) != nullptr ||
                dynamic_cast<juce::ComboBox*>(target->getParentComponent()) != nullptr)
                continue;
            const auto local = target->getLocalPoint(&panel, at).toFloat();
            // Each axis moves by -60 to 59 pixels, so the drag may well end outside the component
            // it began in.
            const auto moved =
                local + juce::Point<float>((float)random.nextInt({-60, 60}), (float)random.nextInt({-60, 60}));
            // One gesture in four uses the right button, which reaches the context menus.
            const auto mods = random.nextInt(4) == 0 ? controltest::rightButton() : controltest::leftButton();
            target->mouseDown(controltest::mouseEvent(*target, local, mods, local, false));
            target->mouseDrag(controltest::mouseEvent(*target, moved, mods, local, true));
            target->mouseUp(controltest::mouseEvent(*target, moved, mods, local, true));
            // About one gesture in five is followed by a double-click, sent with a click count of
            // 2.
            if (random.nextInt(5) == 0)
                target->mouseDoubleClick(controltest::mouseEvent(*target, local, mods, local, false, 2));
        }
        else if (action < 65)
        {
            const juce::Point<int> at{random.nextInt(1000), random.nextInt(780)};
            if (auto* target = panel.getComponentAt(at))
            {
                // A vertical turn between -0.5 and just under 0.5, so both directions occur.
                juce::MouseWheelDetails wheel{0.0f, random.nextFloat() - 0.5f, false, false, false};
                target->mouseWheelMove(
                    controltest::mouseEvent(*target, target->getLocalPoint(&panel, at).toFloat(), {}, {}, false),
                    wheel);
            }
        }
        else if (action < 75)
        {
            window->keyPressed(keys[(size_t)random.nextInt((int)std::size(keys))]);
            // Follows the key press with a key state change that may claim a key is down or up,
            // whatever was pressed before.
            window->keyStateChanged(random.nextBool());
        }
        else if (action < 85)
        {
            const int choices[] = {1, 3, 11, Controls::exportItemId, Controls::importItemId, Controls::firstUserItemId};
            // The synchronous notification runs the box's handler before the call returns, so the
            // check below sees its result. The first user id may have no preset behind it yet.
            bar.presetBox.setSelectedId(choices[random.nextInt((int)std::size(choices))], juce::sendNotificationSync);
        }
        else if (action < 88)
        {
            // Only four names exist, so later saves reuse a name that is already there.
            bar.savePresetAs("take " + juce::String(random.nextInt(4)));
        }
        else if (action < 90)
        {
            // A size imposed as a host would do it: 400 to 1999 wide and 300 to 1299 high. The
            // window answers on a later turn, so the messages must run before the check.
            window->setBounds(0, 0, 400 + random.nextInt(1600), 300 + random.nextInt(1000));
            controltest::runPendingMessages();
        }
        else
        {
            // The timers' callbacks are called directly, so the run does not depend on real time.
            bar.timerCallback();
            panel.timerCallback();
        }
        checkInvariants(processor, *window);
        // Stops at the first broken invariant; later steps would only report its consequences.
        if (::testing::Test::HasFatalFailure())
        {
            ADD_FAILURE() << "at step " << step;
            break;
        }
    }

    // The window goes before the processor it uses, and what it left in the queue runs before the
    // presets are deleted.
    window = nullptr;
    controltest::runPendingMessages();
    processor.getUserPresetFolder().deleteRecursively();
}
} // namespace
