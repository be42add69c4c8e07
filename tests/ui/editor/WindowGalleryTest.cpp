#include "support/TestEnvironment.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

// Pictures of the whole window in every theme and both languages, written beside the test program
// for a person to look at. The checks are about geometry and state, never glyph pixels.
namespace
{
using namespace ombry::ui;

TEST(WindowGallery, EveryThemeInBothLanguages)
{
    KitThemeGuard themeGuard;
    editortest::DisplayAreaGuard display;
    const auto folder = editortest::galleryFolder();

    for (const char* language : {"en", "fr"})
    {
        testenv::ScopedEnv lang("QUARN_LANG", language);
        for (int theme = 0; theme < numThemes; ++theme)
        {
            testenv::ScopedEnv themeOverride("QUARN_THEME", juce::String(theme).toRawUTF8());
            KitThemeGuard::useTheme(theme);
            KorvaneProcessor processor;
            auto editor = editortest::openEditor(processor);
            ASSERT_EQ(editortest::sizeOf(*editor), juce::Point<int>(800, 624));
            EXPECT_EQ(editor->panel.controls.french, juce::String(language) == "fr");

            const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
            EXPECT_EQ(image.getBounds(), editor->getLocalBounds());
            const auto file = folder.getChildFile("window_theme" + juce::String(theme) + "_" + language + ".png");
            EXPECT_TRUE(editortest::savePng(image, file)) << file.getFullPathName();
        }
    }
}
} // namespace
