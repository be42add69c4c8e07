/*
 * Builds a plugin panel from a list of section specs, lays it out, translates it and paints it.
 * The constructor takes the mix and output entries out of the specs, creates widgets for the
 * parameters the processor has, connects the callbacks and starts the timer last. From then on
 * sectionSpecs[i] and sections[i] describe the same section, and layout, tab switching,
 * translation and painting all rely on that pairing. resized() places the fixed controls and hands
 * the remaining area to layoutSections(), which showTab() also reaches by calling resized(). The
 * timer runs the animation step and polls the mouse for the hint that drawBottomLine() shows.
 */
#include "ui/editor/Panel.h"

#include "platform/Platform.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Themes.h"

#include <cmath>

namespace ombry::ui
{
namespace
{
// 33 ms gives about 30 ticks a second, so the repaint on every fifth tick comes roughly every 165
// ms.
constexpr int timerIntervalMs = 33;
// The hint strip repaints on a change, and otherwise on every fifth tick.
constexpr int hintRepaintTicks = 5;

// French is used when it is both asked for and present; an entry with a null French text falls
// back to the English one.
juce::String pickText(bool french, const char* en, const char* fr)
{
    if (french && fr != nullptr)
        return textOf(fr);
    return textOf(en);
}

// Null and the empty string both mean that an entry names no parameter, so such an entry is never
// looked up in the parameter state.
bool hasId(const char* id)
{
    return id != nullptr && *id != 0;
}

bool sameId(const char* id, const char* wanted)
{
    return id != nullptr && std::strcmp(id, wanted) == 0;
}

// The info sign in front of a hint: a ring with an "i", drawn so that it needs no glyph.
void drawInfoSign(juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour)
{
    // The sign is fitted to the shorter side and centred, and its dot and stem are fractions of
    // that diameter. At d = 10 the dot is 1.4 wide and starts 2.2 below the top, and the stem runs
    // from 4.2 to 7.8.
    const auto d = juce::jmin(area.getWidth(), area.getHeight());
    const auto circle = area.withSizeKeepingCentre(d, d);
    g.setColour(colour);
    g.drawEllipse(circle.reduced(0.75f), 1.3f);
    const auto cx = circle.getCentreX();
    g.fillEllipse(cx - d * 0.07f, circle.getY() + d * 0.22f, d * 0.14f, d * 0.14f);
    g.fillRoundedRectangle(cx - d * 0.065f, circle.getY() + d * 0.42f, d * 0.13f, d * 0.36f, d * 0.05f);
}
} // namespace

Panel::Panel(ProcessorBase& p, Txt productTitle, std::vector<SectionSpec>&& specs, int width, int height, bool unused)
    : processor(p), controls(p, *this), title(productTitle), sectionSpecs(std::move(specs))
{
    juce::ignoreUnused(unused);
    clock = [] { return platform::highResolutionMs() / 1000.0; };

    // "mix" and "sortie" belong to the Output column, whatever section names them.
    for (auto& spec : sectionSpecs)
    {
        // The entry is copied to mixSpec or outputSpec before erase() destroys it. erase() returns
        // the next element, so the iterator is advanced by hand only when nothing was removed. If
        // several sections name the same id, the last one supplies the texts.
        auto& knobs = spec.knobs;
        for (auto it = knobs.begin(); it != knobs.end();)
        {
            if (sameId(it->paramId, "mix") || sameId(it->paramId, "sortie"))
            {
                (sameId(it->paramId, "mix") ? mixSpec : outputSpec) = *it;
                it = knobs.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    auto* state = processor.getParameterState();
    // The test that decides whether a widget is built. updateTexts() repeats the same three
    // conditions to match specs to widgets, so both places have to change together.
    const auto exists = [state](const char* id) { return state != nullptr && hasId(id) && state->getParameter(id); };

    if (exists("mix"))
    {
        // No section named "mix", so the knob gets built-in texts. An entry taken from a section
        // keeps its own.
        if (!hasId(mixSpec.paramId))
            mixSpec = {"mix",
                       "mix",
                       "Mix",
                       "Mix",
                       "Original / processed balance (dry / wet).",
                       "Dosage original / traité (dry / wet)."};
        mixKnob = std::make_unique<Knob>(*state, "mix", "mix");
        addAndMakeVisible(*mixKnob);
    }
    if (exists("sortie"))
    {
        if (!hasId(outputSpec.paramId))
            outputSpec = {"sortie",
                          "output",
                          "Output",
                          "Sortie",
                          "Output level (soft limiter built in).",
                          "Volume de sortie (limiteur doux intégré)."};
        outputKnob = std::make_unique<Knob>(*state, "sortie", "output");
        addAndMakeVisible(*outputKnob);
    }

    bool anyOnSecondTab = false;
    for (const auto& spec : sectionSpecs)
    {
        SectionWidgets widgets;
        // An entry without a parameter of this processor builds nothing.
        for (const auto& knob : spec.knobs)
            if (exists(knob.paramId))
            {
                widgets.knobs.push_back(std::make_unique<Knob>(*state, knob.paramId, textOf(knob.iconName)));
                addAndMakeVisible(*widgets.knobs.back());
            }
        for (const auto& choice : spec.choices)
            if (exists(choice.paramId))
            {
                widgets.choices.push_back(std::make_unique<Choice>(*state, choice.paramId));
                addAndMakeVisible(*widgets.choices.back());
            }
        // A section is added even when none of its entries produced a widget. Skipping empty ones
        // would shift sections against sectionSpecs, and later sections would get the wrong title,
        // tab and texts.
        sections.push_back(std::move(widgets));
        anyOnSecondTab = anyOnSecondTab || spec.tab == 1;
    }

    for (int i = 0; i < 2; ++i)
    {
        auto& tab = tabButtons[(size_t)i];
        tab.getProperties().set("tab", true);
        tab.setRadioGroupId(tabRadioGroup, juce::dontSendNotification);
        tab.setClickingTogglesState(true);
        // The two tabs form a radio group, so a click that turns one on turns the other off.
        // Testing the toggle state makes the callback act for the tab that is on and do nothing
        // for one that is off.
        tab.onClick = [this, i]
        {
            if (tabButtons[(size_t)i].getToggleState())
                showTab(i);
        };
        addAndMakeVisible(tab);
        // The tab buttons exist in either case but are shown only if some section sits on tab 1.
        // tabsHidden keeps paint() from drawing the strip behind them.
        tab.setVisible(anyOnSecondTab);
    }
    tabButtons[0].setToggleState(true, juce::dontSendNotification);
    tabsHidden = !anyOnSecondTab;

    controls.onLanguageChanged = [this] { updateTexts(); };

    // The widgets must exist by now, because a change of size runs resized(), which indexes
    // sections by sectionSpecs. During this constructor the virtual call reaches Panel::resized()
    // and not an override in a derived class, so a subclass has to do its own first layout.
    setSize(width, height);
    controls.updateTexts();
    showTab(0);
    // Clears whatever start time showTab() may have recorded, so the first selection of a tab does
    // not count as a switch.
    flashStart = 0.0;

    if (auto* bypass = state != nullptr ? state->getRawParameterValue("bypass") : nullptr)
    {
        // The fade is set straight to its end value, 1 or 0, so a panel opened while bypassed
        // starts in that state. The change callback is connected after this.
        bypassed = bypass->load() > 0.5f;
        bypassFade = bypassed ? 1.0f : 0.0f;
    }

    controls.onBypassChanged = [this](bool on) { bypassChanged(on); };

    if (platform::envOrEmpty("QUARN_SNAP_LOGO") == "1")
    {
        // Puts the logo in its hovered state, as if the hover had begun six seconds ago. With
        // logoFade at 1, paintLogo() works out an opacity of 0 and leaves out the product name.
        logoHover = true;
        eyeLevel = logoFade = 1.0f;
        hoverStart = now() - 6.0;
    }

    startTimer(timerIntervalMs);
}

Panel::~Panel()
{
    // timerCallback() uses members that are destroyed before the timer base class is, so the timer
    // is stopped while they all still exist.
    stopTimer();
}

void Panel::setKeyStrip(std::unique_ptr<PanelPart> strip)
{
    // The panel owns the strip, and a previous one is deleted by this assignment. A new strip gets
    // its language and bounds at once, since the earlier updateTexts() and resized() did not know
    // it. Null just removes the strip; no other control's position depends on it.
    keyStrip = std::move(strip);
    if (keyStrip != nullptr)
    {
        addAndMakeVisible(*keyStrip);
        keyStrip->setFrench(controls.french);
        resized();
    }
}

// ---- layout ---------------------------------------------------------------------------------

void Panel::resized()
{
    const int W = getWidth();
    const int H = getHeight();
    // R is the right margin, W - 24 for widths of 48 and more. The buttons on the right are placed
    // back from it.
    const int R = juce::jmax(W - 48, 0) + 24;
    constexpr int rowY = 69, rowH = 34;

    controls.languageButton.setBounds(R - 52, rowY, 52, rowH);
    controls.themeButton.setBounds(R - 104, rowY, 44, rowH);
    controls.zoomButton.setVisible(false);
    controls.zoomButton.setBounds({});
    controls.bypassButton.setBounds(R - 238, rowY, 124, rowH);
    // The preset group is laid out in a block 780 wide, centred in the space left of the bypass
    // button. At W = 1100, R is 1076, the bypass button starts at 838 and c is 29, so the preset
    // box runs from 371 to 621. A narrower window can make c negative.
    const int c = (controls.bypassButton.getX() - 780) / 2;
    controls.prevButton.setBounds(c + 300, rowY, 36, rowH);
    controls.presetBox.setBounds(c + 342, rowY, 250, rowH);
    controls.nextButton.setBounds(c + 598, rowY, 36, rowH);
    controls.undoButton.setBounds(c + 640, rowY, 34, rowH);
    controls.abButtons[0].setBounds(c + 688, rowY, 34, rowH);
    controls.abButtons[1].setBounds(c + 726, rowY, 34, rowH);
    controls.scanButton.setBounds(R - 81, 141, 78, 28);
    controls.pitchLabel.setBounds(R - 228, 138, 140, rowH);

    tabButtons[0].setBounds(24, 138, 116, rowH);
    tabButtons[1].setBounds(144, 138, 116, rowH);
    tempoBox = {272, 138, 216, rowH};
    // The row is chained with gaps of 12: tabs to 260, tempo 272 to 488, meter from 500. A width
    // of W - 836 ends the meter at W - 336, which is 12 before voiceBox() at W - 324. Moving one
    // box means adjusting its neighbours.
    meterBox = {500, 138, W - 836, rowH};
    if (keyStrip != nullptr)
        keyStrip->setBounds(24, 10, W - 48, 32);

    // Despite its name this holds a width, counted from the left margin at 24. With the output
    // column it is W - 248, so the sections end at W - 224, 16 before the column at W - 208. Below
    // a panel width of 232 the column takes the whole width and the sections get none.
    int sectionsRight = W - 48;
    outputColumn = {};
    if (!noOutputColumn)
    {
        const int y = topOffset + 190;
        const int h = H - topOffset - 234;
        if (W - 48 < 184)
        {
            outputColumn = {24, y, W - 48, h};
            sectionsRight = 0;
        }
        else
        {
            outputColumn = {W - 208, y, 184, h};
            sectionsRight = juce::jmax(W - 232 - 16, 0);
        }
    }

    // Starting at 190 and giving up 234 of the height puts the bottom edge at H - 44 before
    // insets, 16 above the 28 px bottom line. The nested jmax calls stop each subtraction at 0, so
    // large insets give an empty area and not a negative one.
    const juce::Rectangle<int> area{24 + insetLeft, topOffset + 190 + insetTop,
                                    juce::jmax(0, juce::jmax(0, sectionsRight - insetLeft) - insetRight),
                                    juce::jmax(0, juce::jmax(0, H - topOffset - 234 - insetTop) - insetBottom)};
    layoutSections(area);

    if (!outputColumn.isEmpty())
    {
        const int h = juce::jmax(outputColumn.getHeight(), 0);
        const int header = juce::jmin(h, 44);
        // E is the height left for the knobs after 44 for the title and 14 at the bottom. F
        // amounts to the smaller of E / 2 - 40 and 164, which leaves at least 80 between two
        // knobs. With H = 800 and no top offset the column is 566 high, E is 508 and F is 164, so
        // 180 stays free for the meters.
        int E = (h - header) - juce::jmin(h - header, 14);
        const int F = E / 2 < 204 ? E / 2 - 40 : 164;
        int top = outputColumn.getY() + header;
        const int width = juce::jmax(outputColumn.getWidth() - 16, 0);
        const int x = outputColumn.getX() + 8;
        if (outputKnob != nullptr)
        {
            const int knobH = juce::jmin(E, F);
            outputKnob->setBounds(x, top, width, knobH);
            E -= knobH;
            top += knobH;
        }
        if (mixKnob != nullptr)
        {
            const int knobH = juce::jmin(E, F);
            // The mix knob is aligned to the bottom of the remaining height, and the free space
            // therefore lies between it and the output knob, where paintOutputColumn() looks for
            // room for the meters.
            mixKnob->setBounds(x, top + E - knobH, width, knobH);
        }
    }
}

void Panel::layoutSections(juce::Rectangle<int> area)
{
    const auto count = sectionSpecs.size();
    // A unit is the width of one knob slot. A positive value in the spec wins; otherwise knobs
    // count one each and all choices beside them share one more, because they are stacked. Choices
    // without knobs stand side by side: three knobs and two choices make 4 units, two choices
    // alone make 2.
    const auto unitsOf = [this](size_t i)
    {
        const auto& spec = sectionSpecs[i];
        if (spec.units > 0)
            return spec.units;
        const int knobs = static_cast<int>(sections[i].knobs.size());
        const int choices = static_cast<int>(sections[i].choices.size());
        return knobs == 0 ? choices : knobs + (choices > 0 ? 1 : 0);
    };

    std::vector<size_t> shown;
    // Sections of the other tab get empty bounds, so no rectangle from an earlier layout stays
    // behind.
    for (size_t i = 0; i < count; ++i)
        if (sectionSpecs[i].tab == currentTab)
            shown.push_back(i);
        else
            sections[i].bounds = {};

    int bandCount = 1;
    for (auto i : shown)
        bandCount = juce::jmax(bandCount, sectionSpecs[i].row + 1);

    std::vector<float> weights((size_t)bandCount, 0.0f);
    std::vector<std::vector<size_t>> bands((size_t)bandCount);
    for (auto i : shown)
    {
        const int row = juce::jmax(0, sectionSpecs[i].row);
        const float w = sectionSpecs[i].rowWeight <= 0.0f ? 1.0f : sectionSpecs[i].rowWeight;
        // The heaviest section sets the weight of its row, and a weight of 0 or less counts as 1.
        // A row number without sections also gets weight 1 below, so a gap in the numbering still
        // takes up height.
        weights[(size_t)row] = juce::jmax(weights[(size_t)row], w);
        bands[(size_t)row].push_back(i);
    }
    float weightSum = 0.0f;
    for (auto& w : weights)
    {
        if (w <= 0.0f)
            w = 1.0f;
        weightSum += w;
    }

    int widestUnits = 1;
    for (const auto& band : bands)
    {
        int sum = 0;
        for (auto i : band)
            sum += unitsOf(i);
        widestUnits = juce::jmax(widestUnits, sum);
    }
    // One unit width serves all rows, taken from the row with the most units, so knobs tend to the
    // same size everywhere. A width of 852 and 5 units give 836 / 5 = 167; the cap is 210.
    const int u = juce::jmin((area.getWidth() - 16) / widestUnits, 210);

    const int availableHeight = area.getHeight() - 16 * bandCount + 16;
    int bandY = area.getY();
    for (size_t b = 0; b < bands.size(); ++b)
    {
        // The gaps of 16 between rows are already taken off. A height of 516 with two rows
        // weighted 1 and 1.5 leaves 500, which becomes 200 and 300.
        const int bandH = static_cast<int>(static_cast<float>(availableHeight) * weights[b] / weightSum);
        const auto& band = bands[b];
        const int n = static_cast<int>(band.size());
        int bandUnits = 0;
        for (auto i : band)
            bandUnits += unitsOf(i);
        const int A = area.getWidth() - 16 * n + 16;

        int x = area.getX();
        for (int k = 0; k < n; ++k)
        {
            const auto i = band[(size_t)k];
            const int units = unitsOf(i);
            // Width is shared by units, and the last section takes what is left so that integer
            // division leaves no gap at the right edge. For 4 and 3 units in a width of 852, A is
            // 836: the first gets 477 and the last 852 - 477 - 16 = 359, where its plain share
            // would round down to 358.
            const int G = k == n - 1 ? area.getRight() - x : units * A / juce::jmax(bandUnits, 1);
            sections[i].bounds = {x, bandY, G, bandH};

            const int titleH = juce::jmin(bandH, 42);
            const int t = bandH - titleH - juce::jmin(bandH - titleH, 8);
            const int contentTop = bandY + titleH;
            // J is the width still to hand out and K the next x position. They start as a centred
            // block and are moved on together after each widget, so the steps below can never use
            // more than the block.
            int J = juce::jmin(units * u, G - 16);
            int K = x + (G - J) / 2;

            auto& widgets = sections[i];
            if (widgets.knobs.empty())
            {
                for (auto& choice : widgets.choices)
                {
                    const int step = juce::jmin(J, u);
                    choice->setBounds(K + 10 + (juce::jmax(step - 20, 0) - u + 20) / 2,
                                      contentTop + (juce::jmax(t, 0) - 66) / 2, u - 20, 66);
                    K += step;
                    J -= step;
                }
            }
            else
            {
                const int L = t <= 0 ? 0 : juce::jmin(t, 196);
                const int M = contentTop + (t - L) / 2;
                const int numChoices = static_cast<int>(widgets.choices.size());
                const int numKnobs = static_cast<int>(widgets.knobs.size());
                // Choices beside knobs get at least one unit, and more when units are narrow. With
                // u = 80, three knobs and choices, J is 320, N becomes 128 and the knobs share the
                // rest at 64 each. With u = 167, N equals u and knobs and choices take equal
                // slots.
                const int N = numChoices > 0 ? juce::jmax(u, juce::jlimit(100, 130, 2 * J / 5)) : 0;
                const int knobStep = N > u ? (J - N) / juce::jmax(numKnobs, 1) : J / juce::jmax(units, 1);
                for (auto& knob : widgets.knobs)
                {
                    const int step = juce::jmin(J, knobStep);
                    knob->setBounds(K + 6, M, juce::jmax(step - 12, 0), L);
                    K += step;
                    J -= step;
                }
                if (numChoices > 0)
                {
                    const int width = juce::jmax(juce::jmin(J, N) - 16, 0);
                    // Stacked choices are at most 68 high each and are centred on the knob row.
                    // For L = 196 and two choices, P is 68, the stack is 136 high and starts 30
                    // below M.
                    const int P = juce::jmin(L / numChoices, 68);
                    int remaining = P * numChoices;
                    int y = M + (L - remaining) / 2;
                    for (auto& choice : widgets.choices)
                    {
                        const int h = juce::jmin(remaining, P);
                        choice->setBounds(K + 8, y + 3, width, juce::jmax(h - 6, 0));
                        y += h;
                        remaining -= h;
                    }
                }
            }
            x += G + 16;
        }
        bandY += bandH + 16;
    }
}

void Panel::showTab(int tab)
{
    // The flash is timed only for a real change on a panel that is on screen; choosing the current
    // tab again leaves it alone.
    if (tab != currentTab && isVisible() && isShowing())
        flashStart = now();
    currentTab = tab;
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const bool visible = sectionSpecs[i].tab == tab;
        for (auto& knob : sections[i].knobs)
            knob->setVisible(visible);
        for (auto& choice : sections[i].choices)
            choice->setVisible(visible);
    }
    // A layout is needed and not just a repaint, because layoutSections() gives bounds only to the
    // sections of the current tab.
    resized();
    repaint();
}

// ---- texts ----------------------------------------------------------------------------------

void Panel::updateTexts()
{
    const bool french = controls.french;
    if (keyStrip != nullptr)
        keyStrip->setFrench(french);

    const auto setTab = [](juce::TextButton& tab, const juce::String& text, const juce::String& tip)
    {
        if (tab.getButtonText() != text)
        {
            tab.setButtonText(text);
            tab.repaint();
        }
        tab.setTooltip(tip);
    };
    setTab(tabButtons[0], french ? "ESSENTIEL" : "MAIN",
           french ? textOf("Les effets essentiels, en grand.") : "The essential effects, big and simple.");
    setTab(tabButtons[1], french ? "PLUS" : "MORE", french ? textOf("Les réglages fins.") : "Fine settings.");

    if (mixKnob != nullptr)
        mixKnob->setTexts(pickText(french, mixSpec.labelEn, mixSpec.labelFr),
                          pickText(french, mixSpec.tipEn, mixSpec.tipFr), french);
    if (outputKnob != nullptr)
        outputKnob->setTexts(pickText(french, outputSpec.labelEn, outputSpec.labelFr),
                             pickText(french, outputSpec.tipEn, outputSpec.tipFr), french);

    for (size_t i = 0; i < sections.size(); ++i)
    {
        // Widgets were built only for entries whose parameter exists; match them up in order.
        auto& spec = sectionSpecs[i];
        auto* state = processor.getParameterState();
        size_t k = 0;
        for (const auto& knobSpec : spec.knobs)
        {
            // Skipped entries must not advance k. If the second of three knobs has no parameter,
            // the third entry belongs to widget 1; counting it as 2 would put its texts on the
            // wrong knob or on none.
            if (!hasId(knobSpec.paramId) || state == nullptr || state->getParameter(knobSpec.paramId) == nullptr)
                continue;
            if (k >= sections[i].knobs.size())
                break;
            auto& knob = *sections[i].knobs[k++];
            knob.setTexts(pickText(french, knobSpec.labelEn, knobSpec.labelFr),
                          pickText(french, knobSpec.tipEn, knobSpec.tipFr), french);
        }
        size_t c = 0;
        for (const auto& choiceSpec : spec.choices)
        {
            if (!hasId(choiceSpec.paramId) || state == nullptr || state->getParameter(choiceSpec.paramId) == nullptr)
                continue;
            if (c >= sections[i].choices.size())
                break;
            auto& choice = *sections[i].choices[c++];
            choice.caption = pickText(french, choiceSpec.labelEn, choiceSpec.labelFr);
            choice.box.setTooltip(pickText(french, choiceSpec.tipEn, choiceSpec.tipFr));
            if (!choiceSpec.items.empty())
            {
                // Clearing the box also drops its selection, so the id is saved and set again
                // after the items return in the new language. Ids are the item position plus 1, as
                // 0 means no selection in a JUCE combo box. Nothing is notified, so changing the
                // language does not look like a choice by the user.
                const int selected = choice.box.getSelectedId();
                choice.box.clear(juce::dontSendNotification);
                for (size_t n = 0; n < choiceSpec.items.size(); ++n)
                    choice.box.addItem(choiceSpec.items[n].get(french), static_cast<int>(n) + 1);
                choice.box.setSelectedId(selected, juce::dontSendNotification);
            }
            choice.repaint();
        }
    }
    repaint();
}

// ---- hint line --------------------------------------------------------------------------------

juce::String Panel::hintAt(juce::Point<int> position)
{
    auto* component = getComponentAt(position);
    // The search starts at the innermost component under the point and climbs towards the panel,
    // so a child without a tooltip shows its parent's. It stops before the panel itself, and an
    // empty tooltip does not end it.
    for (; component != nullptr && component != this; component = component->getParentComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*>(component))
        {
            const auto tip = client->getTooltip();
            if (tip.isNotEmpty())
                return tip;
        }
    return {};
}

juce::String Panel::bottomLineText()
{
    // A hint takes precedence over the processor's notes. Empty notes are removed before joining,
    // or separators would appear with nothing between them.
    if (hintText.isNotEmpty())
        return hintText;
    auto notes = processor.getPanelNotes(controls.french);
    notes.removeEmptyStrings();
    return notes.joinIntoString(juce::String::fromUTF8("   ·   "));
}

juce::Rectangle<int> Panel::bottomLine() const
{
    const int h = juce::jmin(getHeight(), 28);
    return {24, getHeight() - h, juce::jmax(getWidth() - 48, 0), juce::jmax(h, 0)};
}

juce::Rectangle<int> Panel::voiceBox() const
{
    return {getWidth() - 324, 138, 300, 34};
}

void Panel::timerCallback()
{
    if (animationsOn)
        animationStep();

    const auto mouse = getMouseXYRelative();
    // Outside the panel the hint becomes empty, which brings the notes back. The periodic repaint
    // is needed as well, because the notes can change while the hint stays the same.
    const auto hint = contains(mouse) ? hintAt(mouse) : juce::String();
    const bool changed = hint != hintText;
    hintText = hint;
    if (changed || ++hintTick % hintRepaintTicks == 0)
    {
        const int h = juce::jmin(getHeight(), 30);
        repaint(0, getHeight() - h, getWidth(), h);
    }
}

// ---- painting ---------------------------------------------------------------------------------

float Panel::meterValue(float published)
{
    // NaN and infinity become 0 here, so one bad reading cannot spoil the peak search or put
    // invalid points into a path.
    return std::isfinite(published) ? published : 0.0f;
}

void Panel::paint(juce::Graphics& g)
{
    g.fillAll(Palette::windowBackground);
    drawWindowBackground(g, getWidth(), getHeight(), 0.0f);
    paintLogo(g);
    if (!tabsHidden)
        paintTabStrip(g);
    if (showTopRow)
    {
        drawTempo(g);
        drawMeterBox(g);
        drawVoiceBox(g);
    }
    // The order sets what covers what: a subclass's content goes over the background and the top
    // row, but under the section boxes, the output column and the bottom line. Child components
    // are drawn after all of this.
    paintContent(g);
    paintSectionBoxes(g);
    paintOutputColumn(g);
    drawBottomLine(g);
}

void Panel::paintLogo(juce::Graphics& g)
{
    const auto text = pickText(controls.french, title.en, title.fr);
    const auto A = logoArea({24.0f, 55.0f, 360.0f, 60.0f}, text);

    g.setFont(makeFont(nunitoBoldSlot, 15.81f, "Segoe UI"));
    g.setColour(Palette::textSoft);
    drawSpacedText(g, "QUARN RODIRUDIR", {A.getX(), A.getY() + 4.0f, A.getWidth(), 16.0f}, juce::Justification::centred,
                   3.4f);

    // The name fades out as logoFade rises, while the line above it stays. At logoFade = 0.25 the
    // name has an opacity of 0.75 and the dark copy behind it 0.8 * 0.75 = 0.6. The copy sits 1.5
    // px higher and must be drawn first.
    const float v = 1.0f - logoFade;
    if (v < 0.0f || juce::jmin(v, 1.0f) <= 0.01f)
        return;
    const float alpha = juce::jmin(v, 1.0f);
    const auto name = toUpperFrench(text);
    g.setFont(makeFont(nunitoBoldSlot, 32.0f, "Segoe UI"));
    g.setColour(classicColours::black.withAlpha(0.8f * alpha));
    drawSpacedText(g, name, {A.getX(), A.getY() + 18.5f, A.getWidth(), 36.0f}, juce::Justification::centred, 2.4f);
    g.setColour(Palette::text.withAlpha(alpha));
    drawSpacedText(g, name, {A.getX(), A.getY() + 20.0f, A.getWidth(), 36.0f}, juce::Justification::centred, 2.4f);
}

void Panel::paintTabStrip(juce::Graphics& g)
{
    const auto U = tabButtons[0].getBounds().getUnion(tabButtons[1].getBounds()).toFloat();
    const juce::Rectangle<float> strip{U.getX() - 3.0f, U.getY(), U.getWidth() + 6.0f, U.getHeight()};
    g.setColour(themed(juce::Colour(0xff050508)));
    g.fillRoundedRectangle(strip, 6.0f);
    g.setColour(juce::Colour(0x2affffff));
    g.drawRoundedRectangle(strip, 6.0f, 1.0f);
    if (U.getHeight() > 16.0f)
    {
        // The tabs end at 140 and start again at 144, so this puts the dividing line at 142, in
        // the middle of the gap.
        const float x = static_cast<float>(tabButtons[1].getX() - 2);
        g.fillRect(x, U.getY() + 8.0f, 1.0f, U.getHeight() - 16.0f);
    }
}

void Panel::drawTempo(juce::Graphics& g)
{
    const auto box = tempoBox.toFloat();
    g.setColour(Palette::control);
    g.fillRoundedRectangle(box, 12.0f);
    g.setColour(Palette::outline);
    g.drawRoundedRectangle(
        box.reduced(1.0f).withSize(juce::jmax(0.0f, box.getWidth() - 2.0f), juce::jmax(0.0f, box.getHeight() - 2.0f)),
        12.0f, 2.0f);

    // A missing, zero or non-finite bar length is replaced by 4 quarter notes, because the
    // position is divided by it below.
    double q = processor.hostQuarterNotesPerBar.load();
    if (!std::isfinite(q) || q <= 0.0)
        q = 4.0;
    double position = processor.hostPpq.load() - processor.hostBarOrigin.load();
    if (!std::isfinite(position))
        position = 0.0;
    // floor() also handles positions before the origin: at -1 with q = 4 the bar is -1 and the
    // beat 3. At 9.5 the bar is 2 and the beat 1, so the second dot lights up and the bar number
    // reads 3.
    const double bar = std::floor(position / q);
    const double beat = std::floor(position - bar * q);
    double tempo = processor.hostTempo.load();
    if (!std::isfinite(tempo))
        tempo = 0.0;

    const int x = tempoBox.getX(), y = tempoBox.getY(), w = tempoBox.getWidth(), h = tempoBox.getHeight();
    g.setFont(makeFont(nunitoBoldSlot, 18.42f, "Segoe UI"));
    g.setColour(Palette::text);
    g.drawText(juce::String(tempo, 1), x + 12, y, 60, h, juce::Justification::centredLeft);
    g.setFont(makeFont(nunitoRegularSlot, 15.23f, "Segoe UI"));
    g.setColour(Palette::textMuted);
    g.drawText("bpm", x + 70, y, 32, h, juce::Justification::centredLeft);

    // A bar of 3.5 quarter notes rounds to 4 dots. The count is held between 1 and 8, so in a
    // longer bar the later beats light no dot.
    const int dots = juce::jlimit(1, 8, static_cast<int>(std::lround(q)));
    for (int i = 0; i < dots; ++i)
    {
        g.setColour(i == static_cast<int>(beat) ? Palette::accent : Palette::outline);
        g.fillEllipse(static_cast<float>(x + 108 + 14 * i), static_cast<float>(y) + static_cast<float>(h) / 2.0f - 4.5f,
                      9.0f, 9.0f);
    }
    g.setFont(makeFont(nunitoBoldSlot, 15.52f, "Segoe UI"));
    g.setColour(Palette::textSoft);
    // Very large bar numbers are left blank, which also keeps the conversion to an integer within
    // range.
    const auto barNumber = std::abs(bar) < 1.0e9 ? juce::String(static_cast<juce::int64>(bar) + 1) : juce::String();
    g.drawText(barNumber, x + w - 40, y, 30, h, juce::Justification::centredRight);
}

void Panel::drawMeterBox(juce::Graphics& g)
{
    const auto box = meterBox.toFloat();
    if (box.getWidth() <= 0.0f || box.getHeight() <= 0.0f)
        return;
    g.setColour(Palette::well);
    g.fillRoundedRectangle(box, 12.0f);
    g.setColour(Palette::outline);
    g.drawRoundedRectangle(box, 12.0f, 2.0f);

    constexpr int bins = ProcessorBase::barMeterBins;
    // The small starting value prevents division by zero in silence. Input and output share this
    // peak, so the shape shows the output relative to the louder of the two: an output of 0.25
    // against a peak of 0.5 gives 0.25 * 0.95 / 0.5 = 0.475.
    float peak = 0.0001f;
    for (int j = 0; j < bins; ++j)
        peak = juce::jmax(peak, meterValue(processor.barMeterIn[(size_t)j].load()),
                          meterValue(processor.barMeterOut[(size_t)j].load()));

    const float x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    // The drawing is inset by half the box height on both sides, clear of the rounded ends, and by
    // 5 at the top and bottom. At a height of 34, x0 is 17 in from the edge and a is 12.
    const float x0 = x + h / 2.0f;
    const float M = juce::jmax(0.0f, w - h);
    const float a = juce::jmax(0.0f, h - 10.0f) / 2.0f;
    const float cy = y + 5.0f + a;
    const auto level = [&](int j)
    { return juce::jmin(1.0f, meterValue(processor.barMeterOut[(size_t)j].load()) * 0.95f / peak); };

    // One closed outline: along the top from left to right, then back along the bottom with the
    // same levels, which makes the shape symmetrical about cy.
    juce::Path shape;
    shape.startNewSubPath(x0, cy);
    for (int j = 0; j < bins; ++j)
        shape.lineTo(x0 + static_cast<float>(j) * M / (bins - 1), cy - juce::jmax(0.0f, level(j)) * a);
    for (int j = bins - 1; j >= 0; --j)
        shape.lineTo(x0 + static_cast<float>(j) * M / (bins - 1), cy + juce::jmax(0.0f, level(j)) * a);
    shape.closeSubPath();
    g.setColour(Palette::accent.withAlpha(0.55f));
    g.fillPath(shape);

    const float L = juce::jmax(0.0f, h - 10.0f);
    // A negative or NaN value at position 0 means there is no curve to draw. Otherwise 161 points
    // cover the bar, with 0 at the bottom and 1 at the top.
    if (processor.getDisplayCurveAt(0.0) >= 0.0f)
    {
        juce::Path curve;
        for (int j = 0; j <= 160; ++j)
        {
            float value = processor.getDisplayCurveAt(j / 160.0);
            value = std::isfinite(value) ? value : 0.0f;
            const juce::Point<float> point{x0 + static_cast<float>(j) * M / 160.0f, y + 5.0f + L - value * L};
            j == 0 ? curve.startNewSubPath(point) : curve.lineTo(point);
        }
        g.setColour(classicColours::white);
        g.strokePath(curve, juce::PathStrokeType(1.8f));
    }

    double barLength = processor.meterQuarterNotesPerBar.load();
    double phase = (processor.hostPpq.load() - processor.hostBarOrigin.load()) / barLength;
    // The fraction of the bar that has passed: 9 quarter notes in bars of 4 give 2.25, so 0.25. A
    // bar length of 0 yields infinity or NaN and puts the line at the start; floor() keeps
    // negative positions within the bar.
    phase = std::isfinite(phase) ? phase - std::floor(phase) : 0.0;
    g.setColour(Palette::recordRed);
    g.fillRect(x0 + static_cast<float>(phase) * M - 1.0f, y + 5.0f, 2.0f, L);
}

void Panel::drawVoiceBox(juce::Graphics& g)
{
    const int W = getWidth();
    g.setColour(Palette::control);
    g.fillRoundedRectangle(voiceBox().toFloat(), 12.0f);
    g.setColour(Palette::outline);
    // This is voiceBox() drawn in by 1 px on each side with its numbers written out, so a change
    // to that rectangle has to be repeated here and for the icon.
    g.drawRoundedRectangle(juce::Rectangle<int>(W - 323, 139, 298, 32).toFloat(), 12.0f, 2.0f);
    drawIcon(g, "mic", juce::Rectangle<int>(W - 313, 144, 22, 22).toFloat(),
             controls.scanning ? Palette::recordRed : Palette::textSoft);
}

void Panel::paintSectionBoxes(juce::Graphics& g)
{
    for (size_t i = 0; i < sections.size(); ++i)
    {
        const auto& bounds = sections[i].bounds;
        if (sectionSpecs[i].tab != currentTab || bounds.getWidth() <= 0 || bounds.getHeight() <= 0)
            continue;
        // The accent alternates by the section's index in the whole list, hidden tabs included, so
        // a section keeps its colour when tabs change.
        drawTitledBox(g, bounds.toFloat(), pickText(controls.french, sectionSpecs[i].titleEn, sectionSpecs[i].titleFr),
                      i % 2 == 1 ? classicColours::accentLight : classicColours::accent);
    }
}

void Panel::paintOutputColumn(juce::Graphics& g)
{
    if (outputColumn.getWidth() <= 0 || outputColumn.getHeight() <= 0)
        return;
    drawTitledBox(g, outputColumn.toFloat(), controls.french ? "Sortie" : "Output", classicColours::red);
    // Both knobs must exist, since drawOutputMeters() reads their positions without a check. The
    // gap of more than 60 leaves the bars over 42 high once 18 is taken off for the labels.
    if (mixKnob != nullptr && outputKnob != nullptr && (mixKnob->getY() - 10) - (outputKnob->getBottom() + 10) > 60)
        drawOutputMeters(g);
}

void Panel::drawOutputMeters(juce::Graphics& g)
{
    const float top = static_cast<float>(outputKnob->getBottom() + 10);
    const float bottomLineY = static_cast<float>(mixKnob->getY() - 10);
    const float G = bottomLineY - top - 18.0f;
    const float cx = static_cast<float>(outputColumn.getX()) + static_cast<float>(outputColumn.getWidth()) / 2.0f;

    for (int i = 0; i < 2; ++i)
    {
        const float peak = meterValue((i == 0 ? processor.inputPeak : processor.outputPeak).load());
        const float x = cx + (i == 0 ? -14.0f : 14.0f) - 5.0f;
        g.setColour(Palette::outline);
        g.fillRoundedRectangle(x, top, 10.0f, G, 5.0f);
        // The small addend keeps log10 away from 0: silence comes to -120 dB and is limited to
        // -48. The range of 48 dB maps to 0 to 1, so -12 dB fills 0.75 of the bar, and the bar
        // turns red above 0.94, about -2.9 dB.
        const float db = juce::jlimit(-48.0f, 0.0f, 20.0f * std::log10(juce::jmax(0.0f, peak) + 1.0e-6f));
        const float level = (db + 48.0f) / 48.0f;
        g.setColour(level > 0.94f ? Palette::recordRed : Palette::accent);
        g.fillRoundedRectangle(x, top + G - G * level, 10.0f, G * level, 5.0f);
        g.setFont(boldFont(12.0f));
        g.setColour(juce::Colour(0xffc9c8d0));
        g.drawText(i == 0 ? "IN" : "OUT", juce::Rectangle<float>(x + 5.0f - 18.0f, top + G + 3.0f, 36.0f, 15.0f),
                   juce::Justification::centred);
    }

    g.setFont(regularFont(12.5f));
    for (int d : {0, -12, -24, -36})
    {
        // The scale uses the same mapping as the bars, so -24 falls exactly halfway. Changing the
        // 48 dB range means changing it in both places.
        const float y = top + G - G * static_cast<float>(d + 48) / 48.0f;
        g.setColour(classicColours::textMuted.withAlpha(178.0f / 255.0f));
        g.drawText(juce::String(d), juce::Rectangle<float>(cx - 54.0f, y - 6.0f, 28.0f, 12.0f),
                   juce::Justification::centredRight);
        g.setColour(juce::Colour(0x2affffff));
        g.fillRect(cx - 24.0f, static_cast<float>(static_cast<int>(y)), 4.0f, 1.0f);
    }
}

void Panel::drawBottomLine(juce::Graphics& g)
{
    const auto area = bottomLine();
    if (area.getHeight() <= 0)
        return;
    const auto text = bottomLineText();
    // The same test as in bottomLineText(), so the sign and accent colour appear just when the
    // text is a hint and not a note.
    if (hintText.isNotEmpty())
    {
        const auto font = makeFont(nunitoRegularSlot, 16.97f, "Segoe UI");
        g.setFont(font);
        g.setColour(Palette::accent);
        // The sign and two spaces lead the hint.
        const float sign = font.getHeight() * 0.8f;
        drawInfoSign(g, {static_cast<float>(area.getX()), area.toFloat().getCentreY() - sign / 2.0f, sign, sign},
                     Palette::accent);
        const int indent = juce::roundToInt(sign + font.getStringWidthFloat("  "));
        g.drawFittedText(text, area.withTrimmedLeft(indent), juce::Justification::centredLeft, 1);
    }
    else
    {
        g.setFont(makeFont(nunitoRegularSlot, 16.68f, "Segoe UI"));
        g.setColour(Palette::textSoft);
        g.drawFittedText(text, area, juce::Justification::centredLeft, 1);
    }
}
} // namespace ombry::ui
