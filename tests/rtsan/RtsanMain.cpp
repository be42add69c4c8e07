#include "platform/Platform.h"
#include "processor/LinkTable.h"
#include "support/PrivateLinkTable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    // Like the unit tests: no real user folder and no link table that real hosts share.
    testenv::isolateUserFolders();
    platform::setUserFolderRootForTests(testenv::isolatedHome());
    testenv::usePrivateLinkTable();
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    testenv::removeIsolatedFolders();
    closeLinkTable();
    return result;
}
