#pragma once

#include "platform/SharedMemory.h"
#include "processor/LinkTable.h"

#include <juce_core/juce_core.h>

namespace testenv
{
// Points the process's link table at a fresh private block and drops the block's name at once:
// the mapping stays valid for this process, nothing else can open it, and nothing is left behind
// however the process ends.
inline void usePrivateLinkTable()
{
    const auto name = "QuarnLinkTest_" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
    reopenLinkTableForTesting(name.toRawUTF8());
    platform::removeSharedMemory(name.toRawUTF8());
}
} // namespace testenv
