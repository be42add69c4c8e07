/*
 * Draws real controls onto one sheet, a row for each of two themes, and saves it as a PNG, then
 * checks how a choice control is tied to its parameter. For each row the theme is switched first,
 * then parameters are set, controls built on the processor's state, and their snapshots copied to
 * the sheet. The palette is global and stays on the theme of the last row drawn, which the sheet
 * test uses to record each background. The sheet needs a display, while the choice test runs
 * without one.
 */
#include "platform/Platform.h"
#include "ui/kit/Choice.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/Knob.h"
#include "ui/kit/LookAndFeel.h"

#include <gtest/gtest.h>

#include <vector>

// Renders knobs, a choice and alert windows in two themes into a PNG beside the test program, for a
// person to look at. The checks below are about geometry and state, never glyph pixels.
namespace
{
using namespace ombry::ui;

constexpr int sheetWidth = 1500;
constexpr int rowHeight = 300;
const int sheetThemes[] = {0, 4};

bool savePng(const juce::Image& image, const juce::File& file)
{
    // A file output stream on an existing file writes at its end, so an old picture has to go
    // first or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Paints one component with the look and feel at a place on the sheet and returns its snapshot.
juce::Image place(juce::Graphics& g, juce::Component& c, LookAndFeel& lookAndFeel, juce::Rectangle<int> bounds)
{
    c.setLookAndFeel(&lookAndFeel);
    // The component has no parent here, so it is laid out at the origin and its position on the
    // sheet is applied only when the snapshot is drawn.
    c.setBounds(bounds.withZeroOrigin());
    const auto snapshot = c.createComponentSnapshot(c.getLocalBounds(), true, 1.0f);
    g.drawImageAt(snapshot, bounds.getX(), bounds.getY());
    // The look and feel is a local of the caller, so the component lets go of it before returning
    // and cannot be left pointing at it.
    c.setLookAndFeel(nullptr);
    return snapshot;
}

void drawRow(juce::Graphics& g, KorvaneProcessor& processor, int theme, int top)
{
    // The theme comes first because the look and feel and the palette colours below are read from
    // the current one.
    KitThemeGuard::useTheme(theme);
    LookAndFeel lookAndFeel;
    auto& state = controltest::stateOf(processor);

    g.setColour(Palette::cardBottom);
    g.fillRect(0, top, sheetWidth, rowHeight);

    // This call takes a normalised value, so 0.62 is what the label later shows as 62 %.
    controltest::parameter(processor, "rev_mix").setValueNotifyingHost(0.62f);
    Knob mixKnob(state, "rev_mix", "cloud");
    mixKnob.setTexts("Reverb", {}, false);
    const auto mixImage = place(g, mixKnob, lookAndFeel, {16, top + 20, 120, 200});

    auto& output = controltest::parameter(processor, "sortie");
    // The value 5 is in the parameter's own units and has to be converted to the 0 to 1 range
    // first.
    output.setValueNotifyingHost(output.convertTo0to1(5.0f));
    Knob outputKnob(state, "sortie", "output");
    outputKnob.setTexts("Sortie", {}, true);
    place(g, outputKnob, lookAndFeel, {150, top + 20, 120, 200});

    Knob longCaption(state, "space_time", "");
    longCaption.setTexts(juce::String::fromUTF8("Dur\xc3\xa9"
                                                "e de l'espace"),
                         {}, true);
    place(g, longCaption, lookAndFeel, {280, top + 80, 110, 140});

    Choice division(state, "dly_time");
    division.caption = "Echo time";
    place(g, division, lookAndFeel, {392, top + 40, 180, 70});

    juce::AlertWindow plainAlert("Save preset", "Name of the new preset:", juce::MessageBoxIconType::NoIcon);
    // Set before the text field and buttons are added, since the alert sizes itself with its look
    // and feel and that size is used to place it.
    plainAlert.setLookAndFeel(&lookAndFeel);
    plainAlert.addTextEditor("name", "Verse vocal");
    plainAlert.addButton("OK", 1);
    plainAlert.addButton("Cancel", 0);
    place(g, plainAlert, lookAndFeel,
          juce::Rectangle<int>(590, top + 10, plainAlert.getWidth(), plainAlert.getHeight()));

    juce::AlertWindow warning("Preset", juce::String::fromUTF8("Ce fichier n'est pas un pr\xc3\xa9r\xc3\xa9glage."),
                              juce::MessageBoxIconType::WarningIcon);
    warning.setLookAndFeel(&lookAndFeel);
    warning.addButton("OK", 1);
    // The second alert starts 20 pixels to the right of the first, whatever width the first one
    // took.
    place(g, warning, lookAndFeel,
          juce::Rectangle<int>(610 + plainAlert.getWidth(), top + 10, warning.getWidth(), warning.getHeight()));

    EXPECT_FALSE(kitimages::isBlank(mixImage)) << "theme " << theme;
    EXPECT_EQ(mixKnob.valueLabel.getText(), "62 %");
    // Nothing here sets dly_time, so the box shows its default.
    EXPECT_EQ(division.box.getText(), "1/4");
    // Of the 70 pixels in height the box takes the lower 30 and leaves 40 above it for the
    // caption.
    EXPECT_EQ(division.box.getBounds(), juce::Rectangle<int>(0, 40, 180, 30));
}
} // namespace

TEST(ControlSheet, RendersKnobsAChoiceAndAlertsInTwoThemes)
{
    // The alert windows on the sheet are real windows.
    if (platform::envOrEmpty("DISPLAY").isEmpty())
        GTEST_SKIP() << "needs a display for the alert windows";

    KitThemeGuard guard;
    KorvaneProcessor processor;

    // A software image keeps its pixels in ordinary memory, where getPixelAt can read them back.
    juce::Image sheet(juce::Image::ARGB, sheetWidth, rowHeight * 2, true, juce::SoftwareImageType());
    std::vector<juce::Colour> rowBackgrounds;
    {
        // The inner scope ends the drawing context before the sheet is saved and its pixels are
        // read.
        juce::Graphics g(sheet);
        int top = 0;
        for (int theme : sheetThemes)
        {
            drawRow(g, processor, theme, top);
            // Read after drawRow, which has left the palette on this row's theme; read before, it
            // would give the previous theme's colour.
            rowBackgrounds.push_back(Palette::cardBottom);
            top += rowHeight;
        }
    }

    const auto file =
        juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile("kit_controls_sheet.png");
    EXPECT_TRUE(savePng(sheet, file));
    EXPECT_TRUE(file.existsAsFile());
    // Each row lies on its own theme's card colour, left of the first knob.
    for (size_t row = 0; row < rowBackgrounds.size(); ++row)
        EXPECT_EQ(sheet.getPixelAt(6, (int)row * rowHeight + 6), rowBackgrounds[row]) << "row " << row;
    // Without this the background checks could pass even if switching the theme changed nothing.
    EXPECT_NE(rowBackgrounds.front(), rowBackgrounds.back()) << "two themes, two looks";
}

TEST(Choice, FillsItsBoxWithTheChoicesAndFollowsTheParameter)
{
    KorvaneProcessor processor;
    Choice choice(controltest::stateOf(processor), "dly_time");
    auto& p = controltest::parameter(processor, "dly_time");

    ASSERT_NE(choice.param, nullptr);
    EXPECT_EQ(choice.box.getNumItems(), 9);
    // Item ids are the choice index plus one, because a combo box uses 0 for no selection. The
    // default 1/4 is index 3, hence id 4 below.
    EXPECT_EQ(choice.box.getItemId(0), 1);
    EXPECT_EQ(choice.box.getSelectedId(), 4) << "the default 1/4";

    // The listener is attached after the control is built, so it counts only what the selection
    // below causes.
    controltest::HostView host(p);
    // Id 3 is index 2, the 1/8 dotted entry. The change must reach the host as one complete
    // gesture with the value inside it.
    choice.box.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_EQ(host.begins, 1);
    EXPECT_EQ(host.ends, 1);
    EXPECT_TRUE(host.changesInsideGestures);
    EXPECT_EQ(p.getCurrentValueAsText(), "1/8 dotted");

    choice.setSize(120, 24);
    EXPECT_EQ(choice.box.getBounds(), juce::Rectangle<int>(0, 0, 120, 24)) << "no room left for the caption";

    // rev_mix exists but is not a choice parameter, so the control is left without a parameter and
    // with an empty box instead of failing.
    Choice missing(controltest::stateOf(processor), "rev_mix");
    EXPECT_EQ(missing.param, nullptr);
    EXPECT_EQ(missing.box.getNumItems(), 0);
}
