// The chain as the processor runs it against the same chain written out one sample at a time,
// step by step, on a second processor's engines: every output sample must match to the bit while
// modules, layers, ramps, settings and the bypass change under it.

#include "SoundTestSupport.h"
#include "engine/FastMath.h"

#include <array>
#include <cmath>

using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;

// The block and chain of the processor, written plainly: the change rule, the per-block targets,
// then per sample the reverb with its layers, the echo, the Space chain, the mix and the bypass.
// Drives `p`'s own engines, which were prepared exactly like the processor under test.
class PlainChain
{
public:
    explicit PlainChain(KorvaneProcessor& processor) : p(processor) {}

    void processBlock(juce::AudioBuffer<float>& buffer)
    {
        const int n = buffer.getNumSamples();
        if (settingsChanged())
            p.updateEngineSettings();
        setTargets();
        ASSERT_LE(n, p.maxBlock);
        for (auto* channel : {&wet0, &wet1, &space0, &space1})
            channel->assign(static_cast<size_t>(n), 0.0f);
        std::vector<float> dry0(buffer.getReadPointer(0), buffer.getReadPointer(0) + n);
        std::vector<float> dry1(buffer.getReadPointer(1), buffer.getReadPointer(1) + n);
        std::vector<float> mid(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            mid[(size_t)i] = (dry0[(size_t)i] + dry1[(size_t)i]) * 0.5f;

        reverbAndEcho(mid);
        space(mid);

        float* out0 = buffer.getWritePointer(0);
        float* out1 = buffer.getWritePointer(1);
        for (int i = 0; i < n; ++i)
        {
            const float mx = p.mixLevel.getNextValue();
            const float out = p.outputLevel.getNextValue();
            out0[i] = ((space0[(size_t)i] + wet0[(size_t)i]) * mx + out0[i]) * out;
            out1[i] = ((space1[(size_t)i] + wet1[(size_t)i]) * mx + out1[i]) * out;
        }

        p.bypassSmoother.setTargetValue(v("bypass") > 0.5f ? 1.0f : 0.0f);
        if (p.bypassSmoother.isSmoothing() || p.bypassSmoother.getCurrentValue() >= 1.0e-4f)
            for (int i = 0; i < n; ++i)
            {
                const float w = p.bypassSmoother.getNextValue();
                out0[i] = (1.0f - w) * out0[i] + w * dry0[(size_t)i];
                out1[i] = (1.0f - w) * out1[i] + w * dry1[(size_t)i];
            }
    }

private:
    float v(const char* id) const { return p.paramValue(id); }

    bool settingsChanged()
    {
        static const char* const ids[] = {"rev_time",  "rev_size",   "rev_hf",    "rev_pre",    "rev_lowcut",
                                          "rev_mod",   "rev_soft",   "rev_front", "dly_tone",   "dly_lowcut",
                                          "dly_width", "dly_spread", "dly_duck",  "space_time", "space_size",
                                          "space_lp",  "space_pre",  "space_hp",  "space_mod",  "space_duck"};
        bool changed = false;
        if (watched.size() != 20)
        {
            watched.resize(20, 0.0f);
            changed = true;
        }
        for (size_t k = 0; k < 20; ++k)
        {
            const float now = v(ids[k]);
            if (now != watched[k] || std::isnan(now) || std::isnan(watched[k]))
            {
                watched[k] = now;
                changed = true;
            }
        }
        return changed;
    }

    void setTargets()
    {
        const double fs = p.engineSampleRate;
        const bool reverbOn = v("rev_on") > 0.5f;
        p.reverbSend.setTargetValue(reverbOn ? v("rev_mix") : 0.0f);
        p.layerLevel1.setTargetValue(reverbOn ? v("rev_l1") : 0.0f);
        p.layerLevel2.setTargetValue(reverbOn ? v("rev_l2") : 0.0f);
        p.layerLevel3.setTargetValue(reverbOn ? v("rev_l3") : 0.0f);
        p.layerLevel4.setTargetValue(reverbOn ? v("rev_l4") : 0.0f);

        clarity = v("rev_clear");
        p.reverbDucker.depth = clarity * 6.0f + v("rev_duck");
        p.reverbDucker.holdSamples = static_cast<int>(clarity * 0.25 * fs);
        p.reverbDucker.threshold = -38.0f;
        front = v("rev_front") > 0.5f;

        p.echoUnit.setTime(v("dly_time"), p.transportTempo, fs);
        p.echoUnit.feedback = v("dly_fb");
        const float f = juce::jlimit(0.0f, 0.95f, v("dly_fb"));
        const float k = juce::jlimit(0.4f, 1.05f, std::sqrt((1.0f - f * f) / 0.91f));
        p.echoLevel.setTargetValue(v("dly_on") > 0.5f ? v("dly_mix") * k * echoLevelTrim : 0.0f);

        spaceOn = v("space_on") > 0.5f;
        p.spaceLevel.setTargetValue(spaceOn ? dbToGainFast(v("space_level") - 11.52f + 2.5f - 5.22f + 2.6f) / 0.78f
                                            : 0.0f);
        p.mixLevel.setTargetValue(v("mix"));
        p.outputLevel.setTargetValue(dbToGainFast(v("sortie")));
        width = v("space_width") * 0.01f;
    }

    void reverbAndEcho(const std::vector<float>& mid)
    {
        std::array<ReverbEngine*, 4> layers{&p.shortLayer, &p.plateLayer, &p.hallLayer, &p.lushLayer};
        std::array<KorvaneProcessor::Smoother*, 4> levels{&p.layerLevel1, &p.layerLevel2, &p.layerLevel3,
                                                          &p.layerLevel4};
        for (size_t i = 0; i < mid.size(); ++i)
        {
            const float x = mid[i];
            const float h = p.reverbSend.getNextValue();
            float mL = 0.0f, mR = 0.0f;
            if (h > 1.0e-5f || p.reverbSend.isSmoothing())
                p.mainReverb.processSample(x, mL, mR);

            std::array<float, 4> l{};
            for (size_t k = 0; k < 4; ++k)
                l[k] = levels[k]->getNextValue();
            const float w = juce::jmin(h / 0.31f, 1.5f);
            float sumL = 0.0f, sumR = 0.0f;
            for (size_t k = 0; k < 4; ++k)
                if (l[k] > 1.0e-5f || levels[k]->isSmoothing())
                {
                    float a = 0.0f, b = 0.0f;
                    layers[k]->processSample(x, a, b);
                    sumL += a * l[k] * w;
                    sumR += b * l[k] * w;
                }

            const float e = p.reverbDucker.depth > 0.01f ? p.reverbDucker.process(x) : 1.0f;
            const float fg = front ? ((e - 1.0f) * 0.6f * clarity + 1.0f) * 1.3f : e;
            wet0[i] = h * mL * 3.5f * e + sumL * 1.6f * fg;
            wet1[i] = h * mR * 3.5f * e + sumR * 1.6f * fg;

            const float a = p.echoLevel.getNextValue();
            if (a > 1.0e-5f || p.echoLevel.isSmoothing())
            {
                float eL = 0.0f, eR = 0.0f;
                p.echoUnit.processSample(x, a, eL, eR);
                wet0[i] += eL;
                wet1[i] += eR;
            }
        }
    }

    void space(const std::vector<float>& mid)
    {
        if (!(spaceOn || p.spaceLevel.isSmoothing() || p.spaceLevel.getCurrentValue() > 0.0f))
            return; // channels 2 and 3 stay zero
        auto& f = p.spaceFilters;
        const int n = static_cast<int>(mid.size());
        for (size_t i = 0; i < mid.size(); ++i)
        {
            const float s = f[2].process(f[1].process(f[0].process(mid[i])));
            float L = 0.0f, R = 0.0f;
            p.spaceReverb.processSample(s, L, R);
            const float g = p.spaceDucker.process(mid[i]);
            const float left = f[4].process(f[3].process(g * L));
            const float right = f[6].process(f[5].process(g * R));
            const float m = (left + right) * 0.5f;
            const float side = (left - right) * 0.5f * width;
            space0[i] = m + side;
            space1[i] = m - side;
        }
        p.saturatorLeft.process(space0.data(), n);
        p.saturatorRight.process(space1.data(), n);
        p.multibandLeft.process(space0.data(), n);
        p.multibandRight.process(space1.data(), n);
        for (size_t i = 0; i < mid.size(); ++i)
            p.spaceCompressor.process(space0[i], space1[i]);
        for (size_t i = 0; i < mid.size(); ++i)
        {
            const float z = p.spaceLevel.getNextValue();
            space0[i] = z * p.eqLeft.processSample(space0[i]);
            space1[i] = z * p.eqRight.processSample(space1[i]);
        }
    }

    KorvaneProcessor& p;
    std::vector<float> watched;
    std::vector<float> wet0, wet1, space0, space1;
    float clarity = 0.0f, width = 1.0f;
    bool front = false, spaceOn = true;
};

// A parameter change made before the first block that starts at or after `block` · 512 samples.
struct Change
{
    int block;
    const char* id;
    float value;
};

void setPlain(KorvaneProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterState()->getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Renders the same input through the processor and through the plain chain, with the same
// changes, and counts the samples that differ.
void expectSameAsPlainChain(const std::vector<Change>& changes, int blockSize, int blocks)
{
    KorvaneProcessor tested, plain;
    for (auto* processor : {&tested, &plain})
    {
        processor->setRateAndBufferSizeDetails(rate, blockSize);
        processor->prepareToPlay(rate, blockSize);
    }
    PlainChain chain(plain);
    const auto input = noise(blockSize * blocks, 0.4f);
    juce::MidiBuffer midi;
    int mismatches = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (const auto& change : changes)
            if (const int at = change.block * 512; b * blockSize >= at && (b == 0 || (b - 1) * blockSize < at))
                for (auto* processor : {&tested, &plain})
                    setPlain(*processor, change.id, change.value);

        juce::AudioBuffer<float> a(2, blockSize), expected(2, blockSize);
        for (int channel = 0; channel < 2; ++channel)
        {
            a.copyFrom(channel, 0, input, channel, b * blockSize, blockSize);
            expected.copyFrom(channel, 0, input, channel, b * blockSize, blockSize);
        }
        tested.processBlock(a, midi);
        chain.processBlock(expected);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (a.getSample(channel, i) != expected.getSample(channel, i) && ++mismatches <= 3)
                    ADD_FAILURE() << "block " << b << " channel " << channel << " sample " << i << ": "
                                  << a.getSample(channel, i) << " != " << expected.getSample(channel, i);
    }
    EXPECT_EQ(mismatches, 0);
}
} // namespace

TEST(SoundChain, MatchesThePlainChainWhileModulesAndSettingsChange)
{
    // 50 ms ramps are 2400 samples: about five 512-sample blocks.
    const std::vector<Change> changes = {
        {3, "rev_l1", 0.5f},         {6, "rev_front", 1.0f},  {8, "rev_on", 0.0f},      {9, "dly_on", 0.0f},
        {10, "space_on", 0.0f},      {12, "rev_l1", 0.0f},    {18, "rev_on", 1.0f},     {19, "dly_on", 1.0f},
        {20, "space_on", 1.0f},      {22, "rev_time", 4.0f},  {23, "space_hp", 300.0f}, {24, "mix", 0.5f},
        {25, "sortie", -6.0f},       {26, "rev_clear", 0.0f}, {27, "rev_duck", 0.0f},   {28, "bypass", 1.0f},
        {33, "bypass", 0.0f},        {34, "dly_width", 1.0f}, {35, "rev_l4", 0.0f},     {38, "rev_soft", 1.0f},
        {40, "space_width", 150.0f}, {41, "rev_mix", 0.9f},
    };
    expectSameAsPlainChain(changes, 512, 48);
}

TEST(SoundChain, AModuleThatSettledAtZeroHoldsItsLinesUntilItReturns)
{
    // Each module and layer is switched off, settles, and comes back; what it held then rings
    // out again, so any sample it ran while it should have been still shows up afterwards.
    const std::vector<Change> changes = {
        {1, "rev_l2", 0.4f},  {2, "rev_on", 0.0f},  {3, "dly_on", 0.0f},  {4, "rev_l3", 0.0f},
        {12, "rev_on", 1.0f}, {13, "dly_on", 1.0f}, {16, "rev_l3", 0.3f},
    };
    for (const int blockSize : {64, 700})
    {
        SCOPED_TRACE(blockSize);
        expectSameAsPlainChain(changes, blockSize, 20 * 512 / blockSize + 4);
    }
}

TEST(SoundChain, ALongBlockSoundsLikeItsChunksSentOneByOne)
{
    // Prepared for 64, so chunks are 4096 long: a block of 2 · 4096 + 1 runs as three of them.
    const int length = 2 * 4096 + 1;
    const auto input = noise(3 * length, 0.4f);
    Rig whole, pieces;
    for (auto* rig : {&whole, &pieces})
    {
        rig->head.hasPosition = false;
        rig->set("rev_l1", 0.7f);
        rig->prepare(rate, 64);
    }
    const auto a = whole.render(input, length);
    juce::AudioBuffer<float> b(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < b.getNumSamples();)
        for (const int piece : {4096, 4096, 1})
        {
            juce::AudioBuffer<float> view(b.getArrayOfWritePointers(), 2, start, piece);
            pieces.processor.processBlock(view, midi);
            start += piece;
        }
    int mismatches = 0;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            mismatches += a.getSample(channel, i) != b.getSample(channel, i) ? 1 : 0;
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(a.getMagnitude(0, 0, a.getNumSamples()), 0.1f);
}

TEST(SoundChain, SettingsAreRecomputedOnlyInBlocksWhereAWatchedValueChanged)
{
    struct SettingsCase
    {
        const char* what;
        std::function<void(Rig&)> before;
        bool recomputed;
    };
    const SettingsCase cases[] = {
        {"nothing", [](Rig&) {}, false},
        {"a value set to what it was", [](Rig& rig) { rig.set("rev_time", rig.processor.paramValue("rev_time")); },
         false},
        {"a per-block value", [](Rig& rig) { rig.set("rev_mix", 0.6f); }, false},
        {"a watched value", [](Rig& rig) { rig.set("space_duck", 0.25f); }, true},
        {"a stored value that is no number", [](Rig& rig) { rig.processor.watchedValues[3] = std::nanf(""); }, true},
        {"a stored list of the wrong length", [](Rig& rig) { rig.processor.watchedValues.pop_back(); }, true},
    };
    for (const auto& settingsCase : cases)
    {
        SCOPED_TRACE(settingsCase.what);
        Rig rig;
        rig.prepare(rate, 512);
        rig.render(silence(512), 512); // the first block after a preparation always recomputes
        // A mark in a value that only the recomputation writes.
        rig.processor.mainReverb.feedback[0] = -1.0f;
        settingsCase.before(rig);
        rig.render(silence(512), 512);
        EXPECT_EQ(rig.processor.mainReverb.feedback[0] != -1.0f, settingsCase.recomputed);
        EXPECT_EQ(rig.processor.watchedValues.size(), 20u);
    }
}

TEST(SoundChain, PreparationStartsSendMixAndOutputWithoutARamp)
{
    Rig rig;
    rig.set("rev_mix", 0.5f);
    rig.set("mix", 0.7f);
    rig.set("sortie", -3.0f);
    rig.prepare(rate, 512);
    auto& p = rig.processor;
    struct StartCase
    {
        const char* name;
        KorvaneProcessor::Smoother& smoother;
        float value;
    };
    const StartCase cases[] = {{"reverb send", p.reverbSend, 0.5f},
                               {"mix", p.mixLevel, 0.7f},
                               {"output", p.outputLevel, dbToGainFast(-3.0f)},
                               {"echo level", p.echoLevel, 0.0f},
                               {"lush layer", p.layerLevel4, 0.0f}};
    for (const auto& startCase : cases)
    {
        EXPECT_FALSE(startCase.smoother.isSmoothing()) << startCase.name;
        EXPECT_EQ(startCase.smoother.getCurrentValue(), startCase.value) << startCase.name;
    }
    // The others ramp from where they were (0 after construction) in the first block.
    rig.render(silence(512), 512);
    EXPECT_TRUE(p.echoLevel.isSmoothing());
    EXPECT_TRUE(p.layerLevel4.isSmoothing());
    EXPECT_FALSE(p.reverbSend.isSmoothing());
    // 512 of the 2400 linear steps.
    const float echoTarget = EchoUnit::levelFor(p.paramValue("dly_mix"), p.paramValue("dly_fb"), true);
    EXPECT_NEAR(p.echoLevel.getCurrentValue(), echoTarget * 512.0f / 2400.0f, echoTarget * 1.0e-5f);
}
