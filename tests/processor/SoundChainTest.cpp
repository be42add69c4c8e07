// The chain as the processor runs it: its vector path against its scalar path, sample for
// sample, while modules, layers, ramps, settings and the bypass change; and what the chain must
// do, measured from the outside.

#include "SoundTestSupport.h"
#include "engine/EchoUnit.h"
#include "engine/FastMath.h"

#include <cmath>
#include <thread>

using namespace soundtest;

namespace
{
constexpr double rate = 48000.0;
constexpr int rampSamples = 2400; // 50 ms at 48 kHz

// A parameter change made before the first block that starts at or after `block` · 512 samples.
struct Change
{
    int block;
    const char* id;
    float value;
};

// Renders the same input through a processor on the vector path and one on the scalar path,
// with the same changes, and counts the samples that differ.
void expectVectorPathMatchesScalarPath(const std::vector<Change>& changes, int blockSize, int blocks)
{
    // The paths need a processor each, because a chain carries its tails and ramps from block to
    // block.
    Rig vector, scalar;
    scalar.processor.setEnginePath(KorvaneEngine::Path::scalar);
    // Makes sure the first rig really runs the vector path; otherwise the scalar path would be
    // compared with itself and the test would pass for nothing.
    ASSERT_EQ(vector.processor.getEngine().getPath(), KorvaneEngine::Path::vector);
    for (auto* rig : {&vector, &scalar})
        rig->prepare(rate, blockSize);

    const auto input = noise(blockSize * blocks, 0.4f);
    // Binds a rig and returns the callback that render() calls with the first sample of the coming
    // block. The captured references stay valid because both renders finish inside this function.
    auto beforeBlock = [&changes, blockSize](Rig& rig)
    {
        return [&changes, blockSize, &rig](int start)
        {
            // The condition holds for a single block start, the first at or after the change. With
            // blocks of 700, a change at block 3 is due at sample 1536: start 1400 is too early,
            // 2100 fits because 1400 lies before 1536, and 2800 no longer fits because 2100 does
            // not.
            for (const auto& change : changes)
                if (const int at = change.block * 512; start >= at && start - blockSize < at)
                    rig.set(change.id, change.value);
        };
    };
    const auto a = vector.render(input, blockSize, beforeBlock(vector));
    const auto b = scalar.render(input, blockSize, beforeBlock(scalar));

    int mismatches = 0;
    // The counter goes up for each differing sample, but the first three alone are printed, so a
    // broken path does not flood the log.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(channel, i) != b.getSample(channel, i) && ++mismatches <= 3)
                ADD_FAILURE() << "channel " << channel << " sample " << i << ": " << a.getSample(channel, i)
                              << " != " << b.getSample(channel, i);
    EXPECT_EQ(mismatches, 0);
    // Two silent outputs would match as well, so the render must also be audible.
    EXPECT_GT(a.getMagnitude(0, 0, a.getNumSamples()), 0.1f);
}

// The module's part of the output: output / gain - input.
juce::AudioBuffer<float> wetPart(juce::AudioBuffer<float> output, const juce::AudioBuffer<float>& input, float gain)
{
    // Undoes output = (input + wet) · gain, which assumes that the input itself passes unchanged
    // before the gain. With gain 0.5, input 0.2 and output 0.15, the wet part is 0.15 / 0.5 - 0.2
    // = 0.1. The gain must not be zero. The buffer is taken by value, so the caller's output stays
    // intact.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < output.getNumSamples(); ++i)
            output.setSample(channel, i, output.getSample(channel, i) / gain - input.getSample(channel, i));
    return output;
}
} // namespace

// The gaps matter as much as the values. rev_on goes off at block 8 and returns at 18, which is
// 5120 samples and longer than a ramp, while neighbouring changes are one to three blocks apart
// and so overlap with ramps still running.
TEST(SoundChain, VectorPathMatchesScalarPathWhileModulesAndSettingsChange)
{
    // 50 ms ramps are 2400 samples: about five 512-sample blocks.
    const std::vector<Change> changes = {
        {3, "rev_l1", 0.5f},         {6, "rev_front", 1.0f},  {8, "rev_on", 0.0f},      {9, "dly_on", 0.0f},
        {10, "space_on", 0.0f},      {12, "rev_l1", 0.0f},    {18, "rev_on", 1.0f},     {19, "dly_on", 1.0f},
        {20, "space_on", 1.0f},      {22, "rev_time", 4.0f},  {23, "space_hp", 300.0f}, {24, "mix", 0.5f},
        {25, "sortie", -6.0f},       {26, "rev_clear", 0.0f}, {27, "rev_duck", 0.0f},   {28, "bypass", 1.0f},
        {33, "bypass", 0.0f},        {34, "dly_width", 1.0f}, {35, "rev_l4", 0.0f},     {38, "rev_soft", 1.0f},
        {40, "space_width", 150.0f}, {41, "rev_mix", 0.9f},   {43, "dly_fb", 0.0f},     {44, "dly_duck", 0.0f},
    };
    expectVectorPathMatchesScalarPath(changes, 512, 48);
}

TEST(SoundChain, VectorPathMatchesScalarPathWhenModulesSettleAndReturn)
{
    // Each module and layer is switched off, settles, and comes back; what it held then rings
    // out again, so any sample one path ran while the other held still shows up afterwards.
    const std::vector<Change> changes = {
        {1, "rev_l2", 0.4f},  {2, "rev_on", 0.0f},  {3, "dly_on", 0.0f},  {4, "rev_l3", 0.0f},
        {12, "rev_on", 1.0f}, {13, "dly_on", 1.0f}, {16, "rev_l3", 0.3f},
    };
    // 64 divides the 512-sample grid of the changes, while 700 does not, so in the second run the
    // changes land at other places and ramps end in the middle of a block.
    for (const int blockSize : {64, 700})
    {
        SCOPED_TRACE(blockSize);
        // The block count covers 20 · 512 samples whatever the size, plus four blocks: 164 blocks
        // of 64 or 18 of 700. Both run on past the last change at block 16.
        expectVectorPathMatchesScalarPath(changes, blockSize, 20 * 512 / blockSize + 4);
    }
}

TEST(SoundChain, MixAtZeroGivesTheInputTimesTheOutputGain)
{
    for (const float outputDb : {0.0f, -6.0f, 7.5f})
    {
        SCOPED_TRACE(outputDb);
        Rig rig;
        // The mix and the output level are set before prepare(), which starts them without a ramp;
        // that is why the comparison can hold from the very first sample.
        rig.set("mix", 0.0f);
        rig.set("sortie", outputDb);
        rig.set("rev_l1", 0.8f); // every module and layer runs
        rig.prepare(rate, 512);
        const auto input = noise(48000, 0.4f);
        const auto output = rig.render(input, 512);
        // The expected gain comes from the function the engine's output level is checked against
        // further down. Another dB conversion could differ in the last bits and fail the exact
        // comparison.
        const float gain = dbToGainFast(outputDb);
        int mismatches = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < input.getNumSamples(); ++i)
                mismatches += output.getSample(channel, i) != input.getSample(channel, i) * gain ? 1 : 0;
        EXPECT_EQ(mismatches, 0);
        // Shows that the space module was up and running, so the match comes from the mix and not
        // from an idle chain.
        EXPECT_GT(rig.processor.getEngine().level(KorvaneEngine::Level::space).value, 0.1f);
    }
}

TEST(SoundChain, AModuleSwitchedOffRampsToExactSilence)
{
    struct ModuleCase
    {
        const char* module;
        KorvaneEngine::Level level;
    };
    const ModuleCase cases[] = {{"rev_on", KorvaneEngine::Level::reverbSend},
                                {"dly_on", KorvaneEngine::Level::echo},
                                {"space_on", KorvaneEngine::Level::space}};
    // The callback below compares for equality, so the block size must divide offAt: 48000 / 480 =
    // 100, and a block starts exactly at the switch.
    constexpr int block = 480;
    constexpr int offAt = 48000; // 1 s of sound, then the switch
    for (const auto& moduleCase : cases)
    {
        SCOPED_TRACE(moduleCase.module);
        Rig rig;
        rig.allModulesOff();
        rig.set(moduleCase.module, 1.0f);
        rig.set("rev_l3", 0.5f);
        rig.prepare(rate, block);
        const auto input = noise(offAt + 3 * rampSamples, 0.4f);
        const auto output = rig.render(input, block,
                                       [&rig](int start)
                                       {
                                           // All three ids are switched off, although two of them
                                           // already were; the callback then need not know which
                                           // module is being tested.
                                           if (start == offAt)
                                               for (const char* id : {"rev_on", "dly_on", "space_on"})
                                                   rig.set(id, 0.0f);
                                       });
        const auto wet = wetPart(output, input, dbToGainFast(0.0f));
        EXPECT_GT(wet.getRMSLevel(0, offAt - block, block), 1.0e-3f) << "audible before the switch";
        // This window covers samples 1200 to 1680 of the 2400-sample ramp. A module cut off at
        // once would already be silent here.
        EXPECT_GT(wet.getRMSLevel(0, offAt + rampSamples / 2, block), 1.0e-4f) << "ramping down, not cut";

        // From the end of the ramp on, the output is the input through the output gain, exactly.
        const float gain = dbToGainFast(0.0f);
        int mismatches = 0;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = offAt + rampSamples; i < input.getNumSamples(); ++i)
                mismatches += output.getSample(channel, i) != input.getSample(channel, i) * gain ? 1 : 0;
        EXPECT_EQ(mismatches, 0);
        const auto settled = rig.processor.getEngine().level(moduleCase.level);
        // Exactly zero and at rest, not merely inaudible: a level that crept towards zero would
        // keep the sums above from matching bit for bit.
        EXPECT_EQ(settled.value, 0.0f);
        EXPECT_FALSE(settled.moving);
    }
}

TEST(SoundChain, LayersFollowTheReverbSendUpToOneAndAHalf)
{
    // The layer's part of the output is the difference between a render with the layer and one
    // without; at the send's default 0.31 it has weight 1.
    auto layerPart = [](float send, float layer)
    {
        // A fresh rig for each render, so no tail is carried over. The subtraction works because
        // two renders of a pair differ in nothing but the layer: the send's own reverb is the same
        // in both and cancels out.
        Rig rig;
        rig.allModulesOff();
        rig.set("rev_on", 1.0f);
        rig.set("rev_mix", send);
        for (const char* id : {"rev_l1", "rev_l2", "rev_l3", "rev_l4"})
            rig.set(id, 0.0f);
        rig.set("rev_l2", layer);
        rig.set("rev_duck", 0.0f); // no ducking, so only the send moves the layers
        rig.set("rev_clear", 0.0f);
        rig.prepare(rate, 512);
        return rig.render(noise(24000, 0.4f), 512);
    };
    auto difference = [](const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        std::vector<double> d(static_cast<size_t>(a.getNumSamples()));
        for (int i = 0; i < a.getNumSamples(); ++i)
            d[static_cast<size_t>(i)] = static_cast<double>(a.getSample(0, i)) - b.getSample(0, i);
        return d;
    };
    const auto reference = difference(layerPart(0.31f, 0.5f), layerPart(0.31f, 0.0f));

    // The expected weight is send / 0.31, held at 1.5: 0.155 gives 0.5 and 0.465 gives 1.5, while
    // 0.9 would give about 2.9 and is held.
    const std::pair<float, double> cases[] = {{0.155f, 0.5}, {0.2f, 0.2 / 0.31}, {0.465f, 1.5}, {0.9f, 1.5}};
    for (const auto& [send, weight] : cases)
    {
        SCOPED_TRACE(send);
        const auto part = difference(layerPart(send, 0.5f), layerPart(send, 0.0f));
        double dot = 0.0, norm = 0.0;
        // Finds the factor that best scales the reference onto this part, using every sample. For
        // a reference of {1, 2} and a part of {0.5, 1}, dot is 2.5 and norm is 5, so the weight is
        // 0.5.
        for (size_t i = 0; i < part.size(); ++i)
        {
            dot += part[i] * reference[i];
            norm += reference[i] * reference[i];
        }
        // Guards the division, and fails if the layer added next to nothing to the reference.
        ASSERT_GT(norm, 1.0e-3);
        // The tolerance grows with the weight, 0.0003 at 1.5, and leaves room for the rounding of
        // the float samples that were subtracted.
        EXPECT_NEAR(dot / norm, weight, weight * 2.0e-4);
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
        // The second rig is fed through processBlock() directly, without render(). With no song
        // position on either side, both see the same thing from the host.
        rig->head.hasPosition = false;
        rig->set("rev_l1", 0.7f);
        rig->prepare(rate, 64);
    }
    const auto a = whole.render(input, length);
    juce::AudioBuffer<float> b(input);
    juce::MidiBuffer midi;
    // The inner loop does the stepping: each turn of the outer one advances by 4096 + 4096 + 1 =
    // 8193 samples, so three turns end exactly at the buffer's end.
    for (int start = 0; start < b.getNumSamples();)
        for (const int piece : {4096, 4096, 1})
        {
            // The view refers to b's own channels from start on and copies nothing, so the result
            // is written in place.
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
        // Runs between the first and the second block, after the recompute that follows a
        // preparation has been used up.
        std::function<void(Rig&)> before;
        bool recomputed;
    };
    // The first four cases go through the parameters, and the last two damage the stored copy
    // itself. A NaN equals nothing, not even itself, so it must count as changed, and a list of
    // the wrong length cannot be compared entry by entry.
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
        const auto afterPreparation = rig.processor.getEngine().settingsApplied();
        rig.render(silence(512), 512);
        const auto afterFirstBlock = rig.processor.getEngine().settingsApplied();
        // Counts are compared with earlier readings and not with fixed numbers, so it does not
        // matter how often the preparation itself applied settings.
        EXPECT_EQ(afterFirstBlock, afterPreparation + 1) << "the first block after a preparation always recomputes";
        settingsCase.before(rig);
        rig.render(silence(512), 512);
        EXPECT_EQ(rig.processor.getEngine().settingsApplied(), afterFirstBlock + (settingsCase.recomputed ? 1 : 0));
        // Back at full length even after the case that removed an entry.
        EXPECT_EQ(rig.processor.watchedValues.size(), 20u);
    }
}

TEST(SoundChain, ValuesChangedAwayFromTheBlockAreTakenInTheNextOne)
{
    // The block reads the parameters again only after one of them reported a move: a value set on
    // another thread, or brought by a restored state, must still reach the chain in the next block.
    struct ChangeCase
    {
        const char* what;
        std::function<void(Rig&)> change;
    };
    const ChangeCase cases[] = {
        {"set on another thread",
         [](Rig& rig)
         {
             // The thread is joined before the next block, so this checks that a change made
             // elsewhere is noticed, not that both can run at once.
             std::thread other(
                 [&rig]
                 {
                     rig.set("space_duck", 0.25f);
                     rig.set("mix", 0.3f);
                 });
             other.join();
         }},
        {"brought by a restored state",
         [](Rig& rig)
         {
             Rig source;
             source.set("space_duck", 0.25f);
             source.set("mix", 0.3f);
             juce::MemoryBlock state;
             source.processor.getStateInformation(state);
             rig.processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
         }},
    };
    for (const auto& changeCase : cases)
    {
        SCOPED_TRACE(changeCase.what);
        Rig rig;
        rig.prepare(rate, 512);
        rig.render(silence(512), 512);
        // The first block uses up the recompute due after a preparation; the second shows a chain
        // at rest, from which a single further recompute can be told.
        rig.render(silence(512), 512);
        const auto& engine = rig.processor.getEngine();
        using Level = KorvaneEngine::Level;
        ASSERT_FALSE(engine.level(Level::mix).moving);
        const auto settledMix = engine.level(Level::mix).value;
        const auto settledApplied = engine.settingsApplied();

        changeCase.change(rig);
        rig.render(silence(512), 512);
        // Exactly one more, even where a restored state brings a whole set of parameters at once.
        EXPECT_EQ(engine.settingsApplied(), settledApplied + 1) << "a watched value";
        EXPECT_TRUE(engine.level(Level::mix).moving) << "a per-block value";
        // The level has started down towards 0.3 within the block.
        EXPECT_LT(engine.level(Level::mix).value, settledMix);
    }
}

TEST(SoundChain, PreparationStartsSendMixAndOutputWithoutARamp)
{
    Rig rig;
    rig.set("rev_mix", 0.5f);
    rig.set("mix", 0.7f);
    rig.set("sortie", -3.0f);
    rig.prepare(rate, 512);
    const auto& engine = rig.processor.getEngine();
    using Level = KorvaneEngine::Level;
    struct StartCase
    {
        const char* name;
        Level level;
        float value;
    };
    // The first three must hold their set values at once. Echo and lush layer are still at 0 and
    // not moving, because no block has given them a target yet.
    const StartCase cases[] = {{"reverb send", Level::reverbSend, 0.5f},
                               {"mix", Level::mix, 0.7f},
                               {"output", Level::output, dbToGainFast(-3.0f)},
                               {"echo level", Level::echo, 0.0f},
                               {"lush layer", Level::lushLayer, 0.0f}};
    for (const auto& startCase : cases)
    {
        EXPECT_FALSE(engine.level(startCase.level).moving) << startCase.name;
        // Compared exactly: a starting value is put in place, not approached.
        EXPECT_EQ(engine.level(startCase.level).value, startCase.value) << startCase.name;
    }
    // The others ramp from where they were (0 after construction) in the first block.
    rig.render(silence(512), 512);
    EXPECT_TRUE(engine.level(Level::echo).moving);
    EXPECT_TRUE(engine.level(Level::lushLayer).moving);
    // The send is already at its target, so the first block gives it nothing to ramp to.
    EXPECT_FALSE(engine.level(Level::reverbSend).moving);
    // 512 of the 2400 linear steps.
    const float echoTarget =
        EchoUnit::levelFor(rig.processor.paramValue("dly_mix"), rig.processor.paramValue("dly_fb"), true);
    // After one block the level has covered 512 / 2400 of the way, about 0.213; a target of 0.3
    // would stand at 0.064. The tolerance scales with the target.
    EXPECT_NEAR(engine.level(Level::echo).value, echoTarget * 512.0f / 2400.0f, echoTarget * 1.0e-5f);
}
