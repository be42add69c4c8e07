// Must compile: placed in engine/, a relative include that stays inside the layer's reach works,
// so the probes that climb out fail for the reach, not for a broken setup.
#include "../engine/Biquad.h"
#include "Biquad.h"

int engineClimbsWithinEngineProbe()
{
    return 0;
}
