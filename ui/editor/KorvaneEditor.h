#pragma once

#include "ui/editor/Panel.h"
#include "ui/editor/ScaledEditor.h"

class KorvaneProcessor;

// The panel the product's window shows.
using KorvaneEditorPanel = ombry::ui::Panel;

// Korvane's plug-in window: the scaled window around the product's panel. The automation drawer
// registers itself on the window's right side (registerSide, setSideOpen).
class KorvaneEditor : public ombry::ui::ScaledEditor<KorvaneEditorPanel>
{
public:
    explicit KorvaneEditor(KorvaneProcessor& processor);
    ~KorvaneEditor() override;

    KorvaneProcessor& korvaneProcessor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KorvaneEditor)
};
