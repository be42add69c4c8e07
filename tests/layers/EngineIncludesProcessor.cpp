// Must not compile: the engine sits below the processor and cannot see it.
#include "processor/KorvaneProcessor.h"
