#include "ui/editor/Controls.h"

// The voice pitch scan of the top bar: the SCAN button, the scan step of the bar's timer and the
// pitch field. Until the scan itself is built, the button only shows its state and the field shows
// the stored "voix_hz".
namespace ombry::ui
{
void Controls::onScanToggled()
{
    scanning = false;
    scanButton.setToggleState(false, juce::dontSendNotification);
}

void Controls::scanStep()
{
}

void Controls::showPitch()
{
    if (pitchLabel.isBeingEdited())
        return;
    // Never with a notification: that would run onPitchTyped on every tick.
    pitchLabel.setText(juce::String(processor.paramValue("voix_hz"), 1) + " Hz", juce::dontSendNotification);
}

void Controls::refreshPitchField()
{
}

void Controls::onPitchTyped()
{
}

void Controls::endScanFeed()
{
    if (scanning)
        processor.voiceFeed.enabled.store(false);
    scanning = false;
}
} // namespace ombry::ui
