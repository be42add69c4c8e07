/*
 * Joins the tab, the drawer and the lane editor to the panel. The tab's `open` flag is the live
 * state: a click flips it, stores it in the processor's state tree and passes it to the window
 * through showSide.
 */
#include "ui/automation/Side.h"

#include "platform/Platform.h"
#include "processor/ProcessorBase.h"

namespace quarn::autodraw
{
namespace
{
const juce::Identifier drawerProperty{"auto_drawer"};
} // namespace

Side::Side(ombry::ProcessorBase& owner, AutoRec& recorder)
    : processor(&owner), handle(recorder), drawer(recorder), laneEditor(recorder)
{
}

juce::ValueTree Side::stateTree() const
{
    return processor->getParameterState()->state;
}

bool Side::drawerOpensAtStart() const
{
    // The stored value comes back from a project as text ("1"); anything that is not a true
    // value counts as closed.
    if (static_cast<bool>(stateTree().getProperty(drawerProperty, false)))
        return true;
    return platform::envOrEmpty("QUARN_AUTO_DRAWER").isNotEmpty();
}

void Side::attachToPanel(juce::Component& panelToUse)
{
    panel = &panelToUse;
    handle.setBounds(979, 140, 18, 548);
    handle.open = drawerOpensAtStart();
    handle.onClick = [this] { toggleDrawer(); };
    panel->addAndMakeVisible(handle);
    handle.toFront(false);
    panel->addChildComponent(laneEditor);
    drawer.list.onOpenEditor = [this](int laneIndex, double from, double to) { openLaneEditor(laneIndex, from, to); };
    if (showSide)
        showSide(handle.open);
}

void Side::toggleDrawer()
{
    handle.open = !handle.open;
    // A missing property reads as closed, and only a difference is written. A drawer opened by the
    // environment variable and then closed therefore writes nothing.
    if (static_cast<bool>(stateTree().getProperty(drawerProperty, false)) != handle.open)
        processor->setStateProperty(drawerProperty, handle.open);
    handle.repaint();
    if (showSide)
        showSide(handle.open);
}

void Side::openLaneEditor(int laneIndex, double fromBeats, double toBeats)
{
    // The bounds are taken again at each opening because the panel's size may have changed; before
    // attachToPanel the editor keeps its old ones.
    if (panel != nullptr)
        laneEditor.setBounds(panel->getLocalBounds());
    laneEditor.open(laneIndex, fromBeats, toBeats);
}
} // namespace quarn::autodraw
