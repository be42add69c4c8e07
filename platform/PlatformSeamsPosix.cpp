#include "platform/Platform.h"

// The POSIX seams that only the Windows side fills: the folders follow HOME and XDG_CONFIG_HOME,
// which tests point elsewhere themselves.
namespace platform
{
void setUserFolderRootForTests(const juce::File&)
{
}
} // namespace platform
