// Must not compile: the shared core sits below the processor and cannot see it.
#include "processor/ProcessorBase.h"
