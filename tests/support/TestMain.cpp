#include "platform/Platform.h"
#include "processor/LinkTable.h"
#include "support/PrivateLinkTable.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    // Nothing a test does may touch the real user's files: every folder the product derives
    // from HOME or XDG_CONFIG_HOME points into a fresh temporary folder for this run.
    testenv::isolateUserFolders();
    // The Windows shell does not take its folders from the environment: the OS layer is told too.
    platform::setUserFolderRootForTests(testenv::isolatedHome());
    // Nor the link table that real hosts of this user share: the run gets a private one.
    testenv::usePrivateLinkTable();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
        testenv::removeIsolatedFolders();
        closeLinkTable();
    }
    // JUCE has stopped its threads; every thread a test started has ended too, or the run fails.
    return testenv::resultWithNoThreadLeft(result);
}
