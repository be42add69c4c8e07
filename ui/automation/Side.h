#pragma once

#include "ui/automation/Drawer.h"
#include "ui/automation/Handle.h"
#include "ui/automation/LaneEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AutoRec;

namespace ombry
{
class ProcessorBase;
}

namespace quarn::autodraw
{
// The automation side of the plug-in window: the tab on the panel's edge, the drawer that opens
// in the window's side slot and the full-window lane editor over the panel. Owned by the window,
// which destroys it (lane editor, drawer, tab, in that order) before its own members. Message
// thread only.
class Side
{
public:
    // Width of the drawer in design pixels.
    static constexpr int drawerWidth = 290;

    Side(ombry::ProcessorBase& processor, AutoRec& recorder);

    // Wires the drawer into the window, once, right after the window is built: the drawer goes
    // into the window's side slot, the tab and the hidden lane editor onto the panel, and the
    // drawer opens when the project (or "QUARN_AUTO_DRAWER") says so. The two integers are not
    // used.
    template <typename Editor> void attach(Editor& editor, juce::Component& panel, int, int)
    {
        editor.registerSide(drawer, drawerWidth);
        showSide = [&editor](bool open) { editor.setSideOpen(open); };
        attachToPanel(panel);
    }

    // The tab's click: opens or closes the drawer and stores its state in the project.
    void toggleDrawer();
    // Opens the lane editor over the whole panel on a lane (-1 = none) and a stretch of beats.
    void openLaneEditor(int laneIndex, double fromBeats, double toBeats);

    // Whether a new window opens the drawer: "auto_drawer" in the project when it is true,
    // otherwise whether "QUARN_AUTO_DRAWER" holds any text.
    bool drawerOpensAtStart() const;

    ombry::ProcessorBase* processor;
    Handle handle;
    Drawer drawer;
    LaneEditor laneEditor;

private:
    void attachToPanel(juce::Component& panel);
    juce::ValueTree stateTree() const;

    std::function<void(bool)> showSide;
    juce::Component* panel = nullptr;

    JUCE_DECLARE_NON_COPYABLE(Side)
};
} // namespace quarn::autodraw
