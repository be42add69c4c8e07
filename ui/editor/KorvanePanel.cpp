/*
 * Draws and runs a window with three effect pages, each in a simple view or an advanced view that
 * lists other sections. The constructor builds the knobs of all pages once; setPage and
 * setAdvancedView change the view state and then call resized, which picks the current sections,
 * places their windows and shows just the controls they need. Painting and mouse handling read the
 * window list that resized leaves behind, so a change of page or view must go through it. Clicks
 * and typed values change parameters as one host gesture. A 33 ms timer works the other way,
 * bringing language, delay division, module states and tempo back to the screen.
 */
#include "ui/editor/KorvanePanel.h"

#include "platform/Platform.h"
#include "processor/StateChunk.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"
#include "ui/kit/TypedValue.h"
#include "update/Checker.h"

#include <cmath>
#include <cstring>

namespace
{
using namespace ombry::ui;

// Pixels between two stacked windows; largestWindow below caps a window's height, so a page with
// few sections doesn't stretch them over the whole card.
constexpr int windowGap = 12;
constexpr int largestWindow = 196;
// The key under which the open page is kept in the parameter state. With another spelling, pages
// already saved would no longer be found and would read as 0.
const juce::Identifier pageProperty{"page"};

const ombry::Txt tagline{
    "Reverb, delay and space for your vocal. They step back when you sing and bloom in the gaps.",
    "Réverbe, delay et espace pour ta voix. Ils s'effacent quand tu chantes et s'ouvrent dans les silences."};
// Appended directly to the page title in the advanced view, hence the leading spaces.
const ombry::Txt allSettingsSuffix{"  ›  All settings", "  ›  Tous les réglages"};
const ombry::Txt moreText{"MORE", "PLUS"};
const ombry::Txt allSettingsLine{"Click a window to see all its settings.",
                                 "Clique dans une fenêtre pour voir tous ses réglages."};
const ombry::Txt upFrontText{"UP FRONT", "EN AVANT"};
const ombry::Txt upFrontTip{
    "Layers up front: they don't step back while you sing, keep their low end and come out louder - they take up "
    "room in the mix. Off: discreet behind the voice.",
    "Couches en avant : elles ne s'effacent pas quand tu chantes, gardent leur grave et sortent plus fort — elles "
    "prennent de la place dans le mix. Éteint : discrètes derrière la voix."};
const ombry::Txt simpleViewText{"SIMPLE VIEW", "VUE SIMPLE"};
const ombry::Txt simpleViewTip{"Back to the simple view.", "Retour à la vue simple."};
// Starts with a comma because updateTexts joins it to the division's name to make one sentence.
const ombry::Txt divisionTipSuffix{", in time with your beat.", ", au tempo de ta prod."};
const ombry::Txt outputLabel{"Output", "Sortie"};
const ombry::Txt outputTip{"Output level.", "Volume de sortie."};
const ombry::Txt mixLabel{"Mix", "Mix"};
const ombry::Txt mixTip{"How much of the three effects you hear. Your dry voice never moves.",
                        "La part des trois effets. Ta voix sèche ne bouge jamais."};

// Every table text reaches the screen through these two.
juce::String textOrEmpty(const char* text)
{
    // The tables hold UTF-8 with accented letters, which a plain juce::String constructor would
    // not decode. A null entry becomes an empty string.
    return text != nullptr ? juce::String::fromUTF8(text) : juce::String();
}

juce::String pickText(bool french, const char* en, const char* fr)
{
    return textOrEmpty(french ? fr : en);
}

// The default as a plain value the slider can return to.
double defaultPlainValue(const juce::RangedAudioParameter& p)
{
    // The parameter reports its default as 0..1, while the slider works in plain units. In a
    // linear range of 0 to 10 with a step of 1, a default of 0.24 becomes 2.4 and snaps to 2.
    const auto& range = p.getNormalisableRange();
    const float normalised = juce::jlimit(0.0f, 1.0f, p.getDefaultValue());
    return range.snapToLegalValue(range.convertFrom0to1(normalised));
}

// Takes a value already normalised to 0..1. The begin and end calls bracket the change so that the
// host can record it as a single edit.
void setInOneGesture(juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost(normalised);
    p.endChangeGesture();
}
} // namespace

const std::vector<KorvaneSection>& currentSections(const KorvanePanel& panel)
{
    return panel.isAdvanced() ? advancedViewSections(panel.getPage()) : simpleViewSections(panel.getPage());
}

// Reads optional white space, one sign and the leading digits, and ignores what follows. "1x"
// gives 1, "7" is limited to the last page, and "-2" or text without digits gives 0.
int KorvanePanel::snapPageFromText(const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace(*p))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // Only 0..2 matter: the number is saturated long before it could overflow.
    int value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = juce::jmin(1000, value * 10 + static_cast<int>(*p - '0'));
        ++p;
    }
    return negative ? 0 : juce::jlimit(0, numKorvanePages - 1, value);
}

KorvanePanel::KorvanePanel(ombry::ProcessorBase& p, int width, int height, Seams seams)
    : ombry::ui::Panel(p, ombry::Txt{"Korvane", "Korvane"}, {}, width, height, false), processor(p),
      chainView(p, std::move(seams.launch)), updateNotice(std::move(seams.updateNotice))
{
    // A request function handed in through the seams takes the place of the shared checker, so
    // just one of the two is asked.
    if (seams.requestUpdateCheck)
        seams.requestUpdateCheck();
    else
        quarn::update::Checker::shared().requestCheck();

    // This product shows none of the generic panel's optional parts.
    if (keyStrip != nullptr)
        keyStrip->setVisible(false);
    controls.scanButton.setVisible(false);
    controls.pitchLabel.setVisible(false);
    showTopRow = false;
    repaint();
    insetLeft = insetTop = insetRight = insetBottom = 0;
    noOutputColumn = true;
    if (mixKnob != nullptr)
        mixKnob->setVisible(false);
    if (outputKnob != nullptr)
        outputKnob->setVisible(false);

    // ready is still false, so this runs the base's layout alone, with the insets and flags set
    // above. Our own parts are placed by setPage further down.
    resized();

    // The stored number is limited before use because page indexes korvaneModules when painting. A
    // state without the property opens page 0.
    page = juce::jlimit(0, numKorvanePages - 1,
                        ombry::propertyAsInt(processor.getParameterState()->state.getProperty(pageProperty, 0)));
    // A non-empty variable overrides the stored page, and the setPage call below then writes that
    // page into the state.
    const auto snapPage = platform::envOrEmpty("QUARN_SNAP_PAGE");
    if (snapPage.isNotEmpty())
        page = snapPageFromText(snapPage);
    chainView.page = page;

    chainView.onSelect = [this](int n) { onPageTab(n); };
    chainView.onToggle = [this](int n) { toggleModule(n); };
    addAndMakeVisible(chainView);

    auto& state = *processor.getParameterState();
    layersToggle.getProperties().set(componentProperty::plate, true);
    // Without this parameter the toggle is still added, but it has no attachment and changes
    // nothing.
    if (state.getParameter(upFrontParamId) != nullptr)
        layersAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(state, upFrontParamId, layersToggle);
    addAndMakeVisible(layersToggle);

    backPill.iconName = "chevronL";
    backPill.onClick = [this] { closeAdvanced(); };
    addAndMakeVisible(backPill);
    for (int i = 0; i < numKorvaneDelayDivisions; ++i)
    {
        divisionPills[static_cast<size_t>(i)].onClick = [this, i] { onDelayDivision(i); };
        addAndMakeVisible(divisionPills[static_cast<size_t>(i)]);
    }

    // Builds one knob for each listed parameter, whatever the page; resized later shows those of
    // the current sections. Output and mix are left out because the two pills at the bottom
    // control them.
    for (const auto& row : korvaneParamTexts)
    {
        const juce::String id(row.paramId);
        if (id == outputParamId || id == mixParamId)
            continue;
        auto knob = std::make_unique<ombry::ui::Knob>(state, id, juce::String());
        addAndMakeVisible(*knob);
        knobTable.emplace_back(std::move(knob), id);
    }

    // Shared set-up for the output and mix pills. The typed-value callback copies paramId, since
    // it outlives this lambda's locals; state is captured by reference but used only while the
    // constructor runs.
    auto setUpPill = [this, &state](PillSlider& pill, const char* id,
                                    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>& attachment)
    {
        const juce::String paramId(id);
        pill.getProperties().set(componentProperty::param, paramId);
        pill.setScrollWheelEnabled(false);
        pill.onValueTyped = [this, paramId](const juce::String& text) { onValueTyped(paramId, text); };
        addAndMakeVisible(pill);
        if (auto* param = state.getParameter(paramId))
        {
            attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(state, paramId, pill);
            // After the attachment, which sets a return value of its own.
            pill.setDoubleClickReturnValue(true, defaultPlainValue(*param), juce::ModifierKeys::altModifier);
        }
    };
    setUpPill(outputPill, outputParamId, outputAttachment);
    setUpPill(mixPill, mixParamId, mixAttachment);

    tick.callback = [this] { syncDelayDivision(); };
    tick.startTimer(33);
    // From here on resized and paintContent do their full work, so every control they touch must
    // exist by now.
    ready = true;

    // Must follow ready, or the layout would be skipped, and must precede the advanced switch
    // below, because setPage always returns to the simple view.
    setPage(page);

    if (platform::envOrEmpty("QUARN_SNAP_ADV").isNotEmpty())
        setAdvancedView(true);

    // Added last so that it lies above the other children, and without being made visible.
    addChildComponent(updateNotice);
    updateTexts();
    syncDelayDivision();
}

KorvanePanel::~KorvanePanel()
{
    // Stopped before anything is torn down, since the callback uses the pills, the chain view and
    // the parameters.
    tick.stopTimer();
    tick.callback = nullptr;
    // The pills' attachments go first: a drag under way ends while they can still end its gesture.
    outputPill.endDrag();
    mixPill.endDrag();
}

// The language lives in the base's controls. Nothing here is told when it changes; the timer
// compares it with lastFrench and renews the texts.
bool KorvanePanel::french() const
{
    return controls.french;
}

// Null when the state has no such parameter, so callers check before use.
juce::RangedAudioParameter* KorvanePanel::parameter(const char* paramId) const
{
    return processor.getParameterState()->getParameter(paramId);
}

const std::vector<KorvaneSection>& KorvanePanel::shownSections() const
{
    return currentSections(*this);
}

// In a panel of 1000 x 700 this is 24, 138, 952 x 468, which leaves 94 pixels below the card for
// the pills and the notice.
juce::Rectangle<int> KorvanePanel::cardArea() const
{
    return {24, 138, getWidth() - 48, getHeight() - 232};
}

// Follows the last window by 10 pixels, so it is right only after resized has filled the list. The
// simple layout keeps 40 pixels free for this gap and the 30 pixel line.
juce::Rectangle<int> KorvanePanel::allSettingsArea() const
{
    const int y = windows.empty() ? 200 : windows.back().y + windows.back().height + 10;
    return {314, y, juce::jmax(0, getWidth() - 360), 30};
}

// Null for an id without a knob, which includes output and mix; resized and updateTexts skip
// those.
ombry::ui::Knob* KorvanePanel::findKnob(const juce::String& paramId) const
{
    for (const auto& [knob, id] : knobTable)
        if (id == paramId)
            return knob.get();
    return nullptr;
}

void KorvanePanel::setPage(int n)
{
    // The state changes come before resized, which reads page and advanced. The hover is dropped
    // because it indexes the window list about to be rebuilt.
    page = juce::jlimit(0, numKorvanePages - 1, n);
    advanced = false;
    hovered = -1;
    processor.setStateProperty(pageProperty, page);
    chainView.page = page;
    chainView.repaint();
    resized();
}

void KorvanePanel::setAdvancedView(bool shouldBeAdvanced)
{
    advanced = shouldBeAdvanced;
    hovered = -1;
    resized();
    // The start time is set only while the panel is on screen, so the constructor's own call
    // leaves it alone.
    if (isVisible() && isShowing())
    {
        flashStart = now();
        repaint();
    }
}

// A click on another tab opens that page. A click on the current tab leaves the advanced view, and
// does nothing in the simple one.
void KorvanePanel::onPageTab(int n)
{
    if (n != page)
        setPage(n);
    else if (advanced)
        setAdvancedView(false);
}

void KorvanePanel::toggleModule(int n)
{
    if (n < 0 || n >= numKorvanePages)
        return;
    // Flips the module's on parameter around 0.5. The chain view is not repainted here: the next
    // tick sees the changed mask and does it.
    if (auto* p = parameter(korvaneModules[static_cast<size_t>(n)].onParamId))
        setInOneGesture(*p, p->getValue() > 0.5f ? 0.0f : 1.0f);
}

void KorvanePanel::closeAdvanced()
{
    setAdvancedView(false);
}

void KorvanePanel::onDelayDivision(int index)
{
    if (index < 0 || index >= numKorvaneDelayDivisions)
        return;
    // The divisions sit an eighth of the normalised range apart: index 3 sets 0.375 and index 8
    // sets 1.0. The pill lights up when the tick reads the value back.
    if (auto* p = parameter(delayTimeParamId))
        setInOneGesture(*p, static_cast<float>(index) * 0.125f);
}

void KorvanePanel::onValueTyped(const juce::String& paramId, const juce::String& text)
{
    auto* p = processor.getParameterState()->getParameter(paramId);
    if (p == nullptr)
        return;
    const float v = ombry::ui::typedValueToNormalised(*p, text);
    // A negative result marks text that gives no value, so the parameter keeps what it had.
    if (v < 0.0f)
        return;
    setInOneGesture(*p, v);
}

void KorvanePanel::resized()
{
    ombry::ui::Panel::resized();
    if (!ready)
        return;

    const int W = getWidth();
    const int H = getHeight();

    backPill.setBounds(W - 216, 154, 170, 34);
    backPill.setVisible(advanced);
    chainView.setBounds(46, 200, 250, juce::jmax(0, H - 312));

    // Everything that belongs to a page is hidden first; the loop below shows again what the
    // current sections use. Otherwise controls of the previous page would stay on screen.
    for (auto& [knob, id] : knobTable)
        knob->setVisible(false);
    for (auto& pill : divisionPills)
        pill.setVisible(false);
    layersToggle.setVisible(false);
    windows.clear();

    const auto& sections = shownSections();
    const int n = static_cast<int>(sections.size());
    const int g = juce::jmax(0, W - 360);
    int h = juce::jmax(0, H - 312);
    // Shares the height equally after taking off the gaps, and in the simple view also 40 pixels
    // for the "all settings" line. With H = 700, h is 388: two sections get (388 - 40 - 12) / 2 =
    // 168 each in the simple view and 188 in the advanced one.
    const int m = n > 0
                      ? juce::jmin((advanced ? h - windowGap * n + windowGap : h - 40 - windowGap * n + windowGap) / n,
                                   largestWindow)
                      : 0;
    int y = 200;
    const int inner = juce::jmax(g - 16, 0);

    for (int k = 0; k < n; ++k)
    {
        const auto& section = sections[static_cast<size_t>(k)];
        const int wh = juce::jmin(h, m);
        h -= wh;
        const int gap = juce::jmin(h, windowGap);
        windows.push_back({314, y, g, wh, k});

        // The toggle belongs to one section of the first page, found by its English title, so the
        // match doesn't depend on the language shown. It ends 12 pixels before the window's right
        // edge.
        if (page == 0 && section.titleEn != nullptr && std::strcmp(section.titleEn, layersSectionTitle) == 0)
        {
            layersToggle.setBounds(g + 152, y + 5, 150, 28);
            layersToggle.setVisible(true);
        }

        // The title takes the top 40 pixels and 4 stay free at the bottom.
        const int kh = juce::jmax(0, wh - 44);
        // A section without parameters is the one that holds the delay division pills.
        if (section.paramIds.empty())
        {
            // Width for nine pills with eight gaps of 6 pixels between them. An inner width of 500
            // gives (500 - 48) / 9 = 50.
            const int a = (inner - 48) / 9;
            for (int i = 0; i < numKorvaneDelayDivisions; ++i)
            {
                auto& pill = divisionPills[static_cast<size_t>(i)];
                pill.setBounds(322 + i * (a + 6), y + 40 + (kh - 40) / 2, a, 40);
                pill.setVisible(true);
            }
        }
        else
        {
            const int c = static_cast<int>(section.paramIds.size());
            // Fewer than four knobs still get a quarter of the width each, and the row is centred.
            // With inner = 400 and two knobs, a is 100 and offset 100, so the cells start at 424
            // and 524.
            const int a = inner / juce::jmax(c, 4);
            const int offset = (inner - c * a) / 2;
            for (int j = 0; j < c; ++j)
            {
                if (auto* knob = findKnob(section.paramIds[static_cast<size_t>(j)]))
                {
                    knob->setBounds(324 + offset + j * a, y + 40, juce::jmax(a - 4, 0), kh);
                    knob->setVisible(true);
                }
            }
        }

        y += wh + gap;
        h -= gap;
    }

    // Two equal pills with 24 pixels outside and about 14 between them. For W = 1000 they are 469
    // wide, at 24 and 507.
    const int o = (W - 62) / 2;
    outputPill.setBounds(24, H - 80, o, 38);
    mixPill.setBounds(W - o - 24, H - 80, o, 38);

    updateNotice.setBounds(0, H - 30, W, 30);
    // Keeps the notice above the other children; false means that it doesn't take the keyboard
    // focus.
    updateNotice.toFront(false);
    repaint();
}

int KorvanePanel::windowAt(juce::Point<int> p) const
{
    // Looks sections up in the simple list, so the answer holds only in the simple view; both
    // mouse handlers return early in the advanced one. The result indexes windows, or is -1 for no
    // clickable window.
    const auto& simple = simpleViewSections(page);
    for (size_t i = 0; i < windows.size(); ++i)
    {
        if (!windows[i].bounds().contains(p))
            continue;
        const auto index = static_cast<size_t>(windows[i].section);
        if (index < simple.size() && isClickableSection(simple[index]))
            return static_cast<int>(i);
    }
    return -1;
}

void KorvanePanel::setHovered(int newHovered)
{
    // The mouse moves far more often than it crosses an edge, so an unchanged hover costs no
    // repaint.
    if (newHovered == hovered)
        return;
    hovered = newHovered;
    repaintWindows();
}

void KorvanePanel::repaintWindows()
{
    // Covers the column of windows and the line below it, with a margin of 4 pixels on each side.
    repaint(310, 196, juce::jmax(0, getWidth() - 360) + 8, juce::jmax(0, getHeight() - 312) + 8);
}

void KorvanePanel::mouseMove(const juce::MouseEvent& e)
{
    ombry::ui::Panel::mouseMove(e);
    if (advanced)
        return;

    const auto pos = e.getEventRelativeTo(this).getPosition();
    int now = windowAt(pos);
    // hovered holds a window index, allSettingsHover or -1. The tests for >= 0 here and in
    // mouseExit need allSettingsHover to be non-negative, and it must differ from the window
    // indexes.
    if (now < 0)
        now = allSettingsArea().contains(pos) ? allSettingsHover : -1;
    setMouseCursor(now >= 0 ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setHovered(now);
}

void KorvanePanel::mouseExit(const juce::MouseEvent& e)
{
    ombry::ui::Panel::mouseExit(e);
    if (hovered >= 0)
        setHovered(-1);
}

void KorvanePanel::mouseUp(const juce::MouseEvent& e)
{
    // A drag that ends over a window, or a click meant for a context menu, must not open the
    // advanced view.
    if (advanced || e.mods.isRightButtonDown() || e.mods.isPopupMenu() || e.mouseWasDraggedSinceMouseDown())
        return;
    const auto pos = e.getEventRelativeTo(this).getPosition();
    if (windowAt(pos) >= 0 || allSettingsArea().contains(pos))
        setAdvancedView(true);
}

// One step of the timer; the constructor also calls it once so that the first paint is right. It
// only reads parameters and never writes them.
void KorvanePanel::syncDelayDivision()
{
    if (french() != lastFrench)
        updateTexts();

    const int d = juce::jlimit(0, numKorvaneDelayDivisions - 1,
                               static_cast<int>(std::lround(processor.paramValue(delayTimeParamId))));
    // No notification, or showing the value would fire the pill's onClick and write the parameter
    // again.
    for (int i = 0; i < numKorvaneDelayDivisions; ++i)
        divisionPills[static_cast<size_t>(i)].setToggleState(i == d, juce::dontSendNotification);

    // One bit per module, so a single comparison finds any change: modules 0 and 2 on give 1 + 4 =
    // 5. The chain view is repainted only when this mask or the tempo differs from the last tick.
    int mask = 0;
    for (int i = 0; i < numKorvanePages; ++i)
        if (processor.paramValue(korvaneModules[static_cast<size_t>(i)].onParamId) > 0.5f)
            mask |= 1 << i;
    const double tempo = processor.hostTempo.load(std::memory_order_relaxed);
    if (mask != moduleMask || tempo != lastTempo)
    {
        moduleMask = mask;
        lastTempo = tempo;
        chainView.repaint();
    }
}

void KorvanePanel::updateTexts()
{
    const bool fr = french();

    layersToggle.setButtonText(upFrontText.get(fr));
    layersToggle.setTooltip(upFrontTip.get(fr));
    backPill.setButtonText(simpleViewText.get(fr));
    backPill.setTooltip(simpleViewTip.get(fr));
    for (int i = 0; i < numKorvaneDelayDivisions; ++i)
    {
        const auto& division = korvaneDelayDivisions[static_cast<size_t>(i)];
        auto& pill = divisionPills[static_cast<size_t>(i)];
        pill.setButtonText(textOrEmpty(division.label));
        pill.setTooltip(pickText(fr, division.nameEn, division.nameFr) + divisionTipSuffix.get(fr));
    }

    // label is a plain field, so setting it redraws nothing; hence the two repaint calls below.
    outputPill.label = outputLabel.get(fr);
    outputPill.setTooltip(outputTip.get(fr));
    mixPill.label = mixLabel.get(fr);
    mixPill.setTooltip(mixTip.get(fr));
    outputPill.repaint();
    mixPill.repaint();

    for (const auto& row : korvaneParamTexts)
        if (auto* knob = findKnob(row.paramId))
            knob->setTexts(pickText(fr, row.labelEn, row.labelFr), pickText(fr, row.tipEn, row.tipFr), fr);

    chainView.french = fr;
    updateNotice.setFrench(fr);
    // Remembered so that the next ticks don't renew the texts until the language changes again.
    lastFrench = fr;
    chainView.repaint();
    repaint();
}

void KorvanePanel::paintContent(juce::Graphics& g)
{
    if (!ready)
        return;

    const bool fr = french();
    const int W = getWidth();
    const int H = getHeight();

    g.setFont(regularFont(15.0f));
    g.setColour(Palette::textSoft);
    g.drawText(tagline.get(fr), juce::Rectangle<int>(24, 10, W - 48, 32), juce::Justification::centredLeft, true);

    const auto K = cardArea().toFloat();
    // Layers go from back to front: a shadow 3 pixels lower, the card, its texture, the bevel and
    // the screws. Drawn later, the shadow would darken the card.
    g.setColour(classicColours::black.withAlpha(0.45f));
    g.fillRoundedRectangle(K.translated(0.0f, 3.0f), 12.0f);
    drawCardBackground(g, K, 12.0f, Palette::cardTop, Palette::cardBottom, 1.0f);
    drawThemeTexture(g, K, 12.0f, W, H, 0.7f);
    drawBevel(g, K, 12.0f, true);
    for (auto corner :
         {K.getTopLeft() + juce::Point<float>(11.0f, 11.0f), K.getTopRight() + juce::Point<float>(-11.0f, 11.0f),
          K.getBottomLeft() + juce::Point<float>(11.0f, -11.0f),
          K.getBottomRight() + juce::Point<float>(-11.0f, -11.0f)})
        drawScrew(g, corner, 10.0f);

    const auto& module = korvaneModules[static_cast<size_t>(page)];
    const bool on = processor.paramValue(module.onParamId) > 0.5f;
    drawSectionIcon(g, module.iconName, {K.getX() + 30.0f, K.getY() + 20.0f, 26.0f, 26.0f},
                    on ? accentColour(module.accentIndex) : Palette::textMuted);
    auto title = pickText(fr, module.titleEn, module.titleFr);
    if (advanced)
        title += allSettingsSuffix.get(fr);
    g.setFont(boldFont(21.0f));
    g.setColour(Palette::cardText);
    g.drawText(title, juce::Rectangle<float>(K.getX() + 66.0f, K.getY() + 18.0f, 330.0f, 30.0f),
               juce::Justification::centredLeft, true);

    if (!advanced)
    {
        g.setFont(regularFont(14.5f));
        g.setColour(Palette::cardTextDim);
        g.drawFittedText(pickText(fr, module.descEn, module.descFr),
                         juce::Rectangle<int>(static_cast<int>(K.getX()) + 290, static_cast<int>(K.getY()) + 14,
                                              static_cast<int>(K.getWidth()) - 320, 40),
                         juce::Justification::centredRight, 2, 0.9f);
    }

    const auto& sections = shownSections();
    // The indexes were stored by the last resized while the list is fetched anew, so they are
    // checked against its size.
    for (const auto& window : windows)
        if (window.section >= 0 && window.section < static_cast<int>(sections.size()))
            paintWindow(g, window, sections[static_cast<size_t>(window.section)]);

    if (!advanced)
    {
        g.setFont(makeFont(nunitoRegularSlot, 16.39f, "Segoe UI"));
        g.setColour(hovered == allSettingsHover ? cardHoverText() : Palette::cardTextDim);
        g.drawText(allSettingsLine.get(fr), allSettingsArea(), juce::Justification::centred, true);
    }
}

void KorvanePanel::paintWindow(juce::Graphics& g, const KorvaneWindow& window, const KorvaneSection& section)
{
    const bool fr = french();
    const auto r = window.bounds().toFloat();
    drawTitledBox(g, r, pickText(fr, section.titleEn, section.titleFr), classicColours::accent);

    if (advanced || !isClickableSection(section))
        return;

    // The index comes from the element's address, so window must be a reference into windows and
    // never a copy.
    const int index = static_cast<int>(&window - windows.data());
    // Pointing at the "all settings" line lights up all clickable windows at once.
    const bool highlighted = hovered == index || hovered == allSettingsHover;
    const auto c = highlighted ? cardHoverText() : Palette::cardTextDim;
    g.setFont(boldFont(13.0f));
    g.setColour(c);
    // The text box ends 24 pixels before the window's right edge and the chevron starts at 19.5,
    // so the two don't touch.
    drawSpacedText(g, moreText.get(fr), {r.getRight() - 190.0f, r.getY() + 2.0f, 166.0f, 36.0f},
                   juce::Justification::centredRight, 1.6f);
    drawSectionIcon(g, "chevronR", {r.getRight() - 19.5f, r.getY() + 14.5f, 11.0f, 11.0f}, c);
    if (highlighted)
    {
        g.setColour(Palette::accent.withAlpha(0.8f));
        g.drawRoundedRectangle(r.reduced(0.8f), 9.0f, 1.6f);
    }
}

void KorvanePanel::Pill::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // The face is inset by one pixel on each side; the limit at 0 keeps a tiny button from getting
    // a negative size.
    const float d = static_cast<float>(juce::jmax(getWidth() - 2, 0));
    const float e = static_cast<float>(juce::jmax(getHeight() - 2, 0));
    const bool on = getToggleState();
    const juce::Rectangle<float> face(1.0f, 1.0f, d, e);

    drawCardBackground(g, face, 6.0f, themed(juce::Colour(on ? 0xff5c5d63 : 0xff3a3b40)),
                       themed(juce::Colour(on ? 0xff3a3b40 : 0xff26272b)), 0.6f);
    // The bevel is raised at rest and sunken while the pill is pressed or on.
    drawBevel(g, face, 6.0f, !(down || on));

    const juce::Rectangle<float> outline(2.0f, 2.0f, juce::jmax(d - 2.0f, 0.0f), juce::jmax(e - 2.0f, 0.0f));
    if (on)
    {
        g.setColour(Palette::accent);
        g.drawRoundedRectangle(outline, 6.0f, 1.6f);
    }
    else if (highlighted)
    {
        // withAlpha takes a float or a uint8; the cast picks the second, where 102 of 255 is 40
        // percent.
        g.setColour(Palette::textSoft.withAlpha(static_cast<juce::uint8>(102)));
        g.drawRoundedRectangle(outline, 6.0f, 1.0f);
    }

    const auto font = makeFont(nunitoBoldSlot, 16.1f, "Segoe UI");
    g.setFont(font);
    const auto text = getButtonText();
    if (iconName != nullptr)
    {
        // Text width with 1.2 pixels of spacing per letter, plus 10 between icon and text. Icon
        // and text are centred as one group: with t = 86 in a pill 170 wide, the icon starts at 85
        // - 50 = 35 and the text at 59. Without text, t is 0 and the icon alone is centred.
        const float t = text.isNotEmpty()
                            ? font.getStringWidthFloat(text) + 1.2f * static_cast<float>(text.length()) + 10.0f
                            : 0.0f;
        const juce::Rectangle<float> icon((d / 2.0f + 1.0f) - (t + 14.0f) / 2.0f, (e / 2.0f + 1.0f) - 7.0f, 14.0f,
                                          14.0f);
        drawSectionIcon(g, iconName, icon, highlighted ? Palette::accent : Palette::text);
        if (t > 0.0f)
        {
            g.setColour(highlighted ? Palette::text : Palette::textSoft);
            drawSpacedText(g, text, {icon.getX() + 24.0f, 1.0f, t, e}, juce::Justification::centredLeft, 1.2f);
        }
    }
    else
    {
        g.setColour(on ? Palette::text : Palette::textSoft);
        drawSpacedText(g, text, face, juce::Justification::centred, 1.2f);
    }
}
