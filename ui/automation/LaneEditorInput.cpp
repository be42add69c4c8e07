/*
 * Mouse, wheel and key events become edits of automation points or moves of the view. A press is
 * hit-tested in a fixed order and usually leaves a mode in dragMode; drag events act on that mode
 * until endGesture closes the gesture. Moves and bends are recomputed from the copy of the points
 * taken at the press, while pencil and eraser work on the row as it stands. All four write through
 * writeGesturePoints, after an undo step has been pushed once for the gesture. One-shot edits
 * instead go to the recorder and are followed by syncFromRecorder, so rows and points are then
 * found again by lane index and time.
 */
#include "ui/automation/LaneEditor.h"
#include "ui/kit/Settings.h"

#include <algorithm>
#include <cmath>

// Mouse, wheel and keys of the lane editor, and the point operations its gestures use.
namespace quarn::autodraw
{
namespace
{
// The language is read on each call, so a text built after a language change comes out in the new
// one.
juce::String tx(const char* en, const char* fr)
{
    return ombry::Txt{en, fr}.get(ombry::isFrench());
}

// Compares times alone: two points at the same time count as equal, and a stable sort leaves them
// in the order they came in.
bool earlier(const AutoRec::Point& a, const AutoRec::Point& b)
{
    return a.time < b.time;
}

// Measured as horizontal plus vertical travel: 2 pixels right and 1 down reach 3 and start the
// move.
constexpr double moveThresholdPixels = 3.0;
// The pull needs a distance strictly below this, so a value 5 pixels away is left alone.
constexpr double valueMagnetPixels = 5.0;
// In beats. It keeps a lone dragged point strictly apart from its neighbours, so the order of the
// points cannot flip.
constexpr double neighbourGap = 1e-4;
} // namespace

// ---- hover --------------------------------------------------------------------------------

void LaneEditor::mouseMove(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    mousePos = p;
    juce::String tip;
    // A non-empty tip doubles as the sign that a button was hit: the branches below test it before
    // they look at rows, strip or ruler.
    for (const auto& b : buttons())
        if (b.r.contains(p))
            tip = b.tip;

    // -1 means nothing hit. The values are stored even then, which clears the last hover.
    int row = -1, point = -1, handle = -1;
    const bool onScrollBar = tip.isEmpty() && inScrollZone(p);
    if (onScrollBar)
    {
        tip = tx("Scroll the lines: drag the handle, click the bar or use the wheel here (or over the names).",
                 "Fais défiler les lignes : tire le curseur, clique sur la barre ou utilise la molette ici (ou sur "
                 "les noms).");
    }
    else if (tip.isEmpty() && (row = rowAt(p)) >= 0)
    {
        // Points win over handles, in the same order as in mouseDown, so the tip and cursor
        // announce what a press would grab.
        point = pointAt(row, p);
        if (point < 0)
            handle = handleAt(row, p);
        const auto& lane = rows[static_cast<size_t>(row)];
        if (point >= 0)
            tip = tx("Drag the point \xc2\xb7 Alt = no snap \xc2\xb7 Ctrl = fine \xc2\xb7 right-click = shape or erase",
                     "Glisse le point \xc2\xb7 Alt = sans aimant \xc2\xb7 Ctrl = réglage fin \xc2\xb7 clic droit = "
                     "forme ou effacer");
        else if (handle >= 0)
            tip = tx("Drag up or down to bend this passage \xc2\xb7 double-click = straight \xc2\xb7 right-click = "
                     "shape (single, smooth, hold)",
                     "Tire vers le haut ou le bas pour courber ce passage \xc2\xb7 double-clic = droit \xc2\xb7 clic "
                     "droit = forme (simple, lisse, palier)");
        else if (lane.hostDriven && hostPill(row).contains(p))
            tip = tx("Click = this line's curve takes over again (no automation clip in FL).",
                     "Clic = le tracé de cette ligne reprend la main (sans clip d'automation dans FL).");
        else if (lane.hostDriven && laneArea(row).contains(p))
            tip = tx("Gold line: FL's automation clip. It comes before the move recorded here; delete it in FL and it "
                     "disappears from here.",
                     "Ligne dorée : le clip d'automation de FL. Il passe avant le tracé enregistré ici ; supprime-le "
                     "dans FL et il disparaît d'ici.");
    }
    else if (tip.isEmpty())
    {
        if (overviewStrip().contains(p))
            tip = tx("The whole song: drag the window to move, click = go there.",
                     "Tout le morceau : glisse la fenêtre pour te déplacer, clic = y aller.");
        else if (ruler().contains(p))
            tip = tx("Drag = push the view", "Glisser = pousser la vue");
    }

    if (tip != tooltipText)
    {
        tooltipText = tip;
        setTooltip(tip);
    }
    // These outlive the event: Ctrl+Shift+C reads hoverRow and hoverPoint to pick the point to
    // copy.
    hoverRow = row;
    hoverPoint = point;
    hoverHandle = handle;
    repaint();

    if (onScrollBar || handle >= 0)
        setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    else if (point >= 0)
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    else if (tool == 1 && row >= 0 && laneArea(row).contains(p))
        setMouseCursor(juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void LaneEditor::mouseExit(const juce::MouseEvent&)
{
    // A place outside the component, so a key pressed later does not act on the spot the mouse has
    // left.
    mousePos = {-1, -1};
    hoverRow = hoverPoint = hoverHandle = -1;
    repaint();
}

// ---- press --------------------------------------------------------------------------------

void LaneEditor::startBend(int row, int segment)
{
    // A segment is numbered by its left point, whose shape field holds the bend. The points and
    // the shape are copied here because bendTo computes from the state at the press, not from its
    // own last result. No undo step is pushed yet: bendTo does that at the first drag event, so a
    // mere click leaves the history alone.
    dragMode = dragBend;
    bentSegment = segment;
    dragPoints = rows[static_cast<size_t>(row)].points;
    shapeAtPress = dragPoints[static_cast<size_t>(segment)].shape;
}

void LaneEditor::mouseDown(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // JUCE expects a component to be showing when it asks for the focus, and the focus is what
    // brings the keys here.
    if (isShowing())
        grabKeyboardFocus();
    pressPos = dragPos = p;
    // Presses that are dealt with at once return with this mode, so the drag events that follow
    // change nothing. Clearing undoPushed gives each gesture its own undo step.
    dragMode = dragNone;
    undoPushed = false;

    for (auto& b : buttons())
        if (b.r.contains(p))
        {
            // A disabled button still swallows the press; otherwise the click would fall through
            // to whatever lies beneath.
            if (b.enabled && b.action)
                b.action();
            repaint();
            return;
        }

    if (e.mods.isMiddleButtonDown())
    {
        dragMode = dragPan;
        // Panning is worked out from this start and the total mouse travel, so rounding does not
        // add up over many drag events.
        startAtPress = viewStart;
        return;
    }

    const int ow = overviewWidth();
    if (overviewStrip().contains(p))
    {
        const double length = contentLength();
        // The strip starts at x = 196. With 200 beats over 800 pixels, a press at x = 596 gives
        // 200 * 400 / 800 = beat 100.
        const double t = std::max(length * (p.x - 196) / std::max(ow, 1), 0.0);
        // A press outside the window centres it on the mouse: with a span of 32 and t = 100 the
        // view starts at 84. A press inside leaves it where it is.
        if (t < viewStart || t > viewEnd)
        {
            const double span = viewSpan();
            viewStart = std::max(t - span / 2.0, 0.0);
            viewEnd = viewStart + span;
        }
        // The distance from the window's left edge to the mouse. The drag subtracts it, so the
        // window does not jump under the hand. The length is frozen too, so the scale stays the
        // same for the whole drag.
        overviewGrab = t - viewStart;
        frozenLength = length;
        dragMode = dragOverview;
        follow = false;
        repaint();
        return;
    }
    if (ruler().contains(p))
    {
        // Only a pending state: mouseDrag turns it into a pan after 4 pixels sideways, so a click
        // or double-click on the ruler does not shift the view.
        dragMode = dragRulerDown;
        startAtPress = viewStart;
        return;
    }
    if (inScrollZone(p))
    {
        const float top = thumbTop(), height = thumbHeight();
        const bool onThumb =
            p.x >= getWidth() - 33 && p.x < getWidth() - 23 && p.y >= top - 2.0f && p.y <= top + height + 2.0f;
        if (!onThumb)
        {
            // Puts the middle of the thumb under the mouse. With a track of 400, a thumb of 100
            // and maxScroll 300, a press at y = 368 gives 300 * (368 - 168 - 50) / 300 = 150. The
            // lower limit of 1 avoids a division by zero when the thumb fills the track.
            const auto track = static_cast<float>(std::max(rowsAreaHeight() - 4, 0));
            scroll = juce::jlimit(0.0f, maxScroll(),
                                  maxScroll() * (static_cast<float>(p.y) - 168.0f - height / 2.0f) /
                                      std::max(track - height, 1.0f));
        }
        dragMode = dragScrollBar;
        // Taken after the jump above, so a click on the bar can go straight on as a drag.
        scrollAtPress = scroll;
        repaint();
        return;
    }

    const int row = rowAt(p);
    if (row < 0)
        return;
    const auto& lane = rows[static_cast<size_t>(row)];
    // Two numberings are in use: row counts the displayed rows, while laneIndex is what the
    // recorder and selectLane expect.
    const int laneIndex = lane.laneIndex;

    if (p.x < 188)
    {
        if (removeButton(row).contains(p))
        {
            rec.clearLane(laneIndex);
            setStatus(tx("Control erased \xc2\xb7 \xe2\x86\xb6 brings it back",
                         "Réglage effacé \xc2\xb7 \xe2\x86\xb6 le ramène"));
            // Comes after the last use of lane, which refers into rows and must not be relied on
            // once they are synced.
            syncFromRecorder(true);
        }
        else if (lane.hostDriven && hostPill(row).contains(p))
        {
            rec.takeBackFromHost(laneIndex);
            setStatus(tx("The drawn curve takes over again (a real FL clip takes over at its next value)",
                         "Le tracé reprend la main (s'il y a un vrai clip dans FL, il la reprendra à sa prochaine "
                         "valeur)"));
            syncFromRecorder(true);
        }
        else
        {
            selectLane(laneIndex, false);
        }
        return;
    }
    if (!laneArea(row).contains(p))
        return;
    if (laneIndex != selectedLane)
        selectLane(laneIndex, false);
    // At most one of pos and seg is 0 or more, since a handle is sought only where no point was
    // hit.
    const int pos = pointAt(row, p);
    const int seg = pos < 0 ? handleAt(row, p) : -1;

    if (e.mods.isRightButtonDown())
    {
        if (pos >= 0)
            pointMenu(row, pos, true);
        else if (seg >= 0)
            pointMenu(row, seg, false);
        else if (tool == 1)
        {
            // Pushed before the first erase, because eraseAt writes without an undo step. The
            // whole sweep then comes back with one undo.
            rec.pushUndo();
            dragMode = dragErase;
            eraseAt(row, p.x);
        }
        else
        {
            laneMenu(row, p);
        }
        return;
    }
    if (!e.mods.isLeftButtonDown())
        return;

    if (pos >= 0)
    {
        // chosen runs parallel to the lane's points. If the sizes differ its flags no longer
        // match, so the selection starts afresh.
        if (chosen.size() != lane.points.size())
            chosen.assign(lane.points.size(), false);
        // A press on a point that is already chosen keeps the selection, so a whole block can be
        // dragged by one of its points. On another point it replaces the selection, or adds to it
        // with Shift.
        if (!chosen[static_cast<size_t>(pos)])
        {
            if (!e.mods.isShiftDown())
                std::fill(chosen.begin(), chosen.end(), false);
            chosen[static_cast<size_t>(pos)] = true;
        }
        dragMode = dragMove;
        anchorPoint = pos;
        // The undo step waits for mouseDrag to see enough travel, so selecting a point by a click
        // does not count as an edit.
        dragPoints = lane.points;
        dragChosen = chosen;
        // Both are unsnapped, so the offset is zero until the mouse moves, even if the press was
        // slightly off the point's centre.
        pressTime = xToTime(p.x);
        pressValue = yToValue(row, p.y);
        repaint();
    }
    else if (seg >= 0)
    {
        startBend(row, seg);
    }
    else if (tool == 1)
    {
        // Unlike a move, the press itself already draws a point, so the undo step cannot wait for
        // the first drag.
        rec.pushUndo();
        dragMode = dragPencil;
        // Negative means no earlier pencil position; otherwise the first point would be joined to
        // the end of the last stroke.
        lastPencilTime = -1.0;
        pencilAt(row, p.x, p.y);
    }
    else if (e.mods.isAltDown() && segmentAt(row, xToTime(p.x)) >= 0)
    {
        // Alt bends whatever segment lies under the mouse, handle or not.
        startBend(row, segmentAt(row, xToTime(p.x)));
    }
    else
    {
        if (!e.mods.isShiftDown())
            std::fill(chosen.begin(), chosen.end(), false);
        dragMode = dragBand;
        bandLane = laneIndex;
        repaint();
    }
}

// ---- drag ---------------------------------------------------------------------------------

void LaneEditor::mouseDrag(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    dragPos = mousePos = p;
    // Read before the view changes, so that every branch below shifts the view without altering
    // its zoom.
    const double span = viewSpan();
    const auto pan = [&]
    {
        follow = false;
        // Dragging right shows earlier time: 100 pixels on a lane 800 wide with a span of 32 moves
        // the start back by 4 beats, stopping at 0.
        viewStart =
            std::max(startAtPress - (p.x - pressPos.x) / static_cast<double>(std::max(laneWidth(), 1)) * span, 0.0);
        viewEnd = viewStart + span;
        repaint();
    };

    switch (dragMode)
    {
    case dragRulerDown:
        if (std::abs(p.x - pressPos.x) >= 4)
        {
            dragMode = dragRulerPan;
            follow = false;
            pan();
        }
        return;
    case dragPan:
    case dragRulerPan:
        pan();
        return;
    case dragOverview:
    {
        const double t = juce::jlimit(0.0, frozenLength,
                                      (p.x - 196) / static_cast<double>(std::max(overviewWidth(), 1)) * frozenLength) -
                         overviewGrab;
        // Keeps the window inside the song: with a length of 200 and a span of 32 the start ends
        // at 168. A window longer than the song stays at 0.
        viewStart = t < 0.0 ? 0.0 : std::min(std::max(frozenLength - span, 0.0), t);
        viewEnd = viewStart + span;
        repaint();
        return;
    }
    case dragScrollBar:
    {
        const auto track = static_cast<float>(std::max(rowsAreaHeight() - 4, 0));
        scroll =
            maxScroll() * static_cast<float>(p.y - pressPos.y) / std::max(track - thumbHeight(), 1.0f) + scrollAtPress;
        clampScroll();
        repaint();
        return;
    }
    case dragBand:
        repaint();
        return;
    default:
        break;
    }

    // The gesture stays on the lane selected at the press, even when the mouse strays over another
    // row. The row is looked up on each event because it is only a display position.
    const int row = rowOfLane(selectedLane);
    if (row < 0)
        return;
    if (dragMode == dragPencil)
        pencilAt(row, p.x, p.y);
    else if (dragMode == dragErase)
        eraseAt(row, p.x);
    else if (dragMode == dragBend)
        bendTo(p.y);
    else if (dragMode == dragMove && anchorPoint >= 0 && anchorPoint < static_cast<int>(dragPoints.size()))
    {
        const auto& anchor = dragPoints[static_cast<size_t>(anchorPoint)];
        double dt = xToTime(p.x) - pressTime;
        // The mouse value is limited to 0..1 before the offset is taken, so travel beyond the
        // lane's edge adds nothing.
        double dv = juce::jlimit(0.0f, 1.0f, yToValue(row, p.y)) - pressValue;
        if (e.mods.isCommandDown())
        {
            // Fine mode moves the points at a fifth of the mouse's travel.
            dt *= 0.2;
            dv *= 0.2;
        }
        if (e.mods.isShiftDown())
        {
            // Shift locks the axis with less travel in pixels. On a tie the time is held and the
            // value moves.
            if (std::abs(p.y - pressPos.y) < std::abs(p.x - pressPos.x))
                dv = 0.0;
            else
                dt = 0.0;
        }
        guideTime = -1.0;
        guideValue = -1.0f;
        const bool free = e.mods.isAltDown();
        // The anchor alone is snapped and its corrected offset serves the whole block, so spacing
        // is kept. If an anchor at 1.1 is dragged to 1.95 and snaps to 2.0, dt becomes 0.9. With
        // dt at zero nothing snaps, so a purely vertical drag cannot pull an off-grid point
        // sideways.
        if (snap && !free && dt != 0.0)
        {
            const double a = anchor.time + dt;
            const double s = snapTime(a);
            if (s != a)
            {
                guideTime = s;
                dt = s - anchor.time;
            }
        }
        if (!free && dv != 0.0)
        {
            std::vector<float> candidates{0.0f, 0.5f, 1.0f};
            // A neighbour attracts only if it stays put; a chosen one travels with the block and
            // its old value would be a false target.
            const auto k = static_cast<size_t>(anchorPoint);
            if (k > 0 && !(k - 1 < dragChosen.size() && dragChosen[k - 1]))
                candidates.push_back(dragPoints[k - 1].value);
            if (k + 1 < dragPoints.size() && !(k + 1 < dragChosen.size() && dragChosen[k + 1]))
                candidates.push_back(dragPoints[k + 1].value);
            const double y = valueToY(row, anchor.value + dv);
            // The first match wins, not the nearest, so 0, 0.5 and 1 come before the neighbours'
            // values.
            for (const float c : candidates)
                if (std::abs(valueToY(row, c) - y) < valueMagnetPixels)
                {
                    guideValue = c;
                    dv = c - anchor.value;
                    break;
                }
        }
        // The threshold counts only until the move has begun. After that, even a return to the
        // starting place is written, which is how the points get back there.
        if (!undoPushed)
        {
            if (std::abs(p.x - pressPos.x) + std::abs(p.y - pressPos.y) < moveThresholdPixels)
                return;
            rec.pushUndo();
            undoPushed = true;
        }
        moveSelected(row, dt, dv);
    }
}

// Turns vertical travel into a new shape for the pressed segment. Shapes from 1.5 up to 4.5 are
// smooth, centred on 3; below that the number is the bend itself. A smooth 3.4 has base 0.4:
// dragging up 20 pixels in an area 80 high adds 20 / 40 = 0.5 and gives 3.9. Shapes of 4.5 or more
// start from 0, so bending a held passage turns it into a plain curve.
void LaneEditor::bendTo(int y)
{
    const int row = rowOfLane(selectedLane);
    if (row < 0 || bentSegment < 0 || bentSegment + 1 >= static_cast<int>(dragPoints.size()))
        return;
    if (!undoPushed)
    {
        rec.pushUndo();
        undoPushed = true;
    }
    const float c = shapeAtPress;
    const bool smooth = c >= 1.5f && c < 4.5f;
    const float base = c >= 4.5f ? 0.0f : (smooth ? c - 3.0f : c);
    // Half the lane's height is one full unit of bend. The floor of 20 pixels keeps low rows from
    // reacting too sharply.
    float v = static_cast<float>(pressPos.y - y) / std::max(valueArea(row).getHeight() / 2.0f, 20.0f);
    const auto& start = dragPoints[static_cast<size_t>(bentSegment)];
    const auto& next = dragPoints[static_cast<size_t>(bentSegment + 1)];
    // For a plain curve the sign depends on direction: dragging up lowers the number on a rising
    // or flat segment and raises it on a falling one. Smooth shapes are not flipped.
    if (!smooth && next.value >= start.value)
        v = -v;
    v += base;
    auto copy = dragPoints;
    copy[static_cast<size_t>(bentSegment)].shape = juce::jlimit(-1.0f, 1.0f, v) + (smooth ? 3.0f : 0.0f);
    writeGesturePoints(row, std::move(copy));
}

// The common exit of all drag edits. The row is updated along with the recorder, so the next event
// and the repaint see the new points without a sync. The false asks for no undo step, as the
// gesture has pushed its own; one-shot edits pass true.
void LaneEditor::writeGesturePoints(int row, std::vector<AutoRec::Point> points)
{
    auto& lane = rows[static_cast<size_t>(row)];
    lane.points = points;
    rec.setLanePoints(lane.laneIndex, std::move(points), false);
    // Takes over the recorder's counter after our own write, so that this change is not mistaken
    // for one from elsewhere.
    seenCounter = rec.changeCounter.load();
    repaint();
}

// Builds the lane anew from dragPoints and dragChosen, shifted by dt and dv, and rebuilds chosen
// to match. Offsets are counted from the press, not from the last event, so callers must fill both
// copies first.
void LaneEditor::moveSelected(int row, double dt, double dv)
{
    if (dragPoints.empty() || row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const int laneIndex = rows[static_cast<size_t>(row)].laneIndex;
    const auto isChosen = [&](size_t k) { return k < dragChosen.size() && dragChosen[k]; };

    double earliest = 1e300;
    for (size_t k = 0; k < dragPoints.size(); ++k)
        if (isChosen(k))
            earliest = std::min(earliest, dragPoints[k].time);
    if (earliest == 1e300)
        return;
    // Limits the whole block rather than each point: with the earliest at 2, a dt of -5 becomes
    // -2. The block stops at 0 with its spacing intact.
    dt = std::max(dt, -earliest);

    std::vector<AutoRec::Point> moved, kept;
    std::vector<size_t> movedFrom;
    for (size_t k = 0; k < dragPoints.size(); ++k)
    {
        const auto& point = dragPoints[k];
        if (isChosen(k))
        {
            moved.push_back({std::max(point.time + dt, 0.0),
                             rec.quantiseValue(laneIndex, static_cast<float>(point.value + dv)), point.shape});
            movedFrom.push_back(k);
        }
    }
    // arrowStep passes no anchor, so then this is skipped.
    if (anchorPoint >= 0 && anchorPoint < static_cast<int>(dragPoints.size()))
        anchorTime = std::max(dragPoints[static_cast<size_t>(anchorPoint)].time + dt, 0.0);

    if (moved.size() == 1)
    {
        // A lone point stays between its neighbours.
        const size_t k = movedFrom.front();
        // -1 stands for no neighbour on that side; real times are 0 or later.
        double previous = -1.0, next = -1.0;
        for (size_t j = k; j-- > 0;)
            if (!isChosen(j))
            {
                previous = dragPoints[j].time;
                break;
            }
        for (size_t j = k + 1; j < dragPoints.size(); ++j)
            if (!isChosen(j))
            {
                next = dragPoints[j].time;
                break;
            }
        double& t = moved.front().time;
        // Between neighbours at 2 and 3, a drag to 3.4 ends at 2.9999 and a drag to 1.5 at 2.0001.
        if (previous >= 0.0 && t < previous + neighbourGap)
            t = previous + neighbourGap;
        else if (next >= 0.0)
            t = std::min(t, next - neighbourGap);
        t = std::max(t, 0.0);
        // Replaces the value set above, which did not yet know the neighbours' limits.
        anchorTime = t;
    }

    double low = 1e300, high = -1e300;
    for (const auto& point : moved)
    {
        low = std::min(low, point.time);
        high = std::max(high, point.time);
    }
    for (size_t k = 0; k < dragPoints.size(); ++k)
    {
        if (isChosen(k))
            continue;
        const auto& point = dragPoints[k];
        // Points at 1 and 2 moved by 4 replace what lies from 5 to 6, with a small tolerance for
        // rounding. As this tests the points from the press, overwritten ones reappear when the
        // block moves on within the same drag.
        if (moved.size() > 1 && point.time >= low - 1e-6 && point.time <= high + 1e-6)
            continue; // a moved block overwrites what it lands on
        kept.push_back(point);
    }

    const size_t keptCount = kept.size();
    // Each point carries its chosen flag through the sort, so the two lists built below agree
    // index by index. At equal times the stable sort puts kept points before moved ones.
    std::vector<std::pair<AutoRec::Point, bool>> merged;
    merged.reserve(keptCount + moved.size());
    for (const auto& point : kept)
        merged.emplace_back(point, false);
    for (const auto& point : moved)
        merged.emplace_back(point, true);
    std::stable_sort(merged.begin(), merged.end(),
                     [](const auto& a, const auto& b) { return earlier(a.first, b.first); });

    std::vector<AutoRec::Point> list;
    list.reserve(merged.size());
    chosen.clear();
    for (const auto& [point, wasMoved] : merged)
    {
        list.push_back(point);
        chosen.push_back(wasMoved);
    }
    writeGesturePoints(row, std::move(list));
}

// Draws one point at the mouse and fills the steps skipped since the last event, as a fast mouse
// reports only scattered positions.
void LaneEditor::pencilAt(int row, int x, int y)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const int laneIndex = rows[static_cast<size_t>(row)].laneIndex;
    // Without snap the pencil still works in steps of a sixteenth of a beat, which bounds how
    // densely it can write.
    const double s = snap ? gridStepBeats() : 0.0625;
    // Rounds to the nearest step: with s = 0.25, 1.4 becomes 1.5.
    const double t = std::max(std::round(xToTime(x) / s) * s, 0.0);
    const float v = rec.quantiseValue(laneIndex, yToValue(row, y));
    auto points = rows[static_cast<size_t>(row)].points;

    // Clears the half step on either side, then inserts at the sorted position, so redrawing
    // replaces points instead of piling them up. The 1e-9 spares a point exactly half a step away.
    // The list must be sorted by time, and stays so.
    const auto place = [&](double at, float value)
    {
        points.erase(std::remove_if(points.begin(), points.end(),
                                    [&](const AutoRec::Point& q) { return std::abs(q.time - at) < s / 2.0 - 1e-9; }),
                     points.end());
        const auto where = std::lower_bound(points.begin(), points.end(), at,
                                            [](const AutoRec::Point& q, double when) { return q.time < when; });
        points.insert(where, AutoRec::Point{at, value, 0.0f});
    };

    if (lastPencilTime >= 0.0 && std::abs(t - lastPencilTime) > 1.5 * s)
    {
        // From 1.0 to 2.0 in steps of 0.25, n is 4 and the loop places 1.25, 1.5 and 1.75 on a
        // straight line between the two values. The mouse's own point follows after the loop.
        const int n = static_cast<int>(std::round(std::abs(t - lastPencilTime) / s));
        // However far the mouse jumped, the fill never writes more steps than the lane shows.
        const int cap = static_cast<int>(std::ceil(viewSpan() / s)) + 1;
        const double direction = t > lastPencilTime ? 1.0 : -1.0;
        // When the cap applies, the steps nearest the mouse are kept: with n = 1000 and a cap of
        // 129 the loop starts at 871.
        for (int i = std::max(1, n - cap); i < n; ++i)
        {
            const double at = lastPencilTime + direction * i * s;
            const float value = lastPencilValue + (v - lastPencilValue) * static_cast<float>(i) / static_cast<float>(n);
            place(at, rec.quantiseValue(laneIndex, value));
        }
    }
    place(t, v);
    lastPencilTime = t;
    lastPencilValue = v;
    // Indices have shifted, so old flags would mark the wrong points; the selection is emptied at
    // the new size.
    chosen.assign(points.size(), false);
    writeGesturePoints(row, std::move(points));
}

void LaneEditor::eraseAt(int row, int x)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    // The eraser is 8 pixels wide to each side, so the stretch of time it clears shrinks as the
    // view zooms in.
    const double from = xToTime(x - 8.0), to = xToTime(x + 8.0);
    auto points = rows[static_cast<size_t>(row)].points;
    const auto before = points.size();
    points.erase(std::remove_if(points.begin(), points.end(),
                                [&](const AutoRec::Point& q) { return q.time >= from && q.time <= to; }),
                 points.end());
    // Nothing hit: the selection stays and the recorder is not written to.
    if (points.size() == before)
        return;
    chosen.assign(points.size(), false);
    writeGesturePoints(row, std::move(points));
}

void LaneEditor::addPoint(int row, double t, double v)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const int laneIndex = rows[static_cast<size_t>(row)].laneIndex;
    // The row passed in may be out of date, so it is found again from the lane index before its
    // points are read.
    row = freshRowOf(laneIndex);
    if (row < 0)
        return;
    t = snapTime(t);
    const float value = rec.quantiseValue(laneIndex, static_cast<float>(v));
    auto points = rows[static_cast<size_t>(row)].points;
    auto it = std::lower_bound(points.begin(), points.end(), t,
                               [](const AutoRec::Point& q, double when) { return q.time < when; });
    double changedTime = t;
    // Two points at one time would be ambiguous, so an existing point only takes the new value and
    // keeps its time and shape.
    if (it != points.end() && std::abs(it->time - t) <= 1e-6)
    {
        it->value = value;
        changedTime = it->time;
    }
    else
    {
        float shape = 0.0f;
        if (it != points.begin() && std::prev(it)->shape >= 1.5f)
            shape = std::prev(it)->shape; // a point inside a smooth or held passage keeps its kind
        points.insert(it, AutoRec::Point{t, value, shape});
    }
    rec.setLanePoints(laneIndex, std::move(points), true);
    syncFromRecorder(true);
    selectLane(laneIndex, false);
    const int newRow = rowOfLane(laneIndex);
    // The sync may have changed positions in the list, so the point is found again by its time,
    // then marked as the chosen one.
    const int k = pointAtTime(newRow, changedTime);
    if (k >= 0 && k < static_cast<int>(chosen.size()))
        chosen[static_cast<size_t>(k)] = true;
}

// ---- release ------------------------------------------------------------------------------

void LaneEditor::mouseUp(const juce::MouseEvent& e)
{
    // The band ends where the button is released. Other modes keep the result of their last drag
    // event.
    if (dragMode == dragBand)
        dragPos = e.getPosition();
    endGesture();
}

void LaneEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (ruler().contains(p))
    {
        // The same factor as a full wheel step upwards.
        zoomAround(xToTime(p.x), 0.5);
        return;
    }
    // With the pencil the presses of a double-click have already drawn, so adding a point here
    // would be a second edit.
    if (tool != 0 || !e.mods.isLeftButtonDown())
        return;
    const int row = rowAt(p);
    if (row < 0 || !laneArea(row).contains(p))
        return;
    const int laneIndex = rows[static_cast<size_t>(row)].laneIndex;
    const int seg = handleAt(row, p);
    if (seg >= 0)
    {
        // The handle is remembered by the time of its left point, because the refresh below may
        // change both row and index.
        const double time = rows[static_cast<size_t>(row)].points[static_cast<size_t>(seg)].time;
        const int fresh = freshRowOf(laneIndex);
        const int k = pointAtTime(fresh, time);
        // Without a point after it, the point has no segment left to straighten.
        if (k < 0 || k + 1 >= static_cast<int>(rows[static_cast<size_t>(fresh)].points.size()))
            return;
        auto points = rows[static_cast<size_t>(fresh)].points;
        auto& shape = points[static_cast<size_t>(k)].shape;
        // Smooth shapes go back to their centre, 3, and stay smooth. All others, held ones
        // included, become the straight 0.
        shape = (shape >= 1.5f && shape < 4.5f) ? 3.0f : 0.0f;
        rec.setLanePoints(laneIndex, std::move(points), true);
        syncFromRecorder(true);
        return;
    }
    if (pointAt(row, p) < 0)
        addPoint(row, xToTime(p.x), yToValue(row, p.y));
}

void LaneEditor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto p = e.getPosition();
    const double d = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
    const double dx = wheel.deltaX;
    const int w = getWidth();
    const bool inRows = p.x >= 20 && p.x < w - 20 && p.y >= 166 && p.y < 166 + rowsAreaHeight();
    // Over the names or the scroll bar the wheel moves the rows; elsewhere it scrolls or zooms in
    // time.
    if (inRows && (p.x < 196 || p.x >= w - 36))
    {
        // Smooth devices send many small deltas and get a fixed pixel scale; a notched wheel moves
        // by rows, four for a delta of 1.
        const double k = wheel.isSmooth ? 300.0 : 4.0 * rowHeight();
        scroll = static_cast<float>(scroll - k * d);
        clampScroll();
        repaint();
        return;
    }
    // The larger of the two deltas decides. With Shift, d = 0.5, no dx and a span of 32, the view
    // moves by -32 * 0.5 * 0.6 = -9.6 beats.
    if (e.mods.isShiftDown() || std::abs(dx) > std::abs(d) || overviewStrip().contains(p))
        scrollBy(-viewSpan() * (dx + (std::abs(dx) > std::abs(d) ? 0.0 : d)) * 0.6);
    else
        zoomAround(xToTime(p.x), std::pow(0.5, juce::jlimit(-1.0, 1.0, 1.4 * d)));
    follow = false;
    repaint();
}

// ---- keys ---------------------------------------------------------------------------------

void LaneEditor::undo()
{
    // The first stack is the one to take from, the second receives the state being left; redo
    // passes them the other way round.
    rec.stepHistory(rec.undoStack, rec.redoStack);
    syncFromRecorder(true);
}

void LaneEditor::redo()
{
    rec.stepHistory(rec.redoStack, rec.undoStack);
    syncFromRecorder(true);
}

// Runs one key press through the same code as a drag, with the current points as the starting
// copy. Each press is its own undo step, pushed only once there is a row and a chosen point.
void LaneEditor::arrowStep(double dt, double dv)
{
    const int row = freshRowOf(selectedLane);
    if (row < 0 || std::find(chosen.begin(), chosen.end(), true) == chosen.end())
        return;
    rec.pushUndo();
    dragPoints = rows[static_cast<size_t>(row)].points;
    dragChosen = chosen;
    anchorPoint = -1;
    moveSelected(row, dt, dv);
    syncFromRecorder(true);
}

bool LaneEditor::keyPressed(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool plain = !mods.isShiftDown() && !mods.isCommandDown() && !mods.isAltDown();

    // Handled before editKey, so Escape closes the editor even while a gesture is under way.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain)
    {
        close();
        return true;
    }
    // An edit in the middle of a drag would be overwritten by the next drag event, or would
    // undo the drag's own step: the keys are taken and left alone until the button goes up.
    return editKey(key);
}

// Matches the key map; with a gesture under way only reports whether the key is one of ours.
bool LaneEditor::editKey(const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const bool shift = mods.isShiftDown(), ctrl = mods.isCommandDown(), alt = mods.isAltDown();
    const bool plain = !shift && !ctrl && !alt;
    const bool onlyCtrl = ctrl && !shift && !alt;
    const bool ctrlShift = ctrl && shift && !alt;
    const bool act = dragMode == dragNone;
    const int code = key.getKeyCode();
    const auto letter = juce::CharacterFunctions::toLowerCase(static_cast<juce::juce_wchar>(code));

    // Returns true even when the action is held back, so one of our keys pressed during a drag
    // does not travel on to the host.
    const auto run = [act](auto&& action)
    {
        if (act)
            action();
        return true;
    };

    if (onlyCtrl && letter == 'z')
        return run([this] { undo(); });
    if ((onlyCtrl && letter == 'y') || (ctrlShift && letter == 'z'))
        return run([this] { redo(); });
    if (onlyCtrl && letter == 'a')
        return run(
            [this]
            {
                std::fill(chosen.begin(), chosen.end(), true);
                repaint();
            });
    if (ctrlShift && letter == 'c')
        return run(
            [this]
            {
                // The point under the mouse comes first, even on a lane that is not selected.
                if (hoverRow >= 0 && hoverRow < static_cast<int>(rows.size()) && hoverPoint >= 0)
                {
                    copyValue(hoverRow, hoverPoint);
                    return;
                }
                // chosen belongs to the selected lane, so its first point is copied only if the
                // mouse is over that lane or over no row at all.
                int row = rowAt(mousePos);
                if (row < 0)
                    row = rowOfLane(selectedLane);
                if (row < 0 || row != rowOfLane(selectedLane))
                    return;
                const auto first = std::find(chosen.begin(), chosen.end(), true);
                if (first != chosen.end())
                    copyValue(row, static_cast<int>(first - chosen.begin()));
            });
    if (ctrlShift && letter == 'v')
        return run(
            [this]
            {
                const auto first = std::find(chosen.begin(), chosen.end(), true);
                if (copiedValue().hasValue && first != chosen.end())
                    setPointValue(selectedLane, static_cast<int>(first - chosen.begin()), pasteValueFor(selectedLane));
            });
    if (onlyCtrl && letter == 'c')
        return run([this] { copyPassage(); });
    // Pastes at the mouse when it is over the lanes, otherwise at the recorder's current position.
    if (onlyCtrl && letter == 'v')
        return run([this] { pastePassage(inLanesZone(mousePos) ? xToTime(mousePos.x) : rec.nowPpq()); });
    if (onlyCtrl && letter == 'd')
        return run(
            [this]
            {
                const int row = rowOfLane(selectedLane);
                if (row < 0)
                    return;
                // The copy lands one grid step after the last chosen point: with that at 4.0 and a
                // step of 0.25 it starts at 4.25. With none chosen, latest stays at -1 and nothing
                // is pasted.
                double latest = -1.0;
                const auto& points = rows[static_cast<size_t>(row)].points;
                for (size_t k = 0; k < points.size() && k < chosen.size(); ++k)
                    if (chosen[k])
                        latest = std::max(latest, points[k].time);
                copyPassage();
                if (latest >= 0.0)
                    pastePassage(latest + gridStepBeats());
            });
    if (plain && (code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey))
        return run([this] { eraseSelected(); });
    if (plain && code == juce::KeyPress::pageUpKey)
        return run(
            [this]
            {
                // Read before viewStart changes, so stopping at 0 does not narrow the view.
                const double span = viewSpan();
                viewStart = std::max(viewStart - 16.0, 0.0);
                viewEnd = viewStart + span;
                follow = false;
                repaint();
            });
    if (plain && code == juce::KeyPress::pageDownKey)
        return run([this] { scrollBy(16.0); });
    if (plain && code == juce::KeyPress::endKey)
        return run([this] { zoomToFit(); });
    if (plain && code == juce::KeyPress::homeKey)
        return run(
            [this]
            {
                const double span = viewSpan();
                viewStart = 0.0;
                viewEnd = span;
                follow = false;
                repaint();
            });
    if (letter == 'p')
        return run(
            [this]
            {
                tool = 1;
                repaint();
            });
    // Ctrl+S and Alt+S belong to the host (its save must still reach it).
    if (letter == 'v' || (letter == 's' && !ctrl && !alt))
        return run(
            [this]
            {
                tool = 0;
                repaint();
            });
    // With chosen points the arrows move them by a grid step; without, they scroll the view by 4
    // beats.
    if (plain && (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey))
        return run(
            [this, code]
            {
                const double step = code == juce::KeyPress::leftKey ? -1.0 : 1.0;
                if (std::find(chosen.begin(), chosen.end(), true) != chosen.end() && rowOfLane(selectedLane) >= 0)
                    arrowStep(step * gridStepBeats(), 0.0);
                else
                    scrollBy(4.0 * step);
            });
    // Shift makes the step ten times larger. With nothing chosen the key is still taken but has no
    // effect.
    if (!ctrl && !alt && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey))
        return run(
            [this, code, shift]
            {
                const double step = (code == juce::KeyPress::upKey ? 1.0 : -1.0) * (shift ? 0.1 : 0.01);
                if (std::find(chosen.begin(), chosen.end(), true) != chosen.end() && rowOfLane(selectedLane) >= 0)
                    arrowStep(0.0, step);
            });
    // Not one of ours: false lets the key go on to the parent components and the host.
    return false;
}
} // namespace quarn::autodraw
