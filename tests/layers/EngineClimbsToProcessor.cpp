// Must not compile: a relative path that climbs out of engine/ does not reach past the layer.
#include "../processor/ProcessorBase.h"
