/*
 * Draws the editor from back to front, so later calls cover earlier ones: card and buttons, texts,
 * overview strip, ruler, lanes, then playhead, selection band and scroll bar. Times become x
 * through timeToX for the zoomed view and overviewX for the whole song, and valueToY turns a
 * normalised value into a height in its row. A beat is the unit of time and four beats make a bar.
 * Hover, drag and selection fields are only read here, and they decide which handles, guides and
 * readouts appear. The recorder is still asked for the playhead position and for the text of
 * values.
 */
#include "ui/automation/LaneEditor.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

#include <algorithm>
#include <cmath>

// Painting of the lane editor. Everything comes from the editor's own snapshot; every index is
// checked, since the snapshot is the only thing painting may trust.
namespace quarn::autodraw
{
namespace
{
using namespace ombry::ui;

// Same lookup as the helper in the edits file; being in an unnamed namespace, the two do not
// clash.
juce::String tx(const char* en, const char* fr)
{
    return ombry::Txt{en, fr}.get(ombry::isFrench());
}

juce::Colour white(float alpha)
{
    return classicColours::white.withAlpha(alpha);
}

// A lane's curve from t0 to t1 across the area: one sample per pixel (at least 8 segments).
juce::Path curvePath(const std::vector<AutoRec::Point>& points, bool steps, double t0, double t1,
                     juce::Rectangle<float> area)
{
    juce::Path path;
    // Widths under 9 pixels, zero included, use 8 segments, so the divisions by n are never by
    // zero. A width of 300.5 gives 300 segments and 301 samples.
    const int n = area.getWidth() >= 9.0f ? static_cast<int>(area.getWidth()) : 8;
    for (int i = 0; i <= n; ++i)
    {
        const double t = t0 + (t1 - t0) * i / n;
        const float v = evalLane(points, steps, t);
        const float x = area.getX() + area.getWidth() * static_cast<float>(i) / static_cast<float>(n);
        // Values grow upwards while y grows downwards, so 0 lies on the bottom edge and 1 on the
        // top edge.
        const float y = area.getBottom() - area.getHeight() * v;
        if (i == 0)
            path.startNewSubPath(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

// While the host drives the lane, its points are what counts, but only once there are some; until
// then the drawn points stand in. The result refers into the row, so it must not outlive it.
const std::vector<AutoRec::Point>& shownPoints(const AutoRec::LaneCopy& row)
{
    return row.hostDriven && !row.hostPoints.empty() ? row.hostPoints : row.points;
}
} // namespace

void LaneEditor::paint(juce::Graphics& g)
{
    // The order of the calls below is the stacking order. Moving one changes what hides what.
    const int w = getWidth(), h = getHeight();
    g.fillAll(Palette::windowBackground);
    drawWindowBackground(g, w, h, 0.0f);

    const auto card = getLocalBounds().reduced(8).toFloat();
    g.setColour(classicColours::black.withAlpha(0.5f));
    g.fillRoundedRectangle(card.translated(0.0f, 3.0f), 12.0f);
    g.setColour(Palette::alertBackground);
    g.fillRoundedRectangle(card, 12.0f);
    g.setColour(Palette::outline);
    g.drawRoundedRectangle(card, 12.0f, 1.5f);

    for (const auto& b : buttons())
        paintToolButton(g, b);

    // The 496 pixels taken off leave the right side free. The hint starts 230 pixels further right
    // and is 230 narrower, so both end at the same x: at a width of 900 the title runs from 20 to
    // 424 and the hint from 250 to 424.
    const int titleWidth = std::max(w - 496, 0);
    g.setColour(Palette::text);
    g.setFont(boldFont(15.0f));
    drawSpacedText(g, tx("EFFECTS TIMELINE", "TIMELINE DES EFFETS"),
                   juce::Rectangle<float>(20.0f, 64.0f, static_cast<float>(titleWidth), 34.0f),
                   juce::Justification::centredLeft, 1.6f);

    g.setColour(Palette::textSoft);
    g.setFont(regularFont(13.0f));
    g.drawText(hintText(), juce::Rectangle<int>(250, 64, std::max(titleWidth - 230, 0), 34),
               juce::Justification::centredLeft, true);

    paintOverview(g);
    paintRuler(g);

    // A recent message has the line for as long as statusLive holds; after that the hint for the
    // current tool returns.
    const bool live = statusLive();
    g.setFont(regularFont(13.0f));
    g.setColour(live ? Palette::accent : Palette::textSoft);
    g.drawFittedText(live ? statusText : toolHint(), statusLine(), juce::Justification::centredLeft, 1, 0.8f);

    const int vh = rowsAreaHeight();
    const juce::Rectangle<int> rowsArea(20, 166, w - 40, vh);
    if (rows.empty())
    {
        g.setFont(regularFont(16.0f));
        g.setColour(Palette::textMuted);
        g.drawFittedText(
            tx("No recorded move.\nArm REC in the drawer and move a control while the song plays, or \"+ Control\" "
               "to draw one here.",
               "Aucun mouvement enregistré.\nArme REC dans le volet et bouge un réglage pendant la lecture, ou "
               "\xc2\xab + Réglage \xc2\xbb pour en dessiner un ici."),
            rowsArea.reduced(30), juce::Justification::centred, 4);
    }
    else
    {
        // The clip keeps half-scrolled rows from painting over the ruler and the border. It is
        // undone at the end of this block, so the scroll bar below is drawn without it.
        juce::Graphics::ScopedSaveState save(g);
        g.reduceClipRegion(rowsArea);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            paintLanes(g, i);
        // Drawn after the rows so that the playhead runs over the curves, and only when it lies
        // inside the view. The rectangle is 2 pixels wide and starts 1 to the left, which centres
        // it on the time.
        const double now = rec.nowPpq();
        if (viewStart <= now && now <= viewEnd)
        {
            g.setColour(Palette::recordRed);
            g.fillRect(
                juce::Rectangle<float>(static_cast<float>(timeToX(now)) - 1.0f, 166.0f, 2.0f, static_cast<float>(vh)));
        }
        if (dragMode == dragBand)
        {
            // Built from two corners, so the band is right whichever way the mouse was dragged.
            const auto band = juce::Rectangle<int>(pressPos, dragPos).toFloat();
            g.setColour(Palette::accent.withAlpha(0.12f));
            g.fillRect(band);
            g.setColour(Palette::accent.withAlpha(0.8f));
            g.drawRect(band, 1.0f);
        }
    }

    // Half a pixel of scroll or less counts as none, so a rounding remainder does not bring up a
    // bar that has nothing to move.
    if (maxScroll() > 0.5f)
    {
        // The bar stays lit during its own drag even when the mouse has left the zone.
        const bool hot = dragMode == dragScrollBar || inScrollZone(mousePos);
        const auto track = static_cast<float>(std::max(vh - 4, 0));
        g.setColour(classicColours::black.withAlpha(hot ? 0.45f : 0.3f));
        g.fillRoundedRectangle(static_cast<float>(w - 33), 168.0f, 10.0f, track, 5.0f);
        g.setColour(Palette::accent.withAlpha(dragMode == dragScrollBar ? 1.0f : (hot ? 0.85f : 0.6f)));
        g.fillRoundedRectangle(static_cast<float>(w - 33), thumbTop(), 10.0f, thumbHeight(), 5.0f);
    }
}

juce::String LaneEditor::hintText() const
{
    // Bars count from 1. The end is pulled back a little so that a view ending on a bar line does
    // not name the bar after it: beats 8 to 24 read as bars 3 to 6. The 1e-9 makes up for a
    // division landing just under a whole number.
    auto text = tx("Bars ", "Mesures ") +
                juce::String(static_cast<juce::int64>(std::floor(viewStart / 4.0 + 1e-9)) + 1) +
                juce::String::fromUTF8(" \xe2\x86\x92 ") +
                juce::String(static_cast<juce::int64>(std::floor((viewEnd - 1e-6) / 4.0 + 1e-9)) + 1);
    if (inLanesZone(mousePos))
        text << juce::String::fromUTF8("   \xc2\xb7   ") << tx("mouse ", "souris ")
             << positionText(xToTime(mousePos.x));
    return text;
}

juce::String LaneEditor::toolHint() const
{
    // Tool 1 is the pencil; any other number gets the arrow's text.
    if (tool == 1)
        return tx("PENCIL: drag to draw (one point per grid step) \xc2\xb7 right-drag = erase \xc2\xb7 P / V = switch "
                  "tool",
                  "CRAYON : glisse pour dessiner (un point par pas de grille) \xc2\xb7 clic droit en glissant = gommer "
                  "\xc2\xb7 P / V = changer d'outil");
    return tx(
        "ARROW: drag a point (Alt = free) \xc2\xb7 handle = bend \xc2\xb7 double-click = add \xc2\xb7 right-click "
        "= copy / paste / type the value \xc2\xb7 Ctrl+Shift+C / V",
        "FLÈCHE : glisse un point (Alt = libre) \xc2\xb7 poignée = courber \xc2\xb7 double-clic = ajouter \xc2\xb7 "
        "clic droit = copier / coller / taper la valeur \xc2\xb7 Ctrl+Maj+C / V");
}

void LaneEditor::paintOverview(juce::Graphics& g)
{
    // The strip shows the whole content from 0 to length, whatever the zoom. The frame drawn
    // further down marks the part the lanes show.
    const int ow = overviewWidth();
    const double length = contentLength();
    const auto strip = overviewStrip().toFloat();
    g.setColour(Palette::well);
    g.fillRoundedRectangle(strip, 5.0f);
    juce::Graphics::ScopedSaveState save(g);
    g.reduceClipRegion(overviewStrip());

    // A line every passage, a stronger one every 16 bars; lines closer than 2 pixels are left
    // out (a song of a million bars must not paint a million lines).
    double strideBars = 4.0;
    // With 4,000,000 beats on 800 pixels, 4 bars take 0.0032 pixels; ten doublings give 3.3 pixels
    // and a stride of 4096 bars. The upper limit ends the loop when the strip has no width and the
    // spacing can never reach 2.
    while (strideBars < 1e15 && 4.0 * strideBars / std::max(length, 1e-9) * ow < 2.0)
        strideBars *= 2.0;
    for (double b = 0.0; 4.0 * b < length; b += strideBars)
    {
        // Once the stride has grown to 16 bars or more, each line falls on a multiple of 16 and
        // all are drawn strong.
        const bool strong = std::fmod(b, 16.0) == 0.0;
        g.setColour(white(strong ? 0.12f : 0.05f));
        g.fillRect(juce::Rectangle<float>(static_cast<float>(overviewX(4.0 * b)), 104.0f, 1.0f, 26.0f));
    }

    const juce::Rectangle<float> curveArea(196.0f, 108.0f, static_cast<float>(ow), 18.0f);
    for (const auto& row : rows)
    {
        // One thin curve per lane, all on the same 18 pixels. The selected lane is more opaque,
        // which is how it stands out from the pile.
        const auto& shown = shownPoints(row);
        if (shown.empty())
            continue;
        const auto colour = row.hostDriven ? Palette::accentSoft : Palette::accent;
        g.setColour(colour.withAlpha(row.laneIndex == selectedLane ? 0.9f : 0.45f));
        g.strokePath(curvePath(shown, row.steps, 0.0, length, curveArea), juce::PathStrokeType(1.0f));
    }

    const auto x0 = static_cast<float>(overviewX(viewStart)), x1 = static_cast<float>(overviewX(viewEnd));
    // At least 6 pixels wide, so the frame can still be seen when the view is a tiny part of a
    // long song.
    const juce::Rectangle<float> window(x0, 105.0f, std::max(x1 - x0, 6.0f), 24.0f);
    g.setColour(Palette::accent.withAlpha(36.0f / 255.0f));
    g.fillRoundedRectangle(window, 4.0f);
    g.setColour(Palette::accent);
    g.drawRoundedRectangle(window, 4.0f, 1.5f);

    // No range check is needed for the playhead here, as the clip set above cuts it off outside
    // the strip.
    g.setColour(Palette::recordRed);
    g.fillRect(juce::Rectangle<float>(static_cast<float>(overviewX(rec.nowPpq())) - 0.75f, 104.0f, 1.5f, 26.0f));
}

void LaneEditor::paintRuler(juce::Graphics& g)
{
    const int ow = overviewWidth();
    const bool hot = ruler().contains(mousePos);
    g.setColour(white(hot ? 0.08f : 0.04f));
    g.fillRoundedRectangle(ruler().toFloat(), 5.0f);

    // p is the width of a beat in pixels, and the floor on the span avoids a division by zero. It
    // decides below how much detail fits.
    const double p = laneWidth() / std::max(viewSpan(), 1e-6);
    int m = 1;
    // Labels need 44 pixels each. At 3 pixels per beat a bar takes 12, so m goes 1, 2, 4 and stops
    // at 48 pixels: bars 1, 5, 9 and so on get a number.
    while (4.0 * p * m < 44.0 && m < 256)
        m *= 2;
    g.setFont(boldFont(13.0f));
    // Starts at the bar line at or before the view's left edge, so that the beats of a bar cut by
    // the edge are still drawn. Bars before time 0 are left out.
    for (double b = std::max(std::floor(viewStart / 4.0), 0.0); 4.0 * b <= viewEnd; b += 1.0)
    {
        const double x = timeToX(4.0 * b);
        const auto bar = static_cast<juce::int64>(b);
        // The bar that began left of the view is skipped here; the pixel of slack keeps a line
        // that falls on the edge itself. The remainder is taken on the bar counted from 0, so
        // labels stay on the same bars while scrolling.
        if (x >= 195.0 && bar % m == 0)
        {
            g.setColour(Palette::text);
            g.fillRect(juce::Rectangle<float>(static_cast<float>(x), 138.0f, 1.0f, 24.0f));
            g.drawText(juce::String(bar + 1),
                       juce::Rectangle<float>(static_cast<float>(x) + 4.0f, 134.0f, 60.0f, 20.0f),
                       juce::Justification::centredLeft, true);
        }
        // Beat ticks appear from 30 pixels per beat and their numbers from 60. Inside the third
        // bar they read 3.2, 3.3 and 3.4, the first beat being the bar line itself.
        if (p >= 30.0)
            for (int i = 1; i <= 3; ++i)
            {
                const double xi = timeToX(4.0 * b + i);
                if (xi < 196.0 || xi > 196.0 + ow)
                    continue;
                g.setColour(Palette::textMuted);
                g.fillRect(juce::Rectangle<float>(static_cast<float>(xi), 155.0f, 1.0f, 7.0f));
                if (p >= 60.0)
                {
                    g.setFont(regularFont(11.0f));
                    g.drawText(juce::String(bar + 1) + "." + juce::String(i + 1),
                               juce::Rectangle<float>(static_cast<float>(xi) + 3.0f, 136.0f, 40.0f, 18.0f),
                               juce::Justification::centredLeft, true);
                    // The bold font goes back in place because the next bar number is drawn
                    // without setting one.
                    g.setFont(boldFont(13.0f));
                }
            }
    }

    const double now = rec.nowPpq();
    if (viewStart <= now && now <= viewEnd)
    {
        const auto x = static_cast<float>(timeToX(now));
        juce::Path triangle;
        // The tip points down to the playhead's time, above the line that paint draws through the
        // lanes.
        triangle.addTriangle(x - 7.0f, 138.0f, x + 7.0f, 138.0f, x, 162.0f);
        g.setColour(Palette::recordRed);
        g.fillPath(triangle);
    }
}

std::vector<LaneEditor::GuideLabel> LaneEditor::guideLabels(int i) const
{
    // A row number out of range gives an empty list, so a caller can loop over the result without
    // checking.
    std::vector<GuideLabel> labels;
    if (i < 0 || i >= static_cast<int>(rows.size()))
        return labels;
    const int laneIndex = rows[static_cast<size_t>(i)].laneIndex;
    const auto* param =
        laneIndex >= 0 && laneIndex < rec.getNumLanes() ? rec.lanes[static_cast<size_t>(laneIndex)].param : nullptr;
    // A switch has nothing at its middle, so the label at 0.5 is dropped for it. A lane index
    // without a parameter counts as continuous and gets all three.
    const bool twoStates = param != nullptr && (param->isBoolean() || param->getNumSteps() == 2);
    for (const float v : {0.0f, 0.5f, 1.0f})
    {
        if (twoStates && v == 0.5f)
            continue;
        const auto y = static_cast<float>(valueToY(i, v));
        // The label at the top value hangs below its line and the others stand 13 pixels above
        // theirs, which keeps the top and bottom texts inside the value area.
        labels.push_back({v, rec.getValueText(laneIndex, v),
                          juce::Rectangle<float>(200.0f, v == 1.0f ? y : y - 13.0f, 90.0f, 13.0f)});
    }
    return labels;
}

void LaneEditor::paintLanes(juce::Graphics& g, int i)
{
    if (i < 0 || i >= static_cast<int>(rows.size()))
        return;
    const auto& row = rows[static_cast<size_t>(i)];
    const juce::Rectangle<int> rowsArea(20, 166, getWidth() - 40, rowsAreaHeight());
    // Rows scrolled out of sight are skipped before any curve is sampled, so the cost follows the
    // rows on screen and not the number of lanes.
    if (!rowBounds(i).intersects(rowsArea))
        return;
    const bool selected = row.laneIndex == selectedLane;
    const int laneIndex = row.laneIndex;

    const auto box = nameBox(i).toFloat();
    g.setColour(selected ? Palette::controlActive : Palette::control);
    g.fillRoundedRectangle(box, 8.0f);
    if (selected)
    {
        g.setColour(Palette::accent);
        g.drawRoundedRectangle(box.reduced(0.75f), 8.0f, 1.5f);
    }
    g.setColour(Palette::text);
    g.setFont(boldFont(14.0f));
    g.drawFittedText(row.name,
                     juce::Rectangle<int>(static_cast<int>(box.getX()) + 10, static_cast<int>(box.getY()) + 6, 122, 36),
                     juce::Justification::topLeft, 2, 0.8f);
    const auto& shown = shownPoints(row);
    if (!shown.empty())
    {
        g.setColour(Palette::accent);
        g.setFont(regularFont(13.0f));
        // The name box shows the value at the playhead, read from the curve that is in force: the
        // host's if it drives the lane and has points, otherwise the drawn one.
        g.drawText(rec.getValueText(laneIndex, evalLane(shown, row.steps, rec.nowPpq())),
                   juce::Rectangle<int>(static_cast<int>(box.getX()) + 10, static_cast<int>(box.getY()) + 44, 148, 18),
                   juce::Justification::centredLeft, true);
    }
    if (row.hostDriven)
    {
        const auto pill = hostPill(i);
        // The pill is brighter under the mouse, which shows that it reacts to it.
        const auto colour = pill.contains(mousePos) ? Palette::accentSoft.brighter(0.3f) : Palette::accentSoft;
        g.setColour(colour);
        g.fillRoundedRectangle(pill.toFloat(), 4.0f);
        g.setColour(Palette::textOn);
        g.setFont(boldFont(11.0f));
        g.drawText(tx("FL CLIP FIRST", "CLIP FL D'ABORD"), pill, juce::Justification::centred, true);
    }
    const auto remove = removeButton(i).toFloat();
    g.setColour(removeButton(i).contains(mousePos) ? Palette::text : Palette::textMuted);
    g.drawLine(remove.getX() + 8.0f, remove.getY() + 8.0f, remove.getX() + 18.0f, remove.getY() + 18.0f, 1.6f);
    g.drawLine(remove.getX() + 18.0f, remove.getY() + 8.0f, remove.getX() + 8.0f, remove.getY() + 18.0f, 1.6f);

    const auto lane = laneArea(i);
    const auto laneF = lane.toFloat();
    g.setColour(Palette::well);
    g.fillRoundedRectangle(laneF, 6.0f);
    juce::Graphics::ScopedSaveState save(g);
    // From here on everything is cut to the lane, including points and handles near its edges and
    // the readout at the end.
    g.reduceClipRegion(lane);

    const double p = laneWidth() / std::max(viewSpan(), 1e-6);
    for (double b = std::max(std::floor(viewStart / 4.0), 0.0); 4.0 * b <= viewEnd; b += 1.0)
    {
        const auto x = static_cast<float>(timeToX(4.0 * b));
        // Each second bar is tinted, counted from the start of the song and not of the view, so
        // the stripes move along with the content when scrolling.
        if (static_cast<juce::int64>(b) % 2 == 1)
        {
            g.setColour(white(0.025f));
            g.fillRect(juce::Rectangle<float>(x, laneF.getY(), static_cast<float>(timeToX(4.0 * b + 4.0)) - x,
                                              laneF.getHeight()));
        }
        g.setColour(white(0.16f));
        g.fillRect(juce::Rectangle<float>(x, laneF.getY(), 1.0f, laneF.getHeight()));
        // Beat lines need 12 pixels per beat; any closer and they would merge into a grey surface.
        if (p >= 12.0)
        {
            g.setColour(white(0.07f));
            for (int k = 1; k <= 3; ++k)
                g.fillRect(juce::Rectangle<float>(static_cast<float>(timeToX(4.0 * b + k)), laneF.getY(), 1.0f,
                                                  laneF.getHeight()));
        }
    }
    const double s = gridStepBeats();
    // Lines finer than a beat need 9 pixels each: a step of 0.25 at 40 pixels per beat gives 10
    // and is drawn. The same test keeps a step of 0 out of the loop, which would not end.
    if (s < 1.0 && s * p >= 9.0)
    {
        g.setColour(white(0.03f));
        for (double t = std::ceil(viewStart / s) * s; t <= viewEnd; t += s)
        {
            // Whole beats are handled above and must not be painted twice. Adding 1e-6 first
            // catches sums just under a beat: 2.9999999 becomes 3.0000009, a fraction below 2e-6,
            // and is skipped, while 3.25 is drawn.
            const double fraction = (t + 1e-6) - std::floor(t + 1e-6);
            if (fraction > 2e-6)
                g.fillRect(
                    juce::Rectangle<float>(static_cast<float>(timeToX(t)), laneF.getY(), 1.0f, laneF.getHeight()));
        }
    }

    g.setFont(regularFont(11.0f));
    for (const float v : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        const auto y = static_cast<float>(valueToY(i, v));
        g.setColour(white(v == 0.5f ? 0.08f : 0.045f));
        const float dashes[] = {3.0f, 3.0f};
        g.drawDashedLine(juce::Line<float>(laneF.getX(), y, laneF.getRight(), y), dashes, 2, 1.0f);
    }

    // The curve is sampled exactly from edge to edge of the lane, so one sample falls on about one
    // pixel at any zoom.
    const double tL = xToTime(laneF.getX()), tR = xToTime(laneF.getRight());
    const auto values = valueArea(i).toFloat();
    const juce::PathStrokeType roundStroke(2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    if (!row.points.empty())
    {
        const auto path = curvePath(row.points, row.steps, tL, tR, values);
        if (!row.hostDriven)
        {
            // The fill is a copy closed along the bottom. Closing the path itself would make the
            // stroke run down the sides and along the base.
            auto fill = path;
            fill.lineTo(values.getRight(), values.getBottom());
            fill.lineTo(values.getX(), values.getBottom());
            fill.closeSubPath();
            g.setGradientFill(juce::ColourGradient::vertical(Palette::accent.withAlpha(selected ? 0.22f : 0.12f),
                                                             values.getY(), Palette::accent.withAlpha(0.0f),
                                                             values.getBottom()));
            g.fillPath(fill);
            g.setColour(Palette::accent.withAlpha(selected ? 1.0f : 0.8f));
            g.strokePath(path, roundStroke);
        }
        else
        {
            // When the host drives the lane, the drawn curve is kept visible but thin, grey and
            // unfilled, and the host's curve goes over it.
            g.setColour(Palette::textMuted.withAlpha(0.55f));
            g.strokePath(path, juce::PathStrokeType(1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
    if (!row.hostPoints.empty())
    {
        g.setColour(Palette::accentSoft);
        g.strokePath(curvePath(row.hostPoints, row.steps, tL, tR, values),
                     juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The guide labels go over the curves, each on a plate of the lane's own colour, so that a
    // curve running along a guide never strikes its text through.
    g.setFont(regularFont(11.0f));
    for (const auto& label : guideLabels(i))
    {
        const float textWidth = std::min(label.area.getWidth(), g.getCurrentFont().getStringWidthFloat(label.text));
        g.setColour(Palette::well.withAlpha(0.8f));
        g.fillRoundedRectangle(label.area.withWidth(textWidth).expanded(3.0f, 0.0f), 3.0f);
        g.setColour(Palette::textMuted.withAlpha(217.0f / 255.0f));
        g.drawText(label.text, label.area, juce::Justification::centredLeft, true);
    }

    const auto& points = row.points;
    // Both searches rely on points sorted by time. They give the half-open range of points inside
    // the lane, so a long recording costs little when only a part is in view.
    const auto firstVisible = std::lower_bound(points.begin(), points.end(), tL,
                                               [](const AutoRec::Point& q, double t) { return q.time < t; }) -
                              points.begin();
    const auto endVisible = std::upper_bound(points.begin(), points.end(), tR,
                                             [](double t, const AutoRec::Point& q) { return t < q.time; }) -
                            points.begin();
    const auto visible = std::max<std::ptrdiff_t>(endVisible - firstVisible, 0);
    // True while there is room, that is, more than 7 pixels per visible point on average. A lane
    // 700 pixels wide shows its points up to 99 of them; from 100 the plain ones are hidden.
    const bool dense = laneF.getWidth() / 7.0f > static_cast<float>(visible);
    const int count = static_cast<int>(points.size());

    if (dense && (selected || i == hoverRow) && count >= 2 && !row.steps)
    {
        // One segment more on the left takes in the one that enters the view from outside. The
        // upper bound stops at the last point that has a successor, as the loop reads k + 1.
        const int from = std::max(static_cast<int>(firstVisible) - 1, 0);
        const int to = std::min(static_cast<int>(endVisible), count - 2);
        for (int k = from; k <= to; ++k)
        {
            const auto& a = points[static_cast<size_t>(k)];
            const auto& b = points[static_cast<size_t>(k + 1)];
            // No handle on a hold, on a segment whose ends have the same value, or on one narrower
            // than 26 pixels, where it would crowd the points.
            if (a.shape >= 4.5f || std::abs(b.value - a.value) < 1e-4f || timeToX(b.time) - timeToX(a.time) < 26.0)
                continue;
            const double m = (a.time + b.time) * 0.5;
            const auto cx = static_cast<float>(timeToX(m));
            // The height comes from the curve and not from the mean of the ends, so the handle
            // sits on the line even when the segment is bent.
            const auto cy = static_cast<float>(valueToY(i, evalLane(points, false, m)));
            const bool hotHandle =
                (i == hoverRow && k == hoverHandle) || (dragMode == dragBend && selected && k == bentSegment);
            const float d = hotHandle ? 13.0f : 10.0f;
            // The middle of a segment to a far point can lie millions of pixels away.
            if (cx < laneF.getX() - d || cx > laneF.getRight() + d)
                continue;
            g.setColour(classicColours::black.withAlpha(0.65f));
            g.fillEllipse(cx - (d + 2.0f) / 2.0f, cy - (d + 2.0f) / 2.0f, d + 2.0f, d + 2.0f);
            g.setColour(hotHandle ? classicColours::white : Palette::accent.withAlpha(0.9f));
            g.drawEllipse(cx - d / 2.0f, cy - d / 2.0f, d, d, 1.6f);
        }
    }

    for (auto k = firstVisible; k < endVisible; ++k)
    {
        const auto& q = points[static_cast<size_t>(k)];
        const bool isChosen = selected && static_cast<size_t>(k) < chosen.size() && chosen[static_cast<size_t>(k)];
        const bool hovered = i == hoverRow && k == hoverPoint;
        // In a crowded lane only the chosen points and the one under the mouse are drawn, so a
        // selection can still be seen there.
        if (!dense && !isChosen && !hovered)
            continue;
        const float r = hovered ? 6.5f : (isChosen ? 5.5f : 4.5f);
        const auto x = static_cast<float>(timeToX(q.time));
        const auto y = static_cast<float>(valueToY(i, q.value));
        g.setColour(classicColours::black.withAlpha(153.0f / 255.0f));
        g.fillEllipse(x - r - 1.5f, y - r - 1.5f, 2.0f * r + 3.0f, 2.0f * r + 3.0f);
        g.setColour(isChosen ? classicColours::white : (row.hostDriven ? Palette::textMuted : Palette::accent));
        g.fillEllipse(x - r, y - r, 2.0f * r, 2.0f * r);
        // A short dash to the right marks a point whose value is held until the next one.
        if (q.shape >= 4.5f && !row.steps)
        {
            g.setColour(white(178.0f / 255.0f));
            g.fillRect(juce::Rectangle<float>(x + r + 2.0f, y - 0.75f, 6.0f, 1.5f));
        }
    }

    if (selected && dragMode == dragMove)
    {
        g.setColour(Palette::accent.withAlpha(191.0f / 255.0f));
        // A negative guide means that there is none, so the time and value guides can show
        // independently of each other.
        if (guideTime >= 0.0)
        {
            const auto x = static_cast<float>(timeToX(guideTime)) - 0.75f;
            const float dashes[] = {1.5f, 5.5f};
            g.drawDashedLine(juce::Line<float>(x, laneF.getY(), x, laneF.getBottom()), dashes, 2, 1.5f);
        }
        if (guideValue >= 0.0f)
        {
            const auto y = static_cast<float>(valueToY(i, guideValue)) - 0.75f;
            const float dashes[] = {4.0f, 3.0f};
            g.drawDashedLine(juce::Line<float>(laneF.getX(), y, laneF.getRight(), y), dashes, 2, 1.5f);
        }
    }

    // The cross-hair follows a move or pencil drag in the selected lane even if the mouse leaves
    // it. Without a drag it shows only in the lane under the mouse.
    const bool gesture = selected && (dragMode == dragMove || dragMode == dragPencil);
    if (gesture || (dragMode == dragNone && i == hoverRow && lane.contains(mousePos)))
    {
        double t = xToTime(mousePos.x);
        double v = yToValue(i, mousePos.y);
        if (dragMode == dragMove && anchorPoint >= 0)
        {
            // During a move the cross-hair sits on the dragged point, which can differ from the
            // mouse once it has snapped. The point is found by its time among the chosen ones; if
            // none matches, the mouse position stays in use.
            for (size_t k = 0; k < points.size() && k < chosen.size(); ++k)
                if (chosen[k] && std::abs(points[k].time - anchorTime) <= 1e-9)
                {
                    t = points[k].time;
                    v = points[k].value;
                    break;
                }
        }
        else if (dragMode == dragNone && hoverPoint >= 0 && hoverPoint < count)
        {
            // Near a point the readout gives that point's exact time and value rather than those
            // of the mouse.
            t = points[static_cast<size_t>(hoverPoint)].time;
            v = points[static_cast<size_t>(hoverPoint)].value;
        }
        const auto x = static_cast<float>(timeToX(t)), y = static_cast<float>(valueToY(i, v));
        g.setColour(white(46.0f / 255.0f));
        g.fillRect(juce::Rectangle<float>(x - 0.5f, laneF.getY(), 1.0f, laneF.getHeight()));
        g.fillRect(juce::Rectangle<float>(laneF.getX(), y - 0.5f, laneF.getWidth(), 1.0f));
        paintReadout(g, i, x, y,
                     rec.getValueText(laneIndex, rec.quantiseValue(laneIndex, static_cast<float>(v))) +
                         juce::String::fromUTF8("  \xc2\xb7  ") + positionText(t));
    }
}

void LaneEditor::paintReadout(juce::Graphics& g, int row, double x, double y, const juce::String& text)
{
    const auto font = boldFont(12.5f);
    const auto& shown = text;
    const float w = font.getStringWidthFloat(shown) + 18.0f;
    float left = static_cast<float>(x) - w / 2.0f;
    // Centred on x, then pushed inside the lane: a bubble 100 wide at x = 200 would start at 150
    // and is moved to 196. The right edge is applied last, so it wins if the text is wider than
    // the lane.
    if (left < 196.0f)
        left = 196.0f;
    left = std::min(left, 196.0f + static_cast<float>(std::max(laneWidth(), 0)) - w);
    const auto values = valueArea(row);
    // In the lower half the bubble goes above the point and in the upper half below it, 11 pixels
    // away in both cases. This keeps it inside the lane, where the clip would otherwise cut it.
    const float top =
        y > values.getCentreY() ? static_cast<float>(y) - 22.0f - 11.0f : static_cast<float>(y) + 22.0f - 11.0f;
    const juce::Rectangle<float> bubble(left, top, w, 22.0f);
    g.setColour(themed(juce::Colour(0xff17181b)).withAlpha(242.0f / 255.0f));
    g.fillRoundedRectangle(bubble, 6.0f);
    g.setColour(Palette::accent);
    g.drawRoundedRectangle(bubble.getX() + 0.5f, bubble.getY() + 0.5f, w - 1.0f, 21.0f, 6.0f, 1.0f);
    g.setFont(font);
    g.drawText(shown, bubble, juce::Justification::centred, true);
}
} // namespace quarn::autodraw
