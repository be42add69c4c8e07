/*
 * Draws the chain strip and turns mouse positions into row, light and promotion actions. The
 * bounds methods compute the layout from the component's current size, and painting, hover,
 * tooltips and clicks share them, so what is drawn and what reacts stay together. The strip
 * changes no module or page itself: clicks go out through onToggle and onSelect, and the results
 * come back through the processor's parameters and the page field. Hover is kept in one number
 * that stands for a row, the promotion or nothing.
 */
#include "ui/editor/ChainView.h"

#include "ui/editor/KorvaneTables.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"
#include "update/SiteRoot.h"

#include <cmath>
#include <cstdio>

namespace
{
using namespace ombry::ui;

// Rows start at 34, 90 and 146, and the last ends at 194. The tempo line fills 206 to 228, where
// the separator is drawn, and the promotion begins at 236. A change to one of these values shifts
// or overlaps its neighbours.
constexpr float rowTop = 34.0f;
constexpr float rowPitch = 56.0f;
constexpr float rowHeight = 48.0f;
constexpr float promotionTop = 236.0f;

// Bravik's other modules, shown locked below the chain.
struct LockedCard
{
    ombry::Txt name;
    const char* iconName;
    int accentIndex;
    ombry::Txt tip;
};

// Listed in grid order, left to right and then down, since cardBounds and the tooltip lookup use
// the same index. Each entry needs an icon name and an accent index, because painting uses both
// without a check.
const LockedCard lockedCards[ChainView::numLockedCards] = {
    {{"Tuning", "Justesse"}, "note", 7, {"Gentle pitch correction.", "Correction de justesse en douceur."}},
    {{"De-esser", "De-esseur"}, "feather", 8, {"Tames harsh S sounds.", "Adoucit les S qui sifflent."}},
    {{"Compressor", "Compresseur"}, "bolt", 9, {"Keeps your voice steady.", "Garde ta voix régulière."}},
    {{"EQ", "Égaliseur"}, "sliders", 10, {"Shapes the tone of your voice.", "Sculpte le timbre de ta voix."}},
    {{"Saturation", "Saturation"}, "flame", 11, {"Warmth and presence.", "Chaleur et présence."}},
    {{"Doubler", "Doubleur"}, "copies", 12, {"A wider, doubled voice.", "Une voix doublée, plus large."}},
};

const ombry::Txt chainTitle{"CHAIN", "CHAÎNE"};
const ombry::Txt tempoPrefix{"Delay in time with your beat: ", "Delay au tempo de ta prod : "};
const ombry::Txt promotionTitle{"FULL CHAIN IN BRAVIK", "LA SUITE DANS BRAVIK"};
const ombry::Txt buttonText{"DISCOVER BRAVIK", "DÉCOUVRIR BRAVIK"};
const ombry::Txt promotionTip{
    "Korvane is three modules of Bravik, the full vocal chain by Quarn Rodirudir. Click to discover Bravik.",
    "Korvane, ce sont trois modules de Bravik, la chaîne vocale complète de Quarn Rodirudir. Clique pour "
    "découvrir Bravik."};
// The suffixes begin with spaces because they are appended directly to the tip.
const ombry::Txt cardTipSuffix{"  · In Bravik.", "  · Dans Bravik."};
const ombry::Txt rowTipSuffix{"  · Red light = on / off.", "  · Voyant rouge = marche / arrêt."};

juce::String utf8(const char* text)
{
    // The tables hold UTF-8 bytes, which need an explicit conversion for accented letters. A null
    // pointer gives an empty string.
    return text != nullptr ? juce::String::fromUTF8(text) : juce::String();
}

juce::Colour fixed(juce::uint32 argb)
{
    return themed(juce::Colour(argb));
}
} // namespace

ChainView::ChainView(ombry::ProcessorBase& p, Launcher launcher) : processor(&p), launch(std::move(launcher))
{
    // An empty launcher is replaced here, so a click on the promotion has something to call after
    // construction.
    if (!launch)
        launch = [](const juce::URL& url) { return url.launchInDefaultBrowser(); };
}

ChainView::~ChainView()
{
    // Drops the owner's callbacks before the members and the base classes are torn down.
    onSelect = nullptr;
    onToggle = nullptr;
}

juce::URL ChainView::promoPageUrl(bool french)
{
    // French pages sit under an extra "fr/" folder, while the rest of the address is the same for
    // both languages.
    return juce::URL(quarn::siteAddress(juce::String(french ? "fr/" : "") +
                                        "bravik.html?utm_source=korvane&utm_medium=plugin&utm_campaign=gratuit"));
}

juce::String ChainView::tempoText(double bpm)
{
    char buffer[64];
    // 120.0 gives "120 BPM" and 92.5 gives "92.5 BPM". The test looks at the value before
    // rounding, so 127.96 shows as "128.0 BPM".
    std::snprintf(buffer, sizeof(buffer), bpm == std::floor(bpm) ? "%.0f" : "%.1f", bpm);
    return juce::String(buffer) + " BPM";
}

juce::Rectangle<float> ChainView::rowBounds(int row) const
{
    const auto w = static_cast<float>(getWidth());
    // The strip keeps 8 pixels free on each side, and the width stops at zero when the component
    // is narrower than 16.
    return {8.0f, rowTop + rowPitch * static_cast<float>(row), juce::jmax(0.0f, w - 16.0f), rowHeight};
}

juce::Rectangle<float> ChainView::lightBounds(int row) const
{
    const auto r = rowBounds(row);
    // The light's centre lies 22 pixels from the row's right edge and 24 down, half of the row
    // height; 5.5 is half of its size.
    return {r.getRight() - 22.0f - 5.5f, r.getY() + 24.0f - 5.5f, 11.0f, 11.0f};
}

juce::Rectangle<float> ChainView::lightClickZone(int row) const
{
    const auto r = rowBounds(row);
    // A 35-pixel square around the same centre as the light: 39.5 - 17.5 = 22 and 6.5 + 17.5 = 24.
    // It has to move along with lightBounds.
    return {r.getRight() - 39.5f, r.getY() + 6.5f, 35.0f, 35.0f};
}

juce::Rectangle<float> ChainView::promotionBounds() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // The height of h - 246 ends the area 10 pixels above the bottom edge: 236 + h - 246 = h - 10.
    return {8.0f, promotionTop, w - 16.0f, h - 246.0f};
}

juce::Rectangle<float> ChainView::gridBounds() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // The grid ends at 264 + h - 312 = h - 48, exactly where the button begins.
    return {12.0f, 264.0f, w - 24.0f, h - 312.0f};
}

juce::Rectangle<float> ChainView::cardBounds(int card) const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // Cards sit 6 pixels inside the grid, with gaps of 6 between two columns and three rows. At
    // 252 x 600 a card is (216 - 6) / 2 = 105 wide and (276 - 12) / 3 = 88 high, and card 3, in
    // the second column and row, starts at x = 18 + 111 = 129 and y = 270 + 94 = 364.
    const float cw = (juce::jmax(0.0f, w - 36.0f) - 6.0f) / 2.0f;
    const float ch = (juce::jmax(0.0f, h - 324.0f) - 12.0f) / 3.0f;
    return {18.0f + static_cast<float>(card % 2) * (cw + 6.0f), 270.0f + static_cast<float>(card / 2) * (ch + 6.0f), cw,
            ch};
}

juce::Rectangle<float> ChainView::buttonBounds() const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    return {12.0f, h - 48.0f, w - 24.0f, 36.0f};
}

bool ChainView::promotionContains(juce::Point<float> p) const
{
    const auto w = static_cast<float>(getWidth());
    const auto h = static_cast<float>(getHeight());
    // Repeats the edges of promotionBounds, with the right and bottom ones left out, so the two
    // must be changed together.
    return 8.0f <= p.x && p.x < w - 8.0f && promotionTop <= p.y && p.y < h - 10.0f;
}

int ChainView::hoverAt(juce::Point<float> p) const
{
    // Rows give 0 to 2. The 8-pixel gaps between them, the title and the tempo line give noHover.
    for (int i = 0; i < numRows; ++i)
        if (rowBounds(i).contains(p))
            return i;
    return promotionContains(p) ? promotionHover : noHover;
}

juce::String ChainView::tooltipAt(juce::Point<float> p) const
{
    const int hit = hoverAt(p);
    // The promotion has to be handled before the row case: its value, 10, is also at least 0 and
    // would index past the modules.
    if (hit == promotionHover)
    {
        // Each card has its own tip, while the gaps, the heading and the button fall back to the
        // general one.
        for (int j = 0; j < numLockedCards; ++j)
            if (cardBounds(j).contains(p))
                return lockedCards[j].tip.get(french) + cardTipSuffix.get(french);
        return promotionTip.get(french);
    }
    if (hit >= 0)
    {
        const auto& module = korvaneModules[static_cast<size_t>(hit)];
        return utf8(french ? module.descFr : module.descEn) + rowTipSuffix.get(french);
    }
    return {};
}

bool ChainView::moduleIsOn(int row) const
{
    // Read from the parameter on each call, so no second copy of the state can drift from it. This
    // class does not repaint when a parameter changes, so that repaint has to come from outside.
    return processor->paramValue(korvaneModules[static_cast<size_t>(row)].onParamId) > 0.5f;
}

void ChainView::mouseMove(const juce::MouseEvent& e)
{
    const int now = hoverAt(e.position);
    // Mouse moves arrive often, so the strip is redrawn just when the pointer enters another zone.
    if (now != hovered)
    {
        hovered = now;
        repaint();
    }
    setMouseCursor(hovered >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Set on every move and not just on a zone change, because the locked cards share one hover
    // value but have different tips.
    setTooltip(tooltipAt(e.position));
}

void ChainView::mouseExit(const juce::MouseEvent&)
{
    if (hovered >= 0)
    {
        hovered = noHover;
        repaint();
    }
}

void ChainView::mouseUp(const juce::MouseEvent& e)
{
    // The right button belongs to the host parameter menu, as everywhere on the panel.
    if (e.mods.isRightButtonDown() || e.mods.isPopupMenu())
        return;

    for (int i = 0; i < numRows; ++i)
    {
        if (!rowBounds(i).contains(e.position))
            continue;
        // The light lies inside its row, so it is tested first and a click on it does not also
        // select the row.
        if (lightClickZone(i).contains(e.position))
        {
            if (onToggle)
                onToggle(i);
        }
        else if (onSelect)
        {
            onSelect(i);
        }
        // Comes after the callback, so the repaint shows the page or module state that the click
        // led to.
        repaint();
        return;
    }
    // The position is that of the release, so letting go outside every zone does nothing.
    if (promotionContains(e.position) && launch)
        launch(promoPageUrl(french));
}

void ChainView::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour(Palette::well);
    g.fillRoundedRectangle(bounds, 10.0f);
    drawBevel(g, bounds, 10.0f, false);

    g.setFont(boldFont(13.0f));
    g.setColour(Palette::textSoft);
    drawSpacedText(g, chainTitle.get(french), {16.0f, 4.0f, 140.0f, 28.0f}, juce::Justification::centredLeft, 2.4f);

    for (int i = 0; i < numRows; ++i)
        paintRow(g, i);

    const auto lastRow = rowBounds(numRows - 1);
    // Placed from the last row's bounds, so it follows the rows if their layout changes.
    const juce::Rectangle<float> tempoLine(16.0f, lastRow.getBottom() + 12.0f, static_cast<float>(getWidth()) - 32.0f,
                                           22.0f);
    g.setFont(regularFont(14.0f));
    g.setColour(Palette::textMuted);
    // A relaxed read is enough, as the tempo is a single value and nothing else is read along with
    // it. The text stays on one line and may be squeezed to 80 % of its width.
    g.drawFittedText(tempoPrefix.get(french) + tempoText(processor->hostTempo.load(std::memory_order_relaxed)),
                     tempoLine.toNearestInt(), juce::Justification::centredLeft, 1, 0.8f);

    paintPromotion(g);
}

void ChainView::paintRow(juce::Graphics& g, int i)
{
    const auto& module = korvaneModules[static_cast<size_t>(i)];
    const auto r = rowBounds(i);
    const bool on = moduleIsOn(i);
    const bool selected = i == page;

    // Selection wins over hover, so the current page's row looks the same with the pointer on it.
    if (selected)
    {
        drawCardBackground(g, r, 8.0f, fixed(0xff5c5d63), fixed(0xff34353a), 0.8f);
        drawBevel(g, r, 8.0f, true);
        g.setColour(Palette::accent);
        g.fillRoundedRectangle(
            juce::Rectangle<float>(4.0f, r.getHeight() - 16.0f).withCentre({r.getX() + 5.0f, r.getCentreY()}), 2.0f);
    }
    else if (hovered == i)
    {
        g.setColour(classicColours::white.withAlpha(0.07f));
        g.fillRoundedRectangle(r, 8.0f);
    }

    g.setFont(boldFont(14.0f));
    g.setColour(selected ? Palette::text : Palette::textMuted);
    g.drawText(juce::String(i + 1), juce::Rectangle<float>(r.getX() + 7.0f, r.getY(), 21.0f, 48.0f),
               juce::Justification::centredRight, false);

    // The icon's colour follows the module's on state alone, so a selected module that is off
    // still shows a muted icon.
    drawSectionIcon(g, module.iconName, {r.getX() + 34.0f, r.getCentreY() - 12.0f, 24.0f, 24.0f},
                    on ? accentColour(module.accentIndex) : Palette::textMuted);

    g.setFont(boldFont(17.5f));
    g.setColour(!on ? Palette::textMuted : (selected ? classicColours::white : Palette::text));
    // The title starts at 68 and ends 32 pixels before the row's right edge, just clear of the
    // light's bezel, which begins at 22 + 5.5 + 3 = 30.5.
    g.drawText(utf8(french ? module.titleFr : module.titleEn),
               juce::Rectangle<float>(r.getX() + 68.0f, r.getY(), r.getWidth() - 100.0f, 48.0f),
               juce::Justification::centredLeft, false);

    paintLight(g, lightBounds(i), on);
}

void ChainView::paintLight(juce::Graphics& g, juce::Rectangle<float> r, bool on)
{
    // The light is built from back to front: bezel, dark ring, glow when on, lens and reflection.
    // Each ellipse derives from r, so the light can be resized as a whole.
    const auto bezel = r.expanded(3.0f);
    g.setGradientFill(
        juce::ColourGradient::vertical(fixed(0xff6a6b70), bezel.getY(), fixed(0xff1b1c1f), bezel.getBottom()));
    g.fillEllipse(bezel);

    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(178)));
    g.fillEllipse(r.expanded(0.8f));

    if (on)
    {
        g.setColour(Palette::recordRed.withAlpha(static_cast<juce::uint8>(56)));
        g.fillEllipse(r.expanded(6.0f));
        g.setGradientFill(
            juce::ColourGradient::vertical(Palette::recordRed, r.getY(), fixed(0xffffb8ad), r.getBottom()));
    }
    else
    {
        g.setGradientFill(
            juce::ColourGradient::vertical(fixed(0xff111214), r.getY(), fixed(0xff3a3b40), r.getBottom()));
    }
    // Uses the gradient set by whichever branch ran. The glow must be filled before that gradient
    // is set, because setting a colour replaces the current fill.
    g.fillEllipse(r);

    g.setColour(classicColours::white.withAlpha(on ? 0.55f : 0.18f));
    // The reflection sits up and to the left of the centre, with its size and offset given as
    // fractions of the light.
    g.fillEllipse(juce::Rectangle<float>(0.36f * r.getWidth(), 0.26f * r.getHeight())
                      .withCentre({r.getCentreX() - 0.14f * r.getWidth(), r.getY() + 0.28f * r.getHeight()}));
}

void ChainView::paintPromotion(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth());
    // The promotion lights up as a whole, since a click on it opens the same page wherever it
    // lands.
    const bool lit = hovered == promotionHover;
    const auto headingColour = lit ? Palette::accent : Palette::textSoft;

    g.setColour(Palette::outline.withAlpha(0.6f));
    g.fillRect(juce::Rectangle<float>(16.0f, 228.0f, w - 32.0f, 1.0f));

    const auto area = promotionBounds();
    g.setFont(boldFont(12.5f));
    g.setColour(headingColour);
    drawSpacedText(g, promotionTitle.get(french), area.withHeight(24.0f).withTrimmedLeft(8.0f),
                   juce::Justification::centredLeft, 1.6f);
    drawSectionIcon(g, "lock", juce::Rectangle<float>(12.0f, 12.0f).withCentre({w - 22.0f, 248.0f}), headingColour);

    const auto grid = gridBounds();
    g.setColour(classicColours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(grid, 8.0f);
    g.setColour(Palette::outline.withAlpha(0.8f));
    g.drawRoundedRectangle(grid.reduced(0.5f), 8.0f, 1.0f);

    // Made once before the loop, as the cards share the font.
    const auto cardFont = makeFont(nunitoBoldSlot, 15.81f, "Segoe UI");
    for (int j = 0; j < numLockedCards; ++j)
    {
        const auto& card = lockedCards[j];
        const auto cell = cardBounds(j);
        const auto a = accentColour(card.accentIndex);
        g.setColour(a.withAlpha(lit ? 0.16f : 0.09f));
        g.fillRoundedRectangle(cell, 6.0f);
        g.setColour(a.withAlpha(lit ? 0.6f : 0.3f));
        g.drawRoundedRectangle(cell.reduced(0.5f), 6.0f, 1.0f);
        drawSectionIcon(g, card.iconName,
                        juce::Rectangle<float>(16.0f, 16.0f).withCentre({cell.getX() + 17.0f, cell.getCentreY()}), a);
        g.setFont(cardFont);
        g.setColour(lit ? Palette::text : Palette::text.withAlpha(0.88f));
        // The name gets what is left after 31 pixels for the icon and 4 on the right, and may
        // shrink to 85 % of its width before it is cut.
        g.drawFittedText(
            card.name.get(french),
            juce::Rectangle<float>(cell.getX() + 31.0f, cell.getY(), cell.getWidth() - 35.0f, cell.getHeight())
                .toNearestInt(),
            juce::Justification::centredLeft, 1, 0.85f);
    }

    const auto button = buttonBounds();
    drawCardBackground(g, button, 7.0f, lit ? fixed(0xff5c5d63) : fixed(0xff3a3b40),
                       lit ? fixed(0xff3a3b40) : fixed(0xff26272b), 0.6f);
    drawBevel(g, button, 7.0f, true);
    g.setColour(Palette::accent.withAlpha(lit ? 1.0f : 0.7f));
    g.drawRoundedRectangle(button.reduced(1.0f), 7.0f, 1.4f);
    g.setFont(boldFont(14.0f));
    g.setColour(lit ? Palette::text : Palette::textSoft);
    drawSpacedText(g, buttonText.get(french), button.reduced(14.0f, 0.0f), juce::Justification::centred, 1.4f);
    drawSectionIcon(g, "chevronR",
                    juce::Rectangle<float>(12.0f, 12.0f).withCentre({button.getRight() - 18.0f, button.getCentreY()}),
                    Palette::accent);
}
