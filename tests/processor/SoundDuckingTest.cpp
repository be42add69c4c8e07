// Each module steps back under a steady voice and comes back in the gap. Measured as the ratio
// of a render with the module's ducking against one without it, so the module's own sound
// cancels out and only the ducker's gain is left.

#include "SoundTestSupport.h"
#include "engine/FastMath.h"

#include <cmath>

using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 500;                             // the voice ends on a block boundary
constexpr int voiceEnd = static_cast<int>(rate * 2.0); // a zero crossing of the 220 Hz tone
constexpr float voiceLevel = 0.5f;

struct DuckRender
{
    juce::AudioBuffer<float> wet;
    float envelopeAtVoiceEnd = 0.0f;
};

// The module's part of the output (output / gain - input), with everything else off.
DuckRender renderModule(const char* module, bool ducked, KorvaneEngine::Detector ducker)
{
    Rig rig;
    rig.allModulesOff();
    rig.set(module, 1.0f);
    for (const char* layer : {"rev_l1", "rev_l2", "rev_l3", "rev_l4"})
        rig.set(layer, 0.0f);
    auto* time = rig.processor.getParameterState()->getParameter("dly_time");
    time->setValueNotifyingHost(time->getValueForText("1/16"));
    rig.set("dly_fb", 0.9f); // repeats that ring through the recovery
    if (!ducked)
    {
        rig.set("rev_duck", 0.0f);
        rig.set("rev_clear", 0.0f);
        rig.set("dly_duck", 0.0f);
        rig.set("space_duck", 0.0f);
    }
    rig.prepare(rate, block);

    const auto input = tone(voiceEnd + static_cast<int>(rate * 2.5), rate, 220.0, voiceLevel, 0, voiceEnd);
    DuckRender result;
    auto output = rig.render(input, block,
                             [&](int start)
                             {
                                 if (start == voiceEnd)
                                     result.envelopeAtVoiceEnd = rig.processor.getEngine().duckerEnvelope(ducker);
                             });
    const float gain = dbToGainFast(0.0f);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            output.setSample(channel, i, output.getSample(channel, i) / gain - input.getSample(channel, i));
    result.wet = std::move(output);
    return result;
}

// The ducked render's wet sample over the free one's, where the free one carries sound.
std::vector<std::pair<int, float>> ratios(const juce::AudioBuffer<float>& ducked, const juce::AudioBuffer<float>& free,
                                          int from, int to, float floor)
{
    std::vector<std::pair<int, float>> result;
    for (int i = from; i < to; ++i)
        if (std::abs(free.getSample(0, i)) > floor)
            result.emplace_back(i, ducked.getSample(0, i) / free.getSample(0, i));
    return result;
}
} // namespace

TEST(SoundDucking, ReverbAndEchoDuckByTheirDepthAndRecoverAfterHoldAndRelease)
{
    struct DuckCase
    {
        const char* module;
        float depthDb;   // at the default settings
        int holdSamples; // the reverb holds for clarity · 0.25 s
        KorvaneEngine::Detector ducker;
    };
    const DuckCase cases[] = {
        {"rev_on", 0.64f * 6.0f + 10.5f, static_cast<int>(0.64f * 0.25 * rate), KorvaneEngine::Detector::reverb},
        {"dly_on", 13.0f, 0, KorvaneEngine::Detector::echo},
    };
    for (const auto& duckCase : cases)
    {
        SCOPED_TRACE(duckCase.module);
        const auto ducked = renderModule(duckCase.module, true, duckCase.ducker);
        const auto free = renderModule(duckCase.module, false, duckCase.ducker);

        // Under the steady voice: exactly the ducker's depth (the free render's 0 dB gain is
        // 0.99999976, so the ratio carries that too).
        const auto under = ratios(ducked.wet, free.wet, voiceEnd - static_cast<int>(rate * 0.5), voiceEnd, 1.0e-3f);
        ASSERT_GT(under.size(), 1000u);
        const float expected = dbToGainFast(-duckCase.depthDb) / dbToGainFast(0.0f);
        for (const auto& [index, ratio] : under)
            ASSERT_NEAR(ratio, expected, expected * 1.0e-4f) << "sample " << index;

        // Back to full level once the envelope, released from where the voice left it, falls
        // below the -38 dB threshold.
        const double releaseCoefficient = std::exp(-1.0 / (rate * 0.280));
        const double releaseSamples =
            std::log(std::pow(10.0, -38.0 / 20.0) / ducked.envelopeAtVoiceEnd) / std::log(releaseCoefficient);
        const int predicted = voiceEnd + duckCase.holdSamples + static_cast<int>(releaseSamples);

        // Without input the wet part is the output itself, exact down to tiny levels.
        const auto after = ratios(ducked.wet, free.wet, voiceEnd, ducked.wet.getNumSamples(), 1.0e-9f);
        int recovered = voiceEnd;
        for (const auto& [index, ratio] : after)
            if (ratio < 0.9999f)
                recovered = index + 1;
        EXPECT_NEAR(recovered, predicted, 48) << "recovery after the voice stopped, in samples";
        EXPECT_GT(ducked.envelopeAtVoiceEnd, 0.3f);
    }
}

TEST(SoundDucking, SpaceStepsBackUnderTheVoice)
{
    const auto spaceDucker = KorvaneEngine::Detector::space;
    const auto ducked = renderModule("space_on", true, spaceDucker);
    const auto free = renderModule("space_on", false, spaceDucker);

    // The Space's saturation and compressors sit after its ducker, so only the level is compared.
    const int from = voiceEnd - static_cast<int>(rate * 0.5);
    const float duckedRms = ducked.wet.getRMSLevel(0, from, voiceEnd - from);
    const float freeRms = free.wet.getRMSLevel(0, from, voiceEnd - from);
    ASSERT_GT(freeRms, 1.0e-3f);
    EXPECT_LT(duckedRms / freeRms, 0.5f);
}
