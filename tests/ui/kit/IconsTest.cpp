/*
 * Paints icons into small transparent images and checks the pixels. Known names must leave ink
 * inside their square, unknown names must leave none, and section names must give the same picture
 * as the icon they stand for. The lambdas passed to paint also carry out the painter's return
 * value, so the answer and the pixels can be checked together.
 */
#include "ui/kit/Icons.h"
#include "ui/kit/KitImages.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
juce::Image paint(int width, int height, const std::function<void(juce::Graphics&)>& painter)
{
    auto image = kitimages::blank(width, height);
    juce::Graphics g(image);
    painter(g);
    return image;
}

juce::Image icon(const juce::String& name, juce::Rectangle<float> area = {0, 0, 48, 48})
{
    return paint(48, 48, [&](juce::Graphics& g) { ombry::ui::drawIcon(g, name, area, juce::Colours::white); });
}

juce::Image sectionIcon(const juce::String& name)
{
    return paint(48, 48,
                 [&](juce::Graphics& g) {
                     ombry::ui::drawSectionIcon(g, name, {0, 0, 48, 48}, juce::Colours::white);
                 });
}
} // namespace

TEST(Icons, EveryNamedIconDraws)
{
    // The count is written out, so adding or removing an icon means changing this number along
    // with the list in KitImages.h.
    EXPECT_EQ(std::size(kitimages::allIconNames), 66u);
    for (const char* name : kitimages::allIconNames)
    {
        // Starts as the opposite of the expected answer, so the check passes only if drawIcon's
        // result was really stored.
        bool known = false;
        auto image = paint(48, 48,
                           [&](juce::Graphics& g) {
                               known = ombry::ui::drawIcon(g, name, {0, 0, 48, 48}, juce::Colours::white);
                           });
        EXPECT_TRUE(known) << name;
        EXPECT_FALSE(kitimages::isBlank(image)) << name;
        // The grid is 24 units with a margin: nothing may spill over the edges of its square.
        EXPECT_TRUE(juce::Rectangle<int>(0, 0, 48, 48).contains(kitimages::inkBounds(image))) << name;
    }
}

TEST(Icons, UnknownNamesDrawNothing)
{
    // Names must match exactly: a capital letter or a trailing space is enough to miss. "mix" is a
    // section name and is known only to drawSectionIcon.
    for (const char* name : {"", "Play", "play ", "grit", "chevrond", "mix"})
    {
        bool known = true;
        auto image = paint(48, 48,
                           [&](juce::Graphics& g) {
                               known = ombry::ui::drawIcon(g, name, {0, 0, 48, 48}, juce::Colours::white);
                           });
        EXPECT_FALSE(known) << name;
        EXPECT_TRUE(kitimages::isBlank(image)) << name;
    }
}

TEST(Icons, GridIsCentredInTheSquareOfTheShorterSide)
{
    // "x" spans grid units 6..18: in a 48 x 24 rectangle that is pixels 18..30 across.
    auto image = paint(48, 24,
                       [](juce::Graphics& g) {
                           ombry::ui::drawIcon(g, "x", {0, 0, 48, 24}, juce::Colours::white);
                       });
    // One grid unit is 24 / 24 = 1 px here and the square starts at (48 - 24) / 2 = 12, so units 6
    // to 18 land on 18 to 30. The ink may be up to 15 px wide to leave room for the thickness of
    // the stroke.
    const auto ink = kitimages::inkBounds(image);
    EXPECT_NEAR(ink.getCentreX(), 24, 1);
    EXPECT_NEAR(ink.getCentreY(), 12, 1);
    EXPECT_LE(ink.getWidth(), 15);
    EXPECT_GE(ink.getWidth(), 12);
}

TEST(Icons, SectionNamesMapOntoIcons)
{
    // The first five sections have a different name from their icon; the last three are icon names
    // already and must pass through unchanged.
    const std::vector<std::pair<const char*, const char*>> aliases = {
        {"mix", "mixknob"},  {"output", "speaker"}, {"air", "wind"},    {"breath", "wind"},
        {"space", "planet"}, {"echo", "echo"},      {"cloud", "cloud"}, {"lock", "lock"},
    };
    for (const auto& [section, iconName] : aliases)
        EXPECT_TRUE(kitimages::samePixels(sectionIcon(section), icon(iconName))) << section;
}

TEST(Icons, UnknownSectionGetsACentredDot)
{
    const auto dot = paint(48, 48,
                           [](juce::Graphics& g)
                           {
                               g.setColour(juce::Colours::white);
                               // The dot's diameter is 0.3 of the 48 px side, that is 14.4 px. The
                               // pixels must match exactly, so it is painted here with the same
                               // size, centre and colour.
                               g.fillEllipse(juce::Rectangle<float>(14.4f, 14.4f).withCentre({24, 24}));
                           });
    for (const char* name : {"grit", ""})
        EXPECT_TRUE(kitimages::samePixels(sectionIcon(name), dot)) << name;
}
