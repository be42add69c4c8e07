// The automation drawer through the built module, as a user meets it in a host: the window on
// screen (Xvfb), real clicks on the drawer's tab, on REC and on a recorded row, moves recorded while
// the song plays, and everything closed again. The module's components live in its own copy of
// JUCE, so what the test checks is what a host and a user can see: the window's size, the stored
// project and the screen's pixels.

#include "integration/HostedSession.h"
#include "integration/XPointer.h"
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>

namespace juce
{
// JUCE's own step of its message loop (declared in none of its headers): runs one pending message.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// The window's design is 1000 x 780 (plus the 290-pixel drawer), shown at 0.8 at zoom 1.
constexpr float scale = 0.8f;

juce::Point<int> onPanel(float x, float y)
{
    return {juce::roundToInt(x * scale), juce::roundToInt(y * scale)};
}

juce::Point<int> onDrawer(float x, float y)
{
    return {juce::roundToInt((1000.0f + x) * scale), juce::roundToInt(y * scale)};
}

// How long a window or a picture may take to show what a test waits for: a bound for a broken
// build, far beyond what the sanitizer build on a busy machine needs.
constexpr double waitLimitMs = 60000.0;

// Runs the message loop (the module's timers and window events arrive through it) until the
// condition holds or the time is up.
bool runUntil(const std::function<bool()>& done, double timeoutMs)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
        if (done())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        juce::Thread::sleep(5);
    }
}

void runFor(double ms)
{
    runUntil([] { return false; }, ms);
}

// A song that plays from beat 0 at 120 bpm, moved on by the test block by block.
struct Song : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(120.0);
        info.setTimeSignature(TimeSignature{4, 4});
        info.setPpqPosition(ppq);
        info.setIsPlaying(playing);
        return info;
    }

    double ppq = 0.0;
    bool playing = false;
};

// Share of the pixels of an area that differ between two grabs of the same window.
double changedShare(const xpointer::Pixels& a, const xpointer::Pixels& b, juce::Rectangle<int> area)
{
    if (a.width != b.width || a.height != b.height || area.isEmpty())
        return 0.0;
    int changed = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto i = static_cast<size_t>(y * a.width + x);
            changed += a.argb[i] != b.argb[i] ? 1 : 0;
        }
    return static_cast<double>(changed) / static_cast<double>(area.getWidth() * area.getHeight());
}

juce::Colour pixelAt(const xpointer::Pixels& p, juce::Point<int> at)
{
    return juce::Colour(p.argb[static_cast<size_t>(at.y * p.width + at.x)]);
}

void savePng(const xpointer::Pixels& pixels, const char* name)
{
    if (pixels.width <= 0)
        return;
    juce::Image image(juce::Image::ARGB, pixels.width, pixels.height, false);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt(x, y, pixelAt(pixels, {x, y}));
    const auto file = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(name);
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    png.writeImageToStream(image, out);
}

// The product's own state tree inside a hosted instance's state.
std::unique_ptr<juce::XmlElement> productStateOf(const juce::MemoryBlock& hostState)
{
    auto outer = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(outer->getChildByName("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
}

// The number of drawn points stored for a control.
int storedPointCount(const juce::XmlElement& state, const juce::String& id)
{
    if (auto* lanes = state.getChildByName("AUTOREC"))
        for (auto* lane : lanes->getChildIterator())
            if (lane->getStringAttribute("id") == id)
            {
                // JUCE writes a binary property as the attribute "base64:" + its name.
                juce::MemoryBlock blob;
                if (blob.fromBase64Encoding(lane->getStringAttribute("base64:pts")))
                    return static_cast<int>(blob.getSize() / 16);
            }
    return 0;
}

unsigned long nativeWindowOf(juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(peer->getNativeHandle()))
                           : 0ul;
}

class HostedDrawer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty() || !xpointer::available())
            GTEST_SKIP() << "needs an X display with XTEST";
        session = integration::openHosted();
        ASSERT_NE(session, nullptr);
        session->prepare();
        session->getInstance().setPlayHead(&song);
    }

    void TearDown() override
    {
        closeEditor();
        if (session != nullptr)
            session->getInstance().setPlayHead(nullptr);
        session.reset();
    }

    // Opens the module's window on screen and waits until it shows at the given size.
    void openEditor(juce::Point<int> expectedSize)
    {
        editor.reset(session->getInstance().createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setTopLeftPosition(30, 30);
        editor->addToDesktop(0);
        editor->setVisible(true);
        ASSERT_TRUE(runUntil([this, expectedSize] { return size() == expectedSize && nativeWindowOf(*editor) != 0; },
                             waitLimitMs))
            << "window " << size().toString();
        // A new project's window opens under the splash, which takes the clicks until it has
        // faded (2.3 s); let it go, and the module paint its first frames.
        runFor(2600.0);
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        editor.reset();
        runFor(100.0);
    }

    juce::Point<int> size() const { return {editor->getWidth(), editor->getHeight()}; }

    void click(juce::Point<int> at)
    {
        ASSERT_TRUE(xpointer::clickAt(nativeWindowOf(*editor), at.x, at.y));
        runFor(250.0);
    }

    xpointer::Pixels grab() { return xpointer::grab(nativeWindowOf(*editor), editor->getWidth(), editor->getHeight()); }

    // Blocks of a playing song from beat `from`, with the host moving a control at each block,
    // as a user's knob moves arrive while REC is armed.
    void playWhileMoving(const juce::String& id, double from, int blocks)
    {
        auto* parameter = session->findParameter(id);
        ASSERT_NE(parameter, nullptr);
        auto& plugin = session->getInstance();
        juce::AudioBuffer<float> buffer(
            juce::jmax(2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
            integration::testBlock);
        juce::MidiBuffer midi;
        const double beatsPerBlock = integration::testBlock / integration::testRate * 2.0;
        song.playing = true;
        for (int i = 0; i < blocks; ++i)
        {
            song.ppq = from + i * beatsPerBlock;
            buffer.clear();
            plugin.processBlock(buffer, midi);
            parameter->setValueNotifyingHost(0.5f + 0.4f * static_cast<float>(std::sin(i * 0.05)));
            if (i % 8 == 0)
                runFor(1.0);
        }
        song.playing = false;
        buffer.clear();
        plugin.processBlock(buffer, midi);
    }

    testenv::ScopedEnv drawerEnv{"QUARN_AUTO_DRAWER", nullptr};
    Song song;
    std::unique_ptr<korvanehost::HostSession> session;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F(HostedDrawer, RecordsMovesListsThemAndOpensTheLaneEditorFromARow)
{
    openEditor({800, 624});

    // The tab on the panel's right edge opens the drawer: the window widens by it.
    click(onPanel(988.0f, 414.0f));
    ASSERT_TRUE(runUntil([this] { return size() == juce::Point<int>(1032, 624); }, waitLimitMs))
        << "window " << size().toString();
    runFor(300.0);
    const auto empty = grab();
    savePng(empty, "hosted_drawer_open.png");

    // REC arms: its button turns red.
    const auto recButton = onDrawer(200.0f, 70.0f);
    const auto unarmed = pixelAt(empty, recButton);
    click(onDrawer(140.0f, 83.0f));
    auto isRed = [](juce::Colour c) { return c.getRed() > c.getGreen() + 60; };
    runUntil([&] { return isRed(pixelAt(grab(), recButton)); }, waitLimitMs);
    const auto armedShot = grab();
    const auto armed = pixelAt(armedShot, recButton);
    EXPECT_TRUE(isRed(armed)) << armed.toString();
    EXPECT_LT(unarmed.getRed(), unarmed.getGreen() + 30) << unarmed.toString();

    // A few moves with the song playing: they are recorded and listed in the first passage.
    playWhileMoving("rev_mix", 0.0, 300);
    playWhileMoving("dly_mix", 4.0, 200);
    // The list's first two rows (at 48 and 102 in the list, which starts at 24, 206) now show.
    const juce::Rectangle<int> firstRows(onDrawer(30.0f, 254.0f), onDrawer(244.0f, 356.0f));
    runUntil([&] { return changedShare(armedShot, grab(), firstRows) > 0.3; }, waitLimitMs);
    const auto listed = grab();
    savePng(listed, "hosted_drawer_recorded.png");

    auto state = productStateOf(session->getState());
    ASSERT_NE(state, nullptr);
    EXPECT_GT(storedPointCount(*state, "rev_mix"), 10);
    EXPECT_GT(storedPointCount(*state, "dly_mix"), 10);
    EXPECT_TRUE(state->getBoolAttribute("auto_drawer"));

    EXPECT_GT(changedShare(armedShot, listed, firstRows), 0.3);

    // A click on the first row opens the lane editor over the whole panel.
    click(onDrawer(90.0f, 279.0f));
    const juce::Rectangle<int> panelArea{0, 0, 780, 600};
    runUntil([&] { return changedShare(listed, grab(), panelArea) > 0.3; }, waitLimitMs);
    const auto editing = grab();
    savePng(editing, "hosted_lane_editor.png");
    EXPECT_GT(changedShare(listed, editing, panelArea), 0.3);
    EXPECT_EQ(size(), juce::Point<int>(1032, 624));

    // Escape closes the lane editor: the panel shows again.
    ASSERT_TRUE(xpointer::pressKey(0xff1b));
    const juce::Rectangle<int> panelMiddle{0, 100, 600, 500};
    runUntil([&] { return changedShare(listed, grab(), panelMiddle) < 0.05; }, waitLimitMs);
    EXPECT_LT(changedShare(listed, grab(), panelMiddle), 0.05);

    // Into the lane editor again, and the window closed with the lane editor and the drawer open;
    // the next window of this project opens with the drawer.
    click(onDrawer(90.0f, 279.0f));
    closeEditor();
    openEditor({1032, 624});
    closeEditor();
}
} // namespace
