#include "platform/JoinedThreads.h"

// Nothing is remembered on Windows (no --wrap there): JUCE's threads are left to the system.
namespace platform
{
int joinEndedThreads(int)
{
    return 0;
}
} // namespace platform
