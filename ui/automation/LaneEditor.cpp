/*
 * Maps recorded automation lanes onto the screen and back, and keeps the editor's snapshot, view
 * and selection consistent. Work starts from the snapshot in `rows`, refreshed by
 * syncFromRecorder; rowOfLane turns a stable lane index into a row of that snapshot, and row
 * numbers must be looked up again after a refresh. Drawing positions and hit tests share one set
 * of conversions, driven by viewStart, viewEnd and scroll. The timer's tick refreshes first, then
 * turns the page if following, then repaints. Selection flags in `chosen` run parallel to the
 * points of selectedLane alone.
 */
#include "ui/automation/LaneEditor.h"

#include <algorithm>
#include <cmath>

namespace quarn::autodraw
{
namespace
{
constexpr int tickMs = 33;
constexpr double statusMs = 3500.0;
constexpr double minSpanBeats = 0.5;
constexpr double maxSpanBeats = 4096.0;
// Measured on screen, so the pull of the grid covers fewer beats as the view zooms in.
constexpr double snapPixels = 8.0;
// Works as a lower bound: rowHeight lets rows grow past it when few of them share the area, and
// goes below it only when the area itself is shorter.
constexpr float tallestRow = 112.0f;

// From the last point back over a flat tail: the time of the last real change of a list.
double lastChangeTime(const std::vector<AutoRec::Point>& points)
{
    // The list must not be empty, or the subtraction wraps around; callers test for that first.
    // Values 0.2, 0.7, 0.7 give the time of the second point, and a wholly flat list gives its
    // first time.
    size_t k = points.size() - 1;
    while (k > 0 && std::abs(points[k].value - points[k - 1].value) < 1e-5f)
        --k;
    return points[k].time;
}

bool pointBefore(const AutoRec::Point& p, double t)
{
    return p.time < t;
}
} // namespace

juce::String positionText(double beats)
{
    // The small additions here and below keep a time a rounding error short of a bar or beat from
    // being counted in the one before. For 6.5 beats, bar is 1, r is 2.5 and beat is 2, which
    // reads "2.3+".
    const double bar = std::floor(beats / 4.0 + 1e-9);
    const double r = beats - 4.0 * bar;
    const double beat = std::floor(r + 1e-6);
    juce::String text =
        juce::String(static_cast<juce::int64>(bar) + 1) + "." + juce::String(static_cast<juce::int64>(beat) + 1);
    if (std::abs(r - std::round(r)) > 0.001)
        text << "+";
    return text;
}

LaneEditor::LaneEditor(AutoRec& recorder) : rec(recorder)
{
    setWantsKeyboardFocus(true);
    setOpaque(false);
}

LaneEditor::~LaneEditor()
{
    stopTimer();
    // The safe pointer turns null when the dialog has already been deleted, so it can't be deleted
    // twice.
    if (auto* open = dialog.getComponent())
        delete open;
}

// ---- opening and closing ------------------------------------------------------------------

void LaneEditor::open(int laneIndex, double fromBeats, double toBeats)
{
    resetGesture();
    dragPoints.clear();
    dragChosen.clear();
    selectedLane = laneIndex;
    // A NaN or infinite bound would spread through every time conversion, so it is replaced here.
    // A request for 8 to 9 beats becomes 8 to 12.
    viewStart = std::isfinite(fromBeats) ? std::max(fromBeats, 0.0) : 0.0;
    viewEnd = std::isfinite(toBeats) ? std::max(toBeats, viewStart + 4.0) : viewStart + 16.0;
    if (viewSpan() > maxSpanBeats)
        viewEnd = viewStart + maxSpanBeats;
    // Must come before the forced sync, which refills the flags only when their count differs from
    // the lane's points. Old flags of an equal count would otherwise stay selected.
    chosen.clear();
    scroll = 0.0f;
    syncFromRecorder(true);
    // The row exists only in the snapshot just taken, and its scroll position depends on how many
    // rows that holds.
    const int row = rowOfLane(laneIndex);
    if (laneIndex >= 0 && row >= 0)
    {
        scroll = std::max(static_cast<float>(row) * rowHeight() - 10.0f, 0.0f);
        clampScroll();
    }
    setVisible(true);
    toFront(true);
    // Keyboard focus can only go to a component that is on screen, hence after setVisible.
    if (isShowing())
        grabKeyboardFocus();
    startTimer(tickMs);
}

void LaneEditor::close()
{
    // Ending the gesture first leaves dragMode at dragNone, so visibilityChanged, called by
    // setVisible, has only the dialog left to remove.
    endGesture();
    stopTimer();
    setVisible(false);
}

void LaneEditor::visibilityChanged()
{
    if (isVisible())
        return;
    // Hidden by whatever means: a gesture under way ends as a mouse-up would, and the value
    // dialog goes with the editor.
    if (dragMode != dragNone)
        endGesture();
    if (auto* open = dialog.getComponent())
        delete open;
}

void LaneEditor::resetGesture()
{
    dragMode = dragNone;
    bandLane = -1;
    undoPushed = false;
    guideTime = -1.0;
    guideValue = -1.0f;
    anchorPoint = -1;
}

void LaneEditor::endGesture()
{
    if (dragMode == dragBand)
    {
        // The snapshot may be refreshed during a rubber band, so the row is found again by lane.
        // The flags belong to the selected lane, so a band started on another one chooses nothing.
        const int row = rowOfLane(bandLane);
        if (row >= 0 && bandLane == selectedLane)
        {
            const auto band = juce::Rectangle<int>(pressPos, dragPos);
            const auto& points = rows[static_cast<size_t>(row)].points;
            for (size_t k = 0; k < points.size() && k < chosen.size(); ++k)
            {
                const auto x = timeToX(points[k].time);
                const auto y = valueToY(row, points[k].value);
                // The right and bottom edges are excluded, so a press without movement makes an
                // empty band and chooses nothing. Hits are added to the points already chosen.
                if (x >= band.getX() && x < band.getRight() && y >= band.getY() && y < band.getBottom())
                    chosen[k] = true;
            }
        }
    }
    // Read before resetGesture clears both fields. Refreshes were held back while points were
    // being edited, so the snapshot is then taken by force.
    const bool wrote = undoPushed || dragMode == dragPencil || dragMode == dragErase;
    resetGesture();
    if (wrote)
        syncFromRecorder(true);
    repaint();
}

void LaneEditor::timerCallback()
{
    if (isVisible() && isShowing())
        tick();
}

void LaneEditor::tick()
{
    syncFromRecorder(false);
    const double now = rec.nowPpq();
    const bool moved = std::abs(now - lastNow) > 1e-6;
    lastNow = now;
    const bool playing = rec.playing.load();

    // Pages turn only between gestures, since moving the view would shift the times under a held
    // mouse.
    if (follow && dragMode == dragNone && (playing || moved) && std::isfinite(now))
    {
        // Half a beat of slack before the left edge avoids a page turn for a tiny step back. With
        // a view of 0 to 16 and the playhead at 16.1, the new page is 16 to 32.
        if (now > viewEnd || now < viewStart - 0.5)
        {
            const double span = viewSpan();
            // A page shorter than a bar turns by its own span, so the playhead stays on it.
            if (span < 4.0)
                viewStart = std::max(std::floor(now / span + 1e-9) * span, 0.0);
            else
                viewStart = std::max(std::floor(now / 4.0 + 1e-9) * 4.0, 0.0);
            viewEnd = viewStart + span;
        }
    }

    if (!moved && !playing)
    {
        // When nothing moves, repaints stop soon after the status message expires; the extra 100
        // ms cover a few ticks, so one of them paints it away.
        if (rec.nowMs() < statusUntilMs + 100.0)
            repaint();
    }
    else
    {
        repaint();
    }
}

// ---- geometry -----------------------------------------------------------------------------

int LaneEditor::overviewWidth() const
{
    return std::max(getWidth() - 216, 0);
}

int LaneEditor::laneWidth() const
{
    // Narrower than the overview by the 16 pixels of the scroll column. It is left unclamped, so
    // users of it guard against zero or negative widths.
    return getWidth() - 232;
}

int LaneEditor::rowsAreaHeight() const
{
    return std::max(getHeight() - 208, 0);
}

float LaneEditor::rowHeight() const
{
    const auto vh = static_cast<float>(rowsAreaHeight());
    // Rows share the area evenly until that would make them too short, then the list scrolls. In
    // an area of 392, two rows get 196 each, while five get 112 each and leave 168 to scroll. The
    // lower limit of one row avoids dividing by zero.
    return std::max(std::min(tallestRow, vh), vh / static_cast<float>(std::max<size_t>(rows.size(), 1)));
}

float LaneEditor::maxScroll() const
{
    return std::max(static_cast<float>(rows.size()) * rowHeight() - static_cast<float>(rowsAreaHeight()), 0.0f);
}

int LaneEditor::rowTop(int row) const
{
    return 166 + juce::roundToInt(rowHeight() * static_cast<float>(row) - scroll);
}

int LaneEditor::rowBottom(int row) const
{
    // The six pixels taken off here and in the row rectangles form the gap between rows.
    return rowTop(row) + juce::roundToInt(rowHeight()) - 6;
}

juce::Rectangle<int> LaneEditor::rowBounds(int row) const
{
    return {20, rowTop(row), getWidth() - 56, juce::roundToInt(rowHeight()) - 6};
}

juce::Rectangle<int> LaneEditor::nameBox(int row) const
{
    return {20, rowTop(row), 168, juce::roundToInt(rowHeight()) - 6};
}

juce::Rectangle<int> LaneEditor::removeButton(int row) const
{
    return {158, rowTop(row) + 4, 26, 26};
}

juce::Rectangle<int> LaneEditor::hostPill(int row) const
{
    return {30, rowBottom(row) - 24, 92, 17};
}

juce::Rectangle<int> LaneEditor::laneArea(int row) const
{
    return {196, rowTop(row), std::max(laneWidth(), 0), juce::roundToInt(rowHeight()) - 6};
}

juce::Rectangle<int> LaneEditor::valueArea(int row) const
{
    const auto lane = laneArea(row);
    // The 12 pixel margins keep points at values 0 and 1 off the lane's edges. valueToY and
    // yToValue both go through this area, so they stay inverse to each other.
    return {lane.getX(), lane.getY() + 12, lane.getWidth(), std::max(lane.getHeight() - 24, 0)};
}

juce::Rectangle<int> LaneEditor::scrollZone() const
{
    return {getWidth() - 36, 166, 16, rowsAreaHeight()};
}

juce::Rectangle<int> LaneEditor::statusLine() const
{
    return {20, getHeight() - 36, getWidth() - 40, 20};
}

juce::Rectangle<int> LaneEditor::overviewStrip() const
{
    return {196, 104, overviewWidth(), 26};
}

juce::Rectangle<int> LaneEditor::ruler() const
{
    return {196, 134, overviewWidth(), 28};
}

bool LaneEditor::inLanesZone(juce::Point<int> p) const
{
    // Uses the overview's width, so the zone also covers the scroll column; a point inside it is
    // not necessarily over a lane.
    return p.x >= 196 && p.x < 196 + overviewWidth() && p.y >= 166 && p.y < 166 + rowsAreaHeight();
}

bool LaneEditor::inScrollZone(juce::Point<int> p) const
{
    return maxScroll() > 0.5f && p.x >= getWidth() - 36 && p.x < getWidth() - 20 && p.y >= 166 &&
           p.y < 166 + rowsAreaHeight();
}

float LaneEditor::thumbHeight() const
{
    const auto track = static_cast<float>(std::max(rowsAreaHeight() - 4, 0));
    const auto content = static_cast<float>(rows.size()) * rowHeight();
    const float share = track * static_cast<float>(rowsAreaHeight()) / std::max(content, 1.0f);
    // Long content would shrink the thumb until it could hardly be grabbed, so it stops at 28
    // pixels. With an area of 392 and content of 560, it is about 272 high.
    return share < 28.0f ? 28.0f : std::min(share, track);
}

float LaneEditor::thumbTop() const
{
    const auto track = static_cast<float>(std::max(rowsAreaHeight() - 4, 0));
    const float range = maxScroll();
    if (range <= 0.0f)
        return 168.0f;
    return 168.0f + (track - thumbHeight()) * scroll / range;
}

double LaneEditor::timeToX(double t) const
{
    // Not clamped: times outside the view give positions outside the lane. With a view of 0 to 16
    // on 800 pixels, beat 4 lands at 396. xToTime is the inverse, and can return negative times.
    return (t - viewStart) / std::max(viewSpan(), 1e-6) * laneWidth() + 196.0;
}

double LaneEditor::xToTime(double x) const
{
    return (x - 196.0) / std::max(laneWidth(), 1) * viewSpan() + viewStart;
}

double LaneEditor::valueToY(int row, double v) const
{
    const auto area = valueArea(row);
    // Value 1 is at the top and 0 at the bottom. yToValue limits its result to 0 to 1, so dragging
    // beyond the lane holds the extreme.
    return area.getY() + area.getHeight() - area.getHeight() * v;
}

float LaneEditor::yToValue(int row, double y) const
{
    const auto area = valueArea(row);
    const double v = (area.getY() + area.getHeight() - y) / std::max(area.getHeight(), 1);
    return static_cast<float>(juce::jlimit(0.0, 1.0, v));
}

double LaneEditor::overviewX(double t) const
{
    return t / contentLength() * overviewWidth() + 196.0;
}

// ---- time ---------------------------------------------------------------------------------

double LaneEditor::gridStepBeats() const
{
    static constexpr double steps[] = {4.0, 2.0, 1.0, 0.5, 0.25};
    return steps[juce::jlimit(0, 4, gridIndex)];
}

double LaneEditor::roundToGrid(double t) const
{
    const double step = gridStepBeats();
    return std::max(std::round(t / step) * step, 0.0);
}

double LaneEditor::snapTime(double t) const
{
    const double free = std::max(t, 0.0);
    if (!snap)
        return free;
    const double s = roundToGrid(t);
    // At 50 pixels per beat with a one-beat grid, 4.1 is 5 pixels from the line and becomes 4,
    // while 4.3 is 15 pixels away and stays free.
    return std::abs(timeToX(s) - timeToX(t)) <= snapPixels ? s : free;
}

double LaneEditor::contentLength() const
{
    // Flat tails are ignored through lastChangeTime, so a held last value doesn't stretch the
    // overview. A furthest time of 21 rounds up to 32, so the scale changes in steps of 16 beats
    // instead of creeping along with the playhead.
    double c = std::max(rec.nowPpq() + 4.0, viewEnd);
    for (const auto& row : rows)
    {
        if (!row.points.empty())
            c = std::max(c, lastChangeTime(row.points) + 4.0);
        if (!row.hostPoints.empty())
            c = std::max(c, lastChangeTime(row.hostPoints) + 4.0);
    }
    // A NaN playhead survives the comparisons above, so the finite view end stands in for it.
    if (!std::isfinite(c))
        c = viewEnd;
    return std::ceil(c / 16.0) * 16.0;
}

// ---- hit tests ----------------------------------------------------------------------------

int LaneEditor::rowAt(juce::Point<int> p) const
{
    const int w = getWidth();
    // The scroll column is excluded, and the gaps between rows match no row either.
    if (p.x < 20 || p.x >= w - 20 || p.y < 166 || p.y >= 166 + rowsAreaHeight() || p.x >= w - 36)
        return -1;
    const int h = juce::roundToInt(rowHeight()) - 6;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
    {
        const int top = rowTop(i);
        if (p.y >= top && p.y < top + h)
            return i;
    }
    return -1;
}

int LaneEditor::rowOfLane(int laneIndex) const
{
    if (laneIndex < 0)
        return -1;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        if (rows[static_cast<size_t>(i)].laneIndex == laneIndex)
            return i;
    return -1;
}

int LaneEditor::segmentAt(int row, double t) const
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return -1;
    const auto& points = rows[static_cast<size_t>(row)].points;
    const int count = static_cast<int>(points.size());
    if (count < 2)
        return -1;
    if (t < points.front().time)
        return 0;
    // Needs points sorted by time. Segment k runs from point k to k + 1: with points at 0, 4 and
    // 8, time 5 gives 1, and time 9 is limited to 1, the last segment.
    const auto after =
        std::upper_bound(points.begin(), points.end(), t, [](double x, const AutoRec::Point& p) { return x < p.time; });
    const int last = static_cast<int>(after - points.begin()) - 1;
    return juce::jlimit(0, count - 2, last);
}

int LaneEditor::pointAt(int row, juce::Point<int> p) const
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return -1;
    const auto& points = rows[static_cast<size_t>(row)].points;
    const double from = xToTime(p.x - 10.0), to = xToTime(p.x + 10.0);
    auto it = std::lower_bound(points.begin(), points.end(), from, pointBefore);
    int best = -1;
    // The squared reach: a point must be less than 9 pixels away, and the nearest wins. The 10
    // pixel time window only narrows the search, and also relies on sorted points.
    double bestD2 = 81.0;
    for (; it != points.end() && it->time <= to; ++it)
    {
        const double dx = timeToX(it->time) - p.x;
        const double dy = valueToY(row, it->value) - p.y;
        const double d2 = dx * dx + dy * dy;
        if (d2 < bestD2)
        {
            bestD2 = d2;
            best = static_cast<int>(it - points.begin());
        }
    }
    return best;
}

int LaneEditor::handleAt(int row, juce::Point<int> p) const
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return -1;
    const auto& lane = rows[static_cast<size_t>(row)];
    const auto& points = lane.points;
    const int count = static_cast<int>(points.size());
    if (count < 2 || lane.steps)
        return -1;
    const int first = std::max(segmentAt(row, xToTime(p.x - 40.0)), 0);
    const int last = juce::jlimit(0, count - 2, segmentAt(row, xToTime(p.x + 40.0)));
    for (int k = first; k <= last; ++k)
    {
        const auto& a = points[static_cast<size_t>(k)];
        const auto& b = points[static_cast<size_t>(k + 1)];
        // Held segments have no curve to bend, flat ones show no change, and ones under 26 pixels
        // wide would crowd the handle against their end points.
        if (a.shape >= 4.5f || std::abs(b.value - a.value) < 1e-4f || timeToX(b.time) - timeToX(a.time) < 26.0)
            continue;
        const double m = (a.time + b.time) * 0.5;
        const double hx = timeToX(m) - p.x;
        // Evaluating the lane at the middle time puts the handle on the drawn curve instead of on
        // the straight line between the points.
        const double hy = valueToY(row, evalLane(points, false, m)) - p.y;
        if (hx * hx + hy * hy < 64.0)
            return k;
    }
    return -1;
}

// ---- view and selection -------------------------------------------------------------------

void LaneEditor::selectLane(int laneIndex, bool chooseAll)
{
    selectedLane = laneIndex;
    const int row = rowOfLane(laneIndex);
    // Sized to match the lane's points, which the loops over both rely on; a lane without a row
    // leaves it empty.
    chosen.assign(row >= 0 ? rows[static_cast<size_t>(row)].points.size() : 0, chooseAll);
    repaint();
}

void LaneEditor::setStatus(const juce::String& text)
{
    statusText = text;
    statusUntilMs = rec.nowMs() + statusMs;
    repaint();
}

bool LaneEditor::statusLive() const
{
    return statusText.isNotEmpty() && rec.nowMs() < statusUntilMs;
}

void LaneEditor::scrollBy(double beats)
{
    // Otherwise the next tick could turn the page straight back to the playhead.
    follow = false;
    const double span = viewSpan();
    viewStart = std::max(viewStart + beats, 0.0);
    viewEnd = viewStart + span;
    repaint();
}

void LaneEditor::goToPlayhead()
{
    const double span = viewSpan();
    const double now = rec.nowPpq();
    // Shows one bar of lead-in: a playhead at 21 lies in the bar starting at 20, so the view
    // starts at 16.
    viewStart = std::isfinite(now) ? std::max(std::floor(now / 4.0) * 4.0 - 4.0, 0.0) : 0.0;
    viewEnd = viewStart + span;
    repaint();
}

void LaneEditor::zoomAround(double t, double factor)
{
    const double span = viewSpan();
    const double newSpan = juce::jlimit(minSpanBeats, maxSpanBeats, span * factor);
    // Keeps t at the same place on screen. Halving a view of 0 to 16 around 8 gives 4 to 12. Near
    // the song's start the limit at zero wins and t shifts.
    viewStart = std::max(t - (t - viewStart) / std::max(span, 1e-6) * newSpan, 0.0);
    viewEnd = viewStart + newSpan;
    repaint();
}

void LaneEditor::zoomToFit()
{
    if (rows.empty())
        return;
    double a = 0.0, b = 0.0;
    bool any = false;
    for (const auto& row : rows)
        for (const auto* points : {&row.points, &row.hostPoints})
        {
            if (points->empty())
                continue;
            a = any ? std::min(a, points->front().time) : points->front().time;
            b = any ? std::max(b, lastChangeTime(*points)) : lastChangeTime(*points);
            any = true;
        }
    if (!any || !std::isfinite(a) || !std::isfinite(b))
        return;
    viewStart = std::max(std::floor(a / 4.0) * 4.0, 0.0);
    // Adds a spare bar after the last change and shows at least two bars. Changes from 5 to 13
    // give a view of 4 to 20.
    viewEnd = std::max(std::ceil(b / 4.0) * 4.0 + 4.0, viewStart + 8.0);
    // However far the points lie, the view stays within the zoom limits.
    viewEnd = viewStart + juce::jlimit(minSpanBeats, maxSpanBeats, viewEnd - viewStart);
    follow = false;
    repaint();
}

void LaneEditor::clampScroll()
{
    scroll = juce::jlimit(0.0f, maxScroll(), scroll);
}

void LaneEditor::resized()
{
    clampScroll();
}

void LaneEditor::syncFromRecorder(bool force)
{
    // These gestures hold point indices and write lists built from this snapshot, so replacing it
    // halfway would make them edit the wrong points. Panning and rubber bands can go on over a
    // fresh one.
    if (!force && (dragMode == dragMove || dragMode == dragBend || dragMode == dragPencil || dragMode == dragErase))
        return;
    // Read before copying: a change that arrives in between leaves an older number in seenCounter,
    // so the next sync picks it up instead of missing it.
    const int c = rec.changeCounter.load();
    if (!force && c == seenCounter)
        return;
    seenCounter = c;
    rows = rec.copyLanes();

    // Lanes come and go while host automation plays: indices into the old snapshot mean nothing.
    hoverRow = hoverPoint = hoverHandle = -1;

    const int row = rowOfLane(selectedLane);
    if (row >= 0)
    {
        const auto count = rows[static_cast<size_t>(row)].points.size();
        // Flags are kept by index while the count is unchanged, so a selection survives edits that
        // only move points or change values.
        if (chosen.size() != count)
            chosen.assign(count, false);
    }
    else
    {
        chosen.clear();
    }
    // Fewer rows may mean less to scroll, which would leave the old position beyond the end.
    clampScroll();
    repaint();
}

int LaneEditor::freshRowOf(int laneIndex)
{
    // Not forced, so during a point-editing gesture the row comes from the snapshot that gesture
    // holds.
    syncFromRecorder(false);
    return rowOfLane(laneIndex);
}

int LaneEditor::pointAtTime(int row, double time) const
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return -1;
    const auto& points = rows[static_cast<size_t>(row)].points;
    // Indices may shift between opening a menu or dialog and its answer, so the time serves as the
    // point's identity. If several points share it, the first is returned.
    for (size_t k = 0; k < points.size(); ++k)
        if (std::abs(points[k].time - time) <= 1e-9)
            return static_cast<int>(k);
    return -1;
}
} // namespace quarn::autodraw
