// Compiles: the engine reaches its own headers the way every engine file includes them, and the
// JUCE modules its units use.
#include "engine/KorvaneEngine.h"
#include "engine/SaturatorUnit.h"

int engineHeaderReached()
{
    return KorvaneEngine::smallestMaximumBlock;
}
