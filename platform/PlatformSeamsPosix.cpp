#include "platform/Platform.h"

// The POSIX seams that only the Windows side fills: the host's window takes no forwarded keys
// here, and the folders follow HOME and XDG_CONFIG_HOME, which tests point elsewhere themselves.
namespace platform
{
bool forwardSpaceToHost(void*)
{
    return false;
}

bool isSpaceKeyUp()
{
    return true;
}

void setUserFolderRootForTests(const juce::File&)
{
}
} // namespace platform
