// The plug-in window as a host opens it: opened, closed, opened again and the instance deleted,
// with the splash shown on the first opening only, as the state the host saves tells.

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

void openAndClose(juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance.createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->addToDesktop(0);
    editor->setVisible(true);
    runFor(150);
    editor.reset();
    runFor(20);
}

TEST(HostedSplash, TheFirstOpeningMarksTheProjectAndReopeningKeepsIt)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "needs a display";

    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(splashDone(*session)) << "a new instance has not shown its splash";

    openAndClose(session->getInstance());
    EXPECT_TRUE(splashDone(*session)) << "a project saved now never shows the splash again";

    // A project restored from that state, opened in another instance, shows no splash either.
    const auto saved = session->getState();
    openAndClose(session->getInstance());
    EXPECT_TRUE(splashDone(*session));

    auto restored = integration::openHosted();
    ASSERT_NE(restored, nullptr);
    restored->setState(saved);
    EXPECT_TRUE(splashDone(*restored));
    openAndClose(restored->getInstance());
    EXPECT_TRUE(splashDone(*restored));

    restored.reset();
    session.reset();
    runFor(20);
}
} // namespace
