/*
 * Checks what the kit's LookAndFeel hands to JUCE: fonts, colours, combo box menus and tooltip
 * positions. Most tests call its methods directly and compare the returned fonts, options or
 * rectangles, so no window is opened. Colours depend on the process-wide theme:
 * KitThemeGuard::useTheme rebuilds the palette, and applyPalette must then copy it into an
 * existing look and feel. A LookAndFeel has to be alive while fonts are compared, because
 * isSlotFont reads the shared typefaces.
 */
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/KitThemeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ombry::ui;

namespace
{
// The colour ids of the JUCE elements the kit dresses: alerts, boxes, menus, buttons, labels
// and text fields.
const std::vector<int> themedColourIds{
    juce::AlertWindow::backgroundColourId,
    juce::AlertWindow::textColourId,
    juce::AlertWindow::outlineColourId,
    juce::ComboBox::backgroundColourId,
    juce::ComboBox::outlineColourId,
    juce::ComboBox::textColourId,
    juce::ComboBox::arrowColourId,
    juce::PopupMenu::backgroundColourId,
    juce::PopupMenu::textColourId,
    juce::PopupMenu::highlightedBackgroundColourId,
    juce::PopupMenu::highlightedTextColourId,
    juce::TextButton::buttonColourId,
    juce::TextButton::textColourOffId,
    juce::TextButton::textColourOnId,
    juce::Label::textColourId,
    juce::Label::textWhenEditingColourId,
    juce::Label::backgroundWhenEditingColourId,
    juce::Label::outlineWhenEditingColourId,
    juce::TextEditor::backgroundColourId,
    juce::TextEditor::textColourId,
    juce::TextEditor::highlightColourId,
    juce::TextEditor::focusedOutlineColourId,
    juce::CaretComponent::caretColourId,
};

// Text drawn on a background: the pairs a user has to read.
struct TextOnBackground
{
    const char* element;
    int text, background;
};
// Each pair is held to the contrast limit in every theme, so an element that draws text on its own
// background belongs here as well as in the id list above.
const std::vector<TextOnBackground> readablePairs{
    {"alert", juce::AlertWindow::textColourId, juce::AlertWindow::backgroundColourId},
    {"combo box", juce::ComboBox::textColourId, juce::ComboBox::backgroundColourId},
    {"menu", juce::PopupMenu::textColourId, juce::PopupMenu::backgroundColourId},
    {"highlighted menu item", juce::PopupMenu::highlightedTextColourId, juce::PopupMenu::highlightedBackgroundColourId},
    {"button", juce::TextButton::textColourOffId, juce::TextButton::buttonColourId},
    {"label being edited", juce::Label::textWhenEditingColourId, juce::Label::backgroundWhenEditingColourId},
    {"text field", juce::TextEditor::textColourId, juce::TextEditor::backgroundColourId},
};

// Both Nunito cuts carry the same family and style names, so only the typeface itself tells the
// slots apart.
bool isSlotFont(const juce::Font& font, int slot)
{
    const auto& typeface = fonts().typefaces[static_cast<size_t>(slot)];
    // The null check keeps a slot whose typeface failed to load from matching a font that has none
    // either.
    return typeface != nullptr && font.getTypefacePtr() == typeface;
}
} // namespace

TEST(LookAndFeel, AlertButtonsAreFortyHighWhateverTheFonts)
{
    LookAndFeel lookAndFeel;
    EXPECT_EQ(lookAndFeel.getAlertWindowButtonHeight(), 40);
}

TEST(LookAndFeel, EachElementGetsItsFontAndSize)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    LookAndFeel lookAndFeel;
    juce::ComboBox box;
    juce::TextButton button("OK");
    juce::Label label;

    box.setSize(200, 30);
    // The label takes its font, bounds and justification from this call, so it must run before the
    // cases below read label.getFont().
    lookAndFeel.positionComboBoxText(box, label);

    struct FontCase
    {
        const char* element;
        juce::Font font;
        int slot;
        float height;
    };
    // The button rows pin two points of the size rule: 20 px high gives half the height, 10, while
    // 40 px gives 15 and not 20, so the text stops growing in step with the button. The tooltip's
    // font is read from the first attribute of its styled text.
    const std::vector<FontCase> cases = {
        {"alert title", lookAndFeel.getAlertWindowTitleFont(), nunitoBoldSlot, 21.0f},
        {"alert message", lookAndFeel.getAlertWindowMessageFont(), nunitoRegularSlot, 17.84f},
        {"alert controls", lookAndFeel.getAlertWindowFont(), nunitoRegularSlot, 17.55f},
        {"pop-up menu", lookAndFeel.getPopupMenuFont(), nunitoRegularSlot, 17.84f},
        {"combo box", lookAndFeel.getComboBoxFont(box), nunitoBoldSlot, 17.84f},
        {"combo box label", label.getFont(), nunitoBoldSlot, 17.84f},
        {"button 20 high", lookAndFeel.getTextButtonFont(button, 20), nunitoBoldSlot, themedFontHeight(10.0f)},
        {"button 40 high", lookAndFeel.getTextButtonFont(button, 40), nunitoBoldSlot, themedFontHeight(15.0f)},
        {"tooltip", tooltipText("tip").getAttribute(0).font, nunitoRegularSlot, 16.97f},
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE(isSlotFont(c.font, c.slot)) << c.element << ": " << c.font.getTypefaceName();
        EXPECT_FLOAT_EQ(c.font.getHeight(), c.height) << c.element;
    }

    // In a box 200 px wide the text starts at 8 and ends at 178, which leaves 22 px free on the
    // right.
    EXPECT_EQ(label.getBounds(), juce::Rectangle<int>(8, 0, 170, 30));
    EXPECT_EQ(label.getJustificationType(), juce::Justification(juce::Justification::centred));
}

TEST(LookAndFeel, EveryThemeDressesTheElementsReadably)
{
    KitThemeGuard guard;
    // An untouched JUCE look serves as the reference: an id the kit forgot to set would still have
    // this colour.
    const juce::LookAndFeel_V4 plainJuce;
    LookAndFeel lookAndFeel;
    std::vector<std::vector<juce::uint32>> looks; // each theme's colours, in the order of the ids
    for (int theme = 0; theme < numThemes; ++theme)
    {
        SCOPED_TRACE("theme " + juce::String(theme));
        KitThemeGuard::useTheme(theme);
        // The look and feel was built before the loop, so without this call it would keep the
        // colours of the theme in force at that time.
        lookAndFeel.applyPalette();
        std::vector<juce::uint32> look;
        for (int id : themedColourIds)
            look.push_back(lookAndFeel.findColour(id).getARGB());
        // The whole list of colours is compared, so two themes may share single colours but not
        // all of them.
        EXPECT_TRUE(std::find(looks.begin(), looks.end(), look) == looks.end()) << "each theme has its own look";
        looks.push_back(look);
        for (int id : themedColourIds)
            EXPECT_NE(lookAndFeel.findColour(id), plainJuce.findColour(id))
                << "not JUCE's own look: " << std::hex << id;
        for (const auto& pair : readablePairs)
        {
            const auto text = lookAndFeel.findColour(pair.text);
            const auto background = lookAndFeel.findColour(pair.background);
            // A translucent colour would mix with whatever lies behind it, and the ratio below
            // would not describe what is seen. A failure here ends the test, so later themes are
            // then not checked.
            ASSERT_TRUE(text.isOpaque() && background.isOpaque()) << pair.element;
            // The limit is stricter than the 3.0 that PaletteTest asks of hover text on a card.
            EXPECT_GE(contrastRatio(text, background), 4.5) << pair.element;
        }
    }
}

TEST(LookAndFeel, OnlyALongPresetBoxOpensItsMenuInColumns)
{
    struct MenuCase
    {
        int items;
        juce::var preset;
        int columns;
    };
    // Three columns need both at least 14 items and a preset property that is true. The box with
    // 13 items also gets a heading and a separator, 15 entries in all, so counting entries instead
    // of items would wrongly give it three columns. An empty var stands for a box without the
    // property, which must act like false.
    const std::vector<MenuCase> cases = {
        {13, true, 1}, {14, true, 3}, {30, true, 3}, {14, false, 1}, {14, {}, 1}, {40, {}, 1},
    };

    LookAndFeel lookAndFeel;
    for (const auto& c : cases)
    {
        juce::ComboBox box;
        juce::Label label;
        box.setSize(220, 30);
        label.setSize(190, 30);
        // Ids start at 1 because JUCE keeps 0 for "nothing selected".
        for (int i = 1; i <= c.items; ++i)
            box.addItem("Preset " + juce::String(i), i);
        // Headings and separators are not items.
        box.addSectionHeading("Heading");
        box.addSeparator();
        // A void value is skipped so that the property is really absent, not present and empty.
        if (!c.preset.isVoid())
            box.getProperties().set(componentProperty::preset, c.preset);

        const auto options = lookAndFeel.getOptionsForComboBoxPopupMenu(box, label);
        const auto where = juce::String(c.items) + " items, preset " + c.preset.toString();
        EXPECT_EQ(options.getMaximumNumColumns(), c.columns) << where;
        EXPECT_EQ(options.getTargetComponent(), &box) << where;
        if (c.columns == 3)
        {
            EXPECT_EQ(options.getStandardItemHeight(), 24) << where;
            EXPECT_EQ(options.getPreferredPopupDirection(), juce::PopupMenu::Options::PopupDirection::downwards)
                << where;
        }
        else
        {
            EXPECT_EQ(options.getStandardItemHeight(), 30) << where;
        }
    }
}

TEST(LookAndFeel, TooltipOpensBesideThePointerAndStaysInTheWindow)
{
    LookAndFeel lookAndFeel;
    // The window spans x 100 to 1100 and y 50 to 830, so its centre is at x = 600, not 500: the
    // side must be chosen in window terms, not from the width alone.
    const juce::Rectangle<int> window(100, 50, 1000, 780);
    const juce::String tip("Length of the reverb tail");

    const auto left = lookAndFeel.getTooltipBounds(tip, {300, 200}, window);
    EXPECT_EQ(left.getX(), 320) << "left half: left edge 20 px right of the pointer";
    // The tip opens 22 px below the pointer: 200 + 22.
    EXPECT_EQ(left.getY(), 222);

    const auto centre = lookAndFeel.getTooltipBounds(tip, {600, 200}, window);
    EXPECT_EQ(centre.getX(), 620) << "exactly at the centre counts as the left half";

    const auto right = lookAndFeel.getTooltipBounds(tip, {601, 200}, window);
    EXPECT_EQ(right.getRight(), 601 - 14) << "right half: right edge 14 px left of the pointer";
    EXPECT_EQ(right.getWidth(), left.getWidth());

    // From y = 825 the usual place would be 847, below the window's edge at 830, so the tip has to
    // move up to keep its 4 px margin.
    const auto nearEdge = lookAndFeel.getTooltipBounds(tip, {1095, 825}, window);
    EXPECT_LE(nearEdge.getBottom(), window.getBottom() - 4);
    EXPECT_GE(nearEdge.getY(), window.getY() + 4);
    EXPECT_LE(nearEdge.getRight(), window.getRight() - 4);

    const juce::Rectangle<int> low(0, 0, 400, 60);
    // Twelve copies of the text wrap to more lines than fit in 60 px. The height is cut to 60 - 8
    // = 52, which leaves 4 px above and below, and the width must stay within 348 px however long
    // the text is.
    const auto tall = lookAndFeel.getTooltipBounds(juce::String::repeatedString(tip + " ", 12), {10, 10}, low);
    EXPECT_EQ(tall.getHeight(), 52) << "shrinks to the window height minus 8";
    EXPECT_EQ(tall.getY(), 4);
    EXPECT_LE(tall.getWidth(), 310 + 38);
}
