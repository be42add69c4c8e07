// Must not compile: the engine sits below the interface and cannot see it.
#include "ui/kit/Theming.h"
