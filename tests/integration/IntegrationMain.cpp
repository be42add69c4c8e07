#include "integration/BuiltModule.h"
#include "support/TestEnvironment.h"

#if defined(__linux__)
#include "VanishedWindowErrors.h"
#endif

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace integration
{
namespace
{
juce::File& moduleSlot()
{
    static juce::File bundle{juce::String::fromUTF8(KORVANE_BUILT_BUNDLE)};
    return bundle;
}
} // namespace

juce::File builtModule()
{
    return moduleSlot();
}

void useModule(const juce::File& bundle)
{
    moduleSlot() = bundle;
}
} // namespace integration

int main(int argc, char** argv)
{
    // The module reads and writes the maker's per-user folder: before it is ever loaded, HOME and
    // XDG_CONFIG_HOME point into a fresh temporary folder, so no test touches the real user's files.
    testenv::isolateUserFolders();
#if defined(__linux__)
    // The tests' windows share the display with other test programs' windows, which take the focus
    // and vanish at any time.
    const korvanehost::VanishedWindowErrors vanishedWindows;
#endif
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest(&argc, argv);

        for (int i = 1; i + 1 < argc; ++i)
            if (juce::String(argv[i]) == "--plugin")
                integration::useModule(
                    juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(argv[i + 1])));

        result = RUN_ALL_TESTS();
        testenv::removeIsolatedFolders();
    }
    // The hosting JUCE has shut down and unloaded the module, which stops the module's threads:
    // none of them, nor any thread of this program, may still be running now.
    return testenv::resultWithNoThreadLeft(result);
}
