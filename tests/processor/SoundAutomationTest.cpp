// A recorded lane, saved with the project and restored into a new instance, drives its parameter
// from the song position while the host plays.

#include "SoundTestSupport.h"
#include "processor/AutoRec.h"

using namespace soundtest;

namespace
{
int laneOf(AutoRec& rec, const juce::String& id)
{
    for (int index = 0; index < rec.getNumLanes(); ++index)
        if (rec.lanes[static_cast<size_t>(index)].param->paramID == id)
            return index;
    ADD_FAILURE() << "no lane for " << id;
    return -1;
}
} // namespace

TEST(SoundAutomation, ARestoredLaneMovesItsParameterAtTheSongPosition)
{
    juce::MemoryBlock project;
    {
        KorvaneProcessor recorded;
        auto& rec = *recorded.getAutoRec();
        // Held values: 0.2 for the first bar, 0.9 from beat 4 on.
        rec.setLanePoints(laneOf(rec, "rev_mix"), {{0.0, 0.2f, 5.0f}, {4.0, 0.9f, 5.0f}}, false);
        recorded.getStateInformation(project);
    }

    Rig rig;
    rig.processor.setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    rig.prepare(48000.0, 480);
    auto* revMix = rig.processor.getParameterState()->getParameter("rev_mix");

    struct PositionCase
    {
        double beat;
        float expected;
    };
    const PositionCase positions[] = {{1.0, 0.2f}, {3.99, 0.2f}, {4.0, 0.9f}, {7.5, 0.9f}, {2.0, 0.2f}};
    for (const auto& position : positions)
    {
        SCOPED_TRACE(position.beat);
        rig.head.timeInSamples = static_cast<std::int64_t>(std::llround(position.beat * 0.5 * 48000.0));
        rig.render(silence(480), 480);
        EXPECT_FLOAT_EQ(revMix->getValue(), position.expected);
    }

    // Stopped, the lane plays nothing back.
    revMix->setValueNotifyingHost(0.5f);
    rig.head.playing = false;
    rig.head.timeInSamples = 2 * 48000;
    rig.render(silence(480), 480);
    EXPECT_FLOAT_EQ(revMix->getValue(), 0.5f);
}
