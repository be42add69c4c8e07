// The plug-in's window as a host opens it: through JUCE's VST3 hosting, on the test run's display.

#include "integration/HostedSession.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using korvanehost::HostSession;

// Under wine's null graphics driver (the Windows leg's default) JUCE 7.0.5 cannot put any window on
// the desktop: its display refresh set-up reads a display output that driver does not have.
bool onWineWithoutGraphics()
{
#if JUCE_WINDOWS
    // getValue gives an empty string when the registry value is absent, so a Windows without
    // wine's key compares unequal and counts as having graphics.
    return juce::WindowsRegistry::getValue("HKEY_CURRENT_USER\\Software\\Wine\\Drivers\\Graphics") == "null";
#else
    return false;
#endif
}

bool haveDisplay()
{
    // The wine check comes first, so its short circuit keeps the display list from being asked for
    // at all under the null driver.
    return !onWineWithoutGraphics() && !juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

// The folder sits beside the test executable, whatever the working directory. Creating it again is
// harmless, and pictures of an earlier run stay until one of the same name replaces them.
juce::File galleryFolder()
{
    auto folder = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                      .getParentDirectory()
                      .getChildFile("hosted_window_gallery");
    folder.createDirectory();
    return folder;
}

bool savePng(const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file starts at its end, so without the delete a second run
    // would append its PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Reads the zoom through its text, so a number and a numeric string give the same result. A
// missing property gives -1, which no expected zoom comes near.
double storedZoom(HostSession& session)
{
    const auto value = session.getStateProperty("uiZoom");
    return value.isVoid() ? -1.0 : value.toString().getDoubleValue();
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// the test body would carry on. The do/while makes it one statement.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!haveDisplay())                                                                                            \
            GTEST_SKIP() << "no display";                                                                              \
    } while (false)

TEST(HostedEditor, OpensShowsAndClosesAgainAndAgain)
{
    SKIP_WITHOUT_DISPLAY();
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->setStateProperty("splash_done", true)); // the pictures are of the panel
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(session->openEditor()) << round;
        EXPECT_EQ(session->editorBounds().getWidth(), 800) << round;
        EXPECT_EQ(session->editorBounds().getHeight(), 624) << round;
        const auto image = session->snapshotEditor();
#if JUCE_LINUX
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.getBounds(), juce::Rectangle<int>(0, 0, 800, 624));
#endif
        // Outside Linux a null snapshot is accepted, and the round then checks the window's size
        // alone.
        if (image.isValid())
        {
            EXPECT_TRUE(savePng(image, galleryFolder().getChildFile("hosted_open_" + juce::String(round) + ".png")));
        }
        session->closeEditor();
        HostSession::runMessages(50);
    }
}

TEST(HostedEditor, TwoInstancesShowTheirWindowsTogether)
{
    SKIP_WITHOUT_DISPLAY();
    auto first = integration::openHosted();
    auto second = integration::openHosted();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Only the second instance is zoomed, before its window opens: 800 * 0.85 = 680, while the
    // first must stay at 800. The two widths show that the instances do not share a zoom.
    ASSERT_TRUE(second->setStateProperty("uiZoom", 0.85));
    ASSERT_TRUE(first->openEditor());
    ASSERT_TRUE(second->openEditor());
    EXPECT_EQ(first->editorBounds().getWidth(), 800);
    EXPECT_EQ(second->editorBounds().getWidth(), 680);
    first->closeEditor();
    HostSession::runMessages(50);
    EXPECT_EQ(second->editorBounds().getWidth(), 680);
    // The first window reopens while the second is still up, so the openings and closings of the
    // two overlap in both orders.
    ASSERT_TRUE(first->openEditor());
    second->closeEditor();
    first->closeEditor();
    second.reset();
    first.reset();
}

TEST(HostedEditor, ZoomSurvivesClosingAndTheProject)
{
    SKIP_WITHOUT_DISPLAY();
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->setStateProperty("uiZoom", 1.2));
    ASSERT_TRUE(session->openEditor());
    EXPECT_EQ(session->editorBounds().getWidth(), 960);
    // The height is rounded to whole pixels: 624 * 1.2 = 748.8 gives 749, while 800 * 1.2 is
    // exactly 960.
    EXPECT_EQ(session->editorBounds().getHeight(), 749);
    session->closeEditor();
    EXPECT_NEAR(storedZoom(*session), 1.2, 1.0e-4);

    // The project reopens in another instance.
    auto reopened = integration::openHosted();
    reopened->setState(session->getState());
    ASSERT_TRUE(reopened->openEditor());
    EXPECT_EQ(reopened->editorBounds().getWidth(), 960);
    reopened->closeEditor();

    // A project whose zoom is no number opens at 100 %.
    ASSERT_TRUE(reopened->setStateProperty("uiZoom", "nan"));
    ASSERT_TRUE(reopened->openEditor());
    EXPECT_EQ(reopened->editorBounds().getWidth(), 800);
    reopened->closeEditor();
    // The stored text must have been replaced too: "nan" left in the state could not read as 1.0
    // here.
    EXPECT_NEAR(storedZoom(*reopened), 1.0, 1.0e-4);
}

TEST(HostedEditor, OpeningAndClosingWhileAudioRuns)
{
    SKIP_WITHOUT_DISPLAY();
    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    session->prepare();
    auto& instance = session->getInstance();

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            // processBlock takes input and output in the same buffer, so it needs the larger of
            // the two channel counts, and at least two.
            juce::AudioBuffer<float> buffer(
                juce::jmax(2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
                integration::testBlock);
            juce::MidiBuffer midi;
            juce::Random random(7);
            while (!stop.load())
            {
                // The block is refilled each time because processBlock overwrites it. The noise
                // lies between -0.1 and 0.1: a random 0.75 gives 0.2 * 0.25 = 0.05. The fixed seed
                // repeats the same sequence in each run.
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample(channel, i, 0.2f * (random.nextFloat() - 0.5f));
                instance.processBlock(buffer, midi);
                blocks.fetch_add(1);
            }
        });

    // A failed opening is only noted here and ends the loop. An ASSERT would return with the
    // thread still joinable, and destroying such a std::thread terminates the program.
    bool opened = true;
    for (int round = 0; round < 5 && opened; ++round)
    {
        opened = session->openEditor();
        HostSession::runMessages(30);
        session->closeEditor();
    }
    // The audio thread ends before any check can leave this test.
    stop.store(true);
    audio.join();
    EXPECT_TRUE(opened);
    // Without at least one processed block the test could pass with no audio having run.
    EXPECT_GT(blocks.load(), 0);
}

#if JUCE_LINUX
// Pictures of the hosted window in every theme and both languages, chosen the way the user chooses
// them: in the maker's shared settings, which the open window watches.
TEST(HostedEditor, GalleryOfThemesAndLanguages)
{
    SKIP_WITHOUT_DISPLAY();
    const auto configHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    // An empty variable would leave the settings path without its base folder. The test program
    // points it at a temporary folder, so the writes and the final delete stay away from the
    // user's own settings.
    ASSERT_TRUE(configHome.isNotEmpty());
    const auto settings = juce::File(configHome).getChildFile("Quarn").getChildFile("settings.json");
    settings.getParentDirectory().createDirectory();

    auto session = integration::openHosted();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->setStateProperty("splash_done", true)); // the pictures are of the panel
    for (const char* language : {"en", "fr"})
        for (int theme = 0; theme < 5; ++theme)
        {
            // For French and theme 3 this writes {"lang": "fr", "theme": 3}, and the picture
            // becomes hosted_theme3_fr.png. The file is written while the window is closed, so
            // each opening already finds the new choice on disk.
            settings.replaceWithText("{\"lang\": \"" + juce::String(language) +
                                     "\", \"theme\": " + juce::String(theme) + "}");
            ASSERT_TRUE(session->openEditor());
            HostSession::runMessages(700); // one turn of the window's theme watch
            const auto image = session->snapshotEditor();
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.getWidth(), 800);
            EXPECT_TRUE(savePng(
                image, galleryFolder().getChildFile("hosted_theme" + juce::String(theme) + "_" + language + ".png")));
            session->closeEditor();
        }
    // Later tests in the same process would otherwise start with the last language and theme
    // written here.
    settings.deleteFile();
}
#endif
} // namespace
