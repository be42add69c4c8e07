/*
 * Drives a lane editor by calling its mouse and key handlers directly, with the real processor and
 * recorder behind it. Tests put points into the recorder, sync the editor, turn a lane's time and
 * value into pixels with at() or where(), and pass those to press, drag and release. The
 * recorder's clock and the play head stand still until advance() or block() moves them, so timing
 * is exact.
 */
#pragma once

#include "processor/AutoRec.h"
#include "processor/KorvaneProcessor.h"
#include "ui/automation/LaneEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace lanetest
{
using Point = AutoRec::Point;
using quarn::autodraw::LaneEditor;

// A host transport the test moves by hand.
class FakePlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setPpqPosition(ppq);
        info.setBpm(120.0);
        info.setIsPlaying(playing);
        info.setIsRecording(recording);
        return info;
    }

    double ppq = 0.0;
    bool playing = false;
    bool recording = false;
};

// The real processor with its recorder on a fake clock and play head, and a lane editor of
// 1000 x 780 pixels without a window: 48 pixels per beat over the default 16-beat view.
class LaneEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The clipboards are shared by the whole process: each test starts with empty ones.
        LaneEditor::copiedValue() = {};
        LaneEditor::copiedPoints().clear();
        processor.setPlayHead(&head);
        rec().setClock([this] { return clockMs.load(); });
        // Made only now, so the editor finds its recorder already on the fake clock.
        editor = std::make_unique<LaneEditor>(rec());
        editor->setSize(1000, 780);
        // Menus are captured, not shown: a test reads shownMenu and calls menuResult with an item
        // id when it wants to answer.
        editor->showMenu = [this](const LaneEditor::Menu& menu, std::function<void(int)> onResult)
        {
            shownMenu = menu;
            menuResult = std::move(onResult);
        };
    }

    void TearDown() override
    {
        // The editor works on the processor's recorder, so it goes first. head is declared after
        // processor and would be destroyed before it, so the processor has to let go of it here.
        editor.reset();
        processor.setPlayHead(nullptr);
    }

    AutoRec& rec() { return *processor.getAutoRec(); }

    // Looks the lane up by its parameter id. An unknown id fails the test without stopping it and
    // gives -1, which points() can't use as an index.
    int lane(const juce::String& id)
    {
        for (int index = 0; index < rec().getNumLanes(); ++index)
            if (rec().lanes[static_cast<size_t>(index)].param->paramID == id)
                return index;
        ADD_FAILURE() << "no lane for " << id;
        return -1;
    }

    // The recorder's own list, by reference; at() reads the editor's rows instead, which follow
    // after a sync.
    const std::vector<Point>& points(const juce::String& id)
    {
        return rec().lanes[static_cast<size_t>(lane(id))].points;
    }

    // Puts points into a lane (no history step) and lets the editor see them, with the lane selected.
    void give(const juce::String& id, std::vector<Point> list, bool select = true)
    {
        rec().setLanePoints(lane(id), std::move(list), false);
        editor->syncFromRecorder(true);
        if (select)
            editor->selectLane(lane(id), false);
    }

    int row(const juce::String& id) { return editor->rowOfLane(lane(id)); }

    // Screen position of point k of a lane.
    juce::Point<int> at(const juce::String& id, size_t k)
    {
        const auto& p = editor->rows[static_cast<size_t>(row(id))].points[k];
        return {juce::roundToInt(editor->timeToX(p.time)), juce::roundToInt(editor->valueToY(row(id), p.value))};
    }

    // Screen position of any time and value, on a point or not: in the default view beat 1 gives x
    // = 244.
    juce::Point<int> where(const juce::String& id, double t, double v)
    {
        return {juce::roundToInt(editor->timeToX(t)), juce::roundToInt(editor->valueToY(row(id), v))};
    }

    // Both positions are relative to the editor. pressedAt goes in as the mouse-down position,
    // from which JUCE measures the drag distance.
    juce::MouseEvent event(juce::Point<int> pos, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos.toFloat(), mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, editor.get(),
                                editor.get(), now, pressedAt.toFloat(), now, clicks, false);
    }

    static juce::ModifierKeys left(int extra = 0)
    {
        return juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | extra);
    }

    static juce::ModifierKeys right() { return juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier); }

    void press(juce::Point<int> p, juce::ModifierKeys mods = left())
    {
        // Set before the event is built, since event() reads it; drag and release then keep it.
        pressedAt = p;
        editor->mouseDown(event(p, mods));
    }

    void drag(juce::Point<int> p, juce::ModifierKeys mods = left()) { editor->mouseDrag(event(p, mods)); }

    void release(juce::Point<int> p, juce::ModifierKeys mods = left()) { editor->mouseUp(event(p, mods)); }

    void click(juce::Point<int> p, juce::ModifierKeys mods = left())
    {
        press(p, mods);
        release(p, mods);
    }

    void doubleClick(juce::Point<int> p, juce::ModifierKeys mods = left())
    {
        pressedAt = p;
        editor->mouseDoubleClick(event(p, mods, 2));
    }

    void hover(juce::Point<int> p) { editor->mouseMove(event(p, juce::ModifierKeys())); }

    bool key(int code, int mods = 0) { return editor->keyPressed(juce::KeyPress(code, juce::ModifierKeys(mods), 0)); }

    // The audio thread's first step of a block at this position.
    void block(double ppq, bool playing = true)
    {
        head.ppq = ppq;
        head.playing = playing;
        rec().takeTransport();
    }

    void advance(double ms) { clockMs.store(clockMs.load() + ms); }

    // Sets the parameter from a second thread, as a host may, and joins it, so the listeners have
    // run when this returns.
    static void hostSends(juce::RangedAudioParameter& parameter, float value)
    {
        std::thread hostThread([&parameter, value] { parameter.setValueNotifyingHost(value); });
        hostThread.join();
    }

    size_t undoSteps() { return rec().undoStack.size(); }

    KorvaneProcessor processor;
    FakePlayHead head;
    // Atomic, as the recorder may ask for the time on the thread that hostSends() starts.
    std::atomic<double> clockMs{10000.0};
    std::unique_ptr<LaneEditor> editor;
    juce::Point<int> pressedAt;
    LaneEditor::Menu shownMenu;
    std::function<void(int)> menuResult;
};
} // namespace lanetest
