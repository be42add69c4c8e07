#include "ui/editor/Controls.h"

#include "ui/editor/VoiceScan.h"

// The voice pitch scan of the top bar: the SCAN button, the scan step of the bar's timer and the
// pitch field, driven by the bar's VoiceScan.
namespace ombry::ui
{
void Controls::onScanToggled()
{
    voiceScan->onScanToggled();
}

void Controls::scanStep()
{
    voiceScan->scanStep();
}

void Controls::showPitch()
{
    voiceScan->updatePitchLabel();
}

void Controls::refreshPitchField()
{
    voiceScan->refreshPitchField();
}

void Controls::onPitchTyped()
{
    voiceScan->onPitchTyped();
}

void Controls::endScanFeed()
{
    if (voiceScan != nullptr)
        voiceScan->endFeed();
}
} // namespace ombry::ui
