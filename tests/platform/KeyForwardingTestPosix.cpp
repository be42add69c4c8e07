#include "platform/Platform.h"
#include "ui/kit/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Space handed from a plug-in window to the host window around it, on the test run's X server.
namespace
{
class HostWindow : public juce::Component
{
public:
    bool keyPressed(const juce::KeyPress& key) override
    {
        if (key.getKeyCode() == juce::KeyPress::spaceKey)
            ++spaces;
        return true;
    }
    int spaces = 0;
};

TEST(KeyForwarding, SpaceReachesTheHostWindowAroundThePluginWindow)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";

    HostWindow host;
    host.setSize(300, 200);
    host.addToDesktop(0);
    host.setVisible(true);
    ASSERT_NE(host.getPeer(), nullptr);

    juce::Component plugin;
    plugin.setSize(200, 100);
    plugin.addToDesktop(0, host.getPeer()->getNativeHandle());
    plugin.setVisible(true);
    ASSERT_NE(plugin.getPeer(), nullptr);
    controltest::runPendingMessages();

    EXPECT_TRUE(platform::forwardSpaceToHost(plugin.getPeer()->getNativeHandle()));
    EXPECT_TRUE(controltest::pumpUntil([&host] { return host.spaces > 0; }));
    EXPECT_EQ(host.spaces, 1) << "one press per forward";

    // A window of its own has no host around it; nor has no window at all.
    EXPECT_FALSE(platform::forwardSpaceToHost(host.getPeer()->getNativeHandle()));
    EXPECT_FALSE(platform::forwardSpaceToHost(nullptr));
    EXPECT_TRUE(platform::isSpaceKeyUp()) << "nobody holds Space down on the test's display";

    plugin.removeFromDesktop();
    host.removeFromDesktop();
}
} // namespace
