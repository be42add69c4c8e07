// Must compile: placed in ui/editor/, the interface reaches its own folders, core/, platform/,
// update/ and the processor's public headers, by root path and by a relative path that stays
// inside that reach.
#include "../kit/Themes.h"
#include "core/JsonFile.h"
#include "platform/Platform.h"
#include "processor/ProcessorBase.h"
#include "ui/editor/Controls.h"
#include "update/Checker.h"

int interfaceIncludesItsReachProbe()
{
    return 0;
}
