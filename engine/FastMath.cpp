/*
 * Defines the shared echo trim gain once.
 */
#include "engine/FastMath.h"

// 0.7 dB / 20 = 0.035, so about 1.084.
const float echoLevelTrim = std::pow(10.0f, 0.035f);
