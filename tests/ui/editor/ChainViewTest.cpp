/*
 * Drives a strip of module rows with a promotion beneath them by calling its mouse handlers
 * directly, without a window. The fixture stores the row numbers passed to the select and toggle
 * callbacks and the addresses handed to the browser function, so a test clicks a point and then
 * compares three lists. The other tests read results from the strip itself: its hover code,
 * tooltips, geometry and, after painting into an image, a few pixels. Points are in the strip's
 * own coordinates and hold only for the 250 by 468 size set by the fixture.
 */
#include "ui/editor/ChainView.h"
#include "ui/editor/KorvaneTables.h"
#include "ui/kit/ControlTestSupport.h"
#include "ui/kit/KitThemeGuard.h"
#include "ui/kit/LookAndFeel.h"
#include "update/SiteRoot.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using controltest::leftButton;
using controltest::mouseEvent;
using controltest::rightButton;

// A chain strip at the panel's size whose callbacks and browser are recorded.
struct RecordedChain
{
    RecordedChain()
    {
        chain.setSize(250, 468);
        chain.onSelect = [this](int row) { selected.push_back(row); };
        chain.onToggle = [this](int row) { toggled.push_back(row); };
    }

    // Sends the release alone, with no mouseDown before it, so the strip has to act on mouseUp
    // from the position in that one event.
    void clickAt(juce::Point<float> p, juce::ModifierKeys mods = leftButton())
    {
        chain.mouseUp(mouseEvent(chain, p, mods, p, false));
    }

    // Holds the kit's fonts while the strip paints, as the window's look does.
    ombry::ui::LookAndFeel lookAndFeel;
    // Declared before the chain because the chain is built from it. Members are destroyed in
    // reverse order, so the strip is gone before the processor.
    KorvaneProcessor processor;
    std::vector<juce::String> opened;
    ChainView chain{processor, [this](const juce::URL& url)
                    {
                        // Passing true keeps the query part of the address, which the promotion
                        // test compares.
                        opened.push_back(url.toString(true));
                        return true;
                    }};
    std::vector<int> selected, toggled;
};
} // namespace

// The points around the light follow from its geometry. Row 1's click zone is 35 pixels square and
// starts at (202.5, 96.5), so (203, 97) falls just inside and (202, 97) half a pixel outside,
// where the click counts as one on the row's body. A row spans x from 8 up to 242, with 242 itself
// excluded.
TEST(ChainView, ClickTable)
{
    struct Case
    {
        juce::Point<float> at;
        std::vector<int> selected, toggled;
        bool opensPage;
    };
    // clang-format off
    const Case cases[] = {
        { {100, 58},  {0}, {},  false },  // row 0's body
        { {100, 114}, {1}, {},  false },  // row 1's body
        { {220, 114}, {},  {1}, false },  // row 1's light: switches without changing the page
        { {203, 97},  {},  {1}, false },  // the light's click zone, top left corner
        { {202, 97},  {1}, {},  false },  // just left of it
        { {242, 58},  {},  {},  false },  // the row's right edge lies outside it
        { {100, 85},  {},  {},  false },  // between two rows, above the promotion
        { {8, 236},   {},  {},  true  },  // the promotion's top left corner
        { {241, 457}, {},  {},  true  },  // and its last pixel
        { {8, 458},   {},  {},  false },  // below it
        { {125, 300}, {},  {},  true  },  // a locked card
        { {125, 440}, {},  {},  true  },  // the button
    };
    // clang-format on
    for (const auto& c : cases)
    {
        // A new strip for each case keeps the records down to that single click.
        RecordedChain t;
        t.clickAt(c.at);
        EXPECT_EQ(t.selected, c.selected) << c.at.toString();
        EXPECT_EQ(t.toggled, c.toggled) << c.at.toString();
        EXPECT_EQ(t.opened.size(), c.opensPage ? 1u : 0u) << c.at.toString();
    }
}

TEST(ChainView, TheRightButtonDoesNothing)
{
    RecordedChain t;
    // A row body, a light and a locked card: with the left button these points select, toggle and
    // open a page.
    for (auto p : {juce::Point<float>(100, 58), {220, 114}, {125, 300}})
        t.clickAt(p, rightButton());
    EXPECT_TRUE(t.selected.empty());
    EXPECT_TRUE(t.toggled.empty());
    EXPECT_TRUE(t.opened.empty());
}

TEST(ChainView, PromotionOpensBravikInTheLanguage)
{
    RecordedChain t;
    t.clickAt({125, 300});
    // The field is changed directly between two clicks on the same strip, so the address has to be
    // put together at click time. Only the "/fr" folder differs, while the query stays the same.
    t.chain.french = true;
    t.clickAt({125, 300});
    const juce::String query = "bravik.html?utm_source=korvane&utm_medium=plugin&utm_campaign=gratuit";
    // Stops the test here if a click was lost, since the lines below index into the list.
    ASSERT_EQ(t.opened.size(), 2u);
    EXPECT_EQ(t.opened[0], quarn::siteRoot() + "/" + query);
    EXPECT_EQ(t.opened[1], quarn::siteRoot() + "/fr/" + query);
}

TEST(ChainView, TempoTextDropsTheDecimalOfAWholeTempo)
{
    EXPECT_EQ(ChainView::tempoText(120.0), "120 BPM");
    EXPECT_EQ(ChainView::tempoText(97.5), "97.5 BPM");
    // 140.04 is not whole, so it keeps a decimal although that decimal rounds to 0. The choice
    // depends on the tempo itself and not on the rounded text.
    EXPECT_EQ(ChainView::tempoText(140.04), "140.0 BPM");
}

TEST(ChainView, HoverCoversThePromotionAsAWhole)
{
    RecordedChain t;
    struct Case
    {
        juce::Point<float> at;
        // A row number, or one of the strip's two constants for the promotion and for nothing.
        int hover;
    };
    const Case cases[] = {{{100, 58}, 0},
                          {{100, 170}, 2},
                          {{100, 85}, ChainView::noHover},
                          {{30, 240}, ChainView::promotionHover},
                          {{125, 300}, ChainView::promotionHover},
                          {{125, 440}, ChainView::promotionHover},
                          {{4, 300}, ChainView::noHover}};
    for (const auto& c : cases)
    {
        t.chain.mouseMove(mouseEvent(t.chain, c.at, {}, c.at, false));
        EXPECT_EQ(t.chain.hovered, c.hover) << c.at.toString();
    }
    t.chain.mouseExit(mouseEvent(t.chain, {0, 0}, {}, {0, 0}, false));
    EXPECT_EQ(t.chain.hovered, ChainView::noHover);
}

TEST(ChainView, TooltipsInBothLanguages)
{
    RecordedChain t;
    const auto rowTip = t.chain.tooltipAt({100, 114});
    // The tip is the module's description followed by a hint, so its two ends are checked
    // separately. Both go through fromUTF8 because a plain char string given to juce::String is
    // meant to be ASCII, and the dot before the hint is not.
    EXPECT_TRUE(rowTip.startsWith(juce::String::fromUTF8(korvaneModules[1].descEn))) << rowTip;
    EXPECT_TRUE(rowTip.endsWith(juce::String::fromUTF8("  \xc2\xb7 Red light = on / off."))) << rowTip;
    EXPECT_TRUE(t.chain.tooltipAt({70, 290}).endsWith(juce::String::fromUTF8("  \xc2\xb7 In Bravik.")));
    EXPECT_TRUE(t.chain.tooltipAt({30, 240}).startsWith("Korvane is three modules of Bravik"));
    EXPECT_EQ(t.chain.tooltipAt({100, 85}), "");

    t.chain.french = true;
    EXPECT_TRUE(t.chain.tooltipAt({100, 114})
                    .endsWith(juce::String::fromUTF8("  \xc2\xb7 Voyant rouge = marche / arr\xc3\xaat.")));
    EXPECT_TRUE(t.chain.tooltipAt({70, 290}).endsWith(juce::String::fromUTF8("  \xc2\xb7 Dans Bravik.")));
    EXPECT_TRUE(t.chain.tooltipAt({30, 240}).startsWith("Korvane, ce sont trois modules de Bravik"));
}

TEST(ChainView, LayoutAtThePanelSize)
{
    RecordedChain t;
    // Rows are 48 high and 56 apart: row 2 starts at 146, which puts row 0 at 34 with its middle
    // at 58. The light is centred there, at (220, 58), and its click zone adds 12 pixels on each
    // side: 11 + 24 = 35.
    EXPECT_EQ(t.chain.rowBounds(2), juce::Rectangle<float>(8, 146, 234, 48));
    EXPECT_EQ(t.chain.lightBounds(0), juce::Rectangle<float>(214.5f, 52.5f, 11, 11));
    EXPECT_EQ(t.chain.lightClickZone(0), juce::Rectangle<float>(202.5f, 40.5f, 35, 35));
    EXPECT_EQ(t.chain.buttonBounds(), juce::Rectangle<float>(12, 420, 226, 36));
    // Six cards in two columns and three rows, inside the locked grid.
    for (int j = 0; j < ChainView::numLockedCards; ++j)
        EXPECT_TRUE(t.chain.gridBounds().contains(t.chain.cardBounds(j))) << j;
    // Card 1 lies to the right of card 0 with a 6 pixel gap, so the cards are numbered across a
    // row first.
    EXPECT_FLOAT_EQ(t.chain.cardBounds(1).getX() - t.chain.cardBounds(0).getRight(), 6.0f);
}

TEST(ChainView, SelectedRowAndLightsAreDrawnFromTheState)
{
    KitThemeGuard guard;
    KitThemeGuard::useTheme(0);
    RecordedChain t;
    // Switches off the module of row 1, while row 0 keeps its default state. The two lights can
    // then be compared in one picture.
    controltest::parameter(t.processor, "dly_on").setValueNotifyingHost(0.0f);

    // A software image keeps its pixels in ordinary memory, which makes the reads below
    // independent of the platform's own image type.
    juce::Image image(juce::Image::ARGB, 250, 468, true, juce::SoftwareImageType());
    {
        // The inner block ends the drawing context before any pixel is read.
        juce::Graphics g(image);
        t.chain.paintEntireComponent(g, true);
    }
    // The selected row's accent bar, and the lens of an on and an off module.
    EXPECT_EQ(image.getPixelAt(13, 58), ombry::ui::Palette::accent);
    const auto on = image.getPixelAt(220, 58);
    const auto off = image.getPixelAt(220, 114);
    // getRed and getGreen return bytes that are widened to int here, so adding 60 cannot wrap
    // around.
    EXPECT_GT(on.getRed(), on.getGreen() + 60) << on.toString();
    EXPECT_LT(off.getBrightness(), 0.3f) << off.toString();
}
