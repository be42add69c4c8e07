#include "ui/editor/KorvaneEditor.h"

#include "processor/EditorFactory.h"
#include "processor/ProcessorBase.h"
#include "ui/editor/Splash.h"

KorvaneEditor::KorvaneEditor(ombry::ProcessorBase& processor, AutoRec& recorder)
    : ombry::ui::ScaledEditor<KorvaneEditorPanel>(processor, ombry::ui::zoom::designWidth,
                                                  ombry::ui::zoom::designHeight),
      side(processor, recorder)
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

juce::AudioProcessorEditor* createKorvaneEditor(ombry::ProcessorBase& processor, AutoRec& recorder)
{
    return new KorvaneEditor(processor, recorder);
}
