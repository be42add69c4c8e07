/*
 * Draws the drawer's card and maps the recorder's flags to its controls. A timer keeps the switch,
 * the language and the pulsing REC button current, because the flags can change without a click
 * here. Clicks write straight to the recorder, and the next paint reads the result back, so the
 * drawer keeps no copy of the recording state. The list below the separator is a child that
 * refreshes itself. Layout and painting use matching fixed pixel positions, so a control that
 * moves must move in both.
 */
#include "ui/automation/Drawer.h"

#include "processor/AutoRec.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LookAndFeel.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

#include <cmath>

namespace quarn::autodraw
{
namespace
{
using namespace ombry::ui;
using ombry::Txt;

constexpr int tickMs = 66;
// How long the notice that a host clip was dropped stays up.
constexpr double clearedNoticeMs = 6000.0;

const Txt playText{"Play back", "Relire"};
const Txt playTip{"On: the recorded moves play back with the song. Off: the "
                  "controls stay where you put them.",
                  "Allumé : les mouvements enregistrés rejouent pendant la "
                  "lecture. Éteint : les réglages restent là "
                  "où tu les mets."};
const Txt recHelp{"Arms recording: while the song plays, every control you "
                  "move is recorded. Move it again over the same passage: "
                  "that passage is rewritten. Let go and it follows what was "
                  "recorded.\n\nTo an FL clip: right-click FL's Record "
                  "› Automation, Record, play: FL records the moves from here "
                  "into its automation. An FL clip comes before what is "
                  "recorded here; deleted in FL, it disappears from here.",
                  "Arme l'enregistrement : pendant la lecture du morceau, "
                  "chaque réglage que tu bouges est enregistré. Repasse "
                  "dessus en le bougeant : ce passage est réécrit. Lâché, il "
                  "suit ce qui était enregistré.\n\nVers un clip FL : "
                  "clic droit sur Record de FL › Automation, Record, lecture : "
                  "FL enregistre les tracés d'ici dans son automation. "
                  "Un clip FL passe avant ce qui est enregistré ici ; supprimé "
                  "dans FL, il disparaît d'ici."};

juce::uint8 channelScaled(juce::uint8 c, int numerator, int denominator)
{
    // The product is computed as int, so it cannot overflow a byte, and the division truncates:
    // 200 scaled by 10/13 gives 153. The numerator must not exceed the denominator, or a bright
    // channel would wrap in the cast.
    return static_cast<juce::uint8>(c * numerator / denominator);
}

juce::Colour scaled(juce::Colour c, int numerator, int denominator)
{
    return juce::Colour(channelScaled(c.getRed(), numerator, denominator),
                        channelScaled(c.getGreen(), numerator, denominator),
                        channelScaled(c.getBlue(), numerator, denominator), c.getAlpha());
}

// Each channel moved towards white: 255 - (255 - c) / factor.
juce::Colour lightened(juce::Colour c, float factor)
{
    // With factor 1.15 a channel of 55 becomes 255 - 200 / 1.15, rounded to 81. The factor must be
    // at least 1: a smaller one darkens and can push the result below 0 before the cast.
    const auto channel = [factor](juce::uint8 v)
    { return static_cast<juce::uint8>(juce::roundToInt(255.0f - (255.0f - static_cast<float>(v)) / factor)); };
    return juce::Colour(channel(c.getRed()), channel(c.getGreen()), channel(c.getBlue()), c.getAlpha());
}
} // namespace

// The list is declared before rec and so is built first; it has to take the constructor's
// parameter, since rec is not bound yet at that point.
Drawer::Drawer(AutoRec& recorder) : list(recorder), rec(recorder)
{
    playToggle.setToggleState(rec.playbackOn.load(), juce::dontSendNotification);
    playToggle.getProperties().set(componentProperty::plate, true);
    // JUCE flips the toggle before it calls onClick, so the state read here is already the new
    // one.
    playToggle.onClick = [this] { rec.playbackOn.exchange(playToggle.getToggleState()); };
    addAndMakeVisible(playToggle);
    addAndMakeVisible(list);
    updateTexts(ombry::isFrench());
    startTimer(tickMs);
}

Drawer::~Drawer()
{
    stopTimer();
}

void Drawer::updateTexts(bool frenchTexts)
{
    french = frenchTexts;
    playToggle.setButtonText(playText.get(french));
    playToggle.setTooltip(playTip.get(french));
    repaint();
}

void Drawer::tick()
{
    // The language is checked before the visibility test, so a hidden drawer already has the right
    // texts when it opens.
    if (ombry::isFrench() != french)
        updateTexts(!french);
    if (!isVisible())
        return;
    // Follows changes made outside this switch. Without a notification, onClick does not run and
    // write the value back.
    if (playToggle.getToggleState() != rec.playbackOn.load())
        playToggle.setToggleState(rec.playbackOn.load(), juce::dontSendNotification);
    // Covers y 10 to 200: title, REC button, state text, switch and separator. The list starts at
    // 206 and repaints on its own timer.
    repaint(6, 10, getWidth() - 28, 190);
}

void Drawer::timerCallback()
{
    tick();
}

juce::Rectangle<int> Drawer::recZone() const
{
    // The same rectangle as the button body in paintRecButton; the two must stay equal, or the
    // clickable area drifts from the drawn one.
    return {24, 60, getWidth() - 64, 46};
}

bool Drawer::isWriting() const
{
    return rec.armed.load() && rec.playing.load() && rec.isRecordingAnyLane();
}

juce::String Drawer::stateText() const
{
    const bool armed = rec.armed.load();
    const bool playing = rec.playing.load();
    // The order of these tests sets the priority. Host recording with REC off comes first, then
    // the notice about a deleted clip, which also shows while REC is armed, and then the armed and
    // playing states.
    if (rec.hostRecording.load() && !armed)
    {
        if (rec.gestureLaneCount.load() < 1)
            return Txt{"FL is recording · nothing to send here", "FL enregistre · rien à lui envoyer ici"}.get(french);
        return Txt{"● FL is recording: your moves go into its automation",
                   "● FL enregistre : tes tracés partent dans son automation"}
            .get(french);
    }
    if (rec.nowMs() - rec.clearedAtMs.load() < clearedNoticeMs)
        return Txt{"FL clip deleted: the move recorded here takes over again.",
                   "Clip FL supprimé : le tracé d'ici reprend."}
            .get(french);
    if (!armed)
        return Txt{"Arm REC, play the song, move a control.", "Arme REC, lance le morceau, bouge un réglage."}.get(
            french);
    if (playing && isWriting())
        return Txt{"● recording what you move", "● enregistre ce que tu bouges"}.get(french);
    if (playing)
        return Txt{"Ready · touch a control to write it", "Prêt · touche un réglage pour l'écrire"}.get(french);
    return Txt{"Armed · start playback in FL", "Armé · lance la lecture dans FL"}.get(french);
}

void Drawer::mouseMove(const juce::MouseEvent& e)
{
    const bool inside = recZone().contains(e.getPosition());
    setMouseCursor(inside ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    // Outside REC the tooltip is emptied, so the long help appears over the button alone and not
    // over the rest of the card.
    const auto text = inside ? recHelp.get(french) : juce::String();
    if (text != recTooltip)
    {
        recTooltip = text;
        setTooltip(text);
    }
}

void Drawer::mouseUp(const juce::MouseEvent& e)
{
    // The release position decides, wherever in the drawer the press began.
    if (!recZone().contains(e.getPosition()))
        return;
    rec.armed.exchange(!rec.armed.load());
    repaint();
}

void Drawer::resized()
{
    playToggle.setBounds(24, 156, getWidth() - 64, 28);
    // Leaves 52 pixels below the list. At height 600 the list runs from 206 to 548, inside a card
    // that ends at 562.
    list.setBounds(24, 206, getWidth() - 64, getHeight() - 258);
}

void Drawer::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const float wf = static_cast<float>(w), hf = static_cast<float>(h);
    const bool writing = isWriting();
    // A sine between -1 and 1 with a period of about 785 ms (2 pi / 0.008), which gives roughly 12
    // timer ticks per pulse.
    const float pulse = static_cast<float>(std::sin(0.008 * rec.nowMs()));

    drawWindowBackground(g, w, h, 0.0f);
    // The cast selects the 0 to 255 overload of withAlpha; a plain int would be ambiguous with the
    // float one, which takes 0 to 1.
    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(140)));
    g.fillRect(0.0f, 0.0f, 1.5f, hf);

    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(115)));
    // The card's shadow: the same shape, 3 pixels lower. It must be drawn before the card that
    // covers most of it.
    g.fillRoundedRectangle(6.0f, 13.0f, wf - 28.0f, hf - 48.0f, 12.0f);
    const juce::Rectangle<float> card(6.0f, 10.0f, wf - 28.0f, hf - 48.0f);
    drawCardBackground(g, card, 12.0f, Palette::cardTop, Palette::cardBottom, 1.0f);
    drawBevel(g, card, 12.0f, true);
    for (const auto centre : {juce::Point<float>(17.0f, 21.0f), juce::Point<float>(wf - 33.0f, 21.0f),
                              juce::Point<float>(17.0f, hf - 49.0f), juce::Point<float>(wf - 33.0f, hf - 49.0f)})
        drawScrew(g, centre, 10.0f);

    g.setColour(Palette::cardText);
    g.setFont(boldFont(17.0f));
    drawSpacedText(g, "AUTOMATION", {24.0f, 24.0f, wf - 64.0f, 26.0f}, juce::Justification::centred, 2.6f);

    paintRecButton(g, writing, pulse);

    g.setFont(regularFont(14.5f));
    g.setColour(writing ? scaled(Palette::recordRed, 10, 13) : Palette::cardTextDim);
    g.drawFittedText(stateText(), 24, 114, w - 64, 36, juce::Justification::centredLeft, 2);

    // A dark line directly above a light one reads as an engraved groove between the switch and
    // the list.
    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(64)));
    g.fillRect(24.0f, 196.0f, wf - 64.0f, 1.0f);
    g.setColour(classicColours::white.withAlpha(static_cast<juce::uint8>(89)));
    g.fillRect(24.0f, 197.0f, wf - 64.0f, 1.0f);
}

void Drawer::paintRecButton(juce::Graphics& g, bool writing, float pulse)
{
    const float wf = static_cast<float>(getWidth());
    const bool armed = rec.armed.load();

    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(89)));
    g.fillRoundedRectangle(24.0f, 62.0f, wf - 64.0f, 46.0f, 8.0f);
    const juce::Rectangle<float> body(24.0f, 60.0f, wf - 64.0f, 46.0f);
    if (armed)
    {
        // Maps the pulse from -1..1 to 0..0.25, so the top colour's lightening factor swings
        // between 1.15 and 1.40 while writing. When merely armed it stays at 1.15.
        const float q = writing ? 0.25f * (0.5f + 0.5f * pulse) : 0.0f;
        drawCardBackground(g, body, 8.0f, lightened(Palette::recordRed, 1.15f + q), scaled(Palette::recordRed, 2, 3),
                           0.9f);
    }
    else
    {
        drawCardBackground(g, body, 8.0f, themed(juce::Colour(0xff4a4b51u)), themed(juce::Colour(0xff2e2f33u)), 0.8f);
    }
    drawBevel(g, body, 8.0f, true);

    g.setColour(armed ? classicColours::white : Palette::textMuted);
    g.fillEllipse(42.0f, 75.0f, 16.0f, 16.0f);
    g.setColour(armed ? classicColours::white : Palette::textSoft);
    g.setFont(boldFont(17.0f));
    // The width is clamped because a drawer narrower than 108 pixels would give the text a
    // negative one.
    drawSpacedText(g, "REC", {68.0f, 60.0f, std::max(0.0f, wf - 108.0f), 46.0f}, juce::Justification::centredLeft,
                   2.0f);
}
} // namespace quarn::autodraw
