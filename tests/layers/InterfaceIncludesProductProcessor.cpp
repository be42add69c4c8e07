// Must not compile: the product's processor class holds the engine; the window sees the processor
// through its base and the recorder.
#include "processor/KorvaneProcessor.h"
