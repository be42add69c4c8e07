// Must not compile: the OS layer is the lowest and sees only itself.
#include "core/JsonFile.h"
