/*
 * Edits recorded automation through the recorder and not in place: an edit re-reads its lane,
 * changes a copied vector of points, hands that to rec.setLanePoints and calls syncFromRecorder so
 * that rows shows the result. Menus run in a loop: a builder returns entries with ids, openMenu
 * shows them, and the chosen id comes back later to a result method that calls the edit. As menus
 * and the value dialog answer later, their callbacks carry a lane index and, for a point, its
 * time, since row and point numbers may shift meanwhile. The selection is kept in chosen, flags
 * parallel to the points of selectedLane, so sizes or bounds are checked before they are trusted.
 */
#include "ui/automation/LaneEditor.h"
#include "ui/kit/Settings.h"
#include "ui/kit/TypedValue.h"

#include <algorithm>
#include <cmath>

// The lane editor's menus as data, their results, the typed value and the edit operations.
namespace quarn::autodraw
{
namespace
{
bool french()
{
    return ombry::isFrench();
}

// Asks for the language at each call instead of storing it, so text that was already built keeps
// the language it was built in.
juce::String tx(const char* en, const char* fr)
{
    return ombry::Txt{en, fr}.get(french());
}

using Entry = LaneEditor::MenuEntry;

// Ids of choosable entries start at 1, because the result methods take 0 or less as a menu closed
// without a choice.
Entry item(int id, const juce::String& text, bool enabled = true, bool ticked = false)
{
    return {Entry::item, id, text, enabled, ticked};
}

// Headers and separators share id 0: neither can be chosen, and the result methods ignore 0
// anyway.
Entry header(const juce::String& text)
{
    return {Entry::header, 0, text, true, false};
}

Entry separator()
{
    return {Entry::separator, 0, {}, true, false};
}

// A point's shape describes the segment that leaves it, and 0 is the straight line. The margin
// takes in tiny remainders: 0.00005 still counts as straight, 0.001 as bent.
bool straight(float shape)
{
    return std::abs(shape) < 1e-4f;
}

// Keeps, between first and last, the points further than the tolerance from the chord (in value,
// linear in time). An explicit stack instead of recursion: a long recording must not run the
// host's message thread out of stack.
void keepDeviating(const std::vector<AutoRec::Point>& points, size_t first, size_t last, float tolerance,
                   std::vector<bool>& keep)
{
    // Trace with tolerance 0.006 and points (0, 0), (1, 0.5), (2, 0.2), (4, 0): the chord is flat
    // at 0, so the point at 1 deviates most and is kept. The range then splits there; on the right
    // part the chord reads 0.333 at time 2, which is 0.133 off, so that point is kept too.
    std::vector<std::pair<size_t, size_t>> pending{{first, last}};
    while (!pending.empty())
    {
        const auto [a, b] = pending.back();
        pending.pop_back();
        // Neighbours have no point between them, which is what ends the splitting: at lies
        // strictly inside a and b, so both halves are shorter than the range they came from.
        if (b <= a + 1)
            continue;
        const auto& pa = points[a];
        const auto& pb = points[b];
        // Two points may share a time, as in a vertical jump. The floor keeps the division below
        // from being by zero.
        const double span = std::max(pb.time - pa.time, 1e-9);
        double worst = -1.0;
        size_t at = a;
        for (size_t k = a + 1; k < b; ++k)
        {
            const double chord = pa.value + (points[k].time - pa.time) / span * (pb.value - pa.value);
            const double deviation = std::abs(points[k].value - chord);
            if (deviation > worst)
            {
                worst = deviation;
                at = k;
            }
        }
        if (!(worst > tolerance))
            continue;
        // Only inner indices are marked here. The caller relies on this, since it walks the same
        // flags and must not see new ones ahead of its position.
        keep[at] = true;
        pending.emplace_back(at, b);
        pending.emplace_back(a, at);
    }
}
} // namespace

// ---- clipboards ---------------------------------------------------------------------------

LaneEditor::CopiedValue& LaneEditor::copiedValue()
{
    // A function-local static makes one clipboard for all editors in the process, built on first
    // use. A value copied in one editor window can therefore be pasted in another, and it outlives
    // the editor it came from.
    static CopiedValue value;
    return value;
}

std::vector<AutoRec::Point>& LaneEditor::copiedPoints()
{
    static std::vector<AutoRec::Point> points;
    return points;
}

// Takes a row number and a point index of the current snapshot, so callers holding only a lane
// index and a time must look both up first, as onPointMenuResult does.
void LaneEditor::copyValue(int row, int pointIndex)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const auto& lane = rows[static_cast<size_t>(row)];
    if (pointIndex < 0 || pointIndex >= static_cast<int>(lane.points.size()))
        return;
    const float value = lane.points[static_cast<size_t>(pointIndex)].value;
    auto& copied = copiedValue();
    // The text is stored beside the normalised value because pasteValueFor needs it to carry the
    // value over to a control with another range or unit.
    copied = {true, lane.laneIndex, value, rec.getValueText(lane.laneIndex, value)};
    setStatus(tx("Value copied: ", "Valeur copiée : ") + copied.text +
              tx("  \xc2\xb7  right-click a point \xe2\x80\xba Paste the value",
                 "  \xc2\xb7  clic droit sur un point \xe2\x80\xba Coller la valeur"));
}

// Gives the normalised value to paste on a lane. The menus call it as well to show the value, so
// what the entry announces is what the paste then uses.
float LaneEditor::pasteValueFor(int laneIndex) const
{
    const auto& copied = copiedValue();
    // On the lane it came from, the number is returned untouched, which avoids the rounding of a
    // trip through displayed text. An index outside the recorder's lanes gets the same answer, as
    // there is no parameter to convert with.
    if (laneIndex == copied.lane || laneIndex < 0 || laneIndex >= rec.getNumLanes())
        return copied.value;
    // Another control takes the copied text in its own unit: 2.5 dB stays 2.5 dB.
    const float x = ombry::ui::typedValueToNormalised(*rec.lanes[static_cast<size_t>(laneIndex)].param, copied.text);
    // A negative result means the text has no reading on this control; the raw position is used
    // instead, so a copied 0.4 stays 0.4. Results above 1 are held at 1.
    return x >= 0.0f ? std::min(x, 1.0f) : copied.value;
}

// Sets one point, or the whole selection when the point is part of it. Typed, pasted and neighbour
// values all end here, so quantising and the spread over chosen points are handled in one place.
void LaneEditor::setPointValue(int laneIndex, int pointIndex, float value)
{
    int row = rowOfLane(laneIndex);
    if (row < 0 || pointIndex < 0 || pointIndex >= static_cast<int>(rows[static_cast<size_t>(row)].points.size()))
        return;
    // The recorder may have written since the last tick: edit a fresh copy, and find the point
    // again by its time.
    const double time = rows[static_cast<size_t>(row)].points[static_cast<size_t>(pointIndex)].time;
    row = freshRowOf(laneIndex);
    pointIndex = pointAtTime(row, time);
    if (pointIndex < 0)
        return;

    // Quantised before it is stored, so the lane holds a value the control can take and the status
    // text below names that same value.
    value = rec.quantiseValue(laneIndex, value);
    auto points = rows[static_cast<size_t>(row)].points;
    points[static_cast<size_t>(pointIndex)].value = value;
    // The value spreads only if the edited point is itself chosen. With points 1, 2 and 5 chosen,
    // an edit on 2 changes all three, while an edit on 3 changes 3 alone and leaves the selection
    // as it is.
    const bool spread = laneIndex == selectedLane && static_cast<size_t>(pointIndex) < chosen.size() &&
                        chosen[static_cast<size_t>(pointIndex)];
    if (spread)
        for (size_t k = 0; k < points.size() && k < chosen.size(); ++k)
            if (chosen[k])
                points[k].value = value;

    // Only values change here, so the flags still fit the same points afterwards. They are saved
    // before the sync and put back if the point count still agrees.
    const auto kept = chosen;
    rec.setLanePoints(laneIndex, std::move(points), true);
    syncFromRecorder(true);
    if (laneIndex == selectedLane && chosen.size() == kept.size())
        chosen = kept;
    setStatus(tx("Value set: ", "Valeur posée : ") + rec.getValueText(laneIndex, value));
}

void LaneEditor::copyPassage()
{
    // Points are copied with their original times and shapes; pastePassage does the shifting, so
    // one copy can be pasted at several places.
    const int row = freshRowOf(selectedLane);
    if (row < 0)
        return;
    auto& copied = copiedPoints();
    copied.clear();
    const auto& points = rows[static_cast<size_t>(row)].points;
    for (size_t k = 0; k < points.size() && k < chosen.size(); ++k)
        if (chosen[k])
            copied.push_back(points[k]);
    if (!copied.empty())
        setStatus(tx("Copied: ", "Copié : ") + juce::String(static_cast<int>(copied.size())) + " points");
}

// Pastes onto selectedLane, so a caller aiming at another lane must select it first. A negative t
// means no place was given: the mouse position is taken if it is over the lanes, otherwise the
// playhead.
void LaneEditor::pastePassage(double t)
{
    const auto& copied = copiedPoints();
    const int row = freshRowOf(selectedLane);
    if (row < 0 || copied.empty())
        return;
    if (t < 0.0)
        t = inLanesZone(mousePos) ? xToTime(mousePos.x) : rec.nowPpq();
    // The first copied point lands on the snapped time b and the others keep their distance from
    // it. Points copied at 8, 9 and 10 and pasted at 16 give d = 8 and e = 18.
    const double b = snapTime(t);
    const double d = b - copied.front().time;
    const double e = d + copied.back().time;

    auto points = rows[static_cast<size_t>(row)].points;
    // The paste replaces what lay in its range and does not mix with it. The margin of 1e-6 at
    // both ends also removes an old point sitting on the first or last pasted time but for
    // rounding.
    points.erase(std::remove_if(points.begin(), points.end(),
                                [&](const AutoRec::Point& q) { return q.time >= b - 1e-6 && q.time <= e + 1e-6; }),
                 points.end());
    // Values are clamped and quantised for the receiving lane, because the passage may come from a
    // control with other steps.
    for (const auto& q : copied)
        points.push_back({q.time + d, rec.quantiseValue(selectedLane, juce::jlimit(0.0f, 1.0f, q.value)), q.shape});
    // The pasted points were appended at the end, and both painting and lookups by time need the
    // list in time order. The stable sort keeps the order of points that share a time.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutoRec::Point& x, const AutoRec::Point& y) { return x.time < y.time; });
    // The old points in this range are gone, so whatever lies there now was pasted. That is how
    // the new selection is found again after sorting.
    std::vector<bool> pasted;
    for (const auto& q : points)
        pasted.push_back(q.time >= b - 1e-6 && q.time <= e + 1e-6);

    const int laneIndex = selectedLane;
    rec.setLanePoints(laneIndex, std::move(points), true);
    syncFromRecorder(true);
    // The flags are taken over only if the recorder gave back as many points as were sent;
    // otherwise they could mark the wrong ones.
    if (pasted.size() == chosen.size())
        chosen = pasted;
    setStatus(tx("Pasted at bar ", "Collé mesure ") + positionText(b));
}

// Takes indices in any order and ignores those out of range. They are turned into times before the
// lane is re-read, then back into indices of the fresh points.
void LaneEditor::erasePoints(int laneIndex, std::vector<int> indices)
{
    int row = rowOfLane(laneIndex);
    if (row < 0)
        return;
    // Indices name points of the snapshot they were taken from; find those points again.
    std::vector<double> times;
    for (const int k : indices)
        if (k >= 0 && k < static_cast<int>(rows[static_cast<size_t>(row)].points.size()))
            times.push_back(rows[static_cast<size_t>(row)].points[static_cast<size_t>(k)].time);
    row = freshRowOf(laneIndex);
    if (row < 0)
        return;
    std::vector<int> found;
    for (const double time : times)
    {
        const int k = pointAtTime(row, time);
        if (k >= 0)
            found.push_back(k);
    }
    // Sorted and made unique, because two times can resolve to the same point, and erasing that
    // index twice would take its neighbour as well.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    auto points = rows[static_cast<size_t>(row)].points;
    // Erased from the back, so the indices still to come stay valid. Erasing 2 first would turn
    // the old 5 into 4.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        points.erase(points.begin() + *it);
    rec.setLanePoints(laneIndex, std::move(points), true);
    syncFromRecorder(true);
    // The old flags no longer fit the shortened list, so the lane is selected again.
    selectLane(laneIndex, false);
}

void LaneEditor::eraseSelected()
{
    std::vector<int> indices;
    for (size_t k = 0; k < chosen.size(); ++k)
        if (chosen[k])
            indices.push_back(static_cast<int>(k));
    if (!indices.empty())
        erasePoints(selectedLane, indices);
}

// Gives a shape to segments through the points they start from. A pointIndex of -1 means no
// particular point: the chosen points are used, or the whole lane if none is chosen.
void LaneEditor::applyShape(int laneIndex, int pointIndex, ShapeKind kind)
{
    int row = rowOfLane(laneIndex);
    if (row < 0)
        return;
    double time = -1.0;
    if (pointIndex >= 0)
    {
        if (pointIndex >= static_cast<int>(rows[static_cast<size_t>(row)].points.size()))
            return;
        time = rows[static_cast<size_t>(row)].points[static_cast<size_t>(pointIndex)].time;
    }
    row = freshRowOf(laneIndex);
    if (row < 0)
        return;
    if (pointIndex >= 0 && (pointIndex = pointAtTime(row, time)) < 0)
        return;

    auto points = rows[static_cast<size_t>(row)].points;
    // Flags belong to selectedLane only, and a count that differs from the fresh points makes them
    // meaningless. In either case the selection is left out of the decision.
    const bool ours = laneIndex == selectedLane && chosen.size() == points.size();
    const bool anyChosen = ours && std::find(chosen.begin(), chosen.end(), true) != chosen.end();
    const auto code = static_cast<float>(kind);
    for (size_t k = 0; k < points.size(); ++k)
    {
        const bool isChosen = ours && chosen[k];
        bool target;
        if (pointIndex < 0)
            target = anyChosen ? isChosen : true;
        else
            target = static_cast<int>(k) == pointIndex || (isChosen && ours && chosen[static_cast<size_t>(pointIndex)]);
        if (target)
            points[k].shape = code;
    }
    rec.setLanePoints(laneIndex, std::move(points), true);
    syncFromRecorder(true);
}

// Returns a reduced copy and leaves the input alone. The first and last points survive, so the
// lane keeps its extent in time. Below three points there is nothing between the ends to drop.
std::vector<AutoRec::Point> LaneEditor::douglasPeucker(const std::vector<AutoRec::Point>& points, bool steps)
{
    const size_t n = points.size();
    if (n < 3)
        return points;
    std::vector<bool> keep(n, false);
    keep.front() = keep.back() = true;
    if (steps)
    {
        // In a stepped lane only changes of value matter. The values 0, 0, 1, 1, 0 keep indices 0,
        // 2 and 4; the comparison is exact, so even a small step stays.
        for (size_t k = 1; k < n; ++k)
            if (points[k].value != points[k - 1].value)
                keep[k] = true;
    }
    else
    {
        // Only runs of straight segments are reduced: a shaped segment keeps both its ends, so
        // the curve stays what it was.
        for (size_t k = 0; k + 1 < n; ++k)
            if (!straight(points[k].shape))
                keep[k] = keep[k + 1] = true;
        // Each kept point closes a run that began at the previous kept one. Runs are reduced apart
        // from each other, so a chord never spans a shaped segment.
        size_t from = 0;
        for (size_t k = 1; k < n; ++k)
            if (keep[k])
            {
                // The tolerance is on the normalised scale: a point may go if the line without it
                // stays within 0.6 % of the control's full travel.
                keepDeviating(points, from, k, 0.006f, keep);
                from = k;
            }
    }
    std::vector<AutoRec::Point> result;
    for (size_t k = 0; k < n; ++k)
        if (keep[k])
            result.push_back(points[k]);
    return result;
}

// Works on the selected lane, or on all rows when selectedLane is negative. The counts in the
// status line include rows that were left unchanged.
void LaneEditor::simplify()
{
    syncFromRecorder(false);
    std::vector<std::pair<int, std::vector<AutoRec::Point>>> changes;
    size_t before = 0, after = 0;
    for (const auto& row : rows)
    {
        if (selectedLane >= 0 && row.laneIndex != selectedLane)
            continue;
        before += row.points.size();
        // A row with fewer than three points has nothing to simplify (and a host-only row must
        // not become a drawn one).
        if (row.points.size() < 3)
        {
            after += row.points.size();
            continue;
        }
        auto reduced = douglasPeucker(row.points, row.steps);
        after += reduced.size();
        if (reduced.size() != row.points.size())
            changes.emplace_back(row.laneIndex, std::move(reduced));
    }
    if (!changes.empty())
    {
        // Undo is pushed once, before the first write, and the writes below pass false. A pass
        // over several lanes is thus one undo step, and a pass that removes nothing pushes none.
        rec.pushUndo();
        for (auto& [laneIndex, points] : changes)
            rec.setLanePoints(laneIndex, std::move(points), false);
    }
    syncFromRecorder(true);
    selectLane(selectedLane, false);
    setStatus(tx("Simplified: ", "Simplifié : ") + juce::String(static_cast<int>(before)) +
              juce::String::fromUTF8(" \xe2\x86\x92 ") + juce::String(static_cast<int>(after)) +
              tx(" points \xc2\xb7 \xe2\x86\xb6 to go back", " points \xc2\xb7 \xe2\x86\xb6 pour revenir"));
}

// ---- menus as data ------------------------------------------------------------------------

LaneEditor::Menu LaneEditor::laneMenuItems(int laneIndex) const
{
    // The ids are fixed by the switch in onLaneMenuResult and do not follow the order on screen,
    // so an entry can be moved freely but not renumbered alone.
    Menu menu;
    menu.push_back(item(1, tx("Add a point here", "Ajouter un point ici")));
    if (copiedValue().hasValue)
        menu.push_back(item(8, tx("Add a point with the copied value (", "Ajouter un point avec la valeur copiée (") +
                                   rec.getValueText(laneIndex, pasteValueFor(laneIndex)) + ")"));
    menu.push_back(item(2, tx("Select all on this line (Ctrl+A)", "Tout choisir sur cette ligne (Ctrl+A)")));
    menu.push_back(item(6, tx("Paste here (Ctrl+V)", "Coller ici (Ctrl+V)"), !copiedPoints().empty()));
    menu.push_back(item(3, tx("Simplify this line", "Simplifier cette ligne")));
    menu.push_back(item(7, tx("Whole line smooth (S)", "Toute la ligne en lisse (S)")));
    menu.push_back(separator());
    menu.push_back(item(4, tx("Erase this control", "Effacer ce réglage")));
    return menu;
}

// Serves a click on a point and, with isPoint false, a click on a segment, which gets only the
// shape entries. An index outside the lane gives an empty menu.
LaneEditor::Menu LaneEditor::pointMenuItems(int laneIndex, int pointIndex, bool isPoint) const
{
    Menu menu;
    const int row = rowOfLane(laneIndex);
    if (row < 0)
        return menu;
    const auto& points = rows[static_cast<size_t>(row)].points;
    if (pointIndex < 0 || pointIndex >= static_cast<int>(points.size()))
        return menu;
    const auto& point = points[static_cast<size_t>(pointIndex)];
    const auto text = [&](float v) { return rec.getValueText(laneIndex, v); };

    if (isPoint)
    {
        menu.push_back(header(tx("Point: ", "Point : ") + text(point.value) + juce::String::fromUTF8("  \xc2\xb7  ") +
                              tx("bar ", "mesure ") + positionText(point.time)));
        menu.push_back(item(10, tx("Copy the value (", "Copier la valeur (") + text(point.value) + ")"));
        if (copiedValue().hasValue)
        {
            int count = 0;
            const bool ours = laneIndex == selectedLane && chosen.size() == points.size();
            if (ours)
                count = static_cast<int>(std::count(chosen.begin(), chosen.end(), true));
            // Uses the same condition as the spread in setPointValue, plus a count of at least
            // two, so that the entry announces several points only when several will change.
            const bool many = ours && chosen[static_cast<size_t>(pointIndex)] && count >= 2;
            menu.push_back(item(11, tx("Paste the value (", "Coller la valeur (") + text(pasteValueFor(laneIndex)) +
                                        ")" + (many ? tx(" on the chosen points", " sur les points choisis") : "")));
        }
        else
        {
            menu.push_back(item(11, tx("Paste the value (nothing copied)", "Coller la valeur (rien de copié)"), false));
        }
        menu.push_back(item(12, tx("Type the value\xe2\x80\xa6", "Taper la valeur\xe2\x80\xa6")));
        // The neighbour entries are disabled at the lane's ends. This matters because pointMenu
        // passes 0 as a neighbour's value when there is none.
        menu.push_back(
            item(13, tx("Same value as the previous point", "Même valeur que le point d'avant"), pointIndex >= 1));
        menu.push_back(item(14, tx("Same value as the next point", "Même valeur que le point d'après"),
                            pointIndex + 1 < static_cast<int>(points.size())));
    }
    menu.push_back(header(tx("Passage starting at this point", "Passage qui part de ce point")));
    // The ticks read the shape number in bands: below 1.5 a single curve, from 1.5 up to 4.5
    // smooth, from 4.5 a hold. A bend of 0.7 therefore still ticks the first entry.
    menu.push_back(item(1, tx("Single curve", "Courbe simple"), true, point.shape < 1.5f));
    menu.push_back(item(2, tx("Smooth (S)", "Lisse (S)"), true, point.shape >= 1.5f && point.shape < 4.5f));
    menu.push_back(item(3, tx("Hold", "Palier"), true, point.shape >= 4.5f));
    menu.push_back(item(4, tx("Make straight", "Remettre droit")));
    if (isPoint)
    {
        menu.push_back(separator());
        menu.push_back(item(5, tx("Erase this point", "Effacer ce point")));
    }
    return menu;
}

LaneEditor::Menu LaneEditor::shapeMenuItems()
{
    return {header(tx("Passage shape", "Forme du passage")),
            item(1, tx("Single curve (the handle bends it)", "Courbe simple (la poignée la creuse ou la bombe)")),
            item(2, tx("Smooth (S-shaped, soft start and end)", "Lisse (en S, démarre et arrive en douceur)")),
            item(3, tx("Hold (keeps the value, then jumps)", "Palier (tient la valeur, puis saute)"))};
}

LaneEditor::Menu LaneEditor::gridMenuItems() const
{
    Menu menu;
    // Ids run from 1 to 5 for grid indices 0 to 4, and onGridMenuResult takes the 1 off again.
    for (int i = 0; i < 5; ++i)
        menu.push_back(item(i + 1, gridLabel(i), true, i == gridIndex));
    return menu;
}

LaneEditor::Menu LaneEditor::addLaneMenuItems() const
{
    Menu menu;
    // Lanes that already have a row are left out. The id is the lane index plus 1, since lane 0
    // would otherwise look like a dismissed menu.
    for (const auto& [laneIndex, name] : rec.getRecordableLanes())
        if (rowOfLane(laneIndex) < 0)
            menu.push_back(item(laneIndex + 1, name));
    return menu;
}

// ---- showing menus ------------------------------------------------------------------------

void LaneEditor::openMenu(const Menu& menu, std::function<void(int)> onResult)
{
    // When showMenu is set it receives the entries and the callback in place of JUCE, and no
    // window is opened. The callback is the same on both paths.
    if (showMenu)
    {
        showMenu(menu, std::move(onResult));
        return;
    }
    // A pop-up menu is a window of its own and never asks its target for a look: it is handed the
    // editor's, else it would wear JUCE's stock colours.
    juce::PopupMenu popup;
    popup.setLookAndFeel(&getLookAndFeel());
    for (const auto& entry : menu)
    {
        if (entry.kind == MenuEntry::separator)
            popup.addSeparator();
        else if (entry.kind == MenuEntry::header)
            popup.addSectionHeader(entry.text);
        else
            popup.addItem(entry.id, entry.text, entry.enabled, entry.ticked);
    }
    popup.showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(this).withMousePosition().withMaximumNumColumns(3),
        std::move(onResult));
}

// Time and value are taken from the click now, because the mouse will have moved to the menu by
// the time an entry is chosen.
void LaneEditor::laneMenu(int row, juce::Point<int> p)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const int laneIndex = rows[static_cast<size_t>(row)].laneIndex;
    const double t = xToTime(p.x);
    const float v = yToValue(row, p.y);
    // The menu can outlive the editor. The safe pointer turns null when the component is deleted,
    // and the callback then does nothing.
    juce::Component::SafePointer<LaneEditor> self(this);
    openMenu(laneMenuItems(laneIndex),
             [self, laneIndex, t, v](int result)
             {
                 if (auto* editor = self.getComponent())
                     editor->onLaneMenuResult(laneIndex, t, v, result);
             });
}

void LaneEditor::pointMenu(int row, int index, bool isPoint)
{
    if (row < 0 || row >= static_cast<int>(rows.size()))
        return;
    const auto& lane = rows[static_cast<size_t>(row)];
    const auto& points = lane.points;
    if (index < 0 || index >= static_cast<int>(points.size()))
        return;
    const int laneIndex = lane.laneIndex;
    const double time = points[static_cast<size_t>(index)].time;
    // The neighbours' values are captured as they were when the menu opened, so the entry applies
    // what was on screen even if the recorder writes in between.
    const float previous = index > 0 ? points[static_cast<size_t>(index - 1)].value : 0.0f;
    const float next =
        index + 1 < static_cast<int>(points.size()) ? points[static_cast<size_t>(index + 1)].value : 0.0f;
    juce::Component::SafePointer<LaneEditor> self(this);
    openMenu(pointMenuItems(laneIndex, index, isPoint),
             [self, laneIndex, time, previous, next](int result)
             {
                 if (auto* editor = self.getComponent())
                     editor->onPointMenuResult(laneIndex, time, previous, next, result);
             });
}

void LaneEditor::shapeMenu(int laneIndex)
{
    if (rowOfLane(laneIndex) < 0)
        return;
    juce::Component::SafePointer<LaneEditor> self(this);
    openMenu(shapeMenuItems(),
             [self, laneIndex](int result)
             {
                 if (auto* editor = self.getComponent())
                     editor->onShapeMenuResult(laneIndex, result);
             });
}

void LaneEditor::gridMenu()
{
    juce::Component::SafePointer<LaneEditor> self(this);
    openMenu(gridMenuItems(),
             [self](int result)
             {
                 if (auto* editor = self.getComponent())
                     editor->onGridMenuResult(result);
             });
}

void LaneEditor::addLaneMenu()
{
    juce::Component::SafePointer<LaneEditor> self(this);
    openMenu(addLaneMenuItems(),
             [self](int result)
             {
                 if (auto* editor = self.getComponent())
                     editor->onAddLaneMenuResult(result);
             });
}

// ---- menu results -------------------------------------------------------------------------

void LaneEditor::onLaneMenuResult(int laneIndex, double t, float v, int result)
{
    // The row is looked up again from the lane index, since rows may have been added or removed
    // while the menu was open.
    const int row = freshRowOf(laneIndex);
    if (row < 0 || result <= 0)
        return;
    switch (result)
    {
    case 1:
        addPoint(row, t, v);
        break;
    case 8:
        addPoint(row, t, pasteValueFor(laneIndex));
        break;
    case 2:
        selectLane(laneIndex, true);
        break;
    case 3:
        // simplify takes its target from selectedLane, so the lane must be selected first; with no
        // selection it would run over all rows.
        selectLane(laneIndex, false);
        simplify();
        break;
    case 4:
        rec.clearLane(laneIndex);
        syncFromRecorder(true);
        break;
    case 6:
        // Same need here: pastePassage writes to selectedLane, whatever lane was clicked.
        selectLane(laneIndex, false);
        pastePassage(t);
        break;
    case 7:
    {
        selectLane(laneIndex, false);
        auto points = rows[static_cast<size_t>(row)].points;
        // The code 3 lies in the band from 1.5 to 4.5 that pointMenuItems ticks as smooth.
        for (auto& point : points)
            point.shape = 3.0f;
        rec.setLanePoints(laneIndex, std::move(points), true);
        syncFromRecorder(true);
        break;
    }
    default:
        break;
    }
}

void LaneEditor::onPointMenuResult(int laneIndex, double time, float previousValue, float nextValue, int result)
{
    // If the point with that time has gone since the menu opened, no index is found and the choice
    // is dropped rather than applied to another point.
    const int row = freshRowOf(laneIndex);
    const int j = pointAtTime(row, time);
    if (row < 0 || j < 0 || result <= 0)
        return;
    switch (result)
    {
    case 5:
        erasePoints(laneIndex, {j});
        break;
    case 10:
        copyValue(row, j);
        break;
    case 11:
        if (copiedValue().hasValue)
            setPointValue(laneIndex, j, pasteValueFor(laneIndex));
        break;
    case 12:
        typeValue(laneIndex, j);
        break;
    case 13:
        setPointValue(laneIndex, j, previousValue);
        break;
    case 14:
        setPointValue(laneIndex, j, nextValue);
        break;
    // Both entries write the same code. It replaces the shape number, and with it any bend that
    // was stored there.
    case 1:
    case 4:
        applyShape(laneIndex, j, singleCurve);
        break;
    case 2:
        applyShape(laneIndex, j, smoothS);
        break;
    case 3:
        applyShape(laneIndex, j, hold);
        break;
    default:
        break;
    }
}

// The -1 leaves the targets to applyShape: the chosen points if there are any, otherwise the whole
// lane.
void LaneEditor::onShapeMenuResult(int laneIndex, int result)
{
    if (result == 1)
        applyShape(laneIndex, -1, singleCurve);
    else if (result == 2)
        applyShape(laneIndex, -1, smoothS);
    else if (result == 3)
        applyShape(laneIndex, -1, hold);
}

void LaneEditor::onGridMenuResult(int result)
{
    if (result < 1 || result > 5)
        return;
    // Picking a grid step also turns snapping on, so the choice takes effect at once.
    gridIndex = result - 1;
    snap = true;
    repaint();
}

void LaneEditor::onAddLaneMenuResult(int result)
{
    const int laneIndex = result - 1;
    if (laneIndex < 0 || laneIndex >= rec.getNumLanes())
        return;
    // The lane may have gained points while the menu was open: show it rather than overwrite it.
    if (freshRowOf(laneIndex) >= 0)
    {
        selectLane(laneIndex, false);
        return;
    }
    // The new lane starts flat at the control's present value, with two points at a quarter and
    // three quarters of the view. A view from 0 to 16 puts them at 4 and 12 before rounding to the
    // grid.
    const float x = rec.quantiseValue(laneIndex, rec.lanes[static_cast<size_t>(laneIndex)].param->getValue());
    std::vector<AutoRec::Point> points{{roundToGrid(viewStart + viewSpan() * 0.25), x, 0.0f},
                                       {roundToGrid(viewStart + viewSpan() * 0.75), x, 0.0f}};
    rec.setLanePoints(laneIndex, std::move(points), true);
    syncFromRecorder(true);
    selectLane(laneIndex, false);
    setStatus(tx("Control added: drag its points, or take the pencil to draw it.",
                 "Réglage ajouté : glisse ses points, ou prends le crayon pour le dessiner."));
}

// ---- typed value --------------------------------------------------------------------------

void LaneEditor::typeValue(int laneIndex, int pointIndex)
{
    const int row = rowOfLane(laneIndex);
    if (row < 0 || pointIndex < 0 || pointIndex >= static_cast<int>(rows[static_cast<size_t>(row)].points.size()))
        return;
    const auto& point = rows[static_cast<size_t>(row)].points[static_cast<size_t>(pointIndex)];
    const double time = point.time;
    // One value dialog at a time: an earlier one still open is deleted before the new one is made.
    if (auto* old = dialog.getComponent())
        delete old;

    auto* window =
        new juce::AlertWindow(tx("Point value", "Valeur du point"),
                              tx("Type the value (", "Tape la valeur (") + rec.getValueText(laneIndex, 0.0f) +
                                  juce::String::fromUTF8(" \xe2\x80\xa6 ") + rec.getValueText(laneIndex, 1.0f) + ")",
                              juce::MessageBoxIconType::NoIcon, this);
    window->setLookAndFeel(&getLookAndFeel());
    window->addTextEditor("v", rec.getValueText(laneIndex, point.value));
    ombry::ui::useAzertyFilter(window->getTextEditor("v"));
    window->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton(tx("Cancel", "Annuler"), 0, juce::KeyPress(juce::KeyPress::escapeKey));
    dialog = window;

    juce::Component::SafePointer<LaneEditor> self(this);
    // The window needs its own safe pointer, as the callback reads the text field and the window
    // may be gone by then. Cancel gives 0 and changes nothing.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow(window);
    window->enterModalState(true,
                            juce::ModalCallbackFunction::create(
                                [self, safeWindow, laneIndex, time](int result)
                                {
                                    auto* editor = self.getComponent();
                                    auto* shown = safeWindow.getComponent();
                                    if (result == 1 && editor != nullptr && shown != nullptr)
                                        editor->onTypedValue(laneIndex, time, shown->getTextEditorContents("v"));
                                }),
                            true);
    // The buttons come first in the dialog's focus order: the field is given the keyboard
    // explicitly, once the dialog's window is on screen.
    if (auto* field = window->getTextEditor("v"))
        dialogFocus.grab(*field);
}

// The text is converted by the lane's own parameter, so it is read in the unit the dialog showed.
// Text that gives a negative result leaves the point as it was.
void LaneEditor::onTypedValue(int laneIndex, double time, const juce::String& text)
{
    if (laneIndex < 0 || laneIndex >= rec.getNumLanes())
        return;
    const int row = freshRowOf(laneIndex);
    const int j = pointAtTime(row, time);
    if (j < 0)
        return;
    const float x = ombry::ui::typedValueToNormalised(*rec.lanes[static_cast<size_t>(laneIndex)].param, text);
    if (x >= 0.0f)
        setPointValue(laneIndex, j, std::min(x, 1.0f));
}
} // namespace quarn::autodraw
