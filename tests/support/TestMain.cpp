#include "platform/Platform.h"
#include "processor/LinkTable.h"
#include "support/PrivateLinkTable.h"
#include "support/TestEnvironment.h"

#if defined(__linux__)
#include "tools/VanishedWindowErrors.h"
#endif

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
#if defined(__linux__)
    // The tests' windows share the display with other test programs' windows, which take the focus
    // and vanish at any time.
    const korvanehost::VanishedWindowErrors vanishedWindows;
#endif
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
