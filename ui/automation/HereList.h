#pragma once

#include "processor/AutoRec.h"
#include "ui/automation/LanePath.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace quarn::autodraw
{
// The lower part of the automation drawer: the controls that move in the 4-bar passage under the
// playhead (or in the whole song), one row each with its curve, and the buttons that open the
// lane editor, erase everything or undo. Message thread only; reads the recorder through its
// editing calls and atomics.
class HereList : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    struct Row
    {
        int lane = -1;
        juce::String name;
        std::vector<AutoRec::Point> points;
        std::vector<AutoRec::Point> hostPoints;
        bool hostDriven = false;
        bool steps = false;
        bool recordingNow = false;
        double spanStart = 0.0; // beats
        double spanEnd = 0.0;
    };

    explicit HereList(AutoRec& recorder);
    ~HereList() override;

    // Rebuilds the rows when forced, when the recorder's lanes changed or when the playhead
    // entered another passage.
    void refresh(bool force);
    // The timer's work, without its check that the list is on screen.
    void tick();

    // ---- geometry (list coordinates) -------------------------------------------------------
    juce::Rectangle<int> rowsArea() const;
    juce::Rectangle<int> boxArea() const;
    bool isScrollable() const;
    float maxScroll() const;
    juce::Rectangle<int> rowBounds(int index) const;
    juce::Rectangle<int> eraseZone(int index) const;
    // The row under a point, or -1 (outside the rows area and on the scroll strip there is none).
    int rowAt(juce::Point<int> p) const;
    float thumbHeight() const;
    float thumbTop() const;
    juce::Rectangle<int> hereButton() const;
    juce::Rectangle<int> allButton() const;
    juce::Rectangle<int> advancedButton() const;
    juce::Rectangle<int> rightButton() const;
    // Whether the right-hand button is shown, and whether it reads "Undo" rather than "Erase all".
    bool showsRightButton() const;
    bool rightButtonUndoes() const;

    juce::String scopeText(bool french) const;
    juce::String countText(bool french) const;
    juce::String tooltipAt(juce::Point<int> p, bool french) const;

    // ---- what the tests and the drawer read ----------------------------------------------------
    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getRowHeight() const noexcept { return rowHeight; }
    float getScroll() const noexcept { return scroll; }
    void setScroll(float newScroll);
    double getWindowStart() const noexcept { return windowStart; }
    double getWindowEnd() const noexcept { return windowEnd; }
    int getLanesWithContent() const noexcept { return lanesWithContent; }
    int getHover() const noexcept { return hover; }
    int getDragMode() const noexcept { return dragMode; }
    bool isScopeAll() const noexcept { return scopeAll; }
    void setScopeAll(bool all);

    // Opens the lane editor on (lane or -1, from beats, to beats).
    std::function<void(int, double, double)> onOpenEditor;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    static constexpr int rowGap = 4;
    static constexpr int eraseWidth = 34;
    static constexpr int scrollStrip = 10;

    void layoutRows();
    void clampScroll();
    void updateHover(juce::Point<int> p);
    void clickAt(juce::Point<int> p);
    void openRow(int index);
    int contentHeight() const;
    void paintRow(juce::Graphics& g, int index, double playhead);
    void paintScrollBar(juce::Graphics& g);
    void paintBottomBar(juce::Graphics& g);

    AutoRec& rec;
    std::vector<Row> rows;
    int rowHeight = 36; // 54 from the first refresh on
    float scroll = 0.0f;
    juce::Rectangle<int> listArea;
    int rowCount = 0;
    int dragMode = 0; // 0 none, 1 dragging the rows, 2 dragging the scroll thumb
    int pressY = 0;
    float scrollAtPress = 0.0f;
    bool dragged = false;
    double windowStart = 0.0, windowEnd = 16.0;
    double lastPpq = -1.0;
    int lastCounter = -1;
    int lanesWithContent = 0;
    int hover = -1;
    bool scopeAll = false;
    juce::Point<int> lastMouse{-1, -1};
    juce::String tooltip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(HereList)
};
} // namespace quarn::autodraw
