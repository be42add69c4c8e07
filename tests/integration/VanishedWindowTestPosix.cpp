// The host and another program on one X server: the other program's windows come and go whenever
// it likes, and the host asks about them (JUCE does whenever the keyboard focus moves).

#include "VanishedWindowErrors.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <vector>

namespace
{
// A connection of its own: another client of the server, as far as the server can tell.
struct Client
{
    Client() : display(XOpenDisplay(nullptr)) {}
    ~Client()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Display* const display;
};

// A window of `owner` that the server has already destroyed.
Window vanishedWindow(Display* owner)
{
    const Window window = XCreateSimpleWindow(owner, XDefaultRootWindow(owner), 0, 0, 10, 10, 0, 0, 0);
    XSync(owner, False);
    XDestroyWindow(owner, window);
    XSync(owner, False);
    return window;
}

// Whether the server knows the window: the request that JUCE makes about the focused window.
bool asksAbout(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const bool known = XQueryTree(display, window, &root, &parent, &children, &count) != 0;
    if (children != nullptr)
        XFree(children);
    XSync(display, False);
    return known;
}

std::vector<int> errorsSeen;

int recordError(Display*, XErrorEvent* event)
{
    errorsSeen.push_back(event->error_code);
    return 0;
}

// Xlib's default handler would end this program here: the test programs keep the host's handler.
TEST(VanishedWindow, AWindowGoneBeforeTheHostAsksAboutItLeavesTheHostRunning)
{
    Client other, host;
    if (other.display == nullptr || host.display == nullptr)
        GTEST_SKIP() << "needs an X server";
    const Window window = vanishedWindow(other.display);
    EXPECT_FALSE(asksAbout(host.display, window));
    EXPECT_TRUE(asksAbout(host.display, XDefaultRootWindow(host.display))) << "the connection still works";
}

TEST(VanishedWindow, EveryOtherErrorGoesOnToTheHandlerFound)
{
    Client other, host;
    if (other.display == nullptr || host.display == nullptr)
        GTEST_SKIP() << "needs an X server";
    errorsSeen.clear();
    const XErrorHandler programs = XSetErrorHandler(recordError);
    {
        const korvanehost::VanishedWindowErrors vanishedWindows;
        EXPECT_FALSE(asksAbout(host.display, vanishedWindow(other.display)));
        char* name = XGetAtomName(host.display, 0x1fffffff); // no such atom
        EXPECT_EQ(name, nullptr);
        XSync(host.display, False);
    }
    EXPECT_EQ(errorsSeen, std::vector<int>{BadAtom});
    EXPECT_EQ(XSetErrorHandler(programs), recordError) << "the handler found is current again";
}
} // namespace
