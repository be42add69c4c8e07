#include "support/TestEnvironment.h"
#include "ui/editor/EditorTestSupport.h"
#include "ui/editor/KorvanePanelTestSupport.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

// Renders the product panel into PNG files in the window gallery beside the test executable, for a
// person to look at:
// every page in both views, in both languages and two themes, and the panel while bypassed.
// Nothing here compares glyph pixels.
namespace
{
using editortest::savePng;

juce::File sheetFile(const juce::String& name)
{
    return editortest::galleryFolder().getChildFile(name);
}

juce::Image render(KorvanePanel& panel)
{
    auto image = kitimages::blank(panel.getWidth(), panel.getHeight());
    juce::Graphics g(image);
    panel.paintEntireComponent(g, true);
    return image;
}
} // namespace

TEST(KorvanePanelSheet, EveryPageAndViewInBothLanguagesAndTwoThemes)
{
    KitThemeGuard guard;
    for (int theme : {0, 4})
    {
        for (const char* language : {"en", "fr"})
        {
            KitThemeGuard::useTheme(theme);
            testenv::ScopedEnv lang("QUARN_LANG", language);
            PanelFixture t;
            auto& panel = *t.panel;
            panel.syncDelayDivision();

            // Three pages across, the simple view above the advanced one, at half size.
            auto sheet = kitimages::blank(1500, 780);
            juce::Graphics g(sheet);
            for (int page = 0; page < numKorvanePages; ++page)
            {
                for (int view = 0; view < 2; ++view)
                {
                    panel.setPage(page);
                    panel.setAdvancedView(view == 1);
                    const auto image = render(panel);
                    EXPECT_FALSE(kitimages::isBlank(image));
                    g.drawImage(image, page * 500, view * 390, 500, 390, 0, 0, 1000, 780);
                }
            }
            const auto name = "korvane_panel_theme" + juce::String(theme) + "_" + language + ".png";
            EXPECT_TRUE(savePng(sheet, sheetFile(name))) << name;

            // One page at full size, with the division pills, for a closer look.
            panel.setPage(1);
            EXPECT_TRUE(savePng(
                render(panel), sheetFile("korvane_panel_delay_theme" + juce::String(theme) + "_" + language + ".png")));
        }
    }
}

TEST(KorvanePanelSheet, Bypassed)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    PanelFixture t;
    t.parameter("bypass").setValueNotifyingHost(1.0f);
    t.panel->timerCallback();
    EXPECT_TRUE(t.panel->bypassed);
    EXPECT_TRUE(savePng(render(*t.panel), sheetFile("korvane_panel_bypass.png")));
}

TEST(KorvanePanelSheet, PillStates)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    PanelFixture t;
    auto sheet = kitimages::blank(500, 260);
    juce::Graphics g(sheet);
    g.fillAll(ombry::ui::Palette::windowBackground);
    auto& output = t.parameter("sortie");
    const float levels[] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        output.setValueNotifyingHost(levels[i]);
        auto image = kitimages::blank(469, 38);
        {
            juce::Graphics pg(image);
            t.panel->outputPill.paintEntireComponent(pg, true);
        }
        g.drawImageAt(image, 16, 16 + 56 * i);
    }
    t.panel->outputPill.openEditor();
    auto image = kitimages::blank(469, 38);
    {
        juce::Graphics pg(image);
        t.panel->outputPill.paintEntireComponent(pg, true);
    }
    g.drawImageAt(image, 16, 16 + 56 * 3);
    EXPECT_TRUE(savePng(sheet, sheetFile("korvane_pills.png")));
}

// The card's hover states in every theme: "MORE ›" and the all-settings line lit up.
TEST(KorvanePanelSheet, HoverStatesInEveryTheme)
{
    KitThemeGuard guard;
    auto sheet = kitimages::blank(1000, 5 * 480);
    juce::Graphics g(sheet);
    for (int theme = 0; theme < ombry::ui::numThemes; ++theme)
    {
        KitThemeGuard::useTheme(theme);
        PanelFixture t;
        auto& panel = *t.panel;
        const juce::Point<float> allSettings(634, 629);
        panel.mouseMove(controltest::mouseEvent(panel, allSettings, {}, allSettings, false));
        ASSERT_EQ(panel.getHovered(), KorvanePanel::allSettingsHover);
        const auto image = render(panel);
        // The card's windows and the line under them, one strip per theme.
        g.drawImage(image, 0, theme * 480, 1000, 480, 0, 170, 1000, 480);
    }
    EXPECT_TRUE(savePng(sheet, sheetFile("korvane_panel_hover_themes.png")));
}
