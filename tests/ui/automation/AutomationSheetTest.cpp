#include "ui/automation/AutomationTestSupport.h"
#include "ui/automation/Drawer.h"
#include "ui/automation/Handle.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

// Paints the automation drawer into PNG files beside the test executable, for a person to look
// at. The assertions are on sizes and on the playhead's colour, never on text.
namespace
{
using automationtest::pts;
using quarn::autodraw::Drawer;
using quarn::autodraw::Handle;

juce::File sheetFile(const char* name)
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(name);
}

bool savePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

class AutomationSheet : public automationtest::AutomationTest
{
protected:
    juce::Image snapshot(juce::Component& c)
    {
        c.setLookAndFeel(&lookAndFeel);
        auto image = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
        c.setLookAndFeel(nullptr);
        return image;
    }

    KitThemeGuard themeGuard;
    ombry::ui::LookAndFeel lookAndFeel;
};

TEST_F(AutomationSheet, DrawerArmedAndUnarmedWithAndWithoutMoves)
{
    constexpr int width = 290, height = 780;
    juce::Image sheet(juce::Image::ARGB, 4 * width + 18 + 40, height, true);
    juce::Graphics g(sheet);
    g.fillAll(juce::Colours::black);

    for (int theme : {0, 4})
    {
        KitThemeGuard::useTheme(theme);
        lookAndFeel.applyPalette();
        rec->clearAllLanes();
        rec->armed.store(false);
        stopAt(0.0);

        Drawer drawer(*rec);
        drawer.setBounds(0, 0, width, height);
        drawer.setVisible(true);
        drawer.updateTexts(theme == 4);

        if (theme == 0)
        {
            const auto empty = snapshot(drawer);
            EXPECT_EQ(empty.getBounds(), juce::Rectangle<int>(0, 0, width, height));
            g.drawImageAt(empty, 0, 0);

            // The tab closed and unarmed, then open and armed.
            Handle handle(*rec);
            handle.setSize(18, 548);
            g.drawImageAt(snapshot(handle), 4 * width + 8, 20);
            handle.open = true;
            rec->armed.store(true);
            g.drawImageAt(snapshot(handle), 4 * width + 30, 20);
            rec->armed.store(false);
        }

        // Armed and writing, the song stopped in the first passage, with a recorded row, a
        // row the host drives and a row of a switch.
        draw("rev_mix", pts({{0.0, 0.1f}, {4.0, 0.8f}, {9.0, 0.3f}, {15.0, 0.9f}}));
        draw("dly_time", pts({{2.0, 0.25f}, {6.0, 0.75f}, {12.0, 0.5f}}));
        draw("rev_on", pts({{3.0, 1.0f}, {11.0, 0.0f}}));
        draw("space_level", pts({{1.0, 0.5f}, {14.0, 0.2f}}));
        hostDraw("space_level", pts({{1.0, 0.2f}, {7.0, 0.9f}, {13.0, 0.4f}}));
        rec->armed.store(true);
        stopAt(8.25);
        drawer.list.refresh(true);
        ASSERT_EQ(drawer.list.getRows().size(), 4u);

        const auto armed = snapshot(drawer);
        g.drawImageAt(armed, width * (theme == 0 ? 1 : 3), 0);

        // The playhead's bar in the first row's curve.
        const auto row = drawer.list.rowBounds(0).translated(drawer.list.getX(), drawer.list.getY());
        const float curveX = static_cast<float>(row.getX() + 10);
        const float curveW = static_cast<float>(row.getWidth() - 50);
        const int playheadX = static_cast<int>(curveX + 8.25f / 16.0f * curveW);
        const auto pixel = armed.getPixelAt(playheadX, row.getY() + 25 + 3);
        EXPECT_EQ(pixel.getRed(), ombry::ui::Palette::recordRed.getRed()) << "theme " << theme;
        EXPECT_GT(pixel.getRed(), pixel.getGreen() + 60) << "theme " << theme;

        if (theme == 0)
        {
            // The whole song, scrolled, with more rows than fit.
            const char* more[] = {"rev_time", "rev_size", "rev_hf", "rev_pre", "dly_mix", "dly_fb", "mix", "sortie"};
            for (auto* id : more)
                draw(id, pts({{20.0, 0.2f}, {60.0, 0.7f}}));
            drawer.list.setScopeAll(true);
            drawer.list.setScroll(60.0f);
            ASSERT_TRUE(drawer.list.isScrollable());
            g.drawImageAt(snapshot(drawer), 2 * width, 0);
        }
    }

    EXPECT_TRUE(savePng(sheet, sheetFile("automation_drawer.png")));
}
} // namespace
