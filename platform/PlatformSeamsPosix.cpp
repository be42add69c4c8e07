#include "platform/Platform.h"

// The POSIX seams that only the Windows side fills: the only bell would be a byte on the host's
// standard output, and the folders follow HOME and XDG_CONFIG_HOME, which tests point elsewhere
// themselves.
namespace platform
{
void playAlertSound()
{
}

void setUserFolderRootForTests(const juce::File&)
{
}
} // namespace platform
