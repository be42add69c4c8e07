// Compiles: the engine reaches its own headers the way every engine file includes them.
#include "engine/KorvaneEngine.h"

int engineHeaderReached()
{
    return KorvaneEngine::smallestMaximumBlock;
}
