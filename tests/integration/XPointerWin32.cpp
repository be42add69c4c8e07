#include "integration/XPointer.h"

// Windows has no X server: the tests that need one skip themselves.
namespace xpointer
{
bool available()
{
    return false;
}

bool clickAt(unsigned long, int, int)
{
    return false;
}

bool pressKey(unsigned long)
{
    return false;
}

Pixels grab(unsigned long, int, int)
{
    return {};
}
} // namespace xpointer
