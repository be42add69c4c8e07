#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

// A theme chosen while the window is open must leave it looking exactly like a window opened in
// that theme: no colour may stay behind from the theme it was built in. Hosts keep the same editor
// alive for a whole session, so this is what users see after every theme change.
namespace
{
using namespace ombry::ui;

std::unique_ptr<KorvaneEditor> openWithoutSplash(KorvaneProcessor& processor)
{
    processor.getParameterState()->state.setProperty("splash_done", true, nullptr);
    return editortest::openEditor(processor);
}

juce::Image pictureOf(KorvaneEditor& editor)
{
    return editor.createComponentSnapshot(editor.getLocalBounds(), true, 1.0f).convertedToFormat(juce::Image::ARGB);
}

// Pixels that differ between the two pictures, marked in red on a grey copy of the first.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Image& marks)
{
    marks = a.createCopy();
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const bool same = a.getPixelAt(x, y) == b.getPixelAt(x, y);
            count += same ? 0 : 1;
            marks.setPixelAt(x, y,
                             same ? juce::Colour::greyLevel(a.getPixelAt(x, y).getPerceivedBrightness() * 0.5f)
                                  : juce::Colours::red);
        }
    return count;
}

TEST(LiveTheme, AWindowOpenDuringAThemeChangeLooksLikeAFreshOne)
{
    KitThemeGuard themeGuard;
    editortest::DisplayAreaGuard display;
    const auto folder = editortest::galleryFolder();

    // From the base theme to the dark ones, from a dark one back to the base, and between the two
    // silver faces.
    // One of them with the automation drawer open beside the panel.
    struct Change
    {
        int from, to;
        bool drawer;
    };
    const std::vector<Change> changes = {{0, 1, false}, {0, 3, true}, {1, 0, false}, {4, 2, false}};
    for (const auto& [from, to, drawer] : changes)
    {
        const auto name = juce::String(from) + "_to_" + juce::String(to) + (drawer ? "_drawer" : "");
        SCOPED_TRACE(name.toStdString());
        KitThemeGuard::useTheme(from);
        KorvaneProcessor kept;
        auto keptEditor = openWithoutSplash(kept);
        if (drawer)
            keptEditor->side.toggleDrawer();

        // The theme menu's steps, then one tick of the window's theme watch.
        cachedThemeIndex = to;
        rebuildPalette();
        ++paletteGeneration;
        keptEditor->themeWatch.timerCallback();
        const auto changed = pictureOf(*keptEditor);

        KorvaneProcessor fresh;
        auto freshEditor = openWithoutSplash(fresh);
        if (drawer)
            freshEditor->side.toggleDrawer();
        const auto opened = pictureOf(*freshEditor);

        ASSERT_EQ(changed.getBounds(), opened.getBounds());
        juce::Image marks;
        EXPECT_EQ(differingPixels(changed, opened, marks), 0);
        EXPECT_TRUE(editortest::savePng(changed, folder.getChildFile("live_theme_" + name + "_changed.png")));
        EXPECT_TRUE(editortest::savePng(opened, folder.getChildFile("live_theme_" + name + "_fresh.png")));
        EXPECT_TRUE(editortest::savePng(marks, folder.getChildFile("live_theme_" + name + "_differences.png")));
    }
}
} // namespace
