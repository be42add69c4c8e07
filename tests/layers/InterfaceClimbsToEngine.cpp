// Must not compile: a relative path that climbs out of ui/editor/ does not reach the engine.
#include "../../engine/KorvaneEngine.h"
