#pragma once

#include "processor/AutoRec.h"
#include "ui/kit/FocusOnShow.h"
#include "ui/kit/LostRelease.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace quarn::autodraw
{
// Bar and beat of a time in beats, as "bar.beat" counted from 1, with "+" when off a beat.
juce::String positionText(double beats);

// The full-window automation editor ("EFFECTS TIMELINE"): one row per automated control, drawn
// against musical time, with an overview of the song, a bar ruler, a toolbar and a status line.
//
// It never touches the recorder's lanes: it reads a snapshot (`rows`, taken whenever the
// recorder's change counter moved) and hands every change back as a whole point list through
// the recorder's editing calls. Message thread only.
//
// The drawer's holder builds it hidden, gives it the panel's bounds and calls `open`; Escape,
// the Back button or `close` hide it again and keep its view for the next opening.
class LaneEditor : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    explicit LaneEditor(AutoRec& recorder);
    ~LaneEditor() override;

    // ---- opening and closing ------------------------------------------------------------
    // Selects the lane (-1 = none), shows beats from..to (at least 4 beats), forgets the chosen
    // points and any unfinished gesture, takes a fresh snapshot, scrolls the lane's row into
    // view, then shows the editor with keyboard focus and starts its 33 ms timer. Set the bounds
    // first (the drawer gives it the whole panel).
    void open(int laneIndex, double fromBeats, double toBeats);
    // Ends a gesture under way as a mouse-up would, stops the timer and hides the editor.
    void close();

    // ---- juce::Component -----------------------------------------------------------------
    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;
    void visibilityChanged() override;
    void timerCallback() override;

    // The timer's work, callable without a window: snapshot, page turn, repaint.
    void tick();

    // ---- gestures ------------------------------------------------------------------------
    enum DragMode
    {
        dragNone = 0,
        dragMove = 1,
        dragBand = 2,
        dragPan = 3,
        dragRulerDown = 4,
        dragRulerPan = 5,
        dragOverview = 6,
        dragBend = 7,
        dragPencil = 8,
        dragErase = 9,
        dragScrollBar = 10
    };

    // ---- geometry ------------------------------------------------------------------------
    int overviewWidth() const;  // OW
    int laneWidth() const;      // TW (may be negative on a tiny editor)
    int rowsAreaHeight() const; // VH
    float rowHeight() const;
    float maxScroll() const;
    int rowTop(int row) const;
    int rowBottom(int row) const;
    juce::Rectangle<int> rowBounds(int row) const;
    juce::Rectangle<int> nameBox(int row) const;
    juce::Rectangle<int> removeButton(int row) const;
    juce::Rectangle<int> hostPill(int row) const;
    juce::Rectangle<int> laneArea(int row) const;
    juce::Rectangle<int> valueArea(int row) const;
    juce::Rectangle<int> scrollZone() const;
    juce::Rectangle<int> statusLine() const;
    juce::Rectangle<int> overviewStrip() const;
    juce::Rectangle<int> ruler() const;
    bool inLanesZone(juce::Point<int> p) const;
    bool inScrollZone(juce::Point<int> p) const;
    // The scroll bar's thumb: height and top.
    float thumbHeight() const;
    float thumbTop() const;

    double viewSpan() const { return viewEnd - viewStart; }
    double timeToX(double t) const;
    double xToTime(double x) const;
    double valueToY(int row, double v) const;
    float yToValue(int row, double y) const;
    double overviewX(double t) const;

    // ---- time ----------------------------------------------------------------------------
    double gridStepBeats() const;
    double roundToGrid(double t) const;
    double snapTime(double t) const;
    double contentLength() const;

    // ---- hit tests -----------------------------------------------------------------------
    int rowAt(juce::Point<int> p) const;
    int rowOfLane(int laneIndex) const;
    int segmentAt(int row, double t) const;
    int pointAt(int row, juce::Point<int> p) const;
    int handleAt(int row, juce::Point<int> p) const;

    // ---- view and selection --------------------------------------------------------------
    void selectLane(int laneIndex, bool chooseAll);
    void setStatus(const juce::String& text);
    bool statusLive() const;
    void scrollBy(double beats);
    void goToPlayhead();
    void zoomAround(double t, double factor);
    void zoomToFit();
    void syncFromRecorder(bool force);
    void clampScroll();

    // ---- point operations of the gestures ------------------------------------------------
    void moveSelected(int row, double dt, double dv);
    void addPoint(int row, double t, double v);
    void pencilAt(int row, int x, int y);
    void eraseAt(int row, int x);
    void bendTo(int y);

    // ---- toolbar -------------------------------------------------------------------------
    struct Btn
    {
        juce::String icon;
        juce::String label;
        juce::String tip;
        juce::Rectangle<int> r;
        bool active = false;
        bool enabled = true;
        std::function<void()> action;
    };
    std::vector<Btn> buttons();
    void paintToolButton(juce::Graphics& g, const Btn& b) const;
    static juce::String gridLabel(int index);

    // ---- menus ---------------------------------------------------------------------------
    // One entry of a pop-up menu, as data: an item (id > 0), a section header or a separator.
    struct MenuEntry
    {
        enum Kind
        {
            item,
            header,
            separator
        };
        Kind kind = item;
        int id = 0;
        juce::String text;
        bool enabled = true;
        bool ticked = false;
    };
    using Menu = std::vector<MenuEntry>;

    Menu laneMenuItems(int laneIndex) const;
    Menu pointMenuItems(int laneIndex, int pointIndex, bool isPoint) const;
    static Menu shapeMenuItems();
    Menu gridMenuItems() const;
    Menu addLaneMenuItems() const;

    void laneMenu(int row, juce::Point<int> p);
    void pointMenu(int row, int index, bool isPoint);
    void shapeMenu(int laneIndex);
    void gridMenu();
    void addLaneMenu();

    void onLaneMenuResult(int laneIndex, double t, float v, int result);
    void onPointMenuResult(int laneIndex, double time, float previousValue, float nextValue, int result);
    void onShapeMenuResult(int laneIndex, int result);
    void onGridMenuResult(int result);
    void onAddLaneMenuResult(int result);

    // Shows a menu at the mouse and calls back with the chosen id (0 = dismissed). Tests set it
    // to look at the menus without a display; by default it is a real asynchronous pop-up.
    std::function<void(const Menu&, std::function<void(int)>)> showMenu;

    // ---- typed value ---------------------------------------------------------------------
    void typeValue(int laneIndex, int pointIndex);
    // The dialog's answer: the typed text for the point found again at `time`.
    void onTypedValue(int laneIndex, double time, const juce::String& text);
    // The open value dialog, when there is one.
    juce::Component* valueDialog() const { return dialog.getComponent(); }

    // ---- edit operations -----------------------------------------------------------------
    enum ShapeKind
    {
        singleCurve = 0,
        smoothS = 3,
        hold = 5
    };

    void copyValue(int row, int pointIndex);
    float pasteValueFor(int laneIndex) const;
    void setPointValue(int laneIndex, int pointIndex, float value);
    void copyPassage();
    void pastePassage(double t);
    void erasePoints(int laneIndex, std::vector<int> indices);
    void eraseSelected();
    void applyShape(int laneIndex, int pointIndex, ShapeKind kind);
    void simplify();
    void undo();
    void redo();
    static std::vector<AutoRec::Point> douglasPeucker(const std::vector<AutoRec::Point>& points, bool steps);

    // The two clipboards, shared by every lane editor of the process.
    struct CopiedValue
    {
        bool hasValue = false;
        int lane = -1;
        float value = 0.0f;
        juce::String text;
    };
    static CopiedValue& copiedValue();
    static std::vector<AutoRec::Point>& copiedPoints();

    // ---- painting ------------------------------------------------------------------------
    juce::String hintText() const;
    juce::String toolHint() const;
    void paintOverview(juce::Graphics& g);
    void paintRuler(juce::Graphics& g);
    void paintLanes(juce::Graphics& g, int row);
    void paintReadout(juce::Graphics& g, int row, double x, double y, const juce::String& text);

    // The labelled value guides of a row: the bottom, middle and top of its lane, or only its two
    // states on a lane whose parameter has two (a switch has no middle).
    struct GuideLabel
    {
        float value = 0.0f;
        juce::String text;
        juce::Rectangle<float> area;
    };
    std::vector<GuideLabel> guideLabels(int row) const;

    // ---- state (message thread) ----------------------------------------------------------
    AutoRec& rec;

    std::vector<AutoRec::LaneCopy> rows;
    std::vector<AutoRec::Point> dragPoints;
    std::vector<bool> chosen;
    std::vector<bool> dragChosen;
    double viewStart = 0.0, viewEnd = 16.0;
    double startAtPress = 0.0;
    double pressTime = 0.0;
    double anchorTime = -1.0;
    double overviewGrab = 0.0;
    double lastPencilTime = -1.0;
    double guideTime = -1.0;
    float pressValue = 0.0f;
    float scroll = 0.0f;
    float shapeAtPress = 0.0f;
    float lastPencilValue = 0.0f;
    float guideValue = -1.0f;
    float scrollAtPress = 0.0f;
    int selectedLane = -1;
    int gridIndex = 2;
    int anchorPoint = -1;
    int bandLane = -1; // the lane of a rubber band, looked up again when it ends
    int hoverRow = -1, hoverPoint = -1, hoverHandle = -1;
    int seenCounter = -1;
    int bentSegment = -1;
    int tool = 0; // 0 arrow, 1 pencil
    bool snap = true;
    bool follow = false;
    bool undoPushed = false;
    double lastNow = -1.0;
    double frozenLength = 16.0;
    int dragMode = dragNone;
    juce::Point<int> pressPos, dragPos, mousePos{-1, -1};
    juce::String tooltipText;
    juce::String statusText;
    double statusUntilMs = 0.0;

private:
    // Ends the gesture under way as a mouse-up does (the rubber band chooses its points).
    void endGesture();
    void resetGesture();
    void startBend(int row, int segment);
    void writeGesturePoints(int row, std::vector<AutoRec::Point> points);
    // Refreshes the snapshot before a one-shot edit; gives the lane's row, or -1.
    int freshRowOf(int laneIndex);
    // Finds a point again by its time after the snapshot may have moved; -1 when gone.
    int pointAtTime(int row, double time) const;
    void arrowStep(double dt, double dv);
    void openMenu(const Menu& menu, std::function<void(int)> onResult);
    bool editKey(const juce::KeyPress& key);

    juce::Component::SafePointer<juce::AlertWindow> dialog;
    // A gesture whose release will not come (a parent hidden, the window gone or without the
    // focus) ends as a mouse-up would, so that the snapshot is no longer held back.
    ombry::ui::LostReleaseWatch releaseWatch{*this, [this]
                                             {
                                                 if (dragMode != dragNone)
                                                     endGesture();
                                             }};
    // Puts the caret into the value dialog's field once the dialog is on screen.
    ombry::ui::FocusOnShow dialogFocus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LaneEditor)
};
} // namespace quarn::autodraw
