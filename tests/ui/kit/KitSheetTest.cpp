/*
 * Paints three contact sheets: the icon grid, one row per theme, and the symbols that the embedded
 * fonts borrow. Each is painted in its own block, saved as a PNG, and the first two are then read
 * back pixel by pixel. The painting functions take their colours and fonts from shared theme
 * state, so a theme has to be selected before the drawing that depends on it. The positions used
 * for painting are repeated in the pixel checks, and the two must be changed together.
 */
#include "ui/kit/Eye.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/KitImages.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Painting.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

// Renders the kit into PNG files beside the test executable, for a person to look at; each sheet
// also gets one check of what it shows.
namespace
{
using namespace ombry::ui;

juce::File sheetFile(const char* name)
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile).getSiblingFile(name);
}

// An existing file is deleted first because FileOutputStream writes after the old content instead
// of replacing it. Returns false if the file cannot be opened or the image cannot be written.
bool savePng(const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Looks the colour up through a pointer at the time of the call, so it follows the theme selected
// last. The index must be 0 to 18. The accent has to stay at index 4: the test samples x = 290 + 4
// * 44 + 20 = 486, 80 px down each row, which is the middle of that swatch.
juce::Colour paletteEntry(int index)
{
    const juce::Colour* entries[] = {
        &Palette::text,
        &Palette::textSoft,
        &Palette::textMuted,
        &Palette::textOn,
        &Palette::accent,
        &Palette::accentSoft,
        &Palette::menuHighlight,
        &Palette::windowBackground,
        &Palette::control,
        &Palette::controlActive,
        &Palette::outline,
        &Palette::well,
        &Palette::alertBackground,
        &Palette::recordRed,
        &Palette::knobIndicator,
        &Palette::cardTop,
        &Palette::cardBottom,
        &Palette::cardText,
        &Palette::cardTextDim,
    };
    return *entries[index];
}

// Paints one 220 px strip of the theme sheet. The theme is still selected on return, and the
// caller relies on this to read the accent that the row was painted with.
void drawThemeRow(juce::Graphics& g, int theme, int top)
{
    KitThemeGuard::useTheme(theme);
    constexpr int rowHeight = 220;

    {
        // Restores the origin and the clip at the end of the row. Inside it, coordinates start at
        // the row's own top left corner, and nothing painted can run into the next theme's strip.
        juce::Graphics::ScopedSaveState saved(g);
        g.setOrigin(0, top);
        g.reduceClipRegion(0, 0, 1400, rowHeight);
        drawWindowBackground(g, 1400, rowHeight, 0.0f);

        g.setColour(Palette::text);
        g.setFont(boldFont(15.0f));
        g.drawText(themeNames[static_cast<size_t>(theme)].get(false) + " / " +
                       themeNames[static_cast<size_t>(theme)].get(true),
                   12, 14, 400, 24, juce::Justification::centredLeft);

        const juce::Rectangle<float> card(12, 60, 260, 130);
        drawCardBackground(g, card, 10, Palette::cardTop, Palette::cardBottom, 1.0f);
        drawThemeTexture(g, card, 10, 1400, rowHeight, 0.35f);
        drawBevel(g, card, 10, true);
        drawScrew(g, {24, 72}, 9);
        drawScrew(g, {260, 72}, 9);
        const auto inner =
            drawTitledBox(g, card.reduced(18, 16), juce::String::fromUTF8("R\xc3\xa9verb\xc3\xa9ration"), {});
        drawSectionIcon(g, "cloud", inner.withSizeKeepingCentre(40, 40), Palette::cardText);

        // Ten 40 px swatches to a line, 44 px apart. Entry 13 falls in column 3 of the second
        // line, at x = 290 + 132 = 422 and y = 60 + 44 = 104.
        for (int i = 0; i < 19; ++i)
        {
            g.setColour(paletteEntry(i));
            g.fillRect(290 + (i % 10) * 44, 60 + (i / 10) * 44, 40, 40);
        }
        for (int i = 0; i < numAccentColours; ++i)
        {
            g.setColour(accentColour(i));
            g.fillRect(290 + (i % 9) * 44, 150 + (i / 9) * 30, 40, 26);
        }

        g.setColour(Palette::cardText);
        juce::Graphics::ScopedSaveState logo(g);
        // The area goes in with zero width, and the box that comes back is outlined below, so a
        // viewer can see how the spaced capitals sit in it. The accented letters also show whether
        // toUpperFrench handles them.
        const auto logoRect = logoArea({760, 64, 0, 80}, juce::String::fromUTF8("Korvane \xc3\xa9t\xc3\xa9"));
        g.setFont(makeFont(nunitoBoldSlot, 32.0f, "Segoe UI"));
        g.setColour(Palette::text);
        drawSpacedText(g, toUpperFrench(juce::String::fromUTF8("Korvane \xc3\xa9t\xc3\xa9")), logoRect, 33, 2.4f);
        g.setColour(Palette::accent);
        g.drawRect(logoRect);

        drawEye(g, 1250, 110, 70, 3.0f, std::nullopt, {0.1f, -0.05f});
        drawEye(g, 1100, 110, 50, 1.0f, std::nullopt, {});
    }
}
} // namespace

TEST(KitSheet, RendersEveryIconAndThePalettesOfAllThemes)
{
    KitThemeGuard guard;
    // Without a live look-and-feel the shared fonts would not be held across the drawing calls
    // below.
    const LookAndFeel lookAndFeel; // holds the shared fonts while the sheets paint, and frees them after
    KitThemeGuard::useTheme(0);

    constexpr int cell = 72;
    constexpr int columns = 11;
    // Eight rows of 72 px: 66 icons at 11 to a row fill rows 0 to 5, the section icons take row 6
    // and the small sizes row 7.
    juce::Image icons(juce::Image::ARGB, columns * cell, 8 * cell, true);
    {
        juce::Graphics g(icons);
        g.fillAll(juce::Colour(0xff1f2023));
        g.setFont(regularFont(11.0f));
        int index = 0;
        for (const char* name : kitimages::allIconNames)
        {
            // Fills the grid row by row: icon 13 goes to column 2 of row 1, at (144, 72).
            const int x = (index % columns) * cell;
            const int y = (index / columns) * cell;
            // A margin of 12 px on each side centres the 48 px icon in its 72 px cell. It ends 52
            // px down, just above the label that starts at 54.
            EXPECT_TRUE(drawIcon(g, name, juce::Rectangle<float>(x + 12.0f, y + 4.0f, 48, 48), Palette::text));
            g.setColour(Palette::textMuted);
            g.drawText(name, x, y + 54, cell, 16, juce::Justification::centred);
            ++index;
        }
        // The small sizes, and the section names that map onto icons (the last is unknown).
        const char* sections[] = {"mix", "output", "air", "breath", "space", "grit"};
        for (int i = 0; i < 6; ++i)
        {
            const int x = i * cell;
            drawSectionIcon(g, sections[i], juce::Rectangle<float>(x + 12.0f, 6 * cell + 4.0f, 48, 48),
                            Palette::accent);
            g.setColour(Palette::textMuted);
            g.drawText(sections[i], x, 6 * cell + 54, cell, 16, juce::Justification::centred);
        }
        // As many icons as fit at 34 px apart: the last starts at 8 + 21 * 34 = 722 and ends at
        // 746, within the 792 px sheet. Each is drawn at 24 px with a 12 px copy below, moved 6 px
        // to the right so that both share a centre line.
        for (int i = 0; i < 22; ++i)
        {
            drawIcon(g, kitimages::allIconNames[i], juce::Rectangle<float>(8.0f + i * 34.0f, 7 * cell + 6.0f, 24, 24),
                     Palette::text);
            drawIcon(g, kitimages::allIconNames[i], juce::Rectangle<float>(14.0f + i * 34.0f, 7 * cell + 40.0f, 12, 12),
                     Palette::text);
        }
    }
    EXPECT_TRUE(savePng(icons, sheetFile("kit-icons.png")));

    // Every icon of the grid draws something, and only inside the 48 px box it was given.
    const juce::Colour sheetBackground(0xff1f2023);
    // The sheet is opaque, so ink cannot be found by alpha as inkBounds does it. A pixel counts as
    // ink if it differs from the background, which must be the same colour the sheet was filled
    // with.
    for (int index = 0; index < (int)std::size(kitimages::allIconNames); ++index)
    {
        const juce::Rectangle<int> box((index % columns) * cell + 12, (index / columns) * cell + 4, 48, 48);
        // Covers the full width of the cell but stops at 54 px, where the label begins, or the
        // name's letters would count as ink. Being wider than the icon's box, it also catches
        // strokes that spill over the sides.
        const auto cellArea = juce::Rectangle<int>((index % columns) * cell, (index / columns) * cell, cell, 54);
        juce::Rectangle<int> ink;
        for (int y = cellArea.getY(); y < cellArea.getBottom(); ++y)
            for (int x = cellArea.getX(); x < cellArea.getRight(); ++x)
                if (icons.getPixelAt(x, y) != sheetBackground)
                    ink = ink.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : ink.getUnion({x, y, 1, 1});
        EXPECT_FALSE(ink.isEmpty()) << kitimages::allIconNames[index];
        // One extra pixel on each side allows for soft edges.
        EXPECT_TRUE(box.expanded(1).contains(ink)) << kitimages::allIconNames[index];
    }

    // The strip height of 220 must agree with rowHeight in drawThemeRow, and again with the
    // sampling below.
    juce::Image themes(juce::Image::ARGB, 1400, numThemes * 220, true);
    std::vector<juce::Colour> accents;
    {
        juce::Graphics g(themes);
        for (int theme = 0; theme < numThemes; ++theme)
        {
            drawThemeRow(g, theme, theme * 220);
            // Copied now, because the next row overwrites the shared palette.
            accents.push_back(Palette::accent);
        }
    }
    EXPECT_TRUE(savePng(themes, sheetFile("kit-themes.png")));

    // Each row's accent swatch (the fifth) is flat in that theme's accent.
    for (int theme = 0; theme < numThemes; ++theme)
        EXPECT_EQ(themes.getPixelAt(290 + 4 * 44 + 20, theme * 220 + 80), accents[(size_t)theme]) << "theme " << theme;
}

TEST(KitSheet, RendersTheSymbolsTheEmbeddedCutsLack)
{
    KitThemeGuard guard;
    const LookAndFeel lookAndFeel;
    // Written as UTF-8 bytes so the result does not depend on the encoding the compiler assumes
    // for the source. The loops below draw exactly eight, so a new text also needs a wider sheet
    // and a higher limit.
    const char* const texts[] = {
        "Bars 1 \xe2\x86\x92 4", "\xe2\x86\xb6 Undo",
        "\xe2\x96\xb6 Play",     "\xe2\x9c\x93 Saved",
        "\xe2\x97\x8f Rec",      "\xe2\x86\x90\xe2\x86\x91\xe2\x86\x93",
        "\xe2\x93\x98 Info",     "\xe2\x94\x80\xe2\x94\x80 Re",
    };
    struct Row
    {
        const char* name;
        bool theming;
        bool bold;
        float height;
    };
    // Rows 0 and 4 ask for the same weight and height and differ only in the theming flag, which
    // is what switches between the Nunito and Inter cuts.
    const Row rows[] = {
        {"Nunito ExtraBold 15", true, true, 15.0f}, {"Nunito SemiBold 15", true, false, 15.0f},
        {"Nunito ExtraBold 21", true, true, 21.0f}, {"Nunito SemiBold 12", true, false, 12.0f},
        {"Inter SemiBold 15", false, true, 15.0f},  {"Inter Medium 15", false, false, 15.0f},
    };

    constexpr int rowHeight = 34, labelWidth = 170, cellWidth = 130;
    constexpr int largeHeight = 150; // the borrowed glyphs large, beside the cut's own letters
    // Six fonts with a plain and a spaced line each take 12 * 34 = 408 px, and the large samples
    // add 150, so the sheet is 558 px high. Its width is 170 + 8 * 130 = 1210 px.
    juce::Image sheet(juce::Image::ARGB, labelWidth + 8 * cellWidth, 6 * rowHeight * 2 + largeHeight, true);
    {
        juce::Graphics g(sheet);
        g.fillAll(juce::Colour(0xff1f2023));
        for (int r = 0; r < 6; ++r)
        {
            KitThemeGuard::useTheme(0);
            // Must be set before the font is requested on the next line: boldFont and regularFont
            // are given only a height, so the choice of cut rests on this shared flag.
            themingEnabled = rows[r].theming;
            const auto font = rows[r].bold ? boldFont(rows[r].height) : regularFont(rows[r].height);
            for (int spaced = 0; spaced < 2; ++spaced)
            {
                const int y = (r * 2 + spaced) * rowHeight;
                g.setColour(juce::Colours::grey);
                g.setFont(juce::Font(12.0f));
                g.drawText(juce::String(rows[r].name) + (spaced ? " spaced" : ""), 6, y, labelWidth - 6, rowHeight,
                           juce::Justification::centredLeft);
                g.setColour(juce::Colours::white);
                g.setFont(font);
                for (int i = 0; i < 8; ++i)
                {
                    const juce::Rectangle<int> cell(labelWidth + i * cellWidth, y, cellWidth, rowHeight);
                    const auto text = juce::String::fromUTF8(texts[i]);
                    // Spaced text goes through a drawing path of its own, so the borrowed symbols
                    // are shown both there and in ordinary text.
                    if (spaced)
                        drawSpacedText(g, text, cell.toFloat(), 33, 1.8f);
                    else
                        g.drawText(text, cell, juce::Justification::centredLeft);
                }
            }
        }

        // The last row left theming off, so the theme is selected again before the large samples
        // are drawn.
        KitThemeGuard::useTheme(0);
        g.setColour(juce::Colours::white);
        g.setFont(boldFont(48.0f));
        // The letters A, i and x stand beside the symbols so that size, weight and baseline can be
        // compared by eye. The two lines start at 408 and 480 and are 70 px high, so the second
        // ends at 550, inside the 558 px sheet.
        g.drawText(juce::String::fromUTF8("Ai\xe2\x86\x92\xe2\x86\xb6\xe2\x96\xb6\xe2\x9c\x93\xe2\x97\x8f\xe2\x86\x90"
                                          "\xe2\x86\x91\xe2\x86\x93\xe2\x93\x98\xe2\x94\x80x"),
                   12, 12 * rowHeight, sheet.getWidth() - 24, 70, juce::Justification::centredLeft);
        g.setFont(regularFont(48.0f));
        g.drawText(juce::String::fromUTF8("Ai\xe2\x86\x92\xe2\x86\xb6\xe2\x96\xb6\xe2\x9c\x93\xe2\x97\x8f\xe2\x86\x90"
                                          "\xe2\x86\x91\xe2\x86\x93\xe2\x93\x98\xe2\x94\x80x"),
                   12, 12 * rowHeight + 72, sheet.getWidth() - 24, 70, juce::Justification::centredLeft);
    }
    EXPECT_TRUE(savePng(sheet, sheetFile("kit-symbols.png")));
}
