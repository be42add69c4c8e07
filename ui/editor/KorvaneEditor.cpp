#include "ui/editor/KorvaneEditor.h"

#include "processor/KorvaneProcessor.h"
#include "ui/editor/Splash.h"

KorvaneEditor::KorvaneEditor(KorvaneProcessor& processor)
    : ombry::ui::ScaledEditor<KorvaneEditorPanel>(processor, ombry::Txt{"Korvane", "Korvane"},
                                                  std::vector<ombry::ui::SectionSpec>{}, ombry::ui::zoom::designWidth,
                                                  ombry::ui::zoom::designHeight, false),
      korvaneProcessor(processor)
{
    // The splash greets a project once: the flag comes from the state before the splash is built.
    bool* splashFlag = processor.takeSplashFlag();
    installSplash(std::make_unique<ombry::ui::Splash>(processor.getName(), splashFlag), splashFlag);
}

KorvaneEditor::~KorvaneEditor()
{
    // The window forgets the drawer before the drawer goes, so that nothing points at it.
    clearSide();
}
