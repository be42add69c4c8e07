/*
 * Tests the processor's undo model directly on its stacks. captureSnapshot gathers parameters,
 * properties and preset identity; commitBaseline marks a state to compare with; pushUndo then adds
 * a step if something that counts has changed since, or if there is nothing to compare with.
 * Several tests push once, commit, change one thing and push again, then read the stack size: 1
 * means the change was ignored, 2 that it made a step.
 */
#include "PresetTestSupport.h"

using namespace presettest;

namespace
{
void nudge(KorvaneProcessor& processor, const juce::String& id, float normalisedStep)
{
    auto& p = parameter(processor, id);
    p.setValueNotifyingHost(p.getValue() + normalisedStep);
}

TEST(PresetUndo, ThirtyFirstPushDropsTheOldest)
{
    KorvaneProcessor processor;
    for (int step = 0; step < 31; ++step)
    {
        // A different index per push tells the entries apart, and with no baseline committed each
        // push adds. After indices 0 to 30 the limit of 30 has dropped index 0.
        processor.presetIndex = step;
        processor.pushUndo();
    }
    ASSERT_EQ(processor.undoStack.size(), 30u);
    EXPECT_EQ(processor.undoStack.front().presetIndex, 1);
    EXPECT_EQ(processor.undoStack.back().presetIndex, 30);
}

TEST(PresetUndo, PushWithNothingChangedAddsNothingButClearsRedo)
{
    KorvaneProcessor processor;
    processor.pushUndo();
    processor.commitBaseline();
    processor.redoStack.push_back(processor.captureSnapshot());

    processor.pushUndo();
    EXPECT_EQ(processor.undoStack.size(), 1u);
    EXPECT_TRUE(processor.redoStack.empty());
}

TEST(PresetUndo, FirstPushAlwaysAdds)
{
    KorvaneProcessor processor;
    // The baseline equals the current state here, yet the push must add, unlike above, where the
    // undo stack already held an entry.
    processor.commitBaseline();
    processor.pushUndo();
    EXPECT_EQ(processor.undoStack.size(), 1u);
}

TEST(PresetUndo, OnlyChangesOutsideTheSessionIdsCount)
{
    struct Case
    {
        const char* id;
        float step;
        bool pushes;
    };
    // The two rev_mix rows bracket the threshold for a real change, which lies between 0.5e-6 and
    // 2e-6 in normalised value. The session ids make no step even when they move far.
    const std::vector<Case> cases{
        {"rev_mix", 2.0e-6f, true}, {"rev_mix", 0.5e-6f, false}, {"voix_hz", 0.25f, false}, {"bypass", 1.0f, false},
        {"duck", 1.0f, false},      {"duck_depth", 0.2f, false}, {"sortie", 0.1f, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.id) + " " + juce::String(c.step));
        KorvaneProcessor processor;
        // Near 0.5 floats lie about 6e-8 apart, so both tiny steps survive the addition in nudge.
        parameter(processor, "rev_mix").setValueNotifyingHost(0.5f);
        processor.pushUndo();
        processor.commitBaseline();
        nudge(processor, c.id, c.step);
        processor.pushUndo();
        EXPECT_EQ(processor.undoStack.size(), c.pushes ? 2u : 1u);
    }
}

TEST(PresetUndo, PropertyOrPresetChangeMakesAStep)
{
    KorvaneProcessor processor;
    processor.pushUndo();
    processor.commitBaseline();
    processor.getParameterState()->state.setProperty("page", 1, nullptr);
    processor.pushUndo();
    EXPECT_EQ(processor.undoStack.size(), 2u);

    // A new baseline takes in the page change, so the third entry can come only from the preset
    // name.
    processor.commitBaseline();
    processor.presetName = "Mine";
    processor.pushUndo();
    EXPECT_EQ(processor.undoStack.size(), 3u);
}

TEST(PresetUndo, SnapshotHoldsEveryParameterAndTheVisibleProperties)
{
    KorvaneProcessor processor;
    auto& state = processor.getParameterState()->state;
    state.setProperty("uiZoom", 1.25, nullptr);
    // This property and the next must be left out of the snapshot while uiZoom is kept, which
    // leaves one property below.
    state.setProperty("char_hidden", 1, nullptr);
    state.setProperty("uchar_hidden", 1, nullptr);
    processor.presetIndex = 3;
    processor.presetName = "Night";

    const auto snapshot = processor.captureSnapshot();
    EXPECT_EQ(snapshot.version, 1);
    EXPECT_EQ(snapshot.presetIndex, 3);
    EXPECT_EQ(snapshot.presetName, "Night");
    EXPECT_TRUE(snapshot.text.isEmpty());
    const auto params = rangedParameters(processor);
    ASSERT_EQ(snapshot.parameters.size(), params.size());
    EXPECT_EQ(snapshot.parameters.front().first, "voix_hz");
    ASSERT_EQ(snapshot.properties.size(), 1u);
    EXPECT_EQ(snapshot.properties[0].first.toString(), "uiZoom");
    EXPECT_EQ(static_cast<double>(snapshot.properties[0].second), 1.25);
}
} // namespace

namespace
{
TEST(PresetUndo, SwitchLeftBetweenStepsIsCapturedOnItsStep)
{
    KorvaneProcessor processor;
    // A host may set a switch to any fraction; JUCE keeps it as given.
    parameter(processor, "dly_on").setValueNotifyingHost(0.7f);
    parameter(processor, "rev_front").setValueNotifyingHost(0.3f);
    parameter(processor, "rev_mix").setValueNotifyingHost(0.3f);

    const auto snapshot = processor.captureSnapshot();
    auto valueOf = [&](const char* id)
    {
        for (const auto& [paramId, value] : snapshot.parameters)
            if (paramId == id)
                return value;
        // No normalised value is negative, so a missing id cannot pass for a stored one.
        return -1.0f;
    };
    EXPECT_EQ(valueOf("dly_on"), 1.0f);
    EXPECT_EQ(valueOf("rev_front"), 0.0f);
    EXPECT_EQ(valueOf("rev_mix"), parameter(processor, "rev_mix").getValue());
}

TEST(PresetUndo, FreshProcessorStartsWithAnEmptyModel)
{
    KorvaneProcessor processor;
    EXPECT_EQ(processor.abSide, 0);
    for (const auto& slot : processor.abSlots)
    {
        // Version 0 marks an empty slot; a captured snapshot carries 1.
        EXPECT_EQ(slot.version, 0);
        EXPECT_TRUE(slot.parameters.empty());
    }
    EXPECT_TRUE(processor.presetName.isEmpty());
    EXPECT_EQ(processor.presetIndex, 0);
    EXPECT_TRUE(processor.undoStack.empty());
    EXPECT_TRUE(processor.redoStack.empty());
    EXPECT_FALSE(processor.committed);
    EXPECT_EQ(processor.committedSnapshot.version, 0);
}

TEST(PresetUndo, PushAfterTheBaselineWasClearedAlwaysAdds)
{
    KorvaneProcessor processor;
    processor.pushUndo();
    processor.commitBaseline();
    processor.committed = false; // as after an undo or redo
    processor.pushUndo();
    EXPECT_EQ(processor.undoStack.size(), 2u);
}
} // namespace
