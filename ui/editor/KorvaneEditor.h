#pragma once

#include "ui/automation/Side.h"
#include "ui/editor/KorvanePanel.h"
#include "ui/editor/ScaledEditor.h"

class AutoRec;

// The panel the product's window shows.
using KorvaneEditorPanel = KorvanePanel;

// Korvane's plug-in window: the scaled window around the product's panel, with the automation
// side: the drawer in the window's right-hand slot (it widens the window when open), its tab on
// the panel's edge and the lane editor over the panel.
class KorvaneEditor : public ombry::ui::ScaledEditor<KorvaneEditorPanel>
{
public:
    KorvaneEditor(ombry::ProcessorBase& processor, AutoRec& recorder);
    ~KorvaneEditor() override;

    // Built and attached last; its lane editor, drawer and tab go before the base's members.
    quarn::autodraw::Side side;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneEditor)
};
