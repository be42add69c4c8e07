// Must not compile: a relative path does not reach a processor header that the window may not see.
#include "../../processor/KorvaneProcessor.h"
