// Must not compile: the window never reaches into the engine.
#include "engine/KorvaneEngine.h"
