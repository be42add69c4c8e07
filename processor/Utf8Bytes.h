#pragma once

// Moved to the shared core; this name is kept for code that still includes it from here.
#include "core/Utf8Bytes.h"
