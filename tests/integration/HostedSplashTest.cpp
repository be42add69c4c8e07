// The plug-in window as a host opens it: opened, closed, opened again and the instance deleted,
// with the splash shown on the first opening only, as the state the host saves tells. The module
// shows its splash once per process: these tests need a process that has shown no window yet, as
// CTest gives each of them.

#include "integration/HostedSession.h"

#include <cstdlib>

namespace juce
{
// JUCE's own step of its message loop (declared in none of its headers): runs one pending message.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
std::uint32_t readLE32(const void* at)
{
    const auto* b = static_cast<const unsigned char*>(at);
    return (std::uint32_t)b[0] | ((std::uint32_t)b[1] << 8) | ((std::uint32_t)b[2] << 16) | ((std::uint32_t)b[3] << 24);
}

// The product's own state tree inside a hosted instance's state, or null.
std::unique_ptr<juce::XmlElement> productStateOf(const juce::MemoryBlock& hostState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), (int)hostState.getSize());
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
        return nullptr;
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(outer->getChildByName("IComponent")->getAllSubText()) || component.getSize() < 9)
        return nullptr;
    const auto length = readLE32(static_cast<const char*>(component.getData()) + 4);
    return juce::AudioProcessor::getXmlFromBinary(component.getData(),
                                                  (int)juce::jmin<size_t>(component.getSize(), 9 + (size_t)length));
}

bool splashDone(korvanehost::HostSession& session)
{
    auto state = productStateOf(session.getState());
    return state != nullptr && state->getBoolAttribute("splash_done", false);
}

// Runs the window's messages and timers for a while (the splash runs on a 16 ms timer).
void runFor(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(2);
}

void openAndClose(korvanehost::HostSession& session)
{
    ASSERT_TRUE(session.openEditor());
    runFor(150);
    session.closeEditor();
    runFor(20);
}

// A window built and thrown away without reaching the screen, as hosts do before the real one.
void buildAndDiscard(juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    runFor(50);
    editor.reset();
    runFor(20);
}

// The share of pure black pixels along the window's top and left edges: the splash covers the
// whole window in black, the panel is never pure black there.
double blackShareOfEdges(const juce::Image& image)
{
    int black = 0, all = 0;
    for (int x = 0; x < image.getWidth(); x += 4, ++all)
        black += image.getPixelAt(x, 3) == juce::Colours::black ? 1 : 0;
    for (int y = 0; y < image.getHeight(); y += 4, ++all)
        black += image.getPixelAt(3, y) == juce::Colours::black ? 1 : 0;
    return all > 0 ? static_cast<double>(black) / all : 0.0;
}

bool haveFreshProcessAndDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0 && korvanehost::HostSession::windowsShownInProcess() == 0;
}

TEST(HostedSplash, AThrowAwayWindowLeavesTheSplashToTheShownOne)
{
    if (!haveFreshProcessAndDisplay())
        GTEST_SKIP() << "needs a display and a process that has shown no window";

    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    buildAndDiscard(session->getInstance());
    EXPECT_FALSE(splashDone(*session)) << "a window that never reached the screen marks nothing";

    ASSERT_TRUE(session->openEditor());
    const auto during = session->snapshotEditor(); // well within the splash's 1.9 s
    ASSERT_FALSE(during.isNull());
    EXPECT_GT(blackShareOfEdges(during), 0.9) << "the splash runs on the shown window";
    EXPECT_TRUE(splashDone(*session));
    session->closeEditor();

    buildAndDiscard(session->getInstance());
    ASSERT_TRUE(session->openEditor());
    const auto reopened = session->snapshotEditor();
    ASSERT_FALSE(reopened.isNull());
    EXPECT_LT(blackShareOfEdges(reopened), 0.1) << "no second splash";
    session->closeEditor();
    EXPECT_TRUE(splashDone(*session));

    session.reset();
    runFor(20);
}

TEST(HostedSplash, TheFirstOpeningMarksTheProjectAndReopeningKeepsIt)
{
    if (!haveFreshProcessAndDisplay())
        GTEST_SKIP() << "needs a display and a process that has shown no window";

    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(splashDone(*session)) << "a new instance has not shown its splash";

    openAndClose(*session);
    EXPECT_TRUE(splashDone(*session)) << "a project saved now never shows the splash again";

    // A project restored from that state, opened in another instance, shows no splash either.
    const auto saved = session->getState();
    openAndClose(*session);
    EXPECT_TRUE(splashDone(*session));

    auto restored = integration::openHosted();
    ASSERT_NE(restored, nullptr);
    restored->setState(saved);
    EXPECT_TRUE(splashDone(*restored));
    openAndClose(*restored);
    EXPECT_TRUE(splashDone(*restored));

    restored.reset();
    session.reset();
    runFor(20);
}
} // namespace
