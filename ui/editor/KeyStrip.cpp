/*
 * Runs a strip that picks which linked track drives the ducking, with a duck toggle, a depth
 * slider and a help box. While the strip is visible, a timer polls the link table, and
 * refreshSources turns it into an ordered name list, rebuilding the combo box when that list
 * changes or a rebuild is forced. A pick travels the other way, from item id to name to the
 * processor. Source item ids are offsets into sourceNames, so box and list must change together.
 * Geometry comes from keyStripLayout, which touches no component.
 */
#include "ui/editor/KeyStrip.h"

#include "processor/ProcessorBase.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

namespace ombry::ui
{
namespace
{
constexpr int timerMs = 200;

const Txt noneItem{"None (FL sidechain auto)", "Aucune (sidechain FL auto)"};
const Txt receivedItem{"FL sidechain  \xe2\x9c\x93 received", "Sidechain FL  \xe2\x9c\x93 re\xc3\xa7u"};
const Txt thisTrack{"this track", "cette piste"};
const Txt noSource{"no source", "aucune source"};

const Txt sourceTip{
    "Sidechain with no routing: pick the track that drives this effect (any track with a Quarn plugin, "
    "or Tollet on the beat). FL sidechain also works, automatically: the list says \"received\".",
    "Sidechain sans routage : choisis la piste qui commande cet effet (toute piste avec un plugin "
    "Quarn, ou Tollet pos\xc3\xa9 sur la prod). Le sidechain FL marche aussi, automatiquement : la liste dit "
    "\xc2\xab re\xc3\xa7u \xc2\xbb."};
const Txt duckText{"DUCK", "RETRAIT"};
const Txt duckTip{"DUCK: this track dips when the source hits (kick, bass, vocal\xe2\x80\xa6).",
                  "DUCK : cette piste se baisse quand la source frappe (kick, basse, voix\xe2\x80\xa6)."};
const Txt depthTip{"Ducking depth.", "Profondeur du ducking."};
const Txt helpTip{"The 3-step diagram.", "Le sch\xc3\xa9ma en 3 \xc3\xa9tapes."};

// The French literal is broken inside a word on purpose: a hex escape swallows every hex digit
// that follows, so the "c" after \xa8 would be read as part of the escape.
const Txt helpText{
    "Sidechain with NO routing, locked to the timeline:\n\n"
    "  1.  Put a Quarn plugin (or Tollet) on the source track: the beat, a kick, a bass\xe2\x80\xa6\n"
    "  2.  Here, in KEY, pick that track.\n"
    "  3.  Tick DUCK: this track dips when the source hits.\n\n"
    "      [ KICK \xc2\xb7 Quarn Tollet ]  \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x96\xb6  [ this track: KEY = KICK "
    "]\n\n"
    "Classic FL sidechain also works, nothing to set here:\n"
    "Mixer \xe2\x86\x92 right-click the source track's arrow \xe2\x86\x92 'Sidechain to this track'.",
    "Sidechain SANS routage, cal\xc3\xa9 sur la timeline :\n\n"
    "  1.  Mets un plugin Quarn (ou Tollet) sur la piste source : la prod, un kick, une basse\xe2\x80\xa6\n"
    "  2.  Ici, dans KEY, choisis cette piste.\n"
    "  3.  Coche DUCK : cette piste se baisse quand la source frappe.\n\n"
    "      [ KICK \xc2\xb7 Quarn Tollet ]  \xe2\x94\x80\xe2\x94\x80\xe2\x94\x80\xe2\x96\xb6  [ cette piste : KEY = "
    "KICK ]\n\n"
    "Le sidechain classique de FL marche aussi, sans rien r\xc3\xa9gler ici :\n"
    "Mixer \xe2\x86\x92 clic droit sur la fl\xc3\xa8"
    "che de la piste source \xe2\x86\x92 \xc2\xab Sidechain to this track \xc2\xbb."};

juce::String storedSource(ProcessorBase& processor)
{
    // An empty result stands for no chosen source and selects the None item.
    return processor.getStateProperty("key_source").toString();
}
} // namespace

// Hands out the width greedily: caption and source box from the left, then help, depth text,
// slider and toggle from the right edge inwards. Each piece takes at most what is left in rem, so
// a narrow strip shrinks late pieces to zero width instead of overlapping. With w = 900, the box
// ends at 360, help starts at 868, the depth text at 802, the slider at 662 and the toggle at 538.
// With w = 400, only help still fits after the box.
KeyStripLayout keyStripLayout(int w, int h)
{
    KeyStripLayout l;
    const int caption = juce::jmin(w, 128);
    l.sourceBox = {caption, 0, juce::jmin(w - caption, 232), h};
    const int right = l.sourceBox.getRight();
    int rem = w - right;

    const int helpWidth = juce::jmin(rem, 32);
    l.helpButton = {w - helpWidth, 0, helpWidth, h};
    rem -= helpWidth;
    rem -= juce::jmin(rem, 18);

    const int depthWidth = juce::jmin(rem, 48);
    l.depthArea = {right + rem - depthWidth, 0, depthWidth, h};
    rem -= depthWidth;

    const int sliderWidth = juce::jmin(rem, 140);
    // Inset by 4 above and below; a strip of 8 or less gives height 0, never a negative one.
    l.depthSlider = {right + rem - sliderWidth, 4, sliderWidth, h > 8 ? h - 8 : 0};
    rem -= sliderWidth;
    rem -= juce::jmin(rem, 2);

    const int toggleWidth = juce::jmin(rem, 122);
    l.duckToggle = {right + rem - toggleWidth, 0, toggleWidth, h};
    rem -= toggleWidth;

    // A gap, then room kept free for a key meter.
    rem -= juce::jmin(rem, 10);
    rem -= juce::jmin(rem, 98);

    // At w = 900, rem is 70 here, which leaves 70 - 14 - 26 = 30 for the text. The clamp matters
    // once rem has run out, when the result would be -26.
    l.statusArea = {right + 26, 0, juce::jmax(0, rem - juce::jmin(rem, 14) - 26), h};
    return l;
}

// Tollet peers come first, then the others, each group in the order of peers. A stored name that
// no peer carries now is appended, so the user's choice stays listed and selectable while its
// track is absent.
juce::StringArray orderedSourceNames(const std::vector<LinkPeer>& peers, const juce::String& stored)
{
    juce::StringArray names;
    for (const bool tollet : {true, false})
        for (const auto& peer : peers)
            if (peer.isTolletKey == tollet)
                names.add(peer.name);
    if (stored.isNotEmpty() && !names.contains(stored))
        names.add(stored);
    return names;
}

KeyStrip::KeyStrip(ProcessorBase& p) : processor(p)
{
    // English stands in until setFrench is called, which also sets the tooltips for the first
    // time.
    duckToggle.setButtonText(duckText.en);
    depthSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    depthSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    depthSlider.getProperties().set(componentProperty::param, "duck_depth");
    // Each parameter is looked up before binding, so a processor lacking one leaves that control
    // visible but unattached.
    if (auto* state = processor.getParameterState())
    {
        if (state->getParameter("duck") != nullptr)
            duckAttachment =
                std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(*state, "duck", duckToggle);
        if (state->getParameter("duck_depth") != nullptr)
            depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
                *state, "duck_depth", depthSlider);
    }
    helpButton.getProperties().set(componentProperty::icon, "help");
    helpButton.onClick = [this] { showLinkHelp(); };
    sourceBox.onChange = [this] { onSourceChosen(); };

    for (auto* c : std::initializer_list<juce::Component*>{&sourceBox, &duckToggle, &depthSlider, &helpButton})
        addAndMakeVisible(c);

    refreshSources(false);
    // The timer runs only while the strip is visible (visibilityChanged); a product panel that
    // hides the strip leaves the link table alone.
}

KeyStrip::~KeyStrip()
{
    stopTimer();
    // Its attachment goes first: a drag under way ends while it can still end its gesture.
    depthSlider.endDrag();
    // The help uses this strip's look and feel: it goes first.
    delete helpAlert.getComponent();
}

void KeyStrip::visibilityChanged()
{
    if (isVisible())
    {
        // Catches up at once on what changed while hidden, rather than after the first timer
        // period.
        refreshSources(false);
        startTimer(timerMs);
    }
    else
    {
        stopTimer();
    }
}

void KeyStrip::setFrench(bool isFrench)
{
    french = isFrench;
    sourceBox.setTooltip(sourceTip.get(french));
    duckToggle.setButtonText(duckText.get(french));
    duckToggle.setTooltip(duckTip.get(french));
    depthSlider.setTooltip(depthTip.get(french));
    helpButton.setTooltip(helpTip.get(french));
    // Forced because a language switch leaves the names equal: an unforced call would return early
    // and keep the None item in the old language.
    refreshSources(true);
}

void KeyStrip::resized()
{
    const auto l = keyStripLayout(getWidth(), getHeight());
    sourceBox.setBounds(l.sourceBox);
    helpButton.setBounds(l.helpButton);
    depthArea = l.depthArea;
    depthSlider.setBounds(l.depthSlider);
    duckToggle.setBounds(l.duckToggle);
    statusArea = l.statusArea;
}

void KeyStrip::refreshSources(bool force)
{
    // Item ids are positions, so a rebuild under an open list could give the clicked id to another
    // track, for instance when a new Tollet peer takes the first place.
    if (!force && sourceBox.isPopupActive())
        return;

    const auto stored = storedSource(processor);
    const auto names = orderedSourceNames(listLinkPeers(processor.linkSlot), stored);
    // This product never learns whether the host's own sidechain input carries signal.
    const bool hostKeyHeard = false;
    if (!force && names == sourceNames && hostKeyHeard == received)
        return;

    sourceNames = names;
    received = hostKeyHeard;
    // Rebuilding must not count as a user's choice: the box calls below send no notification, and
    // onSourceChosen also ignores anything that arrives while this is set.
    const juce::ScopedValueSetter<bool> busy(refreshing, true);
    sourceBox.clear(juce::dontSendNotification);
    sourceBox.addItem(received ? receivedItem.get(french) : noneItem.get(french), noneItemId);
    for (int i = 0; i < sourceNames.size(); ++i)
        sourceBox.addItem(juce::String::fromUTF8("\xe2\x96\xb6 ") + sourceNames[i], firstSourceItemId + i);
    // The empty test keeps a nameless peer from matching "no choice". A non-empty name is always
    // found, since orderedSourceNames added it if needed.
    const int position = stored.isEmpty() ? -1 : sourceNames.indexOf(stored);
    sourceBox.setSelectedId(position >= 0 ? firstSourceItemId + position : noneItemId, juce::dontSendNotification);
}

void KeyStrip::onSourceChosen()
{
    if (refreshing)
        return;
    const int id = sourceBox.getSelectedId();
    // The third source has id firstSourceItemId + 2 and yields sourceNames[2]. Any lower id, None
    // included, sends an empty name, which clears the choice.
    processor.keySourceChosen(id >= firstSourceItemId ? sourceNames[id - firstSourceItemId] : juce::String());
}

void KeyStrip::timerCallback()
{
    refreshSources(false);
    // Only dims the slider: the depth can still be set while ducking is off.
    depthSlider.setAlpha(duckToggle.getToggleState() ? 1.0f : 0.4f);
    repaint();
}

juce::String KeyStrip::statusText() const
{
    // At this width or less the text is dropped entirely; with keyStripLayout's numbers it first
    // appears at a strip width of 931.
    if (statusArea.getWidth() <= 60)
        return {};
    const auto source = processor.chosenKeySource();
    return source.isNotEmpty() ? source + juce::String::fromUTF8("  \xe2\x86\x92  ") + thisTrack.get(french)
                               : noSource.get(french);
}

void KeyStrip::paint(juce::Graphics& g)
{
    const int h = getHeight();
    const auto statusColour = processor.keyStatus.load() != 0 ? Palette::accent : Palette::textMuted;
    drawIcon(g, "link", juce::Rectangle<float>(2.0f, (h - 22) / 2.0f, 22.0f, 22.0f), statusColour);

    g.setColour(Palette::text);
    g.setFont(makeFont(nunitoBoldSlot, 16.68f, "Segoe UI"));
    g.drawText("Sidechain", juce::Rectangle<int>(32, 0, 92, h), juce::Justification::centredLeft, false);

    g.setFont(makeFont(nunitoRegularSlot, 16.39f, "Segoe UI"));
    if (const auto status = statusText(); status.isNotEmpty())
    {
        g.setColour(statusColour);
        // A long source name is squeezed onto one line, then shortened, to stay clear of the
        // toggle.
        g.drawFittedText(status, statusArea, juce::Justification::centredLeft, 1);
    }

    g.setColour(Palette::textSoft);
    g.drawText(juce::String(juce::roundToInt(processor.paramValue("duck_depth") * 100.0f)) + "%", depthArea,
               juce::Justification::centred, false);
}

void KeyStrip::showLinkHelp()
{
    if (auto* open = helpAlert.getComponent())
    {
        open->toFront(true);
        return;
    }
    auto* alert = new juce::AlertWindow("QUARN LINK", helpText.get(french), juce::MessageBoxIconType::InfoIcon, this);
    alert->setLookAndFeel(&getLookAndFeel());
    alert->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
    helpAlert = alert;
    // The last argument makes the box delete itself when dismissed. helpAlert then reads null, so
    // the next click builds a new one in the current language.
    alert->enterModalState(true, nullptr, true);
}
} // namespace ombry::ui
