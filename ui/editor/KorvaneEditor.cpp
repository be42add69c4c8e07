#include "ui/editor/KorvaneEditor.h"

#include "processor/KorvaneProcessor.h"

KorvaneEditor::KorvaneEditor(KorvaneProcessor& processor)
    : ombry::ui::ScaledEditor<KorvaneEditorPanel>(processor, ombry::Txt{"Korvane", "Korvane"},
                                                  std::vector<ombry::ui::SectionSpec>{}, ombry::ui::zoom::designWidth,
                                                  ombry::ui::zoom::designHeight, false),
      korvaneProcessor(processor), side(processor, *processor.getAutoRec())
{
    side.attach(*this, panel, 0, 0);
}

KorvaneEditor::~KorvaneEditor()
{
    // The window forgets the drawer before the drawer goes, so that nothing points at it.
    clearSide();
}
