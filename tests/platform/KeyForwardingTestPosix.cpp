#include "platform/Platform.h"
#include "ui/kit/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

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

// The host's X error handler, as far as the test can tell: it counts the X errors that reach it
// while it is the process's handler. (Xlib's header is left out: its macros clash with JUCE's
// names; a handler takes a display and an error event.)
class HostErrorHandler
{
public:
    using Handler = int (*)(void* display, void* errorEvent);

    HostErrorHandler()
    {
        errors = 0;
        library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library != nullptr)
            setHandler = reinterpret_cast<Handler (*)(Handler)>(dlsym(library, "XSetErrorHandler"));
        if (setHandler != nullptr)
            found = setHandler(count);
    }
    ~HostErrorHandler()
    {
        if (setHandler != nullptr)
            setHandler(found);
        if (library != nullptr)
            dlclose(library);
    }
    HostErrorHandler(const HostErrorHandler&) = delete;
    HostErrorHandler& operator=(const HostErrorHandler&) = delete;

    bool installed() const { return setHandler != nullptr; }

    static inline int errors = 0;

private:
    static int count(void*, void*)
    {
        ++errors;
        return 0;
    }

    void* library = nullptr;
    Handler (*setHandler)(Handler) = nullptr;
    Handler found = nullptr;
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

// A window may be gone from the server before its key is handled (a host destroys its windows on
// its own connection): the key is not passed on, and the host never hears of the failed requests.
TEST(KeyForwarding, SpaceFromAWindowThatIsGoneIsNotConsumed)
{
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display";

    juce::Component plugin;
    plugin.setSize(200, 100);
    plugin.addToDesktop(0);
    ASSERT_NE(plugin.getPeer(), nullptr);
    void* const gone = plugin.getPeer()->getNativeHandle();
    plugin.removeFromDesktop(); // JUCE waits for the server to destroy the window

    HostErrorHandler host;
    ASSERT_TRUE(host.installed());
    EXPECT_FALSE(platform::forwardSpaceToHost(gone));
    EXPECT_EQ(HostErrorHandler::errors, 0) << "an error of the forwarding reached the host's handler";
}
} // namespace
