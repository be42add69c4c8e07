/*
 * Shows the recorded lanes as scrolling rows, either those that move in the 16-beat passage around
 * the playhead or those of the whole song. A timer calls refresh, which copies the lanes out of
 * the recorder, filters them into rows and lays them out; painting and hit testing then work on
 * those rows, not on the recorder's lanes. Edits go to the recorder first and are followed by a
 * forced refresh. Scrolling depends on the row count and list area set by layoutRows, so that must
 * run after the rows change and before positions are used.
 */
#include "ui/automation/HereList.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Icons.h"
#include "ui/kit/Painting.h"
#include "ui/kit/Settings.h"
#include "ui/kit/Themes.h"

#include <algorithm>
#include <cmath>

namespace quarn::autodraw
{
namespace
{
using namespace ombry::ui;
using ombry::Txt;

// Four bars of four beats, the bar length that the bar numbers and openRow also assume.
constexpr double passageBeats = 16.0;
constexpr int tickMs = 66;
constexpr int laidOutRowHeight = 54;
constexpr double shortSpanBeats = 0.25;
constexpr double spanWidening = 2.0;
// Pixels the pointer must travel on the rows before a press becomes a scroll instead of a click.
constexpr int dragThreshold = 4;

// The time of the last point that still changes the value: a flat tail does not lengthen a span.
double lastChangeTime(const std::vector<AutoRec::Point>& points)
{
    // The list must not be empty, or size() - 1 would wrap; refresh skips empty lists before
    // calling. Values 0, 1, 1, 1 at beats 0, 4, 8, 12 walk back to index 1 and give 4. A list that
    // is flat throughout gives its first time.
    size_t i = points.size() - 1;
    while (i > 0 && std::abs(points[i].value - points[i - 1].value) <= 1e-5f)
        --i;
    return points[i].time;
}

// A point list moves in [from, to) when it has a point there or its value differs across it.
bool movesWithin(const std::vector<AutoRec::Point>& points, bool steps, double from, double to)
{
    if (points.empty())
        return false;
    // The binary search needs the points sorted by time.
    const auto first = std::lower_bound(points.begin(), points.end(), from,
                                        [](const AutoRec::Point& p, double t) { return p.time < t; });
    if (first != points.end() && first->time < to)
        return true;
    // A ramp can cross the passage without a point inside it: points at beats 10 and 40 leave 16
    // to 32 empty, so the values at both ends are compared.
    return std::abs(evalLane(points, steps, from) - evalLane(points, steps, to)) > 1e-4f;
}

const Txt eraseTip{"Erases this control's moves (can be undone).", "Efface les mouvements de ce réglage (annulable)."};
const Txt hostRowTip{"An FL automation clip drives this control: it comes before what is recorded here. Click: open "
                     "the advanced view.",
                     "Un clip d'automation de FL pilote ce réglage : il passe avant ce qui est enregistré ici. Clic : "
                     "ouvrir la vue avancée."};
const Txt rowTip{"Click: edit this move in the advanced view.", "Clic : régler ce mouvement dans la vue avancée."};
const Txt advancedTip{"Opens the timeline of recorded effects over the plugin: move, add, erase points, snapped to the "
                      "grid.",
                      "Ouvre la timeline des effets enregistrés par-dessus le plugin : déplace, ajoute, efface les "
                      "points, aimantés sur la grille."};
const Txt hereTip{"The controls recorded in the 4-bar passage you are in.",
                  "Les réglages enregistrés dans le passage de 4 mesures où tu es."};
const Txt allTip{"Every control recorded in the song.", "Tous les réglages enregistrés dans le morceau."};
} // namespace

HereList::HereList(AutoRec& recorder) : rec(recorder)
{
    startTimer(tickMs);
}

HereList::~HereList()
{
    stopTimer();
}

// ---- rows -------------------------------------------------------------------------------------

void HereList::refresh(bool force)
{
    const double playhead = rec.nowPpq();
    // Rounds down to a multiple of 16: a playhead at 37.5 gives the passage 32 to 48. A negative
    // position counts as 0.
    const double passage = passageBeats * std::floor(std::max(playhead, 0.0) / passageBeats);
    // Read before the lanes are copied, so a change counted during the copy still differs from
    // lastCounter at the next tick and causes another rebuild.
    const int counter = rec.changeCounter.load();
    // Skips the copying while neither the lanes nor the passage changed. Callers force it when
    // something else did, such as the scope.
    if (!force && counter == lastCounter && std::abs(passage - windowStart) < 1e-9)
        return;

    lastCounter = counter;
    windowStart = passage;
    windowEnd = passage + passageBeats;

    auto copies = rec.copyLanes();
    const auto summaries = rec.getLaneSummaries();
    rows.clear();
    lanesWithContent = 0;

    for (auto& copy : copies)
    {
        if (copy.points.empty() && copy.hostPoints.empty())
            continue;
        // Counted before the filter below, so it also includes lanes that are not listed. Paint
        // uses it to tell an empty song from an empty passage, and the bottom bar to choose its
        // button.
        ++lanesWithContent;

        double start = 0.0, end = 0.0;
        // The span joins the recorded and the host points. The flag keeps the initial zeros out of
        // min and max; otherwise each span would start at beat 0 or earlier.
        bool first = true;
        for (const auto* list : {&copy.points, &copy.hostPoints})
        {
            if (list->empty())
                continue;
            start = first ? list->front().time : std::min(start, list->front().time);
            end = first ? lastChangeTime(*list) : std::max(end, lastChangeTime(*list));
            first = false;
        }

        // Matched by lane index, not by position. A lane without a summary counts as not
        // recording.
        const auto summary =
            std::find_if(summaries.begin(), summaries.end(),
                         [&copy](const AutoRec::LaneSummary& s) { return s.laneIndex == copy.laneIndex; });
        const bool recordingNow = summary != summaries.end() && summary->recordingNow;

        // A lane being recorded is listed even if it has no movement in this passage yet.
        const bool listed = recordingNow || scopeAll || movesWithin(copy.points, copy.steps, windowStart, windowEnd) ||
                            movesWithin(copy.hostPoints, copy.steps, windowStart, windowEnd);
        if (!listed)
            continue;

        // A lone point has no length and could not be drawn as a curve. One at beat 10 gets the
        // span 8 to 12; one at beat 1 gets -1 to 3, and openRow clamps the negative start.
        if (end - start < shortSpanBeats)
        {
            start -= spanWidening;
            end += spanWidening;
        }

        Row row;
        row.lane = copy.laneIndex;
        row.name = copy.name;
        // The points are moved out of the copy, so the span and filter tests above have to come
        // first.
        row.points = std::move(copy.points);
        row.hostPoints = std::move(copy.hostPoints);
        row.hostDriven = copy.hostDriven;
        row.steps = copy.steps;
        row.recordingNow = recordingNow;
        row.spanStart = start;
        row.spanEnd = end;
        rows.push_back(std::move(row));
    }

    rowHeight = laidOutRowHeight;
    // Needs the new rows and row height; it also pulls the scroll back when the list has become
    // shorter.
    layoutRows();
    // Drops a hover index that now lies past the last row.
    if (hover >= static_cast<int>(rows.size()))
        hover = -1;
    repaint();
}

void HereList::tick()
{
    refresh(false);
    const double playhead = rec.nowPpq();
    const double previous = lastPpq;
    lastPpq = playhead;
    // Refresh repaints only after a rebuild. This repaint moves the playhead line, during playback
    // or after a jump while stopped.
    if (rec.playing.load() || std::abs(playhead - previous) > 1e-6)
        repaint(boxArea());
}

void HereList::setScopeAll(bool all)
{
    scopeAll = all;
    // Forced, because switching the scope changes neither the counter nor the passage.
    refresh(true);
}

void HereList::setScroll(float newScroll)
{
    scroll = newScroll;
    clampScroll();
    repaint();
}

// ---- geometry ---------------------------------------------------------------------------------

juce::Rectangle<int> HereList::rowsArea() const
{
    const int w = getWidth(), h = getHeight();
    // The inside of boxArea with a 6 pixel margin: at height 300 the box spans y 42 to 260 and the
    // rows 48 to 254. The fallback of 48 matches the box's minimum height of 60, so the two
    // formulas must change together.
    return {6, 48, w >= 13 ? w - 12 : 0, h - 82 > 60 ? h - 94 : 48};
}

juce::Rectangle<int> HereList::boxArea() const
{
    return {0, 42, getWidth(), std::max(60, getHeight() - 82)};
}

int HereList::contentHeight() const
{
    // The last row has no gap below it. With no rows only -rowGap is left, which maxScroll clamps
    // to 0.
    return rowCount * rowHeight - rowGap;
}

bool HereList::isScrollable() const
{
    return static_cast<float>(contentHeight() - listArea.getHeight()) > 0.5f;
}

float HereList::maxScroll() const
{
    return static_cast<float>(std::max(0, contentHeight() - listArea.getHeight()));
}

void HereList::layoutRows()
{
    // The area and the row count must be set before clampScroll, which derives its limit from
    // both.
    listArea = rowsArea();
    rowCount = static_cast<int>(rows.size());
    clampScroll();
}

void HereList::clampScroll()
{
    scroll = juce::jlimit(0.0f, maxScroll(), scroll);
}

juce::Rectangle<int> HereList::rowBounds(int index) const
{
    const int width = getWidth() - 12 - (isScrollable() ? scrollStrip : 0);
    // Painting and hit testing both use this position, so they agree while scrolled. With 54 pixel
    // rows and a scroll of 30, row 2 starts at 48 + 108 - 30 = 126.
    return {6, 48 + index * rowHeight - juce::roundToInt(scroll), width, rowHeight - rowGap};
}

juce::Rectangle<int> HereList::eraseZone(int index) const
{
    const auto row = rowBounds(index);
    return row.withLeft(row.getRight() - eraseWidth);
}

int HereList::rowAt(juce::Point<int> p) const
{
    // Rows scrolled out of the list area still have bounds, which may lie under the header or the
    // bottom bar; this test keeps them from taking clicks there.
    if (!listArea.contains(p))
        return -1;
    if (isScrollable() && p.x >= listArea.getRight() - scrollStrip)
        return -1;
    for (int i = 0; i < rowCount; ++i)
        if (rowBounds(i).contains(p))
            return i;
    return -1;
}

float HereList::thumbHeight() const
{
    const float area = static_cast<float>(listArea.getHeight());
    // At least 2, so that an empty list cannot cause a division by zero or a negative thumb.
    const float content = static_cast<float>(std::max(contentHeight(), 2));
    // The thumb takes the visible share of the track: an area of 200 with content of 400 gives 196
    // * 200 / 400 = 98. The minimum of 24 keeps it easy to grab in long lists.
    return std::max(24.0f, (area - 4.0f) * area / content);
}

float HereList::thumbTop() const
{
    const float top = static_cast<float>(listArea.getY()) + 2.0f;
    const float range = maxScroll();
    // Nothing to scroll: the thumb rests at the top, and the division by range below is avoided.
    if (range <= 0.0f)
        return top;
    // Scroll as a share of its range, applied to the track left over by the thumb. With area 200,
    // thumb 98 and range 200, a scroll of 100 puts it 49 pixels down.
    return top + (static_cast<float>(listArea.getHeight()) - 4.0f - thumbHeight()) * scroll / range;
}

juce::Rectangle<int> HereList::hereButton() const
{
    // The positions of the two scope buttons are also written out as numbers in paint and clickAt;
    // all three must change together.
    return {getWidth() - 96, 0, 46, 20};
}

juce::Rectangle<int> HereList::allButton() const
{
    return {getWidth() - 48, 0, 46, 20};
}

juce::Rectangle<int> HereList::advancedButton() const
{
    return {0, getHeight() - 34, getWidth() * 62 / 100, 32};
}

juce::Rectangle<int> HereList::rightButton() const
{
    // Integer arithmetic, as in advancedButton and clickAt, so the edges match: at width 300 the
    // left button ends at 186 and this one starts at 192.
    const int w62 = getWidth() * 62 / 100;
    return {w62 + 6, getHeight() - 34, getWidth() - w62 - 6, 32};
}

bool HereList::showsRightButton() const
{
    // Stays visible with no lanes left as long as there is something to undo, so that an erase can
    // be taken back.
    return lanesWithContent > 0 || !rec.undoStack.empty();
}

bool HereList::rightButtonUndoes() const
{
    // While any lane has content the button erases; undo takes its place once the song is empty.
    return lanesWithContent == 0 && !rec.undoStack.empty();
}

// ---- texts ------------------------------------------------------------------------------------

juce::String HereList::scopeText(bool french) const
{
    if (scopeAll)
        return Txt{"Whole song", "Tout le morceau"}.get(french);
    // Bars count from 1, four beats each, and the small offset absorbs rounding just below a whole
    // bar. The passage 32 to 48 reads as bars 9 to 12: the last bar needs no +1 because windowEnd
    // is exclusive.
    const int firstBar = static_cast<int>(std::floor(windowStart / 4.0 + 1e-9)) + 1;
    const int lastBar = static_cast<int>(std::floor(windowEnd / 4.0 + 1e-9));
    return Txt{"Bars ", "Mesures "}.get(french) + juce::String(firstBar) + juce::String::fromUTF8(" → ") +
           juce::String(lastBar);
}

juce::String HereList::countText(bool french) const
{
    const int count = static_cast<int>(rows.size());
    return juce::String(count) + Txt{" control", " réglage"}.get(french) + (count > 1 ? "s" : "");
}

juce::String HereList::tooltipAt(juce::Point<int> p, bool french) const
{
    const int row = rowAt(p);
    if (row >= 0)
    {
        // The erase zone lies inside the row, so it has to be tested before the row's own tooltip.
        if (eraseZone(row).contains(p))
            return eraseTip.get(french);
        return (rows[static_cast<size_t>(row)].hostDriven ? hostRowTip : rowTip).get(french);
    }
    if (advancedButton().contains(p))
        return advancedTip.get(french);
    if (hereButton().contains(p))
        return hereTip.get(french);
    if (allButton().contains(p))
        return allTip.get(french);
    return {};
}

// ---- mouse ------------------------------------------------------------------------------------

void HereList::updateHover(juce::Point<int> p)
{
    hover = rowAt(p);
}

void HereList::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // Kept for paintBottomBar, which has no mouse event to find out which button is hovered.
    lastMouse = p;
    updateHover(p);

    const auto text = tooltipAt(p, ombry::isFrench());
    if (text != tooltip)
    {
        tooltip = text;
        setTooltip(text);
    }

    // The right button counts only when it is shown, since its rectangle exists either way.
    const bool onButton = hover >= 0 || advancedButton().contains(p) ||
                          (showsRightButton() && rightButton().contains(p)) || hereButton().contains(p) ||
                          allButton().contains(p);
    setMouseCursor(onButton ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void HereList::mouseExit(const juce::MouseEvent&)
{
    hover = -1;
    // A point outside the buttons, so neither of them stays highlighted after the pointer leaves.
    lastMouse = {-1, -1};
    repaint();
}

void HereList::mouseDown(const juce::MouseEvent& e)
{
    // 0 means no scroll gesture, 1 dragging the rows, 2 the scroll bar. Leaving it at 0 makes the
    // release a plain click.
    dragMode = 0;
    dragged = false;
    const auto p = e.getPosition();
    if (!isScrollable() || !listArea.contains(p))
        return;

    // Drags are measured from these two values rather than step by step, so rounding and clamping
    // do not accumulate.
    scrollAtPress = scroll;
    pressY = p.y;
    if (p.x < listArea.getRight() - scrollStrip)
    {
        dragMode = 1;
        return;
    }

    dragMode = 2;
    const float top = thumbTop();
    const float y = static_cast<float>(p.y);
    // A press on the track beside the thumb centres the thumb on the pointer. With area 200, thumb
    // 98 and range 200, a press 100 pixels below the area's top gives (100 - 2 - 49) / 98 * 200 =
    // 100.
    if (y < top || y >= top + thumbHeight())
    {
        const float room = std::max(1.0f, static_cast<float>(listArea.getHeight()) - 4.0f - thumbHeight());
        const float jump = (y - static_cast<float>(listArea.getY() + 2) - thumbHeight() / 2.0f) / room * maxScroll();
        scroll = juce::jlimit(0.0f, maxScroll(), jump);
        // The drag that may follow continues from the position just jumped to.
        scrollAtPress = scroll;
    }
    repaint();
}

void HereList::mouseDrag(const juce::MouseEvent& e)
{
    const int d = e.getPosition().y - pressY;
    if (dragMode == 1)
    {
        // The threshold holds only until the drag has begun; after that, small distances scroll
        // too, so the user can return to the starting point.
        if (!dragged && std::abs(d) < dragThreshold)
            return;
        // The content follows the pointer: dragging down lowers the scroll.
        scroll = scrollAtPress - static_cast<float>(d);
    }
    else if (dragMode == 2)
    {
        const float room = std::max(1.0f, static_cast<float>(listArea.getHeight()) - 4.0f - thumbHeight());
        // Converts thumb travel into content travel: 49 pixels of a free track of 98 move a range
        // of 200 by 100.
        scroll = scrollAtPress + static_cast<float>(d) / room * maxScroll();
    }
    else
    {
        return;
    }
    dragged = true;
    clampScroll();
    hover = -1;
    repaint();
}

void HereList::mouseUp(const juce::MouseEvent& e)
{
    // A press on the scroll bar counts as a gesture even without movement, so its release does not
    // go on to clickAt.
    const bool wasGesture = dragged || dragMode == 2;
    dragMode = 0;
    dragged = false;
    if (wasGesture)
    {
        repaint();
        return;
    }
    clickAt(e.getPosition());
}

void HereList::clickAt(juce::Point<int> p)
{
    const int w = getWidth(), h = getHeight();
    const int w62 = w * 62 / 100;
    const bool inBottomBar = p.y >= h - 34 && p.y < h - 2;

    if (p.x >= w - 96 && p.x < w - 50 && p.y >= 0 && p.y <= 19)
    {
        setScopeAll(false);
        return;
    }
    if (p.x >= w - 48 && p.x < w - 2 && p.y >= 0 && p.y <= 19)
    {
        setScopeAll(true);
        return;
    }
    if (inBottomBar && p.x >= 0 && p.x < w62)
    {
        // -1 stands for no particular lane, where openRow passes the clicked one.
        if (onOpenEditor)
            onOpenEditor(-1, windowStart, windowEnd);
        return;
    }
    if (inBottomBar && p.x >= w62 + 6)
    {
        // Undo is tested before erasing, in the same way as the label, so the click does what the
        // button says. If neither applies, the click goes on to the row lookup.
        if (rightButtonUndoes())
        {
            rec.stepHistory(rec.undoStack, rec.redoStack);
            refresh(true);
            return;
        }
        if (lanesWithContent > 0)
        {
            rec.clearAllLanes();
            refresh(true);
            return;
        }
    }

    const int row = rowAt(p);
    if (row < 0)
        return;
    if (eraseZone(row).contains(p))
    {
        rec.clearLane(rows[static_cast<size_t>(row)].lane);
        // Rebuilds the rows, which makes the index stale; nothing may use it after this call.
        refresh(true);
        return;
    }
    openRow(row);
}

void HereList::openRow(int index)
{
    if (!onOpenEditor)
        return;
    const auto& row = rows[static_cast<size_t>(index)];
    if (!scopeAll)
    {
        // In passage scope the editor opens on the passage shown, not on the move's own span.
        onOpenEditor(row.lane, windowStart, windowEnd);
        return;
    }
    // Whole bars around the move, at least 16 beats from its first bar. A span of 5 to 9.5 opens 4
    // to 20. A widened span of -1 to 3 starts in the bar at -4, so it opens 0 to 12 after the
    // clamp.
    const double barOfStart = 4.0 * std::floor(row.spanStart / 4.0);
    const double from = std::max(0.0, barOfStart);
    const double to = std::max(4.0 * std::ceil(row.spanEnd / 4.0), barOfStart + passageBeats);
    onOpenEditor(row.lane, from, to);
}

void HereList::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isScrollable() && listArea.contains(e.getPosition()))
    {
        // Undoes the system's reversed setting, so the wheel's physical direction decides.
        const float delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
        // Smooth devices send many small deltas, so a unit moves 160 pixels; a notched wheel moves
        // eight rows per unit.
        const float step = wheel.isSmooth ? 160.0f : static_cast<float>(8 * rowHeight);
        const float before = scroll;
        scroll -= step * delta;
        clampScroll();
        // At either end the scroll no longer changes, and the event falls through to the base
        // class, which passes it to the parent. After a real move the rows have shifted under a
        // still pointer, so the hover is looked up again.
        if (std::abs(scroll - before) > 0.01f)
        {
            updateHover(e.getPosition());
            repaint();
            return;
        }
    }
    juce::Component::mouseWheelMove(e, wheel);
}

// ---- life -------------------------------------------------------------------------------------

void HereList::visibilityChanged()
{
    // The timer does no work while the list is hidden, so the rows may be out of date when it
    // appears.
    if (isVisible())
        refresh(true);
}

void HereList::resized()
{
    layoutRows();
}

void HereList::timerCallback()
{
    // isShowing also covers a hidden parent, such as a closed drawer, which isVisible alone does
    // not notice.
    if (isVisible() && isShowing())
        tick();
}

// ---- painting ---------------------------------------------------------------------------------

void HereList::paint(juce::Graphics& g)
{
    const bool french = ombry::isFrench();
    const int w = getWidth();
    const float wf = static_cast<float>(w);

    g.setColour(Palette::cardText);
    g.setFont(boldFont(13.5f));
    drawSpacedText(g, Txt{"MOVING HERE", "BOUGE ICI"}.get(french), {0.0f, 0.0f, wf, 20.0f},
                   juce::Justification::centredLeft, 1.4f);

    g.setFont(boldFont(12.0f));
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> button(static_cast<float>(w - 96 + 48 * i), 0.0f, 46.0f, 20.0f);
        // True for the Here button (0) when the scope is the passage, and for the All button (1)
        // when it is the whole song.
        const bool selected = (i == 1) == scopeAll;
        g.setColour(selected ? Palette::textOn : classicColours::black.withAlpha(0.1f));
        g.fillRoundedRectangle(button, 6.0f);
        g.setColour(selected ? Palette::accent : Palette::cardTextDim);
        g.drawText((i == 0 ? Txt{"Here", "Ici"} : Txt{"All", "Tout"}).get(french), button, juce::Justification::centred,
                   false);
    }

    g.setFont(regularFont(13.0f));
    g.setColour(Palette::cardTextDim);
    g.drawText(scopeText(french), 0, 21, w, 18, juce::Justification::centredLeft, true);
    g.drawText(countText(french), 0, 21, w, 18, juce::Justification::centredRight, true);

    const auto box = boxArea().toFloat();
    g.setColour(Palette::well);
    g.fillRoundedRectangle(box, 8.0f);
    drawBevel(g, box, 8.0f, false);

    if (rows.empty())
    {
        g.setFont(regularFont(14.0f));
        g.setColour(Palette::textMuted);
        // No lanes at all and no lanes in this passage need different advice; only the second can
        // be helped by switching to All.
        const auto text = lanesWithContent == 0
                              ? Txt{"Nothing recorded yet.", "Aucun réglage enregistré pour l'instant."}.get(french)
                              : Txt{"Nothing recorded in this passage.\n\"All\" shows the rest of the song.",
                                    "Rien d'enregistré dans ce passage.\n« Tout » montre le reste du morceau."}
                                    .get(french);
        g.drawFittedText(text, 12, 50, std::max(0, w - 24), std::max(0, box.toNearestInt().getHeight() - 16),
                         juce::Justification::centred, 3);
    }
    else
    {
        const double playhead = rec.nowPpq();
        // The clip keeps half-scrolled rows inside the list area. It ends with this block, so the
        // scroll bar and the bottom bar are drawn unclipped.
        juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(listArea);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i)
            if (rowBounds(i).intersects(listArea))
                paintRow(g, i, playhead);
    }

    if (isScrollable())
        paintScrollBar(g);
    paintBottomBar(g);
}

void HereList::paintRow(juce::Graphics& g, int index, double playhead)
{
    const auto& row = rows[static_cast<size_t>(index)];
    const auto bounds = rowBounds(index);
    const float x = static_cast<float>(bounds.getX()), y = static_cast<float>(bounds.getY());
    const int rw = bounds.getWidth();

    g.setColour(index == hover ? Palette::controlActive : Palette::control);
    g.fillRoundedRectangle(bounds.toFloat(), 6.0f);

    const auto nameFont = regularFont(14.0f);
    g.setFont(nameFont);
    g.setColour(row.recordingNow ? Palette::recordRed : Palette::text);
    const int nameWidth = std::max(0, rw - 46);
    g.drawText(row.name, bounds.getX() + 10, bounds.getY() + 3, nameWidth, 20, juce::Justification::centredLeft, true);

    if (row.hostDriven)
    {
        // The badge follows the name but stops at the end of the name column, where it covers a
        // long name's tail instead of running into the erase cross.
        const float badgeX = std::min(x + 16.0f + nameFont.getStringWidthFloat(row.name),
                                      x + 10.0f + static_cast<float>(nameWidth) - 24.0f);
        const juce::Rectangle<float> badge(badgeX, y + 6.0f, 24.0f, 14.0f);
        g.setColour(Palette::accentSoft);
        g.fillRoundedRectangle(badge, 4.0f);
        g.setColour(Palette::textOn);
        g.setFont(boldFont(10.5f));
        g.drawText("FL", badge, juce::Justification::centred, false);
    }

    const juce::Rectangle<float> curve(x + 10.0f, y + 25.0f, static_cast<float>(std::max(0, rw - 50)), 19.0f);
    g.setColour(classicColours::black.withAlpha(0.35f));
    g.fillRoundedRectangle(curve.getX() - 2.0f, curve.getY() - 1.0f, curve.getWidth() + 4.0f, 21.0f, 3.0f);
    if (!scopeAll)
    {
        g.setColour(classicColours::white.withAlpha(static_cast<juce::uint8>(20)));
        // Bar lines at the quarters of the four-bar passage. They are left out in whole-song
        // scope, where each row has a span of its own.
        for (int k = 1; k <= 3; ++k)
            g.fillRect(curve.getX() + static_cast<float>(k) * curve.getWidth() / 4.0f, curve.getY(), 1.0f,
                       curve.getHeight());
    }

    // In passage scope all rows share one time axis; in whole-song scope each curve is stretched
    // over its own span.
    const double a = scopeAll ? row.spanStart : windowStart;
    const double b = scopeAll ? row.spanEnd : windowEnd;
    juce::Path path;
    lanePath(path, row.points, row.steps, a, b, curve);
    // The recorded curve is dimmed when a host clip drives the control, and the host curve is
    // drawn after it, on top.
    g.setColour(row.hostDriven ? Palette::textMuted.withAlpha(0.6f) : Palette::accent);
    g.strokePath(path, juce::PathStrokeType(1.6f));
    lanePath(path, row.hostPoints, row.steps, a, b, curve);
    g.setColour(Palette::accentSoft);
    g.strokePath(path, juce::PathStrokeType(1.6f));

    // The playhead is drawn only inside the shown span; a < b also protects the division below.
    if (a <= playhead && playhead <= b && a < b)
    {
        g.setColour(Palette::recordRed);
        g.fillRect(curve.getX() + static_cast<float>((playhead - a) / (b - a)) * curve.getWidth() - 0.75f,
                   curve.getY() - 1.0f, 1.5f, 21.0f);
    }

    const float r = static_cast<float>(bounds.getRight());
    const float m = static_cast<float>(bounds.getCentreY());
    g.setColour(index == hover ? Palette::text : Palette::textMuted);
    g.drawLine(r - 24.0f, m - 6.0f, r - 12.0f, m + 6.0f, 1.6f);
    g.drawLine(r - 12.0f, m - 6.0f, r - 24.0f, m + 6.0f, 1.6f);
}

void HereList::paintScrollBar(juce::Graphics& g)
{
    const auto area = listArea.toFloat();
    const float range = maxScroll();
    // A fade at the top or bottom edge appears only when rows are hidden in that direction, so it
    // vanishes at the end of the scroll range.
    if (scroll > 0.5f)
    {
        g.setGradientFill(juce::ColourGradient::vertical(Palette::well, area.getY(), Palette::well.withAlpha(0.0f),
                                                         area.getY() + 16.0f));
        g.fillRect(area.withHeight(16.0f));
    }
    if (scroll < range - 0.5f)
    {
        g.setGradientFill(juce::ColourGradient::vertical(Palette::well.withAlpha(0.0f), area.getBottom() - 18.0f,
                                                         Palette::well, area.getBottom()));
        g.fillRect(area.withTop(area.getBottom() - 18.0f));
    }

    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(89)));
    g.fillRoundedRectangle(area.getRight() - 6.0f, area.getY() + 2.0f, 4.0f, area.getHeight() - 4.0f, 2.0f);
    // The thumb turns fully opaque while it is held, and is otherwise about three quarters opaque.
    g.setColour(Palette::accent.withAlpha(static_cast<juce::uint8>(dragMode == 2 ? 255 : 191)));
    g.fillRoundedRectangle(area.getRight() - 6.0f, thumbTop(), 4.0f, thumbHeight(), 2.0f);
}

void HereList::paintBottomBar(juce::Graphics& g)
{
    const bool french = ombry::isFrench();
    const auto advanced = advancedButton();
    const auto af = advanced.toFloat();
    const int y0 = advanced.getY();

    g.setColour(classicColours::black.withAlpha(static_cast<juce::uint8>(89)));
    g.fillRoundedRectangle(af.translated(0.0f, 2.0f), 7.0f);
    const bool overAdvanced = advanced.contains(lastMouse);
    drawCardBackground(g, af, 7.0f, themed(juce::Colour(overAdvanced ? 0xff55565cu : 0xff3a3b40u)),
                       themed(juce::Colour(0xff1f2023u)), 0.8f);
    drawBevel(g, af, 7.0f, true);
    drawSectionIcon(g, "expand", {11.0f, static_cast<float>(y0 + 7), 18.0f, 18.0f}, Palette::accent);
    g.setColour(Palette::text);
    g.setFont(boldFont(13.5f));
    g.drawText(Txt{"Advanced view", "Vue avancée"}.get(french), 34, y0, std::max(0, advanced.getWidth() - 34), 32,
               juce::Justification::centredLeft, true);

    // The same condition as in mouseMove, so the hand cursor does not appear over a button that is
    // not drawn.
    if (!showsRightButton())
        return;
    const auto right = rightButton();
    g.setFont(regularFont(13.0f));
    g.setColour(right.contains(lastMouse) ? Palette::cardText : Palette::cardTextDim);
    const auto label =
        rightButtonUndoes() ? Txt{"↶ Undo", "↶ Annuler"}.get(french) : Txt{"Erase all", "Tout effacer"}.get(french);
    g.drawFittedText(label, right, juce::Justification::centred, 1);
}
} // namespace quarn::autodraw
