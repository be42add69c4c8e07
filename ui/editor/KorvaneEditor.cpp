#include "ui/editor/KorvaneEditor.h"

#include "processor/KorvaneProcessor.h"
#include "ui/editor/Splash.h"

KorvaneEditor::KorvaneEditor(KorvaneProcessor& processor)
    : ombry::ui::ScaledEditor<KorvaneEditorPanel>(processor, ombry::ui::zoom::designWidth,
                                                  ombry::ui::zoom::designHeight),
      korvaneProcessor(processor), side(processor, *processor.getAutoRec())
{
    // The splash greets a project once: the flag comes from the state before the splash is built,
    // and the project is marked when the splash starts on screen, not when a window is built (a
    // host may build one that never shows).
    bool* splashFlag = processor.takeSplashFlag();
    auto splashComponent = std::make_unique<ombry::ui::Splash>(processor.getName(), splashFlag);
    splashComponent->onStarted = [this] { markSplashShown(); };
    installSplash(std::move(splashComponent), splashFlag);
    side.attach(*this, panel, 0, 0);
}

KorvaneEditor::~KorvaneEditor()
{
    // Before the drawer goes: no theme tick may reach it half destroyed, and the window forgets
    // it, so that nothing points at it.
    themeWatch.stopTimer();
    clearSide();
}

// The window is built by the processor's editor call, but lives with the interface: the processor
// never includes the interface's headers.
juce::AudioProcessorEditor* KorvaneProcessor::createEditor()
{
    return new KorvaneEditor(*this);
}
